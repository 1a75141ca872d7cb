// Row heights by message kind, the height cache, and the text and system bubbles.
#include <gtest/gtest.h>

#include <limits>

#include "chat/test/ChatScreenTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"

namespace parlix::test {
namespace chat_view_controller_heights_test {

using Heights = ChatScreenTest;

constexpr const char* kPeer = "20002";

// Puts `m` on row 1 under a text on row 0, one second apart: no header, no name line.
double heightOnRowOne(ChatScreenTest& t, std::shared_ptr<ChatViewController>& chat, const ChatScreenTest::MsgPtr& first,
                      const ChatScreenTest::MsgPtr& m) {
  // Row 0 always gets the time header, so the message under test sits on row 1, where the result
  // is just content plus margin.
  chat->allMessages = {first, m};
  chat->tableView->reloadData();
  return chat->tableViewHeightForRowAtIndexPath(*chat->tableView, {0, 1});
}

// Each expected value is written as content height plus margin, 20 for cards and 28 for the rest,
// so a failure shows which of the two parts moved.
TEST_F(Heights, FixedContentHeightsByKindPlusMargins) {
  open(kPeer, "Peer");
  auto first = text(kPeer, "hi", kT0, false);
  struct Case {
    const char* name;
    int type;
    std::string body;
    double expected;
  };
  // The two kinds with -1 have no content and leave a row of 27. The upper-case whisper emoji type
  // checks that kinds match regardless of letter case.
  const Case cases[] = {
      {"voice", KRMsgType::kVoice, "", 35 + 28},
      {"place", KRMsgType::kPlace, "", 122 + 20},
      {"person card", KRMsgType::kPersonCard, "", 99 + 20},
      {"group card", KRMsgType::kGroupCard, "", 99 + 20},
      {"call record", 40001, "", -1 + 28},
      {"unknown type", 777, "", -1 + 28},
      {"whisper", KRMsgType::kCustomBody, R"({"type":"whisper"})", 85 + 28},
      {"whisper emoji", KRMsgType::kCustomBody, R"({"type":"WHISPER_EMOJI"})", 85 + 28},
      {"whisper voice", KRMsgType::kCustomBody, R"({"type":"whisper_voice"})", 65 + 28},
      {"daub", KRMsgType::kCustomBody, R"({"type":"emoji_duab"})", 100 + 28},
      {"diy", KRMsgType::kCustomBody, R"({"type":"emoji_diy"})", 100 + 28},
      {"share link", KRMsgType::kCustomBody, R"({"type":"share_link"})", 99 + 28},
      {"share of a site", KRMsgType::kCustomBody, R"({"type":"share","source":{"type":"site"}})", 99 + 28},
      {"meal", KRMsgType::kCustomBody, R"({"type":"cengfan"})", 99 + 28},
      {"activity without name", KRMsgType::kCustomBody, R"({"type":"activity"})", 99 + 28},
      {"rich content, none", KRMsgType::kCustomBody, R"({"type":"rich_content","data":[]})", 30 + 28},
      {"comment", KRMsgType::kCustomBody, R"({"type":"comment"})", 80 + 28},
      {"call", KRMsgType::kCustomBody, R"({"type":"voice_chat"})", 40 + 28},
      {"gift in a typed body", KRMsgType::kCustomBody, R"({"type":"gift_send_group"})", 121 + 28},
      {"gift event", KRMsgType::kEventBody, R"({"type":"gift_send_single"})", 121 + 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case, so no height cached for an earlier one can be returned.
    auto m = msg(kPeer, c.type, c.body, kT0 + 1, false);
    EXPECT_DOUBLE_EQ(heightOnRowOne(*this, chat, first, m), c.expected);
  }
}

TEST_F(Heights, RichContentOfThreeEntriesIs63PerEntryPlus106AndNeverJoinsARun) {
  open(kPeer, "Peer");
  auto first = text(kPeer, "hi", kT0, false);
  auto rich = msg(kPeer, KRMsgType::kCustomBody,
                  R"({"type":"rich_content","data":{"contents":[{"title":"a"},{"title":"b"},{"title":"c"}]}})",
                  kT0 + 1, false);
  // Guards the expectation below: if the body were parsed into another number of entries, the
  // height would be wrong for a reason other than the formula. With three it is 189 + 106 + 28 =
  // 323.
  ASSERT_EQ(rich->countOfRichMsg(), 3);
  EXPECT_DOUBLE_EQ(heightOnRowOne(*this, chat, first, rich), 63 * 3 + 106 + 28);
  EXPECT_FALSE(ChatViewController::shouldDrawLine(rich));
  // Both messages come from one sender a second apart, which would normally form a run. The rich
  // content kind is what keeps the full avatar.
  EXPECT_FALSE(chat->currentAvatarShowSmall(1));
}

TEST_F(Heights, TextRowIsTheMeasuredTextWithItsMinimumAndTheFirstRowCarriesTheHeader) {
  open(kPeer, "Peer");
  // The same text width the controller measures with: the table width less its margin of 120.
  const double w = chat->tableView->frame().width() - 120;
  auto a = text(kPeer, "a", kT0, false);
  auto b = text(kPeer, "第一行\n第二行\n第三行\n第四行", kT0 + 1, false);
  chat->allMessages = {a, b};
  chat->tableView->reloadData();
  double measured = KRExpressionLabel::heihtOfKRExpressionLabelWithTextHasMinHeight(*b->msgBody(), 16, w);
  // Makes sure the four lines exceed the minimum, so that the next check tests real measurement
  // and not the lower limit.
  EXPECT_GT(measured, 30);
  EXPECT_DOUBLE_EQ(rowHeight(1), measured + 5 + 28);
  // One short line measures below the minimum of 30.
  EXPECT_DOUBLE_EQ(rowHeight(0), 30 + 5 + 28 + 34);
  // Asking for the height of row 0 sets the flag on the record itself, which is why it has to be
  // reset before the message is moved.
  EXPECT_TRUE(a->showTime);
  // The same message further down, without its header.
  a->showTime = false;
  // Now b is on row 0 and takes the header, while a shows the plain height of a short text: 35 +
  // 28 = 63.
  chat->allMessages = {b, a};
  chat->tableView->reloadData();
  EXPECT_DOUBLE_EQ(rowHeight(1), 30 + 5 + 28);
}

TEST_F(Heights, SharesDifferingOnlyInTheirGroupNameDifferBy31) {
  open(kPeer, "Peer");
  auto first = text(kPeer, "hi", kT0, false);
  // The two bodies have the same object and differ in the source description alone. The empty one
  // counts as no group name, so the difference is exactly the name line.
  auto plain = msg(kPeer, KRMsgType::kCustomBody,
                   R"({"type":"share","object":{"desc":"d","avatar":"http://img/x.jpg"},"source":{"desc":""}})",
                   kT0 + 1, false);
  auto named = msg(kPeer, KRMsgType::kCustomBody,
                   R"({"type":"share","object":{"desc":"d","avatar":"http://img/x.jpg"},"source":{"desc":"G"}})",
                   kT0 + 1, false);
  double h1 = heightOnRowOne(*this, chat, first, plain);
  double h2 = heightOnRowOne(*this, chat, first, named);
  EXPECT_DOUBLE_EQ(h2 - h1, 31);
}

TEST_F(Heights, BodyOfTheWrongShapeIsMeasuredAndDrawnWithoutThrowing) {
  open(kPeer, "Peer");
  auto first = text(kPeer, "hi", kT0, false);
  // The bodies fail at different depths: no JSON at all, a type that is a number, object and
  // source that are not objects, rich content without its list, and an array at the top level.
  for (const char* body : {"not json at all", R"({"type":5})", R"({"type":"share","object":"x","source":7})",
                           R"({"type":"rich_content","data":{"a":1}})", R"([1,2])"}) {
    SCOPED_TRACE(body);
    auto m = msg(kPeer, KRMsgType::kCustomBody, body, kT0 + 1, false);
    double h = 0;
    EXPECT_NO_THROW(h = heightOnRowOne(*this, chat, first, m));
    // Even a body that cannot be measured counts as -1 and gives 27 with the margin, so the height
    // stays above zero.
    EXPECT_GT(h, 0);
    // Layout makes the table build the cells, which extends the check from measuring to drawing.
    EXPECT_NO_THROW(chat->tableView->layoutIfNeeded());
    EXPECT_NE(cellAt(1), nullptr);
  }
}

// The call record measures -1, which is stored but reported as not cached. The text has a positive
// height and is found after the first reload.
TEST_F(Heights, KindsWithoutContentAreMeasuredOnEveryCallOthersOnce) {
  open(kPeer, "Peer");
  auto a = text(kPeer, "hi", kT0, false);
  auto call = msg(kPeer, 40001, "", kT0 + 1, false);
  chat->allMessages = {a, call};
  chat->tableView->reloadData();
  EXPECT_TRUE(chat->cachedHeightForTesting(a.get()).has_value());
  EXPECT_FALSE(chat->cachedHeightForTesting(call.get()).has_value());
}

// A record freed after it left the table must not lend its height to a new
// record that the allocator puts at the same address.
TEST_F(Heights, ACachedHeightNeverReachesANewRecordAtAFreedRecordsAddress) {
  open(kPeer, "Peer");
  auto conversation = chat->conversation();
  auto a = text(kPeer, "top", kT0, false);
  auto tall = text(kPeer, "1\n2\n3\n4\n5\n6", kT0 + 1, false);
  chat->allMessages = {a, tall};
  chat->tableView->reloadData();
  const double tallHeight = rowHeight(1);
  // Kept for comparing addresses only. It is not dereferenced after the record is gone.
  const KRMsgItemInfo* freedAddress = tall.get();
  chat->msgsDeleted({std::to_string(tall->msgId)}, conversation);
  ASSERT_EQ(chat->allMessages.size(), 1u);
  // Gives up the test's own reference, so that the record can be freed and its address used again.
  tall.reset();

  // Records at other addresses are kept alive, so that every further attempt gets a different
  // address instead of the same wrong one.
  std::vector<MsgPtr> tries;
  MsgPtr reused;
  for (int i = 0; i < 64 && !reused; ++i) {
    auto m = std::make_shared<KRMsgItemInfo>();
    if (m.get() == freedAddress)
      reused = m;
    else
      tries.push_back(m);
  }
  // Reuse of an address is up to the allocator. Without it the situation cannot be produced, so
  // the test is skipped and not failed.
  if (!reused) GTEST_SKIP() << "the allocator gave no record the freed address";
  // The fields are filled in by hand because the record has to be the one found at the freed
  // address, not a new one from the helper.
  reused->msgId = 9999;
  reused->peerUserId = kPeer;
  reused->msgType = KRMsgType::kText;
  reused->setMsgBody("x");
  reused->createTime = kT0 + 2;
  chat->allMessages.push_back(reused);
  chat->tableView->reloadData();
  // A single short line gives the minimum row of 63. The height of the six-line text would show
  // here if the cache trusted the address alone.
  EXPECT_DOUBLE_EQ(rowHeight(1), 30 + 5 + 28);
  EXPECT_NE(rowHeight(1), tallHeight);
}

TEST_F(Heights, ClearingAndRowReloadsDropCachedHeights) {
  open(kPeer, "Peer");
  auto a = text(kPeer, "a", kT0, false);
  auto b = text(kPeer, "b", kT0 + 1, false);
  chat->allMessages = {a, b};
  chat->tableView->reloadData();
  ASSERT_TRUE(chat->cachedHeightForTesting(b.get()));
  chat->reloadTableRowAtIndex({0, 1}, ui::TableViewRowAnimation::None);
  chat->tableView->layoutIfNeeded();
  // Clearing without a reload leaves nothing behind that would measure the row again, so the
  // missing height can be observed directly.
  chat->clearMsgHeightWithIndexPath(ui::IndexPath{0, 0});
  EXPECT_FALSE(chat->cachedHeightForTesting(a.get()));
  chat->clearMsgHeightWithIndexPath(ui::IndexPath{0, 7});  // past the end: ignored
  chat->clearMsgHeightWithIndexPath(std::nullopt);
  chat->afterClearAllMessage();
  EXPECT_TRUE(chat->allMessages.empty());
  // No height may remain for b, whether or not the row reload above measured it again.
  EXPECT_FALSE(chat->cachedHeightForTesting(b.get()));
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 0);
}

// The bundled font's measurements: row heights and text bubbles.
TEST_F(Heights, TextRowsAndBubblesPinnedToTheBundledFont) {
  open(kPeer, "Peer");
  struct Case {
    const char* text;
    double row;
    double bubbleWidth;
    double bubbleHeight;
  };
  // The columns are linked: the row is the text height plus 33, the bubble height the text height
  // plus 14 with a minimum of 42. The four lines are 90 high, giving 123 and 104. The bubble width
  // is the text width plus 32, so 80 for "Hello there" gives 112.
  const Case cases[] = {
      {"a", 63, 67, 42},
      {"Hello there", 63, 112, 42},
      {"今天下午三点在会议室开会", 63, 224, 42},
      {"这是一条比较长的消息，它会在气泡里折成好几行，用来看气泡的宽度和高度。", 100, 224, 81},
      {"第一行\n第二行\n第三行\n第四行", 123, 80, 104},
      {"好的[微笑]", 65, 96, 46},
      {"[微笑][微笑][微笑]", 65, 128, 46},
      {"1\n2\n3\n4\n5\n6", 168, 67, 149},
  };
  auto first = text(kPeer, "top", kT0, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = text(kPeer, c.text, kT0 + 1, false);
    chat->allMessages = {first, m};
    chat->tableView->reloadData();
    EXPECT_DOUBLE_EQ(rowHeight(1), c.row);
    auto cell = cellAt(1);
    ASSERT_TRUE(cell);
    ui::Rect b = cell->bubbleBtn->frame();
    // A received bubble starts 10 to the right of the avatar, and its left edge does not depend on
    // the text.
    EXPECT_EQ(b, ui::Rect(cell->roundAvatar->frame().maxX() + 10, ChatMsgBaseCell::kBubbleY, c.bubbleWidth,
                          c.bubbleHeight));
  }
  // A system band: 80 x 15 of 11-pt text, 90 x 19 with its margins, 15 + 28 high.
  auto event = msg(kPeer, KRMsgType::kSystemLine, R"({"description":"张三 加入了群聊"})", kT0 + 1, false, "system");
  chat->allMessages = {first, event};
  chat->tableView->reloadData();
  EXPECT_DOUBLE_EQ(rowHeight(1), 43);
  auto cell = cellAt(1);
  ASSERT_TRUE(cell);
  // Centred in a cell 320 wide, the band starts at (320 - 90) / 2 = 115.
  EXPECT_EQ(cell->bubbleBtn->frame(), ui::Rect((320 - 90) / 2.0, 11, 90, 19));
}

// ---- Bubbles ----

TEST_F(Heights, OneCharacterTextGivesTheMinimumBubbleBesideTheAvatar) {
  // The same one-letter text once received and once sent, so that both placements are checked with
  // equal sizes.
  auto a = text(kPeer, "a", kT0, false);
  auto b = text(kPeer, "a", kT0 + 1, true);
  ASSERT_NO_FATAL_FAILURE(store({a, b}));
  open(kPeer, "Peer");
  const double w = chat->tableView->frame().width() - 120;
  // A separate label with the font and picture size of the bubble's label gives the expected fit
  // without depending on the state of the shared one.
  KRExpressionLabel probe;
  probe.setFont(ui::Font::systemFont(16));
  probe.setImageSize({30, 30});
  probe.setText("a");
  ui::Size fit = probe.sizeThatFits({w, std::numeric_limits<double>::max()});
  // The minimum width of 67 applies only below 35, so the test first confirms that the text is
  // that narrow.
  ASSERT_LT(fit.width, 35);

  auto received = cellAt(0);
  ASSERT_TRUE(received);
  ui::Rect avatar = received->roundAvatar->frame();
  ui::Rect bubble = received->bubbleBtn->frame();
  EXPECT_EQ(bubble, ui::Rect(avatar.maxX() + 10, ChatMsgBaseCell::kBubbleY, 67, std::max(fit.height + 14, 42.0)));
  auto label = received->msgContainerView->viewWithTag(ChatViewController::kTagTextLabel);
  ASSERT_TRUE(label);
  // The label is centred in the bubble and moved 4.5 to the right and 1 up. It is 67 - 32 = 35
  // wide, more than the letter needs.
  EXPECT_EQ(label->frame(), ui::Rect(bubble.x() + (67 - fit.width) / 2 + 4.5,
                                     bubble.y() + (bubble.height() - fit.height) / 2 - 1, 67 - 32, fit.height));

  auto sent = cellAt(1);
  ASSERT_TRUE(sent);
  ui::Rect myAvatar = sent->roundAvatar->frame();
  ui::Rect myBubble = sent->bubbleBtn->frame();
  // A sent bubble is tied to its right edge, 10 before the avatar. Its label is shifted 4 to the
  // left instead of to the right.
  EXPECT_DOUBLE_EQ(myBubble.maxX(), myAvatar.x() - 10);
  EXPECT_DOUBLE_EQ(myBubble.width(), 67);
  auto myLabel = sent->msgContainerView->viewWithTag(ChatViewController::kTagTextLabel);
  ASSERT_TRUE(myLabel);
  EXPECT_DOUBLE_EQ(myLabel->frame().x(), myBubble.x() + (67 - fit.width) / 2 - 4);
}

TEST_F(Heights, LongTextBubbleIs32WiderThanItsText) {
  std::string body = "这是一条比较长的消息，它会在气泡里折成好几行，用来看气泡的宽度和高度。";
  ASSERT_NO_FATAL_FAILURE(store({text(kPeer, body, kT0, false)}));
  open(kPeer, "Peer");
  const double w = chat->tableView->frame().width() - 120;
  KRExpressionLabel probe;
  probe.setFont(ui::Font::systemFont(16));
  probe.setImageSize({30, 30});
  probe.setText(body);
  // The text is long enough to wrap, so the bubble follows its widest line and leaves the minimum
  // width behind.
  ui::Size fit = probe.sizeThatFits({w, std::numeric_limits<double>::max()});
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  EXPECT_DOUBLE_EQ(cell->bubbleBtn->frame().width(), fit.width + 32);
  EXPECT_DOUBLE_EQ(cell->bubbleBtn->frame().height(), std::max(fit.height + 14, 42.0));
}

TEST_F(Heights, SystemEventIsACentredBandWithoutAvatar) {
  auto event = msg("G300", KRMsgType::kSystemLine, R"({"description":"张三 加入了群聊"})", kT0, false, "system");
  // Confirms that the event yields the expected line before its band is measured. An empty text
  // would make the size checks meaningless.
  ASSERT_EQ(event->composeSystemMsgBody(), std::optional<std::string>("张三 加入了群聊"));
  ASSERT_NO_FATAL_FAILURE(store({event}));
  open("G300", "Group");
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->roundAvatar->isHidden());
  std::string shown = event->composeSystemMsgBody().value_or("");
  // The shared label is used on purpose: the band is sized with it, including whatever picture
  // size it holds at that moment.
  auto& measure = KRExpressionLabel::shareInstance();
  measure.setFont(ui::Font::systemFont(11));
  measure.setText(shown);
  ui::Size fit = measure.sizeThatFits({chat->tableView->frame().width() - 120, std::numeric_limits<double>::max()});
  ui::Rect band = cell->bubbleBtn->frame();
  EXPECT_DOUBLE_EQ(band.width(), fit.width + 10);
  EXPECT_DOUBLE_EQ(band.height(), fit.height + 4);
  EXPECT_DOUBLE_EQ(band.x(), (cell->contentView()->frame().width() - band.width()) / 2);
  EXPECT_DOUBLE_EQ(band.y(), 11);
  auto label = cell->msgContainerView->viewWithTag(ChatViewController::kTagTextLabel);
  ASSERT_TRUE(label);
  // The label lies 5 and 2 inside the band, so its size is exactly that of the measured text.
  EXPECT_EQ(label->frame(), ui::Rect(band.x() + 5, band.y() + 2, band.width() - 10, band.height() - 4));
}

}  // namespace
}  // namespace parlix::test
