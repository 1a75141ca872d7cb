/*
 * Runs a camera screen that reads QR codes and acts on the text in them. Frames arrive on the main
 * queue, their centre square is turned to grey and decoded, and a hit goes to
 * presentResultForString, which also takes text read from an album picture. The decoding flag
 * gates the frames: raised when the screen appears, dropped on a hit or when capture stops, raised
 * again when a result alert is closed without following a link. In viewDidAppear capture must
 * start before the zoom controls are built, because initCapture decides whether zoom is offered.
 * Session and preview are rebuilt for each appearance.
 */
#include "share/BarcodeScannerViewController.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRStatusBarUtils.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Common/KRUIUtils.h"
#include "media/HNAssetPickerController.h"
#include "media/HNAssetPickerState.h"
#include "media/LensoPreviewView.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/SystemSound.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {
namespace barcode_scanner_view_controller {

// ITU-R 601 luma of a BGRA pixel, as the greyscale source of the reader.
uint8_t luma(const uint8_t* bgra) {
  // The weights add up to 1024, so the shift by 10 divides by their sum, and the 512 rounds to
  // nearest. White gives (255 * 1024 + 512) >> 10 = 255, so the result fits a byte; pure red gives
  // (306 * 255 + 512) >> 10 = 76.
  return static_cast<uint8_t>((306 * bgra[2] + 601 * bgra[1] + 117 * bgra[0] + 512) >> 10);
}

// "http://" or "https://" in any case.
bool isWebLink(std::string_view text) {
  // Folds the case of the text but not of the prefix, so a prefix passed in must be lower case. A
  // text shorter than the prefix is refused before it is indexed.
  auto startsWith = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace barcode_scanner_view_controller

// Crops the middle of a frame to a grey square and looks for one QR code there; a code outside the
// square is not seen. Returns nullopt both for a frame it cannot use and for a frame without a
// readable code.
std::optional<std::string> BarcodeScannerViewController::decodeCentreSquare(const av::VideoFrame& frame) {
  // Guards the pointer arithmetic below: the square must fit in the frame, a row must hold four
  // bytes per pixel, and the buffer must hold all the rows. The size_t cast keeps the product from
  // overflowing int.
  if (frame.width < kDecodeSide || frame.height < kDecodeSide || frame.bytesPerRow < frame.width * 4 ||
      frame.pixels.size() < std::size_t(frame.bytesPerRow) * frame.height) {
    return std::nullopt;
  }
  // Equal margins on both sides: with a side of 300, for example, a 480 by 360 frame is read from
  // x0 = 90 and y0 = 30.
  const int x0 = (frame.width - kDecodeSide) / 2;
  const int y0 = (frame.height - kDecodeSide) / 2;
  std::vector<uint8_t> grey(std::size_t(kDecodeSide) * kDecodeSide);
  for (int y = 0; y < kDecodeSide; ++y) {
    // Rows are stepped by bytesPerRow and not by width * 4, since a row may carry padding after
    // its last pixel.
    const uint8_t* row = frame.pixels.data() + std::size_t(y0 + y) * frame.bytesPerRow + std::size_t(x0) * 4;
    for (int x = 0; x < kDecodeSide; ++x) grey[std::size_t(y) * kDecodeSide + x] = barcode_scanner_view_controller::luma(row + x * 4);
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setBinarizer(ZXing::Binarizer::LocalAverage);
  const ZXing::Result result =
      ZXing::ReadBarcode(ZXing::ImageView(grey.data(), kDecodeSide, kDecodeSide, ZXing::ImageFormat::Lum), hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}

// Reads a QR code from a whole still picture, unlike the camera path, which takes only the centre.
// The picture is sampled down to a grey copy first, so the cost stays bounded for large photos.
std::optional<std::string> BarcodeScannerViewController::decodePicture(const ui::Image& picture) {
  const int width = picture.pixelWidth(), height = picture.pixelHeight();
  if (width <= 0 || height <= 0) return std::nullopt;
  // Brings the shorter side down to kAlbumReadSide and never enlarges, as the scale is capped at
  // 1. With a limit of 500, a 2000 by 1000 picture gets the scale 0.5 and is read as 1000 by 500.
  const double scale = std::min(1.0, double(kAlbumReadSide) / std::min(width, height));
  // A very long, thin picture could round to zero on one side; the lower bound of 1 keeps the
  // buffer and the image view valid.
  const int w = std::max(1, int(width * scale)), h = std::max(1, int(height * scale));
  std::vector<uint8_t> grey(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Nearest pixel; transparent parts read as white paper.
      const ui::Color c = picture.pixelAt(int(x / scale), int(y / scale));
      const double a = c.alpha;
      // Blends the channel over white: alpha 0 gives 255 whatever the colour, and half-transparent
      // black gives 255 * 0.5, rounded to 128. Without this, the colour stored under transparent
      // parts could be taken for dark modules.
      const auto channel = [a](double v) { return uint8_t(std::lround(255 * (v * a + (1 - a)))); };
      const uint8_t bgra[4] = {channel(c.blue), channel(c.green), channel(c.red), 255};
      grey[std::size_t(y) * w + x] = barcode_scanner_view_controller::luma(bgra);
    }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  // Spends more time searching than the camera path does, because a still picture gets a single
  // attempt while the camera soon delivers another frame.
  hints.setTryHarder(true);
  const ZXing::Result result = ZXing::ReadBarcode(ZXing::ImageView(grey.data(), w, h, ZXing::ImageFormat::Lum), hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}

void BarcodeScannerViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  // The button handler holds the controller weakly; a strong reference kept by its own button
  // would form a cycle and the controller would not be freed.
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  setRightButtonWithImageName(std::string(kMenuPicture), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->toolbarRightBtnAction();
  });
}

void BarcodeScannerViewController::toolbarRightBtnAction() {
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  auto sheet = KRActionSheet::make(
      "",
      [weak](int index) {
        if (auto s = weak.lock()) s->doActionSheetWithButtonIndex(index);
      },
      std::string(kCancel), "", {std::string(kFromAlbum), std::string(kMyCard)});
  sheet->showInView(view());
}

// The index follows the order of the titles given to the sheet in toolbarRightBtnAction: 0 is the
// album, 1 is the card. Other values do nothing, so a new entry in that list needs its own branch
// here.
void BarcodeScannerViewController::doActionSheetWithButtonIndex(int index) {
  if (index == 0) {
    auto picker = std::make_shared<HNAssetPickerController>();
    picker->setMaxSelectNum(1);
    std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
    std::weak_ptr<HNAssetPickerController> weakPicker = picker;
    picker->onFinish = [weak](const std::vector<HNPickedPhoto>& photos, bool) {
      auto s = weak.lock();
      if (!s) return;
      // An empty selection is passed on as a null picture, which ends in the same message as a
      // picture without a code.
      s->albumPicturePicked(photos.empty() ? nullptr : photos.front().image);
    };
    picker->onCancel = [weak] {
      if (auto s = weak.lock()) s->dismissViewController(true);
    };
    presentViewController(picker, true);
  } else if (index == 1) {
    if (auto nav = navigationController())
      nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBarcodeCard), true);
  }
}

// Decodes before the picker is dismissed but shows the outcome in the completion of the dismissal,
// so that a pushed screen or an alert does not compete with the closing picker.
void BarcodeScannerViewController::albumPicturePicked(const ui::ImagePtr& picture) {
  std::optional<std::string> text = picture ? decodePicture(*picture) : std::nullopt;
  // Changed only on a hit; a picture without a code leaves camera scanning as it was.
  if (text) decoding = false;
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  dismissViewController(true, [weak, text] {
    auto s = weak.lock();
    if (!s) return;
    if (text)
      s->presentResultForString(*text);
    else
      KRAlertView::make("", std::string(kNoCodeInPicture), std::string(kOk))->show();
  });
}

void BarcodeScannerViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  const ui::Rect b = v->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  v->setBackgroundColor(ui::Color::black());
  // A 240 point frame, centred: on a view 320 wide it starts at x = 40. It ends at top + 300,
  // which leaves 30 points before the label at top + 330.
  bgImageView = std::make_shared<ui::ImageView>(ui::Rect((b.width() - 240) / 2, top + 60, 240, 240));
  if (auto frame = ui::Image::named("s_twocode_bg1.png")) bgImageView->setImage(frame->stretchableImage(5, 350));
  // The zoom tap and pan are attached to this view in installZoomGestures, so it has to accept
  // touches.
  bgImageView->setUserInteractionEnabled(true);
  v->addSubview(bgImageView);
  notifyLabel = std::make_shared<ui::Label>(ui::Rect(20, top + 330, b.width() - 40, 40));
  notifyLabel->setText("将二维码放入框内，即可自动扫描");
  notifyLabel->setTextColor(ui::Color::white(1.0));
  notifyLabel->setTextAlignment(ui::TextAlignment::Center);
  // Readable over whatever the camera shows.
  notifyLabel->setBackgroundColor(ui::Color::white(0, 0.45));
  notifyLabel->layer().cornerRadius = 6;
  notifyLabel->setClipsToBounds(true);
  v->addSubview(notifyLabel);
  // The scan line sweeps down the frame inside a view that clips it.
  const ui::Rect frameRect = bgImageView->frame();
  chipView = std::make_shared<ui::View>(ui::Rect(frameRect.x() + 10, frameRect.y() + 5, frameRect.width() - 20,
                                                 frameRect.height() - 10));
  chipView->setClipsToBounds(true);
  v->addSubview(chipView);
  // Starts 64 points above the clipping view, so the line is invisible until it sweeps in.
  scanLineView = std::make_shared<ui::ImageView>(ui::Rect(0, -64, chipView->bounds().width(), 3));
  scanLineView->setImage(ui::Image::named(std::string(kScanLinePicture)));
  chipView->addSubview(scanLineView);
  // animateScanLine returns at once while this is false, so it must be true before the first call.
  bAnimationDone = true;
  // Covers the screen until the camera runs.
  maskView = std::make_shared<ui::View>(ui::Rect(0, top, b.width(), b.height() - top));
  maskView->setBackgroundColor(ui::Color::black());
  captureIndicator_ = std::make_shared<ui::ActivityIndicator>();
  // The centre is in the mask's own coordinates, and the mask starts at top, hence the height
  // without the bar.
  captureIndicator_->setCenter(ui::Point{b.width() / 2, (b.height() - top) / 2});
  maskView->addSubview(captureIndicator_);
  captureIndicator_->startAnimating();
  v->addSubview(maskView);
  decoding = false;
}

void BarcodeScannerViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  decoding = true;
  initCapture();
  // Set by initCapture just before. It stays false when the camera's largest zoom is below
  // kInitialZoom, and then neither slider nor gestures are made.
  if (bZoomFactor) {
    initCaptureSlider();
    installZoomGestures();
  }
  auto v = view();
  // Each view is raised above the ones before it, so the list runs from bottom to top: the strip
  // lies under the slider, and the title bar ends above everything listed. The superview test
  // skips null views and the scan line, which is a child of chipView.
  for (const ui::ViewPtr& overlay : std::initializer_list<ui::ViewPtr>{
           sliderView, captureSlider, maskView, chipView, bgImageView, notifyLabel, scanLineView, titleNavBar}) {
    if (overlay && overlay->superview() == v) v->bringSubviewToFront(overlay);
  }
  scanLineOnScreen = true;
  animateScanLine();
}

void BarcodeScannerViewController::viewDidDisappear(bool animated) {
  KRSuperViewController::viewDidDisappear(animated);
  // Ends the sweep: the next delayed animateScanLine call sees the flag and returns without
  // scheduling another.
  scanLineOnScreen = false;
  stopCapture();
}

// Builds a new session with its output and preview and starts it, unless one is already running.
// Without a camera it returns before the start, so a later appearance tries again.
void BarcodeScannerViewController::initCapture() {
  if (captureSession && captureSession->isRunning()) return;
  inputDevice = av::CaptureDevice::defaultVideoDevice();
  auto input = inputDevice ? av::CaptureDeviceInput::deviceInputWithDevice(inputDevice, nullptr) : nullptr;
  videoOutput_ = std::make_shared<av::CaptureVideoDataOutput>();
  // Decoding runs on the main queue and can fall behind the camera; late frames are dropped
  // instead of piling up.
  videoOutput_->setAlwaysDiscardsLateVideoFrames(true);
  videoOutput_->setPixelFormat(av::CaptureVideoDataOutput::kPixelFormat32BGRA);
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  // Delivery on the main queue lets captureOutput use decoding and resting_ without a lock, the
  // same as the interface code does.
  videoOutput_->setSampleBufferHandler(
      [weak](const av::VideoFrame& frame) {
        if (auto s = weak.lock()) s->captureOutput(frame);
      },
      base::MainQueue::sharedPtr());
  captureSession = av::CaptureSession::make();
  // Without a camera the mask stays and nothing is read.
  if (!input) return;

  // An iPad's retina camera reads better at iFrame960x540.
  const ui::Device& device = ui::Device::currentDevice();
  const bool iFrame = device.systemMajorVersion() >= 5 && ui::Screen::mainScreen().scale() > 1 &&
                      device.machine.starts_with("iPad") &&
                      inputDevice->supportsSessionPreset(av::CaptureSession::kPresetiFrame960x540);
  const std::string_view preset = iFrame ? av::CaptureSession::kPresetiFrame960x540 : av::CaptureSession::kPresetMedium;
  // The preset is assigned only if the device supports it; otherwise the session keeps its
  // default.
  if (inputDevice->supportsSessionPreset(preset)) captureSession->sessionPreset = std::string(preset);
  captureSession->addInput(input);
  captureSession->addOutput(videoOutput_);

  auto v = view();
  const ui::Rect b = v->bounds();
  // The preview is bound to the session it was made with, so stopCapture drops both together and a
  // new session gets a new preview here.
  if (!prevLayer) {
    prevLayer = LensoPreviewView::layerWithSession(captureSession, b);
    prevLayer->setVideoGravity(LensoPreviewView::Gravity::AspectFill);
    v->insertSubview(prevLayer, 0);
  }
  if (captureIndicator_) captureIndicator_->stopAnimating();
  if (maskView) maskView->setHidden(true);
  // Chooses between two kinds of zoom: the camera's own, or a scaled preview. The second frame is
  // one and a half times the view and centred on it: for 320 by 480 it is x = -80, y = -120, 480
  // by 720.
  const bool zoomOffered = inputDevice->offersVideoZoomFactor();
  // Without camera zoom the preview is drawn larger and scaled instead.
  prevLayer->setFrame(zoomOffered ? b : ui::Rect(-b.width() / 4, -b.height() / 4, b.width() * 1.5, b.height() * 1.5));
  // Zoom and focus may be changed only while the device is locked. If the lock fails, both are
  // left alone, bZoomFactor keeps its former value and the session still starts.
  if (inputDevice->lockForConfiguration(nullptr)) {
    if (zoomOffered) {
      const double maximum = inputDevice->activeFormatVideoMaxZoomFactor();
      bZoomFactor = maximum >= kInitialZoom;
      // A camera that cannot reach kInitialZoom is set to its own maximum, since a larger factor
      // would be out of its range.
      inputDevice->setVideoZoomFactor(bZoomFactor ? kInitialZoom : maximum);
    } else {
      prevLayer->setTransform(ui::Transform::scale(1.3, 1.3));
      bZoomFactor = true;
    }
    if (inputDevice->isFocusModeSupported(av::CaptureFocusMode::ContinuousAutoFocus))
      inputDevice->setFocusMode(av::CaptureFocusMode::ContinuousAutoFocus);
    inputDevice->unlockForConfiguration();
  }
  captureSession->startRunning();
}

// Undoes initCapture and drops the decoding flag, so frames still queued for the main queue are
// ignored. May be called when nothing was started.
void BarcodeScannerViewController::stopCapture() {
  decoding = false;
  if (captureSession) {
    captureSession->stopRunning();
    // initCapture adds the input and the output together, so a session without an input, as when
    // no camera was found, has no output to remove either.
    if (!captureSession->inputs().empty()) {
      captureSession->removeInput(captureSession->inputs().front());
      if (!captureSession->outputs().empty()) captureSession->removeOutput(captureSession->outputs().front());
    }
  }
  if (prevLayer) prevLayer->removeFromSuperview();
  prevLayer.reset();
  captureSession.reset();
}

void BarcodeScannerViewController::captureOutput(const av::VideoFrame& frame) {
  // Two separate gates: decoding says whether a result is wanted at all, resting_ spaces the
  // attempts by kRestSeconds. The rest ends by itself, while decoding must be raised explicitly.
  if (!decoding || resting_) return;
  auto text = decodeCentreSquare(frame);
  // A short rest before the next frame, on the main queue rather than a
  // sleep, so the screen keeps answering.
  resting_ = true;
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  base::MainQueue::shared().after(kRestSeconds, [weak] {
    if (auto s = weak.lock()) s->resting_ = false;
  });
  if (!text) return;
  // No further frame is read before the text has been dispatched.
  decoding = false;
  // Presenting is put off to a later turn of the queue, so the frame callback returns first. The
  // status bar block is queued from inside this one and therefore runs after the result has been
  // presented.
  base::MainQueue::shared().async([weak, text = std::move(*text)] {
    if (auto s = weak.lock()) s->presentResultForString(text);
    // A full-screen opener may have hidden the status bar; the result is read with it back.
    base::MainQueue::shared().async([] { KRStatusBarUtils::setStatusBarHide(false); });
  });
}

// Shortens a text for the alerts only; resultStr keeps the full text. Length is counted in UTF-16
// units, and the ellipsis comes on top of the limit.
std::string BarcodeScannerViewController::shownText(const std::string& text) {
  if (base::text::length16(text) <= kShownTextLength) return text;
  return base::text::cutToLength16(text, kShownTextLength) + "…";
}

// One sweep takes 2 seconds, and the next starts half a second after it ends. bAnimationDone keeps
// a single loop alive: when the screen comes back during a sweep, the call from viewDidAppear
// returns and the running loop carries on.
void BarcodeScannerViewController::animateScanLine() {
  if (!bAnimationDone || !scanLineView || !scanLineOnScreen) return;
  bAnimationDone = false;
  ui::Rect line = scanLineView->frame();
  line.origin.y = -64;
  scanLineView->setFrame(line);
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  ui::View::animate(
      2.0,
      [weak] {
        auto s = weak.lock();
        if (!s) return;
        ui::Rect f = s->scanLineView->frame();
        f.origin.y += kScanLineTravel;
        s->scanLineView->setFrame(f);
      },
      [weak](bool) {
        auto s = weak.lock();
        if (!s) return;
        s->bAnimationDone = true;
        base::MainQueue::shared().after(0.5, [weak] {
          if (auto again = weak.lock()) again->animateScanLine();
        });
      });
}

// Called at each appearance with zoom: the slider is replaced and returns to its middle value,
// while the strip is made once and reused.
void BarcodeScannerViewController::initCaptureSlider() {
  if (captureSlider) captureSlider->removeFromSuperview();
  auto v = view();
  const double y = 240 + 1.5 * utils::KRUIUtils::getDelYPos();
  if (!sliderView) {
    // A dark strip behind the standing slider keeps it visible over the picture.
    sliderView = std::make_shared<ui::View>(ui::Rect(190 + kSliderLength / 2 - 12, y - kSliderLength / 2 + 1 - 6, 24,
                                                     kSliderLength + 12));
    sliderView->setBackgroundColor(ui::Color::white(0, 0.3));
    sliderView->layer().cornerRadius = 6;
    sliderView->setUserInteractionEnabled(false);
    v->addSubview(sliderView);
  }
  captureSlider = std::make_shared<ui::Slider>(ui::Rect(190, y, kSliderLength, 2));
  // A quarter turn: it stands with its minimum at the top.
  captureSlider->setTransform(ui::Transform::rotation(std::numbers::pi / 2));
  if (auto track = ui::Image::named(std::string(kSliderMinimumTrack)))
    captureSlider->setMinimumTrackImage(track->resizableImage({0, 6, 0, 6}));
  if (auto track = ui::Image::named(std::string(kSliderMaximumTrack)))
    captureSlider->setMaximumTrackImage(track->resizableImage({0, 6, 0, 6}));
  captureSlider->setThumbImage(ui::Image::named(std::string(kSliderThumb)));
  captureSlider->setThumbImage(ui::Image::named(std::string(kSliderThumbHighlighted)), true);
  captureSlider->setBackgroundColor(ui::Color::clear());
  captureSlider->setMinimumValue(0);
  // The value is an offset and not the zoom itself; setCaptureScale adds a base, so the zoom spans
  // 0.6 from that base.
  captureSlider->setMaximumValue(0.6);
  captureSlider->setValue(0.3);
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  captureSlider->addAction(
      [weak] {
        if (auto s = weak.lock()) s->setCaptureScale();
      },
      ui::ControlEvent::ValueChanged);
  v->addSubview(captureSlider);
  // The reused strip may have been faded out during an earlier visit.
  if (sliderView) sliderView->setAlpha(1);
  scheduleSliderHide();
}

void BarcodeScannerViewController::scheduleSliderHide() {
  // Restarts the countdown, so at most one hide timer is pending and the delay counts from the
  // latest call.
  cancelSliderHide();
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  sliderHide_ = base::Timer::scheduled(kSliderHideDelay, false, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->captureSliderHidden();
  });
}

void BarcodeScannerViewController::cancelSliderHide() {
  if (sliderHide_) sliderHide_->invalidate();
  sliderHide_.reset();
}

// Fades the slider in and stops a pending hide without starting a new one; the caller schedules it
// when the gesture is over.
void BarcodeScannerViewController::captureSliderShow() {
  cancelSliderHide();
  std::weak_ptr<ui::Slider> slider = captureSlider;
  std::weak_ptr<ui::View> strip = sliderView;
  ui::View::animate(0.3, [slider, strip] {
    if (auto s = slider.lock()) s->setAlpha(1);
    if (auto s = strip.lock()) s->setAlpha(1);
  });
}

void BarcodeScannerViewController::captureSliderHidden() {
  std::weak_ptr<ui::Slider> slider = captureSlider;
  std::weak_ptr<ui::View> strip = sliderView;
  ui::View::animate(0.5, [slider, strip] {
    if (auto s = slider.lock()) s->setAlpha(0);
    if (auto s = strip.lock()) s->setAlpha(0);
  });
}

// Applies the slider's value to whichever zoom initCapture chose. The slider's action and
// handleZoomPan both end here, the latter by a direct call after it sets the value. With the
// slider at 0.3 the factor is 0.3 plus the base of that path.
void BarcodeScannerViewController::setCaptureScale() {
  cancelSliderHide();
  if (!captureSlider) return;
  const double value = captureSlider->value();
  if (inputDevice && inputDevice->offersVideoZoomFactor()) {
    if (inputDevice->lockForConfiguration(nullptr)) {
      inputDevice->setVideoZoomFactor(value + kZoomBase);
      inputDevice->unlockForConfiguration();
    }
  } else if (prevLayer) {
    prevLayer->setTransform(ui::Transform::scale(value + kPreviewScaleBase, value + kPreviewScaleBase));
  }
}

void BarcodeScannerViewController::installZoomGestures() {
  // The recognizers outlive an appearance, so they are added once; a second set would handle each
  // pan twice.
  if (zoomTap_ || !bgImageView) return;
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  zoomTap_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& r) {
    auto s = weak.lock();
    if (!s || r.state() != ui::GestureRecognizerState::Ended) return;
    s->captureSliderShow();
    s->scheduleSliderHide();
  });
  bgImageView->addGestureRecognizer(zoomTap_);
  zoomPan_ = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& r) {
    if (auto s = weak.lock()) s->handleZoomPan(r);
  });
  zoomPan_->maximumNumberOfTouches = 1;
  // The delegate methods below decide when this pan may begin and which touches it gets.
  zoomPan_->setDelegate(std::weak_ptr<ui::GestureRecognizerDelegate>(sharedAs<BarcodeScannerViewController>()));
  bgImageView->addGestureRecognizer(zoomPan_);
  // Going back by a drag waits until the zoom pan has failed.
  if (auto pop = popRecognizer()) pop->requireGestureRecognizerToFail(zoomPan_);
  if (auto edge = edgeGes()) edge->requireGestureRecognizerToFail(zoomPan_);
}

void BarcodeScannerViewController::handleZoomPan(ui::GestureRecognizer& recognizer) {
  if (!captureSlider) return;
  // The cast holds because this handler is attached to zoomPan_ alone.
  auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
  switch (pan.state()) {
    case ui::GestureRecognizerState::Began:
      captureSliderShow();
      break;
    case ui::GestureRecognizerState::Changed: {
      // The translation since the pan began, not since the last change.
      const double translation = pan.translationInView(view().get()).y;
      const double range = captureSlider->maximumValue() - captureSlider->minimumValue();
      // Adds a tenth of the dragged share of the range at each change. With a length of 100 and a
      // range of 0.6, a translation of 50 adds 50 / 100 / 10 * 0.6 = 0.03. As the translation is
      // cumulative, the zoom moves faster the further the finger is from its start. Dragging down
      // raises the value, matching the slider with its minimum at the top.
      captureSlider->setValue(captureSlider->value() + translation / kSliderLength / 10 * range);
      setCaptureScale();
      break;
    }
    case ui::GestureRecognizerState::Ended:
      scheduleSliderHide();
      break;
    default:
      break;
  }
}

bool BarcodeScannerViewController::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
  if (&recognizer != zoomPan_.get()) return true;
  const ui::Point velocity = zoomPan_->velocityInView(view().get());
  // Only a mostly vertical drag zooms: (30, -80) begins the pan, (80, 30) does not. Refusing
  // sideways drags makes the pan fail, which releases the back gestures that wait for it.
  return std::abs(velocity.y) > std::abs(velocity.x);
}

bool BarcodeScannerViewController::shouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) {
  if (&recognizer != zoomPan_.get()) return true;
  // The slider keeps its own dragging.
  for (auto hit = touch.view.lock(); hit; hit = hit->superview())
    if (dynamic_cast<ui::Slider*>(hit.get())) return false;
  return true;
}

// Tries the meanings of a text in a fixed order: the application's own links, the web login
// prefix, an ordinary web link, plain text. When a screen is pushed, decoding is left alone and
// viewDidAppear raises it on return; the alerts raise it themselves.
void BarcodeScannerViewController::presentResultForString(const std::string& text) {
  resultStr = text;
  const std::string beep = base::Sandbox::pathForResource("beep-beep", "aiff");
  if (const av::SystemSoundID sound = beep.empty() ? av::kInvalidSystemSoundID : av::SystemSound::create(beep);
      sound != av::kInvalidSystemSoundID) {
    av::SystemSound::play(sound);
    av::SystemSound::dispose(sound);
  }
  // The application's own links (people, groups, landing pages) open their
  // screen; a person found this way is asked for verification.
  KRScreenArgsEdits edits;
  // Runs on the profile arguments if the link leads to a profile; the group is handed on only when
  // this screen was itself opened for an invitation.
  edits.add(KRScreenFactories::kProfile, [this](KRScreenFactories::ProfileArgs& args) {
    args.bforceVerify = true;
    if (bfromInvite) {
      args.bfromInvite = true;
      args.groupInfo = groupInfo;
    }
    args.sourceType = std::string(kQrSource);
  });
  if (auto screen = KRMsgLinkerHandler::handleDealWithHref(text, nullptr, &edits)) {
    if (auto nav = navigationController()) nav->pushViewController(screen, true);
    return;
  }
  if (text.starts_with(kWebLoginPrefix)) {
    KRScreenFactories::BarcodeWebLoginArgs params;
    // The confirmation screen gets what follows the prefix, which may be empty when the text is
    // the prefix alone.
    params.barcodestr = text.substr(kWebLoginPrefix.size());
    params.iswebLogin = true;
    auto confirm = KRScreenFactories::make(KRScreenFactories::kBarcodeWebLogin, params);
    if (auto nav = navigationController()) nav->pushViewController(confirm, true);
    return;
  }
  std::weak_ptr<BarcodeScannerViewController> weak = sharedAs<BarcodeScannerViewController>();
  if (barcode_scanner_view_controller::isWebLink(text)) {
    KRAlertView::make(
        std::string(kOpenLinkTitle), shownText(text), std::string(kCancel),
        [weak] {
          if (auto s = weak.lock()) s->decoding = true;
        },
        std::string(kOk),
        [weak] {
          auto s = weak.lock();
          if (!s) return;
          // Scanning stays off while the page opens; the full resultStr is followed, not the
          // shortened text of the alert.
          s->decoding = false;
          // An ordinary web link opens in the in-app web page, pushed by the handler.
          KRMsgLinkerHandler::handleDealWithHref(s->resultStr, s->navigationController());
        })
        ->show();
    return;
  }
  // Any other text is just shown, and scanning resumes once the alert is confirmed, so the same
  // code is not reported again behind it.
  KRAlertView::make(std::string(kResultTitle), shownText(text), std::string(kOk), [weak] {
    if (auto s = weak.lock()) s->decoding = true;
  })->show();
}

}  // namespace parlix
