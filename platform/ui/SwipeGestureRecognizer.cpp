/*
 * Decides whether a short, fairly straight movement counts as a swipe in an allowed direction.
 * touchesBegan records the starting point and time, and touchesMoved and touchesEnded compare the
 * current location with them through evaluate, which recognises, fails or keeps waiting.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

namespace parlix::ui {

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  if (int(trackedTouches().size()) > numberOfTouchesRequired) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  // Set again whenever further touches begin, so distance and time count from the latest arrival.
  start_ = locationInView(nullptr);
  startTime_ = event.timestamp;
}

void SwipeGestureRecognizer::evaluate(bool final) {
  Point p = locationInView(nullptr);
  double dx = p.x - start_.x, dy = p.y - start_.y;
  double adx = std::fabs(dx), ady = std::fabs(dy);
  unsigned dir = 0;
  double along = 0, across = 0;
  // The longer axis picks the direction; a tie counts as horizontal.
  if (adx >= ady) {
    dir = dx >= 0 ? SwipeDirection::Right : SwipeDirection::Left;
    along = adx;
    across = ady;
  } else {
    dir = dy >= 0 ? SwipeDirection::Down : SwipeDirection::Up;
    along = ady;
    across = adx;
  }
  if (along >= kMinimumDistance) {
    // Mostly along one axis, in a direction we look for.
    if ((direction & dir) && across <= along * 0.5 && int(trackedTouches().size()) == numberOfTouchesRequired) {
      setState(GestureRecognizerState::Recognized);
    } else {
      setState(GestureRecognizerState::Failed);
    }
    return;
  }
  // Wandering off in a direction we don't look for.
  if (along >= kWrongDirectionDistance && !(direction & dir) && across <= along * 0.5) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  // Lifted before reaching the minimum distance.
  if (final) setState(GestureRecognizerState::Failed);
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  if (event.timestamp - startTime_ > kMaximumDuration) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  evaluate(false);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  // A move may already have settled the outcome.
  if (state() != GestureRecognizerState::Possible) return;
  evaluate(true);
}

void SwipeGestureRecognizer::reset() {}

}  // namespace parlix::ui
