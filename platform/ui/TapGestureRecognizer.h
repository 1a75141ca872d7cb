#pragma once
#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace parlix::base {
class Timer;
}

namespace parlix::ui {

// Recognised when the required taps end within the allowed movement and the
// gap between taps stays under kMaximumTapInterval.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  ~TapGestureRecognizer() override;
  std::string className() const override { return "TapGestureRecognizer"; }

  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;

  static constexpr double kMaximumTapInterval = 0.35;
  static constexpr double kAllowableMovement = 10;
  // A following tap farther than this from the first one starts no multi-tap.
  static constexpr double kMaximumTapDistance = 45;

  Point locationInView(const View* view) const override;
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  void stopTimer();
  int taps_ = 0;
  int maxTouches_ = 0;
  bool down_ = false;
  Point start_;       // window coordinates of the first touch down
  Point tapStart_;    // of this tap
  Point lastLocation_;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace parlix::ui
