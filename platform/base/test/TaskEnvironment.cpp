/*
 * Replaces the real queue scheduler with a mock one whose clock moves only on request. Posted
 * tasks wait in a map ordered by deadline, and the run methods all end up in runOne(), which takes
 * the earliest task, moves the clock to its deadline if that lies ahead, and runs it on the
 * calling thread. The scheduler's mutex guards the map against posts from other threads and is
 * never held while a task runs.
 */
#include "platform/base/test/TaskEnvironment.h"

#include <chrono>
#include <cmath>

#include "platform/base/DispatchInternal.h"

namespace parlix::base::test {

struct TaskEnvironment::Impl {
  std::shared_ptr<detail::MockScheduler> schedulerPtr = std::make_shared<detail::MockScheduler>();
  // Bound to the object above, so it must stay declared after schedulerPtr.
  detail::MockScheduler& scheduler = *schedulerPtr;
  std::shared_ptr<detail::MockScheduler> previous;

  // Runs the earliest task due at or before `limit`; false when there is none.
  bool runOne(int64_t limit) {
    detail::MockScheduler::Item item;
    {
      std::lock_guard lock(scheduler.mutex);
      if (scheduler.items.empty()) return false;
      auto it = scheduler.items.begin();
      if (it->first.first > limit) return false;
      // The clock never goes back: a task due at 3 s that is picked up at 5 s runs with the clock
      // at 5 s.
      if (it->first.first > scheduler.nowMicros.load()) scheduler.nowMicros.store(it->first.first);
      item = std::move(it->second);
      // Taken out before the lock is released, so the task can post or run further tasks itself
      // without being picked twice.
      scheduler.items.erase(it);
    }
    std::shared_ptr<Queue> keep;
    if (item.owned) {
      keep = item.weak.lock();
      // Still true, because an item was used up; false would stop the callers' loops with due
      // tasks left. Otherwise keep holds the queue alive while its task runs.
      if (!keep) return true;  // the queue is gone; so is its task
    }
    item.raw->runTask(item.task);
    return true;
  }
};

TaskEnvironment::TaskEnvironment(double wallStart) : impl_(std::make_unique<Impl>()) {
  impl_->scheduler.wallStart.store(wallStart);
  // Remembered so that environments can nest; the destructor puts it back.
  impl_->previous = detail::mockScheduler();
  detail::setMockScheduler(impl_->schedulerPtr);
}

TaskEnvironment::~TaskEnvironment() {
  decltype(impl_->scheduler.items) dropped;
  {
    std::lock_guard lock(impl_->scheduler.mutex);
    // Swapped out so the tasks are destroyed without the lock, which a post from a capture's
    // destructor would need.
    dropped.swap(impl_->scheduler.items);
  }
  dropped.clear();  // task captures may post again; they land here and are dropped too
  detail::setMockScheduler(impl_->previous);
  std::lock_guard lock(impl_->scheduler.mutex);
  impl_->scheduler.items.clear();
}

void TaskEnvironment::runUntilIdle() {
  // The limit is the current time, so this never moves the clock.
  while (impl_->runOne(impl_->scheduler.nowMicros.load())) {
  }
}

void TaskEnvironment::advance(double seconds) {
  // Fixed once at the start; a negative amount counts as 0. With advance(1.5), a task due at 1.0 s
  // that posts another for 0.3 s later gets that one run too, at 1.3 s.
  int64_t target = impl_->scheduler.nowMicros.load() + std::max<int64_t>(0, std::llround(seconds * 1e6));
  while (impl_->runOne(target)) {
  }
  // A task may itself have advanced the clock beyond target, hence the maximum.
  impl_->scheduler.nowMicros.store(std::max(target, impl_->scheduler.nowMicros.load()));
  runUntilIdle();
}

bool TaskEnvironment::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(std::llround(realTimeoutSeconds * 1e6));
  while (true) {
    runUntilIdle();
    // Called without the lock, so it may post or query the environment. An empty function never
    // counts as done, and the call then lasts until the timeout.
    if (done && done()) return true;
    std::unique_lock lock(impl_->scheduler.mutex);
    auto hasDue = [&] {
      return !impl_->scheduler.items.empty() &&
             impl_->scheduler.items.begin()->first.first <= impl_->scheduler.nowMicros.load();
    };
    if (!hasDue()) {
      // Wake on new posts; poll `done` now and then since it may watch other threads.
      impl_->scheduler.posted.wait_for(lock, std::chrono::milliseconds(5), hasDue);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // runOne() takes this mutex, so it must be free for the last round, which gives tasks that
      // arrived at the deadline their chance.
      lock.unlock();
      runUntilIdle();
      return done && done();
    }
  }
}

bool TaskEnvironment::runUntilAdvancing(const std::function<bool()>& done, double maxMockSeconds,
                                        double realTimeoutSeconds) {
  // An absolute mock time. With 10 s allowed from 0, a task at 4 s is reached, but one at 11 s is
  // not, and the loop then waits in real time.
  int64_t limit = impl_->scheduler.nowMicros.load() + std::llround(maxMockSeconds * 1e6);
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(std::llround(realTimeoutSeconds * 1e6));
  while (true) {
    runUntilIdle();
    if (done && done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    double next = nextTaskDelay();
    if (next >= 0 && impl_->scheduler.nowMicros.load() + std::llround(next * 1e6) <= limit) {
      advance(next);
      continue;
    }
    // Nothing scheduled in mock time: give other threads a moment to post.
    std::unique_lock lock(impl_->scheduler.mutex);
    impl_->scheduler.posted.wait_for(lock, std::chrono::milliseconds(5));
  }
}

void TaskEnvironment::setWallClock(double seconds) {
  // Shifts only the start: at 2 s of mock time, setting 100 stores 98, so now() gives 100 while
  // deadlines and uptime() stay put.
  impl_->scheduler.wallStart.store(seconds - double(impl_->scheduler.nowMicros.load()) / 1e6);
}

double TaskEnvironment::now() const {
  return impl_->scheduler.wallStart.load() + double(impl_->scheduler.nowMicros.load()) / 1e6;
}

double TaskEnvironment::uptime() const {
  return double(detail::kMockUptimeOrigin + impl_->scheduler.nowMicros.load()) / 1e6;
}

size_t TaskEnvironment::pendingTaskCount() const {
  std::lock_guard lock(impl_->scheduler.mutex);
  return impl_->scheduler.items.size();
}

double TaskEnvironment::nextTaskDelay() const {
  std::lock_guard lock(impl_->scheduler.mutex);
  if (impl_->scheduler.items.empty()) return -1;
  int64_t d = impl_->scheduler.items.begin()->first.first - impl_->scheduler.nowMicros.load();
  // An overdue task gives 0, which keeps -1 unambiguous for an empty map.
  return double(std::max<int64_t>(d, 0)) / 1e6;
}

}  // namespace parlix::base::test
