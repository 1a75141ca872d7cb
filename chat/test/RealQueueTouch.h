#pragma once
// A finger on the real queues: a touch sent through the application at a
// screen point, in the given phase, timed by the clock (no UI driver, which
// needs mock time).

#include <memory>

#include "platform/base/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"

namespace parlix::test {

// Starts a touch (no `touch`) or moves the given one to `screen`.
inline std::shared_ptr<ui::Touch> touchAt(ui::Point screen, ui::TouchPhase phase,
                                          std::shared_ptr<ui::Touch> touch = nullptr) {
  if (!touch) {
    touch = std::make_shared<ui::Touch>();
    touch->tapCount = 1;
    touch->windowLocation = screen;
  }
  touch->previousWindowLocation = touch->windowLocation;
  touch->windowLocation = screen;
  touch->phase = phase;
  touch->timestamp = base::Clock::uptime();
  ui::Event e;
  e.timestamp = touch->timestamp;
  e.allTouches = {touch};
  ui::Application::shared().sendEvent(e);
  return touch;
}

}  // namespace parlix::test
