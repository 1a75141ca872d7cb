#pragma once
// Waits of the call tests that run real SIP cores on mock time: the cores'
// media threads do not follow mock time, so the queues run while mock time
// moves on with the wall clock, and every wait has a bound.

#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::test {

// Runs the queues, mock time following the wall clock, until `done` or
// `seconds` of real time.
inline bool waitReal(base::test::TaskEnvironment& env, const std::function<bool()>& done, double seconds = 20) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  auto last = Clock::now();
  while (Clock::now() < end) {
    env.runUntilIdle();
    if (done()) return true;
    ::usleep(5000);
    const auto now = Clock::now();
    env.advance(std::chrono::duration<double>(now - last).count());
    last = now;
  }
  return done();
}

inline void runFor(base::test::TaskEnvironment& env, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  waitReal(env, [&] { return std::chrono::steady_clock::now() >= end; }, seconds + 1);
}

}  // namespace parlix::test
