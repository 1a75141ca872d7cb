#pragma once
// Shows a picture (or a highlighted one, or a sequence of frames).

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace parlix::base {
class Timer;
}

namespace parlix::ui {

class Image;
using ConstImagePtr = std::shared_ptr<const Image>;

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  // Sized to the picture.
  explicit ImageView(ConstImagePtr image);
  ~ImageView() override;
  std::string className() const override { return "ImageView"; }

  ConstImagePtr image() const { return image_; }
  void setImage(ConstImagePtr image);
  ConstImagePtr highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(ConstImagePtr image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  // What is shown now: the animation frame, the highlighted picture or the picture.
  ConstImagePtr currentImage() const;

  const std::vector<ConstImagePtr>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<ConstImagePtr> images) { animationImages_ = std::move(images); }
  // Seconds for one pass (0: 1/30 s a frame).
  double animationDuration = 0;
  // 0: for ever.
  int animationRepeatCount = 0;
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  size_t animationFrameIndex() const { return frame_; }

  Size sizeThatFits(Size size) const override;

 private:
  void advanceFrame();
  ConstImagePtr image_;
  ConstImagePtr highlightedImage_;
  bool highlighted_ = false;
  std::vector<ConstImagePtr> animationImages_;
  bool animating_ = false;
  size_t frame_ = 0;
  int passes_ = 0;
  std::shared_ptr<base::Timer> timer_;
};

using ImageViewPtr = std::shared_ptr<ImageView>;

}  // namespace parlix::ui
