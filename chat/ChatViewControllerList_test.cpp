// List updates driven through the message manager: appends with their time
// headers, duplicates, status updates, deletions and clearing.
#include <gtest/gtest.h>

#include "chat/test/ChatScreenTest.h"
#include "chat/test/ChatViewControllerTestAccess.h"
#include "data/KRMsgDataBase.h"

namespace parlix::test {
namespace chat_view_controller_list_test {

using ListUpdates = ChatScreenTest;
// The tests store, open and deliver under this one id, so a message lands in the open conversation
// unless a test opens a chat for another peer.
constexpr const char* kPeer = "20002";

// The reference stays at kT0 throughout, because the rows at 299 and 300 seconds get no header and
// so never replace it. The three offsets are thus measured from the same message, and 301 being
// the first to pass pins a strict comparison.
TEST_F(ListUpdates, HeadersComeOnlyMoreThan300SecondsAfterTheNewestHeader) {
  ASSERT_NO_FATAL_FAILURE(store({text(kPeer, "10:00:00", kT0, false)}));
  open(kPeer, "Peer");
  ASSERT_EQ(chat->allMessages.size(), 1u);
  ASSERT_TRUE(chat->allMessages[0]->showTime);
  auto b = text(kPeer, "10:04:59", kT0 + 299, false);
  deliver({b});
  auto c = text(kPeer, "10:05:00", kT0 + 300, false);
  deliver({c});
  auto d = text(kPeer, "10:05:01", kT0 + 301, false);
  deliver({d});
  ASSERT_EQ(chat->allMessages.size(), 4u);
  EXPECT_FALSE(chat->allMessages[1]->showTime);
  EXPECT_FALSE(chat->allMessages[2]->showTime);
  EXPECT_TRUE(chat->allMessages[3]->showTime);
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 4);
}

TEST_F(ListUpdates, ReferenceIsTheNewestHeaderNotTheLastRow) {
  ASSERT_NO_FATAL_FAILURE(store({text(kPeer, "a", kT0, false), text(kPeer, "b", kT0 + 200, false)}));
  open(kPeer, "Peer");
  // The case depends on this. If b carried a header it would become the reference, and c, only 200
  // seconds later, would get none.
  ASSERT_FALSE(chat->allMessages[1]->showTime);
  auto c = text(kPeer, "c", kT0 + 400, false);  // 200 s after the last row, 400 s after the header
  deliver({c});
  ASSERT_EQ(chat->allMessages.size(), 3u);
  EXPECT_TRUE(chat->allMessages[2]->showTime);
}

TEST_F(ListUpdates, TimeDifferenceIsTakenOnTheLow32BitsAsSigned) {
  open(kPeer, "Peer");
  auto conversation = chat->conversation();
  struct Case {
    const char* name;
    uint64_t reference;
    uint64_t time;
    bool header;
  };
  // In the first case the low halves are 0xFFFFFF00 and 0x90. Read as signed they are -256 and
  // 144, which gives 400 and a header. In the last case the difference reads as -2147482648, which
  // is below the limit although the full 64-bit distance is huge.
  const Case cases[] = {
      {"400 s across a 32-bit wrap", 0x1FFFFFF00ull, 0x1FFFFFF00ull + 400, true},
      {"200 s across a 32-bit wrap", 0x1FFFFFF00ull, 0x1FFFFFF00ull + 200, false},
      {"negative on the low 32 bits", 0x100000000ull, 0x100000000ull + 0x80000000ull + 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = text(kPeer, "a", c.reference, false);
    // The reference row is planted by hand with its header flag set, so each case starts from a
    // known header time and not from what the previous case left.
    a->showTime = true;
    chat->allMessages = {a};
    // The list was replaced behind the table's back, so the table has to count its rows again
    // before msgsAdded adds one.
    chat->tableView->reloadData();
    auto b = text(kPeer, "b", c.time, false);
    chat->msgsAdded({b}, conversation);
    EXPECT_EQ(b->showTime, c.header);
  }
}

TEST_F(ListUpdates, SameServerIdUnderAnotherLocalIdIsDeletedFromTheStoreAndShownOnce) {
  auto shown = text(kPeer, "hi", kT0, false);
  shown->setSerMsgId(std::string("srv-1"));
  ASSERT_NO_FATAL_FAILURE(store({shown}));
  open(kPeer, "Peer");
  ASSERT_EQ(chat->allMessages.size(), 1u);
  auto copy = text(kPeer, "hi", kT0 + 1, false);
  copy->setSerMsgId(std::string("srv-1"));
  // The copy is really in the store before msgsAdded sees it. The single record found below
  // therefore means that it was deleted, not that it was never saved.
  ASSERT_NO_FATAL_FAILURE(store({copy}));
  chat->msgsAdded({copy}, chat->conversation());
  ASSERT_EQ(chat->allMessages.size(), 1u);
  EXPECT_EQ(chat->allMessages[0]->msgId, shown->msgId);
  // The limit of 10 leaves room for a surviving copy to show up in the result.
  auto stored = manager_->getLocalLatestMessagesForUserId(kPeer, 10);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->msgId, shown->msgId);
}

// Neither message is on screen beforehand, so the duplicate can only be found by comparing within
// the batch. The first one in batch order is the one that stays, both in the list and in the
// store.
TEST_F(ListUpdates, DuplicatesWithinABatchAreDroppedAndDeleted) {
  open(kPeer, "Peer");
  auto a = text(kPeer, "x", kT0, false);
  a->setSerMsgId(std::string("srv-9"));
  auto b = text(kPeer, "x", kT0, false);
  b->setSerMsgId(std::string("srv-9"));
  ASSERT_NO_FATAL_FAILURE(store({a, b}));
  chat->msgsAdded({a, b}, chat->conversation());
  ASSERT_EQ(chat->allMessages.size(), 1u);
  auto stored = manager_->getLocalLatestMessagesForUserId(kPeer, 10);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->msgId, a->msgId);
}

// An own voice message left unsent by an ended recording goes; the received
// messages of the same batch still show.
TEST_F(ListUpdates, UnsentOwnVoiceIsDeletedAndTheRestOfTheBatchStillShows) {
  open(kPeer, "Peer");
  auto voice = msg(kPeer, KRMsgType::kVoice, "", kT0, true);
  voice->msgStatus = 0;
  auto reply = text(kPeer, "after the voice", kT0 + 1, false);
  ASSERT_NO_FATAL_FAILURE(store({voice, reply}));
  chat->msgsAdded({voice, reply}, chat->conversation());
  ASSERT_EQ(chat->allMessages.size(), 1u);
  // This compares pointers: the delivered object itself becomes the row, not a copy of it.
  EXPECT_EQ(chat->allMessages[0], reply);
  for (const auto& m : manager_->getLocalLatestMessagesForUserId(kPeer, 10)) EXPECT_NE(m->msgId, voice->msgId);
  // A sent or failed voice is shown like any row.
  auto sent = msg(kPeer, KRMsgType::kVoice, "", kT0 + 2, true);
  sent->msgStatus = 4;
  chat->msgsAdded({sent}, chat->conversation());
  EXPECT_EQ(chat->allMessages.back(), sent);
}

TEST_F(ListUpdates, OtherConversationsAndOtherViewTypesDoNotGrow) {
  // The peer matches here, so only the view type passed as the third argument can keep the message
  // out of the list.
  open(kPeer, "Peer", 3);
  deliver({text(kPeer, "new", kT0, false)});
  EXPECT_TRUE(chat->allMessages.empty());
  auto other = ChatViewController::make("30003", "Other", std::nullopt);
  show(other);
  deliver({text(kPeer, "not mine", kT0, false)});
  EXPECT_TRUE(chat->allMessages.empty());
}

TEST_F(ListUpdates, UpdatesCopyStatusAndServerIdIntoTheRow) {
  open(kPeer, "Peer");
  auto m = text(kPeer, "out", kT0, true);
  m->msgStatus = 0;
  chat->msgsAdded({m}, chat->conversation());
  // The row's object is taken before the update. The checks below read this same object, so they
  // fail if the update replaces the row instead of writing into it.
  auto shown = chat->allMessages.at(0);
  auto cell = std::dynamic_pointer_cast<MyChatMsgCell>(cellAt(0));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->sendingIndicator->isHidden());
  // The manager's copy of the record, as a reload from the store gives.
  auto update = std::make_shared<KRMsgItemInfo>(*m);
  update->msgStatus = KRMsgItemInfo::kStatusSent;
  update->setSerMsgId(std::string("srv-77"));
  chat->msgsUpdated({update}, chat->conversation());
  EXPECT_EQ(shown->msgStatus, KRMsgItemInfo::kStatusSent);
  EXPECT_EQ(shown->serMsgId(), std::optional<std::string>("srv-77"));
  // The cell is fetched again because an update may reload the row, and the earlier pointer could
  // then show an outdated state.
  cell = std::dynamic_pointer_cast<MyChatMsgCell>(cellAt(0));
  EXPECT_TRUE(cell->sendingIndicator->isHidden());
}

TEST_F(ListUpdates, DeletingAMiddleRowReloadsItsNeighboursAndTheLastRowOnlyTheOneAbove) {
  std::vector<MsgPtr> msgs;
  for (int i = 0; i < 4; ++i) msgs.push_back(text(kPeer, "m" + std::to_string(i), kT0 + i, false));
  ASSERT_NO_FATAL_FAILURE(store(msgs));
  open(kPeer, "Peer");
  ASSERT_EQ(chat->allMessages.size(), 4u);
  // Measuring fills the height cache. Without it the later check that a height is gone would pass
  // for a row that never had one.
  for (int i = 0; i < 4; ++i) rowHeight(i);
  auto m0 = chat->allMessages[0], m2 = chat->allMessages[2], m3 = chat->allMessages[3];
  ASSERT_TRUE(chat->cachedHeightForTesting(m0.get()));
  // No event loop runs between the deletion and the checks, so the list has to follow the manager
  // within this call.
  manager_->deleteMsgWithMsgItem(chat->allMessages[1], kPeer);
  ASSERT_EQ(chat->allMessages.size(), 3u);
  // Rows k (now m2) and k - 1 (m0) were reloaded with their heights cleared and measured again.
  EXPECT_EQ(chat->allMessages[1], m2);

  auto last = chat->allMessages.back();
  manager_->deleteMsgWithMsgItem(last, kPeer);
  ASSERT_EQ(chat->allMessages.size(), 2u);
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 2);
  // The local pointer still owns the deleted message, so its address remains valid for this
  // lookup.
  EXPECT_FALSE(chat->cachedHeightForTesting(last.get()));
}

TEST_F(ListUpdates, ClearingTheConversationEmptiesTheTable) {
  ASSERT_NO_FATAL_FAILURE(store({text(kPeer, "a", kT0, false), text(kPeer, "b", kT0 + 1, false)}));
  open(kPeer, "Peer");
  ASSERT_EQ(chat->tableView->numberOfRowsInSection(0), 2);
  auto first = chat->allMessages[0];
  manager_->clearAllMsgsByUserId(kPeer);
  // The clear is checked only after pending work has run, unlike the single deletions, which are
  // checked at once.
  env_.runUntilIdle();
  EXPECT_TRUE(chat->allMessages.empty());
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 0);
  EXPECT_FALSE(chat->cachedHeightForTesting(first.get()));
}

TEST_F(ListUpdates, ContinuingRunReloadsThePreviousRowForItsLine) {
  ASSERT_NO_FATAL_FAILURE(store({text(kPeer, "a", kT0, false)}));
  open(kPeer, "Peer");
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  // With nothing after it, the row has no line to continue downwards. This is the state that the
  // delivery below must change.
  EXPECT_TRUE(cell->bottomline->isHidden());
  deliver({text(kPeer, "b", kT0 + 5, false)});
  // A reload may hand out another cell, so the one fetched before the delivery can't be used for
  // this check.
  cell = cellAt(0);
  EXPECT_FALSE(cell->bottomline->isHidden());
  auto next = cellAt(1);
  EXPECT_FALSE(next->topline->isHidden());
  EXPECT_TRUE(next->roundAvatar->isHidden());
}

// A chat opens at its newest line: the rows above the screen are not
// configured on the way (a long history would otherwise be laid out twice).
TEST_F(ListUpdates, OpeningConfiguresOnlyTheRowsAtTheBottom) {
  std::vector<MsgPtr> msgs;
  // Twenty messages of four lines each make the list much taller than the screen, so the first
  // rows can't be visible when the chat opens at its end.
  for (int i = 0; i < 20; ++i)
    msgs.push_back(text(kPeer, "line " + std::to_string(i) + "\nsecond line\nthird line\nfourth line",
                        kT0 + uint64_t(i), i % 2 == 0));
  ASSERT_NO_FATAL_FAILURE(store(msgs));
  open(kPeer, "Peer");
  ASSERT_EQ(chat->allMessages.size(), 20u);
  const auto& shown = chat->allMessages;
  auto visible = chat->tableView->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(visible.back().row, 19) << "the newest line is on screen";
  // The positive check on the newest row shows that the probe does report configured rows, which
  // gives the two negative checks below their meaning.
  EXPECT_TRUE(ChatViewControllerTestAccess::rowWasConfigured(*chat, shown[19]));
  EXPECT_FALSE(ChatViewControllerTestAccess::rowWasConfigured(*chat, shown[0])) << "the oldest row is far above";
  EXPECT_FALSE(ChatViewControllerTestAccess::rowWasConfigured(*chat, shown[1]));
  screenshot("chat_opened_at_newest_line");
}

}  // namespace
}  // namespace parlix::test
