#pragma once
// A long-press recognizer that also reports the press's timing: when the
// finger went down and lifted (monotonic uptime), and on lift how much
// longer a pressed look should stay to be seen for at least 0.15 s. A move
// to the left or more than 1 point up or down fails it (cancels it once the
// press has begun).

#include <memory>
#include <string>

#include "platform/ui/LongPressGestureRecognizer.h"

namespace parlix {

class JDLongPressGestureRecognizer;

// All optional.
class JDLongPressDelegate {
 public:
  virtual ~JDLongPressDelegate() = default;
  virtual void JDLongPressBegain(JDLongPressGestureRecognizer& recognizer) {}
  virtual void JDLongPressMove(JDLongPressGestureRecognizer& recognizer) {}
  virtual void JDLongPressEnd(JDLongPressGestureRecognizer& recognizer, double delay) {}
};

class JDLongPressGestureRecognizer : public ui::LongPressGestureRecognizer {
 public:
  // A pressed look stays at least this long.
  static constexpr double kMinimumPressedTime = 0.15;

  using ui::LongPressGestureRecognizer::LongPressGestureRecognizer;
  std::string className() const override { return "JDLongPressGestureRecognizer"; }

  std::weak_ptr<JDLongPressDelegate> lpdelegate;
  double startTs = 0;
  double endTs = 0;

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
};

}  // namespace parlix
