/*
 * Maps a horizontal touch position to a value between a minimum and a maximum, and draws the track
 * and thumb for it. The three tracking callbacks go through track, which converts the touch with
 * valueForX, stores the value and decides when to send ValueChanged. thumbRect does the reverse
 * mapping for draw, so the thumb centre sits where a touch would give the same value.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"

namespace parlix::ui {


Slider::Slider() { setFrame(Rect(0, 0, 118, 23)); }
Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setValue(double value, bool) {
  // std::clamp needs its upper bound not to be below the lower one; the inner max guarantees that.
  value_ = std::clamp(value, min_, std::max(min_, max_));
  setNeedsDisplay();
}

void Slider::setMinimumValue(double v) {
  min_ = v;
  // The newest limit wins and drags the other along: on a 0 to 1 range, a minimum of 5 gives 5 to
  // 5, and the value is clamped to 5.
  if (max_ < min_) max_ = min_;
  setValue(value_);
}

void Slider::setMaximumValue(double v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  setValue(value_);
}

double Slider::valueForX(double x) const {
  double w = bounds().width();
  if (w <= 0) return min_;
  // Touches beyond either end stick to that limit. With a range of 0 to 10 and a width of 200, x =
  // 50 gives 0.25 and so 2.5.
  double f = std::clamp((x - bounds().x()) / w, 0.0, 1.0);
  return min_ + (max_ - min_) * f;
}

void Slider::track(const Touch& touch, bool final) {
  double v = valueForX(touch.locationInView(this).x);
  if (v != value_) {
    setValue(v);
    changedWhileTracking_ = true;
    if (continuous) {
      ControlEventInfo info;
      info.touch = &touch;
      sendActionsForControlEvents(ControlEvent::ValueChanged, info);
    }
  }
  // The flag remembers a change made earlier in the drag, so the single closing event is sent even
  // if the last touch did not move the value.
  if (final && !continuous && changedWhileTracking_) {
    ControlEventInfo info;
    info.touch = &touch;
    sendActionsForControlEvents(ControlEvent::ValueChanged, info);
  }
}

void Slider::setMinimumTrackImage(ImagePtr image) {
  minTrack_ = std::move(image);
  setNeedsDisplay();
}

void Slider::setMaximumTrackImage(ImagePtr image) {
  maxTrack_ = std::move(image);
  setNeedsDisplay();
}

void Slider::setThumbImage(ImagePtr image, bool highlighted) {
  (highlighted ? thumbHighlighted_ : thumb_) = std::move(image);
  setNeedsDisplay();
}

Rect Slider::thumbRect() const {
  const Rect b = bounds();
  const ImagePtr picture = thumb_ ? thumb_ : thumbHighlighted_;
  // Without pictures the thumb is a square of at most 23 points, limited by the height.
  const Size size = picture ? picture->size() : Size{std::min(b.height(), 23.0), std::min(b.height(), 23.0)};
  // An empty range would divide by zero, so the thumb rests at the left end.
  const double f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  const double cx = b.x() + f * b.width();
  return Rect(cx - size.width / 2, b.midY() - size.height / 2, size.width, size.height);
}

void Slider::draw(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  const Rect thumb = thumbRect();
  const double split = thumb.midX();
  // The left picture's height sets both halves of the track, kept between 2 points and the
  // control's height.
  const double trackHeight = std::max(2.0, std::min(b.height(), minTrack_ ? minTrack_->size().height : 2.0));
  const Rect left(b.x(), b.midY() - trackHeight / 2, std::max(0.0, split - b.x()), trackHeight);
  const Rect right(split, left.y(), std::max(0.0, b.maxX() - split), trackHeight);
  if (minTrack_) {
    ctx.drawImage(*minTrack_, left);
  } else {
    ctx.setFillColor(Color::rgba(0.0, 0.48, 1.0));
    ctx.fillRect(left);
  }
  if (maxTrack_) {
    ctx.drawImage(*maxTrack_, right);
  } else {
    ctx.setFillColor(Color::rgba(0.72, 0.72, 0.72));
    ctx.fillRect(right);
  }
  const ImagePtr picture = isHighlighted() && thumbHighlighted_ ? thumbHighlighted_ : thumb_;
  if (picture) {
    ctx.drawImage(*picture, thumb);
  } else {
    ctx.beginPath();
    ctx.addEllipse(thumb);
    ctx.setFillColor(Color::whiteColor());
    ctx.fillPath();
  }
}

bool Slider::beginTracking(const Touch& touch, const Event*) {
  // Must be cleared for each new touch, or a change from the previous drag would trigger a closing
  // event.
  changedWhileTracking_ = false;
  track(touch, false);
  return true;
}

bool Slider::continueTracking(const Touch& touch, const Event*) {
  track(touch, false);
  return true;
}

void Slider::endTracking(const Touch* touch, const Event*) {
  // Without a touch there is no final step, so a slider that is not continuous sends no event.
  if (touch) track(*touch, true);
}

}  // namespace parlix::ui
