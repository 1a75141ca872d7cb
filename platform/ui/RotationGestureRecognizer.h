/*
 * Declares a two-finger recognizer whose rotation and velocity are worked out from a start angle
 * and a base kept by its touch handlers.
 */
#pragma once
#include "platform/ui/GestureRecognizer.h"

namespace parlix::ui {

// Two touches: rotation (radians) of the line between them since they went down.
class RotationGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  std::string className() const override { return "RotationGestureRecognizer"; }

  double rotation() const { return rotation_; }
  void setRotation(double radians);
  double velocity() const { return velocity_; }
  // Radians, about 5.7 degrees: a smaller turn does not begin the gesture.
  static constexpr double kHysteresis = 0.1;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  double angle() const;
  double startAngle_ = 0;
  // The rotation when startAngle_ was taken; moves report it plus the turn since.
  double base_ = 0;
  double rotation_ = 0;
  double velocity_ = 0;
  double lastTime_ = 0;
};

}  // namespace parlix::ui
