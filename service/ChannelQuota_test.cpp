#include "service/ChannelQuota.h"

#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::service {
namespace channel_quota_test {

// Items and bytes within any minute, per user; what is refused is not
// counted; a user's count falls as the minute moves on, and users quiet for
// a minute are forgotten.
TEST(ChannelQuotaTest, ItemsAndBytesAreBoundedWithinAnyMinutePerUser) {
  base::test::TaskEnvironment env;
  ChannelQuota quota(5, 1000);
  EXPECT_TRUE(quota.take("a", 3, 300));
  EXPECT_TRUE(quota.take("b", 5, 1000)) << "another user has his own";
  EXPECT_FALSE(quota.take("a", 3, 100)) << "six items";
  EXPECT_FALSE(quota.take("a", 1, 701)) << "1001 bytes";
  EXPECT_TRUE(quota.take("a", 2, 700));
  EXPECT_FALSE(quota.take("a", 1, 0));
  env.advance(30);
  EXPECT_FALSE(quota.take("a", 1, 0)) << "still within the minute";
  env.advance(30);
  EXPECT_TRUE(quota.take("a", 5, 1000)) << "the first items have left the minute";
  EXPECT_EQ(quota.userCount(), 1u) << "b was quiet for a minute";
  env.advance(61);
  EXPECT_TRUE(quota.take("c", 1, 1));
  EXPECT_EQ(quota.userCount(), 1u);

  ChannelQuota open(0, 0);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(open.take("a", 100, 1 << 20));
}

}  // namespace channel_quota_test
}  // namespace parlix::service
