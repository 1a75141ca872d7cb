/*
 * Draws a still wheel of spokes and turns it with a layer animation, so spinning needs no redraw.
 * animating_ guards start and stop and, with hidesWhenStopped_, decides whether the view is
 * hidden.
 */
#include "platform/ui/ActivityIndicator.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace parlix::ui {

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
  // Sets the colour that belongs to the style; the frame below then takes the style's size.
  setStyle(style);
  setFrame(Rect({0, 0}, sizeThatFits({})));
  setUserInteractionEnabled(false);
  setOpaque(false);
  setHidden(true);
}

void ActivityIndicator::draw(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  const double r = std::min(b.width(), b.height()) / 2;
  if (r <= 0) return;
  // A tenth of the wheel's width, but at least 2: 3.7 for the 37-point wheel and 2 for the
  // 20-point one.
  ctx.setLineWidth(std::max(2.0, r / 5));
  ctx.setLineCap(LineCap::Round);
  constexpr int kSpokes = 12;
  for (int i = 0; i < kSpokes; ++i) {
    const double a = 2 * M_PI * i / kSpokes;
    // Opacity climbs evenly from 0.25 at spoke 0 to 1 at spoke 11, scaled by the colour's own
    // alpha.
    ctx.setStrokeColor(color_.withAlpha(color_.alpha * (0.25 + 0.75 * i / (kSpokes - 1))));
    ctx.beginPath();
    ctx.moveTo({b.midX() + std::cos(a) * r * 0.5, b.midY() + std::sin(a) * r * 0.5});
    ctx.lineTo({b.midX() + std::cos(a) * r * 0.92, b.midY() + std::sin(a) * r * 0.92});
    ctx.strokePath();
  }
}

// Overwrites a colour given to setColor() and leaves the frame as it is.
void ActivityIndicator::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  color_ = s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::whiteColor();
  setNeedsDisplay();
}

Size ActivityIndicator::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicator::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // Applies at once when stopped, so false reveals a still wheel; while spinning it waits for
  // stopAnimating().
  if (!animating_) setHidden(h);
}

void ActivityIndicator::startAnimating() {
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  LayerAnimation spin;
  spin.keyPath = "transform.rotation";
  spin.fromValue = 0.0;
  // One full turn in radians, so the repeat joins without a jump.
  spin.toValue = 6.283185307179586;
  spin.duration = 1;
  spin.repeatCount = LayerAnimation::kRepeatForever;
  layer().addAnimation(spin, std::string(kSpinKey));
}

void ActivityIndicator::stopAnimating() {
  // A wheel that is not spinning keeps its current visibility.
  if (!animating_) return;
  animating_ = false;
  layer().removeAnimation(kSpinKey);
  if (hidesWhenStopped_) setHidden(true);
}

}  // namespace parlix::ui
