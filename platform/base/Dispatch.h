#pragma once
// Queues, timers and the main thread.
//
// In production every serial queue owns one thread, the global queue is a small
// pool and the main queue is run by the main thread (MainQueue::run). While a
// test::TaskEnvironment exists every queue posts into its deterministic
// scheduler instead, and tasks run on the test thread only when the test asks.
//
// What mock time cannot show: under a TaskEnvironment `sync` runs the task
// inline on the test thread, so a cross-queue deadlock (a task on A sync-waits
// on B while a task on B sync-waits on A) never happens there, although it
// freezes both queues in production. Code that crosses threads therefore also
// needs a test on real threads (no TaskEnvironment), bounded by a time-out.
// Production code never chains blocking `sync` hops between queues: it hands
// results on with `async`, which keeps the order per queue.
//
// Exceptions: a task that throws inside `sync` ends the wait and the
// exception is rethrown to the caller of `sync`; an `async` task that throws
// is logged with its queue's name and dropped, and the queue goes on with its
// next task.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace parlix::base {

using Task = std::function<void()>;

class QueueBackend;
class Queue;
using QueuePtr = std::shared_ptr<Queue>;

class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  const std::string& name() const { return name_; }

  // Runs the task later, in order with every other task posted to this queue.
  void async(Task task);
  // Runs the task and waits for it; inline when already on this queue (and
  // always inline under a TaskEnvironment: see above). Rethrows whatever the
  // task threw. Blocks the caller: never use it to hop between queues in
  // production code.
  void sync(const Task& task);
  // Runs the task after the delay (seconds, from Clock's monotonic time).
  void after(double seconds, Task task);

  // True while a task of this queue runs on the calling thread.
  bool isCurrent() const;
  // The queue whose task runs on the calling thread, or null.
  static Queue* current();

  // Runs `task` as a task of this queue on the calling thread (schedulers use
  // it). An exception from the task is logged with the queue's name, not
  // rethrown.
  void runTask(const Task& task);
  // `after` in whole microseconds, so that repeated intervals add up exactly.
  void afterMicros(int64_t micros, Task task);

 protected:
  Queue(std::string name, int threads);
  QueueBackend& realBackend();

 private:
  std::string name_;
  int threads_;
  std::once_flag backendOnce_;
  std::shared_ptr<QueueBackend> backend_;  // started on first real use
};

// A named serial queue with its own thread.
class SerialQueue : public Queue {
 public:
  static std::shared_ptr<SerialQueue> make(std::string name);
  explicit SerialQueue(std::string name) : Queue(std::move(name), 1) {}
};

// The main thread's run loop.
class MainQueue : public Queue {
 public:
  static MainQueue& shared();
  static std::shared_ptr<MainQueue> sharedPtr();

  // Runs the main loop on the calling (main) thread until stop() is called.
  void run();
  // Tasks posted so far and not yet run (production loop only).
  size_t pendingCount();
  // Runs due tasks on the calling thread for at most `seconds`, or until
  // `done` answers true (checked after every task). Returns done's last answer.
  bool runFor(double seconds, const std::function<bool()>& done = nullptr);
  void stop();

  MainQueue() : Queue("com.parlix.main-thread", 0) {}
};

inline Queue& mainQueue() { return MainQueue::shared(); }
// The shared concurrent pool.
Queue& globalQueue();
std::shared_ptr<Queue> globalQueuePtr();

// Records the calling thread as the main thread (done by main() and the test main).
void markMainThread();
// True on the main thread outside any other queue's task, or inside a main-queue task.
bool isMainThread();
// True on the thread markMainThread() recorded, whatever queue's task runs on
// it (under a TaskEnvironment every queue's tasks run there).
bool isMainThreadId();

// A one-shot or repeating timer that fires on its queue until invalidated.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  // The timer is scheduled at once; it keeps itself alive while valid.
  static std::shared_ptr<Timer> scheduled(const std::shared_ptr<Queue>& queue, double interval, bool repeats,
                                          std::function<void(Timer&)> action);
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats,
                                          std::function<void(Timer&)> action) {
    return scheduled(MainQueue::sharedPtr(), interval, repeats, std::move(action));
  }

  void invalidate();
  bool isValid() const;
  // Fires now (on the calling thread); a one-shot timer is then invalid.
  void fire();
  double interval() const { return interval_; }
  // Monotonic time (seconds) of the next firing.
  double fireDate() const;

  Timer(std::shared_ptr<Queue> queue, double interval, bool repeats,
        std::function<void(Timer&)> action);

 private:
  void schedule(int64_t dueMicros);
  void onDue(uint64_t generation);

  std::shared_ptr<Queue> queue_;
  double interval_;
  bool repeats_;
  std::function<void(Timer&)> action_;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace parlix::base
