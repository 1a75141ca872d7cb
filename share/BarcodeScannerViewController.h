#pragma once
// The camera QR scanner: while it is shown, the square in the middle of each
// camera frame is read for a QR code until one is found; the text then
// decides what opens. A web sign-in code ("PXQR-login://" and the code) opens
// the confirmation of the web sign-in; any other text is shown in an alert,
// after which scanning goes on. Where the camera zooms, a vertical slider
// (shown by a tap or a vertical drag on the frame, hidden 2 s later) sets it.
//
// Main thread: frames arrive on the main queue, one at a time; after each
// frame read the scanner rests kRestSeconds, dropping frames meanwhile,
// without blocking the main queue.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace av {
class CaptureDevice;
class CaptureSession;
class CaptureVideoDataOutput;
struct VideoFrame;
}  // namespace av
namespace base {
class Timer;
}
namespace ui {
class ActivityIndicator;
class ImageView;
class Label;
class PanGestureRecognizer;
class Slider;
class TapGestureRecognizer;
class View;
}  // namespace ui

class KRGroupInfo;
class LensoPreviewView;

class BarcodeScannerViewController : public KRSuperViewController, public ui::GestureRecognizerDelegate {
 public:
  static constexpr std::string_view kTitle = "扫描二维码";
  static constexpr std::string_view kWebLoginPrefix = "PXQR-login://";
  static constexpr std::string_view kResultTitle = "扫描结果";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kOpenLinkTitle = "是否打开此链接?";
  static constexpr std::string_view kCancel = "取消";
  // The source a follow from a scanned card carries.
  static constexpr std::string_view kQrSource = "qrcode";
  // Side of the square read in the middle of each frame, in pixels.
  static constexpr int kDecodeSide = 225;
  static constexpr std::string_view kBeepResource = "beep-beep.aiff";
  static constexpr std::string_view kMenuPicture = "15_personprofile_top";
  static constexpr std::string_view kFromAlbum = "从相册选择二维码";
  static constexpr std::string_view kMyCard = "我的二维码名片";
  static constexpr std::string_view kNoCodeInPicture = "未发现二维码";
  // An album picture is read scaled down to this shorter side, never up.
  static constexpr int kAlbumReadSide = 360;
  // Pause after each frame read, in which further frames are dropped.
  static constexpr double kRestSeconds = 0.015;
  // Alerts show at most this many characters of a scanned text.
  static constexpr size_t kShownTextLength = 300;
  static constexpr std::string_view kScanLinePicture = "s_twocode_scan_line.png";
  static constexpr std::string_view kSliderMinimumTrack = "s_twocode_slider_minimum_track.png";
  static constexpr std::string_view kSliderMaximumTrack = "s_twocode_slider_maximum_track.png";
  static constexpr std::string_view kSliderThumb = "s_twocode_slider_thumb.png";
  static constexpr std::string_view kSliderThumbHighlighted = "s_twocode_slider_thumb_p.png";
  // The camera's zoom at the slider's value v is v + kZoomBase (1.2 to 1.8);
  // without camera zoom the preview is scaled by v + kPreviewScaleBase.
  static constexpr double kZoomBase = 1.2;
  static constexpr double kPreviewScaleBase = 0.7;
  static constexpr double kInitialZoom = 1.5;
  static constexpr double kSliderHideDelay = 2.0;
  // The slider's length; a drag's translation is taken against it.
  static constexpr double kSliderLength = 220;
  static constexpr double kScanLineTravel = 230;

  std::string className() const override { return "BarcodeScannerViewController"; }

  // Opened from a group's invitation: the group a scanned person may be invited into.
  std::shared_ptr<KRGroupInfo> groupInfo;
  bool bfromInvite = false;

  std::shared_ptr<av::CaptureSession> captureSession;
  // The live picture, made once per session.
  std::shared_ptr<LensoPreviewView> prevLayer;
  // The camera, kept for zoom changes.
  std::shared_ptr<av::CaptureDevice> inputDevice;
  bool decoding = false;
  std::string resultStr;
  // The zoom control is there (decided when capture is set up).
  bool bZoomFactor = false;
  // The scan line is idle.
  bool bAnimationDone = true;
  // The scan line sweeps only while the scanner is on screen.
  bool scanLineOnScreen = false;
  std::shared_ptr<ui::View> maskView;
  std::shared_ptr<ui::ImageView> bgImageView;
  std::shared_ptr<ui::Label> notifyLabel;
  std::shared_ptr<ui::View> chipView;  // clips the scan line
  std::shared_ptr<ui::ImageView> scanLineView;
  std::shared_ptr<ui::Slider> captureSlider;
  std::shared_ptr<ui::View> sliderView;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void initCapture();
  void stopCapture();
  // The camera's zoom (or the preview's scale) from the slider's value.
  void setCaptureScale();
  void initCaptureSlider();
  void captureSliderShow();
  void captureSliderHidden();
  void animateScanLine();
  // A scanned text as alerts show it: at most kShownTextLength characters.
  static std::string shownText(const std::string& text);

  // The zoom pan: vertical only, never from a touch on the slider.
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
  bool shouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) override;
  // Reads a frame while decoding; a found text is dispatched on a later turn
  // of the main queue.
  void captureOutput(const av::VideoFrame& frame);
  void presentResultForString(const std::string& text);
  // The title bar's menu: the album's picture, or one's own card.
  void toolbarRightBtnAction();
  void doActionSheetWithButtonIndex(int index);
  // A picked album picture: read, the picker closed, then the text dispatched
  // (or "未发现二维码").
  void albumPicturePicked(const ui::ImagePtr& picture);

  // The text of a QR code in the middle square of a BGRA frame.
  static std::optional<std::string> decodeCentreSquare(const av::VideoFrame& frame);
  // The text of a QR code anywhere in a picture, read in grey with its
  // shorter side at most kAlbumReadSide pixels.
  static std::optional<std::string> decodePicture(const ui::Image& picture);

 private:
  void installZoomGestures();
  void scheduleSliderHide();
  void cancelSliderHide();
  void handleZoomPan(ui::GestureRecognizer& recognizer);

  std::shared_ptr<ui::ActivityIndicator> captureIndicator_;
  std::shared_ptr<av::CaptureVideoDataOutput> videoOutput_;
  std::shared_ptr<ui::TapGestureRecognizer> zoomTap_;
  std::shared_ptr<ui::PanGestureRecognizer> zoomPan_;
  std::shared_ptr<base::Timer> sliderHide_;
  bool resting_ = false;
};

}  // namespace parlix
