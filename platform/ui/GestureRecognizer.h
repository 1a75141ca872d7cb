#pragma once
// Gesture recognizers: state machines fed with the touches that hit their
// view (or a view inside it) before the view itself sees them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Event.h"
#include "platform/ui/Geometry.h"

namespace parlix::ui {

class View;
class Window;
class GestureRecognizer;
class TouchDispatch;

enum class GestureRecognizerState {
  Possible,
  Began,
  Changed,
  Ended,
  Cancelled,
  Failed,
  Recognized = Ended,
};

const char* toString(GestureRecognizerState state);

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
  virtual bool shouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) { return true; }
  virtual bool shouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other) {
    return false;
  }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  GestureRecognizer();
  explicit GestureRecognizer(Action action);
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;
  virtual std::string className() const { return "GestureRecognizer"; }

  // Actions run on every state change past Possible (and Failed excluded),
  // while `owner` lives (empty owner: always).
  void addTarget(std::weak_ptr<const void> owner, Action action);
  void addTarget(Action action) { addTarget({}, std::move(action)); }
  void removeTarget(const std::weak_ptr<const void>& owner);

  GestureRecognizerState state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  // Disabling cancels a gesture under way.
  void setEnabled(bool enabled);
  bool cancelsTouchesInView = true;
  bool delaysTouchesBegan = false;
  bool delaysTouchesEnded = true;

  std::shared_ptr<View> view() const { return view_.lock(); }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }

  // This recognizer waits until `other` fails and fails when `other` succeeds.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // The centroid of the tracked touches (null view: the window).
  virtual Point locationInView(const View* view) const;
  Point locationOfTouch(size_t index, const View* view) const;
  size_t numberOfTouches() const { return touches_.size(); }

  // ---- For subclasses ----
  virtual void touchesBegan(const TouchSet& touches, const Event& event) {}
  virtual void touchesMoved(const TouchSet& touches, const Event& event) {}
  virtual void touchesEnded(const TouchSet& touches, const Event& event) {}
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);
  // Back to Possible once the gesture is over; subclasses clear their state.
  virtual void reset() {}
  // Subclasses move the state machine; the dispatcher decides whether a
  // move to Began/Recognized may happen now, must wait, or fails.
  void setState(GestureRecognizerState state);
  const TouchSet& trackedTouches() const { return touches_; }
  // Checked before the state moves on: the delegate and the touched views agree.
  bool shouldBegin();
  bool canRecognizeSimultaneouslyWith(GestureRecognizer& other);

 private:
  friend class View;
  friend class TouchDispatch;
  struct Target {
    std::weak_ptr<const void> owner;
    bool hasOwner = false;
    Action action;
  };
  void sendActions();
  void commitState(GestureRecognizerState state);
  void resetNow();
  bool requirementsPending() const;
  bool requirementFailedOrGone() const;
  TouchDispatch* dispatch() const;

  GestureRecognizerState state_ = GestureRecognizerState::Possible;
  bool enabled_ = true;
  std::weak_ptr<View> view_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<Target> targets_;
  std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
  TouchSet touches_;
  // A move to Began/Recognized held back until required recognizers fail.
  bool waiting_ = false;
  GestureRecognizerState waitingState_ = GestureRecognizerState::Possible;
  // The window whose touches this recognizer follows, and the last centroid
  // (window coordinates) for locations asked after the touches ended.
  std::weak_ptr<Window> window_;
  Point lastCentroid_;
};

using GestureRecognizerPtr = std::shared_ptr<GestureRecognizer>;

}  // namespace parlix::ui
