#include "testing/Waiting.h"

#include <algorithm>
#include <chrono>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::test {

bool waitTicking(base::test::TaskEnvironment& env, const std::function<bool()>& done, double budgetSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(budgetSeconds);
  while (true) {
    // Runs what is due and what other threads post, asking `done` after each run.
    if (env.runUntil(done, kWaitTick / 2)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    env.advance(kWaitTick);
  }
}

void tickFor(base::test::TaskEnvironment& env, double mockSeconds) {
  // Counted in turns: the clock keeps whole microseconds.
  for (double left = mockSeconds; left > 1e-7; left -= kWaitTick) {
    env.runUntil(nullptr, kWaitTick / 2);
    env.advance(std::min(kWaitTick, left));
  }
  env.runUntilIdle();
}

}  // namespace parlix::test
