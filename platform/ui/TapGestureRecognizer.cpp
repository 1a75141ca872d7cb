/*
 * Counts taps from touch callbacks and reports the outcome through setState. A tap opens with the
 * first finger down, is checked for drift while moving, and closes once its fingers lift. Between
 * taps a one-shot timer limits the wait, and reset() clears the counters for a new sequence.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

#include "platform/base/Dispatch.h"
#include "platform/ui/View.h"

namespace parlix::ui {

namespace tap_gesture_recognizer {
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point centroid(const TouchSet& touches) {
  Point c;
  for (auto& t : touches) {
    c.x += t->windowLocation.x;
    c.y += t->windowLocation.y;
  }
  if (!touches.empty()) {
    c.x /= double(touches.size());
    c.y /= double(touches.size());
  }
  return c;
}
}  // namespace tap_gesture_recognizer

TapGestureRecognizer::~TapGestureRecognizer() { stopTimer(); }

void TapGestureRecognizer::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

Point TapGestureRecognizer::locationInView(const View* view) const {
  // After the touches lifted, the tap is where the finger went up.
  return GestureRecognizer::locationInView(view);
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  // The gap timer must not fail the sequence while this tap is in progress.
  stopTimer();
  Point p = tap_gesture_recognizer::centroid(trackedTouches());
  if (!down_) {
    // Distance is measured from the first tap, not the previous one: taps at x = 0, 30 and 60 fail
    // on the third, since 60 exceeds 45.
    if (taps_ == 0) {
      start_ = p;
    } else if (tap_gesture_recognizer::distance(p, start_) > kMaximumTapDistance) {
      setState(GestureRecognizerState::Failed);
      return;
    }
    tapStart_ = p;
    maxTouches_ = 0;
  }
  down_ = true;
  maxTouches_ = std::max(maxTouches_, int(trackedTouches().size()));
  if (maxTouches_ > numberOfTouchesRequired) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  Point p = tap_gesture_recognizer::centroid(trackedTouches());
  if (tap_gesture_recognizer::distance(p, tapStart_) > kAllowableMovement) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  // Wait until every finger of this tap is up.
  if (touches.size() < trackedTouches().size()) return;
  down_ = false;
  // Extra fingers already fail in touchesBegan; this also catches too few, using the tap's peak
  // count.
  if (maxTouches_ != numberOfTouchesRequired) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  ++taps_;
  if (taps_ >= numberOfTapsRequired) {
    setState(GestureRecognizerState::Recognized);
    return;
  }
  // The next tap must come soon.
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  // The weak pointer keeps the pending timer from extending the recognizer's life.
  timer_ = base::Timer::scheduled(kMaximumTapInterval, false, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->setState(GestureRecognizerState::Failed);
  });
}

// The start points can stay stale, because the next touch overwrites both when taps_ is 0 and
// down_ is false.
void TapGestureRecognizer::reset() {
  stopTimer();
  taps_ = 0;
  maxTouches_ = 0;
  down_ = false;
}

}  // namespace parlix::ui
