/*
 * Shows a picture behind a fixed square and cuts out the part that lies inside it. Two values
 * describe the placement, zoom_ and origin_; the gestures change them through moveBy and zoomTo,
 * and both end in layoutPicture, which corrects the origin before it places the image view.
 * cropRect turns the same values back into picture points, and croppedImage rounds that area to
 * whole pixels. The square is worked out in viewDidLoad, so the view must be loaded before moving,
 * zooming or cropping.
 */
#include "media/KRSquareCropViewController.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Screen.h"

namespace parlix {

namespace kr_square_crop_view_controller {
constexpr double kBarHeight = 54;
constexpr double kTitleTop = 30;
}  // namespace kr_square_crop_view_controller

KRSquareCropViewController::KRSquareCropViewController(ui::ImagePtr image) : image_(std::move(image)) {}

void KRSquareCropViewController::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setBackgroundColor(ui::Color::black());
  // The picture is usually larger than the view, so what sticks out is cut off.
  v->setClipsToBounds(true);
  setView(v);
}

void KRSquareCropViewController::viewDidLoad() {
  auto v = view();
  const double w = v->bounds().width(), h = v->bounds().height();
  // On a 320 by 568 view the square is (0, 124, 320, 320); rounding keeps its top on a whole
  // point.
  square_ = ui::Rect(0, std::round((h - w) / 2), w, w);

  imageView = std::make_shared<ui::ImageView>();
  imageView->setImage(image_);
  // Filling the frame does not distort the picture, because layoutPicture scales both sides by the
  // same zoom_.
  imageView->setContentMode(ui::ContentMode::ScaleToFill);
  v->addSubview(imageView);

  // Shade over what falls outside the square, and its edge.
  for (const ui::Rect& shade : {ui::Rect(0, 0, w, square_.minY()), ui::Rect(0, square_.maxY(), w, h - square_.maxY())}) {
    auto dim = std::make_shared<ui::View>(shade);
    dim->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.6));
    dim->setUserInteractionEnabled(false);
    v->addSubview(dim);
  }
  squareFrame = std::make_shared<ui::View>(square_);
  squareFrame->setBackgroundColor(ui::Color::clear());
  squareFrame->layer().borderWidth = 1;
  squareFrame->layer().borderColor = ui::Color::whiteColor();
  squareFrame->setUserInteractionEnabled(false);
  v->addSubview(squareFrame);

  titleLabel = std::make_shared<ui::Label>(ui::Rect(0, kr_square_crop_view_controller::kTitleTop, w, 24));
  titleLabel->setText(std::string(kTitle));
  titleLabel->setTextColor(ui::Color::whiteColor());
  titleLabel->setFont(ui::Font::systemFont(17));
  titleLabel->setTextAlignment(ui::TextAlignment::Center);
  v->addSubview(titleLabel);

  // The buttons and recognizers belong to this controller, so a strong reference in their
  // callbacks would keep it alive for good.
  std::weak_ptr<KRSquareCropViewController> weak = sharedAs<KRSquareCropViewController>();
  auto button = [&](std::string_view title, const ui::Rect& frame, std::function<void(KRSquareCropViewController&)> tapped) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitle(std::string(title));
    b->setTitleColor(ui::Color::whiteColor());
    b->titleLabel()->setFont(ui::Font::systemFont(17));
    b->addAction(
        [weak, tapped = std::move(tapped)] {
          if (auto self = weak.lock()) tapped(*self);
        },
        ui::ControlEvent::TouchUpInside);
    v->addSubview(b);
    return b;
  };
  // The buttons report through the callbacks and leave closing the screen to whoever set them.
  cancelButton = button(kCancelTitle, ui::Rect(10, h - kr_square_crop_view_controller::kBarHeight, 70, kr_square_crop_view_controller::kBarHeight), [](KRSquareCropViewController& s) {
    if (s.onCancel) s.onCancel();
  });
  chooseButton = button(kChooseTitle, ui::Rect(w - 80, h - kr_square_crop_view_controller::kBarHeight, 70, kr_square_crop_view_controller::kBarHeight), [](KRSquareCropViewController& s) {
    auto cropped = s.croppedImage();
    // Without a cropped picture, nothing is reported and the screen stays.
    if (cropped && s.onFinish) s.onFinish(cropped);
  });

  pan_ = std::make_shared<ui::PanGestureRecognizer>();
  pan_->maximumNumberOfTouches = 1;
  pan_->addTarget([weak](ui::GestureRecognizer& g) {
    auto self = weak.lock();
    if (!self) return;
    auto& pan = static_cast<ui::PanGestureRecognizer&>(g);
    // The translation counts from the start of the gesture, so panned_ holds the part already
    // applied: readings of 10 and then 25 move the picture by 10 and then 15.
    if (g.state() == ui::GestureRecognizerState::Began) self->panned_ = {0, 0};
    const ui::Point t = pan.translationInView(self->view().get());
    self->moveBy({t.x - self->panned_.x, t.y - self->panned_.y});
    // The full translation is stored even if the picture was stopped at an edge, so it follows at
    // once when the finger turns back.
    self->panned_ = t;
  });
  v->addGestureRecognizer(pan_);
  pinch_ = std::make_shared<ui::PinchGestureRecognizer>();
  pinch_->addTarget([weak](ui::GestureRecognizer& g) {
    auto self = weak.lock();
    if (!self) return;
    // The pinch scale is relative to the start of the gesture; multiplying the current zoom by it
    // at every step would compound it.
    if (g.state() == ui::GestureRecognizerState::Began) self->pinchStartZoom_ = self->zoom_;
    self->zoomTo(self->pinchStartZoom_ * static_cast<ui::PinchGestureRecognizer&>(g).scale());
  });
  v->addGestureRecognizer(pinch_);

  // The picture starts covering the square, centred on it.
  zoom_ = minimumZoomScale();
  // A 640 by 400 picture over a 320 square gets zoom 0.8, so it is 512 wide and starts 96 to the
  // left of the square.
  if (image_) {
    const ui::Size size = image_->size();
    origin_ = {square_.midX() - size.width * zoom_ / 2, square_.midY() - size.height * zoom_ / 2};
  }
  layoutPicture();
}

double KRSquareCropViewController::minimumZoomScale() const {
  if (!image_) return 1;
  const ui::Size size = image_->size();
  if (size.width <= 0 || size.height <= 0) return 1;
  // The larger ratio makes both sides cover: for 640 by 400 over 320 these are 0.5 and 0.8, and
  // 0.5 would leave the height at 200.
  return std::max(square_.width() / size.width, square_.height() / size.height);
}

// std::clamp needs its low bound to be no greater than the high one, which holds as long as the
// scaled picture covers the square. That is why zoom_ must stay at or above minimumZoomScale().
void KRSquareCropViewController::clampOrigin() {
  if (!image_) return;
  const ui::Size size = image_->size();
  // The picture's edges never come inside the square.
  origin_.x = std::clamp(origin_.x, square_.maxX() - size.width * zoom_, square_.minX());
  origin_.y = std::clamp(origin_.y, square_.maxY() - size.height * zoom_, square_.minY());
}

void KRSquareCropViewController::layoutPicture() {
  clampOrigin();
  // Before viewDidLoad there is no image view to place.
  if (!image_ || !imageView) return;
  const ui::Size size = image_->size();
  imageView->setFrame({origin_.x, origin_.y, size.width * zoom_, size.height * zoom_});
}

void KRSquareCropViewController::moveBy(ui::Point delta) {
  origin_ = {origin_.x + delta.x, origin_.y + delta.y};
  layoutPicture();
}

void KRSquareCropViewController::zoomTo(double scale) {
  const double least = minimumZoomScale();
  const double zoom = std::clamp(scale, least, least * kMaxZoom);
  // The picture point under the square's centre stays there.
  const ui::Point centre{square_.midX(), square_.midY()};
  // Must be worked out with the old zoom_, before the next line replaces it. With origin x -96,
  // zoom 0.8 and centre 160 the point is 320; at zoom 1.6 the origin becomes 160 - 512 = -352.
  const ui::Point under{(centre.x - origin_.x) / zoom_, (centre.y - origin_.y) / zoom_};
  zoom_ = zoom;
  origin_ = {centre.x - under.x * zoom_, centre.y - under.y * zoom_};
  // Zooming out near an edge may still shift the centre point, since covering the square comes
  // first.
  layoutPicture();
}

ui::Rect KRSquareCropViewController::cropRect() const {
  // With origin x -96 and zoom 0.8 the left edge is 96 / 0.8 = 120, and a 320 square takes 400
  // picture points.
  return {(square_.minX() - origin_.x) / zoom_, (square_.minY() - origin_.y) / zoom_, square_.width() / zoom_,
          square_.height() / zoom_};
}

ui::ImagePtr KRSquareCropViewController::croppedImage() const {
  if (!image_) return nullptr;
  // Whole pixels, the side first: rounding each edge outwards on its own can
  // leave the cut a pixel wider than high.
  const ui::Rect r = cropRect();
  const double scale = image_->scale() > 0 ? image_->scale() : 1;
  const ui::Size size = image_->size();
  // One side serves for both directions, capped by the picture's whole pixels. That also keeps the
  // upper bounds of the two clamps below from going negative.
  const double side =
      std::min({std::round(r.width() * scale), std::floor(size.width * scale), std::floor(size.height * scale)});
  if (side <= 0) return nullptr;
  const double x = std::clamp(std::round(r.minX() * scale), 0.0, std::floor(size.width * scale) - side);
  const double y = std::clamp(std::round(r.minY() * scale), 0.0, std::floor(size.height * scale) - side);
  // Back from pixels to points, the unit in which the picture gives its size.
  return image_->croppedToRect({x / scale, y / scale, side / scale, side / scale});
}

}  // namespace parlix
