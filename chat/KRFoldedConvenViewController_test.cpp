/*
 * Drives the chat-room list and the shielded-group list through their table and swipe calls, with
 * prepared conversations and scripted service replies. Each test sets up its data before open(),
 * because the rows are loaded when the screen is shown, and the helpers then work on the screen
 * opened last. The tests check order and filtering, refresh timing, what a tapped row passes to
 * the chat, and what deleting or cancelling leaves behind.
 */
#include "chat/KRFoldedConvenViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chat/ConversationCell.h"
#include "chat/KRChatroomConvenViewController.h"
#include "chat/KRShieldedConvenViewController.h"
#include "chat/test/ConversationListTest.h"
#include "platform/ui/ActionSheet.h"

namespace parlix::test {
namespace kr_folded_conven_view_controller_test {

using ::testing::ElementsAre;

class FoldedListTest : public ConversationListTest {
 protected:
  // Returns the concrete screen for calls only it has, and keeps it in list as the common base for
  // the helpers.
  template <class Screen>
  std::shared_ptr<Screen> open() {
    auto screen = std::make_shared<Screen>();
    showInNavigation(screen);
    list = screen;
    return screen;
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& c : list->rows()) out.push_back(c->peerId);
    return out;
  }
  // The delegate method is called directly, so the row needs no visible cell.
  void tapRow(int row) {
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), ui::IndexPath{0, row});
    driver.settle();
  }
  std::shared_ptr<ConversationCell> cellAt(int row) {
    // Gives null if the table has no cell there or one of another class, so callers can assert on
    // it.
    return std::dynamic_pointer_cast<ConversationCell>(list->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
  }

  std::shared_ptr<KRFoldedConvenViewController> list;
};

TEST_F(FoldedListTest, ChatRoomsListPinnedFirstWithTheirOnlineCounts) {
  room("G1", 100);
  room("G2", 300);
  room("G3", 50);
  conv("20002", 400);
  // G3 is the oldest room, so only the pin can put it first. The newest conversation, 20002, is no
  // room and must not appear.
  pin("G3");
  auto screen = open<KRChatroomConvenViewController>();
  EXPECT_EQ(screen->title(), "聊天室");
  EXPECT_EQ(rows(), (std::vector<std::string>{"G3", "G2", "G1"}));
  // The ids go out in row order without their "G".
  EXPECT_EQ(sentField("/groupuser/get_member_num_in_group", "gidList"), "3,2,1");
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/get_member_num_in_group", ok({{"3", 4}, {"2", "x"}})));
  EXPECT_EQ(manager_->getConversationByUserId("G3")->membersNum, 4u);
  EXPECT_EQ(manager_->getConversationByUserId("G2")->membersNum, 0u) << "not a number";
  EXPECT_EQ(manager_->getConversationByUserId("G1")->membersNum, 0u) << "missing";
  EXPECT_EQ(screen->getIndexOfConversation("G2"), 1);
  EXPECT_EQ(screen->getIndexOfConversation("G9"), -1);
  screenshot("chat-room-list");

  // A reply whose status says failure changes nothing.
  manager_->getConversationByUserId("G3")->membersNum = 9;
  screen->getAllChatRoomOnlineNumber();
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/get_member_num_in_group", {{"apistatus", "0"}, {"result", {{"3", 1}}}}));
  // Nine differs from the earlier 4 and from the 1 in the reply, so a count that was applied or
  // cleared would show.
  EXPECT_EQ(manager_->getConversationByUserId("G3")->membersNum, 9u);
}

// As in the messages tab: a sender the cache knows by the avatar only is
// filled in while the table asks for the row; the change that announces must
// not rebuild the rows under it.
TEST_F(FoldedListTest, ASenderTakenFromTheCacheWhileARowIsMadeLeavesTheRowsWhole) {
  cacheUser("20005", "");
  auto latest = shielded("G1", 100)->latestMsg();
  // A message of the user's own, or one without a sender id, would skip the sender lookup and test
  // nothing.
  latest->isSender = false;
  latest->senderUserId = "20005";
  shielded("G2", 50);
  auto screen = open<KRShieldedConvenViewController>();
  EXPECT_EQ(rows(), (std::vector<std::string>{"G1", "G2"}));
  // Asking for the cell runs the lookup, and with it the announced change, in the middle of making
  // a row.
  EXPECT_TRUE(cellAt(0));
  EXPECT_EQ(sentCount("/users/show"), 0u) << "the cache answers";
}

TEST_F(FoldedListTest, ThreeQuickChangesGiveOneMoreRefreshAfterTheSecond) {
  auto c = room("G1", 100);
  auto screen = open<KRChatroomConvenViewController>();
  // Opening the screen counts as a rebuild too, so the checks below are relative to this number.
  const int loaded = screen->rebuildCountForTesting();
  manager_->updateConversation(c);
  // The first change is applied at once. The second, still at 0 s, starts the wait, and the third
  // at 0.1 s joins it.
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 1);
  manager_->updateConversation(c);
  env_.advance(0.1);
  manager_->updateConversation(c);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 1);
  // The clock stands at 0.29 s here and at 0.31 s after the next step, on either side of the 0.3 s
  // delay.
  env_.advance(0.19);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 1);
  env_.advance(0.02);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 2) << "0.3 s after the second";
  env_.advance(1);
  // The third change was covered by the delayed rebuild and brings none of its own.
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 2);
}

TEST_F(FoldedListTest, ARoomIsJoinedAgainBeforeItOpensUnderItsChatId) {
  room("G7", 100);
  group("7", "Room", KRGroupInfo::kCatChatRoom, "Ignore");
  open<KRChatroomConvenViewController>();
  tapRow(0);
  ASSERT_TRUE(lastSent("/groupapply/add"));
  // A refusal because the user is already in the room still opens the chat. The other failure
  // further down shows an alert and stays on the list.
  ASSERT_NO_FATAL_FAILURE(answer("/groupapply/add", failure("20703", "你已经在聊天室中")));
  auto chat = topPlaceholder();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->className(), "ChatViewController");
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->peerId, "G7");
  // The conversation was made without a name; "Room" comes from the group record.
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->peerName, "Room");
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->conversationType, KRConversationInfo::kTypeChatRoom);
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->chatDelegate.lock(), list);
  nav->popToRootViewController(false);
  driver.settle();

  tapRow(0);
  ASSERT_NO_FATAL_FAILURE(answer("/groupapply/add", failure("20704", "该群组已被群主解散")));
  EXPECT_THAT(alertMessages(), ElementsAre("加入聊天室失败, 该群组已被群主解散"));
  EXPECT_EQ(nav->topViewController(), list);
}

TEST_F(FoldedListTest, DeletingARoomLeavesItOnTheServiceFirst) {
  room("G7", 100);
  // The second room shows that only the tapped one goes.
  room("G8", 50);
  group("7", "Room", KRGroupInfo::kCatChatRoom, "remind");
  auto screen = open<KRChatroomConvenViewController>();
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  screen->swipeableTableViewCellScrollingToState(*cell, kCellStateRight);
  // Button 0 is delete on this list; on the shielded list it opens the push-mode sheet and delete
  // is button 1.
  screen->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*cell, 0);
  driver.settle();
  EXPECT_THAT(alertMessages(), ElementsAre("是否确认删除并退出聊天室?")) << "a room has only the delete button";
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  EXPECT_FALSE(screen->editingCell()) << "the open cell is forgotten";
  // Cancelling here only drops the reference to the cell, unlike the shielded list, which forgets
  // the conversation as well.
  EXPECT_EQ(screen->operateCvs()->peerId, "G7") << "the tapped room is kept on this list";

  screen->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*cellAt(0), 0);
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("确认"));
  EXPECT_EQ(sentField("/groupuser/del", "gid"), "7") << "left on the service";
  EXPECT_FALSE(manager_->getConversationByUserId("G7"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"G8"}));
}

TEST_F(FoldedListTest, TheShieldedListKeepsGroupsWithMessagesAndOpensUnionsAsType3) {
  shielded("G1", 100);
  shielded("G2", 0, 1);
  shielded("G3", 0, 0)->setLatestMsg(nullptr);
  shielded("G4", 200);
  // The union category in this record is what makes G4 open as a subscription chat below; the
  // other groups have no such record.
  group("4", "Union", KRGroupInfo::kCatPublicGroup, "shielded", KRGroupInfo::kCat2Union);
  conv("G5", 300);
  auto screen = open<KRShieldedConvenViewController>();
  EXPECT_EQ(screen->title(), "群助手");
  // G2 stays because of its unread message and comes last with time 0. G5 is newer than all of
  // them but isn't shielded.
  EXPECT_EQ(rows(), (std::vector<std::string>{"G4", "G1", "G2"})) << "without messages or unread ones: left out";
  EXPECT_EQ(screen->tableView()->tableHeaderView(), screen->sectionView());
  screenshot("shielded-group-list");

  tapRow(0);
  auto chat = topPlaceholder();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->peerId, "G4");
  EXPECT_EQ(chat->args(KRScreenFactories::kChat)->conversationType, KRConversationInfo::kTypeSubscription);
  EXPECT_FALSE(chat->args(KRScreenFactories::kChat)->chatDelegate.lock()) << "a union chat gets no delegate";
  EXPECT_EQ(manager_->getConversationByUserId("G4")->conversationType(), KRConversationInfo::kTypeSubscription);
  nav->popToRootViewController(false);
  driver.settle();

  // An unread row raises its sequence as it opens.
  auto unread = manager_->getConversationByUserId("G2");
  const int sequence = unread->msgSequece();
  // The row is looked up by its conversation instead of a fixed index, so the step doesn't depend
  // on the order left by the chat opened before.
  tapRow(int(std::find(list->rows().begin(), list->rows().end(), unread) - list->rows().begin()));
  EXPECT_EQ(unread->msgSequece(), sequence + 1);
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kChat)->chatDelegate.lock(), list);
  nav->popToRootViewController(false);
  driver.settle();

  ASSERT_TRUE(driver.tap("设置"));
  EXPECT_EQ(nav->topViewController()->className(), "KRGroupNotifySetVc");
}

TEST_F(FoldedListTest, ALeavingShieldedGroupDropsOutAndCancellingForgetsTheTappedRow) {
  shielded("G1", 100);
  shielded("G2", 200);
  group("1", "One", KRGroupInfo::kCatPublicGroup, "shielded");
  auto screen = open<KRShieldedConvenViewController>();
  ASSERT_EQ(rows(), (std::vector<std::string>{"G2", "G1"}));
  auto cell = cellAt(1);
  screen->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*cell, 0);
  driver.settle();
  ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u);
  // The tick marks the mode now in force.
  EXPECT_EQ(ui::ActionSheet::visibleSheets()[0]->buttonTitleAtIndex(2), "屏蔽:仅接收消息无推送 √");
  ASSERT_TRUE(driver.tapActionSheetButton("提醒:推送全部提醒"));
  // One second is well past the refresh delay, so a coalesced rebuild has run by the time the rows
  // are checked.
  env_.advance(1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"G2"}));

  // Row 0 is G2, the only one left.
  screen->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*cellAt(0), 1);
  driver.settle();
  EXPECT_THAT(alertMessages(), ElementsAre("是否确认删除?"));
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  // Cancelling clears the tapped conversation on this list, while the row itself stays.
  EXPECT_FALSE(screen->operateCvs());
  EXPECT_EQ(rows(), (std::vector<std::string>{"G2"}));
}

}  // namespace
}  // namespace parlix::test
