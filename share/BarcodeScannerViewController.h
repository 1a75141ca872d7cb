#pragma once
// The camera QR scanner: while it is shown, the square in the middle of each
// camera frame is read for a QR code until one is found; the text then
// decides what opens. A web sign-in code ("PXQR-login://" and the code) opens
// the confirmation of the web sign-in; any other text is shown in an alert,
// after which scanning goes on.
//
// Main thread: frames arrive on the main queue.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace av {
class CaptureSession;
struct VideoFrame;
}  // namespace av
namespace ui {
class ActivityIndicator;
class ImageView;
class Label;
class View;
}  // namespace ui

class KRGroupInfo;

class BarcodeScannerViewController : public KRSuperViewController {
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

  std::string className() const override { return "BarcodeScannerViewController"; }

  // Opened from a group's invitation: the group a scanned person may be invited into.
  std::shared_ptr<KRGroupInfo> groupInfo;
  bool bfromInvite = false;

  std::shared_ptr<av::CaptureSession> captureSession;
  bool decoding = false;
  std::string resultStr;
  std::shared_ptr<ui::View> maskView;
  std::shared_ptr<ui::ImageView> bgImageView;
  std::shared_ptr<ui::Label> notifyLabel;

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void initCapture();
  void stopCapture();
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
  std::shared_ptr<ui::ActivityIndicator> captureIndicator_;
};

}  // namespace parlix
