/*
 * An on/off control of fixed 51 by 31 size, where a touch ending inside flips the state.
 */
#include "platform/ui/Switch.h"

#include <algorithm>

namespace parlix::ui {

Switch::Switch() { setFrame(Rect(0, 0, 51, 31)); }

Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, {51, 31})) {}

void Switch::setOn(bool on, bool animated) {
  if (on_ == on) return;
  on_ = on;
  setNeedsDisplay();
}

void Switch::endTracking(const Touch* touch, const Event*) {
  if (!touch || !isTouchInside() || !isEnabled()) return;
  // Flipped before the event is sent, so handlers read the new state through isOn.
  setOn(!on_, true);
  ControlEventInfo info;
  info.touch = touch;
  sendActionsForControlEvents(ControlEvent::ValueChanged, info);
}

}  // namespace parlix::ui
