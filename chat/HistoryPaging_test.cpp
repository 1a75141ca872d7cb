// History paging on mock time: which stored pages are continuous with the
// table, the loading indicator above the first row (stopped on every road,
// also when nothing can be asked of the service) and the room kept for it.
#include <gtest/gtest.h>

#include "chat/ChatHistoryContinuity.h"
#include "chat/test/ChatScreenTest.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/TableView.h"

namespace parlix::test {
namespace history_paging_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

MsgPtr withIds(const MsgPtr& m, uint64_t serverNumber, int sequence) {
  m->setSerMsgId("1-2-" + std::to_string(serverNumber));
  m->setMsgSequece(sequence);
  return m;
}

class HistoryPagingTest : public ChatScreenTest {
 protected:
  static constexpr const char* kPeer = "20002";
  bool indicatorShown() const { return chat->loadMsgActivity && chat->loadMsgActivity->superview(); }
};

TEST(HistoryPagingContinuity, ServerIdsAreNeighboursWhenTheirQuotientsDifferByLessThanTwo) {
  struct Case {
    uint64_t id, after;
    bool continuous;
  } cases[] = {
      {1200000000, 1399999999, true},   // 12 and 13
      {1399999999, 1200000000, true},   // either direction
      {1200000000, 1400000000, false},  // 12 and 14
      {1400000000, 1200000000, false},
      {5, 99999999, true},  // both 0
      // Quotients taken as 32-bit integers: 2^32 and 0 meet again.
      {(uint64_t(1) << 32) * 100000000, 0, true},
      {(uint64_t(1) << 32) * 100000000 + 200000000, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChatHistoryContinuity::isMessageIDContinuous(c.id, c.after), c.continuous) << c.id << " " << c.after;
}

TEST(HistoryPagingContinuity, LocalPagesGiveWayOnlyToAGapAfterTheSequenceChanges) {
  auto make = [](uint64_t number, int sequence) {
    auto m = std::make_shared<KRMsgItemInfo>();
    return withIds(m, number, sequence);
  };
  auto first = make(3000000000, 7);
  struct Case {
    const char* name;
    std::vector<MsgPtr> page;  // oldest first
    MsgPtr firstRow;
    bool authorised;
    bool giveUp;
  } cases[] = {
      {"no authorisation keeps the page", {make(100, 3)}, first, false, false},
      {"an empty page", {}, first, true, true},
      {"an empty table", {make(100, 3)}, nullptr, true, false},
      {"a first row without a server id", {make(100, 3)}, withIds(std::make_shared<KRMsgItemInfo>(), 0, 7), true,
       false},
      // The first row's sequence: no check however far the ids are.
      {"same sequence", {make(100, 7), make(200, 7)}, first, true, false},
      {"continuous after the sequence changes", {make(2800000000, 6), make(2900000000, 6)}, first, true, false},
      {"a gap after the sequence changes", {make(2600000000, 6), make(2900000000, 6)}, first, true, true},
      // The reference follows the same-sequence messages before the change.
      {"gap measured from the last same-sequence message",
       {make(1000000000, 6), make(1100000000, 7)},
       first,
       true,
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChatHistoryContinuity::isNeedGiveUpLocalMessages(c.page, c.firstRow, c.authorised), c.giveUp)
        << c.name;
}

TEST_F(HistoryPagingTest, PullWithNothingLeftAndNoAuthorisationEndsWithoutASpinningIndicator) {
  std::vector<MsgPtr> all;
  for (int i = 0; i < 20; ++i) all.push_back(text(kPeer, "m" + std::to_string(i), kT0 + i, false));
  ASSERT_NO_FATAL_FAILURE(store(all));
  open(kPeer, "Peer");
  ASSERT_EQ(chat->allMessages.size(), 20u);
  chat->getLocalMessage();
  EXPECT_TRUE(indicatorShown()) << "shown while the store is read";
  EXPECT_EQ(chat->loadMsgActivity->style(), ui::ActivityIndicatorStyle::Gray);
  EXPECT_EQ(chat->loadMsgActivity->frame(), ui::Rect(150, -28, 20, 20));
  env_.runUntilIdle();
  driver.settle();
  // No older stored page and no session to ask the service with.
  EXPECT_FALSE(indicatorShown());
  EXPECT_EQ(chat->allMessages.size(), 20u);
  EXPECT_TRUE(chat->canLoadHistoryMessage) << "no request went out";
}

TEST_F(HistoryPagingTest, WithoutAuthorisationAPageWithAGapIsShownFromTheStore) {
  std::vector<MsgPtr> all;
  // Older 20 of another sequence, far below the newer 20 in server ids.
  for (int i = 0; i < 20; ++i)
    all.push_back(withIds(text(kPeer, "old" + std::to_string(i), kT0 + i, false), 100 + i, 1));
  for (int i = 0; i < 20; ++i)
    all.push_back(withIds(text(kPeer, "new" + std::to_string(i), kT0 + 100 + i, false), 900000000 + i, 2));
  ASSERT_NO_FATAL_FAILURE(store(all));
  open(kPeer, "Peer");
  chat->getLocalMessage();
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(chat->allMessages.size(), 40u);
  EXPECT_EQ(*chat->allMessages.front()->msgBody(), "old0");
  EXPECT_FALSE(indicatorShown());
}

// A stored page carries a second record of a message the table shows, under
// a server id the shown row got after it came in, or lost with its row.
TEST_F(HistoryPagingTest, AStoredCopyOfAShownMessageIsDroppedByTheIdTheRowHasNow) {
  constexpr const char* kCopied = "1-2-500";
  enum class Change { SentThenIdGiven, IdReplacedByAnUpdate, RowDeleted };
  struct Case {
    const char* name;
    const char* peer;
    Change change;
    bool copyShown;
  } cases[] = {
      {"an own row gets its id after it is shown", "20003", Change::SentThenIdGiven, false},
      {"an update gives a row the id", "20004", Change::IdReplacedByAnUpdate, false},
      {"the row with the id is deleted", "20005", Change::RowDeleted, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MsgPtr> older, newer;
    for (int i = 0; i < 20; ++i)
      older.push_back(withIds(text(c.peer, "old" + std::to_string(i), kT0 + i, false), 100 + i, 1));
    auto copy = older[10];
    copy->setSerMsgId(std::string(kCopied));
    for (int i = 0; i < 20; ++i)
      newer.push_back(withIds(text(c.peer, "new" + std::to_string(i), kT0 + 100 + i, false), 1000 + i, 1));
    ASSERT_NO_FATAL_FAILURE(store(older));
    ASSERT_NO_FATAL_FAILURE(store(newer));
    open(c.peer, "Peer");
    ASSERT_EQ(chat->allMessages.size(), 20u);
    switch (c.change) {
      case Change::SentThenIdGiven: {
        auto own = text(c.peer, "mine", kT0 + 200, true);
        ASSERT_NO_FATAL_FAILURE(store({own}));
        chat->msgsAdded({own}, chat->conversation());
        ASSERT_EQ(chat->allMessages.back(), own);
        own->setSerMsgId(std::string(kCopied));  // the send's answer, on the shown record
        break;
      }
      case Change::IdReplacedByAnUpdate: {
        auto update = std::make_shared<KRMsgItemInfo>(*newer[19]);
        update->setSerMsgId(std::string(kCopied));
        chat->msgsUpdated({update}, chat->conversation());
        break;
      }
      case Change::RowDeleted:
        // The store keeps one row per server id in a conversation: only the
        // shown record carries the copy's id.
        ASSERT_EQ(chat->allMessages.back()->msgId, newer[19]->msgId);
        chat->allMessages.back()->setSerMsgId(std::string(kCopied));
        chat->msgsDeleted({std::to_string(newer[19]->msgId)}, chat->conversation());
        ASSERT_EQ(chat->allMessages.size(), 19u);
        break;
    }
    chat->getLocalMessage();
    env_.runUntilIdle();
    driver.settle();
    int copies = 0;
    for (const auto& m : chat->allMessages) copies += m->serMsgId() == std::optional<std::string>(kCopied);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(chat->getMsgIndexFor(copy->msgId) >= 0, c.copyShown);
    EXPECT_EQ(manager_->msgDataBase()->getMessage(copy->msgId) != nullptr, c.copyShown)
        << "a second record of a shown message goes from the store";
    EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), int(chat->allMessages.size()));
    EXPECT_FALSE(indicatorShown());
    chat.reset();
    window.reset();
    nav.reset();
    env_.runUntilIdle();
  }
}

// Stands in for the chat as the table's data source and notes the rows it
// was asked cells for.
class NotingRows : public ui::TableViewDataSource {
 public:
  explicit NotingRows(std::shared_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override {
    return chat_->tableViewNumberOfRowsInSection(table, section);
  }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override {
    asked.push_back(ip);
    return chat_->tableViewCellForRowAtIndexPath(table, ip);
  }
  std::vector<ui::IndexPath> asked;

 private:
  std::shared_ptr<ChatViewController> chat_;
};

// A page put above the rows pulled down to the top: the rows on screen stay
// where they were, and no cell is made for a new row the screen never shows
// on the way.
TEST_F(HistoryPagingTest, APageAboveKeepsTheRowsOnScreenAndMakesNoCellsForRowsOffIt) {
  std::vector<MsgPtr> all;
  for (int i = 0; i < 60; ++i) all.push_back(text(kPeer, "m" + std::to_string(i), kT0 + 1000 * i, i % 3 == 0));
  ASSERT_NO_FATAL_FAILURE(store(all));
  open(kPeer, "Peer");
  ASSERT_EQ(chat->allMessages.size(), 20u);
  auto& table = *chat->tableView;
  auto noting = std::make_shared<NotingRows>(chat);
  table.setDataSource(noting);
  // At the top, where a pull asks for the page.
  table.setContentOffset({0, -chat->tableContentInsetValue});
  table.layoutIfNeeded();
  const auto before = table.indexPathsForVisibleRows();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.front().row, 0);
  auto screenY = [&](int row) { return table.rectForRowAtIndexPath({0, row}).y() - table.contentOffset().y; };
  const MsgPtr seen = chat->allMessages[size_t(before.front().row)];
  const double seenAt = screenY(before.front().row);
  noting->asked.clear();

  chat->getLocalMessage();
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(chat->allMessages.size(), 40u);
  const int seenRow = chat->getMsgIndexFor(seen->msgId);
  EXPECT_EQ(seenRow, before.front().row + 20);
  EXPECT_DOUBLE_EQ(screenY(seenRow), seenAt);
  // The rows on screen keep their cells; the page's rows stay above it.
  EXPECT_EQ(noting->asked, std::vector<ui::IndexPath>{});
  table.setDataSource(chat);
  table.layoutIfNeeded();
}

TEST_F(HistoryPagingTest, RoomForTheIndicatorIsKeptOrGivenBackByEmbedding) {
  struct Case {
    const char* name;
    bool embedded;
    bool reserve;
  } cases[] = {{"alone, kept", false, true}, {"alone, given back", false, false},
               {"embedded, kept", true, true}, {"embedded, given back", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = ChatViewController::make(kPeer, std::string("Peer"), std::nullopt);
    std::shared_ptr<ui::ViewController> host;
    if (c.embedded) {
      host = std::make_shared<ui::ViewController>();
      screen->setOwnerViewController(host);
    }
    show(screen);
    chat->needOffsetHeight = 66;
    chat->reserveLoadingMsgContentInset(c.reserve);
    const double bar = chat->titleNavBar ? chat->titleNavBar->frame().height() : 0;
    if (!c.embedded) {
      EXPECT_EQ(chat->tableView->contentInset().top, 0);
      EXPECT_EQ(chat->tableContentInsetValue, 0);
    } else if (c.reserve) {
      EXPECT_EQ(chat->tableContentInsetValue, 66 + bar);
      EXPECT_EQ(chat->tableView->contentInset().top, 66 + bar);
      EXPECT_EQ(chat->tableView->scrollIndicatorInsets().top, 66);
    } else {
      EXPECT_EQ(chat->tableContentInsetValue, bar);
      EXPECT_EQ(chat->tableView->contentInset().top, bar);
    }
    EXPECT_EQ(chat->needOffsetHeight, c.reserve ? 66 : 0);
    chat.reset();
    window.reset();
    nav.reset();
    env_.runUntilIdle();
  }
}

}  // namespace history_paging_test
}  // namespace parlix::test
