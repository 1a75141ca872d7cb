#pragma once
// The camera a picture whisper starts with: the live picture, front and back
// camera, the flash mode (kept in the account's settings), tap to focus, a
// shot or an album pick. The chosen photo, cut to the camera area's
// proportions, goes to the picture whisper composer; when the composer
// sends, this screen closes and hands the result to its opener's block.
// Main thread; the capture manager's reports are moved to it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/LensoCaptureManager.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace base {
class Timer;
}
namespace ui {
class Button;
class Image;
class ImageView;
class SegmentedControl;
}  // namespace ui
class KRGroupInfo;

class MyAVCameraViewController : public ui::ViewController, public LensoCaptureManagerDelegate {
 public:
  static constexpr std::string_view kFlashPicture = "take_photo_light_normal";
  static constexpr std::string_view kShootTitle = "拍照";
  static constexpr std::string_view kAlbumTitle = "相册";
  static constexpr std::string_view kSwitchTitle = "切换";
  static constexpr std::string_view kBackTitle = "返回";
  static constexpr const char* kFlashItems[] = {"自动", "打开", "关闭"};
  static constexpr double kFocusHideDelay = 1.0;
  static constexpr double kFocusLockedHideDelay = 0.3;

  enum class Gravity { Resize, Aspect, AspectFill };

  using SendBlock = std::function<void(const std::shared_ptr<ui::Image>& picture, const nlohmann::json& body)>;
  using UnionSendBlock = std::function<void(const std::shared_ptr<ui::Image>& picture, const nlohmann::json& body,
                                            const std::vector<std::string>& groupIds)>;

  MyAVCameraViewController();
  ~MyAVCameraViewController() override;
  std::string className() const override { return "MyAVCameraViewController"; }

  std::shared_ptr<KRGroupInfo> groupInfo;
  std::optional<std::string> userID;
  SendBlock sendWhisperMsgCallBack;
  UnionSendBlock sendWhisperToUnionCallBack;

  // ---- Actions ----
  void backAction();
  void selectPhotoFromImages();
  void changeCameraAction();
  void takePhotoAction();
  void toggleFlashlight();
  void tapToAutoFocus(ui::Point point);
  // The album's answer: a picture, or none when the user cancelled. Closes
  // the album.
  void albumDidFinish(const std::shared_ptr<ui::Image>& picture);

  void previewImage(const std::shared_ptr<ui::Image>& picture, int orientation, std::function<void()> completion);
  // The photo cut to the camera area's proportions, one pixel per point.
  std::shared_ptr<ui::Image> checkCaptureImageSize(const std::shared_ptr<ui::Image>& picture) const;
  static std::shared_ptr<ui::Image> cropToArea(const std::shared_ptr<ui::Image>& picture, ui::Size area);
  // The camera's unit coordinates of a point in an area of `size`.
  static ui::Point pointOfInterest(ui::Point point, ui::Size size, Gravity gravity,
                                   std::optional<ui::Size> aperture);
  ui::Point convertToPointOfInterestFromViewCoordinates(ui::Point point) const;
  // Flash item i is mode 2 - i ("自动" auto 2, "打开" on 1, "关闭" off 0).
  static int flashModeForItem(int index) { return 2 - index; }
  static int clampedFlashMode(int stored);
  // An album picture's size after scaling for a screen `screenHeight` high.
  static ui::Size albumScaledSize(ui::Size picture, double screenHeight);

  void showFocusIndicator(ui::Point point, bool isNeedHide);
  void hideImageView(std::optional<int> count);
  void updateButtonStates();

  // ---- LensoCaptureManagerDelegate ----
  void captureManagerDidFailWithError(LensoCaptureManager& manager, const std::optional<base::Error>& error) override;
  void captureManagerDeviceConfigurationChanged(LensoCaptureManager& manager) override;

  // ---- State, for tests ----
  int currentFlashMode() const { return currentFlashMode_; }
  int tapCount() const { return tapCount_; }
  bool bPressed() const { return bPressed_; }
  std::shared_ptr<LensoCaptureManager> captureManager() const { return captureManager_; }
  std::shared_ptr<ui::View> previewView() const { return previewView_; }
  std::shared_ptr<ui::ImageView> previewImageView() const { return previewImageView_; }
  std::shared_ptr<ui::ImageView> foucusView() const { return foucusView_; }
  std::shared_ptr<ui::SegmentedControl> torchModeButton() const { return torchModeButton_; }
  std::shared_ptr<ui::Button> takePhotoBtn() const { return takePhotoBtn_; }
  std::shared_ptr<ui::Button> changeCameraBtn() const { return changeCameraBtn_; }
  std::shared_ptr<ui::Button> selectPictureBtn() const { return selectPictureBtn_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return isHideStatusBar_; }

 private:
  void setupAVCaptureManager();
  void stillImageCaptured(const base::Data& data, int orientation);
  void setIsHideStatusBar(bool hide);
  void watchFocus(bool watch);
  void closeAlbum(bool animated);
  std::shared_ptr<MyAVCameraViewController> self() { return sharedAs<MyAVCameraViewController>(); }

  std::shared_ptr<LensoCaptureManager> captureManager_;
  int currentFlashMode_ = 2;
  int tapCount_ = 0;
  bool isInitial_ = false;
  bool bPressed_ = false;
  bool isHideStatusBar_ = false;
  std::shared_ptr<base::Timer> focusWatch_;
  int lastFocusMode_ = -1;

  std::shared_ptr<ui::View> previewView_;
  std::shared_ptr<ui::ImageView> previewImageView_;
  std::shared_ptr<ui::ImageView> foucusView_;
  std::shared_ptr<ui::View> topView_;
  std::shared_ptr<ui::SegmentedControl> torchModeButton_;
  std::shared_ptr<ui::Button> changeCameraBtn_;
  std::shared_ptr<ui::Button> takePhotoBtn_;
  std::shared_ptr<ui::Button> selectPictureBtn_;
  std::shared_ptr<ui::Button> backBtn_;
};

}  // namespace parlix
