// Start-up work queued behind the first frame.

#include "Utils/Shell/KRLaunchTasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace kr_launch_tasks_test {

// Each test gets a fresh recorder, but the queue under test is process-wide, so it is reset both
// before and after.
class KRLaunchTasksTest : public ::testing::Test {
 protected:
  void SetUp() override { KRLaunchTasks::reset(); }
  void TearDown() override { KRLaunchTasks::reset(); }
  base::test::TaskEnvironment env_;
  std::vector<std::string> ran_;
  // The returned task appends its name to ran_, which makes both the order and any repeated run
  // visible.
  std::function<void()> record(std::string name) {
    return [this, name] { ran_.push_back(name); };
  }
};

TEST_F(KRLaunchTasksTest, TasksWaitForTheFirstFrameThenRunInOrderOnTheNextTurn) {
  KRLaunchTasks::afterFirstFrame("stickers", record("stickers"));
  KRLaunchTasks::afterFirstFrame("calls", record("calls"));
  // Draining the main queue here shows that the tasks wait for the frame itself and not merely for
  // another turn.
  env_.runUntilIdle();
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(KRLaunchTasks::pendingNames(), (std::vector<std::string>{"stickers", "calls"}));

  KRLaunchTasks::firstFrameShown();
  // Not inside the frame's own turn.
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(KRLaunchTasks::pendingNames().empty());
  env_.runUntilIdle();
  EXPECT_EQ(ran_, (std::vector<std::string>{"stickers", "calls"}));

  // Queued later: the next turn, once; a second first frame runs nothing again.
  KRLaunchTasks::afterFirstFrame("matcher", record("matcher"));
  KRLaunchTasks::firstFrameShown();
  env_.runUntilIdle();
  EXPECT_EQ(ran_, (std::vector<std::string>{"stickers", "calls", "matcher"}));
}

TEST_F(KRLaunchTasksTest, ResetDropsWhatAnEarlierLaunchQueued) {
  KRLaunchTasks::afterFirstFrame("queued", record("queued"));
  KRLaunchTasks::firstFrameShown();
  // The frame has already been shown, so this task is posted at once, like the one before it.
  // Clearing the pending list could not stop either; the changed generation does.
  KRLaunchTasks::afterFirstFrame("waiting", record("waiting"));
  KRLaunchTasks::reset();
  EXPECT_FALSE(KRLaunchTasks::hasShownFirstFrame());
  env_.runUntilIdle();
  EXPECT_TRUE(ran_.empty());
}

}  // namespace kr_launch_tasks_test
}  // namespace parlix
