#include "platform/net/IoThread.h"

#include <pthread.h>

#include <asio.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace parlix::net {
namespace io_thread {

struct IoState {
  // Never destroyed: sockets owned by static objects may still refer to the
  // context while the process exits, after the thread is gone.
  asio::io_context context;
  std::mutex mutex;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;
  std::atomic<std::thread::id> threadId{};
  bool exiting = false;
  bool stopping = false;
  std::condition_variable stopped;

  void ensureRunning() {
    if (threadId.load() == std::this_thread::get_id()) return;  // on it already
    std::unique_lock lock(mutex);
    // Never two threads running the context: wait for a stop in progress.
    stopped.wait(lock, [this] { return !stopping; });
    if (thread.joinable() || exiting) return;
    context.restart();
    work.emplace(asio::make_work_guard(context));
    thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "parlix.io");
      // Wait until the starter has published our id, so isCurrent() is
      // right from the first handler on.
      { std::lock_guard started(mutex); }
      context.run();
    });
    threadId.store(thread.get_id());
  }

  void stop(bool forGood) {
    std::unique_lock lock(mutex);
    if (forGood) exiting = true;
    if (!thread.joinable() || stopping) return;
    stopping = true;
    work.reset();
    context.stop();
    std::thread joining = std::move(thread);
    lock.unlock();
    if (joining.get_id() == std::this_thread::get_id()) {
      joining.detach();  // stopped from one of its own handlers
    } else {
      joining.join();
    }
    lock.lock();
    threadId.store(std::thread::id{});
    stopping = false;
    stopped.notify_all();
  }
};

IoState& state() {
  static IoState* s = [] {
    auto* created = new IoState;
    std::atexit([] { state().stop(true); });
    return created;
  }();
  return *s;
}

}  // namespace io_thread

asio::io_context& IoThread::context() {
  auto& s = io_thread::state();
  s.ensureRunning();
  return s.context;
}

void IoThread::post(std::function<void()> task) {
  asio::post(context(), std::move(task));
}

void IoThread::runSync(const std::function<void()>& task) {
  if (isCurrent()) {
    task();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post([&task, done] {
    task();
    done->set_value();
  });
  finished.wait();
}

bool IoThread::isCurrent() {
  return io_thread::state().threadId.load() == std::this_thread::get_id();
}

void IoThread::shutdownForTests() { io_thread::state().stop(false); }

}  // namespace parlix::net
