#include "platform/base/Dispatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/DispatchInternal.h"
#include "platform/base/Log.h"

namespace parlix::base {

namespace detail {

namespace dispatch {
// A plain lock, not std::atomic<std::shared_ptr>: the library's form reads
// the pointer under a spin bit it releases relaxed, which orders nothing for
// the next writer.
std::mutex gMockMutex;
std::shared_ptr<MockScheduler> gMock;
std::atomic<bool> gMockActive{false};  // cheap check before the lock
}  // namespace dispatch

std::shared_ptr<MockScheduler> mockScheduler() {
  if (!dispatch::gMockActive.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(dispatch::gMockMutex);
  return dispatch::gMock;
}

void setMockScheduler(std::shared_ptr<MockScheduler> scheduler) {
  dispatch::gMockActive.store(scheduler != nullptr, std::memory_order_release);
  std::shared_ptr<MockScheduler> previous;
  std::lock_guard lock(dispatch::gMockMutex);
  previous = std::exchange(dispatch::gMock, std::move(scheduler));
}

void MockScheduler::post(Queue* queue, int64_t delayMicros, Task task) {
  Item item;
  item.weak = queue->weak_from_this();
  item.owned = !item.weak.expired();
  item.raw = queue;
  item.task = std::move(task);
  {
    std::lock_guard lock(mutex);
    int64_t due = nowMicros.load() + std::max<int64_t>(0, delayMicros);
    items.emplace(std::make_pair(due, sequence++), std::move(item));
  }
  posted.notify_all();
}

}  // namespace detail

namespace dispatch {

thread_local Queue* tCurrentQueue = nullptr;
std::atomic<std::thread::id> gMainThreadId{};

// Makes `queue` the calling thread's current queue until the scope ends, also
// when the task inside it throws.
class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(Queue* queue) : saved_(tCurrentQueue) { tCurrentQueue = queue; }
  ~CurrentQueueScope() { tCurrentQueue = saved_; }
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

 private:
  Queue* saved_;
};

int64_t toMicros(double seconds) {
  if (!(seconds > 0)) return 0;
  return int64_t(std::llround(seconds * 1e6));
}

}  // namespace dispatch

// A real run loop: a deadline-ordered task list served by `threads` threads
// (none for the main queue, whose loop is run by the main thread itself).
class QueueBackend : public std::enable_shared_from_this<QueueBackend> {
 public:
  QueueBackend(Queue* queue, int threads) : queue_(queue), threadCount_(threads) {}

  void start() {
    for (int i = 0; i < threadCount_; ++i) {
      threads_.emplace_back([self = shared_from_this()] { self->workerLoop(); });
    }
  }

  void stopAndJoin() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      tasks_.clear();
    }
    cv_.notify_all();
    for (auto& t : threads_) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();  // the queue is released by one of its own tasks
      } else if (t.joinable()) {
        t.join();
      }
    }
    threads_.clear();
  }

  void post(int64_t dueMicros, Task task) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && threadCount_ > 0) return;
      tasks_.emplace(std::make_pair(dueMicros, sequence_++), std::move(task));
    }
    cv_.notify_one();
  }

  size_t pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  // Main-loop form: serve tasks on the calling thread until the deadline
  // (monotonic micros), `stop`, or `done` answers true.
  bool serve(int64_t deadlineMicros, const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    stopRequested_ = false;
    while (true) {
      if (done) {
        lock.unlock();
        bool finished = done();
        lock.lock();
        if (finished) return true;
      }
      if (stopRequested_) return false;
      int64_t now = Clock::uptimeMicros();
      if (now >= deadlineMicros) return false;
      if (!tasks_.empty() && tasks_.begin()->first.first <= now) {
        Task task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        lock.unlock();
        queue_->runTask(task);
        task = nullptr;
        lock.lock();
        continue;
      }
      int64_t wake = deadlineMicros;
      if (!tasks_.empty()) wake = std::min(wake, tasks_.begin()->first.first);
      // Poll `done` now and then: it may depend on other threads.
      if (done) wake = std::min(wake, now + 10'000);
      cv_.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(wake - now, 0)));
    }
  }

  void requestStop() {
    {
      std::lock_guard lock(mutex_);
      stopRequested_ = true;
    }
    cv_.notify_all();
  }

 private:
  void workerLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (tasks_.empty()) {
        cv_.wait(lock);
        continue;
      }
      int64_t now = Clock::uptimeMicros();
      int64_t due = tasks_.begin()->first.first;
      if (due > now) {
        cv_.wait_for(lock, std::chrono::microseconds(due - now));
        continue;
      }
      Task task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
      Queue* queue = queue_;
      lock.unlock();
      queue->runTask(task);
      task = nullptr;  // release captures outside the lock
      lock.lock();
    }
  }

  Queue* queue_;
  int threadCount_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::pair<int64_t, uint64_t>, Task> tasks_;
  uint64_t sequence_ = 0;
  bool stopping_ = false;
  bool stopRequested_ = false;
  std::vector<std::thread> threads_;
};

Queue::Queue(std::string name, int threads) : name_(std::move(name)), threads_(threads) {}

Queue::~Queue() {
  if (backend_) backend_->stopAndJoin();
}

QueueBackend& Queue::realBackend() {
  std::call_once(backendOnce_, [this] {
    backend_ = std::make_shared<QueueBackend>(this, threads_);
    backend_->start();
  });
  return *backend_;
}

void Queue::async(Task task) { afterMicros(0, std::move(task)); }

void Queue::after(double seconds, Task task) { afterMicros(dispatch::toMicros(seconds), std::move(task)); }

void Queue::afterMicros(int64_t micros, Task task) {
  if (!task) return;
  if (auto mock = detail::mockScheduler()) {
    mock->post(this, micros, std::move(task));
    return;
  }
  realBackend().post(Clock::uptimeMicros() + std::max<int64_t>(0, micros), std::move(task));
}

void Queue::sync(const Task& task) {
  if (!task) return;
  if (isCurrent() || detail::mockScheduler()) {
    dispatch::CurrentQueueScope scope(this);
    task();  // an exception goes straight to the caller
    return;
  }
  // The task's exception is kept in this frame and rethrown here. The worker
  // leaves its handler before it releases the waiter, so it holds no
  // reference to the exception once the caller runs: the caller alone frees
  // it (std::promise::set_exception would drop the worker's copy afterwards).
  std::exception_ptr failure;
  std::promise<void> done;
  auto future = done.get_future();
  async([&] {
    // The waiter must be released however the task ends.
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    done.set_value();
  });
  future.get();
  if (failure) std::rethrow_exception(failure);
}

bool Queue::isCurrent() const { return dispatch::tCurrentQueue == this; }

Queue* Queue::current() { return dispatch::tCurrentQueue; }

void Queue::runTask(const Task& task) {
  dispatch::CurrentQueueScope scope(this);
  // A task must not take its queue down with it, but nobody waits for an
  // async task, so its exception is logged here and goes no further.
  try {
    task();
  } catch (const std::exception& e) {
    PLX_LOG_ERROR("task on queue \"{}\" threw: {}", name_, e.what());
  } catch (...) {
    PLX_LOG_ERROR("task on queue \"{}\" threw a non-standard exception", name_);
  }
}

std::shared_ptr<SerialQueue> SerialQueue::make(std::string name) {
  return std::make_shared<SerialQueue>(std::move(name));
}

namespace dispatch {
// Never destroyed: objects that outlive it at exit (shared instances made
// before it) still post to it from their destructors.
std::shared_ptr<MainQueue>& mainQueueStorage() {
  static auto* queue = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
  return *queue;
}
}  // namespace dispatch

MainQueue& MainQueue::shared() { return *dispatch::mainQueueStorage(); }
std::shared_ptr<MainQueue> MainQueue::sharedPtr() { return dispatch::mainQueueStorage(); }

void MainQueue::run() { realBackend().serve(INT64_MAX, nullptr); }

bool MainQueue::runFor(double seconds, const std::function<bool()>& done) {
  return realBackend().serve(Clock::uptimeMicros() + dispatch::toMicros(seconds), done);
}

void MainQueue::stop() { realBackend().requestStop(); }

size_t MainQueue::pendingCount() { return realBackend().pending(); }

namespace dispatch {
class GlobalQueue : public Queue {
 public:
  GlobalQueue() : Queue("com.parlix.global", 4) {}
};
}  // namespace dispatch

std::shared_ptr<Queue> globalQueuePtr() {
  static std::shared_ptr<Queue> queue = std::make_shared<dispatch::GlobalQueue>();
  return queue;
}

Queue& globalQueue() { return *globalQueuePtr(); }

void markMainThread() { dispatch::gMainThreadId.store(std::this_thread::get_id()); }

bool isMainThread() {
  if (dispatch::tCurrentQueue) return dispatch::tCurrentQueue == &MainQueue::shared();
  return std::this_thread::get_id() == dispatch::gMainThreadId.load();
}

bool isMainThreadId() { return std::this_thread::get_id() == dispatch::gMainThreadId.load(); }

// ---- Timer ----

struct Timer::State {
  std::mutex mutex;
  bool valid = true;
  uint64_t generation = 0;
  int64_t dueMicros = 0;
};

Timer::Timer(std::shared_ptr<Queue> queue, double interval, bool repeats,
             std::function<void(Timer&)> action)
    : queue_(std::move(queue)),
      interval_(std::max(interval, 0.0001)),
      repeats_(repeats),
      action_(std::move(action)),
      state_(std::make_shared<State>()) {}

std::shared_ptr<Timer> Timer::scheduled(const std::shared_ptr<Queue>& queue, double interval, bool repeats,
                                        std::function<void(Timer&)> action) {
  auto timer = std::make_shared<Timer>(queue ? queue : MainQueue::sharedPtr(), interval, repeats,
                                       std::move(action));
  timer->schedule(Clock::uptimeMicros() + dispatch::toMicros(timer->interval_));
  return timer;
}

void Timer::schedule(int64_t dueMicros) {
  uint64_t generation;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->valid) return;
    generation = ++state_->generation;
    state_->dueMicros = dueMicros;
  }
  // The pending task keeps the timer alive, as a run loop keeps its timers.
  queue_->afterMicros(dueMicros - Clock::uptimeMicros(),
                      [self = shared_from_this(), generation] { self->onDue(generation); });
}

void Timer::onDue(uint64_t generation) {
  int64_t due;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->valid || generation != state_->generation) return;
    due = state_->dueMicros;
  }
  if (repeats_) {
    int64_t step = dispatch::toMicros(interval_);
    int64_t next = due + step;
    int64_t now = Clock::uptimeMicros();
    if (next <= now) next += ((now - next) / step + 1) * step;  // missed firings are skipped
    schedule(next);
  } else {
    std::lock_guard lock(state_->mutex);
    state_->valid = false;
  }
  if (action_) action_(*this);
}

void Timer::invalidate() {
  std::lock_guard lock(state_->mutex);
  state_->valid = false;
  ++state_->generation;
}

bool Timer::isValid() const {
  std::lock_guard lock(state_->mutex);
  return state_->valid;
}

void Timer::fire() {
  if (!isValid()) return;
  if (!repeats_) invalidate();
  if (action_) action_(*this);
}

double Timer::fireDate() const {
  std::lock_guard lock(state_->mutex);
  return double(state_->dueMicros) / 1e6;
}

}  // namespace parlix::base
