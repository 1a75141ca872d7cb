/*
 * Runs a camera screen whose result is a face picture cut through the mask of the chosen head. The
 * views are built first, with the shot and switch buttons off, and the capture session is made
 * when the screen first appears. Choosing a head sets the overlay and the mask name together, and
 * a shot or an album picture ends in handOn with the head number. Starting and switching cameras
 * run on a background queue with their own reference to the manager, and their results return to
 * the main queue through weak references that do nothing once the screen is gone.
 */
#include "chat/EmojiAVCameraViewController.h"

#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRStatusBarUtils.h"
#include "chat/DIYEmojiViewController.h"
#include "chat/DIYHeadMasks.h"
#include "chat/PhotoDIYEmojiVc.h"
#include "data/KRSettingConfig.h"
#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "media/MyAVCameraViewController.h"
#include "media/WhisperComposerSupport.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/base/Dispatch.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"

namespace parlix {

EmojiAVCameraViewController::EmojiAVCameraViewController() = default;

// The progress view may sit in the navigation controller's view, which outlives this screen, so it
// has to be taken down here. The manager can also outlive the screen, because background blocks
// hold it, so it is detached from its delegate before the session is stopped.
EmojiAVCameraViewController::~EmojiAVCameraViewController() {
  if (hud_) hud_->hide(true);
  if (captureManager_) {
    captureManager_->delegate.reset();
    if (auto session = captureManager_->session()) session->stopRunning();
  }
}

void EmojiAVCameraViewController::loadView() {
  auto root = ui::View::make(ui::Screen::mainScreen().bounds());
  root->setBackgroundColor(ui::Color::black());
  root->setClipsToBounds(true);
  setView(root);
}

void EmojiAVCameraViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  curHeadTag_ = 0;
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
  std::weak_ptr<EmojiAVCameraViewController> weak = me();
  // Wraps a member function as a button action. It holds the screen weakly because the screen owns
  // the buttons and the buttons own their actions; a strong pointer would form a cycle.
  auto on = [weak](void (EmojiAVCameraViewController::*action)()) {
    return [weak, action] {
      if (auto s = weak.lock()) ((*s).*action)();
    };
  };
  const uint32_t tap = ui::ControlEvent::TouchUpInside;

  // The order of adding is the stacking order: live picture at the bottom, head overlay over it,
  // controls on top.
  previewView_ = std::make_shared<ui::ImageView>(screen);
  previewView_->setContentMode(ui::ContentMode::ScaleAspectFill);
  previewView_->setClipsToBounds(true);
  root->addSubview(previewView_);
  headBckImage_ = std::make_shared<ui::ImageView>(screen);
  root->addSubview(headBckImage_);

  // The flash options, hidden until the camera says it has a flash.
  torchModeView_ = ui::View::make(ui::Rect(-10, 5, 200, 34));
  auto flashIcon = std::make_shared<ui::ImageView>(ui::Rect(16, 5, 24, 24));
  flashIcon->setImage(ui::Image::named(kFlashPicture));
  torchModeView_->addSubview(flashIcon);
  torchModeButton_ = std::make_shared<ui::SegmentedControl>(
      std::vector<std::string>{kFlashItems[0], kFlashItems[1], kFlashItems[2]});
  torchModeButton_->setFrame(ui::Rect(44, 2.5, 150, 29));
  torchModeButton_->setBackgroundColor(ui::Color::clear());
  torchModeButton_->addAction(on(&EmojiAVCameraViewController::toggleFlashlight), ui::ControlEvent::ValueChanged);
  torchModeView_->addSubview(torchModeButton_);
  torchModeView_->setHidden(true);
  root->addSubview(torchModeView_);

  int stored = 2;
  if (auto settings = KRSettingConfig::currentInstance()) stored = settings->whisperCameraFlashStatus();
  // The stored number may lie outside 0 to 2, so it is clamped first: 7 becomes 2 and -1 becomes
  // 0.
  currentFlashMode_ = MyAVCameraViewController::clampedFlashMode(stored);
  // Must be known before the first overlay is chosen, since both picture names depend on it; the
  // session preset uses it later too.
  deviceResolution_ = DIYHeadMasks::deviceResolution();
  setbackHeadImageViewWithChoiceNum(0);

  // The strip ends 100 points above the bottom edge, 10 above the bar that starts at height - 90.
  // On a 568 point screen it covers 398 to 468 and the bar starts at 478.
  headButtonBackScrollView_ = ui::View::make(ui::Rect(0, screen.height() - 170, screen.width(), 70));
  root->addSubview(headButtonBackScrollView_);
  DIYHeadMasks::addButtons(*headButtonBackScrollView_, curHeadTag_, [weak](ui::Button& b) {
    if (auto s = weak.lock()) s->headClick(b);
  });

  changeCameraBtn_ = whisper::textButton(kSwitchTitle, ui::Rect(screen.width() - 64, 0, 60, 44));
  changeCameraBtn_->addAction(on(&EmojiAVCameraViewController::changeCameraAction), tap);
  root->addSubview(changeCameraBtn_);
  const double barY = screen.height() - 90;
  backBtn_ = whisper::textButton(kBackTitle, ui::Rect(10, barY + 23, 60, 44));
  backBtn_->addAction([weak] { if (auto s = weak.lock()) s->backAction(nullptr); }, tap);
  root->addSubview(backBtn_);
  takePhotoBtn_ = whisper::textButton(kTakeTitle, ui::Rect((screen.width() - 72) / 2, barY + 9, 72, 72));
  takePhotoBtn_->setBackgroundColor(ui::Color::rgb255(6, 205, 38));
  // Half of the 72 point side, which makes the button a circle.
  takePhotoBtn_->layer().cornerRadius = 36;
  takePhotoBtn_->addAction(on(&EmojiAVCameraViewController::tackPic), tap);
  root->addSubview(takePhotoBtn_);
  selectPictureBtn_ = whisper::textButton(kAlbumTitle, ui::Rect(screen.width() - 70, barY + 23, 60, 44));
  selectPictureBtn_->addAction(on(&EmojiAVCameraViewController::selectPic), tap);
  root->addSubview(selectPictureBtn_);

  setIsHideStatusBar(true);
  KRStatusBarUtils::setStatusBarHide(true);
  // Both stay off until updateButtonStates has counted the cameras.
  takePhotoBtn_->setEnabled(false);
  changeCameraBtn_->setEnabled(false);
  // Exclusive touch keeps two of these from being pressed at once, such as the shot together with
  // the switch.
  for (const auto& b : {takePhotoBtn_, backBtn_, selectPictureBtn_, changeCameraBtn_}) b->setExclusiveTouch(true);
}

void EmojiAVCameraViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Repeated on each appearance because handing over a picture shows the status bar again, and
  // coming back from a pushed screen doesn't run viewDidLoad.
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
  setIsHideStatusBar(true);
  KRStatusBarUtils::setStatusBarHide(true);
}

void EmojiAVCameraViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  // Runs on every appearance; the check on captureManager_ lets only the first one build a
  // session.
  setupCaptureSession();
}

// Changes only the flag that prefersStatusBarHidden returns. Callers pair it with
// KRStatusBarUtils::setStatusBarHide, and the two must be given the same value.
void EmojiAVCameraViewController::setIsHideStatusBar(bool hide) { isHideStatusBar_ = hide; }

// ---- Heads ----------------------------------------------------------------------------------

void EmojiAVCameraViewController::headClick(ui::Button& button) {
  // select takes the old number and returns the new one, which has to be stored before the overlay
  // is changed and before a shot reads it as the face id.
  curHeadTag_ = DIYHeadMasks::select(*headButtonBackScrollView_, curHeadTag_, button);
  setbackHeadImageViewWithChoiceNum(curHeadTag_);
}

// Sets the visible overlay and the mask for the cut from the same two numbers, so that the picture
// is cut to the head on show. Choice 0 in class 5 gives diy_back_boy_one_i5 and
// diy_back_boy_one_i5_mask.
void EmojiAVCameraViewController::setbackHeadImageViewWithChoiceNum(int choice) {
  headBckImage_->setImage(ui::Image::named(DIYHeadMasks::overlayName(choice, deviceResolution_)));
  maskString_ = DIYHeadMasks::maskName(choice, deviceResolution_);
}

std::shared_ptr<ui::Image> EmojiAVCameraViewController::screenshotWith(const ui::Image& picture) const {
  return DIYHeadMasks::screenshotWith(picture, maskString_, deviceResolution_);
}

// ---- Session --------------------------------------------------------------------------------

void EmojiAVCameraViewController::setupCaptureSession() {
  if (captureManager_) return;
  captureManager_ = LensoCaptureManager::make();
  std::weak_ptr<EmojiAVCameraViewController> weak = me();
  captureManagerStillImageCaptured = [weak](LensoCaptureManager&, const base::Data& data, int) {
    // The block captures its own data object, since the reference passed to the callback need not
    // last until the main queue runs it.
    base::mainQueue().async([weak, data] {
      if (auto s = weak.lock()) s->stillImageCaptured(data);
    });
  };
  captureManager_->delegate = std::static_pointer_cast<LensoCaptureManagerDelegate>(me());
  if (!captureManager_->setupSession() || !captureManager_->session()) return;
  auto session = captureManager_->session();
  session->sessionPreset = std::string(deviceResolution_ == DIYHeadMasks::kTallClass
                                           ? av::CaptureSession::kPresetHigh
                                           : av::CaptureSession::kPresetPhoto);
  // The session keeps this handler and is reached through the manager this screen owns, hence the
  // weak pointer. A frame that gives no image leaves the previous one showing.
  session->setFrameHandler([weak](const av::VideoFrame& frame) {
    auto image = KRImagePickerController::imageFromFrame(frame);
    if (auto s = weak.lock(); s && image) s->previewView_->setImage(image);
  });
  // The block holds the manager and the session itself, so both stay alive during the start even
  // if the screen is closed meanwhile.
  auto manager = captureManager_;
  base::globalQueue().async([weak, manager, session] {
    // The front camera when there are two. What the camera offers is read
    // here, where it changed, and handed to the main queue.
    manager->toggleCamera();
    session->startRunning();
    const bool hasFlash = manager->videoInput() && manager->videoInput()->device()->hasFlash();
    const bool hasTorchOrFlash = manager->hasTorchOrFlash();
    base::mainQueue().async([weak, hasFlash, hasTorchOrFlash] {
      auto s = weak.lock();
      if (!s) return;
      s->hasTorchOrFlash_ = hasTorchOrFlash;
      // isInitial_ turns true once the options have been set at the start. If the starting camera
      // has no flash it stays false, and the first switch sets the options instead.
      if (!s->isInitial_ && hasFlash) {
        s->selectFlashOptionFromStore();
        s->isInitial_ = true;
      }
      s->updateButtonStates();
    });
  });
}

// Reads currentFlashMode_, which toggleFlashlight keeps in step with the settings. Mode 0 selects
// segment 2. Setting the index from code doesn't run toggleFlashlight, so nothing is stored again.
void EmojiAVCameraViewController::selectFlashOptionFromStore() {
  // Option i is mode 2 - i both ways.
  torchModeButton_->setSelectedSegmentIndex(MyAVCameraViewController::flashModeForItem(currentFlashMode_));
}

// Always goes through the main queue, so it can be called from the manager's callbacks, and the
// buttons change only after the caller has returned. No camera turns shot and switch off, one
// allows the shot, two or more allow both.
void EmojiAVCameraViewController::updateButtonStates() {
  std::weak_ptr<EmojiAVCameraViewController> weak = me();
  base::mainQueue().async([weak] {
    auto s = weak.lock();
    if (!s) return;
    const unsigned cameras = LensoCaptureManager::cameraCount();
    if (cameras > 1) {
      s->changeCameraBtn_->setEnabled(true);
      s->takePhotoBtn_->setEnabled(true);
    } else {
      s->changeCameraBtn_->setEnabled(false);
      s->takePhotoBtn_->setEnabled(cameras > 0);
    }
    s->selectPictureBtn_->setEnabled(true);
    s->backBtn_->setEnabled(true);
    // Uses the saved copy of the flag rather than asking the manager, whose camera may be changing
    // on the background queue.
    s->torchModeView_->setHidden(!s->hasTorchOrFlash_);
  });
}

void EmojiAVCameraViewController::toggleFlashlight() {
  // The same mapping serves both directions because 2 - i is its own inverse: segment 0 gives mode
  // 2 and segment 2 gives mode 0.
  currentFlashMode_ = MyAVCameraViewController::clampedFlashMode(
      MyAVCameraViewController::flashModeForItem(torchModeButton_->selectedSegmentIndex()));
  if (auto settings = KRSettingConfig::currentInstance()) settings->setWhisperCameraFlashStatus(currentFlashMode_);
  if (captureManager_) captureManager_->setFlashMode(currentFlashMode_);
}

void EmojiAVCameraViewController::changeCameraAction() {
  if (!captureManager_) return;
  // No shot while the camera changes under it.
  takePhotoBtn_->setEnabled(false);
  changeCameraBtn_->setEnabled(false);
  std::weak_ptr<EmojiAVCameraViewController> weak = me();
  auto manager = captureManager_;
  base::globalQueue().async([weak, manager] {
    manager->toggleCamera();
    const bool hasTorchOrFlash = manager->hasTorchOrFlash();
    base::mainQueue().async([weak, hasTorchOrFlash] {
      auto s = weak.lock();
      if (!s) return;
      s->hasTorchOrFlash_ = hasTorchOrFlash;
      // Set by the first switch, whichever camera it leads to. Later switches leave the selected
      // option as it is.
      if (!s->isFirstPositionBack_) {
        s->selectFlashOptionFromStore();
        s->isFirstPositionBack_ = true;
      }
      s->updateButtonStates();
    });
  });
}

void EmojiAVCameraViewController::captureManagerDeviceConfigurationChanged(LensoCaptureManager&) {
  // Recounts the cameras; the flash options still follow the flag saved at the last start or
  // switch.
  updateButtonStates();
}

// ---- Taking a picture -----------------------------------------------------------------------

void EmojiAVCameraViewController::tackPic() {
  if (!captureManager_) return;
  // With all four off, no second shot, switch, album or exit can begin while the picture is
  // pending. Both outcomes, stillImageCaptured and captureManagerDidFailWithError, turn them on
  // again through updateButtonStates.
  for (const auto& b : {takePhotoBtn_, changeCameraBtn_, selectPictureBtn_, backBtn_}) b->setEnabled(false);
  auto nav = navigationController();
  // Placed over the whole navigation view when there is one, otherwise over this screen's own
  // view.
  hud_ = ui::ProgressHUD::showHUDAddedTo(nav ? nav->view() : view(), false);
  captureManager_->captureStillImage();
}

// Does nothing without a progress view, as when a failure arrives and no shot was under way.
void EmojiAVCameraViewController::hideHud() {
  if (!hud_) return;
  hud_->hide(false);
  hud_->removeFromSuperview();
  hud_.reset();
}

// Runs on the main queue. Data that can't be decoded leaves face empty: the progress view goes,
// the buttons return, and nothing is handed on.
void EmojiAVCameraViewController::stillImageCaptured(const base::Data& data) {
  auto picture = ui::Image::fromData(data);
  std::shared_ptr<ui::Image> face;
  if (picture && picture->hasPixels()) {
    // As wide as the screen, keeping the proportions.
    const double width = ui::Screen::mainScreen().bounds().width();
    const ui::Size size = picture->size();
    // A 480 x 640 picture on a 320 point screen has the factor 1.5, so its height becomes 640 /
    // 1.5, about 427. If scaling gives nothing, the unscaled picture is cut.
    auto fitted = picture->scaledToSize({width, size.height / (size.width / width)});
    face = screenshotWith(fitted ? *fitted : *picture);
  }
  hideHud();
  updateButtonStates();
  setIsHideStatusBar(false);
  KRStatusBarUtils::setStatusBarHide(false);
  if (face) handOn(std::to_string(curHeadTag_), face);
}

// The common end for a shot and for the framing screen. A set faceMade takes the result and no
// screen is pushed.
void EmojiAVCameraViewController::handOn(const std::string& faceId, const std::shared_ptr<ui::Image>& face) {
  if (faceMade) {
    faceMade(faceId, face);
    return;
  }
  auto generation = std::make_shared<DIYEmojiViewController>();
  generation->face_id = faceId;
  generation->originalPic = face;
  if (auto nav = navigationController()) nav->pushViewController(generation, true);
}

void EmojiAVCameraViewController::captureManagerDidFailWithError(LensoCaptureManager&,
                                                                 const std::optional<base::Error>& error) {
  std::weak_ptr<EmojiAVCameraViewController> weak = me();
  // The error is copied into the block, as the reference belongs to the manager's call.
  base::mainQueue().async([weak, error] {
    auto s = weak.lock();
    if (!s) return;
    s->updateButtonStates();
    s->hideHud();
    std::string reason, title;
    if (error) {
      title = error->description;
      if (error->userInfo.is_object()) {
        // The reason is taken only if the details are an object and the entry is a string;
        // otherwise the alert's message stays empty. The title is the error's description.
        auto it = error->userInfo.find(std::string(kFailureReasonKey));
        if (it != error->userInfo.end() && it->is_string()) reason = it->get<std::string>();
      }
    }
    utils::KRUIUtils::showAlertWithMsg(reason, title);
  });
}

// ---- Albums and leaving ---------------------------------------------------------------------

void EmojiAVCameraViewController::selectPic() {
  setIsHideStatusBar(false);
  KRStatusBarUtils::setStatusBarHide(false);
  auto picker = std::make_shared<HNAssetPickerController>();
  // One picture at most, which is why onFinish looks only at the front of the list.
  picker->setMaxSelectNum(1);
  std::weak_ptr<EmojiAVCameraViewController> weak = me();
  picker->onFinish = [weak](const std::vector<HNPickedPhoto>& photos, bool) {
    auto s = weak.lock();
    if (!s) return;
    // The picture as it was stored, not the picker's screen-sized copy.
    ui::ImagePtr picture;
    if (!photos.empty()) {
      if (auto bytes = sys::PhotoLibrary::shared().originalData(photos.front().asset)) {
        picture = ui::Image::fromData(*bytes);
      }
      // Falls back to the picker's copy when the stored bytes are missing or can't be decoded. If
      // that has no pixels either, the pick is treated like a cancel.
      if (!picture || !picture->hasPixels()) picture = photos.front().image;
      if (picture && !picture->hasPixels()) picture = nullptr;
    }
    s->albumDidPick(picture);
  };
  picker->onCancel = [weak] {
    if (auto s = weak.lock()) s->albumDidPick(nullptr);
  };
  presentViewController(picker, true);
}

void EmojiAVCameraViewController::albumDidPick(const std::shared_ptr<ui::Image>& picture) {
  std::weak_ptr<EmojiAVCameraViewController> weak = me();
  // Cancelled or unreadable: close the picker and go back to the live camera with the bars hidden.
  if (!picture) {
    dismissViewController(true);
    setIsHideStatusBar(true);
    KRStatusBarUtils::setStatusBarHide(true);
    updateButtonStates();
    return;
  }
  setIsHideStatusBar(true);
  KRStatusBarUtils::setStatusBarHide(true);
  // The framing screen is pushed from the completion, after the picker has gone, so that the two
  // transitions don't overlap.
  dismissViewController(true, [weak, picture] {
    auto s = weak.lock();
    if (!s) return;
    auto framing = std::make_shared<PhotoDIYEmojiVc>();
    framing->originalPic = picture;
    framing->curHeadTag = s->curHeadTag_;
    // The framed face takes the same way out as a shot, through this screen's handOn, and the weak
    // pointer keeps the framing screen from owning the camera.
    framing->faceMade = [weak](const std::string& faceId, const std::shared_ptr<ui::Image>& face) {
      if (auto c = weak.lock()) c->handOn(faceId, face);
    };
    if (auto nav = s->navigationController()) nav->pushViewController(framing, true);
  });
}

void EmojiAVCameraViewController::backAction(ui::Control*) {
  // The status bar is shown before the pop, so the screen underneath gets it back.
  setIsHideStatusBar(false);
  KRStatusBarUtils::setStatusBarHide(false);
  if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace parlix
