#pragma once
#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace parlix::base {
class Timer;
}

namespace parlix::ui {

// Begins once the finger has been down for minimumPressDuration without
// moving more than allowableMovement; changes while it moves; ends on lift.
class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  ~LongPressGestureRecognizer() override;
  std::string className() const override { return "LongPressGestureRecognizer"; }

  double minimumPressDuration = 0.5;
  double allowableMovement = 10;
  int numberOfTouchesRequired = 1;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  void stopTimer();
  Point start_;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace parlix::ui
