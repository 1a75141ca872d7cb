/*
 * Turns camera frames, shots and album picks into one picture handed to the composer.
 * viewWillAppear builds the capture manager and its session once; frames, shots and errors are
 * moved to the main queue, each through a weak reference to the screen. A shot goes through
 * stillImageCaptured and an album pick through albumDidFinish, and both end in previewImage.
 * bPressed_ is the guard shared by the shutter and the album: either one sets it, and a failed
 * shot or the next viewWillAppear clears it. The focus square is hidden by a tap's own delay or by
 * a timer that polls the focus mode.
 */
#include "media/MyAVCameraViewController.h"

#include <algorithm>
#include <cmath>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRStatusBarUtils.h"
#include "data/KRSettingConfig.h"
#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "media/PreviewScreenViewController.h"
#include "media/WhisperComposerSupport.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace my_av_camera_view_controller {

constexpr ui::Color kWhite = ui::Color::rgba(1, 1, 1);


}  // namespace my_av_camera_view_controller

MyAVCameraViewController::MyAVCameraViewController() = default;

MyAVCameraViewController::~MyAVCameraViewController() {
  // The repeating timer and the running session are both stopped here, since neither should go on
  // working for a screen that is gone.
  if (focusWatch_) focusWatch_->invalidate();
  if (captureManager_ && captureManager_->session()) captureManager_->session()->stopRunning();
}

// ---- Pure rules ---------------------------------------------------------------------------

int MyAVCameraViewController::clampedFlashMode(int stored) { return std::clamp(stored, 0, 2); }

// A width of 640 or less is returned unchanged, however tall the picture is. A taller-than-wide
// picture is limited to twice the screen height: 1000x3000 on a 480-high screen has k = 960/3000 =
// 0.32 and becomes 320x960. Others, squares included, are brought to a width of 640. The cap at 1
// keeps a tall picture that already fits from being enlarged.
ui::Size MyAVCameraViewController::albumScaledSize(ui::Size picture, double screenHeight) {
  if (picture.width <= 640) return picture;
  const double k = picture.height > picture.width ? std::min(1.0, 2 * screenHeight / picture.height)
                                                  : std::min(1.0, 640 / picture.width);
  return {std::round(picture.width * k), std::round(picture.height * k)};
}

// The camera's axes are turned against the upright view: its x runs down the screen and its y from
// right to left, hence y/h and 1 - x/w. The aperture's width therefore lies along the view's
// height, so ah/aw is the ratio to compare with w/h; 640x480 gives 0.75. With no aperture the
// answer is the centre.
ui::Point MyAVCameraViewController::pointOfInterest(ui::Point p, ui::Size size, Gravity gravity,
                                                    std::optional<ui::Size> aperture) {
  const double x = p.x, y = p.y, w = size.width, h = size.height;
  if (gravity == Gravity::Resize) return {y / h, 1 - x / w};
  if (!aperture) return {0.5, 0.5};
  const double aw = aperture->width, ah = aperture->height;
  const double apertureRatio = ah / aw, viewRatio = w / h;
  if (gravity == Gravity::Aspect) {
    // The view is wider than the picture, so the bars are at left and right and x2 is the width
    // the picture takes up. A point on a bar falls through to the centre.
    if (viewRatio > apertureRatio) {
      const double x2 = h * ah / aw, bar = (w - x2) / 2;
      if (bar <= x && x <= bar + x2) return {y / h, 1 - (x - bar) / x2};
    } else {
      const double y2 = w / apertureRatio, bar = (h - y2) / 2;
      if (bar <= y && y <= bar + y2) return {(y - bar) / y2, 1 - x / w};
    }
    return {0.5, 0.5};
  }
  // Filling a wider view cuts off top and bottom. The hidden half of the overflow is added before
  // dividing: in 320x480 with a 640x320 aperture y2 is 640, so y = 120 gives (120 + 80)/640 =
  // 0.3125.
  if (viewRatio > apertureRatio) {
    const double y2 = aw * w / ah;
    return {(y + (y2 - h) / 2) / y2, (w - x) / w};
  }
  // Here the sides are cut off. In 320x480 with a 640x480 aperture x2 is 360, with 20 hidden on
  // each side, so x = 80 gives 1 - 100/360.
  const double x2 = ah * h / aw;
  return {y / h, 1 - (x + (x2 - w) / 2) / x2};
}

std::shared_ptr<ui::Image> MyAVCameraViewController::cropToArea(const std::shared_ptr<ui::Image>& picture,
                                                                ui::Size area) {
  // Written as not greater than zero, so that a NaN side is refused as well and no division by
  // zero follows.
  if (!picture || !(area.width > 0) || !(area.height > 0)) return picture;
  const ui::Size size = picture->size();
  const double r = area.width / area.height, c = size.width / size.height;
  // The same object is returned, not redrawn, when the proportions already match upright or turned
  // on their side. For a 320x480 area, 1501x1000 passes the second check: 1.501 against 1.5.
  if (std::abs(r - c) < 0.001 || std::abs(1 / r - c) < 0.003) return picture;
  // A landscape picture is cut to the area turned on its side: 2000x1000 for a 320x480 area gives
  // 480x320.
  const ui::Size target = c <= 1 ? area : ui::Size{area.height, area.width};
  // The larger factor makes the picture cover the target without gaps, and the centred overflow is
  // lost. 2448x3264 into 320x480 has k = 480/3264, is drawn 360x480 and loses 20 from each side.
  const double k = std::max(target.width / size.width, target.height / size.height);
  const double dw = size.width * k, dh = size.height * k;
  auto ctx = ui::GraphicsContext::makeBitmap(target, 1, true);
  if (!ctx) return picture;
  ctx->drawImage(*picture, ui::Rect(-(dw - target.width) / 2, -(dh - target.height) / 2, dw, dh));
  auto out = ctx->image();
  return out ? out : picture;
}

// Before the view is loaded there is no camera area to measure, so 320x480 stands in for it.
std::shared_ptr<ui::Image> MyAVCameraViewController::checkCaptureImageSize(
    const std::shared_ptr<ui::Image>& picture) const {
  return cropToArea(picture, previewView_ ? previewView_->bounds().size : ui::Size{320, 480});
}

// Needs a loaded view. AspectFill must match the content mode that viewDidLoad gives
// previewImageView_, or the focus would land beside the tapped spot. Without a video input or an
// aperture the centre is returned.
ui::Point MyAVCameraViewController::convertToPointOfInterestFromViewCoordinates(ui::Point point) const {
  std::optional<ui::Size> aperture;
  if (captureManager_ && captureManager_->videoInput()) {
    if (auto a = captureManager_->videoInput()->device()->cleanAperture()) aperture = ui::Size{a->first, a->second};
  }
  return pointOfInterest(point, previewView_->bounds().size, Gravity::AspectFill, aperture);
}

// ---- Screen -------------------------------------------------------------------------------

void MyAVCameraViewController::loadView() {
  auto root = ui::View::make(ui::Rect(0, 0, 320, 568));
  root->setBackgroundColor(ui::Color::black());
  root->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setView(root);
}

void MyAVCameraViewController::viewDidLoad() {
  auto root = view();
  // The frames below are worked out once from this size: 44 for the top strip and 100 for the
  // bottom bar, which leaves 424 for the camera area on a 568-high view.
  const double w = root->bounds().size.width, h = root->bounds().size.height;
  std::weak_ptr<MyAVCameraViewController> weak = self();
  // Wraps an action so that a button holds the screen only weakly. The screen owns its buttons, so
  // a strong capture would form a cycle and neither would be freed.
  auto on = [weak](std::function<void(MyAVCameraViewController&)> action) {
    return [weak, action](ui::Control&, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) action(*s);
    };
  };
  const uint32_t tap = ui::ControlEvent::TouchUpInside;

  previewView_ = ui::View::make(ui::Rect(0, 44, w, h - 44 - 100));
  previewView_->setClipsToBounds(true);
  previewView_->setBackgroundColor(ui::Color::rgba(0.08, 0.08, 0.08));
  root->addSubview(previewView_);
  previewImageView_ = std::make_shared<ui::ImageView>(previewView_->bounds());
  previewImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
  previewView_->addSubview(previewImageView_);
  foucusView_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 100, 100));
  foucusView_->layer().borderWidth = 1.5;
  foucusView_->layer().borderColor = ui::Color::rgb255(255, 204, 0);
  foucusView_->setHidden(true);
  previewView_->addSubview(foucusView_);

  topView_ = ui::View::make(ui::Rect(0, 0, w, 44));
  root->addSubview(topView_);
  auto flashIcon = std::make_shared<ui::ImageView>(ui::Rect(6, 10, 24, 24));
  flashIcon->setImage(ui::Image::named(kFlashPicture));
  torchModeButton_ = std::make_shared<ui::SegmentedControl>(
      std::vector<std::string>{kFlashItems[0], kFlashItems[1], kFlashItems[2]});
  torchModeButton_->setFrame(ui::Rect(34, 7.5, 150, 29));
  torchModeButton_->setBackgroundColor(ui::Color::clear());
  // Hidden until updateButtonStates has asked the capture manager whether the camera has a torch
  // or flash.
  torchModeButton_->setHidden(true);
  torchModeButton_->addTarget(weak, on([](auto& s) { s.toggleFlashlight(); }), ui::ControlEvent::ValueChanged);
  topView_->addSubview(flashIcon);
  topView_->addSubview(torchModeButton_);
  changeCameraBtn_ = whisper::textButton(kSwitchTitle, ui::Rect(w - 64, 0, 60, 44));
  changeCameraBtn_->addTarget(weak, on([](auto& s) { s.changeCameraAction(); }), tap);
  topView_->addSubview(changeCameraBtn_);

  const double barY = h - 100;
  backBtn_ = whisper::textButton(kBackTitle, ui::Rect(10, barY + 28, 60, 44));
  backBtn_->addTarget(weak, on([](auto& s) { s.backAction(); }), tap);
  root->addSubview(backBtn_);
  takePhotoBtn_ = whisper::textButton(kShootTitle, ui::Rect((w - 72) / 2, barY + 14, 72, 72));
  takePhotoBtn_->setBackgroundColor(ui::Color::rgb255(247, 52, 135));
  takePhotoBtn_->layer().cornerRadius = 36;
  takePhotoBtn_->addTarget(weak, on([](auto& s) { s.takePhotoAction(); }), tap);
  root->addSubview(takePhotoBtn_);
  selectPictureBtn_ = whisper::textButton(kAlbumTitle, ui::Rect(w - 70, barY + 28, 60, 44));
  selectPictureBtn_->addTarget(weak, on([](auto& s) { s.selectPhotoFromImages(); }), tap);
  root->addSubview(selectPictureBtn_);

  // Automatic is the mode when there are no settings to read. Only the field is set here; the
  // control and the camera get the mode once the session has started.
  int stored = 2;
  if (auto settings = KRSettingConfig::currentInstance()) stored = settings->whisperCameraFlashStatus();
  currentFlashMode_ = clampedFlashMode(stored);
  setIsHideStatusBar(true);
  KRStatusBarUtils::setStatusBarHide(true);
  // The shutter and the switch wait for updateButtonStates, which runs after the session has
  // started. The album and back buttons work meanwhile.
  takePhotoBtn_->setEnabled(false);
  changeCameraBtn_->setEnabled(false);
}

void MyAVCameraViewController::setIsHideStatusBar(bool hide) { isHideStatusBar_ = hide; }

void MyAVCameraViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // Coming back from the composer or the album ends the press that opened it, which is how the
  // guard is released after a picture was taken or picked.
  bPressed_ = false;
  setupAVCaptureManager();
  watchFocus(true);
}

void MyAVCameraViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  watchFocus(false);
}

void MyAVCameraViewController::setupAVCaptureManager() {
  // The screen appears again after each composer or album, so the existing manager and session are
  // kept and the handlers and the tap recognizer are not added twice.
  if (captureManager_) return;
  captureManager_ = LensoCaptureManager::make();
  std::weak_ptr<MyAVCameraViewController> weak = self();
  captureManagerStillImageCaptured = [weak](LensoCaptureManager&, const base::Data& data, int orientation) {
    // The data is copied into the block because the reference is only good for the length of the
    // callback, while the block runs later on the main queue.
    base::mainQueue().async([weak, data, orientation] {
      if (auto s = weak.lock()) s->stillImageCaptured(data, orientation);
    });
  };
  // Set before setupSession, so that an error reported during the setup already has a receiver.
  captureManager_->delegate = std::static_pointer_cast<LensoCaptureManagerDelegate>(self());
  if (!captureManager_->setupSession() || !captureManager_->session()) return;
  auto session = captureManager_->session();
  // The frame is converted where it arrives and only the finished image crosses to the main queue,
  // which keeps that work away from the interface. A frame that gives no image leaves the last one
  // showing.
  session->setFrameHandler([weak](const av::VideoFrame& frame) {
    auto image = KRImagePickerController::imageFromFrame(frame);
    base::mainQueue().async([weak, image] {
      if (auto s = weak.lock(); s && image) s->previewImageView_->setImage(image);
    });
  });
  // Starting a session can block for a while, so it is done off the main queue. The block holds
  // the session itself, which stays alive until the start has returned even if the screen closes.
  base::globalQueue().async([weak, session] {
    session->startRunning();
    base::mainQueue().async([weak] {
      auto s = weak.lock();
      if (!s) return;
      // Done only after the first start, so the stored mode is applied once and later choices are
      // kept. A stored 0 selects item 2, and toggleFlashlight maps it back to 0 and passes it to
      // the camera.
      if (!s->isInitial_) {
        const int item = flashModeForItem(s->currentFlashMode_);
        if (s->torchModeButton_->selectedSegmentIndex() != item) {
          s->torchModeButton_->setSelectedSegmentIndex(item);
          s->toggleFlashlight();
        }
        s->isInitial_ = true;
      }
      s->updateButtonStates();
    });
  });
  // The view owns the recognizer and the screen owns the view, hence the weak capture. The
  // location is taken in previewView_, the same area that pointOfInterest divides by.
  auto recognizer = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& g) {
    auto s = weak.lock();
    if (s) s->tapToAutoFocus(g.locationInView(s->previewView_.get()));
  });
  previewView_->addGestureRecognizer(recognizer);
}

// Sets each button from what the hardware offers now, so it can be called at any time on the main
// thread. It leaves bPressed_ alone: a caller that ends a shot early must clear that itself.
void MyAVCameraViewController::updateButtonStates() {
  const unsigned cameras = LensoCaptureManager::cameraCount();
  changeCameraBtn_->setEnabled(cameras > 1);
  takePhotoBtn_->setEnabled(cameras > 0 && captureManager_ && captureManager_->session());
  selectPictureBtn_->setEnabled(true);
  backBtn_->setEnabled(true);
  torchModeButton_->setHidden(!(captureManager_ && captureManager_->hasTorchOrFlash()));
}

void MyAVCameraViewController::toggleFlashlight() {
  // The selected item is the source and the field, the settings and the camera follow it. An index
  // of -1 would give 3, which the clamp turns into 2.
  const int mode = flashModeForItem(torchModeButton_->selectedSegmentIndex());
  currentFlashMode_ = clampedFlashMode(mode);
  if (auto settings = KRSettingConfig::currentInstance()) settings->setWhisperCameraFlashStatus(currentFlashMode_);
  if (captureManager_) captureManager_->setFlashMode(currentFlashMode_);
}

// ---- Focus --------------------------------------------------------------------------------

void MyAVCameraViewController::tapToAutoFocus(ui::Point point) {
  auto input = captureManager_ ? captureManager_->videoInput() : nullptr;
  // With a supported focus point the square has no time limit: watchFocus hides it when the focus
  // locks. tapCount_ stays as it is, since no delayed hide has to be matched.
  if (input && input->device()->isFocusPointOfInterestSupported()) {
    const ui::Point interest = convertToPointOfInterestFromViewCoordinates(point);
    showFocusIndicator(point, false);
    captureManager_->autoFocusAtPoint({interest.x, interest.y});
    return;
  }
  // Counted before the square is shown, because showFocusIndicator remembers this number for its
  // delayed hide.
  ++tapCount_;
  showFocusIndicator(point, true);
}

// Puts a 100-point square around the point and shrinks it to 50 about the same centre: a tap at
// (100, 100) ends with the frame (75, 75, 50, 50).
void MyAVCameraViewController::showFocusIndicator(ui::Point p, bool isNeedHide) {
  foucusView_->setFrame(ui::Rect(p.x - 50, p.y - 50, 100, 100));
  foucusView_->setHidden(false);
  previewView_->bringSubviewToFront(foucusView_);
  auto square = foucusView_;
  ui::View::animate(0.3, 0, ui::AnimationOption::AllowUserInteraction,
                    [square, p] { square->setFrame(ui::Rect(p.x - 25, p.y - 25, 50, 50)); });
  // A second tap finds the blink still running and leaves it. It repeats without end, so
  // hideImageView has to remove it.
  if (!square->layer().animationForKey("transition")) {
    ui::LayerAnimation blink;
    blink.keyPath = "transition";
    blink.fromValue = {{"type", "fade"}, {"subtype", "fromLeft"}, {"startProgress", 0.3}, {"endProgress", 1.0}};
    blink.duration = 0.08;
    blink.autoreverses = true;
    blink.repeatCount = ui::LayerAnimation::kRepeatForever;
    blink.removedOnCompletion = false;
    square->layer().addAnimation(std::move(blink), "transition");
  }
  if (!isNeedHide) return;
  std::weak_ptr<MyAVCameraViewController> weak = self();
  // Taken by value now, so that the delayed block can tell whether another tap has come since.
  const int count = tapCount_;
  base::mainQueue().after(kFocusHideDelay, [weak, count] {
    if (auto s = weak.lock()) s->hideImageView(count);
  });
}

// A tap's delayed hide passes its count and gives way to a newer tap; the focus watch passes none
// and hides at once. Taps at 0 and 0.6 s count 1 and 2: the hide at 1.0 s is skipped and the one
// at 1.6 s takes effect.
void MyAVCameraViewController::hideImageView(std::optional<int> count) {
  // A newer tap keeps the square up for its own second.
  if (count && *count != tapCount_) return;
  foucusView_->layer().removeAnimation("transition");
  foucusView_->setHidden(true);
  tapCount_ = 0;
}

void MyAVCameraViewController::watchFocus(bool watch) {
  // The old timer is stopped first, so at most one runs however often the screen appears.
  if (focusWatch_) focusWatch_->invalidate();
  focusWatch_.reset();
  if (!watch) return;
  std::weak_ptr<MyAVCameraViewController> weak = self();
  // The device tells no one when its focus locks: look each tenth of a second.
  focusWatch_ = base::Timer::scheduled(0.1, true, [weak](base::Timer&) {
    auto s = weak.lock();
    if (!s || !s->captureManager_ || !s->captureManager_->videoInput()) return;
    const int mode = static_cast<int>(s->captureManager_->videoInput()->device()->focusMode());
    // Only the change to Locked counts; otherwise each look at a locked camera would schedule
    // another hide. lastFocusMode_ starts at -1, so a camera found locked at the first look counts
    // as a change.
    const bool locked = mode == static_cast<int>(av::CaptureFocusMode::Locked) && s->lastFocusMode_ != mode;
    s->lastFocusMode_ = mode;
    if (!locked) return;
    std::weak_ptr<MyAVCameraViewController> again = s;
    base::mainQueue().after(kFocusLockedHideDelay, [again] {
      if (auto t = again.lock()) t->hideImageView(std::nullopt);
    });
  });
}

void MyAVCameraViewController::changeCameraAction() {
  if (!captureManager_) return;
  // The other camera may have no flash, so the control is checked again after a successful switch.
  if (captureManager_->toggleCamera()) torchModeButton_->setHidden(!captureManager_->hasTorchOrFlash());
  captureManager_->continuousFocusAtPoint({0.5, 0.5});
}

// ---- Shots and the album ------------------------------------------------------------------

void MyAVCameraViewController::takePhotoAction() {
  // Disabling the buttons is not enough, since this can also be called directly; the flag lets one
  // shot through.
  if (bPressed_) return;
  bPressed_ = true;
  if (!captureManager_) return;
  // Back is disabled too, so the screen cannot be left by its button while the shot is on its way.
  // updateButtonStates turns the buttons on again.
  for (const auto& b : {takePhotoBtn_, changeCameraBtn_, selectPictureBtn_, backBtn_}) b->setEnabled(false);
  captureManager_->captureStillImage();
  // The white flash lies in the window above the camera area and takes itself away after fading.
  // Without a window there is nothing to show it in, and the shot goes on.
  if (auto window = view()->window()) {
    auto flash = ui::View::make(previewView_->frame());
    flash->setBackgroundColor(my_av_camera_view_controller::kWhite);
    window->addSubview(flash);
    ui::View::animate(0.4, [flash] { flash->setAlpha(0); }, [flash](bool) { flash->removeFromSuperview(); });
  }
}

void MyAVCameraViewController::stillImageCaptured(const base::Data& data, int orientation) {
  auto picture = ui::Image::fromData(data);
  if (!picture) {
    // The shot is over: another, or the album, may follow.
    bPressed_ = false;
    updateButtonStates();
    return;
  }
  std::weak_ptr<MyAVCameraViewController> weak = self();
  // The buttons come back once the composer is presented, while bPressed_ stays set until the
  // camera is in front again.
  previewImage(checkCaptureImageSize(picture), orientation, [weak] {
    if (auto s = weak.lock()) s->updateButtonStates();
  });
}

void MyAVCameraViewController::selectPhotoFromImages() {
  // Shares its guard with the shutter, so the album cannot open during a shot, nor twice.
  if (bPressed_) return;
  bPressed_ = true;
  setIsHideStatusBar(false);
  KRStatusBarUtils::setStatusBarHide(false);
  auto picker = std::make_shared<HNAssetPickerController>();
  picker->setMaxSelectNum(1);
  std::weak_ptr<MyAVCameraViewController> weak = self();
  picker->onFinish = [weak](const std::vector<HNPickedPhoto>& photos, bool) {
    auto s = weak.lock();
    if (!s) return;
    // Finishing without a photo is treated like a cancel.
    if (photos.empty()) {
      s->albumDidFinish(nullptr);
      return;
    }
    // The original, not the picker's screen-sized copy: the composer scales it.
    ui::ImagePtr picture;
    if (auto bytes = sys::PhotoLibrary::shared().originalData(photos.front().asset)) {
      picture = ui::Image::fromData(*bytes);
    }
    // The picker's own copy is used when the original cannot be had or decoded. If that has no
    // pixels either, the null below sends albumDidFinish down the cancel path.
    if (!picture || !picture->hasPixels()) picture = photos.front().image;
    if (picture && !picture->hasPixels()) picture = nullptr;
    s->albumDidFinish(picture);
  };
  picker->onCancel = [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->albumDidFinish(nullptr);
  };
  presentViewController(picker, true);
}

void MyAVCameraViewController::closeAlbum(bool animated) {
  // With nothing presented a dismissal would close the camera itself.
  if (presentedViewController()) dismissViewController(animated);
}

void MyAVCameraViewController::albumDidFinish(const std::shared_ptr<ui::Image>& picture) {
  setIsHideStatusBar(true);
  KRStatusBarUtils::setStatusBarHide(true);
  // bPressed_ is not touched here; the camera's next viewWillAppear releases it.
  if (!picture) {
    closeAlbum(true);
    updateButtonStates();
    return;
  }
  // Gone at once, so the composer can be presented in its place.
  closeAlbum(false);
  const ui::Size size = albumScaledSize(picture->size(), ui::Screen::mainScreen().bounds().size.height);
  auto scaled = picture->scaledToSize(size);
  // The orientation is read from the picture as picked, not from the scaled copy. If scaling
  // fails, the full-size picture is used.
  previewImage(scaled ? scaled : picture, static_cast<int>(picture->orientation()), nullptr);
}

void MyAVCameraViewController::previewImage(const std::shared_ptr<ui::Image>& picture, int orientation,
                                            std::function<void()> completion) {
  // With neither a group nor a user there is nobody to send to: no composer opens and the
  // completion is not called.
  if (!groupInfo && !userID) return;
  auto composer = std::make_shared<PreviewScreenViewController>();
  composer->image = picture;
  composer->imageOrientation = orientation;
  if (groupInfo) composer->groupInfo = groupInfo;
  if (userID) composer->userID = *userID;
  std::weak_ptr<MyAVCameraViewController> weak = self();
  // The choice is made when the composer is built, and the union block wins if both are set.
  if (sendWhisperToUnionCallBack) {
    composer->bUnion = true;
    composer->setSendWhisperToUnionCallBack(
        [weak](const std::shared_ptr<ui::Image>& image, const nlohmann::json& body,
               const std::vector<std::string>& ids) {
          auto s = weak.lock();
          if (!s) return;
          s->setIsHideStatusBar(false);
          KRStatusBarUtils::setStatusBarHide(false);
          // The opener's block is copied out, so it can still run when the dismissal is done, even
          // if this screen has been freed by then.
          auto send = s->sendWhisperToUnionCallBack;
          s->dismissViewController(true, [send, image, body, ids] {
            if (send) send(image, body, ids);
          });
        });
  } else {
    composer->setSendWhisperMsgCallBack([weak](const std::shared_ptr<ui::Image>& image, const nlohmann::json& body) {
      auto s = weak.lock();
      if (!s) return;
      s->setIsHideStatusBar(false);
      KRStatusBarUtils::setStatusBarHide(false);
      auto send = s->sendWhisperMsgCallBack;
      // Sent from the completion, so the opener gets the picture only after the dismissal has
      // ended.
      s->dismissViewController(true, [send, image, body] {
        if (send) send(image, body);
      });
    });
  }
  presentViewController(composer, false, std::move(completion));
}

void MyAVCameraViewController::backAction() {
  setIsHideStatusBar(false);
  KRStatusBarUtils::setStatusBarHide(false);
  dismissViewController(true);
}

void MyAVCameraViewController::captureManagerDidFailWithError(LensoCaptureManager&,
                                                              const std::optional<base::Error>& error) {
  std::weak_ptr<MyAVCameraViewController> weak = self();
  // The error is copied for the main queue, where the buttons and the alert must be handled.
  base::mainQueue().async([weak, error] {
    auto s = weak.lock();
    if (!s) return;
    // A shot that failed is over: the camera, and its album, stay usable.
    s->bPressed_ = false;
    s->updateButtonStates();
    // userInfo is looked into only when it is an object; otherwise the reason stays empty and the
    // description alone explains the failure.
    const std::string reason =
        error && error->userInfo.is_object() ? base::json::stringForKey(error->userInfo, "NSLocalizedFailureReason")
                                             : std::string();
    utils::KRUIUtils::showAlertWithMsg(reason, error ? std::optional<std::string>(error->description) : std::nullopt);
  });
}

// Cameras may have come or gone, so the buttons are worked out again on the main queue.
void MyAVCameraViewController::captureManagerDeviceConfigurationChanged(LensoCaptureManager&) {
  std::weak_ptr<MyAVCameraViewController> weak = self();
  base::mainQueue().async([weak] {
    if (auto s = weak.lock()) s->updateButtonStates();
  });
}

}  // namespace parlix
