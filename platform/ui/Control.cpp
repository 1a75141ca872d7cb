/*
 * Keeps a list of actions with event masks and feeds it from touches. The touch handlers update
 * the inside, highlight and tracking flags first, then send events through
 * sendActionsForControlEvents(), so an action sees the new state. Actions are outside code that
 * may change the list, disable the control or release it, so the senders hold a strong reference
 * and walk a copy of the list. Setters that change a state flag call stateDidChange() and then ask
 * for layout.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/TapGestureRecognizer.h"

namespace parlix::ui {

namespace control {
// Empty means never tied to an object. An owner that has died is expired but not empty, and the
// difference keeps its action from being taken for one that always runs.
bool isEmptyOwner(const std::weak_ptr<const void>& w) {
  std::weak_ptr<const void> empty;
  return !w.owner_before(empty) && !empty.owner_before(w);
}
// Compares ownership rather than pointers, so it still matches an owner that has already expired.
bool sameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace control

Control::Control() = default;
Control::Control(const Rect& frame) : View(frame) {}
Control::~Control() = default;

void Control::addTarget(std::weak_ptr<const void> owner, ControlAction action, uint32_t events) {
  if (!action || events == 0) return;
  Target t;
  // Must come before the move on the next line, which leaves the parameter empty.
  t.hasOwner = !control::isEmptyOwner(owner);
  t.owner = std::move(owner);
  t.action = std::move(action);
  t.events = events;
  targets_.push_back(std::move(t));
}

void Control::addAction(std::function<void()> action, uint32_t events) {
  if (!action) return;
  addTarget({}, [action = std::move(action)](Control&, const ControlEventInfo&) { action(); }, events);
}

void Control::addAction(ControlAction action, uint32_t events) { addTarget({}, std::move(action), events); }

void Control::removeTarget(const std::weak_ptr<const void>& owner, uint32_t events) {
  bool all = control::isEmptyOwner(owner);
  for (auto& t : targets_) {
    // Clears only the given bits: an entry for TouchDown and TouchUpInside (0x41) that loses 0x40
    // stays with 0x01. Entries with no bits left are erased below.
    if (all || control::sameOwner(t.owner, owner)) t.events &= ~events;
  }
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                 targets_.end());
}

uint32_t Control::allControlEvents() const {
  uint32_t e = 0;
  for (auto& t : targets_) {
    if (!t.hasOwner || !t.owner.expired()) e |= t.events;
  }
  return e;
}

size_t Control::actionCount(uint32_t events) const {
  return size_t(std::count_if(targets_.begin(), targets_.end(), [&](const Target& t) {
    return (t.events & events) && (!t.hasOwner || !t.owner.expired());
  }));
}

void Control::sendActionsForControlEvents(uint32_t events) { sendActionsForControlEvents(events, {}); }

void Control::sendActionsForControlEvents(uint32_t events, const ControlEventInfo& info) {
  // Keeps the control alive if an action drops the last outside reference; the erase after the
  // loop still uses members. The lock is null when no shared_ptr owns the control.
  auto keep = weak_from_this().lock();
  // One event at a time, in bit order, so each action knows what fired.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if (!(events & bit)) continue;
    // A fresh copy for each event lets actions add or remove targets without breaking the
    // iteration. A target removed during an event still gets that event, but not the later bits.
    auto targets = targets_;
    for (auto& t : targets) {
      if (!(t.events & bit)) continue;
      if (t.hasOwner && t.owner.expired()) continue;
      ControlEventInfo one = info;
      one.event = bit;
      t.action(*this, one);
    }
  }
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                [](const Target& t) { return t.hasOwner && t.owner.expired(); }),
                 targets_.end());
}

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Clears the flag directly instead of through setHighlighted(), so stateDidChange() runs once
  // for both changes.
  if (!enabled) highlighted_ = false;
  stateDidChange();
  setNeedsLayout();
}

void Control::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
  setNeedsLayout();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
  setNeedsLayout();
}

unsigned Control::state() const {
  unsigned s = ControlState::Normal;
  if (highlighted_) s |= ControlState::Highlighted;
  if (!enabled_) s |= ControlState::Disabled;
  if (selected_) s |= ControlState::Selected;
  return s;
}

ViewPtr Control::hitTest(Point point, const Event* event) {
  // A disabled control lets touches through to what is behind it.
  if (!enabled_) return nullptr;
  return View::hitTest(point, event);
}

bool Control::isInsideForTracking(const Touch& touch) const {
  // Negative insets grow the rectangle: a control 100 wide accepts x from about -70 to 170.
  return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(touch.locationInView(this));
}

void Control::sendTouchEvent(uint32_t event, const Touch& touch, const Event* uiEvent) {
  ControlEventInfo info;
  info.uiEvent = uiEvent;
  info.touch = &touch;
  info.location = touch.locationInView(this);
  info.hasLocation = true;
  sendActionsForControlEvents(event, info);
}

void Control::touchesBegan(const TouchSet& touches, const Event* event) {
  if (touches.empty() || !enabled_) return;
  auto keep = weak_from_this().lock();
  const Touch& t = *touches.front();
  // The result decides whether continueTracking() is called on moves; the drag and up events are
  // sent either way.
  tracking_ = beginTracking(t, event);
  touchInside_ = true;
  setHighlighted(true);
  uint32_t e = ControlEvent::TouchDown;
  // A second tap sends both bits, and the sender delivers TouchDown (1) before TouchDownRepeat
  // (2).
  if (t.tapCount > 1) e |= ControlEvent::TouchDownRepeat;
  sendTouchEvent(e, t, event);
}

void Control::touchesMoved(const TouchSet& touches, const Event* event) {
  if (touches.empty() || !enabled_) return;
  auto keep = weak_from_this().lock();
  const Touch& t = *touches.front();
  bool inside = isInsideForTracking(t);
  bool was = touchInside_;
  touchInside_ = inside;
  setHighlighted(inside);
  if (tracking_) tracking_ = continueTracking(t, event);
  // Crossing the edge sends two events, enter or exit first and then the drag event for the new
  // side.
  if (inside != was) sendTouchEvent(inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit, t, event);
  sendTouchEvent(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside, t, event);
}

void Control::touchesEnded(const TouchSet& touches, const Event* event) {
  if (touches.empty()) return;
  auto keep = weak_from_this().lock();
  const Touch& t = *touches.front();
  bool inside = isInsideForTracking(t);
  touchInside_ = inside;
  setHighlighted(false);
  tracking_ = false;
  endTracking(&t, event);
  // A control disabled in mid-touch still has its flags reset and its tracking ended above, but
  // sends no up event.
  if (!enabled_) return;
  sendTouchEvent(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside, t, event);
}

void Control::touchesCancelled(const TouchSet& touches, const Event* event) {
  auto keep = weak_from_this().lock();
  setHighlighted(false);
  tracking_ = false;
  touchInside_ = false;
  cancelTracking(event);
  ControlEventInfo info;
  info.uiEvent = event;
  // A cancel may arrive without touches; the event is then sent with a null touch and hasLocation
  // false.
  if (!touches.empty()) {
    info.touch = touches.front().get();
    info.location = touches.front()->locationInView(this);
    info.hasLocation = true;
  }
  sendActionsForControlEvents(ControlEvent::TouchCancel, info);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  auto* tap = dynamic_cast<TapGestureRecognizer*>(&recognizer);
  // Refuses only one-finger single taps that belong to another view; double taps and the control's
  // own recognizers may begin.
  if (tap && recognizer.view().get() != this && tap->numberOfTapsRequired == 1 && tap->numberOfTouchesRequired == 1) {
    return false;
  }
  return true;
}

}  // namespace parlix::ui
