#include "platform/net/HttpServerLimits.h"

#include <sys/socket.h>

#include <httplib.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace parlix::net {
namespace http_server_limits {

// Starts a thread whenever a job waits and no thread is idle, up to `max`.
// The library's own pool has a fixed handful, which a few event streams or
// slow clients fill.
class GrowingPool : public httplib::TaskQueue {
 public:
  explicit GrowingPool(size_t max) : max_(max < 1 ? 1 : max) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < max_) {
      threads_.emplace_back([this] { run(); });
    } else {
      wake_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping, nothing left
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  const size_t max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;  // only grows; joined at shutdown
  size_t idle_ = 0;
  bool stopping_ = false;
};

void split(double seconds, time_t& sec, time_t& usec) {
  if (!(seconds > 0)) seconds = 0.001;
  sec = time_t(seconds);
  usec = time_t(std::lround((seconds - double(sec)) * 1e6));
}

}  // namespace http_server_limits

void applyLimits(httplib::Server& server, const HttpServerLimits& limits) {
  const size_t workers = limits.maxWorkers;
  server.new_task_queue = [workers] { return new http_server_limits::GrowingPool(workers); };
  time_t sec = 0, usec = 0;
  http_server_limits::split(limits.readTimeout, sec, usec);
  server.set_read_timeout(sec, usec);
  server.set_keep_alive_timeout(sec < 1 ? 1 : sec);
  http_server_limits::split(limits.writeTimeout, sec, usec);
  server.set_write_timeout(sec, usec);
}

uint16_t bindWithBacklog(httplib::Server& server, const std::string& address, uint16_t port, int backlog) {
  // The library listens with a backlog of 5; the socket it made is widened
  // once bound (listen() again on a listening socket only changes that).
  auto fd = std::make_shared<int>(-1);
  server.set_socket_options([fd](socket_t sock) {
    httplib::default_socket_options(sock);
    *fd = int(sock);
  });
  const int bound = port ? (server.bind_to_port(address, port) ? port : -1) : server.bind_to_any_port(address);
  if (bound <= 0 || bound > 65535) return 0;
  if (*fd >= 0 && backlog > 0) ::listen(*fd, backlog);
  return uint16_t(bound);
}

}  // namespace parlix::net
