/*
 * Exercises queues and timers in two settings. With a TaskEnvironment alive, posted tasks wait in
 * the mock scheduler and run on the test thread when the test calls runUntilIdle or advance, so
 * order and times can be compared exactly. The RealDispatch tests create no environment, because
 * their posts would then land in the mock and the waits would time out; they use real threads and
 * bound their waits to a few seconds. Many tasks capture locals by reference, so a test has to see
 * them finish before it returns.
 */
#include "platform/base/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::base {
namespace dispatch_test {

// Runs `body` on a thread of its own and waits at most `seconds` for it, so a
// task that never releases its waiter fails the test instead of hanging the
// suite. The body's state is shared, never borrowed from the test's frame: a
// body that hangs is abandoned, not joined.
bool finishesWithin(double seconds, std::function<void()> body) {
  // The thread holds its own reference to the promise, which it may still have to fulfil after a
  // time-out has returned from here. The body must catch its own exceptions: one that escapes a
  // std::thread ends the whole process.
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  std::thread([body = std::move(body), done] {
    body();
    done->set_value();
  }).detach();
  return future.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

// Captures log lines for the life of one test. Clearing after the sink is added drops lines left
// by earlier tests. anyLineHas wants every part in the same line, so a queue name in one line and
// a message in another do not count as a match.
struct Captured {
  Captured() {
    Log::addCaptureSink();
    Log::clearCaptured();
  }
  ~Captured() { Log::removeCaptureSink(); }
  static bool anyLineHas(const std::vector<std::string>& parts) {
    for (const auto& line : Log::capturedLines()) {
      bool all = true;
      for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
};

// Mock time stands still between the posts, so all four tasks are due at the same moment and the
// scheduler's sequence number alone decides the order, across queues as well as within one.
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

// Items are keyed by due time, then sequence, so the two 2 s tasks tie and run as posted. The
// first advance stops at 2.5 s, short of the last task. The second ends at 3.5 s, yet that task
// reads 3.0, because the clock stands at a task's deadline while it runs.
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

// No runUntilIdle is needed, since sync calls the task directly. isMainThread is false inside
// although the thread is the same: a current queue takes precedence over the thread id. Afterwards
// the previous current queue, here null, is restored.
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

TEST(MockDispatch, SyncRethrowsTheTaskExceptionToItsCaller) {
  test::TaskEnvironment env;
  auto a = SerialQueue::make("mock-a");
  auto b = SerialQueue::make("mock-b");
  // From the test thread.
  EXPECT_THROW(b->sync([] { throw std::runtime_error("from b"); }), std::runtime_error);
  EXPECT_FALSE(b->isCurrent());
  // From a task of another queue, which catches it in its own frame.
  std::string caught;
  // Set after the catch, to show that unwinding out of b's task made a the current queue again.
  bool aWasCurrentAfter = false;
  a->async([&] {
    try {
      b->sync([] { throw std::invalid_argument("nested"); });
    } catch (const std::invalid_argument& e) {
      caught = e.what();
    }
    aWasCurrentAfter = a->isCurrent() && !b->isCurrent();
  });
  env.runUntilIdle();
  EXPECT_EQ(caught, "nested");
  EXPECT_TRUE(aWasCurrentAfter);
  // Both queues still run tasks.
  int ran = 0;
  // The sync counts at once, the async only in runUntilIdle.
  b->sync([&] { ++ran; });
  a->async([&] { ++ran; });
  env.runUntilIdle();
  EXPECT_EQ(ran, 2);
}

// The argument is the starting wall time in seconds, so 1000 plus 1.5 reads as 1001.5 s or 1001500
// ms.
TEST(MockDispatch, WallClockFollowsMockTime) {
  test::TaskEnvironment env(1000.0);
  EXPECT_DOUBLE_EQ(Clock::now(), 1000.0);
  env.advance(1.5);
  EXPECT_DOUBLE_EQ(Clock::now(), 1001.5);
  EXPECT_EQ(Clock::nowMillis(), 1001500);
  env.setWallClock(5000);
  EXPECT_DOUBLE_EQ(Clock::now(), 5000.0);
}

// The scheduler keeps only a weak reference to the queue, and the task does not capture q, so the
// end of the inner scope destroys the queue while its task is still pending.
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
    // At least 200 environments come and go, then more until the poster has made 2000 posts; the
    // cap of a million ends the loop even if it never does. In the gaps between environments the
    // posts go to the queue's real thread.
    test::TaskEnvironment env;
  }
  stop = true;
  // Joined before the locals that the thread uses by reference go away.
  poster.join();
  EXPECT_GT(posted.load(), 0);
}

// Each due time is the previous one plus a whole 200,000 microseconds, so the fifth lands exactly
// on 1,000,000 and still counts. The next is due at 1.2 s, beyond the advance to 1.1 s.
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
  // Its task stays in the scheduler after invalidate and comes due at 2 s, but onDue finds the
  // timer invalid and returns without calling the action.
  auto cancelled = Timer::scheduled(q, 2, false, [&](Timer&) { ADD_FAILURE() << "cancelled timer fired"; });
  env.advance(1);
  cancelled->invalidate();
  env.advance(10);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(once->isValid());
  EXPECT_FALSE(cancelled->isValid());
}

// A repeating timer schedules its next firing before it calls the action, so the fourth is already
// queued when the third invalidates. That task then returns without scheduling another, which
// leaves nothing pending. No handle is kept here: the pending task alone holds the timer.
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

// fire() invalidates a one-shot before calling the action, so the task still queued for 60 s does
// nothing when the clock passes it.
TEST(MockTimer, FireRunsAtOnceAndEndsAOneShot) {
  test::TaskEnvironment env;
  int fired = 0;
  auto t = Timer::scheduled(60, false, [&](Timer&) { ++fired; });
  t->fire();
  EXPECT_EQ(fired, 1);
  env.advance(120);
  EXPECT_EQ(fired, 1);
}

// The last task fulfils the promise after the 100 before it have run, so the wait also orders the
// worker's writes to seen and worker before the reads below.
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
  // Queued behind the assignment, so 1 becomes 10; run ahead of it, it would have multiplied 0.
  q->sync([&] { value *= 10; });
  EXPECT_EQ(value, 10);

  auto start = Clock::uptime();
  std::promise<double> fired;
  q->after(0.05, [&] { fired.set_value(Clock::uptime()); });
  auto f = fired.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // One millisecond of slack below the 50 ms delay.
  EXPECT_GE(f.get() - start, 0.049);
}

TEST(RealDispatch, SyncTaskThatThrowsReleasesTheCallerWithTheException) {
  struct State {
    std::shared_ptr<SerialQueue> q = SerialQueue::make("real-throwing-sync");
    std::string caught;
    bool wrongType = false;
    int after = 0;
  };
  auto s = std::make_shared<State>();
  ASSERT_TRUE(finishesWithin(5, [s] {
    try {
      s->q->sync([] { throw std::runtime_error("sync boom"); });
    } catch (const std::runtime_error& e) {
      s->caught = e.what();
    } catch (...) {
      // Recorded rather than let go, as an exception leaving this thread would end the process.
      s->wrongType = true;
    }
    // The queue keeps serving sync and async tasks.
    s->q->sync([s] { ++s->after; });
    std::promise<void> ran;
    s->q->async([&] {
      ++s->after;
      ran.set_value();
    });
    ran.get_future().wait();
  })) << "the caller of sync was never released";
  EXPECT_EQ(s->caught, "sync boom");
  EXPECT_FALSE(s->wrongType);
  EXPECT_EQ(s->after, 2);
}

TEST(RealDispatch, AsyncTaskThatThrowsIsLoggedWithItsQueueAndTheNextRuns) {
  Captured log;
  auto q = SerialQueue::make("com.parlix.test.throwing-async");
  auto next = std::make_shared<std::promise<void>>();
  // The queue is serial, so once the third task has run, both failures have already been logged.
  q->async([] { throw std::runtime_error("async boom"); });
  // An int is no std::exception, so this takes the catch-all branch in runTask.
  q->async([] { throw 42; });
  q->async([next] { next->set_value(); });
  ASSERT_EQ(next->get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(Captured::anyLineHas({"com.parlix.test.throwing-async", "async boom"}));
  EXPECT_TRUE(Captured::anyLineHas({"com.parlix.test.throwing-async", "non-standard"}));
}

// The main queue has no thread of its own, so its tasks wait until runFor serves them here. The
// task that sets done travels through the pool and back, and so is queued behind the isMainThread
// check.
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
  // An empty sync returns once the third action has finished; a later firing finds the timer
  // invalid and leaves the locals alone.
  q->sync([] {});
  EXPECT_EQ(fired.load(), 3);
}

// An object made before the main queue is destroyed after it at exit (a
// shared facade), and its destructor may still post to the main queue.
TEST(RealDispatch, TheMainQueueOutlivesTheObjectsDestroyedAfterItAtExit) {
  // This style starts the test binary afresh for the child instead of only forking, which matters
  // once earlier tests have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::weak_ptr<MainQueue> made;
        std::atexit([] {
          // Exit handlers and static destructors run in reverse order of registration. This
          // handler is registered before sharedPtr() is called below, so a queue created there
          // with a static destructor would already be gone; the weak pointer tells without keeping
          // it alive.
          bool alive = !made.expired();
          MainQueue::shared().async([] {});
          // Ends the child at once with the verdict as its exit code, running no further exit
          // handlers.
          std::_Exit(alive ? 0 : 1);
        });
        made = MainQueue::sharedPtr();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace parlix::base
