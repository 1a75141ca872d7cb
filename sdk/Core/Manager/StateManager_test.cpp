#include "sdk/Core/Manager/StateManager.h"

#include <gtest/gtest.h>

namespace parlix {
namespace state_manager_test {

TEST(StateManagerTest, ReceivedFlagFollowsStatesThreeAndOne) {
  StateManager s;
  EXPECT_EQ(s.state(), 1);
  EXPECT_FALSE(s.isReceived());

  s.setState(4);
  s.setState(2);
  EXPECT_FALSE(s.isReceived());
  s.setState(3);
  EXPECT_TRUE(s.isReceived());
  s.setState(2);
  EXPECT_EQ(s.state(), 2);
  EXPECT_TRUE(s.isReceived()) << "leaving 3 for 2 keeps the flag";
  s.setState(4);
  EXPECT_TRUE(s.isReceived());
  s.setState(1);
  EXPECT_EQ(s.state(), 1);
  EXPECT_FALSE(s.isReceived());
}

TEST(StateManagerTest, ResetIsSilentAndChangesAreReportedInOrderWithRepeats) {
  StateManager s;
  std::vector<int> observed;
  s.setChangeObserverForTesting([&](int v) { observed.push_back(v); });

  s.changeState(4);
  s.changeState(4);
  s.changeState(3);
  s.changeState(2);
  EXPECT_TRUE(s.isReceived());
  s.resetState();
  EXPECT_EQ(s.state(), 1);
  EXPECT_FALSE(s.isReceived());
  s.setState(2);  // plain set: not a reported change

  EXPECT_EQ(observed, (std::vector<int>{4, 4, 3, 2}));
  EXPECT_EQ(s.changesForTesting(), observed);
  s.clearChangesForTesting();
  EXPECT_TRUE(s.changesForTesting().empty());
}

// A long-running client changes state without end: only the latest changes
// are kept.
TEST(StateManagerTest, ChangeLogKeepsOnlyTheLatestChanges) {
  StateManager s;
  std::vector<int> expected;
  for (size_t i = 0; i < 3 * StateManager::kMaxChangesForTesting; ++i) {
    int state = int(i % 4) + 1;
    s.changeState(state);
    expected.push_back(state);
  }
  expected.erase(expected.begin(), expected.end() - long(StateManager::kMaxChangesForTesting));
  EXPECT_EQ(s.changesForTesting(), expected);
}

TEST(StateManagerTest, PurgeGivesAFreshDisconnectedInstance) {
  StateManager::sharedInstance().changeState(3);
  StateManager::purgeSharedInstance();
  EXPECT_EQ(StateManager::sharedInstance().state(), 1);
  EXPECT_FALSE(StateManager::sharedInstance().isReceived());
  EXPECT_TRUE(StateManager::sharedInstance().changesForTesting().empty());
  StateManager::purgeSharedInstance();
}

}  // namespace
}  // namespace parlix
