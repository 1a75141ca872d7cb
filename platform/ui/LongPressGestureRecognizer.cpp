/*
 * Recognises a press by time: when enough fingers are down a one-shot timer starts, and its firing
 * moves the state from Possible to Began. Moving too far, lifting or adding a finger stops the
 * timer first. Once begun, moves report Changed and a lift reports Ended.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <cmath>

#include "platform/base/Dispatch.h"

namespace parlix::ui {

LongPressGestureRecognizer::~LongPressGestureRecognizer() { stopTimer(); }

void LongPressGestureRecognizer::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  if (int(trackedTouches().size()) > numberOfTouchesRequired) {
    stopTimer();
    // An extra finger fails a press that is still waiting but cancels one that has begun.
    if (state() == GestureRecognizerState::Possible) {
      setState(GestureRecognizerState::Failed);
    } else {
      setState(GestureRecognizerState::Cancelled);
    }
    return;
  }
  // Taken again as each required finger lands, so movement is measured from the last landing.
  start_ = locationInView(nullptr);
  if (int(trackedTouches().size()) < numberOfTouchesRequired) return;
  stopTimer();
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  // The weak pointer keeps a pending timer from holding the recognizer alive.
  timer_ = base::Timer::scheduled(minimumPressDuration, false, [weak](base::Timer&) {
    auto self = weak.lock();
    if (self && self->state() == GestureRecognizerState::Possible) self->setState(GestureRecognizerState::Began);
  });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  if (state() == GestureRecognizerState::Possible) {
    Point p = locationInView(nullptr);
    // Straight-line distance: 6 across and 8 down is exactly 10 and still allowed by default.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) {
      stopTimer();
      setState(GestureRecognizerState::Failed);
    }
    return;
  }
  setState(GestureRecognizerState::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  stopTimer();
  if (state() == GestureRecognizerState::Possible) {
    setState(GestureRecognizerState::Failed);
  } else {
    setState(GestureRecognizerState::Ended);
  }
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
  stopTimer();
  GestureRecognizer::touchesCancelled(touches, event);
}

void LongPressGestureRecognizer::reset() { stopTimer(); }

}  // namespace parlix::ui
