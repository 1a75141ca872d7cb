#pragma once
#include "platform/ui/GestureRecognizer.h"

namespace parlix::ui {

namespace SwipeDirection {
inline constexpr unsigned Right = 1u << 0;
inline constexpr unsigned Left = 1u << 1;
inline constexpr unsigned Up = 1u << 2;
inline constexpr unsigned Down = 1u << 3;
}  // namespace SwipeDirection

// Recognised when the touches travel kMinimumDistance in an allowed
// direction, staying mostly on that axis, within kMaximumDuration.
class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  std::string className() const override { return "SwipeGestureRecognizer"; }

  unsigned direction = SwipeDirection::Right;
  int numberOfTouchesRequired = 1;
  static constexpr double kMinimumDistance = 50;
  static constexpr double kMaximumDuration = 0.5;
  // Moving this far the wrong way fails the swipe.
  static constexpr double kWrongDirectionDistance = 20;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  void evaluate(bool final);
  Point start_;
  double startTime_ = 0;
};

}  // namespace parlix::ui
