#include "service/RouteSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace parlix::service {
namespace route_support_test {

// The HTTP server's request threads write member and group dates at once.
// First in the file: the process's first dates are the ones written at once.
TEST(ServiceDateTest, RequestThreadsWriteDatesAtOnce) {
  constexpr int kThreads = 6;
  std::vector<std::vector<std::string>> written(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&written, &ready, t] {
      // All start together: the first dates of the process come at once.
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) written[t].push_back(serviceDate(1306864015 + 86400 * t));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    const std::string expected = serviceDate(1306864015 + 86400 * t);
    for (const auto& text : written[t]) ASSERT_EQ(text, expected) << t;
  }
  EXPECT_EQ(written[2].front(), "Thu Jun 02 17:46:55 +0000 2011");
}

TEST(ServiceDateTest, WritesTheServicesFormatInUtc) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "Thu Jan 01 00:00:00 +0000 1970"},
      {1306864015, "Tue May 31 17:46:55 +0000 2011"},
      {1718496070, "Sun Jun 16 00:01:10 +0000 2024"},
      // The last second of a leap year's last day.
      {1735689599, "Tue Dec 31 23:59:59 +0000 2024"},
  };
  for (const auto& c : cases) EXPECT_EQ(serviceDate(c.seconds), c.text) << c.seconds;
}

}  // namespace route_support_test
}  // namespace parlix::service
