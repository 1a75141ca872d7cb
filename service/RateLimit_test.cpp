/*
 * Checks the limiter's count when threads compete for it and the moment at which an old call stops
 * counting.
 */
#include "service/RateLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::service {
namespace rate_limit_test {

// The HTTP server's threads share one limit: together they get exactly it.
TEST(RateLimitTest, CallersOnManyThreadsGetExactlyTheLimit) {
  RateLimit limit(50, 3600);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  // 8 threads of 20 calls make 160 attempts, so 110 must be refused; the hour-long window keeps
  // early ones from expiring meanwhile.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) taken += limit.take("127.0.0.1") ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), 50);
  EXPECT_TRUE(limit.take("10.0.0.1")) << "another caller has a share of its own";
}

TEST(RateLimitTest, TheWindowSlides) {
  base::test::TaskEnvironment env;
  RateLimit limit(2, 60);
  EXPECT_TRUE(limit.take("a"));
  env.advance(30);
  EXPECT_TRUE(limit.take("a"));
  EXPECT_FALSE(limit.take("a"));
  // At 60 s the call made at 0 is exactly one window old and is dropped, since the comparison is
  // >=. The calls at 30 and 60 then fill the limit of 2.
  env.advance(30);
  EXPECT_TRUE(limit.take("a")) << "the first has left the window";
  EXPECT_FALSE(limit.take("a"));
}

}  // namespace rate_limit_test
}  // namespace parlix::service
