#include "platform/ui/Slider.h"

#include <algorithm>

namespace parlix::ui {


Slider::Slider() { setFrame(Rect(0, 0, 118, 23)); }
Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setValue(double value, bool) {
  value_ = std::clamp(value, min_, std::max(min_, max_));
  setNeedsDisplay();
}

void Slider::setMinimumValue(double v) {
  min_ = v;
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
  if (final && !continuous && changedWhileTracking_) {
    ControlEventInfo info;
    info.touch = &touch;
    sendActionsForControlEvents(ControlEvent::ValueChanged, info);
  }
}

bool Slider::beginTracking(const Touch& touch, const Event*) {
  changedWhileTracking_ = false;
  track(touch, false);
  return true;
}

bool Slider::continueTracking(const Touch& touch, const Event*) {
  track(touch, false);
  return true;
}

void Slider::endTracking(const Touch* touch, const Event*) {
  if (touch) track(*touch, true);
}

}  // namespace parlix::ui
