/*
 * Maps a progress value from 0 to 1 onto the frames of two views and a shade. setUp records the
 * starting frames and puts the views in order, and place works out the positions for a given
 * progress. The plain, finishing and cancelling runs differ in the progress they animate to and in
 * their duration. They meet in end, which removes the shade and reports the outcome. ended_ is
 * never cleared, so one object serves one transition.
 */
#include "Utils/Controllers/KRCommonVcTransition.h"

#include <algorithm>

namespace parlix {

void KRCommonVcTransition::setUp() {
  auto& c = context_;
  if (!c.fromView || !c.toView) return;
  if (!c.containerView) c.containerView = c.fromView->superview();
  fromFrame_ = c.fromView->frame();
  toFrame_ = c.toView->frame();
  ui::Rect tf = toFrame_;
  tf.origin.x = -tf.width() / 3;
  c.toView->setFrame(tf);
  // A view already in the container keeps its place there; a new one must go under fromView, which
  // has to cover it.
  if (c.containerView && c.toView->superview() != c.containerView) {
    c.containerView->insertSubviewBelow(c.toView, c.fromView);
  }
  ui::Rect b = c.fromView->bounds();
  shade_ = std::make_shared<ui::View>(ui::Rect(-b.width(), fromFrame_.y(), b.width(), b.height()));
  shade_->setBackgroundColor(ui::Color::black());
  shade_->setAlpha(kShadeAlpha);
  shade_->layer().shadowOpacity = 0.8;
  shade_->setUserInteractionEnabled(false);
  // Inserted after toView and directly under fromView, so the shade darkens the incoming view and
  // not the leaving one.
  if (c.containerView) c.containerView->insertSubviewBelow(shade_, c.fromView);
}

// With both widths 300, fromView starting at x 0 and p 0.5, fromView stands at 150, toView at -50
// and the shade at -150 with alpha 0.1. The shade's right edge thus stays on fromView's left edge.
void KRCommonVcTransition::place(double p) {
  auto& c = context_;
  if (!c.fromView || !c.toView) return;
  double w = fromFrame_.width();
  ui::Rect ff = fromFrame_;
  // Counted from the saved frame, not the current one, so repeated calls do not add up.
  ff.origin.x = fromFrame_.x() + w * p;
  c.fromView->setFrame(ff);
  ui::Rect tf = c.toView->frame();
  tf.origin.x = -tf.width() / 3 * (1 - p);
  c.toView->setFrame(tf);
  if (shade_) {
    ui::Rect sf = shade_->frame();
    sf.origin.x = -sf.width() * (1 - p);
    shade_->setFrame(sf);
    shade_->setAlpha(kShadeAlpha * (1 - p));
  }
}

void KRCommonVcTransition::animateTransition(Context context) {
  context_ = std::move(context);
  interactive_ = false;
  setUp();
  // The blocks hold this shared pointer, which keeps the object alive until the completion has
  // run.
  auto self = shared_from_this();
  ui::View::animate(
      transitionDuration(), [self] { self->place(1); }, [self](bool) { self->end(!self->cancelled_); });
}

void KRCommonVcTransition::startInteractiveTransition(Context context) {
  context_ = std::move(context);
  interactive_ = true;
  percent_ = 0;
  setUp();
  place(0);
}

void KRCommonVcTransition::updateInteractiveTransition(double percent) {
  if (!interactive_ || ended_) return;
  percent_ = std::clamp(percent, 0.0, 1.0);
  place(percent_);
}

void KRCommonVcTransition::finishInteractiveTransition() {
  if (!interactive_ || ended_) return;
  double speed = completionSpeed > 0 ? completionSpeed : 1;
  auto self = shared_from_this();
  // Only the remaining share of the time is used: at percent_ 0.6 and speed 1 it is 0.25 * 0.4 =
  // 0.1.
  ui::View::animate(
      transitionDuration() * (1 - percent_) / speed, [self] { self->place(1); }, [self](bool) { self->end(true); });
}

void KRCommonVcTransition::cancelInteractiveTransition() {
  if (!interactive_ || ended_) return;
  // Set before the way back starts, so isCancelled() already answers true while the views are
  // still moving.
  cancelled_ = true;
  double speed = completionSpeed > 0 ? completionSpeed : 1;
  auto self = shared_from_this();
  // The way back takes as long as the part already covered: at percent_ 0.6 and speed 1 it is 0.25
  // * 0.6 = 0.15.
  ui::View::animate(
      transitionDuration() * percent_ / speed, [self] { self->place(0); },
      [self](bool) {
        if (self->context_.fromView) self->context_.fromView->setFrame(self->fromFrame_);
        self->end(false);
      });
}

void KRCommonVcTransition::end(bool finish) {
  // A second completion stops here, so completeTransition is told once.
  if (ended_) return;
  ended_ = true;
  if (shade_) shade_->removeFromSuperview();
  if (context_.completeTransition) context_.completeTransition(finish);
}

}  // namespace parlix
