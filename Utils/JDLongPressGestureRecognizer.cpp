#include "Utils/JDLongPressGestureRecognizer.h"

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/ui/View.h"

namespace parlix {

void JDLongPressGestureRecognizer::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
  ui::LongPressGestureRecognizer::touchesBegan(touches, event);
  startTs = base::Clock::uptime();
  if (auto d = lpdelegate.lock()) d->JDLongPressBegain(*this);
}

void JDLongPressGestureRecognizer::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
  ui::LongPressGestureRecognizer::touchesMoved(touches, event);
  if (!touches.empty()) {
    auto v = view();
    ui::Point now = touches.front()->locationInView(v.get());
    ui::Point before = touches.front()->previousLocationInView(v.get());
    if (now.x - before.x < 0 || std::fabs(now.y - before.y) > 1) {
      // A press that has begun can no longer fail; it is called off instead.
      setState(state() == ui::GestureRecognizerState::Possible ? ui::GestureRecognizerState::Failed
                                                                : ui::GestureRecognizerState::Cancelled);
    } else if (state() != ui::GestureRecognizerState::Changed) {
      setState(ui::GestureRecognizerState::Changed);
    }
  }
  if (auto d = lpdelegate.lock()) d->JDLongPressMove(*this);
}

void JDLongPressGestureRecognizer::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
  ui::LongPressGestureRecognizer::touchesEnded(touches, event);
  endTs = base::Clock::uptime();
  setState(ui::GestureRecognizerState::Ended);
  double pressed = endTs - startTs;
  double delay = pressed < kMinimumPressedTime ? kMinimumPressedTime - pressed : 0;
  if (auto d = lpdelegate.lock()) d->JDLongPressEnd(*this, delay);
}

}  // namespace parlix
