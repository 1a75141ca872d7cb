#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace parlix::ui {

class Slider : public Control {
 public:
  Slider();
  explicit Slider(const Rect& frame);
  std::string className() const override { return "Slider"; }

  double value() const { return value_; }
  // Clamped to [minimum, maximum]; from code: no event.
  void setValue(double value, bool animated = false);
  double minimumValue() const { return min_; }
  void setMinimumValue(double v);
  double maximumValue() const { return max_; }
  void setMaximumValue(double v);
  // When true, value changed is sent while dragging; else once at the end.
  bool continuous = true;

  // The value a touch at x (own coordinates) stands for.
  double valueForX(double x) const;

  // Pictures of the track left and right of the thumb, and of the thumb
  // (a highlighted one while touched); a plain track and a round thumb
  // without them.
  void setMinimumTrackImage(ImagePtr image);
  void setMaximumTrackImage(ImagePtr image);
  void setThumbImage(ImagePtr image, bool highlighted = false);
  ImagePtr minimumTrackImage() const { return minTrack_; }
  ImagePtr maximumTrackImage() const { return maxTrack_; }
  ImagePtr thumbImage(bool highlighted = false) const { return highlighted ? thumbHighlighted_ : thumb_; }
  // Where the thumb is drawn, in own coordinates.
  Rect thumbRect() const;
  bool hasCustomDrawing() const override { return true; }
  void draw(GraphicsContext& ctx, const Rect& rect) override;

 protected:
  bool beginTracking(const Touch& touch, const Event* event) override;
  bool continueTracking(const Touch& touch, const Event* event) override;
  void endTracking(const Touch* touch, const Event* event) override;

 private:
  void track(const Touch& touch, bool final);
  double value_ = 0, min_ = 0, max_ = 1;
  ImagePtr minTrack_, maxTrack_, thumb_, thumbHighlighted_;
  bool changedWhileTracking_ = false;
};

}  // namespace parlix::ui
