/*
 * Checks the state rules on local objects first: when the received flag turns on and off, which
 * calls are recorded, and how long the log grows. The later tests use the process-wide instance
 * and purge it, once while another thread keeps changing its state. Those tests end with the
 * shared state disconnected, so little carries over from one to the next.
 */
#include "sdk/Core/Manager/StateManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace parlix {
namespace state_manager_test {

TEST(StateManagerTest, ReceivedFlagFollowsStatesThreeAndOne) {
  StateManager s;
  EXPECT_EQ(s.state(), 1);
  EXPECT_FALSE(s.isReceived());

  s.setState(4);
  s.setState(2);
  EXPECT_FALSE(s.isReceived());
  // State 3 is what turns the flag on; the steps through 4 and 2 before it must not.
  s.setState(3);
  EXPECT_TRUE(s.isReceived());
  s.setState(2);
  EXPECT_EQ(s.state(), 2);
  EXPECT_TRUE(s.isReceived()) << "leaving 3 for 2 keeps the flag";
  s.setState(4);
  EXPECT_TRUE(s.isReceived());
  // State 1 goes through the reset, which is the step that turns the flag off again.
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
  // The second 4 above is logged although the state did not move, so the log counts calls and not
  // transitions.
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
    // Cycles through 1, 2, 3, 4, so a log shifted by one entry would differ from the expected
    // values.
    int state = int(i % 4) + 1;
    s.changeState(state);
    expected.push_back(state);
  }
  // 192 changes were made; the first 128 are cut, which leaves the last 64, oldest first, as the
  // log should hold them.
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

// A sign-out purges the shared state while the socket's queue may be inside
// it through a reference: the object must stay alive and only be reset.
TEST(StateManagerTest, PurgeResetsTheInstanceOthersHold) {
  std::shared_ptr<StateManager> held = StateManager::sharedInstancePtr();
  int observed = 0;
  held->setChangeObserverForTesting([&observed](int) { ++observed; });
  held->changeState(3);
  StateManager::purgeSharedInstance();
  // Compares pointers: the purge must hand back the very object held here, not a new one with
  // equal values.
  EXPECT_EQ(StateManager::sharedInstancePtr(), held);
  EXPECT_EQ(held->state(), 1);
  EXPECT_FALSE(held->isReceived());
  EXPECT_TRUE(held->changesForTesting().empty());
  // The observer counted the change to 3 before the purge; this change must not reach it, so the
  // count stays at 1.
  held->changeState(2);
  EXPECT_EQ(observed, 1) << "the observer goes with the purge";
}

TEST(StateManagerTest, ChangesOnAnotherThreadWhileSignOutsPurgeTheSharedInstance) {
  std::atomic<bool> done{false};
  std::thread socket([&done] {
    while (!done) {
      StateManager& state = StateManager::sharedInstance();
      state.changeState(StateManager::kStateConnected);
      state.changeState(StateManager::kStateReceiving);
      int now = state.state();
      // Normally 3, set just above, but 1 when a purge on the main thread got in before the read.
      EXPECT_TRUE(now >= 1 && now <= 3) << now;
      state.changeState(StateManager::kStateDisconnected);
    }
  });
  for (int i = 0; i < 2000; ++i) StateManager::purgeSharedInstance();
  done = true;
  // The thread refers to the local flag, so it has to end before this function returns.
  socket.join();
  StateManager::purgeSharedInstance();
}

}  // namespace
}  // namespace parlix
