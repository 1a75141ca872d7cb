// The cell dispatch: which drawer each kind reaches, the shared parts of a
// row (names, role badges, headers, thread lines, sending states), reuse,
// and the sender card carried in a message's extension.
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/base/Clock.h"

namespace parlix::test {
namespace chat_view_controller_cells_test {

// Records which drawer each row reached.
class RecordingChat : public ChatViewController {
 public:
  // Holds drawer names in the order the rows asked for them. It grows until a test clears it, so a
  // second draw of the same row shows up as an extra entry.
  std::vector<std::string> calls;
  // Hands the incoming cell straight back, so the table still gets a usable cell for the row
  // although nothing is drawn into it.
  ui::TableViewCellPtr note(const std::string& name, const ui::TableViewCellPtr& cell) {
    calls.push_back(name);
    return cell;
  }
// The name is turned into a string by #fn, so the recorded text cannot drift from the method it
// stands for. The override keyword makes the build fail if the base class renames a drawer or
// changes its parameters, instead of leaving it silently unrecorded.
#define RECORD(fn)                                                                                         \
  ui::TableViewCellPtr fn(const ui::TableViewCellPtr& c, const ui::IndexPath& ip) override {               \
    return note(#fn, c);                                                                                   \
  }
  RECORD(drawGiftCardMsgCell)
  RECORD(drawFeedMsgCell)
  RECORD(drawCardMsgCell)
  RECORD(drawPosMsgCell)
  RECORD(drawSpecialMsgCell)
  RECORD(drawImageMsgCell)
  RECORD(drawAudioMsgCell)
  RECORD(drawWhisperMsgCell)
  RECORD(drawVoiceWhisperMsgCell)
  RECORD(drawEmojiDaubMsgCell)
  RECORD(drawDIYEmojiMsgCell)
  RECORD(drawShareActivityWithFromMsgCell)
  RECORD(drawShareFeedMsgCell)
  RECORD(drawCustomMadeMsgCell)
  RECORD(drawFeedCommentMsgCell)
  RECORD(drawCallMsgCell)
  RECORD(drawSysMsgCell)
#undef RECORD
  ui::TableViewCellPtr drawTextMsgCell(const ui::TableViewCellPtr& c, const ui::IndexPath& ip) override {
    return note("drawTextMsgCell", c);
  }
  // The optional sharer becomes part of the recorded name, so a case can tell a plain call from
  // one that passes a sharer. The recorded drawShareActivityWithFromMsgCell does not call its base
  // version, so a row sent there leaves no second entry from here.
  ui::TableViewCellPtr drawShareActivityMsgCell(const ui::TableViewCellPtr& c, const std::optional<std::string>& from,
                                                const ui::IndexPath&) override {
    return note(from ? "drawShareActivityMsgCell(from)" : "drawShareActivityMsgCell", c);
  }
  ui::TableViewCellPtr drawShowFeedMsgCell(const ui::TableViewCellPtr& c, const std::optional<std::string>& image,
                                           const std::optional<std::string>& content,
                                           const std::optional<std::string>& from, bool isSender) override {
    // The drawer's name alone would not show which text the dispatch worked out, so the content
    // argument is kept for a test to read afterwards.
    lastFeedContent = content;
    return note("drawShowFeedMsgCell", c);
  }
  std::optional<std::string> lastFeedContent;
};

// The factory returns a plain ChatViewController, so its peer id, peer name and conversation are
// copied into a RecordingChat built directly. Nothing else the factory sets is carried over; a
// test that depends on more state has to have it copied here too.
std::shared_ptr<RecordingChat> makeRecording(const std::string& peer) {
  auto plain = ChatViewController::make(peer, "Peer", std::nullopt, 0);
  auto vc = std::make_shared<RecordingChat>();
  vc->peerId = plain->peerId;
  vc->peerName = plain->peerName;
  vc->setConversation(plain->conversation());
  return vc;
}

using Cells = ChatScreenTest;

// Each case puts one message in the list, has the table draw it, and compares the whole list of
// calls. Reaching the wrong drawer, two drawers, or the right one twice therefore all fail.
TEST_F(Cells, EachKindReachesItsDrawerInTableOrder) {
  auto vc = makeRecording("20002");
  show(vc);
  struct Case {
    const char* name;
    int type;
    std::string body;
    // Empty means that the row must exist but no drawer may be called for it.
    std::string drawer;
  };
  // Some message types pick the drawer by themselves, while kEventBody and kCustomBody also depend
  // on the "type" inside the JSON body. Where a body fits two rules the order decides: the share
  // with a "link" object and a "site" source must go to drawShareActivityMsgCell, although the
  // "site" source alone leads to drawShareFeedMsgCell.
  const Case cases[] = {
      {"system line", KRMsgType::kSystemLine, "", "drawSysMsgCell"},
      {"group event", KRMsgType::kGroupMemberJoined, "", "drawSysMsgCell"},
      {"event body that is no gift", KRMsgType::kEventBody, R"({"type":"notice"})", "drawSysMsgCell"},
      {"gift event", KRMsgType::kEventBody, R"({"type":"gift_send_group"})", "drawGiftCardMsgCell"},
      {"feed", KRMsgType::kGroupFeed, "{}", "drawFeedMsgCell"},
      {"status body is a feed", KRMsgType::kCustomBody, R"({"type":"status"})", "drawFeedMsgCell"},
      {"text", KRMsgType::kText, "hello", "drawTextMsgCell"},
      {"person card", KRMsgType::kPersonCard, "{}", "drawCardMsgCell"},
      {"group card", KRMsgType::kGroupCard, "{}", "drawCardMsgCell"},
      {"place", KRMsgType::kPlace, "{}", "drawPosMsgCell"},
      {"special notice", KRMsgType::kSpecialNotice, "{}", "drawSpecialMsgCell"},
      {"notice", KRMsgType::kNotice, "{}", "drawSpecialMsgCell"},
      {"picture", KRMsgType::kPicture, "", "drawImageMsgCell"},
      {"voice", KRMsgType::kVoice, "", "drawAudioMsgCell"},
      {"call record", 40001, "", ""},
      {"unknown type", 4242, "", ""},
      {"whisper", KRMsgType::kCustomBody, R"({"type":"whisper"})", "drawWhisperMsgCell"},
      {"whisper emoji", KRMsgType::kCustomBody, R"({"type":"whisper_emoji"})", "drawWhisperMsgCell"},
      {"whisper voice", KRMsgType::kCustomBody, R"({"type":"whisper_voice"})", "drawVoiceWhisperMsgCell"},
      {"daub", KRMsgType::kCustomBody, R"({"type":"emoji_duab2"})", "drawEmojiDaubMsgCell"},
      {"diy", KRMsgType::kCustomBody, R"({"type":"emoji_diy"})", "drawDIYEmojiMsgCell"},
      {"activity", KRMsgType::kCustomBody, R"({"type":"activity"})", "drawShareActivityWithFromMsgCell"},
      {"shared activity", KRMsgType::kCustomBody, R"({"type":"share","object":{"type":"activity"}})",
       "drawShareActivityWithFromMsgCell"},
      {"meal", KRMsgType::kCustomBody, R"({"type":"cengfan"})", "drawShareActivityMsgCell"},
      {"link object before site source", KRMsgType::kCustomBody,
       R"({"type":"share","object":{"type":"link"},"source":{"type":"site"}})", "drawShareActivityMsgCell"},
      {"share link", KRMsgType::kCustomBody, R"({"type":"share_link"})", "drawShareFeedMsgCell"},
      {"site share", KRMsgType::kCustomBody, R"({"type":"share","source":{"type":"site"}})", "drawShareFeedMsgCell"},
      {"shared feed", KRMsgType::kCustomBody, R"({"type":"share_feed"})", "drawShowFeedMsgCell"},
      {"rich content", KRMsgType::kCustomBody, R"({"type":"rich_content"})", "drawCustomMadeMsgCell"},
      {"comment", KRMsgType::kCustomBody, R"({"type":"comment"})", "drawFeedCommentMsgCell"},
      {"call", KRMsgType::kCustomBody, R"({"type":"voice_chat"})", "drawCallMsgCell"},
      {"gift body", KRMsgType::kCustomBody, R"({"type":"gift_send_single"})", "drawGiftCardMsgCell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls from the previous case, or from showing the screen, would otherwise be counted against
    // this one.
    vc->calls.clear();
    // Assigning the list directly skips the message store, so the row depends on nothing but this
    // one record.
    vc->allMessages = {msg("20002", c.type, c.body, kT0, false)};
    vc->tableView->reloadData();
    vc->tableView->layoutIfNeeded();
    // Checked for the cases without a drawer as well: a type that nothing handles still has to
    // give the table a cell.
    ASSERT_TRUE(vc->tableView->cellForRowAtIndexPath({0, 0}));
    if (c.drawer.empty())
      EXPECT_TRUE(vc->calls.empty());
    else
      EXPECT_EQ(vc->calls, std::vector<std::string>{c.drawer});
  }
}

// The body's type is one no drawer knows, but it carries data.desc. The row must then be drawn as
// a text row, with that description in the label tagged 100.
TEST_F(Cells, UnknownTypedBodyFallsBackToItsDescriptionAsText) {
  // A fatal assertion inside a helper only returns from the helper, so the wrapper is what stops
  // the test when storing fails.
  ASSERT_NO_FATAL_FAILURE(store(
      {msg("20002", KRMsgType::kCustomBody, R"({"type":"brand_new","data":{"desc":"升级后可见"}})", kT0, false)}));
  open("20002", "Peer");
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  auto label = std::dynamic_pointer_cast<ui::Label>(cell->msgContainerView->viewWithTag(100));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "升级后可见");
}

TEST_F(Cells, SharedFeedWithoutDescriptionNamesItsSharer) {
  auto vc = makeRecording("20002");
  show(vc);
  vc->allMessages = {msg("20002", KRMsgType::kCustomBody, R"({"type":"share_feed"})", kT0, false)};
  vc->tableView->reloadData();
  vc->tableView->layoutIfNeeded();
  // The content is optional, so it has to be present before the next line dereferences it.
  ASSERT_TRUE(vc->lastFeedContent);
  EXPECT_EQ(*vc->lastFeedContent, "分享了动态");
}

// A group with a creator and a run of messages: names, badges, dots and lines.
class GroupCells : public ChatScreenTest {
 protected:
  // The group is registered before a test opens the chat, so its creator, 30003, is already known
  // when the rows are drawn. Messages from 30003 are thus the owner's, while other senders get no
  // role badge.
  void SetUp() override {
    ChatScreenTest::SetUp();
    auto group = groupFromDic({{"gid", 300}, {"name", "Team"}, {"cat1", 1}, {"creatorId", "30003"}});
    KRGroupsManager::shareInstance().addGroupInfo(group);
  }
};

// Four messages ten seconds apart: three from the creator, then one from 40004. Rows 0, 1 and 2
// are the start, middle and end of one run, and row 3 starts the next, which covers the
// combinations of name, avatar, dot and connecting lines.
TEST_F(GroupCells, RunOfOneSenderShowsOneNameThenDotsJoinedByALine) {
  store({text("G300", "first", kT0, false, "30003"), text("G300", "second", kT0 + 10, false, "30003"),
         text("G300", "third", kT0 + 20, false, "30003"), text("G300", "other", kT0 + 30, false, "40004")});
  // The store call above has no wrapper, so a fatal failure inside it has to be caught here,
  // before rows that may not exist are looked up.
  if (HasFatalFailure()) return;
  open("G300", "Team");
  // A leader id equal to the sender would give the union badge in place of the owner badge. The
  // rows are reloaded after the reset because opening the chat may already have drawn them.
  chat->unionLeaderId.reset();
  chat->tableView->reloadData();
  auto first = cellAt(0);
  auto middle = cellAt(1);
  auto last = cellAt(2);
  auto other = cellAt(3);
  ASSERT_TRUE(first && middle && last && other);

  ui::Rect avatar = first->roundAvatar->frame();
  // The name line takes 15 points, so the first bubble of a run starts that much below the
  // avatar's top. In the middle row, which has no name, the two tops are level.
  EXPECT_DOUBLE_EQ(first->bubbleBtn->frame().y(), avatar.y() + 15);
  auto name = first->msgContainerView->viewWithTag(ChatViewController::kTagNameLabel);
  ASSERT_TRUE(name);
  auto badge = first->msgContainerView->viewWithTag(ChatViewController::kTagRoleBadge);
  ASSERT_TRUE(badge);
  // The badge is 26 wide and the name starts 32 to the right of it, which leaves a gap of 6.
  // Vertically the badge spans -1 to 12 and the name -2 to 13 relative to the avatar's top, so
  // both are centred on 5.5.
  EXPECT_EQ(badge->frame(), ui::Rect(avatar.maxX() + 18, avatar.y() - 1, 26, 13));
  EXPECT_EQ(std::dynamic_pointer_cast<ui::ImageView>(badge)->image()->name(), "group_owner_header_image");
  EXPECT_EQ(name->frame(), ui::Rect(avatar.maxX() + 18 + 32, avatar.y() - 2, 200, 15));
  // The start of a run has nothing above to join, so only the line leading down to the next row is
  // visible.
  EXPECT_TRUE(first->topline->isHidden());
  EXPECT_FALSE(first->bottomline->isHidden());

  EXPECT_FALSE(middle->msgContainerView->viewWithTag(ChatViewController::kTagNameLabel));
  // In a continued row the large avatar gives way to the small avatarImageView. The hidden avatar
  // keeps its frame, which still serves below as the reference for the bubble's top.
  EXPECT_TRUE(middle->roundAvatar->isHidden());
  EXPECT_FALSE(middle->avatarImageView->isHidden());
  EXPECT_DOUBLE_EQ(middle->bubbleBtn->frame().y(), middle->roundAvatar->frame().y());
  EXPECT_FALSE(middle->topline->isHidden());
  EXPECT_FALSE(middle->bottomline->isHidden());

  // The end of the run mirrors its start: joined upwards, with no line down towards the other
  // sender's row.
  EXPECT_FALSE(last->topline->isHidden());
  EXPECT_TRUE(last->bottomline->isHidden());

  // Another sender starts a new run with its own name and no badge.
  EXPECT_TRUE(other->msgContainerView->viewWithTag(ChatViewController::kTagNameLabel));
  EXPECT_FALSE(other->msgContainerView->viewWithTag(ChatViewController::kTagRoleBadge));
  EXPECT_FALSE(other->roundAvatar->isHidden());

  // Name line: 15 more for the first of a run, none for the dots.
  EXPECT_DOUBLE_EQ(rowHeight(1) + 15, rowHeight(3));
}

// One message from the group's creator is drawn again under different conversation kinds and
// leader ids, so a change of badge can only come from those two settings.
TEST_F(GroupCells, RoleBadgeByConversationKind) {
  ASSERT_NO_FATAL_FAILURE(store({text("G300", "hi", kT0, false, "30003")}));
  open("G300", "Team");
  struct Case {
    int kind;
    std::optional<std::string> leader;
    const char* image;
  };
  // The creator gets the owner image in kind 0 and the union image in kind 2. In the third case
  // the sender is both creator and leader, and the leader's union image has to win.
  const Case cases[] = {
      {0, std::nullopt, "group_owner_header_image"},
      {2, std::nullopt, "group_union_header_image"},
      {0, std::string("30003"), "group_union_header_image"},
  };
  for (const auto& c : cases) {
    chat->setConversationType(c.kind);
    chat->unionLeaderId = c.leader;
    chat->tableView->reloadData();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    auto badge = std::dynamic_pointer_cast<ui::ImageView>(cell->msgContainerView->viewWithTag(123));
    ASSERT_TRUE(badge) << c.image;
    EXPECT_EQ(badge->image()->name(), c.image);
  }
  // Unions show no names at all.
  chat->setConversationType(3);
  chat->tableView->reloadData();
  EXPECT_FALSE(cellAt(0)->msgContainerView->viewWithTag(ChatViewController::kTagNameLabel));
}

// A message can carry its sender's card under "uinfo", and the card counts only if its id equals
// the message's sender. The second message comes from 50005 but carries a card for 40004; taking
// it would replace "Honest" with "Forged" under that id.
TEST_F(GroupCells, SenderCardInTheExtensionIsTakenOnlyForTheSenderItself) {
  auto honest = text("G300", "hi", kT0, false, "40004");
  honest->setExtContent(R"({"uinfo":{"id":"40004","nickname":"Honest"}})");
  auto forged = text("G300", "hi", kT0 + 10, false, "50005");
  forged->setExtContent(R"({"uinfo":{"id":"40004","nickname":"Forged"}})");
  auto wrongType = text("G300", "hi", kT0 + 20, false, "60006");
  // Here "uinfo" is a string where an object is expected, so the row must get past it without
  // failing.
  wrongType->setExtContent(R"({"uinfo":"not a dictionary"})");
  ASSERT_NO_FATAL_FAILURE(store({honest, forged, wrongType}));
  open("G300", "Team");
  // Cards are read while rows are drawn, so the layout has to run before the dictionary is
  // examined.
  chat->tableView->layoutIfNeeded();
  auto it = chat->peerUserInfoIdDic.find("40004");
  ASSERT_NE(it, chat->peerUserInfoIdDic.end());
  EXPECT_EQ(it->second->realNickName().value_or(""), "Honest");
  auto name = std::dynamic_pointer_cast<ui::Label>(cellAt(0)->msgContainerView->viewWithTag(114));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text(), "Honest");
}

// The header label starts at 14 and is 20 high, so it ends at 34. That is where the message
// container must begin, and the container gives up the same 34 in height so that it still ends at
// the cell's bottom edge.
TEST_F(Cells, TimeHeaderIsCentredAboveTheMovedContainer) {
  ASSERT_NO_FATAL_FAILURE(store({text("20002", "hi", kT0, false)}));
  open("20002", "Peer");
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  auto label = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(101));
  auto background = cell->contentView()->viewWithTag(102);
  ASSERT_TRUE(label && background);
  // The expected width is the text measured in the 11 point font plus 8 of padding. Measuring it
  // here keeps the check independent of the date wording.
  double w = ui::TextLayout::sizeWithFont(label->text(), ui::Font::systemFont(11)).width + 8;
  SCOPED_TRACE(label->text());
  double width = cell->contentView()->bounds().width();
  ui::Rect f = label->frame();
  EXPECT_DOUBLE_EQ(f.x(), (width - w) / 2) << width << " " << w;
  EXPECT_DOUBLE_EQ(f.y(), 14);
  EXPECT_DOUBLE_EQ(f.width(), w);
  EXPECT_DOUBLE_EQ(f.height(), 20);
  EXPECT_EQ(background->frame(), label->frame());
  EXPECT_DOUBLE_EQ(cell->msgContainerView->frame().y(), 34);
  EXPECT_DOUBLE_EQ(cell->msgContainerView->frame().height(), cell->contentView()->bounds().height() - 34);
}

// The status is set by hand on a message that only exists in the chat's list. Status 0 shows the
// spinner, 2 shows neither mark and 4 shows the button for a failed send. Status 16 on its own
// does not count as sent, so the spinner stays.
TEST_F(Cells, SendingStateFromStatusBitsAndTheResendQueue) {
  open("20002", "Peer");
  struct Case {
    const char* name;
    int status;
    bool spinner;
    bool failButton;
  };
  const Case cases[] = {
      {"still sending", 0, true, false},
      {"sent", 2, false, false},
      {"presend acknowledged outside the queue", 16, true, false},
      {"failed", 4, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = text("20002", "out", kT0, true);
    m->msgStatus = c.status;
    chat->allMessages = {m};
    chat->tableView->reloadData();
    // Messages sent by the user are drawn in MyChatMsgCell, the type through which the spinner and
    // the failure button are reached here, so a failed cast means the wrong kind of cell was made.
    auto cell = std::dynamic_pointer_cast<MyChatMsgCell>(cellAt(0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(!cell->sendingIndicator->isHidden(), c.spinner);
    EXPECT_EQ(cell->sendingIndicator->isAnimating(), c.spinner);
    EXPECT_EQ(!cell->sendfailBtn->isHidden(), c.failButton);
    ui::Rect b = cell->bubbleBtn->frame();
    // Both marks end 5 points left of the bubble. The spinner's place is checked even while it is
    // hidden, the button's only when it is shown.
    EXPECT_DOUBLE_EQ(cell->sendingIndicator->frame().maxX(), b.x() - 5);
    if (c.failButton) EXPECT_DOUBLE_EQ(cell->sendfailBtn->frame().maxX(), b.x() - 5);
  }
}

// Two rows share a sender whose record is not known yet. Two requests are expected, one from
// loading the chat and one for both rows together; a request per row would make three. The extra
// reload checks that drawing again while a request runs does not send another.
TEST_F(Cells, UnknownSenderIsFetchedOnceAndItsRowDrawnAgain) {
  ASSERT_NO_FATAL_FAILURE(store({text("20002", "a", kT0, false), text("20002", "b", kT0 + 1, false)}));
  open("20002", "Peer");
  chat->tableView->reloadData();
  chat->tableView->layoutIfNeeded();
  std::vector<KorvaleEngine::ShortRequest> fetches;
  for (const auto& r : sent_)
    if (r.url.find("/users/show") != std::string::npos) fetches.push_back(r);
  // The chat asks for its peer's record once at load; the rows add one fetch per user while it runs.
  ASSERT_EQ(fetches.size(), 2u) << "one fetch per user while it runs";
  // This entry marks the user as being fetched, which is what the second row and the reload have
  // to respect.
  EXPECT_EQ(chat->fetchingInfoDic.count("20002"), 1u);
  ASSERT_EQ(chat->requestTags.size(), 2u);
  for (const auto& fetch : fetches) {
    int32_t tag = fetch.tag;
    // The callback is copied out before its registration is removed, then called with a made-up
    // answer, so the reply arrives without a network.
    auto block = engine_->getonAppServiceBlockByTag(tag);
    ASSERT_TRUE(block);
    engine_->removeOnAppServiceBlockForTag(tag);
    block(tag, nlohmann::json{{"result", {{"id", "20002"}, {"name", "Peer Name"}, {"avatar", "av1"}}}}, std::nullopt);
  }
  // Both records of running requests must be empty once the replies are in; an entry left behind
  // in the first would mark the user as still being fetched.
  EXPECT_TRUE(chat->fetchingInfoDic.empty());
  EXPECT_TRUE(chat->requestTags.empty());
  // The count is checked first because operator[] on the next line would insert an empty entry for
  // a missing user.
  ASSERT_EQ(chat->peerUserInfoIdDic.count("20002"), 1u);
  EXPECT_EQ(chat->peerUserInfoIdDic["20002"]->realNickName().value_or(""), "Peer Name");
}

// One cell is used for a whisper, then for plain text, then for a type that has no drawer. The
// long press must stay at 0.2 seconds across the first change, and the text label must be gone
// after the last.
TEST_F(Cells, ReusedRowLosesEarlierContentAndKeepsItsLongPressDuration) {
  open("20002", "Peer");
  auto whisper = msg("20002", KRMsgType::kCustomBody, R"({"type":"whisper"})", kT0, false);
  chat->allMessages = {whisper};
  chat->tableView->reloadData();
  auto cell = cellAt(0);
  ASSERT_TRUE(cell && cell->longPress);
  EXPECT_DOUBLE_EQ(cell->longPress->minimumPressDuration, 0.2);
  chat->allMessages = {text("20002", "plain", kT0, false)};
  chat->tableView->reloadData();
  auto again = cellAt(0);
  // Proves that the table reused the cell; with a new one the checks that follow would say nothing
  // about reuse.
  ASSERT_EQ(again, cell);
  EXPECT_DOUBLE_EQ(again->longPress->minimumPressDuration, 0.2);
  // No drawer runs for this type, so a label tagged 100 found here could only be left over from
  // the text message.
  chat->allMessages = {msg("20002", 40001, "", kT0, false)};
  chat->tableView->reloadData();
  EXPECT_FALSE(cellAt(0)->msgContainerView->viewWithTag(100));
}

// What a text row shows: the bubble, its text label and the pictures laid
// over the label's expressions.
struct TextRowDrawing {
  ui::Rect bubble;
  ui::Rect label;
  std::string shown;
  std::vector<ui::Rect> pictures;
  // Compares the fields one by one, including the number, order and frames of the pictures.
  bool operator==(const TextRowDrawing&) const = default;
};

// GoogleTest finds this function by its name and argument type and uses it to print failed
// comparisons. It gives only the number of pictures, so two drawings that differ just in picture
// frames print alike.
void PrintTo(const TextRowDrawing& d, std::ostream* os) {
  auto rect = [os](const ui::Rect& r) { *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")"; };
  *os << "bubble ";
  rect(d.bubble);
  *os << " label ";
  rect(d.label);
  *os << " \"" << d.shown << "\" with " << d.pictures.size() << " pictures";
}

// The label is laid out first so that the picture frames are current when they are read. It must
// not be null, since it is used without a check.
TextRowDrawing drawingOf(const ChatMsgBaseCell& cell, const std::shared_ptr<ui::Label>& label) {
  label->layoutIfNeeded();
  TextRowDrawing d{cell.bubbleBtn->frame(), label->frame(), label->text(), {}};
  for (const auto& v : label->subviews()) d.pictures.push_back(v->frame());
  return d;
}

// Each message is drawn, drawn again unchanged, replaced by one of another kind, and then brought
// back. The cell and its label must remain the same objects, and the final drawing must equal the
// first, with nothing left over from the message in between.
TEST_F(Cells, ReusedRowKeepsItsTextLabelAndDrawsTheSame) {
  struct Case {
    const char* name;
    int type;
    const char* body;
    bool sender;
  };
  const Case cases[] = {
      {"one line", KRMsgType::kText, "plain", false},
      {"own expressions over lines", KRMsgType::kText, "好的[微笑]，我会准时到的。\nSounds good [耶] see you", true},
      {"system event", KRMsgType::kSystemLine, R"({"description":"张三 修改了群名称"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open("20002", "Peer");
    auto m = msg("20002", c.type, c.body, kT0, c.sender);
    // Crossing kinds in between: a text row is reused for an event and back.
    auto other = c.type == KRMsgType::kText
                     ? msg("20002", KRMsgType::kSystemLine, R"({"description":"李四 加入了群聊"})", kT0, c.sender)
                     : text("20002", "另一行[微笑]", kT0, false);
    chat->allMessages = {m};
    chat->tableView->reloadData();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    auto label = std::dynamic_pointer_cast<ui::Label>(cell->msgContainerView->viewWithTag(100));
    ASSERT_TRUE(label);
    const TextRowDrawing fresh = drawingOf(*cell, label);
    // Without this, a row that lost its pictures from the start would still equal itself in the
    // comparisons below.
    if (std::string(c.body).find('[') != std::string::npos) EXPECT_FALSE(fresh.pictures.empty());

    chat->tableView->reloadData();
    ASSERT_EQ(cellAt(0), cell);
    auto again = std::dynamic_pointer_cast<ui::Label>(cell->msgContainerView->viewWithTag(100));
    EXPECT_EQ(again, label);
    EXPECT_EQ(drawingOf(*cell, again), fresh);

    chat->allMessages = {other};
    chat->tableView->reloadData();
    ASSERT_EQ(cellAt(0), cell);
    auto between = std::dynamic_pointer_cast<ui::Label>(cell->msgContainerView->viewWithTag(100));
    ASSERT_TRUE(between);
    // Confirms that the other message really was drawn; otherwise the return to the first one
    // would prove nothing.
    EXPECT_NE(drawingOf(*cell, between).shown, fresh.shown);

    chat->allMessages = {m};
    chat->tableView->reloadData();
    ASSERT_EQ(cellAt(0), cell);
    auto back = std::dynamic_pointer_cast<ui::Label>(cell->msgContainerView->viewWithTag(100));
    EXPECT_EQ(back, label);
    const auto& subs = cell->msgContainerView->subviews();
    // Looking up a tag yields one view and would hide a duplicate, so the children are counted to
    // show that no second label was added.
    EXPECT_EQ(std::count_if(subs.begin(), subs.end(), [](const ui::ViewPtr& v) { return v->tag() == 100; }), 1);
    EXPECT_EQ(drawingOf(*cell, back), fresh);
  }
}


// The bubble labels of a row (tag 100 directly in its container).
std::vector<std::shared_ptr<ui::Label>> bubbleLabelsOf(const ChatMsgBaseCell& cell) {
  // Returning a list lets a test notice both a missing label and a doubled one. An entry is null
  // if a view with this tag is not a label.
  std::vector<std::shared_ptr<ui::Label>> out;
  for (const auto& v : cell.msgContainerView->subviews())
    if (v->tag() == ChatViewController::kTagTextLabel) out.push_back(std::dynamic_pointer_cast<ui::Label>(v));
  return out;
}

TEST_F(Cells, ATextRowDrawsTheGeneratedExpressionPictures) {
  open("20002", "Peer");
  chat->allMessages = {text("20002", "好的[微笑][奋斗]，我会准时到的 [耶]", kT0, false)};
  chat->tableView->reloadData();
  driver.settle();
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  auto labels = bubbleLabelsOf(*cell);
  ASSERT_EQ(labels.size(), 1u);
  screenshot("chat_row_expressions");
  std::vector<std::string> pictures;
  // The text holds three bracketed expressions, two of them side by side, and each needs a picture
  // view of its own.
  for (const auto& v : labels[0]->subviews())
    if (auto view = std::dynamic_pointer_cast<ui::ImageView>(v)) {
      // Not a blank placeholder: the bundle's picture itself.
      ASSERT_TRUE(view->image());
      EXPECT_GT(view->image()->size().width, 0);
      pictures.push_back(view->image()->name());
    }
  EXPECT_EQ(pictures.size(), 3u);
}

TEST_F(Cells, RowsHandedToOtherMessagesShowTheirOwnText) {
  open("20002", "Peer");
  // Every row on screen.
  ui::Rect f = chat->tableView->frame();
  chat->tableView->setFrame({f.x(), f.y(), f.width(), 2000});
  const std::vector<MsgPtr> msgs = {
      text("20002", "first one", kT0, false),
      text("20002", "好的[微笑]，我会准时到的。\nSounds good [耶] see you", kT0 + 1, false),
      text("20002", "mine", kT0 + 2, true),
      msg("20002", KRMsgType::kSystemLine, R"({"description":"张三 修改了群名称"})", kT0 + 3, false),
      text("20002", "The quick brown fox jumps over the lazy dog again and again.", kT0 + 4, false),
  };
  // Each message drawn alone in a new screen's rows: what it must look like.
  std::map<uint64_t, TextRowDrawing> drawn;
  for (const auto& m : msgs) {
    chat->allMessages = {m};
    chat->tableView->reloadData();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    auto labels = bubbleLabelsOf(*cell);
    ASSERT_EQ(labels.size(), 1u);
    // Keyed by message id, so the expected drawing follows the message whichever row it lands in.
    // This relies on the five ids being different.
    drawn[m->msgId] = drawingOf(*cell, labels[0]);
  }
  // Orders that hand every row to another message, and back.
  const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4}, {1, 0, 2, 4, 3}, {4, 3, 2, 1, 0}, {3, 4, 2, 0, 1},
                                                {0, 1, 2, 3, 4}};
  // Message 2, the only one sent by the user, stays in row 2 throughout, while the other four
  // trade rows among themselves. That moves cells between one-line text, wrapped text with
  // pictures and a system event.
  for (const auto& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    chat->allMessages.clear();
    for (int i : order) chat->allMessages.push_back(msgs[i]);
    chat->tableView->reloadData();
    for (int row = 0; row < static_cast<int>(order.size()); ++row) {
      SCOPED_TRACE(row);
      auto cell = cellAt(row);
      ASSERT_TRUE(cell);
      auto labels = bubbleLabelsOf(*cell);
      ASSERT_EQ(labels.size(), 1u);
      // In the order {1, 0, 2, 4, 3}, for example, row 3 must look exactly as message 4 did when
      // it was drawn alone.
      EXPECT_EQ(drawingOf(*cell, labels[0]), drawn[msgs[order[row]]->msgId]);
    }
  }
}

// A row is drawn with a short body and an unsent status, then both change through an update. The
// result has to match a separate record that had the long body from the beginning, so measurements
// kept from the short body would show.
TEST_F(Cells, ChangedBodyAndStatusAreDrawnAnewAfterAnUpdate) {
  const std::string after = "a longer body now, with [微笑] in it and more words to wrap the line";
  open("20002", "Peer");
  auto m = text("20002", "short", kT0, true);
  m->msgStatus = 0;
  chat->allMessages = {m};
  chat->tableView->reloadData();
  auto mine = std::dynamic_pointer_cast<MyChatMsgCell>(cellAt(0));
  ASSERT_TRUE(mine);
  EXPECT_FALSE(mine->sendingIndicator->isHidden());
  ASSERT_EQ(bubbleLabelsOf(*mine).size(), 1u);
  EXPECT_EQ(bubbleLabelsOf(*mine)[0]->text(), "short");

  // The same body and status on a record of its own: how the row must end up.
  auto reference = text("20002", after, kT0, true);
  chat->allMessages = {reference};
  chat->tableView->reloadData();
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  const TextRowDrawing expected = drawingOf(*cell, bubbleLabelsOf(*cell).at(0));
  // Puts the old record back on screen with its short body, so the update meets a row that was
  // last drawn from the old state.
  chat->allMessages = {m};
  chat->tableView->reloadData();

  m->setMsgBody(after);
  auto update = text("20002", after, kT0, true);
  // The shared id makes this an update of the message on screen and not a different message.
  update->msgId = m->msgId;
  update->msgStatus = KRMsgItemInfo::kStatusSent;
  chat->msgsUpdated({update}, chat->conversation());
  // Lets work queued by the update finish before the row is read.
  env_.runUntilIdle();
  // The cell is looked up again because the update may have given the row a different one.
  mine = std::dynamic_pointer_cast<MyChatMsgCell>(cellAt(0));
  ASSERT_TRUE(mine);
  auto labels = bubbleLabelsOf(*mine);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(drawingOf(*mine, labels[0]), expected);
  EXPECT_TRUE(mine->sendingIndicator->isHidden());
}

// The same record is drawn at two table widths. Both bodies are long enough to wrap at the narrow
// width, so a bubble that does not grow with 200 more points was not measured again.
TEST_F(Cells, WidthChangeMeasuresBubblesAgain) {
  struct Case {
    const char* name;
    int type;
    const char* body;
  };
  const Case cases[] = {
      {"text", KRMsgType::kText, "The quick brown fox jumps over the lazy dog again and again."},
      {"system event", KRMsgType::kSystemLine,
       R"({"description":"张三 修改了群名称为 一个很长很长很长很长的名字，再长一点，还要更长一些"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open("20002", "Peer");
    auto m = msg("20002", c.type, c.body, kT0, false);
    chat->allMessages = {m};
    chat->tableView->reloadData();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    const TextRowDrawing narrow = drawingOf(*cell, bubbleLabelsOf(*cell).at(0));

    ui::Rect f = chat->tableView->frame();
    chat->tableView->setFrame({f.x(), f.y(), f.width() + 200, f.height()});
    chat->tableView->reloadData();
    cell = cellAt(0);
    const TextRowDrawing wide = drawingOf(*cell, bubbleLabelsOf(*cell).at(0));
    EXPECT_GT(wide.bubble.width(), narrow.bubble.width());

    // A record never drawn before, at the new width.
    chat->allMessages = {msg("20002", c.type, c.body, kT0, false)};
    chat->tableView->reloadData();
    cell = cellAt(0);
    // The new record has no earlier measurement to fall back on, so matching it shows that the old
    // record's layout, and not just its bubble width, fits the new table.
    EXPECT_EQ(drawingOf(*cell, bubbleLabelsOf(*cell).at(0)), wide);
  }
}

TEST_F(Cells, TimeHeaderFollowsTheClock) {
  open("20002", "Peer");
  auto now = static_cast<uint64_t>(base::Clock::now());
  auto m = text("20002", "hi", now - 60, false);
  chat->allMessages = {m};
  // Reloads before reading, so each call shows what a redraw gives at the current clock time. A
  // missing header yields "(none)", which fails the comparison instead of dereferencing null.
  auto headerText = [&] {
    chat->tableView->reloadData();
    auto label = std::dynamic_pointer_cast<ui::Label>(cellAt(0)->contentView()->viewWithTag(101));
    return label ? label->text() : std::string("(none)");
  };
  // The wording is worked out at each call, so the expected text moves with the clock as well.
  auto expected = [&] { return utils::KRUIUtils::dateDiscriptionFromNow(base::Date(double(m->createTime)), true); };
  EXPECT_EQ(headerText(), expected());
  const std::string today = expected();
  env_.advance(2 * 86400);
  // If two days did not change the wording, a header kept from the first draw would pass the last
  // check unnoticed.
  ASSERT_NE(expected(), today);
  EXPECT_EQ(headerText(), expected());
}

// Rows pass between an owner, who has a badge, and a member, who has neither badge nor time
// header, so anything left from a cell's previous message shows up as a wrong name, badge or
// header.
TEST_F(GroupCells, ReusedRowsShowTheNameBadgeAndHeaderOfTheirMessage) {
  auto owner = text("G300", "from the owner", kT0, false, "30003");
  owner->setExtContent(R"({"uinfo":{"id":"30003","nickname":"Owner"}})");
  auto member = text("G300", "from a member", kT0 + 10, false, "40004");
  member->setExtContent(R"({"uinfo":{"id":"40004","nickname":"Member"}})");
  auto later = text("G300", "owner again later", kT0 + 400, false, "30003");
  later->setExtContent(R"({"uinfo":{"id":"30003","nickname":"Owner"}})");
  ASSERT_NO_FATAL_FAILURE(store({owner}));
  open("G300", "Team");
  chat->unionLeaderId.reset();
  // In the second order two owner messages follow each other, yet the later one must still show
  // its name. They are 400 seconds apart and the later one has its own time header, unlike the
  // ten-second run that collapses into dots. The two-row order checks a shorter list between
  // longer ones.
  const std::vector<std::vector<MsgPtr>> orders = {
      {owner, member, later}, {member, owner, later}, {later, member, owner}, {member, later}, {owner, member, later}};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.size());
    // The list is assigned directly, so the header flag is set by hand; only the member's message
    // goes without one.
    for (const auto& m : order) m->showTime = m != member;
    chat->allMessages = order;
    chat->tableView->reloadData();
    for (int row = 0; row < static_cast<int>(order.size()); ++row) {
      const auto& m = order[row];
      SCOPED_TRACE(m->msgBody().value_or(""));
      auto cell = cellAt(row);
      ASSERT_TRUE(cell);
      auto name = std::dynamic_pointer_cast<ui::Label>(cell->msgContainerView->viewWithTag(114));
      ASSERT_TRUE(name);
      EXPECT_EQ(name->text(), *m->senderUserId == "30003" ? "Owner" : "Member");
      EXPECT_EQ(cell->msgContainerView->viewWithTag(123) != nullptr, *m->senderUserId == "30003");
      auto header = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(101));
      // The header must be present exactly when the flag is set, so the null check further down
      // skips only rows that should have none.
      ASSERT_EQ(header != nullptr, m->showTime);
      EXPECT_EQ(cell->contentView()->viewWithTag(102) != nullptr, m->showTime);
      if (header)
        EXPECT_EQ(header->text(),
                  utils::KRUIUtils::dateDiscriptionFromNow(base::Date(double(m->createTime)), true));
    }
  }
}

}  // namespace

}  // namespace parlix::test
