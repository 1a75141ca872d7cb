/*
 * Picks the picture to show from the animation, the highlighted picture and the plain one, in that
 * order. A repeating timer drives the animation: startAnimating() creates it, advanceFrame()
 * counts frames and passes and asks for a redraw, and stopAnimating() or the destructor ends it.
 */
#include "platform/ui/ImageView.h"

#include "platform/base/Dispatch.h"
#include "platform/ui/Image.h"

namespace parlix::ui {

ImageView::ImageView() {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(ConstImagePtr image) : ImageView() {
  Size s = image ? image->size() : Size{};
  setFrame(Rect(0, 0, s.width, s.height));
  image_ = std::move(image);
}

ImageView::~ImageView() {
  if (timer_) timer_->invalidate();
}

void ImageView::setImage(ConstImagePtr image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setHighlightedImage(ConstImagePtr image) {
  highlightedImage_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
  highlighted_ = h;
  setNeedsDisplay();
}

ConstImagePtr ImageView::currentImage() const {
  // The list can be replaced by a shorter one while the animation runs; the remainder keeps the
  // index inside it.
  if (animating_ && !animationImages_.empty()) return animationImages_[frame_ % animationImages_.size()];
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

void ImageView::startAnimating() {
  if (animationImages_.empty() || animating_) return;
  animating_ = true;
  frame_ = 0;
  passes_ = 0;
  double perFrame = animationDuration > 0 ? animationDuration / double(animationImages_.size()) : 1.0 / 30;
  // A weak pointer, so the timer's callback does not keep the view alive.
  std::weak_ptr<View> weak = self();
  timer_ = base::Timer::scheduled(perFrame, true, [weak](base::Timer&) {
    if (auto v = std::static_pointer_cast<ImageView>(weak.lock())) v->advanceFrame();
  });
  setNeedsDisplay();
}

void ImageView::advanceFrame() {
  if (!animating_) return;
  ++frame_;
  if (frame_ >= animationImages_.size()) {
    frame_ = 0;
    ++passes_;
    // With 3 images and a repeat count of 2 this is reached on the sixth step, and the view goes
    // back to its still picture.
    if (animationRepeatCount > 0 && passes_ >= animationRepeatCount) {
      stopAnimating();
      return;
    }
  }
  setNeedsDisplay();
}

void ImageView::stopAnimating() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  animating_ = false;
  frame_ = 0;
  setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size) const {
  auto img = currentImage();
  return img ? img->size() : Size{};
}

}  // namespace parlix::ui
