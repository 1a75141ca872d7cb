// The one wait: mock time at most twice the wall clock, answers from other
// threads and the states they bring seen when they come, one budget.

#include "testing/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/Dispatch.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::test {
namespace waiting_test {

using Wall = std::chrono::steady_clock;

double secondsSince(Wall::time_point start) { return std::chrono::duration<double>(Wall::now() - start).count(); }

TEST(Waiting, MockTimeNeverRunsAheadOfTwiceTheWallClockAndTheBudgetEndsTheWait) {
  base::test::TaskEnvironment env;
  int fired = 0;
  base::MainQueue::shared().after(0.2, [&] { ++fired; });
  const double mockStart = env.uptime();
  const auto start = Wall::now();
  EXPECT_FALSE(waitTicking(env, [] { return false; }, 0.4));
  const double wall = secondsSince(start);
  const double mock = env.uptime() - mockStart;
  EXPECT_GE(wall, 0.4);
  EXPECT_LT(wall, 2.0) << "the budget ends it";
  EXPECT_GT(mock, 0.2) << "the clock moved";
  EXPECT_LE(mock, 2 * wall + kWaitTick);
  EXPECT_EQ(fired, 1) << "its timers ran";
}

// A tip an answer brings and mock time takes away again, as a warning that
// shows for two seconds: the wait sees it, however late the answer comes.
TEST(Waiting, AStateAnAnswerFromAnotherThreadBringsIsSeenBeforeItsTimeRunsOut) {
  for (double late : {0.0, 0.05, 0.3}) {
    SCOPED_TRACE(late);
    base::test::TaskEnvironment env;
    bool shown = false;
    std::atomic<bool> answered = false;
    std::thread answer([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(late));
      base::MainQueue::shared().async([&] {
        shown = true;
        base::MainQueue::shared().after(0.05, [&] { shown = false; });
      });
      answered = true;
    });
    EXPECT_TRUE(waitTicking(env, [&] { return shown; }));
    answer.join();
    EXPECT_TRUE(answered);
  }
}

TEST(Waiting, TickForMovesTheClockByItsSecondsAndRunsWhatOtherThreadsPost) {
  base::test::TaskEnvironment env;
  std::vector<double> fired;
  for (double at : {0.5, 1.0, 1.5}) base::MainQueue::shared().after(at, [&, at] { fired.push_back(at); });
  std::atomic<bool> posted = false;
  bool ran = false;
  std::thread other([&] {
    base::MainQueue::shared().async([&] { ran = true; });
    posted = true;
  });
  const double start = env.uptime();
  const auto wallStart = Wall::now();
  tickFor(env, 1.2);
  other.join();
  EXPECT_NEAR(env.uptime() - start, 1.2, 1e-6);
  EXPECT_GE(secondsSince(wallStart), 0.6 - kWaitTick) << "no faster than twice the wall clock";
  EXPECT_EQ(fired, (std::vector<double>{0.5, 1.0}));
  EXPECT_TRUE(posted);
  EXPECT_TRUE(ran);

  // Seconds that are no whole number of turns end too, at their mark.
  for (double seconds : {0.3, 0.6, 0.07}) {
    const double from = env.uptime();
    tickFor(env, seconds);
    EXPECT_NEAR(env.uptime() - from, seconds, 1e-6) << seconds;
  }
}

}  // namespace waiting_test
}  // namespace parlix::test
