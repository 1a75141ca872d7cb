/*
 * Builds conversations in a test account, opens the list screen as the first tab of a tab bar
 * inside a navigation controller, and checks the rows, badge, title, header strip, menus and
 * pushed screens that result. Tests fill the store before opening the screen, because the first
 * load reads what is there; later changes reach the screen through the manager or through direct
 * delegate calls. Queued work runs when the driver settles, while timers such as the list's
 * delayed rebuild need the test clock advanced. Service requests stay pending until a test answers
 * them. The last test does without the fixture and receives messages from a real second thread.
 */
#include "chat/MsgMainViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/MyStatusBarOverlay.h"
#include "Utils/test/ContactTabStandIn.h"
#include "Utils/test/FoundTabStandIn.h"
#include "Utils/test/FriendsTimelineTabStandIn.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/test/MineTabStandIn.h"
#include "Utils/Views/KRNewPopMenu.h"
#include "chat/ConversationCell.h"
#include "chat/KRChatroomConvenViewController.h"
#include "chat/KRShieldedConvenViewController.h"
#include "chat/SingleChatSetNvc.h"
#include "chat/test/ConversationListTest.h"
#include "data/KRMsgDataBase.h"
#include "data/KRSettingConfig.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace msg_main_view_controller_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The fixture keeps both controllers, so a test can call the screen's delegate methods directly as
// well as tap. Calling open() again within one test replaces both with new ones over the same
// account data.
class MsgMainViewControllerTest : public ConversationListTest {
 protected:
  // Opens the screen as the messages tab of the main tab bar.
  void open() {
    // The list has to be the first tab, because badge() reads the tab bar item at index 0.
    screen = std::make_shared<MsgMainViewController>();
    tab = std::make_shared<KRTabBarViewController>();
    tab->viewControllers = {screen, std::make_shared<test::FoundTabStandIn>(),
                            std::make_shared<FriendsTimelineTabStandIn>(),
                            std::make_shared<test::ContactTabStandIn>(), std::make_shared<test::MineTabStandIn>()};
    showInNavigation(tab);
  }
  // Reads the controller's row model, not the drawn cells, so rows scrolled out of sight are
  // included. Folded entries appear under their own ids, "chatroom" and "shieldGroup".
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& c : screen->conversations()) out.push_back(c->peerId);
    return out;
  }
  // A hidden badge is returned as an empty text, so tests can compare "no badge" and "99+" in the
  // same way.
  std::string badge() const {
    auto view = tab->tabBar()->items().at(0)->badgeView;
    return view->isHidden() ? "" : view->label()->text();
  }
  // Selecting the row from code and telling the delegate are separate steps here, and the delegate
  // call is what opens the screen. The row must exist. Settling afterwards lets the push finish
  // before a test looks at the navigation stack.
  void tapRow(int row) {
    screen->tableView()->selectRowAtIndexPath(ui::IndexPath{0, row}, false, ui::TableViewScrollPosition::None);
    screen->tableViewDidSelectRowAtIndexPath(*screen->tableView(), ui::IndexPath{0, row});
    driver.settle();
  }
  // Gives null when the table has no cell for the row or the cell is of another type. Fetch it
  // again after a reload, since the table may then use a different cell for the same row.
  std::shared_ptr<ConversationCell> cellAt(int row) {
    return std::dynamic_pointer_cast<ConversationCell>(
        screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
  }

  std::shared_ptr<MsgMainViewController> screen;
  std::shared_ptr<KRTabBarViewController> tab;
};

// Each case fills the store, opens a new screen and compares the complete row order. The arguments
// of conv are the peer, the time of its latest message and its unread count.
TEST_F(MsgMainViewControllerTest, RowsFoldChatRoomsAndShieldedGroupsAndPutPinnedFirst) {
  const struct {
    const char* what;
    std::function<void(MsgMainViewControllerTest&)> given;
    std::vector<std::string> rows;
  } cases[] = {
      {"no folded entries without rooms or shielded groups",
       [](auto& t) {
         t.conv("20002", 200);
         t.conv("G5", 300);
       },
       {"G5", "20002"}},
      {"the chat-room entry is first and pinned, however old",
       [](auto& t) {
         t.conv("20002", 200);
         t.room("G7", 10);
       },
       {"chatroom", "20002"}},
      {"the shielded entry sorts by its newest group among the unpinned",
       [](auto& t) {
         t.conv("20002", 200);
         // Time 500 lifts the folded entry above 20002 at 200 and 20003 at 100; if the group were
         // at 150, the entry would land between them.
         t.shielded("G8", 500);
         t.conv("20003", 100);
       },
       {"shieldGroup", "20002", "20003"}},
      {"a pinned old conversation comes right after the chat-room entry",
       [](auto& t) {
         t.conv("20002", 200);
         t.conv("20003", 1);
         t.room("G7", 10);
         t.pin("20003");
       },
       {"chatroom", "20003", "20002"}},
      {"newest first; equal times keep the order they came in",
       [](auto& t) {
         // 20003 at 300 leads and 20005 at 100 ends the list. The three at 200 keep their order of
         // insertion, 20002, 20004, 20006, so the sort has to be stable.
         t.conv("20002", 200);
         t.conv("20003", 300);
         t.conv("20004", 200);
         t.conv("20005", 100);
         t.conv("20006", 200);
       },
       {"20003", "20002", "20004", "20006", "20005"}},
      {"system peers 3, 4, 6 and 7 never show, 2 does",
       [](auto& t) {
         // All five peers have a message and two unread, so the four missing rows are left out
         // because of their ids and not for being empty.
         for (const char* p : {"2", "3", "4", "6", "7"}) t.conv(p, 100, 2);
       },
       {"2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.given(*this);
    open();
    EXPECT_EQ(rows(), c.rows);
    // The window and the navigation stack hold on to the controllers too, so they go along with
    // the fixture's own pointers. Otherwise the old screen would still be listening while the
    // store is emptied for the next case.
    nav.reset();
    window.reset();
    screen.reset();
    tab.reset();
    manager_->removeAllConversation();
    // A pin is recorded in chatFiles under the peer's id, apart from the conversation object, so
    // it is cleared separately. Without this the pin of 20003 could leak into a later case and
    // change its order.
    for (const char* p : {"20003", "G7", "G8"}) manager_->chatFiles().setChatTopByUser(p, false);
  }
}

// A login that reads the first screen's rows first shows the same first
// rows, badge and title as one that reads every row.
TEST_F(MsgMainViewControllerTest, TheFirstScreenShowsWhatTheWholeListShowsFirst) {
  // Ordinary 20001..20008, newer by number; 20001 pinned.
  for (int i = 1; i <= 8; ++i) conv(std::to_string(20000 + i), uint64_t(100 + 10 * i), i == 2 ? 5 : i == 3 ? 2 : 0);
  // The pinned conversation is the oldest of the eight, at 110, so only its pin can bring it onto
  // the first screen. 20002 and 20003 hold 5 and 2 unread but are old enough to stay off that
  // screen, which makes the badge comparison below meaningful.
  pin("20001");
  group("8", "Quiet", KRGroupInfo::kCatPublicGroup, "shielded");
  conv("G8", 500, 4)->shieldhasNewMsgs = true;
  group("5", "Hikers", KRGroupInfo::kCatPublicGroup, "remind");
  conv("G5", 165);
  room("G7", 10, 2, true);
  conv("4", 60, 3);
  conv("2", 70, 1);
  conv("30000", 0, 2);  // no message but unread: the list drops it
  conv("30001", 0, 0);  // no message: kept, never listed
  {
    // The logins below read from the database, so the conversations made in memory must be written
    // there first.
    auto store = manager_->msgDataBase();
    std::vector<std::shared_ptr<KRMsgItemInfo>> msgs;
    for (const auto& c : manager_->loadedConversations())
      if (auto latest = c->latestMsg()) {
        latest->msgStatus = KRMsgItemInfo::kStatusSent;  // nothing left to resend
        msgs.push_back(latest);
      }
    ASSERT_TRUE(store->saveMessages(msgs, manager_->loadedConversations()));
    // Conversations without a message, here 30000 and 30001, have nothing in the saved message
    // list and are written one by one. Otherwise the login would have no empty conversations to
    // sort out.
    for (const auto& c : manager_->loadedConversations())
      if (!c->latestMsg()) ASSERT_TRUE(store->insertOrUpdateMsgSeqCon(*c));
  }
  // Pending group records have to be stored before the logout too. The remind mode of a group
  // decides whether it is folded, so a lost record for G8 would change the expected rows.
  manager_->flushGroupCacheWritesForTesting();
  struct Shown {
    std::vector<std::string> rows;
    std::string badge, title;
  };
  // Signs out and in again over the same stored data, then reads a new screen. A count of 0 stands
  // for the ordinary login that reads every row; another value is passed on as the number of rows
  // to read first.
  auto show = [&](size_t firstScreen) {
    nav.reset();
    window.reset();
    manager_->logout();
    if (firstScreen) manager_->loginShowingFirst(firstScreen);
    else manager_->login();
    open();
    return Shown{rows(), badge(), screen->titleText()};
  };
  const Shown first = show(3);
  // The conversation with unread but no message is already gone after the partial login, before
  // the remaining rows are read.
  EXPECT_FALSE(manager_->getConversationByUserId("30000"));
  // The rows and badge are read right after this call with no clock step between, so the list must
  // have taken in the older conversations by the time it returns.
  manager_->loadRemainingConversations();
  const std::vector<std::string> afterRest = rows();
  const std::string badgeAfterRest = badge();

  const Shown full = show(0);
  // The complete result is checked against written-out values first. Comparing only the two logins
  // with each other would also pass if both were wrong in the same way.
  ASSERT_EQ(full.rows, (std::vector<std::string>{"chatroom", "20001", "shieldGroup", "20008", "20007", "G5", "20006",
                                                 "20005", "20004", "20003", "20002", "2"}));
  ASSERT_EQ(full.badge, "8");
  // Down to the third ordinary row the same; the older rows follow later.
  EXPECT_THAT(first.rows, ElementsAre("chatroom", "20001", "shieldGroup", "20008", "20007", "G5", "20006", "2"));
  EXPECT_EQ(first.badge, full.badge);
  EXPECT_EQ(first.title, full.title);
  EXPECT_EQ(afterRest, full.rows);
  EXPECT_EQ(badgeAfterRest, full.badge);
}

TEST_F(MsgMainViewControllerTest, FoldedEntriesCountRoomsAndGroupsWithNewMessages) {
  // The last argument marks a room as having new messages. G1 and G2 have it, so the entry shows
  // 2, while the unread counts add up to 9. G3 has 5 unread without the mark and adds nothing, but
  // at 30 it is the newest and becomes the entry's latest conversation.
  room("G1", 10, 3, true);
  room("G2", 20, 1, true);
  room("G3", 30, 5, false);
  shielded("G4", 40, 2);
  shielded("G5", 50, 0)->shieldhasNewMsgs = true;
  manager_->getConversationByUserId("G4")->shieldhasNewMsgs = true;
  open();
  ASSERT_EQ(rows(), (std::vector<std::string>{"chatroom", "shieldGroup"}));
  auto roomEntry = screen->conversations()[0];
  EXPECT_TRUE(roomEntry->bSetTop);
  EXPECT_EQ(roomEntry->unreadedNum, 2) << "rooms with new messages, not their counts";
  EXPECT_EQ(roomEntry->latestShiledCon->peerId, "G3");
  auto shieldEntry = screen->conversations()[1];
  // The expected 1 is neither the sum of the unread counts, which is 2, nor the number of groups
  // with the new-message flag, also 2: G4 has unread messages and the flag, G5 only the flag.
  EXPECT_EQ(shieldEntry->unreadedNum, 1);
  EXPECT_EQ(shieldEntry->latestShiledCon->peerId, "G5");
  EXPECT_EQ(shieldEntry->latestMsgTime(), 50u);
  EXPECT_FALSE(manager_->getConversationByUserId("chatroom")) << "folded entries are never stored";
  EXPECT_FALSE(manager_->getConversationByUserId("shieldGroup"));
  screenshot("conversation-list-folded-entries");
}

TEST_F(MsgMainViewControllerTest, ConversationsWithoutMessagesAreDroppedOrKeptByTheirUnreadCount) {
  // A time of 0 makes a conversation without a latest message. The four lines cover unread without
  // a message, an empty ordinary peer, an empty system peer, and a normal row as the control.
  conv("20002", 0, 3);
  conv("20003", 0, 0);
  conv("5", 0, 0);
  conv("20004", 100);
  open();
  EXPECT_EQ(rows(), (std::vector<std::string>{"20004"}));
  EXPECT_FALSE(manager_->getConversationByUserId("20002")) << "unread without a message: removed";
  EXPECT_TRUE(manager_->getConversationByUserId("20003")) << "stays stored, unlisted";
  EXPECT_FALSE(manager_->getConversationByUserId("5")) << "an empty system conversation is removed";
}

// Clearing a pinned chat's history keeps its row, pinned and empty, with the
// peer's name and picture; rows that do not ring carry the muted mark.
TEST_F(MsgMainViewControllerTest, APinnedChatStaysEmptyAfterItsHistoryIsClearedAndMutedRowsAreMarked) {
  conv("20002", 300);
  pin("20002");
  conv("20003", 200);
  group("5", "周末徒步群", 1, "undisturb");
  conv("G5", 150);
  conv("20004", 100);
  // The block is set before the screen opens so that the first drawing of the row already sees it.
  // It belongs to the shared settings instance and not to the conversation.
  KRSettingConfig::staticInstance().restoreApnBlockMember("20003", true);
  open();
  ASSERT_EQ(rows(), (std::vector<std::string>{"20002", "20003", "G5", "20004"}));
  // A row without a cell would read as not muted, so this relies on the row list having been
  // asserted just before.
  auto muted = [&](int row) { return cellAt(row) && !cellAt(row)->mutedImageView->isHidden(); };
  EXPECT_FALSE(muted(0));
  EXPECT_TRUE(muted(1)) << "a person whose pushes are blocked";
  EXPECT_TRUE(muted(2)) << "a group set to 智能";
  EXPECT_FALSE(muted(3));
  uitest::keepScreenshot(driver, "conversation-list-muted-marks");

  // The pinned chat's settings: 清空聊天记录, then the local copy.
  auto settings = SingleChatSetNvc::makeWithUserInfo([] {
    auto u = std::make_shared<KRUserInfo>();
    u->setUserInfoByJsonDic({{"id", "20002"}, {"name", "name-20002"}});
    return u;
  }());
  nav->pushViewController(settings, false);
  driver.settle();
  settings->popDeleteActionSheet();
  driver.settle();
  // The sheet is matched by its visible button text, so a change of that wording breaks the tap
  // and the test stops here.
  ASSERT_TRUE(driver.tapActionSheetButton("删除手机聊天记录"));
  driver.settle();
  nav->popViewController(false);
  // The list delays rebuilds within a burst by 0.3 s. Moving the clock a whole second makes sure a
  // pending one has run before the rows are read.
  env_.advance(1);
  driver.settle();
  ASSERT_EQ(rows(), (std::vector<std::string>{"20002", "20003", "G5", "20004"})) << "kept, still first";
  // The conversation object has to survive with no latest message. An unpinned one in that state
  // would not be listed, so it is the pin that keeps this row.
  auto cleared = manager_->getConversationByUserId("20002");
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->latestMsg());
  EXPECT_TRUE(cellAt(0)->nameLabel->text() == "name-20002");
  EXPECT_EQ(cellAt(0)->msgBodyLabel->text(), "");
  // The background shows that the empty row is still drawn as pinned, beyond merely keeping its
  // first place.
  EXPECT_EQ(cellAt(0)->cvsBackImg->backgroundColor(), ConversationCell::pinnedBackgroundColor());
  uitest::keepScreenshot(driver, "conversation-list-pinned-chat-cleared");
}

TEST_F(MsgMainViewControllerTest, ABurstOfChangesRebuildsOnce) {
  auto c = conv("20002", 100);
  open();
  // Opening the screen rebuilds the list by itself, so the counts below are taken relative to this
  // value.
  const int loaded = screen->rebuildCountForTesting();
  manager_->updateConversation(c);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 1) << "the first change at once";
  for (int i = 0; i < 3; ++i) {
    env_.advance(0.05);
    manager_->updateConversation(c);
  }
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 1);
  // One request for the change that rebuilt at once and three for the changes that were held back.
  EXPECT_EQ(screen->refreshRequsets(), 4);
  // The three steps brought the clock to 0.15, and the first held-back change came at 0.05, so the
  // timer is due at 0.35. This step reaches 0.34, just before it, and the next one 0.36, just
  // after. Later changes in the burst do not push the timer back.
  env_.advance(0.19);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 1) << "not before 0.3 s";
  env_.advance(0.02);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 2) << "one rebuild 0.3 s after the burst's first change";
  EXPECT_EQ(screen->refreshRequsets(), 1) << "the timer's own request counts again";
  env_.advance(1);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 2);

  // The next burst opens its own window; the counter is not back to 0 before it fires.
  manager_->updateConversation(c);
  manager_->updateConversation(c);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 2);
  // Reaching the due time exactly is enough for the timer to fire. Both changes came at the same
  // moment and share this one rebuild.
  env_.advance(0.3);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 3);

  // Signed out: nothing rebuilds.
  env_.advance(1);
  manager_->logout();
  screen->msgDataChanged();
  // Moving past the delay also rules out a rebuild that was merely postponed, not just an
  // immediate one.
  env_.advance(1);
  EXPECT_EQ(screen->rebuildCountForTesting(), loaded + 3);
}

TEST_F(MsgMainViewControllerTest, ReactionsRebuildReloadOrLeaveTheList) {
  auto listed = conv("20002", 100, 1);
  // A shielded group is not a row of its own but stands behind the "shieldGroup" entry, which is
  // why an update of it below is treated differently from one of 20002.
  auto folded = shielded("G8", 50);
  open();
  int rebuilds = screen->rebuildCountForTesting();
  // An unread change of a listed conversation reloads without a rebuild.
  listed->unreadedNum = 4;
  screen->conversationUnreadedNumChange(listed);
  EXPECT_EQ(screen->rebuildCountForTesting(), rebuilds);
  // The badge follows the new count although the rows were not rebuilt, so this path has to
  // refresh the badge itself.
  EXPECT_EQ(badge(), "4");
  // A message update of a folded conversation does nothing.
  screen->msgsUpdated({}, folded);
  EXPECT_EQ(screen->rebuildCountForTesting(), rebuilds);
  // A deleted conversation leaves the rows at once.
  manager_->removeConversationByUserId("20002");
  // No clock step comes before this check: a removal must not wait for the 0.3 s delay, or a tap
  // could still hit a row whose conversation is gone.
  EXPECT_EQ(rows(), (std::vector<std::string>{"shieldGroup"}));
}

TEST_F(MsgMainViewControllerTest, TitleFollowsTheConnectionAndTheBadgeTheUnreadTotal) {
  // The unread total goes into the title only in state 2 and only above zero; in the other states
  // the connection text takes its place. The badge ignores the state. Both write 99 in full and
  // turn 100 into "99+".
  const struct {
    int state;
    int unread;
    const char* title;
    const char* badge;
  } cases[] = {
      {1, 5, "消息(未连接)", "5"},  {0, 0, "消息(未连接)", ""},   {4, 5, "消息(连接中...)", "5"},
      {3, 5, "消息(收取中...)", "5"}, {2, 0, "消息", ""},           {2, 7, "消息(7)", "7"},
      {2, 99, "消息(99)", "99"},     {2, 100, "消息(99+)", "99+"},
  };
  auto c = conv("20002", 100);
  open();
  for (const auto& t : cases) {
    SCOPED_TRACE(t.title);
    engine_->setConnectState(t.state);
    c->unreadedNum = t.unread;
    // The count is changed directly on the conversation, which announces nothing, so the refresh
    // is called by hand. It has to sum the unread counts anew and set the title together with the
    // badge.
    screen->refreshBottomBadge();
    EXPECT_EQ(screen->titleText(), t.title);
    EXPECT_EQ(badge(), t.badge);
  }
  // Centred by the width of its text.
  auto label = screen->titleLabel;
  ASSERT_TRUE(label);
  // Equal margins mean that twice the left edge plus the width gives the screen width of 320; a
  // label 100 wide would start at 110.
  EXPECT_NEAR(label->frame().x() * 2 + label->frame().width(), 320, 0.01);
  // The connection callbacks set it again.
  engine_->setConnectState(4);
  // The title still reads "99+" from the last case, so the check proves that the callback alone
  // sets the new text.
  screen->onConnectState(nullptr, 4);
  EXPECT_EQ(screen->titleText(), "消息(连接中...)");
}

TEST_F(MsgMainViewControllerTest, NamesAreFetchedOncePerUidAndCachedForEveryone) {
  auto c = conv("20002", 100);
  // The name is removed before the screen opens, so the first drawing of the row finds none and
  // has to ask for it.
  c->setPeerName(std::nullopt);
  open();
  EXPECT_EQ(sentCount("/users/show"), 1u) << "drawing the row asks once";
  // Both a direct call and a redraw reach the lookup again while the first request is unanswered.
  // The uid is marked as being fetched, and that mark has to hold them back.
  screen->getPeerNameAndAvatar(c);
  screen->tableView()->reloadData();
  EXPECT_EQ(sentCount("/users/show"), 1u) << "one request per uid at a time";
  // A fatal failure inside a helper only returns from the helper. This wrapper ends the test as
  // well when the expected request was not there to answer.
  ASSERT_NO_FATAL_FAILURE(answer("/users/show", ok({{"id", "20002"}, {"nickname", "Bob"}, {"avatar", "bob-avatar"}})));
  EXPECT_EQ(c->peerName(), "Bob");
  EXPECT_EQ(c->peerAvatar(), "bob-avatar");
  // The name is also stored under the group id "-1", which serves lookups outside a particular
  // group.
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("20002", "-1"), "Bob");
  // The mark must be released with the answer; a uid left marked could not be asked for again.
  EXPECT_FALSE(screen->isFetchingForTesting("20002"));

  // A system user known locally is taken from there, without a request.
  manager_->saveSysUser({{"id", "888"}, {"desc", "小助手"}, {"img", "helper"}});
  auto sys = conv("888", 100);
  sys->setPeerName(std::nullopt);
  // Counts requests of every path, so a lookup sent to some other address would be noticed too.
  const size_t requests = sent_.size();
  screen->getPeerUserInfoBy("888", sys);
  EXPECT_EQ(sys->peerName(), "小助手");
  EXPECT_EQ(sys->peerAvatar(), "helper");
  EXPECT_EQ(sent_.size(), requests);
  EXPECT_FALSE(screen->isFetchingForTesting("888"));
}

// A row whose peer has no name yet takes it from the sender cache while the
// table asks for it. The change that announces must wait: rebuilding the rows
// then freed the row being made under the table.
TEST_F(MsgMainViewControllerTest, ANameTakenFromTheCacheWhileARowIsMadeLeavesTheRowsWhole) {
  // The cache is filled before the screen opens, so the missing name is found while the table is
  // making its first rows and not by a later answer.
  cacheUser("20002", "Bob");
  auto c = conv("20002", 100);
  c->setPeerName(std::nullopt);
  conv("20003", 50);
  open();
  ASSERT_THAT(rows(), ElementsAre("20002", "20003"));
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->nameLabel->text(), "Bob");
  // The picture comes from the same cache entry as the name, so one lookup fills both.
  EXPECT_EQ(c->peerAvatar(), "av-20002");
  EXPECT_EQ(sentCount("/users/show"), 0u) << "the cache answers";
  // An exact count guards both sides: 1 would mean the name change was not heard, and more than 2
  // that drawing and announcing keep triggering each other.
  EXPECT_EQ(screen->rebuildCountForTesting(), 2) << "the load, then the change it heard";
}

// A following who renamed himself elsewhere: the followings' new records
// (as their sync brings them) rename his row without waiting for a message.
TEST_F(MsgMainViewControllerTest, AFollowingsNewNameReachesHisRowAtOnce) {
  cacheUser("20002", "Bob");
  conv("20002", 100);
  open();
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  ASSERT_EQ(cell->nameLabel->text(), "Bob");
  auto renamed = std::make_shared<KRUserInfo>();
  renamed->setUserInfoByJsonDic({{"id", "20002"}, {"nickname", "Robert"}, {"avatar", "av-20002"}});
  // Adding the contact again with a known uid replaces the earlier record. The list has to hear of
  // it through the contacts, since nothing touches the conversation here.
  KRContactsManager::shareInstance().addFollowingContact(renamed);
  driver.settle();
  // The cell is fetched anew because the reload may have given the row a different one; the old
  // pointer could still show the former name.
  cell = cellAt(0);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->nameLabel->text(), "Robert");
}

TEST_F(MsgMainViewControllerTest, EveryKindOfRowOpensItsScreen) {
  room("G7", 10);
  shielded("G8", 20);
  conv("20002", 300);
  conv("G5", 290);
  group("5", "Hikers", KRGroupInfo::kCatPublicGroup);
  conv("G6", 280);
  group("6", "Union", KRGroupInfo::kCatPublicGroup, std::nullopt, KRGroupInfo::kCat2Union);
  conv("G9", 270);  // a temporary group chat without a record
  conv("2", 260);
  open();
  // The chat-room entry leads despite its time of 10, then the times run 300, 290, 280, 270, 260,
  // and the shielded entry at 20 comes last. The row numbers in the table below depend on this
  // order.
  ASSERT_EQ(rows(), (std::vector<std::string>{"chatroom", "20002", "G5", "G6", "G9", "2", "shieldGroup"}));
  // An unset name means the name is not compared, while an unset type is compared and demands that
  // the chat was opened without one. A null userId belongs to the two folded lists, whose
  // arguments are not examined.
  const struct {
    int row;
    const char* kind;
    const char* userId;
    std::optional<std::string> name;
    std::optional<int> type;
    bool hidesTabBar;
  } cases[] = {
      {0, "KRChatroomConvenViewController", nullptr, std::nullopt, std::nullopt, false},
      {1, "ChatViewController", "20002", "name-20002", std::nullopt, true},
      {2, "ChatViewController", "G5", "Hikers", 0, true},
      {3, "ChatViewController", "G6", "Union", 3, true},
      // The row names a group without a local name by the group-chat fallback.
      {4, "ChatViewController", "G9", "群聊", std::nullopt, true},
      {5, "KRSysNotifyVc", "2", std::nullopt, std::nullopt, true},
      {6, "KRShieldedConvenViewController", nullptr, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + std::string(" row ") + std::to_string(c.row));
    tapRow(c.row);
    auto top = nav->topViewController();
    ASSERT_EQ(top->className(), c.kind);
    // The folded lists keep the tab bar because they are still lists of conversations; the chats
    // and the notices hide it.
    EXPECT_EQ(top->hidesBottomBarWhenPushed(), c.hidesTabBar);
    // Screens made by a factory are placeholders that keep the arguments they were opened with,
    // and which argument set is present tells notices from chats. The folded lists must not get in
    // here, as they have no userId to compare.
    if (auto placeholder = std::dynamic_pointer_cast<KRPlaceholderScreen>(top)) {
      if (auto* notices = placeholder->args(KRScreenFactories::kSysNotify)) {
        EXPECT_EQ(notices->uid, c.userId);
      } else {
        auto* chat = placeholder->args(KRScreenFactories::kChat);
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->peerId, c.userId);
        if (c.name) EXPECT_EQ(chat->peerName, *c.name);
        EXPECT_EQ(chat->conversationType, c.type);
      }
    }
    // The next tap needs the list on top again, and the tab bar controller is the root of the
    // stack.
    nav->popToRootViewController(false);
    driver.settle();
  }
  EXPECT_EQ(manager_->getConversationByUserId("G6")->conversationType(), KRConversationInfo::kTypeSubscription)
      << "a union conversation keeps type 3";
}

TEST_F(MsgMainViewControllerTest, AChatRoomLeftOrUnknownIsJoinedBeforeItOpens) {
  room("G7", 10);
  // The remind value "Ignore" is what makes the join necessary; the end of the test changes it to
  // "remind" and the same call opens the room directly.
  group("7", "Room", KRGroupInfo::kCatChatRoom, "Ignore");
  open();
  tapRow(0);
  // Tapping the folded entry leads to the list of rooms and does not join or open a particular
  // one.
  ASSERT_EQ(nav->topViewController()->className(), "KRChatroomConvenViewController");
  nav->popToRootViewController(false);
  driver.settle();

  // Straight from the list's own join check (a chat room listed by itself).
  auto c = manager_->getConversationByUserId("G7");
  // The code 20703 is an error reply that still counts as success, because a member can enter the
  // room. Another code such as 20704 must leave the list on top.
  const struct {
    const char* what;
    nlohmann::json reply;
    bool opens;
  } cases[] = {
      {"joined", ok(), true},
      {"already a member", failure("20703", "你已经在聊天室中"), true},
      {"refused", failure("20704", "该群组已被群主解散"), false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    screen->showJoinChatRoomNotice(c);
    // The service expects the bare group id, so peer "G7" is sent as "7".
    EXPECT_EQ(sentField("/groupapply/add", "gid"), "7");
    ASSERT_NO_FATAL_FAILURE(answer("/groupapply/add", t.reply));
    EXPECT_EQ(nav->topViewController()->className(), t.opens ? "ChatViewController" : "KRTabBarViewController");
    if (!t.opens) EXPECT_THAT(alertMessages(), ElementsAre("加入聊天室失败, 该群组已被群主解散"));
    // An alert left standing would be found again by the next case's check, so it is removed
    // without running its buttons.
    ui::AlertView::removeAllSilently();
    nav->popToRootViewController(false);
    driver.settle();
  }
  // A room whose remind is a real mode opens at once.
  groups_->getGroupInfoByGid("7")->setGroupremind("remind");
  // The cases above have sent joins already, so the check compares with this count and not with
  // zero.
  const size_t joins = sentCount("/groupapply/add");
  screen->showJoinChatRoomNotice(c);
  EXPECT_EQ(sentCount("/groupapply/add"), joins);
  EXPECT_EQ(nav->topViewController()->className(), "ChatViewController");
}

TEST_F(MsgMainViewControllerTest, TheMenuHasFourEntriesReachableOnlyByTheirNames) {
  open();
  // The entries are compared as an array, so their order counts as well as their texts. Each
  // action name must match one the screen accepts, or tapping the entry does nothing.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"menuName": "发起聊天", "menuAction": "popChatAction:", "menuImage": "s_pop_menu_chat"},
    {"menuName": "雷达加人", "menuAction": "popRadarAction:", "menuImage": "s_pop_menu_radar"},
    {"menuName": "创建群组", "menuAction": "popCreateGroupAction:", "menuImage": "s_pop_menu_create_group"},
    {"menuName": "扫二维码", "menuAction": "popQRAction:", "menuImage": "s_pop_menu_qr"}])");
  EXPECT_EQ(MsgMainViewController::menuItems(), expected);
  // Actions arrive as plain names, so the screen has to refuse those outside the menu, including
  // names that look like its own methods. Both the query and the call are checked, since a caller
  // may skip the query.
  EXPECT_FALSE(screen->canPerformAction("deleteMessageConversation", nullptr));
  EXPECT_FALSE(screen->performAction("viewDidLoad", nullptr));

  screen->toolbarRightBtnAction();
  driver.settle();
  screenshot("conversation-list-menu");
  ASSERT_TRUE(driver.tap("雷达加人"));
  EXPECT_EQ(nav->topViewController()->className(), "KRRadarScanVc");
  EXPECT_FALSE(screen->mainPopMenu()->menuView->superview()) << "the entry closes the menu";
  nav->popToRootViewController(false);
  driver.settle();

  screen->toolbarRightBtnAction();
  driver.settle();
  ASSERT_TRUE(driver.tap("创建群组"));
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->className(), "SetGroupNameVc");
  // The menu opens the naming screen with a high group type of 0.
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kSetGroupName)->highGroupType, 0);
  nav->popToRootViewController(false);
  driver.settle();

  // The scanner only after both camera checks.
  const struct {
    // The first field says whether a camera exists, the second whether its use is allowed. Each
    // refusal has its own text, and a missing camera is reported even when access is authorized.
    // Denied and restricted access share one text.
    bool camera;
    av::CaptureAuthorizationStatus access;
    std::string alert;
  } cameras[] = {
      {false, av::CaptureAuthorizationStatus::Authorized, utils::KRUIUtils::documentOfCameraDenied()},
      {true, av::CaptureAuthorizationStatus::Denied, utils::KRUIUtils::documentOfAVCaptureDenied()},
      {true, av::CaptureAuthorizationStatus::Restricted, utils::KRUIUtils::documentOfAVCaptureDenied()},
      {true, av::CaptureAuthorizationStatus::Authorized, ""},
  };
  for (const auto& c : cameras) {
    SCOPED_TRACE(c.alert);
    av::CaptureDevice::setCameraAvailable(c.camera);
    av::CaptureDevice::setAuthorizationStatus(c.access);
    screen->toolbarRightBtnAction();
    driver.settle();
    ASSERT_TRUE(driver.tap("扫二维码"));
    if (c.alert.empty()) {
      EXPECT_EQ(nav->topViewController()->className(), "BarcodeScannerViewController");
      EXPECT_TRUE(alertMessages().empty());
    } else {
      EXPECT_THAT(alertMessages(), ElementsAre(c.alert));
      // After a refusal the tab bar controller is still on top, so the scanner was not pushed
      // behind the alert.
      EXPECT_EQ(nav->topViewController(), tab);
      EXPECT_TRUE(screen->mainPopMenu()->menuView->superview()) << "the menu stays open";
    }
    ui::AlertView::removeAllSilently();
    // The refused cases leave the menu open, so it is closed here to let the next case start from
    // the same state.
    screen->mainPopMenu()->hide();
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(MsgMainViewControllerTest, TheMenuGuideShowsUntilSeenAndItsButtonOpensTheMenu) {
  const std::string key(MsgMainViewController::kGuideKey);
  const struct {
    const char* what;
    // An unset value means the key is absent. Only the exact text "YES" counts as seen: the
    // lower-case "yes" in the last case still brings the guide up.
    std::optional<std::string> stored;
    bool shows;
    bool tapButton;
  } cases[] = {
      {"seen", "YES", false, false},
      {"never stored, background tapped", std::nullopt, true, false},
      {"another text, button tapped", "yes", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& defaults = base::UserDefaults::standard();
    // The defaults are shared by the cases, and the second one needs the key to be missing, so the
    // value left by the one before is removed first.
    defaults.removeObjectForKey(key);
    if (c.stored) defaults.setObject(base::PlistValue(*c.stored), key);
    open();
    driver.settle();
    auto guide = screen->guideView();
    if (!c.shows) {
      // The screen may have made no guide or may hold one that is not on display; both count as
      // not shown.
      EXPECT_TRUE(!guide || !guide->window());
      continue;
    }
    ASSERT_TRUE(guide);
    ASSERT_EQ(guide->superview().get(), window.get()) << "over the whole window, tab bar included";
    if (c.tapButton) screenshot("conversation-list-menu-guide");
    ASSERT_TRUE(driver.tap(c.tapButton ? ui::ViewPtr(screen->guideButton()) : ui::ViewPtr(screen->guideBgImageView())));
    // The value is stored with the tap and not at the end of the fade, so leaving the screen in
    // between does not bring the guide back.
    EXPECT_EQ(defaults.stringForKey(key), "YES");
    // The guide leaves its window only when the fade ends; the extra 0.05 s puts the clock clearly
    // past that moment.
    env_.advance(MsgMainViewController::kGuideFade + 0.05);
    driver.settle();
    EXPECT_FALSE(guide->window()) << "faded out and removed";
    EXPECT_EQ(screen->mainPopMenu()->menuView->superview() != nullptr, c.tapButton) << "only the button opens the menu";
    screen->mainPopMenu()->hide();
    driver.settle();
    // Seen now: the next screen shows no guide.
    open();
    driver.settle();
    EXPECT_TRUE(!screen->guideView() || !screen->guideView()->window());
  }
}

TEST_F(MsgMainViewControllerTest, ComingIntoViewHidesTheBanner) {
  open();
  auto other = std::make_shared<ui::ViewController>();
  // Another screen covers the list, so popping it later makes the list appear again, which is the
  // event under test.
  nav->pushViewController(other, false);
  driver.settle();
  auto overlay = MyStatusBarOverlay::sharedInstance();
  overlay->postMessage("Bo", 2, std::any());
  env_.advance(1);
  // The banner counts as shown only when neither of its two hidden flags is set.
  auto shown = [&] { return !overlay->isHidden() && !overlay->isReallyHidden(); };
  ASSERT_TRUE(shown());
  nav->popToRootViewController(false);
  driver.settle();
  EXPECT_FALSE(shown());
  // Besides being hidden, the banner must forget its last message, or a stale one would remain
  // attached to it.
  EXPECT_FALSE(overlay->lastMessageInfoDic());
}

TEST_F(MsgMainViewControllerTest, ThePickerOpensAChatOrCreatesAGroupChatWithoutMe) {
  open();
  screen->toolbarRightBtnAction();
  driver.settle();
  ASSERT_TRUE(driver.tap("发起聊天"));
  // The picker is presented over the list and not pushed, so it is looked up as the presented
  // controller.
  auto picker = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->className(), "KRContactSelectVc");
  EXPECT_EQ(picker->args(KRScreenFactories::kContactSelect)->bMultiSelect, true);
  EXPECT_EQ(picker->args(KRScreenFactories::kContactSelect)->bFilteFollowMe, true);
  EXPECT_EQ(picker->args(KRScreenFactories::kContactSelect)->bShowSelectGroupView, true);
  EXPECT_EQ(picker->args(KRScreenFactories::kContactSelect)->maxCount, 99);
  EXPECT_EQ(picker->args(KRScreenFactories::kContactSelect)->delegate.lock(), screen);

  // Only the user part of the selection is filled in; the two null fields stand for the other
  // sources a picked contact can come from.
  auto user = [](const std::string& uid) {
    auto u = std::make_shared<KRUserInfo>();
    u->uid = uid;
    u->setNickName("nick-" + uid);
    u->avatarId = "av-" + uid;
    return MsgMainViewController::SelectedContact{u, nullptr, nullptr};
  };
  // Only me: nothing opens.
  screen->contactSelectDidSelectContacts({user(kMe)});
  driver.settle();
  // Dismissal must not depend on the choice being usable. The own uid is dropped from the
  // selection first, and nobody remains to chat with.
  EXPECT_FALSE(nav->presentedViewController()) << "the picker is dismissed";
  EXPECT_EQ(nav->topViewController(), tab);
  // Me and one other: a chat with the other.
  screen->contactSelectDidSelectContacts({user(kMe), user("20002")});
  driver.settle();
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kChat)->peerId, "20002");
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kChat)->peerName, "nick-20002");
  nav->popToRootViewController(false);
  driver.settle();

  // Me and two others: a temporary group chat of the two.
  screen->contactSelectDidSelectContacts({user("20002"), user(kMe), user("20003")});
  driver.settle();
  ASSERT_TRUE(lastSent("/group/create"));
  // An empty text here means that no category was sent. The answer's cat1 of 0 then gives the
  // group its category.
  EXPECT_EQ(sentField("/group/create", "cat1"), "") << "no category: a temporary group chat (0)";
  EXPECT_EQ(sentField("/group/create", "cat2"), "0");
  EXPECT_EQ(sentField("/group/create", "name"), "");
  // Answering the creation is what triggers the second request: members can be added only once the
  // service has given a group id. The local record appears at this point too, with the current
  // user as owner.
  ASSERT_NO_FATAL_FAILURE(answer("/group/create", ok({{"gid", "88"}, {"cat1", 0}})));
  ASSERT_TRUE(groups_->getGroupInfoByGid("88"));
  EXPECT_EQ(groups_->getGroupInfoByGid("88")->role(), KRGroupInfo::kRoleOwner);
  // The picked order was 20002, me, 20003. The own uid is left out and the others keep their
  // order.
  EXPECT_EQ(sentField("/groupuser/add", "uids"), "20002,20003");
  EXPECT_EQ(sentField("/groupuser/add", "gid"), "88");
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/add", ok({{"gid", "88"}})));
  // The nicknames are stored both for the new group and under "-1", so the chat can name its
  // members without asking the service.
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("20003", "88"), "nick-20003");
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("20003", "-1"), "nick-20003");
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kChat)->peerId, "G88");
  // Without a name or a temporary name: the name the manager makes locally.
  EXPECT_THAT(topPlaceholder()->args(KRScreenFactories::kChat)->peerName.value_or(""),
              ::testing::AnyOf("群聊", manager_->getLocalGnameByGid("88")));
  nav->popToRootViewController(false);
  driver.settle();

  // A creation the service refuses shows its error and opens nothing.
  screen->prepareGroupChat({user("20002").user, user("20003").user});
  // Only the creation is answered, and it fails, so the flow must stop before adding members or
  // opening a chat. The alert joins a fixed beginning with the service's own text.
  ASSERT_NO_FATAL_FAILURE(answer("/group/create", failure("10014", "参数错误")));
  EXPECT_THAT(alertMessages(), ElementsAre("创建群聊失败，参数错误"));
  EXPECT_EQ(nav->topViewController(), tab);
}

TEST_F(MsgMainViewControllerTest, SwipeButtonsSetThePushModeOrDelete) {
  conv("20002", 300);
  conv("G5", 200);
  group("5", "Hikers", KRGroupInfo::kCatPublicGroup, "remind");
  open();
  ASSERT_EQ(rows(), (std::vector<std::string>{"20002", "G5"}));
  // Both cells are fetched while the rows are unchanged. The delegate calls identify the
  // conversation by its cell, so the right cell has to be passed in.
  auto groupCell = cellAt(1);
  auto oneCell = cellAt(0);
  ASSERT_TRUE(groupCell && oneCell);

  // Only the right-hand state opens, and one row at a time.
  EXPECT_TRUE(screen->swipeableTableViewCellCanSwipeToState(*groupCell, kCellStateRight));
  EXPECT_FALSE(screen->swipeableTableViewCellCanSwipeToState(*groupCell, kCellStateLeft));
  screen->swipeableTableViewCellScrollingToState(*groupCell, kCellStateRight);
  EXPECT_EQ(screen->editingCell(), groupCell);
  screen->swipeableTableViewCellScrollingToState(*oneCell, kCellStateRight);
  EXPECT_EQ(screen->editingCell(), oneCell);
  // Even a shift of 10 points must close the open row, since its buttons would otherwise move
  // along under the finger.
  screen->tableView()->setContentOffset(ui::Point{0, 10});
  EXPECT_FALSE(screen->editingCell()) << "scrolling closes the open row";

  // Button 0 of a group: the push-mode chooser.
  screen->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*groupCell, 0);
  driver.settle();
  auto sheets = ui::ActionSheet::visibleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->title(), "选择 \"Hikers\" 的消息提醒方式");
  // The mode in force, "remind" for this group, is marked by a tick at the end of its title.
  EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), "提醒:推送全部提醒 √");
  screenshot("conversation-list-push-mode");
  ASSERT_TRUE(driver.tapActionSheetButton("屏蔽:仅接收消息无推送"));
  // The request is still unanswered here, yet the local record already holds the new mode: the
  // change is applied at once and not after the reply.
  EXPECT_EQ(sentField("/groupuser/update_extend", "remind"), "shielded");
  EXPECT_EQ(sentField("/groupuser/update_extend", "uid"), kMe);
  EXPECT_EQ(groups_->getGroupInfoByGid("5")->groupremind(), "shielded");
  // The conversation being operated on is released once the choice is made, so a later action
  // cannot apply to it by mistake.
  EXPECT_FALSE(screen->operateCvs());
  // The regrouping goes through the delayed rebuild, so the clock has to pass 0.3 s before the
  // group is seen inside the folded entry.
  env_.advance(1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"20002", "shieldGroup"})) << "the group moves into the folded entry";

  // Button 0 of a one-to-one row deletes; cancelling keeps it.
  screen->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*cellAt(0), 0);
  driver.settle();
  EXPECT_THAT(alertMessages(), ElementsAre("是否确认删除?"));
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  EXPECT_FALSE(screen->operateCvs());
  EXPECT_TRUE(manager_->getConversationByUserId("20002"));
  // The cell is looked up again because the rows have been rebuilt since the earlier pointers were
  // taken.
  screen->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*cellAt(0), 0);
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("确认"));
  EXPECT_FALSE(manager_->getConversationByUserId("20002"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"shieldGroup"}));
}

TEST_F(MsgMainViewControllerTest, TheHeaderShowsOneStatusByPriority) {
  // Every case sets all five inputs, because each is kept in shared or screen state and would
  // carry over from the case before. The order of priority is offline, conferences, web client,
  // missing avatar.
  const struct {
    const char* what;
    bool reachable;
    int conferences;
    bool callModule;
    bool web;
    bool avatar;
    double height;
    int tag;  // 0: no view
  } cases[] = {
      {"offline wins", false, 2, true, true, false, 37, MsgMainViewController::kNetworkNoteTag},
      {"conferences over the web client", true, 2, true, true, false, 37, MsgMainViewController::kConferenceNoteTag},
      {"web client", true, 0, true, true, false, 42, MsgMainViewController::kBarcodeWebTag},
      {"no avatar", true, 0, true, false, false, 37, MsgMainViewController::kAddAvatarTag},
      {"nothing to say", true, 0, true, false, true, 0, 0},
      // With the call module off the pending conferences show nothing, and
      // the strip is as high as what does show.
      {"call module off, web client", true, 2, false, true, true, 42, MsgMainViewController::kBarcodeWebTag},
      {"call module off, nothing else", true, 2, false, false, true, 0, 0},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    net::Reachability::setTestStatus(c.reachable ? net::ReachableViaWiFi : net::NotReachable);
    VoicemediaManager::shareInstance().setUnHandleCfNum(c.conferences);
    VoicemediaManager::shareInstance().setMediaSwitchOn(c.callModule);
    // Notice type 1027 turns the web client header on and 1028 turns it off; the screen remembers
    // the last one received.
    screen->onRecvNoticeMessage(nullptr, "10001", c.web ? 1027 : 1028, "");
    engine_->userInfo()->avatarId = c.avatar ? std::optional<std::string>("a1") : std::nullopt;
    auto& table = *screen->tableView();
    // The table asks for the height and the view in separate calls, so both have to reach the same
    // decision. A height without a view would leave a blank strip, and a view without a height
    // would be cut off.
    EXPECT_EQ(screen->tableViewHeightForHeaderInSection(table, 0), c.height);
    auto view = screen->tableViewViewForHeaderInSection(table, 0);
    // A missing view is counted as tag 0, which matches the cases that expect nothing to be shown.
    EXPECT_EQ(view ? view->tag() : 0, c.tag);
    if (view) EXPECT_EQ(view->frame().height(), c.height) << "the view fills its strip";
  }
}

TEST_F(MsgMainViewControllerTest, HeaderActionsOpenTheirScreens) {
  open();
  screen->onRecvNoticeMessage(nullptr, "10001", 1027, "");
  driver.settle();
  ASSERT_TRUE(driver.tap("网页版已登录"));
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->className(), "BarcodeWebLoginViewController");
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kBarcodeWebLogin)->iswebLogin, false);
  nav->popToRootViewController(false);
  driver.settle();

  // The invitations header needs the call module on (off until switched on).
  VoicemediaManager::shareInstance().setMediaSwitchOn(true);
  VoicemediaManager::shareInstance().setUnHandleCfNum(3);
  // Setting the pending count does not redraw the table, so a reload makes it ask for its header
  // again.
  screen->tableView()->reloadData();
  driver.settle();
  ASSERT_TRUE(driver.tap("你有未处理的多人通话邀请"));
  EXPECT_EQ(nav->topViewController()->className(), "ConferenceListVc");
  // Opening the list of invitations clears the pending count, so the header does not return after
  // going back.
  EXPECT_EQ(VoicemediaManager::shareInstance().unHandleCfNum(), 0);
  VoicemediaManager::shareInstance().setMediaSwitchOn(false);
  nav->popToRootViewController(false);
  driver.settle();

  // A notice that the web client left drops its header.
  screen->onRecvNoticeMessage(nullptr, "10001", 1000, "");
  // With the web client gone and the invitations cleared, a missing avatar is the next reason in
  // line for a header.
  engine_->userInfo()->avatarId = std::nullopt;
  screen->tableView()->reloadData();
  driver.settle();
  ASSERT_TRUE(driver.tap("上传头像，让朋友更容易认出你"));
  EXPECT_EQ(nav->topViewController()->className(), "KREditProfileVc");
  nav->popToRootViewController(false);
  driver.settle();

  net::Reachability::setTestStatus(net::NotReachable);
  screen->tableView()->reloadData();
  driver.settle();
  screenshot("conversation-list-offline");
  ASSERT_TRUE(driver.tap("当前网络不可用，请检查你的网络设置"));
  EXPECT_EQ(nav->topViewController()->className(), "KRNetWorkNoteVc");
}

TEST_F(MsgMainViewControllerTest, TheSwitchGroupGuideShowsForFewRowsWithoutGroups) {
  // Three rows are the most that still allow the guide here; the fourth one added below removes
  // it.
  for (int i = 0; i < 3; ++i) conv(std::to_string(20002 + i), 100 + i);
  open();
  EXPECT_FALSE(screen->switchGroupGuideView()) << "not before the groups have loaded";
  groups_->refreshGroupsWithFinish(nullptr);
  // The reply has to arrive, even with an empty list: until then the screen cannot tell "no
  // groups" from "not loaded yet".
  ASSERT_NO_FATAL_FAILURE(answer("/group/list", ok({{"groups", nlohmann::json::array()}})));
  auto guide = screen->switchGroupGuideView();
  ASSERT_TRUE(guide);
  const double height = screen->view()->bounds().height();
  // The guide is 123 high and starts 126 above the bottom, which leaves a gap of 3. A view 480
  // high puts it at 354, ending at 477; rounding down keeps the origin on a whole point.
  EXPECT_EQ(guide->frame(), ui::Rect(0, std::floor(height - 126), 320, 123));
  EXPECT_EQ(guide->superview(), screen->view());
  conv("20010", 500);
  manager_->updateConversation(manager_->getConversationByUserId("20010"));
  // The update may be held back by the rebuild delay, and half a second is past its 0.3 s.
  env_.advance(0.5);
  ASSERT_EQ(screen->conversations().size(), 4u);
  EXPECT_FALSE(screen->switchGroupGuideView()) << "a fourth row removes it";
  EXPECT_FALSE(guide->superview());
}

TEST_F(MsgMainViewControllerTest, ReselectingTheTabScrollsToTheNextUnreadRow) {
  // The times fall from 1000 by one per row, so row i is the peer 20000 + i and row numbers can be
  // used directly below.
  for (int i = 0; i < 30; ++i) conv(std::to_string(20000 + i), 1000 - i, 0);
  open();
  auto& table = *screen->tableView();
  // Looks up the row crossed by a one-point line just under the top inset. With an inset of 64 and
  // an offset of -64 the line lies at y = 1; the extra point avoids touching two rows at their
  // border. Gives -1 when no row is there.
  auto topRow = [&] {
    auto rows = table.indexPathsForRowsInRect(
        ui::Rect(0, table.contentInset().top + table.contentOffset().y + 1, 320, 1));
    return rows.empty() ? -1 : rows.front().row;
  };
  // Clears every count before setting the wanted ones, so nothing remains from the case before.
  // The rows are not rebuilt, so the numbers passed in stay valid.
  auto setUnread = [&](std::initializer_list<int> rowsWithUnread) {
    for (const auto& c : screen->conversations()) c->unreadedNum = 0;
    for (int r : rowsWithUnread) screen->conversations()[size_t(r)]->unreadedNum = 1;
  };
  auto scrollTo = [&](int row) {
    table.scrollToRowAtIndexPath(ui::IndexPath{0, row}, ui::TableViewScrollPosition::Top, false);
    driver.settle();
  };
  // The search starts below the current top row and wraps to the first unread one above. In the
  // last case the end of the list is already visible, so the jump goes to the top although row 12
  // is unread.
  const struct {
    const char* what;
    int from;
    std::initializer_list<int> unread;
    int to;
  } cases[] = {
      {"the next unread below", 2, {1, 12, 20}, 12},
      {"only above: the first of them", 10, {1, 3}, 1},
      {"none at all: the top", 10, {}, 0},
      {"the last row visible: the top", 29, {12}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setUnread(c.unread);
    scrollTo(c.from);
    screen->tabBarControllerReSelectVc(*tab, *screen);
    driver.settle();
    EXPECT_EQ(topRow(), c.to);
  }
  // Nothing while the search is shown.
  scrollTo(10);
  screen->searchBarShouldBeginEditing(*screen->searchBar());
  driver.settle();
  // Opening the search changes the table's inset, so the position to compare with is taken only
  // after that has settled.
  const ui::Point before = table.contentOffset();
  screen->tabBarControllerReSelectVc(*tab, *screen);
  driver.settle();
  EXPECT_EQ(table.contentOffset(), before);
}

TEST_F(MsgMainViewControllerTest, TheSearchOpensOverTheListAndCloses) {
  conv("20002", 100);
  open();
  auto bar = screen->titleNavBar;
  ASSERT_TRUE(bar);
  const double barHeight = bar->frame().height();
  // The delegate call answers false so the bar gets no keyboard, and opens the search screen as
  // its side effect.
  EXPECT_FALSE(screen->searchBarShouldBeginEditing(*screen->searchBar())) << "the list's bar never edits";
  auto search = std::dynamic_pointer_cast<KRPlaceholderScreen>(screen->conversationSearchVC());
  ASSERT_TRUE(search);
  EXPECT_EQ(search->className(), "ConversationSearchViewController");
  EXPECT_EQ(search->args(KRScreenFactories::kConversationSearch)->delegate.lock(), screen);
  EXPECT_EQ(search->view()->superview(), screen->view());
  driver.settle();
  // The title bar moves up by exactly its own height, just out of sight, while the search and the
  // table's inset take over the space it leaves.
  EXPECT_EQ(bar->frame().y(), -barHeight);
  EXPECT_EQ(search->view()->frame().y(), utils::KRUIUtils::getDelYPos());
  EXPECT_EQ(screen->tableView()->contentInset().top, utils::KRUIUtils::getDelYPos());

  screen->conversationsSearchBarCancelButtonClicked();
  EXPECT_EQ(search->view()->superview(), screen->view()) << "removed only when the animation ends";
  env_.advance(utils::KRUIUtils::getDelYPos() >= 0 ? 0.31 : 0.31);
  driver.settle();
  EXPECT_FALSE(search->view()->superview());
  EXPECT_EQ(bar->frame().y(), 0);
  // The list returns to its top: an offset of minus the bar's height puts the first content
  // directly below the restored bar.
  EXPECT_EQ(screen->tableView()->contentOffset().y, -barHeight);
}

TEST_F(MsgMainViewControllerTest, PullingDownMovesTheBackgroundMask) {
  conv("20002", 100);
  open();
  auto& table = *screen->tableView();
  table.setContentOffset(ui::Point{0, -40});
  // Pulling down by 40 gives an offset of -40, and the mask must move down by the same 40 from the
  // table's top edge to stay behind the content.
  EXPECT_EQ(screen->msgviewBgMask()->frame().y(), table.frame().y() + 40);
  screenshot("conversation-list");
}

// Messages arrive on the SDK's thread; the engine hands them to the main
// queue, where the manager takes them in and the list follows and rebuilds.
TEST(MsgMainViewControllerThreadsTest, MessagesReceivedOffTheMainThreadReachTheList) {
  RealQueueAccount account;
  // This test uses the real main queue, so the current thread has to be declared the main one
  // before the manager and the screen are created on it.
  base::markMainThread();
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();
  auto screen = std::make_shared<MsgMainViewController>();
  // Asking for the view loads it, which lets the screen follow the manager without a window or a
  // tab bar.
  screen->view();
  const int loaded = screen->rebuildCountForTesting();
  // The delegate is copied into the thread's function, so the thread does not touch the account
  // object, which belongs to the main thread.
  std::thread sdk([delegate = account.engine->sdkDelegateForTesting()] {
    const std::string body = nlohmann::json{{"id", 1}, {"text", "hi"}}.dump();
    for (int i = 0; i < 3; ++i) {
      // The message ids differ, so each of the three counts as a new message, and the times rise
      // by one second from one to the next.
      delegate->onRecvMsg(nullptr, "r-" + std::to_string(i), "20002", "10001", 1, 1700000000 + i,
                          base::Data(body.begin(), body.end()), base::Data(), std::nullopt);
    }
  });
  // Bounded: fails instead of hanging when the hand-on never comes back.
  const bool arrived = base::MainQueue::shared().runFor(10, [&] {
    // Waiting for a count of 3 means all messages have been taken in; checking only for a row
    // could stop after the first. The condition runs on the main thread between queue items, so
    // reading the screen needs no lock.
    return !screen->conversations().empty() && screen->conversations()[0]->unreadedNum == 3;
  });
  // The join comes before the assertion, because a failed assertion returns at once, and
  // destroying a thread that was not joined ends the whole process.
  sdk.join();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(screen->conversations()[0]->peerId, "20002");
  EXPECT_GT(screen->rebuildCountForTesting(), loaded);
  EXPECT_TRUE(base::isMainThread());
  // Locals are destroyed in reverse order, so the screen goes before the account. Taking it off
  // the manager's listeners first keeps the manager from calling a screen that no longer exists.
  manager->removeMessageListener(screen.get());
}

}  // namespace
}  // namespace parlix::test
