#pragma once
// A loopback HTTP server for tests (header only: tests link cpp-httplib, the
// library does not). Bound to 127.0.0.1 on a free port when started, served
// from its own thread, stopped by stop() or the destructor.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace parlix::net::test {

class TestHttpServer {
 public:
  TestHttpServer() {
    // Enough workers for every handler a test keeps blocked at once.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Idle client connections hold a worker; keep stop() quick.
    server_.set_keep_alive_timeout(1);
    server_.set_tcp_nodelay(true);
  }
  ~TestHttpServer() { stop(); }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  httplib::Server& server() { return server_; }
  httplib::Server* operator->() { return &server_; }

  // Register handlers first, then start.
  bool start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs would be lost, so wait for it.
    while (!server_.is_running()) std::this_thread::yield();
    return true;
  }

  void stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
};

// Lets a handler wait for the test (or at most `maxSeconds`), so a slow
// handler never holds the test longer than the test needs.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(double maxSeconds) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(maxSeconds), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace parlix::net::test
