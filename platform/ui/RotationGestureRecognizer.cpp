/*
 * Turns the changing direction of the line between two tracked touches into a running rotation.
 * touchesBegan fixes a start angle and a base, touchesMoved adds the wrapped difference to that
 * base and moves the state from Possible through Began to Changed, and touchesEnded closes the
 * gesture.
 */
#include "platform/ui/RotationGestureRecognizer.h"

#include <cmath>

namespace parlix::ui {

double RotationGestureRecognizer::angle() const {
  const auto& t = trackedTouches();
  if (t.size() < 2) return 0;
  return std::atan2(t[1]->windowLocation.y - t[0]->windowLocation.y, t[1]->windowLocation.x - t[0]->windowLocation.x);
}

void RotationGestureRecognizer::setRotation(double radians) {
  base_ = radians;
  rotation_ = radians;
  // Restarting from the present angle makes later moves add to the given value: after
  // setRotation(0), a further turn of 0.2 reads 0.2.
  startAngle_ = angle();
  velocity_ = 0;
}

void RotationGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  if (trackedTouches().size() > 2) {
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                         : GestureRecognizerState::Cancelled);
    return;
  }
  if (trackedTouches().size() == 2) {
    startAngle_ = angle();
    base_ = rotation_;
    lastTime_ = event.timestamp;
  }
}

void RotationGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  if (trackedTouches().size() != 2) return;
  // atan2 jumps at pi: going from 3.1 to -3.1 gives -6.2, which the loops below bring to about
  // 0.083.
  double delta = angle() - startAngle_;
  while (delta > M_PI) delta -= 2 * M_PI;
  while (delta < -M_PI) delta += 2 * M_PI;
  double r = base_ + delta;
  double dt = event.timestamp - lastTime_;
  // Events sharing a timestamp keep the previous velocity instead of dividing by zero.
  if (dt > 0) velocity_ = (r - rotation_) / dt;
  lastTime_ = event.timestamp;
  if (state() == GestureRecognizerState::Possible) {
    if (std::fabs(delta) < kHysteresis) return;
    rotation_ = r;
    setState(GestureRecognizerState::Began);
  } else {
    rotation_ = r;
    setState(GestureRecognizerState::Changed);
  }
}

void RotationGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
  if (state() == GestureRecognizerState::Possible) {
    if (touches.size() >= trackedTouches().size()) setState(GestureRecognizerState::Failed);
    return;
  }
  setState(GestureRecognizerState::Ended);
}

void RotationGestureRecognizer::reset() {
  startAngle_ = 0;
  base_ = 0;
  rotation_ = 0;
  velocity_ = 0;
}

}  // namespace parlix::ui
