/*
 * Turns the distance between two tracked touches into a scale and its rate of change. touchesBegan
 * stores the starting distance, touchesMoved multiplies the carried-over scale by the ratio of
 * distances, and reset returns to 1. From 100 to 150 points apart, the scale goes from 1 to 1.5.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

namespace parlix::ui {

double PinchGestureRecognizer::distance() const {
  const auto& t = trackedTouches();
  if (t.size() < 2) return 0;
  return std::hypot(t[0]->windowLocation.x - t[1]->windowLocation.x, t[0]->windowLocation.y - t[1]->windowLocation.y);
}

void PinchGestureRecognizer::setScale(double scale) {
  base_ = scale;
  scale_ = scale;
  // Measuring restarts from the present distance, so later moves multiply the scale just set.
  startDistance_ = distance();
  velocity_ = 0;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  // A third touch fails a pinch not yet begun and cancels one under way.
  if (trackedTouches().size() > 2) {
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                         : GestureRecognizerState::Cancelled);
    return;
  }
  if (trackedTouches().size() == 2) {
    startDistance_ = distance();
    base_ = scale_;
    lastTime_ = event.timestamp;
  }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  if (trackedTouches().size() != 2 || startDistance_ <= 0) return;
  double d = distance();
  double s = base_ * d / startDistance_;
  double dt = event.timestamp - lastTime_;
  if (dt > 0) velocity_ = (s - scale_) / dt;
  lastTime_ = event.timestamp;
  if (state() == GestureRecognizerState::Possible) {
    // Going from 100 to 105 points is under the threshold and starts nothing.
    if (std::fabs(d - startDistance_) < kHysteresis) return;
    scale_ = s;
    setState(GestureRecognizerState::Began);
  } else {
    scale_ = s;
    setState(GestureRecognizerState::Changed);
  }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  if (state() == GestureRecognizerState::Possible) {
    if (touches.size() >= trackedTouches().size()) setState(GestureRecognizerState::Failed);
    return;
  }
  setState(GestureRecognizerState::Ended);
}

void PinchGestureRecognizer::reset() {
  startDistance_ = 0;
  base_ = 1;
  scale_ = 1;
  velocity_ = 0;
}

}  // namespace parlix::ui
