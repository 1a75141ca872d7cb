#include "platform/ui/ActivityIndicator.h"

namespace parlix::ui {

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
  setStyle(style);
  setFrame(Rect({0, 0}, sizeThatFits({})));
  setUserInteractionEnabled(false);
  setHidden(true);
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  color_ = s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::whiteColor();
}

Size ActivityIndicator::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicator::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  if (!animating_) setHidden(h);
}

void ActivityIndicator::startAnimating() {
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  LayerAnimation spin;
  spin.keyPath = "transform.rotation";
  spin.fromValue = 0.0;
  spin.toValue = 6.283185307179586;
  spin.duration = 1;
  spin.repeatCount = LayerAnimation::kRepeatForever;
  layer().addAnimation(spin, std::string(kSpinKey));
}

void ActivityIndicator::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  layer().removeAnimation(kSpinKey);
  if (hidesWhenStopped_) setHidden(true);
}

}  // namespace parlix::ui
