#pragma once
// The crop step after a picture was picked: the picture behind a square as
// wide as the screen, moved with one finger and zoomed with two, always
// covering the square; "选取" gives the part inside the square, "取消" goes
// back to the picker. Main thread.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class View;
}  // namespace parlix::ui

namespace parlix {

class KRSquareCropViewController : public ui::ViewController {
 public:
  static constexpr std::string_view kTitle = "移动和缩放";
  static constexpr std::string_view kChooseTitle = "选取";
  static constexpr std::string_view kCancelTitle = "取消";
  // How far beyond the covering size the picture may be zoomed.
  static constexpr double kMaxZoom = 3;

  explicit KRSquareCropViewController(ui::ImagePtr image);
  std::string className() const override { return "KRSquareCropViewController"; }

  std::function<void(const ui::ImagePtr& cropped)> onFinish;
  std::function<void()> onCancel;

  void loadView() override;
  void viewDidLoad() override;

  const ui::ImagePtr& image() const { return image_; }
  // The square, in the view's coordinates.
  ui::Rect cropSquare() const { return square_; }
  // Screen points per picture point; at least what covers the square.
  double zoomScale() const { return zoom_; }
  double minimumZoomScale() const;
  // The part of the picture inside the square, in picture points.
  ui::Rect cropRect() const;
  ui::ImagePtr croppedImage() const;

  // Moves the picture by a distance on screen, kept covering the square.
  void moveBy(ui::Point delta);
  // Zooms about the square's centre, within the covering size and kMaxZoom times it.
  void zoomTo(double scale);

  std::shared_ptr<ui::ImageView> imageView;
  std::shared_ptr<ui::View> squareFrame;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Button> chooseButton;
  std::shared_ptr<ui::Button> cancelButton;

 private:
  void layoutPicture();
  void clampOrigin();

  ui::ImagePtr image_;
  ui::Rect square_;
  double zoom_ = 1;
  // The picture's top left corner, in the view's coordinates.
  ui::Point origin_;
  std::shared_ptr<ui::PanGestureRecognizer> pan_;
  std::shared_ptr<ui::PinchGestureRecognizer> pinch_;
  ui::Point panned_;
  double pinchStartZoom_ = 1;
};

}  // namespace parlix
