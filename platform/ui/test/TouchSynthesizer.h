#pragma once
// Fingers for tests: sends touch events to a window as the screen would.
// Each event is stamped a little later than the one before (kStep seconds),
// or later by a given pause, starting from Clock::uptime(); the clock itself
// is not moved.

#include <memory>

#include "platform/base/Clock.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

namespace parlix::ui::test {

class TouchSynthesizer {
 public:
  static constexpr double kStep = 0.016;

  explicit TouchSynthesizer(std::shared_ptr<Window> window)
      : window_(std::move(window)), time_(base::Clock::uptime()) {}

  // Window coordinates throughout.
  TouchPtr down(Point p) {
    auto t = std::make_shared<Touch>();
    t->window = window_;
    t->windowLocation = p;
    t->previousWindowLocation = p;
    t->phase = TouchPhase::Began;
    send(t);
    return t;
  }

  void move(const TouchPtr& t, Point p) {
    t->previousWindowLocation = t->windowLocation;
    t->windowLocation = p;
    t->phase = TouchPhase::Moved;
    send(t);
  }

  void up(const TouchPtr& t) {
    t->previousWindowLocation = t->windowLocation;
    t->phase = TouchPhase::Ended;
    send(t);
  }

  void cancel(const TouchPtr& t) {
    t->phase = TouchPhase::Cancelled;
    send(t);
  }

  // Moves in `steps` even steps from the touch's place to `to`.
  void moveTo(const TouchPtr& t, Point to, int steps) {
    Point from = t->windowLocation;
    steps = steps < 1 ? 1 : steps;
    for (int i = 1; i <= steps; ++i) {
      double f = double(i) / steps;
      move(t, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
  }

  // Down, move in steps, optionally rest (no release speed), up.
  void drag(Point from, Point to, int steps = 10, bool restBeforeLift = true) {
    auto t = down(from);
    moveTo(t, to, steps);
    if (restBeforeLift) pause(0.2);
    up(t);
  }

  void tap(Point p) {
    auto t = down(p);
    up(t);
  }

  // The next event comes this much later.
  void pause(double seconds) { time_ += seconds; }
  double time() const { return time_; }

 private:
  void send(const TouchPtr& t) {
    time_ += kStep;
    t->timestamp = time_;
    Event e;
    e.type = Event::Type::Touches;
    e.timestamp = time_;
    e.allTouches = {t};
    window_->sendEvent(e);
  }

  std::shared_ptr<Window> window_;
  double time_;
};

}  // namespace parlix::ui::test
