#include "platform/base/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::base {
namespace {

TEST(MockDispatch, QueuesRunInPostOrderOnlyWhenAsked) {
  test::TaskEnvironment env;
  auto a = SerialQueue::make("a");
  std::vector<std::string> log;
  for (int i = 0; i < 3; ++i) a->async([&, i] { log.push_back("a" + std::to_string(i)); });
  mainQueue().async([&] { log.push_back("main"); });
  EXPECT_TRUE(log.empty());
  env.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "a2", "main"}));
}

TEST(MockDispatch, DelayedTasksRunInDeadlineOrderAndSeeTheirDeadline) {
  test::TaskEnvironment env;
  auto q = SerialQueue::make("q");
  std::vector<std::pair<std::string, double>> log;
  double start = Clock::uptime();
  auto record = [&](std::string name) { log.emplace_back(name, Clock::uptime() - start); };
  q->after(3, [&] { record("3s"); });
  mainQueue().after(1, [&] { record("1s"); });
  q->after(2, [&] { record("2s"); });
  q->after(2, [&] { record("2s-second"); });
  env.advance(2.5);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].first, "1s");
  EXPECT_DOUBLE_EQ(log[0].second, 1.0);
  EXPECT_EQ(log[1].first, "2s");
  EXPECT_EQ(log[2].first, "2s-second");
  EXPECT_DOUBLE_EQ(Clock::uptime() - start, 2.5);
  env.advance(1);
  EXPECT_EQ(log.back().first, "3s");
  EXPECT_DOUBLE_EQ(log.back().second, 3.0);
}

TEST(MockDispatch, SyncRunsInlineOnTheTargetQueue) {
  test::TaskEnvironment env;
  auto q = SerialQueue::make("syncServer");
  bool ran = false;
  q->sync([&] {
    ran = true;
    EXPECT_TRUE(q->isCurrent());
    EXPECT_FALSE(isMainThread());
    q->sync([&] { EXPECT_TRUE(q->isCurrent()); });  // nested sync on the same queue must not deadlock
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(Queue::current(), nullptr);
  EXPECT_TRUE(isMainThread());
}

TEST(MockDispatch, WallClockFollowsMockTime) {
  test::TaskEnvironment env(1000.0);
  EXPECT_DOUBLE_EQ(Clock::now(), 1000.0);
  env.advance(1.5);
  EXPECT_DOUBLE_EQ(Clock::now(), 1001.5);
  EXPECT_EQ(Clock::nowMillis(), 1001500);
  env.setWallClock(5000);
  EXPECT_DOUBLE_EQ(Clock::now(), 5000.0);
}

TEST(MockDispatch, TasksOfADestroyedQueueAreDropped) {
  test::TaskEnvironment env;
  bool ran = false;
  {
    auto q = SerialQueue::make("short-lived");
    q->async([&] { ran = true; });
  }
  env.runUntilIdle();
  EXPECT_FALSE(ran);
}

TEST(MockDispatch, PostsFromAnotherThreadSurviveTheEnvironmentEnding) {
  // An I/O thread may post a completion while the test's environment is torn down.
  auto q = SerialQueue::make("late");
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::thread poster([&] {
    while (!stop) {
      q->async([] {});
      (void)Clock::now();
      ++posted;
    }
  });
  // Only create and end environments: running their tasks while the other
  // thread keeps posting would never go idle.
  for (int i = 0; i < 200 || (posted.load() < 2000 && i < 1'000'000); ++i) {
    test::TaskEnvironment env;
  }
  stop = true;
  poster.join();
  EXPECT_GT(posted.load(), 0);
}

TEST(MockTimer, RepeatingTimerFiresFiveTimesInOneSecond) {
  test::TaskEnvironment env;
  int fired = 0;
  auto timer = Timer::scheduled(0.2, true, [&](Timer&) { ++fired; });
  env.advance(1.0);
  EXPECT_EQ(fired, 5);
  env.advance(0.1);
  EXPECT_EQ(fired, 5);
  timer->invalidate();
  env.advance(10);
  EXPECT_EQ(fired, 5);
}

TEST(MockTimer, OneShotFiresOnceOnItsQueueAndCanBeCancelled) {
  test::TaskEnvironment env;
  auto q = SerialQueue::make("timers");
  int fired = 0;
  bool onQueue = false;
  auto once = Timer::scheduled(q, 4, false, [&](Timer& t) {
    ++fired;
    onQueue = q->isCurrent();
  });
  auto cancelled = Timer::scheduled(q, 2, false, [&](Timer&) { ADD_FAILURE() << "cancelled timer fired"; });
  env.advance(1);
  cancelled->invalidate();
  env.advance(10);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(once->isValid());
  EXPECT_FALSE(cancelled->isValid());
}

TEST(MockTimer, ActionMayInvalidateItsOwnRepeatingTimer) {
  test::TaskEnvironment env;
  int fired = 0;
  Timer::scheduled(1, true, [&](Timer& t) {
    if (++fired == 3) t.invalidate();
  });
  env.advance(100);
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(env.pendingTaskCount(), 0u);
}

TEST(MockTimer, FireRunsAtOnceAndEndsAOneShot) {
  test::TaskEnvironment env;
  int fired = 0;
  auto t = Timer::scheduled(60, false, [&](Timer&) { ++fired; });
  t->fire();
  EXPECT_EQ(fired, 1);
  env.advance(120);
  EXPECT_EQ(fired, 1);
}

TEST(RealDispatch, SerialQueueRunsTasksInOrderOnItsOwnThread) {
  auto q = SerialQueue::make("real");
  std::vector<int> seen;
  std::promise<void> done;
  std::thread::id worker;
  for (int i = 0; i < 100; ++i) q->async([&, i] { seen.push_back(i); });
  q->async([&] {
    worker = std::this_thread::get_id();
    EXPECT_TRUE(q->isCurrent());
    EXPECT_FALSE(isMainThread());
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(worker, std::this_thread::get_id());
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(RealDispatch, SyncWaitsForTheQueueAndAfterWaitsForTheDelay) {
  auto q = SerialQueue::make("real-sync");
  int value = 0;
  q->async([&] { value = 1; });
  q->sync([&] { value *= 10; });
  EXPECT_EQ(value, 10);

  auto start = Clock::uptime();
  std::promise<double> fired;
  q->after(0.05, [&] { fired.set_value(Clock::uptime()); });
  auto f = fired.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_GE(f.get() - start, 0.049);
}

TEST(RealDispatch, MainQueueRunsOnTheCallingThreadUntilDone) {
  std::atomic<bool> done{false};
  bool wasMain = false;
  mainQueue().async([&] { wasMain = isMainThread(); });
  globalQueue().async([&] { mainQueue().async([&] { done = true; }); });
  EXPECT_TRUE(MainQueue::shared().runFor(5, [&] { return done.load(); }));
  EXPECT_TRUE(wasMain);
}

TEST(RealDispatch, RealTimerRepeatsUntilInvalidated) {
  auto q = SerialQueue::make("real-timer");
  std::atomic<int> fired{0};
  std::promise<void> third;
  auto t = Timer::scheduled(q, 0.01, true, [&](Timer& timer) {
    if (++fired == 3) {
      timer.invalidate();
      third.set_value();
    }
  });
  ASSERT_EQ(third.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  q->sync([] {});
  EXPECT_EQ(fired.load(), 3);
}

}  // namespace
}  // namespace parlix::base
