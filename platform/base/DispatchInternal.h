#pragma once
// Shared between Dispatch.cpp, Clock.cpp and the TaskEnvironment; not public.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/Dispatch.h"

namespace parlix::base::detail {

// The deterministic scheduler every queue posts into while a TaskEnvironment exists.
struct MockScheduler {
  struct Item {
    std::weak_ptr<Queue> weak;
    Queue* raw = nullptr;
    bool owned = false;  // the queue was held by a shared_ptr when posted
    Task task;
  };

  std::mutex mutex;
  std::condition_variable posted;
  std::map<std::pair<int64_t, uint64_t>, Item> items;  // (due, sequence)
  uint64_t sequence = 0;
  std::atomic<int64_t> nowMicros{0};
  std::atomic<double> wallStart{0};

  void post(Queue* queue, int64_t delayMicros, Task task);
};

// A copy keeps the scheduler alive for a poster on another thread while the
// environment that owns it is being destroyed; its late posts are dropped.
std::shared_ptr<MockScheduler> mockScheduler();
void setMockScheduler(std::shared_ptr<MockScheduler> scheduler);

// Monotonic origin added to mock uptime so that it never starts at zero.
inline constexpr int64_t kMockUptimeOrigin = 1'000'000'000;

}  // namespace parlix::base::detail
