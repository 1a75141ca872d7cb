/*
 * Checks the mapping from status to text, the reporting of changes only, and the path from a
 * notification to the session. Each test gives the manager its own CoreManager and records the
 * session calls in a vector, so the shared settings play no part. The notifier tests set a fake
 * network status and run the task environment until idle to let the notification arrive.
 */
#include "sdk/Core/Manager/ReachabilityManager.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {
namespace reachability_manager_test {

TEST(ReachabilityManagerTest, StatusTextsAndReachableFlag) {
  struct Case {
    int status;
    const char* text;
    bool reachable;
  } cases[] = {
      {0, "", false}, {1, "WiFi", true}, {2, "WWAN", true}, {3, "3G", true}, {4, "2G", true},
      {-1, "", false}, {5, "", false},  // unknown statuses are not a network
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto settings = std::make_shared<CoreManager>(std::nullopt);
    std::vector<bool> told;
    ReachabilityManager manager([&](bool r) { told.push_back(r); }, settings);
    // True even for status 0, because an unset kind is not the same as an empty one.
    EXPECT_TRUE(manager.updateInterfaceWithReachability(c.status));  // nothing stored yet
    EXPECT_EQ(settings->netState(), std::optional<std::string>(c.text));
    EXPECT_EQ(told, std::vector<bool>{c.reachable});
  }
}

TEST(ReachabilityManagerTest, SessionHearsOnlyOfChanges) {
  auto settings = std::make_shared<CoreManager>(std::nullopt);
  std::vector<bool> told;
  ReachabilityManager manager([&](bool r) { told.push_back(r); }, settings);
  for (int status : {1, 1, 0, 0, 2, 3, 3, 0}) manager.updateInterfaceWithReachability(status);
  // The repeats of 1, 0 and 3 are silent, which leaves five calls out of eight. Going from 2 to 3
  // reports true again, since the text changes from "WWAN" to "3G" though the network stays
  // reachable.
  EXPECT_EQ(told, (std::vector<bool>{true, false, true, true, false}));
  EXPECT_EQ(settings->netState(), std::optional<std::string>(""));
}

TEST(ReachabilityManagerTest, CellularIsNotStoredAsWiFi) {
  EXPECT_EQ(ReachabilityManager::netStateForStatus(ReachabilityManager::statusFromNetwork(net::ReachableViaWWAN)),
            "WWAN");
  EXPECT_EQ(ReachabilityManager::netStateForStatus(ReachabilityManager::statusFromNetwork(net::ReachableViaWiFi)),
            "WiFi");
  EXPECT_EQ(ReachabilityManager::netStateForStatus(ReachabilityManager::statusFromNetwork(net::NotReachable)), "");
}

class ReachabilityManagerNotifierTest : public ::testing::Test {
 protected:
  // The test status is static, so it would carry over into later tests if it were not cleared.
  void TearDown() override { net::Reachability::setTestStatus(std::nullopt); }
  base::test::TaskEnvironment env;
};

TEST_F(ReachabilityManagerNotifierTest, FollowsTheReachabilityChanges) {
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  auto settings = std::make_shared<CoreManager>(std::nullopt);
  std::vector<bool> told;
  ReachabilityManager manager([&](bool r) { told.push_back(r); }, settings);
  manager.start(net::Reachability::forInternetConnection());
  // The first reading happens at once.
  EXPECT_EQ(told, std::vector<bool>{true});
  EXPECT_EQ(settings->netState(), std::optional<std::string>("WiFi"));

  net::Reachability::setTestStatus(net::NotReachable);
  // Each change is drained before the next one is set, so both readings are seen separately.
  env.runUntilIdle();
  net::Reachability::setTestStatus(net::ReachableViaWWAN);
  env.runUntilIdle();
  EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(settings->netState(), std::optional<std::string>("WWAN"));

  manager.stop();
  net::Reachability::setTestStatus(net::NotReachable);
  env.runUntilIdle();
  // Still three calls: the change made after stop() is not heard.
  EXPECT_EQ(told.size(), 3u);
}

}  // namespace
}  // namespace parlix
