// The friends' timeline tab's entry to "my messages": shown with the number
// of unread notices, following the message manager's changes, and opening
// the notices.

#include "feeds/timelines/FriendsTimelineViewController.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "platform/ui/Label.h"

namespace parlix::test {
namespace friends_timeline_view_controller_test {

class FriendsTimelineEntryTest : public ShellEngineTest {
 protected:
  void SetUp() override {
    ShellEngineTest::SetUp();
    KRMsgManager::purgeSharedInstance();
    // The first visit's guide would cover the header.
    KRUserGuideConfig::setNewGuideShowYES(FriendsTimelineViewController::kGuideKey);
  }
  void TearDown() override {
    root.reset();
    KRMsgManager::purgeSharedInstance();
    ShellEngineTest::TearDown();
  }
  std::shared_ptr<KRConversationInfo> myMessages(int unread) {
    auto& msg = KRMsgManager::shareInstance();
    auto c = msg.getConversationByUserId("3");
    if (!c) {
      c = KRConversationInfo::initWithUser("3", "3");
      msg.insertConversation(c);
    }
    c->unreadedNum = unread;
    return c;
  }
  std::string entry() const {
    return root->messageContainerView->isHidden() ? "" : root->messageTipLabel->text();
  }

  std::shared_ptr<FriendsTimelineViewController> root = std::make_shared<FriendsTimelineViewController>();
};

TEST_F(FriendsTimelineEntryTest, TheEntryCountsUnreadNoticesAndFollowsTheirChanges) {
  // The manager keeps listeners only once signed in.
  KRMsgManager::shareInstance().login();
  showInNavigation(root);
  EXPECT_EQ(entry(), "") << "no conversation yet";

  auto mine = myMessages(2);
  KRMsgManager::shareInstance().changeMsgNotifyStyle(mine);
  driver.settle();
  EXPECT_EQ(entry(), "2条新消息");
  screenshot("friends_timeline_message_entry");

  // Another conversation's change leaves the entry alone.
  auto chat = KRConversationInfo::initWithUser("20002", "Mei");
  KRMsgManager::shareInstance().insertConversation(chat);
  mine->unreadedNum = 5;
  KRMsgManager::shareInstance().changeMsgNotifyStyle(chat);
  EXPECT_EQ(entry(), "2条新消息");

  KRMsgManager::shareInstance().setMsgReadedForConversation(mine);
  EXPECT_EQ(entry(), "");
}

TEST_F(FriendsTimelineEntryTest, TheEntryOpensMyMessages) {
  myMessages(3);
  showInNavigation(root);
  ASSERT_EQ(entry(), "3条新消息");
  ASSERT_TRUE(driver.tap("3条新消息"));
  driver.settle();
  auto top = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(top);
  auto args = top->args(KRScreenFactories::kSysNotify);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->uid, "3");
  EXPECT_TRUE(top->hidesBottomBarWhenPushed());
}

}  // namespace friends_timeline_view_controller_test
}  // namespace parlix::test
