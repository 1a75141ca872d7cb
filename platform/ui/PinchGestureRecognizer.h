#pragma once
#include "platform/ui/GestureRecognizer.h"

namespace parlix::ui {

// Two touches: scale is the distance between them over the starting distance.
class PinchGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  std::string className() const override { return "PinchGestureRecognizer"; }

  double scale() const { return scale_; }
  void setScale(double scale);
  double velocity() const { return velocity_; }
  static constexpr double kHysteresis = 8;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  double distance() const;
  double startDistance_ = 0;
  double base_ = 1;  // scale carried over by setScale
  double scale_ = 1;
  double velocity_ = 0;
  double lastTime_ = 0;
};

}  // namespace parlix::ui
