/*
 * Answers time queries from the mock scheduler while there is one, and from the system clocks
 * otherwise. Mock wall time and mock uptime add the same microsecond counter to different origins,
 * so they advance together.
 */
#include "platform/base/Clock.h"

#include <chrono>

#include "platform/base/DispatchInternal.h"

namespace parlix::base {

double Clock::now() {
  if (auto mock = detail::mockScheduler()) {
    return mock->wallStart.load() + double(mock->nowMicros.load()) / 1e6;
  }
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

int64_t Clock::nowMillis() {
  if (auto mock = detail::mockScheduler()) {
    // Start and elapsed time are cut to whole milliseconds separately, before the sum.
    return int64_t(mock->wallStart.load() * 1000.0) + mock->nowMicros.load() / 1000;
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t Clock::uptimeMicros() {
  if (auto mock = detail::mockScheduler()) {
    return detail::kMockUptimeOrigin + mock->nowMicros.load();
  }
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

double Clock::uptime() { return double(uptimeMicros()) / 1e6; }

}  // namespace parlix::base
