#pragma once
// The camera a DIY expression is made with: the live picture under one of
// four head overlays, a strip of head buttons, flash options, a camera
// switch, a take button, the albums and a back button. A taken picture is
// cut through the head's mask into the 280 x 280 face picture; an album
// picture is framed first (PhotoDIYEmojiVc).
// Main thread; switching and starting run on a background queue, and the
// capture manager's reports are moved to the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "media/LensoCaptureManager.h"

namespace parlix {

namespace ui {
class Button;
class Image;
class ImageView;
class ProgressHUD;
class SegmentedControl;
class View;
}  // namespace ui

class EmojiAVCameraViewController : public KRSuperViewController, public LensoCaptureManagerDelegate {
 public:
  static constexpr std::string_view kFlashPicture = "take_photo_light_normal";
  static constexpr const char* kFlashItems[] = {"自动", "打开", "关闭"};
  static constexpr std::string_view kTakeTitle = "拍照";
  static constexpr std::string_view kAlbumTitle = "相册";
  static constexpr std::string_view kSwitchTitle = "切换";
  static constexpr std::string_view kBackTitle = "返回";
  // Where a failure's reason is, in its error's details.
  static constexpr std::string_view kFailureReasonKey = "NSLocalizedFailureReason";

  EmojiAVCameraViewController();
  ~EmojiAVCameraViewController() override;
  std::string className() const override { return "EmojiAVCameraViewController"; }

  // The face picture and the head number as text, from a shot or from the
  // framing screen; unset, the generation screen is pushed with them.
  std::function<void(const std::string& faceId, const std::shared_ptr<ui::Image>& face)> faceMade;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  bool prefersStatusBarHidden() const override { return isHideStatusBar_; }

  void headClick(ui::Button& button);
  void setbackHeadImageViewWithChoiceNum(int choice);
  std::shared_ptr<ui::Image> screenshotWith(const ui::Image& picture) const;

  void setupCaptureSession();
  void updateButtonStates();
  void toggleFlashlight();
  void changeCameraAction();
  void tackPic();
  void selectPic();
  void backAction(ui::Control* sender) override;
  void albumDidPick(const std::shared_ptr<ui::Image>& picture);

  void captureManagerDidFailWithError(LensoCaptureManager& manager, const std::optional<base::Error>& error) override;
  void captureManagerDeviceConfigurationChanged(LensoCaptureManager& manager) override;

  int curHeadTag() const { return curHeadTag_; }
  const std::string& maskString() const { return maskString_; }
  int deviceResolution() const { return deviceResolution_; }
  int currentFlashMode() const { return currentFlashMode_; }
  std::shared_ptr<LensoCaptureManager> captureManager() const { return captureManager_; }
  std::shared_ptr<ui::ImageView> headBckImage() const { return headBckImage_; }
  std::shared_ptr<ui::ImageView> previewView() const { return previewView_; }
  std::shared_ptr<ui::View> headButtonBackScrollView() const { return headButtonBackScrollView_; }
  std::shared_ptr<ui::SegmentedControl> torchModeButton() const { return torchModeButton_; }
  std::shared_ptr<ui::View> torchModeView() const { return torchModeView_; }
  std::shared_ptr<ui::Button> changeCameraBtn() const { return changeCameraBtn_; }
  std::shared_ptr<ui::Button> takePhotoBtn() const { return takePhotoBtn_; }
  std::shared_ptr<ui::Button> selectPictureBtn() const { return selectPictureBtn_; }
  std::shared_ptr<ui::Button> backBtn() const { return backBtn_; }
  std::shared_ptr<ui::ProgressHUD> hud() const { return hud_; }

 private:
  void stillImageCaptured(const base::Data& data);
  void handOn(const std::string& faceId, const std::shared_ptr<ui::Image>& face);
  void selectFlashOptionFromStore();
  void setIsHideStatusBar(bool hide);
  void hideHud();
  std::shared_ptr<EmojiAVCameraViewController> me() { return sharedAs<EmojiAVCameraViewController>(); }

  int curHeadTag_ = 0;
  std::string maskString_;
  int deviceResolution_ = 4;
  int currentFlashMode_ = 2;
  bool isInitial_ = false;
  bool isFirstPositionBack_ = false;
  bool isHideStatusBar_ = false;
  // Read where the camera is switched; the main queue keeps this copy.
  bool hasTorchOrFlash_ = false;
  std::shared_ptr<LensoCaptureManager> captureManager_;
  std::shared_ptr<ui::ImageView> previewView_;
  std::shared_ptr<ui::ImageView> headBckImage_;
  std::shared_ptr<ui::View> headButtonBackScrollView_;
  std::shared_ptr<ui::View> torchModeView_;
  std::shared_ptr<ui::SegmentedControl> torchModeButton_;
  std::shared_ptr<ui::Button> changeCameraBtn_, takePhotoBtn_, selectPictureBtn_, backBtn_;
  std::shared_ptr<ui::ProgressHUD> hud_;
};

}  // namespace parlix
