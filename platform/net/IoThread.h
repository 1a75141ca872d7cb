#pragma once
// The one process-wide Asio I/O thread.
//
// Every socket of the process shares one asio::io_context run by one thread.
// Socket state is only touched on that thread, so the sockets need no locks
// around their Asio objects; results go back to each socket's delegate queue.

#include <functional>

namespace asio {
class io_context;
}

namespace parlix::net {

class IoThread {
 public:
  // The shared context. The thread starts on first use.
  static asio::io_context& context();
  // Runs `task` on the I/O thread, in order with everything posted before it.
  static void post(std::function<void()> task);
  // Runs `task` on the I/O thread and waits for it; inline when already there.
  static void runSync(const std::function<void()>& task);
  // True on the I/O thread.
  static bool isCurrent();
  // Stops and joins the thread. Work posted afterwards starts it again, and
  // handlers still pending run then. At exit the thread is stopped for good.
  static void shutdownForTests();
};

}  // namespace parlix::net
