// The system conversations: each peer's list, paging, de-duplication, live
// batches, deletions, the notice cells and the action buttons.

#include "chat/KRSysNotifyVc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/test/RecordingScreen.h"
#include "chat/GroupCommentCell.h"
#include "chat/KRStrangerCell.h"
#include "Utils/Views/KRSysMsgCell.h"
#include "chat/NewFriendRecCell.h"
#include "chat/test/ChatListTest.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TextLayout.h"

namespace parlix {
namespace kr_sys_notify_vc_test {

using nlohmann::json;
using MsgPtr = KRSysNotifyVc::MsgPtr;

// Builds the JSON of a stored notice message. The source defaults to a user profile link, and an
// empty key leaves "business_id" out altogether, so such a notice has no key by which it could
// match another one. Entries of `extra` are copied last and win over the defaults.
json notice(const std::string& desc, const std::string& key = "", json extra = json::object()) {
  json data = {{"desc", desc}, {"source", {{"desc", "Lin"}, {"type", "user"}, {"href", "parlix://user/20002"}}}};
  if (!key.empty()) data["business_id"] = key;
  // The merge goes one level deep: passing {"source": {...}} replaces the whole default source
  // object, so a test that sets its own source must repeat the fields it still needs.
  for (auto& [k, v] : extra.items()) data[k] = v;
  return json{{"body", {{"type", "notice"}, {"data", data}}}};
}

// Builds one action button's description. `params` is an array of name/value pairs, so [{"name":
// "uid", "value": "20002"}] is expected in the request as "uid=20002". The id is fixed to "add";
// callers that put several buttons on one notice overwrite it so that each button has its own.
json apiAction(const std::string& label, const std::string& href, json params, bool status = false) {
  return json{{"label", label},
              {"lable_after_processed", "已" + label},
              {"id", "add"},
              {"status", status},
              {"href", href},
              {"parameters", std::move(params)}};
}

// Fixture for the tests that run on the base class's controlled environment. A test usually stores
// notices, opens a peer's list and then inspects rows, cells or the store. `store` writes to the
// database directly, so a notice that should arrive while a list is open is also handed to
// `msgsAdded` by the test.
class KRSysNotifyVcTest : public test::ChatListTest {
 protected:
  // Alerts are collected in `alerts` instead of being presented, which lets a test check both that
  // a message appeared and that none did. The base class is set up first because the tests need
  // its manager and driver.
  void SetUp() override {
    ChatListTest::SetUp();
    utils::KRUIUtils::setAlertPresenter(
        [this](const std::optional<std::string>&, const std::string& message, const std::string&) {
          alerts.push_back(message);
        });
  }
  // The screen is released while the base class's objects still exist. The presenter has to be
  // removed because its lambda captures this fixture, and the factories are reset so that screens
  // registered by one test do not turn up in the next. The base class goes last.
  void TearDown() override {
    screen.reset();
    utils::KRUIUtils::setAlertPresenter(nullptr);
    KRScreenFactories::resetForTesting();
    ChatListTest::TearDown();
  }

  // Stores a notice of `peer` at `time` (ids grow with time).
  MsgPtr store(const std::string& peer, uint64_t time, const json& content, bool read = true,
               std::optional<std::string> ext1 = std::nullopt) {
    // `time` decides the row order, newest first, so a test's expected rows follow from the times
    // it passes and not from the order of its calls.
    auto m = message(peer, time, content);
    // The flag is added to the status bits, leaving the others as they were. It matters most for
    // peers "3" and "6", whose lists begin with the unread notices and keep the read ones behind
    // the more button.
    if (read) m->msgStatus |= KRMsgItemInfo::kStatusRead;
    // For peers "4" and "6" this value is a second identity beside the business key: two notices
    // with the same value share one row.
    m->ext1 = std::move(ext1);
    // This is an EXPECT because gtest's fatal ASSERT macros can be used only in functions
    // returning void, and this one returns the message.
    EXPECT_TRUE(manager->msgDataBase()->saveMessage(m));
    return m;
  }
  // Replaces the fixture's screen with a new one for the peer. Opening the same peer again
  // therefore shows what was saved, not what the previous screen held in memory.
  std::shared_ptr<KRSysNotifyVc> open(const std::string& peer) {
    screen = KRSysNotifyVc::initWithUserID(peer);
    showInNavigation(screen);
    return screen;
  }
  // Texts in list order. A message without a description gives an empty string, so the result has
  // one entry per row.
  std::vector<std::string> rowTexts() const {
    std::vector<std::string> out;
    for (const auto& m : screen->allMessages()) out.push_back(m->bodyDesc().value_or(""));
    return out;
  }
  // Looks the message up by id through the manager, independent of what the list shows, which is
  // how tests tell a hidden row from a deleted one. The message must have a peer id, and the
  // search covers at most 1000 messages of that peer.
  bool stored(const MsgPtr& m) const {
    for (const auto& s : manager->getLocalMessagesForUserId(*m->peerUserId, INT64_MAX, INT64_MAX, 1000))
      if (s->msgId == m->msgId) return true;
    return false;
  }
  // Asks the screen for the row's cell, configured from the message's present state, so call it
  // again after a change instead of keeping an earlier result. It returns null when the row uses
  // another cell class. For taps and swipes the tests take the table's own visible cell instead.
  template <class Cell>
  std::shared_ptr<Cell> cellAt(int row) {
    return std::dynamic_pointer_cast<Cell>(
        screen->tableViewCellForRowAtIndexPath(*screen->systemMsgTable, ui::IndexPath::forRow(row, 0)));
  }
  // Page loads and replies take effect in here. A check placed between `loadMore` and `settle`
  // still sees the list as it was before the page.
  void settle() {
    env_.runUntilIdle();
    driver.settle();
  }

  std::shared_ptr<KRSysNotifyVc> screen;
  std::vector<std::string> alerts;
};

TEST_F(KRSysNotifyVcTest, EachPeerHasItsTitleButtonBackgroundCellAndHeight) {
  struct Case {
    std::string peer;
    std::string title;
    std::string right;
    ui::Color background;
    std::string cellClass;
    double height;  // 0: measured
  };
  const ui::Color grey = ui::Color::rgb255(226, 226, 226), white = ui::Color::whiteColor();
  const Case cases[] = {
      {"1", "1", "清空", grey, "KRSysMsgCell", 0},         {"2", "群组消息", "清空", grey, "KRSysMsgCell", 0},
      {"3", "我的消息", "清空", white, "GroupCommentCell", 69}, {"4", "新的朋友", "设置", white, "NewFriendRecCell", 76},
      {"6", "打招呼的人", "清空", white, "KRStrangerCell", 87}, {"7", "蹭饭消息", "清空", white, "KRSysMsgCell", 0},
      {"55", "55", "清空", grey, "KRSysMsgCell", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    // Stored unread because "3" would otherwise keep the notice behind its more button, as would
    // "6", and the row count below would be 0 instead of 1.
    store(c.peer, 100, notice("hello " + c.peer), false, "u1");
    open(c.peer);
    EXPECT_EQ(screen->title(), c.title) << "a peer without a stored conversation is named by its id";
    EXPECT_TRUE(driver.isShowing(c.right));
    // Peer "6" is left out here; the test of the empty pictures checks its background.
    if (c.peer != "6") EXPECT_EQ(screen->view()->backgroundColor(), c.background);
    EXPECT_EQ(screen->ignoreSender, c.peer == "4" || c.peer == "6");
    ASSERT_EQ(screen->allMessages().size(), 1u);
    auto cell = screen->tableViewCellForRowAtIndexPath(*screen->systemMsgTable, ui::IndexPath::forRow(0, 0));
    EXPECT_EQ(cell->className(), c.cellClass);
    double h = screen->tableViewHeightForRowAtIndexPath(*screen->systemMsgTable, ui::IndexPath::forRow(0, 0));
    // A zero in the table means the height is computed from the text. All notices here are a
    // single short line, so those rows are expected at the base height of 76.
    if (c.height) EXPECT_EQ(h, c.height);
    else EXPECT_EQ(h, 76) << "one short line keeps the base height";
    EXPECT_TRUE(driver.isShowing("hello " + c.peer));
    screenshot("system_list_" + c.peer);
  }
}

// Peers with business keys list one notice per key; "4" and "6" also one
// per "ext1" and keep the older copies in the store.
TEST_F(KRSysNotifyVcTest, DuplicatesByBusinessKeyAndExt1) {
  // Keys are compared without regard to case, so "Key-1" at 100 and "key-1" at 200 are one notice
  // and the later one stays. The notice without a key is kept as a row of its own. By time that
  // leaves 200, 150 and 50.
  auto older = store("2", 100, notice("old", "Key-1"));
  auto newer = store("2", 200, notice("new", "key-1"));
  auto other = store("2", 150, notice("other", "key-2"));
  auto keyless = store("2", 50, notice("keyless"));
  open("2");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"new", "other", "keyless"}));
  EXPECT_FALSE(stored(older)) << "the older copy leaves the store";
  EXPECT_TRUE(stored(newer) && stored(other) && stored(keyless));

  // The two have different "ext1" values, so it is the key alone, "a" against "A", that joins them
  // into one row.
  auto f1 = store("4", 100, notice("f-old", "a"), true, "20002");
  auto f2 = store("4", 200, notice("f-new", "A"), true, "20003");
  open("4");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"f-new"}));
  EXPECT_TRUE(stored(f1) && stored(f2)) << "new friends keep their older copies";
  // A notice from the same person under another key replaces the row.
  auto f3 = store("4", 300, notice("f-again", "c"), false, "20003");
  // Here the key "c" is new and only the "ext1" value 20003 matches the row shown, so this covers
  // the second way of matching. The replaced notice must still be in the store afterwards.
  screen->msgsAdded({f3}, screen->conversation);
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"f-again"}));
  EXPECT_TRUE(stored(f2));
}

// With 45 notices the list grows 20, 40, 45. The third load brings only 5 rows, yet scrolling
// stays on; it takes a fourth load, which finds nothing, to end it. The notices have no keys, so
// none are merged and the counts are exact.
TEST_F(KRSysNotifyVcTest, PlainNoticesPageTwentyAtATime) {
  for (int i = 0; i < 45; ++i) store("1", 1000 + i, notice("n" + std::to_string(i)));
  open("1");
  ASSERT_EQ(screen->allMessages().size(), 20u);
  EXPECT_EQ(screen->allMessages().front()->bodyDesc(), "n44");
  ASSERT_TRUE(screen->infiniteScroll);
  screen->loadMore();
  screen->loadMore();  // a second request while loading is ignored
  settle();
  EXPECT_EQ(screen->allMessages().size(), 40u);
  EXPECT_TRUE(screen->infiniteScroll->isShown());
  screen->loadMore();
  settle();
  ASSERT_EQ(screen->allMessages().size(), 45u);
  EXPECT_EQ(screen->allMessages().back()->bodyDesc(), "n0");
  EXPECT_TRUE(screen->infiniteScroll->isShown());
  screen->loadMore();
  settle();
  EXPECT_EQ(screen->allMessages().size(), 45u);
  EXPECT_FALSE(screen->infiniteScroll->isShown()) << "an empty page ends the scrolling";
  EXPECT_EQ(screen->msgModifyState, KRSysNotifyVc::kStateApplied);
  // The counter records uses of the list off the main thread, so it has to be zero after all these
  // loads.
  EXPECT_EQ(KRSysNotifyVc::offMainListAccessesForTesting(), 0);
}

// "3" and "6" show unread notices first; the more button opens the rest.
TEST_F(KRSysNotifyVcTest, UnreadFirstPeersAndTheMoreButton) {
  // Every notice gets its own key, r0 to r24 and u0 to u2, so that de-duplication cannot shrink
  // the list and the final count is 25 + 3 = 28.
  for (int i = 0; i < 25; ++i) store("3", 100 + i, notice("read" + std::to_string(i), "r" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) store("3", 500 + i, notice("unread" + std::to_string(i), "u" + std::to_string(i)), false);
  open("3");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"unread2", "unread1", "unread0"}));
  EXPECT_EQ(screen->systemMsgTable->tableFooterView(), screen->tablefootv);
  EXPECT_EQ(screen->moreBtn->titleForState(ui::ControlState::Normal), "展开已读的评论");
  ASSERT_TRUE(driver.tap(screen->moreBtn));
  screen->clickLoadMore();  // a second press before the page came: the load is under way
  settle();
  // The short list keeps scrolling on by itself until the read ones are all there.
  ASSERT_EQ(screen->allMessages().size(), 28u);
  // Indexes 0 to 2 are the unread rows, so index 3 is the first read one, and it is the newest of
  // them, read24 at time 124.
  EXPECT_EQ(screen->allMessages()[3]->bodyDesc(), "read24") << "read ones below the unread";
  EXPECT_EQ(screen->systemMsgTable->tableFooterView(), nullptr);

  // With no unread greeting at all the list starts out empty, but it still offers the more button,
  // because there is a read one to show.
  store("6", 100, notice("hi", "g1"), true, "20004");
  open("6");
  EXPECT_TRUE(screen->allMessages().empty()) << "only older read greetings: the list waits for the button";
  EXPECT_EQ(screen->systemMsgTable->tableFooterView(), screen->tablefootv);
  ASSERT_TRUE(driver.tap(screen->moreBtn));
  settle();
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"hi"}));
}

TEST_F(KRSysNotifyVcTest, EmptyPictures) {
  // Nothing is stored for any of these peers. "4" and "6" hide the table and show a picture with a
  // frame of their own, while "2" keeps its empty table visible.
  open("6");
  EXPECT_TRUE(screen->systemMsgTable->isHidden());
  ASSERT_TRUE(screen->emptyShowImageView->superview());
  EXPECT_EQ(screen->emptyShowImageView->frame(), ui::Rect(70, 140, 180, 185));
  EXPECT_EQ(screen->view()->backgroundColor(), ui::Color::rgb255(240, 239, 244));
  open("4");
  EXPECT_TRUE(screen->systemMsgTable->isHidden());
  EXPECT_EQ(screen->emptyShowImageView->frame(), ui::Rect(80, 180, 150, 150));
  EXPECT_EQ(screen->emptyShowImageView->image()->name(), "1.6_sysMsg_no_friend.png");
  screenshot("system_list_4_empty");
  open("2");
  EXPECT_FALSE(screen->systemMsgTable->isHidden()) << "other peers show an empty table";
}

// Live batches replace the rows they match; deletions remove exactly theirs.
TEST_F(KRSysNotifyVcTest, LiveBatchesAndDeletions) {
  auto a = store("2", 100, notice("a", "k1"));
  auto b = store("2", 200, notice("b", "k2"));
  open("2");
  ASSERT_EQ(rowTexts(), (std::vector<std::string>{"b", "a"}));
  // The batch covers both kinds of match: "K1" replaces the row shown under "k1", and c1 and c2
  // share "k3" inside the batch itself, where the later one wins. The rows left have the times
  // 302, 300 and 200.
  auto a2 = store("2", 300, notice("a2", "K1"), false);
  auto c1 = store("2", 301, notice("c1", "k3"), false);
  auto c2 = store("2", 302, notice("c2", "k3"), false);
  screen->msgsAdded({a2, c1, c2}, screen->conversation);
  settle();
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"c2", "a2", "b"}));
  EXPECT_FALSE(stored(a)) << "the replaced row leaves the store";
  EXPECT_FALSE(stored(c1)) << "the earlier of one batch too";
  EXPECT_EQ(screen->msgModifyState, KRSysNotifyVc::kStateAdded);
  // The table's own row count is checked as well as the array, since an update that changed only
  // one of them would leave the two out of step.
  EXPECT_EQ(screen->systemMsgTable->numberOfRowsInSection(0), 3);

  // Deletions name their messages by id in decimal text. One id belongs to a row that came with
  // the live batch and the other to a row loaded at opening.
  screen->msgsDeleted({std::to_string(a2->msgId), std::to_string(b->msgId)}, screen->conversation);
  settle();
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"c2"}));
  EXPECT_EQ(screen->systemMsgTable->numberOfRowsInSection(0), 1);

  // Another conversation's changes leave the list alone.
  screen->conversationDeleted(KRConversationInfo::initWithUser("6", "6"));
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"c2"}));
  // Deleting the conversation that is open empties the list, in contrast to the call for peer "6"
  // just before.
  screen->conversationDeleted(screen->conversation);
  EXPECT_TRUE(screen->allMessages().empty());
}

// A page that was read while the list changed is dropped and read again.
TEST_F(KRSysNotifyVcTest, PageRacingAChangeIsReadAgain) {
  // The list opens with 20 of the 30 notices. After the live one arrives and the remaining page is
  // read, 30 + 1 = 31 rows must be there, with none lost to the dropped page.
  for (int i = 0; i < 30; ++i) store("1", 1000 + i, notice("n" + std::to_string(i)));
  open("1");
  int reads = 0;
  // The hook runs once per page read. Two runs show that the first result was thrown away and the
  // read repeated; a single run would mean the outdated page had been used.
  screen->pageReadForTesting = [&] { ++reads; };
  screen->loadMore();
  auto fresh = store("1", 5000, notice("fresh"), false);
  screen->msgsAdded({fresh}, screen->conversation);  // before the page comes back
  settle();
  EXPECT_EQ(reads, 2);
  ASSERT_EQ(screen->allMessages().size(), 31u);
  EXPECT_EQ(screen->allMessages().front(), fresh);
  // Sorting puts equal ids next to each other, so `adjacent_find` reaching the end proves that no
  // id occurs twice. This works on a copy and leaves the list's order alone.
  std::vector<uint64_t> ids;
  for (const auto& m : screen->allMessages()) ids.push_back(m->msgId);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "no row twice";
}

// Row frames of plain notices: heights, text widths, ext buttons, separators.
TEST_F(KRSysNotifyVcTest, PlainNoticeCellFramesAndButtonStates) {
  // Three notices cover the button layouts: row 0 has a main and two extra buttons, row 1 has the
  // same with one extra action already done, and row 2 has none.
  auto action = apiAction("同意", "api://groupapply/approve", json::array({{{"name", "gid"}, {"value", "9"}}}));
  auto ext1 = apiAction("忽略", "api://group/accept", json::array());
  ext1["id"] = "ignore";
  auto ext2 = apiAction("拒绝", "api://group/invite", json::array());
  ext2["id"] = "refuse";
  auto full = store("2", 300, notice("申请加入", "k1", {{"action", action}, {"extActions", json::array({ext1, ext2})}}));
  auto extDone = store("2", 200, notice("已处理", "k2", {{"action", action}, {"extActions", json::array({ext1, ext2})}}));
  // A finished action is recorded as an entry under its label with the value "1", the same form
  // that a successful reply leaves behind. It is saved with `updateMessage` because the list,
  // opened later, reads the notice from the store.
  extDone->setExtContent(json{{"忽略", "1"}}.dump());
  ASSERT_TRUE(manager->msgDataBase()->updateMessage(extDone));
  store("2", 100, notice("无按钮", "k3"));
  open("2");
  ASSERT_EQ(screen->allMessages().size(), 3u);

  auto cell = cellAt<KRSysMsgCell>(0);
  ASSERT_TRUE(cell);
  // Copied here because `cell` is reassigned below, where the done button of row 1 is compared
  // with this frame.
  const auto main = cell->actionBtn->frame();
  // Extra buttons carry the tags 1000, 1001 and so on, in their order in the notice. They run
  // leftwards from the main button with gaps of 10. If the main button stood at x 250 and all were
  // 60 wide, the first would be at 250 - 60 - 10 = 180 and the second at 110, with the indicator
  // left of that.
  auto e0 = cell->contentView()->viewWithTag(1000);
  auto e1 = cell->contentView()->viewWithTag(1001);
  ASSERT_TRUE(e0 && e1);
  EXPECT_EQ(e0->frame().x(), main.x() - main.width() - 10);
  EXPECT_EQ(e1->frame().x(), e0->frame().x() - e0->frame().width() - 10);
  EXPECT_EQ(cell->actionIndicator->frame().x(), e1->frame().x() - cell->actionIndicator->frame().width() - 10);
  EXPECT_TRUE(cell->actionBtn->isEnabled());
  EXPECT_EQ(cell->sepLine->frame().x(), 11);

  // Once any of the offered actions is done, the row shows only that result: one disabled button
  // with the processed label, no main button and no second extra button.
  cell = cellAt<KRSysMsgCell>(1);
  auto doneButton = std::dynamic_pointer_cast<ui::Button>(cell->contentView()->viewWithTag(1000));
  ASSERT_TRUE(doneButton);
  EXPECT_EQ(doneButton->frame(), main) << "the done ext button stands in the main button's place";
  EXPECT_FALSE(doneButton->isEnabled());
  EXPECT_EQ(doneButton->titleForState(ui::ControlState::Disabled), "已忽略");
  EXPECT_TRUE(cell->actionBtn->isHidden());
  EXPECT_FALSE(cell->contentView()->viewWithTag(1001)) << "no further ext buttons";

  cell = cellAt<KRSysMsgCell>(2);
  EXPECT_FALSE(cell->contentView()->viewWithTag(1000));
  EXPECT_TRUE(cell->actionBtn->isHidden());
  EXPECT_EQ(cell->sepLine->frame().x(), 0) << "last row: full width";
  EXPECT_EQ(cell->sepLine->frame().width(), cell->frame().width());

  // Swiping a row to delete it hides its buttons and right picture, and
  // ending the swipe brings them back.
  const auto first = ui::IndexPath::forRow(0, 0);
  // The swipe callbacks change the cell that is on screen, so the test takes it from the table. A
  // cell obtained through `cellAt` might not be the one they touch.
  auto shown = std::dynamic_pointer_cast<KRSysMsgCell>(screen->systemMsgTable->cellForRowAtIndexPath(first));
  ASSERT_TRUE(shown);
  screen->tableViewWillBeginEditingRowAtIndexPath(*screen->systemMsgTable, first);
  EXPECT_TRUE(shown->actionBtn->isHidden());
  EXPECT_TRUE(shown->contentView()->viewWithTag(1000)->isHidden());
  EXPECT_TRUE(shown->contentView()->viewWithTag(1001)->isHidden());
  screen->tableViewDidEndEditingRowAtIndexPath(*screen->systemMsgTable, first);
  EXPECT_FALSE(shown->actionBtn->isHidden());
  EXPECT_FALSE(shown->contentView()->viewWithTag(1000)->isHidden());
}

// The other three cells: right picture or text of "my messages", the
// recommendation source of new friends, the shrinking greeting text.
TEST_F(KRSysNotifyVcTest, CommentFriendAndGreetingRows) {
  const json feed = {{"type", "status"}, {"img", "img://p1"}, {"desc", "动态"}, {"href", "parlix://feed/1"}};
  const json textOnly = {{"type", "status"}, {"desc", "一段文字"}};
  // The notice's "type" selects the small icon, and its "object" selects what stands on the right:
  // a picture when there is an "img", the description when there is only text, and nothing when
  // the object is missing.
  store("3", 100, notice("赞了你", "c1", {{"type", "like"}, {"object", feed}, {"target", {{"desc", "周末徒步"}}}}), false);
  store("3", 200, notice("评论了你", "c2", {{"type", "comment"}, {"object", textOnly}}), false);
  store("3", 300, notice("提到了你", "c3", {{"type", "mention"}}), false);
  open("3");
  ASSERT_EQ(screen->allMessages().size(), 3u);
  struct Row {
    bool picture, text;
    std::string icon;
  };
  // Rows run newest first, so this table is in the reverse order of the `store` calls: mention,
  // comment, like.
  const Row rows[] = {{false, false, "s_new_feed_at"}, {false, true, "s_new_feed_comment"}, {true, false, "s_new_feed_like"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto cell = cellAt<GroupCommentCell>(i);
    ASSERT_TRUE(cell);
    EXPECT_EQ(!cell->roundAvatarRight->isHidden(), rows[i].picture);
    EXPECT_EQ(!cell->commentRightLabel->isHidden(), rows[i].text);
    EXPECT_EQ(cell->commentTypeImg->image()->name(), rows[i].icon);
  }
  auto liked = cellAt<GroupCommentCell>(2);
  EXPECT_EQ(liked->roundAvatarRightUrl, screen->allMessages()[2]->objectAvatar());
  // The target's description comes before the time, separated by two spaces. Only the beginning is
  // compared, so the time's format is not fixed by this test.
  EXPECT_TRUE(liked->commentTime->text().starts_with("周末徒步  ")) << liked->commentTime->text();
  EXPECT_EQ(cellAt<GroupCommentCell>(1)->commentRightLabel->text(), "一段文字");

  // Taps: the avatar opens who did it, the right picture what it is about.
  auto visible = std::dynamic_pointer_cast<GroupCommentCell>(
      screen->systemMsgTable->cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0)));
  ASSERT_TRUE(visible);
  ASSERT_TRUE(driver.tap(visible->roundAvatar));
  settle();
  EXPECT_EQ(nav->topViewController()->className(), "PersonalProfileViewController");
  // Opening something from a row records which notice it came from. `backWithErrorCode` relies on
  // this id to know which notice to delete when the subject turns out to be gone.
  EXPECT_EQ(screen->selectMsgID, screen->allMessages()[2]->msgId);
  // The list has to be on top again before its cell can be tapped a second time.
  nav->popViewController(false);
  settle();
  ASSERT_TRUE(driver.tap(visible->roundAvatarRight));
  settle();
  EXPECT_EQ(nav->topViewController()->className(), "FeedDetailViewController");

  // The second notice has an empty source description. It must give an empty label, not the "来自"
  // prefix standing alone.
  store("4", 100, notice("推荐", "r1", {{"ext", {{"source_desc", "通讯录"}}}}), true, "20002");
  store("4", 200, notice("推荐", "r2", {{"ext", {{"source_desc", ""}}}}), true, "20003");
  open("4");
  EXPECT_EQ(cellAt<NewFriendRecCell>(0)->sourceLabel->text(), "");
  EXPECT_EQ(cellAt<NewFriendRecCell>(1)->sourceLabel->text(), "来自通讯录");

  // The follow-back button reads whole beside its plus sign.
  store("4", 300, notice("关注了你", "r3", {{"action", apiAction("加为好友", "api://graph/following/add",
                                                                    json::array({{{"name", "uid"}, {"value", "20006"}}}))}}),
        true, "20006");
  open("4");
  auto adding = cellAt<NewFriendRecCell>(0);
  ASSERT_TRUE(adding);
  ASSERT_FALSE(adding->actionBtn->isHidden());
  ASSERT_EQ(adding->actionBtn->currentTitle(), "加为好友");
  // The width the title would take with ample room, measured so that the laid-out label can be
  // compared with it. A narrower frame would mean the title is cut.
  const double titleWidth = adding->actionBtn->titleLabel()->sizeThatFits({1000, 1000}).width;
  // The label's frame is read next, so the button's layout must be brought up to date first.
  adding->actionBtn->layoutIfNeeded();
  const ui::Rect title = adding->actionBtn->titleLabel()->frame();
  EXPECT_GE(title.width(), titleWidth) << "the title is not cut";
  EXPECT_LE(title.maxX(), adding->actionBtn->bounds().width()) << "nor does it run out of its button";
  EXPECT_GE(title.minX(), adding->actionBtn->viewWithTag(utils::KRUIUtils::kPlusIconTag)->frame().maxX())
      << "it stands right of the plus sign";
  // The name and the button share the row, and the name has to end before the button begins.
  EXPECT_LE(adding->nameLabel->frame().maxX(), adding->actionBtn->frame().minX());

  // The two texts lie on either side of the limit: 12 characters keep the normal font, 13 allow
  // shrinking down to size 9. They have different "ext1" values because peer "6" would otherwise
  // merge them into one row.
  store("6", 100, notice("一二三四五六七八九十一二三"), false, "20004");  // 13 characters
  store("6", 200, notice("一二三四五六七八九十一二"), false, "20005");    // 12 characters
  open("6");
  auto twelve = cellAt<KRStrangerCell>(0);
  auto thirteen = cellAt<KRStrangerCell>(1);
  EXPECT_FALSE(twelve->desLabel->adjustsFontSizeToFitWidth());
  EXPECT_TRUE(thirteen->desLabel->adjustsFontSizeToFitWidth());
  EXPECT_EQ(thirteen->desLabel->minimumFontSize(), 9);
  EXPECT_EQ(twelve->sepline->frame().x(), 11);
  EXPECT_EQ(thirteen->sepline->frame().x(), 0) << "the last row's separator spans the row";
}

TEST_F(KRSysNotifyVcTest, RowHeightsAndMealTextWidths) {
  const std::string oneLine = "短";
  const std::string longText(600, 'x');
  const json action = apiAction("去", "api://cengfan/agree", json::array());
  // These messages are not saved; the measuring methods take a message directly. A list is opened
  // all the same, because the text width depends on the screen's peer: the same `meal` message
  // gives 200 on "7" and 175 on "2".
  auto plain = message("7", 1, notice(oneLine));
  auto withAction = message("7", 1, notice(oneLine, "", {{"action", action}}));
  auto extOnly = message("7", 1, notice(longText, "", {{"extActions", json::array({action})}}));
  auto meal = message("7", 1, notice(longText));
  open("7");
  EXPECT_EQ(screen->sysMsgRowHeight(plain), 76);
  // An action button adds 30 to the base height of 76, even for a text of one line.
  EXPECT_EQ(screen->sysMsgRowHeight(withAction), 106);
  EXPECT_EQ(screen->sysMsgTextWidth(meal), 200);
  // Extra actions alone are enough to narrow the text from 200 to 175; a main action is not
  // needed.
  EXPECT_EQ(screen->sysMsgTextWidth(extOnly), 175);
  EXPECT_EQ(screen->sysMsgTextWidth(withAction), 175);
  // The height limit is practically unbounded, so the text wraps by the width of 200 alone and its
  // full height is measured.
  const double h = ui::TextLayout::sizeWithFont(longText, ui::Font::systemFont(14), ui::Size{200, 1e6}).height;
  // The fraction is cut off, not rounded. A text height of 200.6 would give 76 + 200.6 + 5 - 22 =
  // 259.6 and so a row of 259.
  EXPECT_EQ(screen->sysMsgRowHeight(meal), double(int64_t(76 + h + 5 - 22)));
  open("2");
  EXPECT_EQ(screen->sysMsgTextWidth(meal), 175) << "the wide text is for meal notices only";
}

// Notices that lack parts draw without them.
TEST_F(KRSysNotifyVcTest, MalformedNoticesDrawWithoutTheMissingParts) {
  // Each body breaks something different: no data, objects given as JSON text instead of JSON, a
  // number where a list belongs, an action without "href", a body that is not JSON, and data that
  // is an array. The texts within them let a failing row be recognised.
  const json bodies[] = {
      json{{"body", {{"desc", "no data"}}}},
      json{{"body", {{"data", {{"desc", "party text"}, {"source", R"({"desc":"Lin","img":"img://a"})"}}}}}},
      json{{"body", {{"data", {{"desc", "ext text"}, {"extActions", R"([{"label":"x","href":"api://group/accept"}])"}}}}}},
      json{{"body", {{"data", {{"desc", "ext wrong"}, {"extActions", 7}}}}}},
      json{{"body", {{"data", {{"desc", "no href"}, {"action", {{"label", "go"}}}}}}}},
      json{{"body", "not json"}},
      json{{"body", {{"data", "[1,2]"}}}},
  };
  // The peers cover all four cell classes, with "7" added for the meal layout that shares its
  // class with "1".
  for (const std::string peer : {"1", "3", "4", "6", "7"}) {
    uint64_t t = 100;
    for (const auto& b : bodies) store(peer, t++, b, false);
    open(peer);
    for (int row = 0; row < int(screen->allMessages().size()); ++row) {
      EXPECT_TRUE(screen->tableViewCellForRowAtIndexPath(*screen->systemMsgTable, ui::IndexPath::forRow(row, 0)));
      (void)screen->tableViewHeightForRowAtIndexPath(*screen->systemMsgTable, ui::IndexPath::forRow(row, 0));
      // Both handlers are called on every row, including rows that have no button, and must cope
      // with the missing action. Index 0 of the extra actions exists in only one of the bodies.
      screen->handleDealAction(ui::IndexPath::forRow(row, 0));
      screen->handleDealExtActions(ui::IndexPath::forRow(row, 0), 0);
    }
    settle();
  }
  // Only one body holds an action with a usable path, so that is the only request that may appear.
  // Sending none also passes, because the point is that nothing else goes out.
  EXPECT_TRUE(sent_.empty() || std::all_of(sent_.begin(), sent_.end(), [](const auto& r) {
                return r.url == "/group/accept";
              }));
}

// Pressing an "api" action: in flight, then done or failed by the reply.
TEST_F(KRSysNotifyVcTest, ApiActionsRecordTheirResult) {
  // All three notices use the same request, but their keys and "ext1" values differ, so they stay
  // three separate rows. By time n1 is row 2, n2 is row 1 and n3 is row 0.
  auto add = apiAction("加为好友", "api://graph/following/add", json::array({{{"name", "uid"}, {"value", "20002"}}}));
  auto n1 = store("4", 100, notice("想认识你", "f1", {{"action", add}}), true, "20002");
  auto n2 = store("4", 200, notice("也想认识你", "f2", {{"action", add}}), true, "20003");
  auto n3 = store("4", 300, notice("还有我", "f3", {{"action", add}}), true, "20005");
  open("4");
  ASSERT_EQ(screen->allMessages().size(), 3u);

  // One press and its outcome. `done` means the button ends up disabled with its processed label;
  // `rowStays` covers both the row and the stored notice; an empty `alert` means that none may
  // appear.
  struct Press {
    int row;
    std::optional<json> reply;  // nullopt: no reply
    bool done;
    bool rowStays;
    std::string alert;
  };
  // The presses go from the bottom row upwards. The second one removes row 1, and because only
  // rows below it would move, row 0 still refers to the intended notice.
  const Press presses[] = {
      {2, json{{"apistatus", 1}, {"result", true}}, true, true, ""},
      {1, json{{"apistatus", 0}, {"result", {{"error_code", 20704}, {"error", "gone"}}}}, false, false, "gone"},
      {0, std::nullopt, false, true, "请检查网络连接是否正常"},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(p.row);
    alerts.clear();
    sent_.clear();
    // Held as a shared pointer of its own, so the message can still be examined after its row has
    // been removed.
    auto msg = screen->allMessages()[size_t(p.row)];
    auto cell = cellAt<NewFriendRecCell>(p.row);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->actionBtn->isEnabled());
    screen->handleDealAction(ui::IndexPath::forRow(p.row, 0));
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].url, "/graph/following/add");
    EXPECT_NE(sent_[0].params.find("uid=20002"), std::string::npos) << sent_[0].params;
    cell = cellAt<NewFriendRecCell>(p.row);
    EXPECT_FALSE(cell->actionBtn->isEnabled()) << "disabled while in flight";
    EXPECT_TRUE(cell->bShowDealingAction());
    // While the request runs, the disabled button keeps its plain label. The processed label
    // appears only after a successful reply, so a user is not told early that the action worked.
    EXPECT_EQ(cell->actionBtn->titleForState(ui::ControlState::Disabled), "加为好友");

    // The completion is fetched by the request's tag and called by hand. This keeps the request
    // open long enough to check the state in flight, and it lets each case supply its own reply,
    // or none.
    auto block = engine_->getonAppServiceBlockByTag(sent_[0].tag);
    ASSERT_TRUE(block);
    block(sent_[0].tag, p.reply, std::nullopt);
    settle();
    // The in-flight mark must be cleared whatever the outcome; after a failure without a reply the
    // button has to be usable again.
    EXPECT_FALSE(screen->isDealing(msg));
    EXPECT_EQ(alerts, p.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{p.alert});
    EXPECT_EQ(stored(msg), p.rowStays);
    auto& list = screen->allMessages();
    auto at = std::find(list.begin(), list.end(), msg);
    ASSERT_EQ(at != list.end(), p.rowStays);
    if (!p.rowStays) continue;
    // The row is worked out again from the message's position, since the index used for the press
    // may no longer hold after the list has changed.
    cell = cellAt<NewFriendRecCell>(int(at - list.begin()));
    EXPECT_EQ(cell->actionBtn->isEnabled(), !p.done);
    if (p.done) {
      EXPECT_EQ(cell->actionBtn->titleForState(ui::ControlState::Disabled), "已加为好友");
      EXPECT_EQ(msg->extContentDic(), (json{{"加为好友", "1"}}));
    }
  }
  (void)n1;
  (void)n2;
  (void)n3;
  // Reopened, the done notice stays done.
  open("4");
  // The done notice is the oldest, so it is the last row. One of the three was deleted, which
  // leaves two rows and makes this index 1.
  auto cell = cellAt<NewFriendRecCell>(int(screen->allMessages().size()) - 1);
  EXPECT_FALSE(cell->actionBtn->isEnabled());
  EXPECT_EQ(cell->actionBtn->titleForState(ui::ControlState::Disabled), "已加为好友");
}

// The reply's completion holds the list weakly: once the list is gone a
// success still stores the marker, and a failure leaves the notice as it was.
TEST_F(KRSysNotifyVcTest, AReplyAfterTheListClosedStillSavesTheMarker) {
  auto add = apiAction("加为好友", "api://graph/following/add", json::array({{{"name", "uid"}, {"value", "20002"}}}));
  auto ok = store("4", 100, notice("想认识你", "f1", {{"action", add}}), true, "20002");
  auto failed = store("4", 200, notice("也想", "f2", {{"action", add}}), true, "20003");
  open("4");
  // An empty weak pointer locks to null, just as one to a destroyed screen does. The open screen
  // only supplies the conversation, and the completion gets no way to reach it.
  const std::weak_ptr<KRSysNotifyVc> gone;
  KRSysNotifyVc::handleActionReply(gone, ok, "加为好友", json{{"uid", "20002"}}, "4", screen->conversation,
                                   json{{"apistatus", 1}, {"result", true}});
  KRSysNotifyVc::handleActionReply(gone, failed, "加为好友", json{{"uid", "20003"}}, "4", screen->conversation,
                                   json{{"apistatus", 0}, {"result", {{"error_code", 20704}}}});
  settle();
  EXPECT_EQ(ok->extContentDic(), (json{{"加为好友", "1"}}));
  EXPECT_TRUE(stored(ok) && stored(failed)) << "a 20704 after the list closed deletes nothing";
  EXPECT_TRUE(alerts.empty());
  // Read back from the store, because the check on `ok` above sees only the object in memory and
  // would pass even if the marker had never been saved.
  bool marked = false;
  for (const auto& m : manager->getLocalMessagesForUserId("4", INT64_MAX, INT64_MAX, 10))
    if (m->msgId == ok->msgId) marked = m->extContentDic() == json{{"加为好友", "1"}};
  EXPECT_TRUE(marked) << "saved with its marker";
}

TEST_F(KRSysNotifyVcTest, RefusedPathsAndLinkActions) {
  // The link notice is newer, so it is row 0 and the refused one is row 1.
  auto evil = apiAction("删号", "api://account/delete", json::array());
  auto link = apiAction("看看", "parlix://web?x=1", json::array({{{"name", "q"}, {"value", "a b"}}}));
  store("1", 100, notice("refused", "", {{"action", evil}}));
  store("1", 200, notice("link", "", {{"action", link}}));
  open("1");
  screen->handleDealAction(ui::IndexPath::forRow(1, 0));
  settle();
  EXPECT_TRUE(sent_.empty()) << "a path off the allow-list is never sent";
  // The user is told once, and the notice is not left marked as in flight, so its button stays
  // enabled.
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(screen->isDealing(screen->allMessages()[1]));
  EXPECT_TRUE(cellAt<KRSysMsgCell>(1)->actionBtn->isEnabled());

  alerts.clear();
  screen->handleDealAction(ui::IndexPath::forRow(0, 0));
  settle();
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(cellAt<KRSysMsgCell>(0)->actionBtn->isEnabled()) << "a link keeps the button as it was";
}

TEST_F(KRSysNotifyVcTest, GoneSubjectsDeleteTheSelectedNotice) {
  auto a = store("3", 100, notice("a", "k1"), false);
  auto b = store("3", 200, notice("b", "k2"), false);
  open("3");
  // Set by hand here; in use it is recorded when something is opened from a row. Code 10022 must
  // leave the notice alone, while 20430 deletes the selected notice and no other.
  screen->selectMsgID = a->msgId;
  screen->backWithErrorCode(10022);
  EXPECT_TRUE(stored(a));
  screen->backWithErrorCode(20430);
  settle();
  EXPECT_FALSE(stored(a));
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"b"}));
}

// What a page opened from a notice is told: pages about a group or a feed
// report a vanished subject back; a profile opened from the friend and
// greeting lists learns where it came from.
TEST_F(KRSysNotifyVcTest, PagesOpenedFromNoticesAreToldWhereTheyCameFrom) {
  // For "4" and "6" the presence of an action on the notice changes what the profile is told:
  // without one `isSponsor` is true, with one it is left unset.
  const json follow = apiAction("加关注", "api://graph/following/add", json::array());
  const json feed = {{"type", "status"}, {"desc", "动态"}, {"href", "parlix://feed/9"}};
  // The form the service's like and comment notices take.
  const json commented = {{"type", "status"}, {"desc", "动态"}, {"href", "fenro://showfeed?feedid=9&commentid=3"}};
  // What the opened page must have received. An empty optional means that the value was not passed
  // at all, which differs from false or 0. `delegate` tells whether the page got a callback for
  // reporting an error code.
  struct Case {
    std::string peer;
    json extra;
    std::string kind;
    std::optional<std::string> msgFromID;
    std::optional<bool> isSponsor;
    std::optional<int32_t> sourceComing;
    bool delegate;
  };
  const Case cases[] = {
      {"4", {{"action", follow}}, "PersonalProfileViewController", "4", std::nullopt, std::nullopt, false},
      {"4", json::object(), "PersonalProfileViewController", "4", true, std::nullopt, false},
      {"6", json::object(), "PersonalProfileViewController", "6", true, 2, false},
      {"6", {{"action", follow}}, "PersonalProfileViewController", "6", std::nullopt, 2, false},
      {"3", {{"object", feed}}, "FeedDetailViewController", std::nullopt, std::nullopt, std::nullopt, true},
      {"3", {{"type", "comment"}, {"object", commented}}, "FeedDetailViewController", std::nullopt, std::nullopt,
       std::nullopt, true},
      {"1", {{"href", "parlix://group/77"}}, "GroupHomePageViewController", std::nullopt, std::nullopt, std::nullopt,
       true},
      {"1", {{"href", "parlix://user/20002"}}, "PersonalProfileViewController", std::nullopt, std::nullopt,
       std::nullopt, false},
  };
  // Each round removes its notice at the end, so the next case of the same peer again opens a list
  // with exactly one row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer + " " + c.extra.dump());
    auto m = store(c.peer, 100, notice("n", "k", c.extra), false, "20002");
    open(c.peer);
    ASSERT_EQ(screen->allMessages().size(), 1u);
    screen->tableViewDidSelectRowAtIndexPath(*screen->systemMsgTable, ui::IndexPath::forRow(0, 0));
    settle();
    // No page screen is registered in this test, so the opened page is a placeholder that keeps
    // the arguments it was made with.
    auto opened = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->className(), c.kind);
    // `args` gives null when the page is of another kind. The default `profile` then keeps its
    // optionals empty, which is what the cases for feeds and groups expect.
    KRScreenFactories::ProfileArgs profile;
    if (auto* a = opened->args(KRScreenFactories::kProfile)) profile = *a;
    std::function<void(int)> cmtDlg;
    if (auto* a = opened->args(KRScreenFactories::kFeedDetail)) {
      cmtDlg = a->cmtDlg;
      ASSERT_TRUE(a->feedInfo);
      EXPECT_EQ(a->feedInfo->feedId, "9");
    }
    if (auto* a = opened->args(KRScreenFactories::kGroupHome)) cmtDlg = a->cmtDlg;
    EXPECT_EQ(profile.msgFromID, c.msgFromID);
    EXPECT_EQ(profile.isSponsor, c.isSponsor);
    EXPECT_EQ(profile.sourceComing, c.sourceComing);
    ASSERT_EQ(bool(cmtDlg), c.delegate);
    if (c.delegate) {
      // Two codes are sent through the same callback: the first must leave the notice in the
      // store, so that its later absence can only come from the second.
      cmtDlg(10022);  // not a vanished subject
      settle();
      EXPECT_TRUE(stored(m));
      cmtDlg(20704);
      settle();
      EXPECT_FALSE(stored(m)) << "the notice that led to a vanished subject goes";
    }
    (void)manager->msgDataBase()->deleteMessage(m->msgId);
  }

  // The avatar opens the source's profile the same way.
  store("6", 300, notice("hi", "k9"), false, "20009");
  open("6");
  screen->handleRoleHrefAt(ui::IndexPath::forRow(0, 0));
  settle();
  auto profile = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->msgFromID, "6");
  EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->sourceComing, 2);
}

// With the pages' own screens registered, they are made with what the notice
// list tells them.
TEST_F(KRSysNotifyVcTest, RegisteredPagesAreMadeWithWhatTheNoticesTellThem) {
  using Profile = test::RecordingScreen<KRScreenFactories::ProfileArgs>;
  using Feed = test::RecordingScreen<KRScreenFactories::FeedDetailArgs>;
  // Registered before any page is opened, so navigation builds these recording screens instead of
  // placeholders. `TearDown` resets the factories again.
  Profile::registerFor(KRScreenFactories::kProfile);
  Feed::registerFor(KRScreenFactories::kFeedDetail);

  store("6", 100, notice("hi", "k1"), false, "20002");
  open("6");
  screen->tableViewDidSelectRowAtIndexPath(*screen->systemMsgTable, ui::IndexPath::forRow(0, 0));
  settle();
  auto profile = std::dynamic_pointer_cast<Profile>(nav->topViewController());
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->args.msgFromID, "6");
  EXPECT_EQ(profile->args.isSponsor, true);
  EXPECT_EQ(profile->args.sourceComing, 2);

  const json feed = {{"type", "status"}, {"desc", "动态"}, {"href", "parlix://feed/9"}};
  auto m = store("3", 200, notice("n", "k2", {{"object", feed}}), false, "20002");
  open("3");
  screen->tableViewDidSelectRowAtIndexPath(*screen->systemMsgTable, ui::IndexPath::forRow(0, 0));
  settle();
  auto page = std::dynamic_pointer_cast<Feed>(nav->topViewController());
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->args.cmtDlg);
  page->args.cmtDlg(20704);
  settle();
  EXPECT_FALSE(stored(m)) << "the notice that led to a vanished subject goes";
}

// The notice cells load the source's picture through the image loader: the
// party's placeholder at once, then the picture from the disk cache.
TEST_F(KRSysNotifyVcTest, NoticePicturesLoadThroughTheImageLoader) {
  // Both shared objects are dropped first, so pictures or loads from earlier tests cannot
  // influence the result.
  ui::ImageCache::purgeSharedInstance();
  KRImageLoader::purgeSharedInstance();
  // The unusual size of 5 by 3 identifies this picture: finding it in the view shows that it was
  // the stored one that arrived.
  const auto png = ui::Image::withColor(ui::Color::rgba(0, 1, 0), {5, 3})->pngData();
  using Avatar = std::function<std::shared_ptr<ui::ImageView>(const ui::TableViewCellPtr&)>;
  // The cell classes keep their avatar differently: in three of them the image view sits inside
  // another view, while the greeting cell's avatar is the image view itself.
  struct Case {
    std::string peer;
    Avatar avatar;
  };
  const Case cases[] = {
      {"1", [](const ui::TableViewCellPtr& c) { return std::dynamic_pointer_cast<KRSysMsgCell>(c)->roundAvatar->imageView(); }},
      {"3", [](const ui::TableViewCellPtr& c) { return std::dynamic_pointer_cast<GroupCommentCell>(c)->roundAvatar->imageView(); }},
      {"4", [](const ui::TableViewCellPtr& c) { return std::dynamic_pointer_cast<NewFriendRecCell>(c)->roundAvatar->imageView(); }},
      {"6", [](const ui::TableViewCellPtr& c) { return std::dynamic_pointer_cast<KRStrangerCell>(c)->roundAvatar; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    const std::string url = "http://127.0.0.1:9/pic-" + c.peer + ".png";
    // The picture is stored under its URL in advance, so the URL serves as the cache key.
    ASSERT_TRUE(ui::ImageCache::shared().store(url, png));
    // Dropping the memory copy makes the loader go to the disk cache, which is the path this test
    // is about.
    ui::ImageCache::shared().clearMemory();
    json source = {{"desc", "Lin"}, {"type", "user"}, {"img", url}, {"href", "parlix://user/20002"}};
    store(c.peer, 100, notice("pic", "p" + c.peer, {{"source", source}}), false, "20002");
    open(c.peer);
    // Taken from the table, so the view being checked belongs to the visible row and stays in use
    // while `settle` lets the picture arrive.
    auto cell = screen->systemMsgTable->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(cell);
    auto view = c.avatar(cell);
    ASSERT_TRUE(view);
    settle();
    ASSERT_TRUE(view->image());
    EXPECT_FALSE(view->image()->isPlaceholder());
    EXPECT_EQ(view->image()->size(), (ui::Size{5, 3}));
  }
  // Later tests start without the pictures stored here.
  ui::ImageCache::purgeSharedInstance();
}

TEST_F(KRSysNotifyVcTest, ClearingBySheetAndSettingsOfNewFriends) {
  // Clearing goes through a sheet whose button names the conversation. Confirming it empties the
  // rows and also removes the conversation itself, not just its messages. Peer "4" has a settings
  // button in the same place, which opens a page that is told the peer's id.
  store("2", 100, notice("a", "k1"));
  open("2");
  ASSERT_TRUE(driver.tap("清空"));
  settle();
  ASSERT_TRUE(driver.isShowing("清空所有群组消息"));
  ASSERT_TRUE(driver.tapActionSheetButton("清空所有群组消息"));
  settle();
  EXPECT_TRUE(screen->allMessages().empty());
  EXPECT_FALSE(manager->getConversationByUserId("2"));

  open("4");
  ASSERT_TRUE(driver.tap("设置"));
  settle();
  auto settings = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->className(), KRScreenFactories::kFriendRecSet.name);
  ASSERT_TRUE(settings->args(KRScreenFactories::kFriendRecSet));
  EXPECT_EQ(settings->args(KRScreenFactories::kFriendRecSet)->fromID, "4") << "its clearing deletes this peer's notices";
}

// The next page is read on a global queue on real threads while the main
// thread keeps changing the list; the list is touched on the main thread only.
TEST(KRSysNotifyVcThreads, PagesLoadWhileTheListChanges) {
  // This test runs without the fixture, on real queues, so nothing advances by `settle`; the main
  // queue has to be run explicitly.
  test::RealQueueAccount account;
  account.manager = KRMsgManager::shareInstancePtr();
  account.manager->login();
  auto manager = account.manager;
  auto db = manager->msgDataBase();
  ASSERT_TRUE(db);
  std::vector<MsgPtr> stored;
  // The keys repeat after 100, so numbers 100 to 119 reuse k0 to k19. The 120 notices therefore
  // have 100 distinct keys, and duplicates have to be resolved while pages are loading.
  for (int i = 0; i < 120; ++i) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = manager->getMsgId();
    m->createTime = 1000 + i;
    m->peerUserId = "2";
    m->senderUserId = "2";
    m->msgType = KRMsgType::kEventBody;
    m->setMsgBody(notice("n" + std::to_string(i), "k" + std::to_string(i % 100)).dump());
    ASSERT_TRUE(db->saveMessage(m));
  }
  // The counter is shared by all screens in the process, so it is compared with its value at the
  // start and not with zero.
  const int before = KRSysNotifyVc::offMainListAccessesForTesting();
  auto screen = KRSysNotifyVc::initWithUserID("2");
  screen->view();
  // The hook runs on another thread, so the counter is atomic. It is shared with the hook so that
  // it remains valid for as long as the hook exists.
  auto gate = std::make_shared<std::atomic<int>>(0);
  screen->pageReadForTesting = [gate] {
    EXPECT_FALSE(base::isMainThread());
    ++*gate;
    // The pause lengthens each read, which gives the main thread time to change the list while a
    // page is on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  auto& main = base::MainQueue::shared();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int added = 0;
  // The loop ends when an empty page hides the infinite scroll. The deadline keeps a paging error
  // from hanging the test run.
  while (screen->infiniteScroll->isShown() && std::chrono::steady_clock::now() < deadline) {
    screen->loadMore();
    // Change the list while the page is read.
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = manager->getMsgId();
    m->createTime = 5000 + added;
    m->peerUserId = "2";
    m->msgType = KRMsgType::kEventBody;
    m->setMsgBody(notice("live" + std::to_string(added), "live" + std::to_string(added)).dump());
    ASSERT_TRUE(db->saveMessage(m));
    // Only the first ten additions are announced to the list. A change during a read causes that
    // page to be dropped and read again, so the changes have to stop for paging to reach its end.
    if (added < 10) screen->msgsAdded({m}, screen->conversation);
    ++added;
    // Runs the main queue for up to 0.05 seconds, or less if a page has been applied. Reads that
    // take longer carry over into the next round, where `loadMore` may find one still under way.
    main.runFor(0.05, [&] { return screen->msgModifyState == KRSysNotifyVc::kStateApplied; });
  }
  ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "paging never finished";
  main.runFor(0.2);
  EXPECT_GT(gate->load(), 1);
  EXPECT_EQ(KRSysNotifyVc::offMainListAccessesForTesting(), before);
  std::vector<std::string> keys;
  for (const auto& m : screen->allMessages()) keys.push_back(m->business_id().value_or(""));
  auto sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  // Sorted copies of the keys show duplicates as neighbours. A page merged without regard to the
  // live rows, or to rows of earlier pages, would show up here.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "one row per key";
  // The keys k0 to k99 each need a row, which makes 100 the minimum; the live notices come on top.
  EXPECT_GE(screen->allMessages().size(), 100u);
  for (size_t i = 1; i < screen->allMessages().size(); ++i)
    EXPECT_GE(screen->allMessages()[i - 1]->createTime, screen->allMessages()[i]->createTime) << "newest first";
  // The screen is released first and the main queue then runs a little longer, so completions
  // still queued are carried out without the screen while the account still exists.
  screen.reset();
  main.runFor(0.1);
}

}  // namespace
}  // namespace parlix
