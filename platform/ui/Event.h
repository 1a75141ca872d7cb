#pragma once
// Touches and the events that carry them.

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace parlix::ui {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen, the same object from touch down to lift off.
class Touch {
 public:
  TouchPhase phase = TouchPhase::Began;
  int tapCount = 1;
  double timestamp = 0;  // Clock::uptime() seconds
  std::weak_ptr<View> view;      // the view hit when the finger went down
  std::weak_ptr<Window> window;
  Point windowLocation;          // in the window's coordinates
  Point previousWindowLocation;
  // Recognizers that were given this touch when it began.
  std::vector<std::weak_ptr<GestureRecognizer>> gestureRecognizers;

  // In `inView`'s coordinates; null means the window's.
  Point locationInView(const View* inView) const;
  Point previousLocationInView(const View* inView) const;

 private:
  friend class Window;
  friend class TouchDispatch;
  // Delivery bookkeeping of the window that routes this touch.
  bool beganDelivered_ = false;
  bool beganDeferred_ = false;
  bool endDeferred_ = false;
  bool cancelledForView_ = false;
  bool finishedForView_ = false;
};

using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

struct Event {
  enum class Type { Touches, Motion, RemoteControl };
  Type type = Type::Touches;
  double timestamp = 0;
  TouchSet allTouches;

  // Touches whose hit view is `v`.
  TouchSet touchesForView(const View* v) const;
  TouchSet touchesForGestureRecognizer(const GestureRecognizer* g) const;
};

}  // namespace parlix::ui
