/*
 * Checks the shared I/O thread from the outside: posted work runs in order and off the test's own
 * thread, a nested synchronous call runs inline, and a timer armed before a stop still fires after
 * the restart.
 */
#include "platform/net/IoThread.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace parlix::net {
namespace io_thread_test {

TEST(IoThread, RunsPostedWorkInOrderOnItsOwnThread) {
  EXPECT_FALSE(IoThread::isCurrent());
  std::vector<int> order;  // touched only on the I/O thread until runSync returns
  std::atomic<int> offThread{0};
  std::thread::id ioId;
  for (int i = 0; i < 200; ++i) {
    IoThread::post([&, i] {
      if (!IoThread::isCurrent()) ++offThread;
      if (i == 0) ioId = std::this_thread::get_id();
      order.push_back(i);
    });
  }
  // Queued behind the 200 posts, this empty task is a barrier: once it returns they have all run,
  // so `order` and `ioId` can be read here without a lock.
  IoThread::runSync([] {});
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(order[size_t(i)], i);
  EXPECT_EQ(offThread.load(), 0);
  EXPECT_NE(ioId, std::this_thread::get_id());
}

TEST(IoThread, RunSyncRunsInlineWhenAlreadyOnTheThread) {
  std::vector<std::string> log;
  IoThread::runSync([&] {
    // asio::post never runs a handler inline, so this one waits until the outer task has returned
    // and logs last.
    IoThread::post([&] { log.push_back("posted"); });
    IoThread::runSync([&] { log.push_back("nested"); });  // must not wait for itself
    log.push_back("outer");
  });
  IoThread::runSync([] {});
  EXPECT_EQ(log, (std::vector<std::string>{"nested", "outer", "posted"}));
}

TEST(IoThread, StartsAgainAfterShutdownAndKeepsPendingWork) {
  auto fired = std::make_shared<std::promise<bool>>();
  auto timer = std::make_shared<asio::steady_timer>(IoThread::context(), std::chrono::milliseconds(20));
  // The handler holds `timer` itself, which keeps the timer alive while the wait is pending.
  timer->async_wait([fired, timer](const asio::error_code& ec) { fired->set_value(!ec); });
  IoThread::shutdownForTests();
  EXPECT_FALSE(IoThread::isCurrent());

  // The next use brings the thread back, and the timer armed before still fires.
  bool ran = false;
  IoThread::runSync([&] { ran = IoThread::isCurrent(); });
  EXPECT_TRUE(ran);
  auto result = fired->get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

}  // namespace
}  // namespace parlix::net
