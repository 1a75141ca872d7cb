#pragma once
// Frames a face from a photo picked in the DIY camera: the photo under the
// chosen head's overlay, moved and scaled so that a face the detector finds
// lands in the head's face window; the user pans, pinches and rotates it and
// may change the head. Finishing cuts what the screen shows through the
// head's mask into the 280 x 280 face picture.
// Main thread; the detector runs on a background queue over a copy.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/vision/FaceDetector.h"

namespace parlix {

namespace ui {
class Button;
class Image;
class ImageView;
class View;
}  // namespace ui

class PhotoDIYEmojiVc : public KRSuperViewController {
 public:
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kFinishTitle = "完成";
  static constexpr std::string_view kCascadeSetting = "faceDetection.cascadePath";
  // The framing's limits, as multiples of the first height.
  static constexpr double kLargest = 3;
  static constexpr double kSmallest = 0.35;
  // A rightward stroke at least this fast (points a second) is the swipe back.
  static constexpr double kSwipeBackSpeed = 600;
  static constexpr double kFaceTargetSide = 170;

  using FaceDetect = std::function<std::vector<vision::FaceFeature>(const ui::Image&)>;
  // Stands in for the cascade; empty: the real detector.
  static void setFaceDetectForTesting(FaceDetect detect);

  PhotoDIYEmojiVc();
  ~PhotoDIYEmojiVc() override;
  std::string className() const override { return "PhotoDIYEmojiVc"; }

  std::shared_ptr<ui::Image> originalPic;
  int curHeadTag = 0;
  // The face picture and the head number as text ("0" to "3"), on finish.
  std::function<void(const std::string& faceId, const std::shared_ptr<ui::Image>& face)> faceMade;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  bool prefersStatusBarHidden() const override { return isHideStatusBar_; }

  // The first frame of a W x H picture on a screen of `screen`.
  static ui::Rect firstFrame(ui::Size picture, ui::Size screen);
  void setOriginalImageViewFrame();
  void recognitionFace();
  // Faces with their bounds counted from the bottom of the image view.
  void markAfterFaceDetect(const std::vector<vision::FaceFeature>& features);
  void showFinishFaceImage(const ui::Rect& faceInScreen);

  void rotateView(ui::GestureRecognizer& recognizer);
  void pinchView(ui::GestureRecognizer& recognizer);
  void panView(ui::GestureRecognizer& recognizer);

  void headClick(ui::Button& button);
  void setbackHeadImageViewWithChoiceNum(int choice);
  std::shared_ptr<ui::Image> screenshot() const;
  void createDIYEmoji();
  void cancelButton();

  const std::string& maskString() const { return maskString_; }
  int deviceResolution() const { return deviceResolution_; }
  ui::Rect matchFace() const { return matchFace_; }
  ui::Rect oldFrame() const { return oldFrame_; }
  std::shared_ptr<ui::ImageView> originalImageView() const { return originalImageView_; }
  std::shared_ptr<ui::ImageView> headBckImage() const { return headBckImage_; }
  std::shared_ptr<ui::View> headButtonBackScrollView() const { return headButtonBackScrollView_; }
  std::shared_ptr<ui::Button> cancelButtonView() const { return cancelButton_; }
  std::shared_ptr<ui::Button> finishButton() const { return finishButton_; }

 private:
  class Gestures;
  void addGestureRecognizerToView(ui::View& view);
  void setIsHideStatusBar(bool hide);
  std::shared_ptr<PhotoDIYEmojiVc> me() { return sharedAs<PhotoDIYEmojiVc>(); }

  std::string maskString_;
  int deviceResolution_ = 4;
  ui::Rect matchFace_;
  ui::Rect oldFrame_;
  ui::Size largeSize_;
  bool isHideStatusBar_ = false;
  std::shared_ptr<ui::ImageView> originalImageView_;
  std::shared_ptr<ui::ImageView> headBckImage_;
  std::shared_ptr<ui::View> headButtonBackScrollView_;
  std::shared_ptr<ui::Button> cancelButton_;
  std::shared_ptr<ui::Button> finishButton_;
  std::shared_ptr<Gestures> gestures_;
};

}  // namespace parlix
