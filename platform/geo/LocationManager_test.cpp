// Position requests answered by injected fixes, failures and empty updates.

#include "platform/geo/LocationManager.h"

#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::geo {
namespace location_manager_test {

TEST(LocationManagerTest, WaitingRequestsGetTheNextAnswerOnTheMainQueue) {
  base::test::TaskEnvironment env;
  LocationManager manager;
  std::vector<std::string> heard;
  auto record = [&](const std::optional<Coordinate>& fix, const std::optional<base::Error>& error) {
    heard.push_back(fix ? std::to_string(int(fix->latitude)) : error ? "error" : "empty");
  };
  manager.injectFix({1, 1});  // nobody waits: dropped
  manager.requestLocation(record);
  manager.requestLocation(record);
  manager.injectFix({39.9, 116.4});
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(manager.pendingRequestCount(), 0u);
  env.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"39", "39"}));
  manager.requestLocation(record);
  manager.injectFailure(base::Error::make("geo", 1, "denied"));
  manager.requestLocation(record);
  manager.injectEmptyUpdate();
  env.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"39", "39", "error", "empty"}));
}

}  // namespace
}  // namespace parlix::geo
