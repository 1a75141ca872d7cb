// The conversation row: summary, kind icon, sender prefix, send marks,
// unread marks, avatars, names, backgrounds and swipe buttons.

#include "chat/ConversationCell.h"

#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/ImageCache.h"
#include "data/KRChatFiles.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRRoundImageView.h"
#include "chat/test/ChatListTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix {
namespace conversation_cell_test {

using nlohmann::json;

// Gives "" for a null view as well as for a view without an image, so a missing picture fails a
// name comparison instead of crashing the test.
std::string pictureOf(const std::shared_ptr<ui::ImageView>& view) {
  return view && view->image() ? view->image()->name() : "";
}

// Keeps the order of the buttons, so comparing with a list of titles also checks which button
// comes first.
std::vector<std::string> buttonTitles(const ConversationCell& cell) {
  std::vector<std::string> out;
  for (const auto& b : cell.rightUtilityButtons()) out.push_back(b->titleForState(ui::ControlState::Normal));
  return out;
}

// Each test draws through one shared row, as a table would when it recycles cells. Whatever an
// earlier conversation left behind is therefore visible to the checks on the next one.
class ConversationCellTest : public test::ChatListTest {
 protected:
  // Loads the row on the first call only and hands the same object back afterwards. A test that
  // needs a fresh row must reset `cell` first.
  std::shared_ptr<ConversationCell> draw(const std::shared_ptr<KRConversationInfo>& c) {
    if (!cell) cell = ConversationCell::loadFromInterface();
    cell->setConversationInfo(c);
    return cell;
  }
  std::shared_ptr<KRConversationInfo> oneToOne(const std::string& peer, const std::string& name) {
    return KRConversationInfo::initWithUser(peer, name);
  }
  // Builds the peer id as "G" plus the group id, so "502" becomes "G502". The notify mode starts
  // as remind; tests of other modes set theirs afterwards, before drawing.
  std::shared_ptr<KRConversationInfo> groupChat(const std::string& gid, const std::string& name) {
    auto c = KRConversationInfo::initWithUser("G" + gid, name);
    c->setGroupChat(true);
    c->setMsgNotifyType(KRConversationInfo::kNotifyRemind);
    return c;
  }
  // Derives the group flag from the first letter of the peer id, so "G502" makes a group message
  // and "20005" a one-to-one one. Without a `sender` the message keeps the sender that `message`
  // gave it.
  std::shared_ptr<KRMsgItemInfo> text(const std::string& peer, const std::string& body, bool own,
                                      const std::string& sender = "") {
    auto m = message(peer, 1000, body, KRMsgType::kText, own);
    if (!sender.empty()) m->senderUserId = sender;
    m->isGroupMsg = peer[0] == 'G';
    return m;
  }
  // Stores the name under the all-members group id, then flushes the cache writes and runs the
  // queue dry. Both must happen before the next draw, which looks the name up.
  void cacheMember(const std::string& uid, const std::string& name) {
    auto u = std::make_shared<KRUserInfo>();
    u->uid = uid;
    u->setNickName(name);
    manager->setGroupMemberToLocalGcvs(u, std::string(KRMsgManager::kAllMembersGroupId));
    manager->flushGroupCacheWritesForTesting();
    env_.runUntilIdle();
  }

  // Null until the first `draw`; checks that read it directly rely on a draw having come before.
  std::shared_ptr<ConversationCell> cell;
};

// One table of conversations and latest messages: the summary line, the kind
// icon and where the summary starts, and the send mark.
TEST_F(ConversationCellTest, SummaryIconPrefixAndSendMarkByMessage) {
  // The incoming group cases below are sent by 20002, so their prefix is this cached name: "hi"
  // becomes "A: hi".
  cacheMember("20002", "A");
  struct Case {
    const char* name;
    bool group;
    int32_t type;
    json body;
    bool own;
    int32_t status;
    std::string summary;
    std::string icon;  // "" for none
    std::string sendMark;  // "" for none
  };
  // Neighbouring rows differ in one respect to pin down a rule. An unheard voice message has the
  // red icon only when it is incoming; the user's own has the gray one with the same `read` value.
  // Own status 0 shows the sending mark, 4 | 2 (6) shows the failure mark, and 2 or 16 show none.
  // Type 40001 has no summary text: the own one keeps just its "我: " prefix, while the incoming
  // group one is empty without even the sender's name.
  const Case cases[] = {
      {"own text", false, KRMsgType::kText, "hi", true, 2, "我: hi", "", ""},
      {"peer text", false, KRMsgType::kText, "hi", false, 0, "hi", "", ""},
      {"member in group", true, KRMsgType::kText, "hi", false, 0, "A: hi", "", ""},
      {"member's text as a typed body", true, KRMsgType::kText, json{{"id", 1}, {"body", {{"text", "hi"}}}}, false,
       0, "A: hi", "", ""},
      {"peer's text as a typed body", false, KRMsgType::kText, json{{"id", 1}, {"body", {{"text", "hi"}}}}, false,
       0, "hi", "", ""},
      {"picture", false, KRMsgType::kPicture, json::object(), false, 0, "图片", "s_chat_icon_img", ""},
      {"unheard voice", false, KRMsgType::kVoice, json{{"read", false}}, false, 0, "语音",
       "s_chat_icon_speech_red_20", ""},
      {"heard voice", false, KRMsgType::kVoice, json{{"read", true}}, false, 0, "语音",
       "s_chat_icon_speech_gray_32", ""},
      {"own voice", false, KRMsgType::kVoice, json{{"read", false}}, true, 2, "我: 语音",
       "s_chat_icon_speech_gray_32", ""},
      {"place", false, KRMsgType::kPlace, json::object(), false, 0, "位置信息", "s_chat_icon_gps_gray_32", ""},
      {"person card", false, KRMsgType::kPersonCard, json{{"body", {{"card", {{"name", "Lin"}}}}}}, false, 0,
       "Lin的名片", "s_chat_icon_card", ""},
      {"group card", false, KRMsgType::kGroupCard, json{{"body", {{"card", {{"gname", "Hikers"}}}}}}, false, 0,
       "Hikers的名片", "s_chat_icon_card", ""},
      {"whisper", false, KRMsgType::kCustomBody, json{{"body", {{"type", "WHISPER"}}}}, false, 0, "密语消息", "",
       ""},
      {"sticker", false, KRMsgType::kCustomBody, json{{"body", {{"type", "emoji_duab"}}}}, false, 0, "贴纸表情", "",
       ""},
      {"shared link", false, KRMsgType::kCustomBody, json{{"body", {{"type", "share_link"}}}}, false, 0,
       "网页链接分享", "", ""},
      {"new feed", false, KRMsgType::kCustomBody, json{{"body", {{"type", "comment"}}}}, false, 0, "发表新评论", "",
       ""},
      {"call record, own", false, 40001, json::object(), true, 2, "我: ", "", ""},
      {"call record in group", true, 40001, json::object(), false, 0, "", "", ""},
      {"sending", false, KRMsgType::kText, "x", true, 0, "我: x", "", "conversation_state_sending"},
      {"failed", false, KRMsgType::kText, "x", true, 4 | 2, "我: x", "", "conversation_state_send_fail"},
      {"pre-sent", false, KRMsgType::kText, "x", true, 16, "我: x", "", ""},
  };
  // The cases share one row, so their order adds a check: "place" follows a voice row and
  // "whisper" follows a card row, and each must replace or clear the icon it inherits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conversation = c.group ? groupChat("500", "Hikers") : oneToOne("20009", "Bob");
    auto m = message(conversation->peerId, 1000, c.body, c.type, c.own);
    m->isGroupMsg = c.group;
    // Only incoming group messages need a sender, because the prefix of an own message is "我" and
    // an incoming one-to-one message has no prefix.
    if (c.group && !c.own) m->senderUserId = "20002";
    m->msgStatus = c.status;
    conversation->setLatestMsg(m);
    auto row = draw(conversation);
    EXPECT_EQ(row->msgBodyLabel->text(), c.summary);
    EXPECT_EQ(row->msgIcon->isHidden(), c.icon.empty());
    if (!c.icon.empty()) {
      EXPECT_EQ(pictureOf(row->msgIcon), c.icon);
      // The summary begins at the right edge of the icon. With the icon hidden it moves left into
      // the icon's place, so no gap is left; the send mark and the container below follow the same
      // rule.
      EXPECT_EQ(row->msgBodyLabel->frame().x(), row->msgIcon->frame().x() + row->msgIcon->frame().width());
    } else {
      EXPECT_EQ(row->msgBodyLabel->frame().x(), row->msgIcon->frame().x());
    }
    EXPECT_EQ(row->sendStateImageView->isHidden(), c.sendMark.empty());
    const auto container = row->conversationInfoContainerView->frame();
    const auto mark = row->sendStateImageView->frame();
    if (!c.sendMark.empty()) {
      EXPECT_EQ(pictureOf(row->sendStateImageView), c.sendMark);
      EXPECT_EQ(container.x(), mark.x() + mark.width());
    } else {
      EXPECT_EQ(container.x(), mark.x());
    }
    // The line fills a row 320 wide up to 45 short of its right edge, wherever it starts. For a
    // start at 70 the width would be 320 - 70 - 45 = 205, so a shown send mark narrows the line
    // instead of pushing it past that edge.
    EXPECT_EQ(container.width(), 320 - container.x() - 45);
    EXPECT_EQ(row->msgBodyLabel->textColor(), ConversationCell::messageSummaryColor());
    EXPECT_EQ(row->msgBodyLabel->highlightedTextColor(), row->msgBodyLabel->textColor());
  }
}

// A reused group row drawn for a one-to-one row shows no private mark, no
// icon and no prefix; names come from the member cache and are written back.
TEST_F(ConversationCellTest, ReusedRowAndNamesFromTheMemberCache) {
  auto group = groupChat("501", "Club");
  // The private mark depends on the group's record, not on the conversation, so the record has to
  // be in the manager before the draw. The lambda is called on the spot to build it inside the
  // list.
  manager->setLocalGroupsCat({[] {
    auto g = std::make_shared<KRGroupInfo>();
    g->setGroupInfoByDic(json{{"gid", "501"}, {"cat1", 1}, {"name", "Private club"}});
    return g;
  }()});
  auto picture = message("G501", 1000, json::object(), KRMsgType::kPicture);
  picture->isGroupMsg = true;
  picture->senderUserId = "20003";
  group->setLatestMsg(picture);
  draw(group);
  EXPECT_FALSE(cell->privateImg->isHidden());
  // The name starts 4 after the private mark. In the one-to-one row drawn later it takes the
  // mark's own x, which shows that the shift is undone on reuse.
  EXPECT_EQ(cell->nameLabel->frame().x(), cell->privateImg->frame().x() + cell->privateImg->frame().width() + 4);
  EXPECT_EQ(cell->msgBodyLabel->text(), "20003: 图片") << "no cached name: the sender id";

  cacheMember("20004", "Carol");
  // The name given here is just the peer id, standing for a peer whose name is not known yet; the
  // draw replaces it with the cached "Carol".
  auto single = oneToOne("20004", "20004");
  single->setLatestMsg(text("20004", "hello", false));
  draw(single);
  EXPECT_TRUE(cell->privateImg->isHidden());
  EXPECT_TRUE(cell->msgIcon->isHidden());
  EXPECT_EQ(cell->msgBodyLabel->text(), "hello");
  EXPECT_EQ(cell->nameLabel->text(), "Carol");
  EXPECT_EQ(single->peerName(), "Carol") << "written into the record";
  EXPECT_EQ(cell->nameLabel->frame().x(), cell->privateImg->frame().x());
}

// The folder rows and shielded rows: dot or badge, counts, names, times.
TEST_F(ConversationCellTest, SpecialRowsAndUnreadMarks) {
  // A shielded group shows its unread count in words where the message would be, capped at 99: 120
  // gives "99+". It carries the plain dot and no numbered badge.
  auto shielded = groupChat("502", "Quiet");
  shielded->setMsgNotifyType(KRConversationInfo::kNotifyShielded);
  shielded->unreadedNum = 120;
  shielded->setLatestMsg(text("G502", "x", false, "20002"));
  draw(shielded);
  EXPECT_EQ(cell->msgBodyLabel->text(), "99+条未读消息");
  EXPECT_FALSE(cell->weaknotifyView->isHidden());
  EXPECT_TRUE(cell->badgeView->isHidden());
  EXPECT_TRUE(cell->sendStateImageView->isHidden());

  auto folder = KRConversationInfo::initWithUser(std::string(ConversationCell::kShieldGroupPeerId), "");
  folder->unreadedNum = 3;
  // The folder's badge counts the folder's own `unreadedNum`, 3, and not the 120 of the shielded
  // conversation it points to.
  folder->latestShiledCon = shielded;
  draw(folder);
  EXPECT_EQ(cell->nameLabel->text(), "群助手");
  EXPECT_TRUE(cell->weaknotifyView->isHidden());
  ASSERT_FALSE(cell->badgeView->isHidden());
  EXPECT_EQ(cell->badgeView->text(), "3");
  EXPECT_EQ(pictureOf(cell->badgeView->imageView()), "s_n_round_orange");
  const auto avatar = cell->cvsAvatar->frame();
  // The badge's right edge lies 2 beyond the avatar's. With an avatar from 10 to 60 and a badge 20
  // wide, x is 60 - 20 + 2 = 42 and the badge ends at 62.
  EXPECT_EQ(cell->badgeView->frame().x(), avatar.x() + avatar.width() - cell->badgeView->frame().width() + 2);
  EXPECT_TRUE(cell->conversationInfoContainerView->isHidden()) << "no summary line";
  EXPECT_EQ(cell->nameLabel->frame().y(), avatar.y());
  EXPECT_TRUE(buttonTitles(*cell).empty());

  // The chat-room entry has unread messages but shows only the dot, unlike the group folder, which
  // shows a number.
  auto rooms = KRConversationInfo::initWithUser(std::string(ConversationCell::kChatRoomPeerId), "");
  rooms->unreadedNum = 2;
  draw(rooms);
  EXPECT_EQ(cell->nameLabel->text(), "聊天室");
  EXPECT_TRUE(cell->timeLabel->isHidden());
  EXPECT_FALSE(cell->weaknotifyView->isHidden());
  EXPECT_TRUE(cell->badgeView->isHidden());

  // Drawn after the chat-room entry, so it also proves that the hidden time and badge come back
  // and the dot goes away. The badge has the same cap: 150 reads "99+".
  auto plain = oneToOne("20005", "Dan");
  plain->unreadedNum = 150;
  plain->setLatestMsg(text("20005", "yo", false));
  draw(plain);
  EXPECT_FALSE(cell->timeLabel->isHidden());
  ASSERT_FALSE(cell->badgeView->isHidden());
  EXPECT_EQ(cell->badgeView->text(), "99+");
  EXPECT_TRUE(cell->weaknotifyView->isHidden());

  auto room = groupChat("503", "Lobby");
  room->setConversationType(KRConversationInfo::kTypeChatRoom, false);
  // With nobody online the whole summary line is hidden. Setting the count to 7 on the same
  // conversation and drawing again must bring the line back.
  room->membersNum = 0;
  draw(room);
  EXPECT_TRUE(cell->conversationInfoContainerView->isHidden());
  EXPECT_TRUE(cell->timeLabel->isHidden());
  room->membersNum = 7;
  draw(room);
  EXPECT_EQ(cell->msgBodyLabel->text(), "当前在线: 7");
  EXPECT_EQ(cell->nameLabel->frame().y(), 14);
  EXPECT_EQ(cell->nameLabel->frame().height(), 20);
  EXPECT_EQ(buttonTitles(*cell), (std::vector<std::string>{"删除"})) << "chat rooms have no mode button";
}

// Avatars of system peers, users and groups; pinned background; swipe buttons.
TEST_F(ConversationCellTest, AvatarsBackgroundsAndSwipeButtons) {
  // This conversation has no latest message, so the summary has to be empty and the badge hidden
  // without one to read from.
  draw(oneToOne("4", "新的朋友"));
  EXPECT_EQ(pictureOf(cell->cvsAvatar->imageView()), "15_add_new_friend@2x.png");
  EXPECT_EQ(cell->msgBodyLabel->text(), "");
  EXPECT_TRUE(cell->badgeView->isHidden());

  auto system = oneToOne("1", "系统");
  system->setPeerAvatar("sys_1.png");
  draw(system);
  // The bundled picture is what shows right after the draw, while `cvsAvatarUrl` already holds the
  // address to load. The queue has not run, so no loaded picture can have replaced it.
  EXPECT_EQ(pictureOf(cell->cvsAvatar->imageView()), "s_chat_info_1@2x.png");
  EXPECT_EQ(cell->cvsAvatarUrl, utils::KRUIUtils::getStaticSysAvatar("sys_1.png"));

  auto user = oneToOne("20006", "Eve");
  user->setPeerAvatar("av6");
  user->setLatestMsg(text("20006", "x", false));
  user->bSetTop = true;
  draw(user);
  EXPECT_EQ(cell->cvsAvatarUrl, KRUserInfo::getAvatarUrlWithUid("20006", "av6", 140));
  EXPECT_EQ(cell->cvsBackImg->backgroundColor(), ConversationCell::pinnedBackgroundColor());
  EXPECT_EQ(buttonTitles(*cell), (std::vector<std::string>{"删除"}));
  // The same record is drawn pinned and then unpinned, so the white background has to be set
  // explicitly; a row that only coloured pinned conversations would stay tinted.
  user->bSetTop = false;
  draw(user);
  EXPECT_EQ(cell->cvsBackImg->backgroundColor(), ui::Color::whiteColor());

  struct ModeCase {
    int32_t mode;
    std::vector<std::string> titles;
  };
  // The title of the first button follows the notify mode, and delete comes last. Mode 5 matches
  // none of the three known values, so that row offers delete alone.
  const ModeCase modes[] = {{0, {"提醒", "删除"}}, {1, {"智能", "删除"}}, {2, {"屏蔽", "删除"}}, {5, {"删除"}}};
  for (const auto& m : modes) {
    auto g = groupChat("504", "Mode");
    g->setMsgNotifyType(m.mode);
    draw(g);
    EXPECT_EQ(buttonTitles(*cell), m.titles) << m.mode;
  }
  auto g = groupChat("504", "Mode");
  draw(g);
  EXPECT_EQ(pictureOf(cell->cvsAvatar->imageView()), "group_avatar_default") << "no latest message: still the group's";
  g->setLatestMsg(text("G504", "x", false, "20002"));
  draw(g);
  // Asserted, not merely expected, because the next lines index both buttons.
  ASSERT_EQ(cell->rightUtilityButtons().size(), 2u);
  EXPECT_EQ(cell->rightUtilityButtons()[0]->backgroundColor(), ConversationCell::remindButtonColor());
  EXPECT_EQ(cell->rightUtilityButtons()[1]->backgroundColor(), ConversationCell::deleteButtonColor());
  EXPECT_EQ(pictureOf(cell->cvsAvatar->imageView()), "group_avatar_default") << "temporary group, no merged picture";
}

// Avatars from an address come through the image loader: the placeholder at
// once, then the picture from the disk cache; a row drawn again for another
// conversation never receives the picture of the one it showed before.
TEST_F(ConversationCellTest, AvatarsLoadThroughTheImageLoader) {
  // Clears pictures and pending loads that earlier tests may have left in the shared instances; a
  // picture already in memory could hide the placeholder stage checked below.
  ui::ImageCache::purgeSharedInstance();
  KRImageLoader::purgeSharedInstance();
  // The unusual size of 6 by 4 identifies this picture after loading, when it is recognised by its
  // size and not by a name.
  const auto png = ui::Image::withColor(ui::Color::rgba(1, 0, 0), {6, 4})->pngData();
  auto user = oneToOne("20006", "Eve");
  user->setPeerAvatar("av6");
  user->setLatestMsg(text("20006", "x", false));
  auto system = oneToOne("1", "系统");
  system->setPeerAvatar("sys_1.png");
  auto group = groupChat("505", "Club");
  group->setLatestMsg(text("G505", "x", false, "20002"));
  auto record = std::make_shared<KRGroupInfo>();
  record->setGroupInfoByDic({{"gid", 505}, {"name", "Club"}, {"avatar", "gav"}, {"cat1", 2}});
  // The row finds a group's avatar address through this registered record, so it must be added
  // before the group is drawn.
  KRGroupsManager::shareInstance().addGroupInfo(record);
  struct Case {
    std::shared_ptr<KRConversationInfo> conversation;
    std::string url, placeholder;
  };
  const Case cases[] = {
      {user, KRUserInfo::getAvatarUrlWithUid("20006", "av6", 140), "defaultavatar_110x110"},
      {system, utils::KRUIUtils::getStaticSysAvatar("sys_1.png"), "s_chat_info_1@2x.png"},
      {group, record->smallAvatarUrl().value_or("?"), "group_avatar_default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Stored under exactly the address the row will ask for, so the loader finds it in the cache
    // and needs no network.
    ASSERT_TRUE(ui::ImageCache::shared().store(c.url, png));
    ui::ImageCache::shared().clearMemory();  // read from the disk cache
    draw(c.conversation);
    auto iv = cell->cvsAvatar->imageView();
    EXPECT_EQ(pictureOf(iv), c.placeholder) << "placeholder first";
    // The load finishes only when the queue runs, which is why the placeholder is checked before
    // this call and the picture after it.
    env_.runUntilIdle();
    ASSERT_TRUE(iv->image());
    EXPECT_FALSE(iv->image()->isPlaceholder());
    EXPECT_EQ(iv->image()->size(), (ui::Size{6, 4}));
  }

  // Reused for a row without an address while the last picture is still on its way.
  ui::ImageCache::shared().clearMemory();
  draw(user);
  // Confirms that a load really is pending. Without it the next check could pass simply because
  // nothing was left to arrive late.
  EXPECT_TRUE(KRImageLoader::shared().isLoading(*cell->cvsAvatar->imageView()));
  draw(oneToOne("4", "新的朋友"));
  // Gives the abandoned load every chance to deliver its picture; the row must still show the new
  // conversation's.
  env_.runUntilIdle();
  EXPECT_EQ(pictureOf(cell->cvsAvatar->imageView()), "15_add_new_friend@2x.png");
  // Handed back to the table while loading: the load is dropped.
  ui::ImageCache::shared().clearMemory();
  draw(user);
  cell->prepareForReuse();
  // Checked without running the queue, so `prepareForReuse` itself has to cancel the load rather
  // than leave it to finish.
  EXPECT_FALSE(KRImageLoader::shared().isLoading(*cell->cvsAvatar->imageView()));
  // Empties the shared cache again so that the pictures stored here do not reach later tests.
  ui::ImageCache::purgeSharedInstance();
}

TEST_F(ConversationCellTest, DraftMarkFollowsTheStoredDraft) {
  auto c = oneToOne("20007", "Fay");
  c->setLatestMsg(text("20007", "x", false));
  draw(c);
  EXPECT_TRUE(cell->inputStateImageView->isHidden());
  // The draft is stored under the peer id and the conversation record stays untouched, so the row
  // has to look the draft up on each draw. An already drawn row changes only when it is drawn
  // again.
  manager->chatFiles().saveDraftMsg(std::string("half a thought"), "20007");
  draw(c);
  EXPECT_FALSE(cell->inputStateImageView->isHidden());
  // Drawn straight after a row with the mark, so this also checks that the mark is cleared on
  // reuse.
  draw(KRConversationInfo::initWithUser(std::string(ConversationCell::kChatRoomPeerId), ""));
  EXPECT_TRUE(cell->inputStateImageView->isHidden()) << "the chat-room entry never shows it";
}

// Rows in a table, photographed.
class ConversationCellScreen : public ui::ViewController, public ui::TableViewDataSource {
 public:
  // Filled before the screen is shown; the table takes both its row count and its contents from
  // here.
  std::vector<std::shared_ptr<KRConversationInfo>> rows;
  void viewDidLoad() override {
    table = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    table->setRowHeight(ConversationCell::kRowHeight);
    // `shared_from_this` needs the screen to be owned by a shared pointer already, which is why
    // the test creates it with `make_shared`.
    table->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
    view()->addSubview(table);
  }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(rows.size()); }
  // Takes a recycled row when the table has one of the right type and loads a new one otherwise.
  // The row is tied to its table before it gets its conversation, and `path.row` stays in range
  // because the count comes from the same list.
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& t, const ui::IndexPath& path) override {
    auto cell = std::dynamic_pointer_cast<ConversationCell>(t.dequeueReusableCell("ConversationCell"));
    if (!cell) cell = ConversationCell::loadFromInterface();
    cell->configCell4Table(table);
    cell->setConversationInfo(rows[path.row]);
    return cell;
  }
  // Null until `viewDidLoad` has run.
  std::shared_ptr<ui::TableView> table;
};

// Puts an unread one-to-one chat, a pinned group with an unheard voice message and a system peer
// without messages in one list, so the picture covers three different layouts.
TEST_F(ConversationCellTest, RowsInAListArePhotographed) {
  auto screen = std::make_shared<ConversationCellScreen>();
  auto a = oneToOne("20008", "Gus");
  a->setLatestMsg(text("20008", "明天见", false));
  a->unreadedNum = 2;
  auto b = groupChat("505", "周末徒步");
  auto v = message("G505", 1000, json{{"read", false}}, KRMsgType::kVoice);
  v->isGroupMsg = true;
  v->senderUserId = "20002";
  b->setLatestMsg(v);
  b->bSetTop = true;
  auto c = oneToOne("4", "新的朋友");
  screen->rows = {a, b, c};
  showInNavigation(screen);
  // Makes sure the rows have been drawn before the picture is taken, so an empty list fails here.
  EXPECT_TRUE(driver.isShowing("明天见"));
  screenshot("conversation_cells");
}

}  // namespace
}  // namespace parlix
