#pragma once
// Controls: target-action per event, with touch tracking that turns touches
// into touch-down / drag / up-inside / up-outside events.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace parlix::ui {

namespace ControlEvent {
inline constexpr uint32_t TouchDown = 1u << 0;
inline constexpr uint32_t TouchDownRepeat = 1u << 1;
inline constexpr uint32_t TouchDragInside = 1u << 2;
inline constexpr uint32_t TouchDragOutside = 1u << 3;
inline constexpr uint32_t TouchDragEnter = 1u << 4;
inline constexpr uint32_t TouchDragExit = 1u << 5;
inline constexpr uint32_t TouchUpInside = 1u << 6;
inline constexpr uint32_t TouchUpOutside = 1u << 7;
inline constexpr uint32_t TouchCancel = 1u << 8;
inline constexpr uint32_t ValueChanged = 1u << 12;
inline constexpr uint32_t EditingDidBegin = 1u << 16;
inline constexpr uint32_t EditingChanged = 1u << 17;
inline constexpr uint32_t EditingDidEnd = 1u << 18;
inline constexpr uint32_t EditingDidEndOnExit = 1u << 19;
inline constexpr uint32_t AllTouchEvents = 0x00000FFFu;
inline constexpr uint32_t AllEditingEvents = 0x000F0000u;
inline constexpr uint32_t AllEvents = 0xFFFFFFFFu;
}  // namespace ControlEvent

// Bits; Normal is 0.
namespace ControlState {
inline constexpr unsigned Normal = 0;
inline constexpr unsigned Highlighted = 1u << 0;
inline constexpr unsigned Disabled = 1u << 1;
inline constexpr unsigned Selected = 1u << 2;
}  // namespace ControlState

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control;

// What an action is told: the one event that fired and, for touch events,
// the touch and its location in the control.
struct ControlEventInfo {
  uint32_t event = 0;
  const Event* uiEvent = nullptr;
  const Touch* touch = nullptr;
  Point location;  // in the sender's coordinates (zero without a touch)
  bool hasLocation = false;
};

using ControlAction = std::function<void(Control& sender, const ControlEventInfo& info)>;

class Control : public View {
 public:
  Control();
  explicit Control(const Rect& frame);
  ~Control() override;
  std::string className() const override { return "Control"; }

  // The action runs while `owner` lives (an empty owner: always). Actions
  // run in the order they were added.
  void addTarget(std::weak_ptr<const void> owner, ControlAction action, uint32_t events);
  // Without owner and without arguments, for the common case.
  void addAction(std::function<void()> action, uint32_t events);
  void addAction(ControlAction action, uint32_t events);
  // Removes `owner`'s actions for those events; an empty owner removes every action for them.
  void removeTarget(const std::weak_ptr<const void>& owner, uint32_t events = ControlEvent::AllEvents);
  // Events with at least one action.
  uint32_t allControlEvents() const;
  size_t actionCount(uint32_t events) const;

  void sendActionsForControlEvents(uint32_t events);
  void sendActionsForControlEvents(uint32_t events, const ControlEventInfo& info);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  unsigned state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }

  // How far outside its bounds a finger may go and still count as inside.
  static constexpr double kTouchSlop = 70;

  ViewPtr hitTest(Point point, const Event* event = nullptr) override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  // Single taps of recognizers on other views don't take a control's touch.
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 protected:
  // Tracking hooks; return false to stop tracking.
  virtual bool beginTracking(const Touch& touch, const Event* event) { return true; }
  virtual bool continueTracking(const Touch& touch, const Event* event) { return true; }
  virtual void endTracking(const Touch* touch, const Event* event) {}
  virtual void cancelTracking(const Event* event) {}
  // Called when state bits change, so subclasses can refresh their looks.
  virtual void stateDidChange() {}

 private:
  struct Target {
    std::weak_ptr<const void> owner;
    bool hasOwner = false;
    ControlAction action;
    uint32_t events = 0;
  };
  bool isInsideForTracking(const Touch& touch) const;
  void sendTouchEvent(uint32_t event, const Touch& touch, const Event* uiEvent);

  std::vector<Target> targets_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace parlix::ui
