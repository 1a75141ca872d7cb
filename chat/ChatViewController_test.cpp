// Opening the chat screen: view types and conversation kinds, title bar and
// its buttons, first pages, insets, embedding and the screen factory.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "chat/KRChatSetup.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"

namespace parlix::test {
namespace chat_view_controller_test {

using ChatSetUp = ChatScreenTest;

// Makes n messages a minute apart, starting at kT0, with the last argument true for even i. They
// are only built here: a test must pass them to store() before opening the chat if it wants them
// shown.
std::vector<ChatScreenTest::MsgPtr> page(ChatScreenTest& t, const std::string& peer, int n) {
  std::vector<ChatScreenTest::MsgPtr> out;
  for (int i = 0; i < n; ++i)
    out.push_back(t.text(peer, "m" + std::to_string(i), ChatScreenTest::kT0 + 60 * i, i % 2 == 0));
  return out;
}

// Puts the group into the shared manager. This has to happen before the chat opens if the screen
// is to find the group's name and category.
void addGroup(const nlohmann::json& dic) { KRGroupsManager::shareInstance().addGroupInfo(groupFromDic(dic)); }

// Of 25 stored messages the first page takes the last 20, so index 0 is message 5 and index 19 is
// message 24. Headers fall on rows 0, 6, 12 and 18: row 5 lies exactly 300 s after the first
// header and gets none, row 6 lies 360 s after it and does.
TEST_F(ChatSetUp, OneToOneChatShowsTheLatestTwentyWithHeadersAndItsButtons) {
  auto msgs = page(*this, "20002", 25);
  ASSERT_NO_FATAL_FAILURE(store(msgs));
  open("20002", "Peer");
  EXPECT_EQ(chat->title(), "Peer");
  ASSERT_EQ(chat->allMessages.size(), 20u);
  EXPECT_EQ(chat->allMessages.front()->msgId, msgs[5]->msgId);
  EXPECT_EQ(chat->allMessages.back()->msgId, msgs[24]->msgId);
  // One header every 300 s: the messages are a minute apart.
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(chat->allMessages[i]->showTime, i % 6 == 0) << i;
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 20);
  EXPECT_EQ(chat->topLeftBtn->titleForState(ui::ControlState::Normal), "消息");
  EXPECT_FALSE(chat->toolBarRightBtn->isHidden());
  EXPECT_TRUE(chat->toolBarRightBtn2->isHidden());
  // With the second button hidden, the first one sits 10 points from the right edge.
  EXPECT_DOUBLE_EQ(chat->toolBarRightBtn->frame().maxX(), chat->view()->bounds().width() - 10);
  EXPECT_FALSE(chat->toolbarContainerView->isHidden());
  EXPECT_TRUE(chat->giftButton->isHidden());
  // A full first page reserves the history inset at once.
  EXPECT_DOUBLE_EQ(chat->tableView->contentInset().top, 70);
  EXPECT_DOUBLE_EQ(chat->tableView->scrollIndicatorInsets().top, 2);
  screenshot("chat_one_to_one");
}

// One message short of a full page. The 70 points are held in needOffsetHeight instead of being
// applied to the table, and history can still be loaded.
TEST_F(ChatSetUp, NineteenMessagesKeepTheInsetForLater) {
  ASSERT_NO_FATAL_FAILURE(store(page(*this, "20002", 19)));
  open("20002", "Peer");
  EXPECT_DOUBLE_EQ(chat->tableView->contentInset().top, 0);
  EXPECT_DOUBLE_EQ(chat->tableView->scrollIndicatorInsets().top, 0);
  EXPECT_DOUBLE_EQ(chat->needOffsetHeight, 70);
  EXPECT_DOUBLE_EQ(chat->tableContentInsetValue, 0);
  EXPECT_TRUE(chat->canLoadHistoryMessage);
}

// The nickname and mark win over the name "Peer" given to the screen, and the mark's trailing
// newline is dropped. A followed contact gets no add-friend view.
TEST_F(ChatSetUp, ContactWithAMarkIsTitledWithNicknameAndTrimmedMark) {
  auto contact = std::make_shared<KRUserInfo>();
  contact->setUserInfoByJsonDic({{"id", "20002"}, {"nickname", "Li"}});
  contact->setMark(std::string("Boss\n"));
  contact->following = true;
  KRContactsManager::shareInstance().addFollowingContact(contact);
  open("20002", "Peer");
  EXPECT_EQ(chat->title(), "Li(Boss)");
  EXPECT_FALSE(chat->addFriendView);
}

// Three whispers go in and two come out: the user's own one is dropped once delivered, while the
// failed one and the received one keep their order.
TEST_F(ChatSetUp, OwnDeliveredWhispersAreLeftOutFailedOnesStay) {
  auto delivered = msg("20002", KRMsgType::kCustomBody, R"({"type":"whisper"})", kT0, true);
  auto failed = msg("20002", KRMsgType::kCustomBody, R"({"type":"whisper_voice"})", kT0 + 1, true);
  // The status is set before storing, so the screen sees the failure when it loads its first page.
  failed->msgStatus = 4;
  auto received = msg("20002", KRMsgType::kCustomBody, R"({"type":"whisper"})", kT0 + 2, false);
  ASSERT_NO_FATAL_FAILURE(store({delivered, failed, received}));
  open("20002", "Peer");
  ASSERT_EQ(chat->allMessages.size(), 2u);
  EXPECT_EQ(chat->allMessages[0]->msgId, failed->msgId);
  EXPECT_EQ(chat->allMessages[1]->msgId, received->msgId);
}

// Without a local group the title is built from the whole peer id, "G777", yet a group object is
// still made, and its id is "777" without the leading G.
TEST_F(ChatSetUp, GroupMissingLocallyIsTitledWithItsPeerId) {
  open("G777", "");
  EXPECT_EQ(chat->title(), "群聊-G777");
  ASSERT_TRUE(chat->groupInfo);
  EXPECT_EQ(chat->groupInfo->groupId(), std::optional<std::string>("777"));
}

// Each row registers a group, opens it and compares title, type and buttons. The kind column is
// this table's own numbering: a temporary group is kind 1 here, but the screen reports
// conversation type 0 for it.
TEST_F(ChatSetUp, TitleAndButtonsByConversationKind) {
  struct Case {
    const char* name;
    nlohmann::json group;
    int kind;
    bool rightHidden;
    bool right2Hidden;
    bool giftHidden;
  };
  // Only the chat room shows the gift button, only the temporary group hides the first right
  // button, and only the union hides the second.
  const Case cases[] = {
      {"private group", {{"gid", 301}, {"name", "Private"}, {"cat1", 1}}, 0, false, false, true},
      {"temporary group", {{"gid", 302}, {"name", "Temp"}, {"cat1", 0}}, 1, true, false, true},
      {"chat room", {{"gid", 303}, {"name", "Room"}, {"cat1", 3}}, 2, false, false, false},
      {"union", {{"gid", 304}, {"name", "Union"}, {"cat1", 2}, {"cat2", 1}}, 3, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    addGroup(c.group);
    std::string peer = "G" + std::to_string(c.group["gid"].get<int>());
    auto vc = ChatViewController::make(peer, c.group["name"].get<std::string>(), std::nullopt);
    // The union's type is set by hand before the screen is shown. The chat room gets no such call
    // and is still expected to report type 2.
    if (c.kind == 3) vc->setConversationType(3);
    show(vc);
    EXPECT_EQ(chat->title(), c.group["name"].get<std::string>());
    EXPECT_EQ(chat->conversationType(), c.kind == 1 ? 0 : c.kind);
    EXPECT_EQ(chat->toolBarRightBtn->isHidden(), c.rightHidden);
    EXPECT_EQ(chat->toolBarRightBtn2->isHidden(), c.right2Hidden);
    EXPECT_EQ(chat->giftButton->isHidden(), c.giftHidden);
    // Only the union reaches this check: with the second button gone, the first must take the
    // place at the edge.
    if (c.right2Hidden) EXPECT_DOUBLE_EQ(chat->toolBarRightBtn->frame().maxX(), chat->view()->bounds().width() - 10);
  }
}

// The same three stored messages are opened under each view type. Types 1 and 3 show them under
// the group's name; type 2 has its own title and starts with no rows.
TEST_F(ChatSetUp, ViewTypesHideTheInputAndSetTheirTitles) {
  addGroup({{"gid", 301}, {"name", "Private"}, {"cat1", 1}});
  ASSERT_NO_FATAL_FAILURE(store(page(*this, "G301", 3)));
  struct Case {
    int viewType;
    const char* title;
    size_t rows;
  };
  const Case cases[] = {{1, "Private", 3}, {2, "我的关注", 0}, {3, "Private", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewType);
    open("G301", "Private", c.viewType);
    EXPECT_TRUE(chat->toolbarContainerView->isHidden());
    EXPECT_EQ(chat->title(), c.title);
    EXPECT_EQ(chat->allMessages.size(), c.rows);
    // With no input bar, the table has to fill the container's whole height.
    EXPECT_DOUBLE_EQ(chat->tableView->frame().height(), chat->containerView->bounds().height());
    if (c.viewType == 2) EXPECT_EQ(chat->toolBarRightBtn->titleForState(ui::ControlState::Normal), "设置");
    if (c.viewType == 3) {
      EXPECT_FALSE(chat->searchBar->isHidden());
      // lastSearchText is an optional inside an optional. In the search view the outer one is set
      // and the inner one empty, which differs from never having been set.
      ASSERT_TRUE(chat->lastSearchText);
      EXPECT_FALSE(*chat->lastSearchText);
    }
  }
}

// Message 15 sits in the middle of the window from 5 to 25: ten before, itself and ten after make
// 21 rows. No view type is passed, yet the screen takes type 1 because a message was given.
TEST_F(ChatSetUp, FoundMessageOpensWithTenBeforeAndTenAfter) {
  auto msgs = page(*this, "20002", 30);
  ASSERT_NO_FATAL_FAILURE(store(msgs));
  show(ChatViewController::make("20002", "Peer", std::nullopt, msgs[15]));
  ASSERT_EQ(chat->allMessages.size(), 21u);
  EXPECT_EQ(chat->allMessages.front()->msgId, msgs[5]->msgId);
  EXPECT_EQ(chat->allMessages[10]->msgId, msgs[15]->msgId);
  EXPECT_EQ(chat->allMessages.back()->msgId, msgs[25]->msgId);
  EXPECT_EQ(chat->chatViewType(), 1);
  EXPECT_TRUE(chat->toolBarRightBtn->isHidden());
}

// The owner is set before the screen is shown, because the layout depends on it. Twenty messages
// make a full first page, so the history inset applies at once.
TEST_F(ChatSetUp, EmbeddedChatHasNoTitleBarAndReservesItsHeight) {
  ASSERT_NO_FATAL_FAILURE(store(page(*this, "20002", 20)));
  auto host = std::make_shared<ui::ViewController>();
  auto vc = ChatViewController::make("20002", "Peer", std::nullopt);
  vc->setOwnerViewController(host);
  show(vc);
  EXPECT_FALSE(chat->titleNavBar->superview());
  EXPECT_FALSE(chat->toolBarRightBtn2->superview());
  EXPECT_DOUBLE_EQ(chat->containerView->frame().y(), 0);
  // The title bar is in no view but still has a height, which is added to the top inset: 66 plus
  // that height, against 70 for a chat that stands alone.
  double h = chat->titleNavBar->frame().height();
  EXPECT_DOUBLE_EQ(chat->tableView->contentInset().top, 66 + h);
  EXPECT_DOUBLE_EQ(chat->tableView->scrollIndicatorInsets().top, 66);
  EXPECT_EQ(chat->chatNavigationController(), nav);
}

// A short title leaves the frame alone. A long one moves only the left edge, and the width stops
// at 70 points.
TEST_F(ChatSetUp, RightButtonTitleWidensLeftwardsWithinSeventyPoints) {
  open("20002", "Peer");
  auto& b = *chat->toolBarRightBtn;
  // This is a copy, because b refers to the live button, whose frame changes below.
  ui::Rect before = b.frame();
  chat->updateTitleRightToolBarBtn("设置", [] {});
  EXPECT_EQ(b.frame(), before);
  chat->updateTitleRightToolBarBtn("一个相当长的按钮标题文字", [] {});
  EXPECT_DOUBLE_EQ(b.frame().maxX(), before.maxX());
  EXPECT_GT(b.frame().width(), before.width());
  EXPECT_LE(b.frame().width(), 70);
}

// Entry 0 searches for "@" plus the first name it finds: the mark in the group, then the signed-in
// user's name, then nothing, which leaves a bare "@". Each step below removes one source to reach
// the next.
TEST_F(ChatSetUp, MentionSheetSearchesForTheMarkOrPushesTheAttentionView) {
  addGroup({{"gid", 301}, {"name", "Private"}, {"cat1", 1}});
  open("G301", "Private");
  chat->groupInfo->setUserMarkname(std::string("Boss"));
  chat->doActionSheetWithButtonIndex(0);
  // Both levels of the optional are checked before the double dereference that follows.
  ASSERT_TRUE(chat->lastSearchText && *chat->lastSearchText);
  EXPECT_EQ(**chat->lastSearchText, "@Boss");
  chat->groupInfo->setUserMarkname(std::nullopt);
  auto me = std::make_shared<KRUserInfo>();
  me->setUserInfoByJsonDic({{"id", kUid}, {"name", "Me"}});
  engine_->setUserInfo(me);
  chat->doActionSheetWithButtonIndex(0);
  EXPECT_EQ(**chat->lastSearchText, "@Me");
  engine_->setUserInfo(nullptr);
  chat->doActionSheetWithButtonIndex(0);
  EXPECT_EQ(**chat->lastSearchText, "@");
  // Entry 1 pushes a second chat screen of view type 2 and leaves the first one below it, so the
  // top controller must be a different object.
  chat->doActionSheetWithButtonIndex(1);
  driver.settle();
  auto top = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
  ASSERT_TRUE(top);
  EXPECT_NE(top, chat);
  EXPECT_EQ(top->chatViewType(), 2);
  EXPECT_EQ(top->title(), "我的关注");
}

// The conversation type has to reach the controller through the argument structure alone, with no
// setter called afterwards.
TEST_F(ChatSetUp, ScreenFactoryMakesTheChatOfItsParameters) {
  installChatScreens();
  KRScreenFactories::ChatArgs p;
  p.peerId = "G301";
  p.peerName = "Union";
  p.conversationType = 3;
  p.chatViewType = 0;
  auto vc = std::dynamic_pointer_cast<ChatViewController>(KRScreenFactories::make(KRScreenFactories::kChat, p));
  ASSERT_TRUE(vc);
  EXPECT_EQ(vc->peerId, "G301");
  EXPECT_EQ(vc->conversationType(), 3);
  // The registry is shared by the whole process, so it is reset to keep this installation out of
  // other tests.
  KRScreenFactories::resetForTesting();
}

// Leaving must drop the request silently: the tag list empties, the engine forgets the block, and
// the block is never called, not even with an error.
TEST_F(ChatSetUp, LeavingTheStackWithdrawsOutstandingRequests) {
  open("20002", "Peer");
  int32_t tag = engine_->getConnectTag();
  bool called = false;
  engine_->addOnAppServiceBlock([&](int32_t, const std::optional<nlohmann::json>&,
                                    const std::optional<base::Error>&) { called = true; },
                                tag);
  // The tag is added by hand, so the test does not depend on which requests the screen itself
  // sends.
  chat->requestTags.push_back(tag);
  nav->popViewController(false);
  driver.settle();
  EXPECT_TRUE(chat->requestTags.empty());
  EXPECT_FALSE(engine_->getonAppServiceBlockByTag(tag));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace parlix::test
