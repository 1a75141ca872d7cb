/*
 * Draws a progress value from 0 to 1 as a pie or a ring, or spins a fixed tenth of a ring for work
 * of unknown length. `setProgressType` picks the shape, and the setters only record state and ask
 * for a redraw, which `draw` then carries out from that state. The spin is a layer animation, so
 * it turns what was drawn once and needs no redraw per frame. In the rotating type the view stays
 * hidden until `startAnimating`.
 */
#include "media/KRRoundProgressView.h"

#include <cmath>
#include <numbers>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Layer.h"

namespace parlix {

KRRoundProgressView::KRRoundProgressView(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(ui::Color::clear());
  setOpaque(false);
}

void KRRoundProgressView::setProgress(double progress) {
  // Keeps the arc at the tenth set by `setProgressType`.
  if (type_ == kRotating) return;
  progress_ = progress;
  setNeedsDisplay();
}

void KRRoundProgressView::setProgressType(int type) {
  type_ = type;
  if (type == kRotating) {
    // Written directly, because `setProgress` returns early once the type is rotating.
    progress_ = 0.1;
    ring_ = true;
    setHidden(true);
    hidesWhenStopped = true;
  } else if (type == kRing) {
    ring_ = true;
  } else if (type == kPie) {
    ring_ = false;
  }
  setNeedsDisplay();
}

void KRRoundProgressView::startAnimating() {
  setHidden(false);
  animating_ = true;
  ui::LayerAnimation spin;
  spin.keyPath = "transform.rotation.z";
  spin.fromValue = 0.0;
  spin.toValue = 2 * std::numbers::pi;
  spin.duration = 1;
  spin.repeatCount = ui::LayerAnimation::kRepeatForever;
  // Stored under a fixed key so that `stopAnimating` can remove exactly this animation, which
  // would otherwise repeat forever.
  layer().addAnimation(spin, std::string(kRotationKey));
}

void KRRoundProgressView::stopAnimating() {
  if (hidesWhenStopped) setHidden(true);
  animating_ = false;
  layer().removeAnimation(kRotationKey);
}

void KRRoundProgressView::setProgressTintColor(const ui::Color& color) {
  progressTint_ = color;
  setNeedsDisplay();
}

void KRRoundProgressView::setBackgroundTintColor(const ui::Color& color) {
  backgroundTint_ = color;
  setNeedsDisplay();
}

void KRRoundProgressView::draw(ui::GraphicsContext& ctx, const ui::Rect&) {
  const double w = bounds().width(), h = bounds().height();
  const ui::Point center{w / 2, h / 2};
  const double top = -std::numbers::pi / 2;
  // Angles start at twelve o'clock, -pi/2. A progress of 0.25 ends at 0, three o'clock; 1 ends at
  // 3pi/2, a full turn.
  const double end = progress_ * 2 * std::numbers::pi + top;
  if (ring_) {
    ctx.setLineWidth(5);
    ctx.setLineCap(ui::LineCap::Round);
    // The stroke is centred on the radius: at the default side of 43 the radius is 16, and the 5
    // wide line reaches 18.5, 3 short of the edge at 21.5.
    const double radius = (w - 11) / 2;
    ctx.setStrokeColor(backgroundTint_);
    ctx.beginPath();
    ctx.addArc(center, radius, top, 3 * std::numbers::pi / 2, true);
    ctx.strokePath();
    ctx.setStrokeColor(progressTint_);
    ctx.beginPath();
    ctx.addArc(center, radius, top, end, true);
    ctx.strokePath();
    return;
  }
  const ui::Rect circle(2, 2, w - 4, h - 4);
  ctx.setFillColor(backgroundTint_);
  ctx.fillEllipse(circle);
  ctx.setStrokeColor(progressTint_);
  ctx.setLineWidth(2);
  ctx.strokeEllipse(circle);
  ctx.setFillColor(ui::Color::whiteColor());
  ctx.beginPath();
  // Starting at the centre makes the closed path a wedge; an arc alone would close along its
  // chord.
  ctx.moveTo(center);
  ctx.addArc(center, (w - 4) / 2, top, end, true);
  ctx.closePath();
  ctx.fillPath();
}

}  // namespace parlix
