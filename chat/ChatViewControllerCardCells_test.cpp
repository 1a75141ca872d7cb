// Card, feed, gift and notice bubbles: frames, pictures and tags by side and
// kind, drawn through the chat's own table as the screen draws them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "Utils/Views/KRCardInfo.h"
#include "Utils/Views/KRCardView.h"
#include "chat/KRGiftMsgView.h"
#include "chat/test/ChatScreenTest.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix::test {
namespace chat_view_controller_card_cells_test {

using Tags = ChatViewController::CardTags;

// Keeps every picture address the rows ask for.
class CardChat : public ChatViewController {
 public:
  // One recorded request. A null view is stored under tag -1, and the address is kept exactly as
  // asked, so a row that asked with no address (nullopt) can be told from one that asked with an
  // empty text.
  struct Load {
    int tag;
    std::optional<std::string> url;
    std::string placeholder;
  };
  // In request order, oldest first. draw() empties it before it reloads the table, so after a draw
  // it holds what that draw asked for and nothing from the case before.
  std::vector<Load> loads;
  // Records the request and then passes it on, so the row still gets its placeholder or picture
  // from the real controller. The tag is read at the moment of the call: a drawer has to tag its
  // image view before it asks for the picture, or the request is filed under another tag and
  // loadedInto() misses it.
  void loadImage(const std::shared_ptr<ui::ImageView>& view, const std::optional<std::string>& url,
                 const std::string& placeholder) override {
    loads.push_back({view ? view->tag() : -1, url, placeholder});
    ChatViewController::loadImage(view, url, placeholder);
  }
  // Searches from the newest request back, so the last address asked for a tag wins. The answer is
  // nullopt both when no request carried the tag and when the request carried no address; compared
  // with an expected address, either one fails.
  std::optional<std::string> loadedInto(int tag) const {
    for (auto it = loads.rbegin(); it != loads.rend(); ++it)
      if (it->tag == tag) return it->url;
    return std::nullopt;
  }
};

// A null image becomes a readable word instead of a null dereference, so a missing bubble picture
// shows up as a failed comparison of names.
std::string imageName(const ui::ConstImagePtr& image) { return image ? image->name() : std::string("<none>"); }

class CardCells : public ChatScreenTest {
 protected:
  // The plain controller from make() only lends its peer id, name and conversation; they are
  // handed to a CardChat, the subclass that records picture requests. Showing comes last, once the
  // conversation is in place. Until this has run vc is null, so each test calls it before it
  // draws.
  void openChat(const std::string& peer = "20002") {
    auto plain = ChatViewController::make(peer, "Peer", std::nullopt, 0);
    vc = std::make_shared<CardChat>();
    vc->peerId = plain->peerId;
    vc->peerName = plain->peerName;
    vc->setConversation(plain->conversation());
    show(vc);
  }
  // Replaces the whole message list and reloads, so a case can't see rows of the case before it.
  // With a single message the row is row 0, which the controller gives a time header. That header
  // moves msgContainerView as a whole, so frames measured inside the container are the same with
  // or without it.
  std::shared_ptr<ChatMsgBaseCell> draw(const std::vector<MsgPtr>& msgs, int row = 0) {
    vc->loads.clear();
    vc->allMessages = msgs;
    vc->tableView->reloadData();
    return cellAt(row);
  }
  std::shared_ptr<ChatMsgBaseCell> drawOne(const MsgPtr& m) { return draw({m}); }
  // Looks only inside the message container; the time label and its background are added to the
  // content view and are out of reach here. viewWithTag gives one match even when there are
  // several, which is why duplicates are counted with countTagged().
  static ui::ViewPtr tagged(const std::shared_ptr<ChatMsgBaseCell>& cell, int tag) {
    return cell->msgContainerView->viewWithTag(tag);
  }
  // Walks the whole tree, the root included, and adds up every match. A view added again without
  // removing the old one gives 2 here, while viewWithTag would still look right.
  static int countTagged(const ui::ViewPtr& root, int tag) {
    int n = root->tag() == tag ? 1 : 0;
    for (const auto& v : root->subviews()) n += countTagged(v, tag);
    return n;
  }
  // Where a bubble of this width starts on each side.
  static double bubbleX(const std::shared_ptr<ChatMsgBaseCell>& cell, double width, bool sent) {
    // The same rule as in configureCell: a received bubble starts 10 pt right of the avatar,
    // whatever its width, and a sent one ends 10 pt left of it. With a sent avatar at x = 270, a
    // bubble 217 wide starts at 270 - 10 - 217 = 43.
    ui::Rect avatar = cell->roundAvatar->frame();
    return sent ? avatar.x() - 10 - width : avatar.maxX() + 10;
  }
  static std::string labelText(const ui::ViewPtr& v) {
    auto label = std::dynamic_pointer_cast<ui::Label>(v);
    return label ? label->text() : std::string("<no label>");
  }

  std::shared_ptr<CardChat> vc;
};

TEST_F(CardCells, PersonAndGroupCardsFillTheCardBubble) {
  openChat();
  // Only the third case is sent by 20009, while the chat's peer stays 20002. The attention art
  // therefore has to follow the sender of the message and not the person the chat is with.
  vc->attentionUids = {"20009"};
  struct Case {
    const char* name;
    int type;
    const char* card;
    bool sent;
    std::string sender;
    std::string bubbleArt, bubbleHover;
    // Record fields read back.
    std::optional<std::string> uid, name_, avatar, title, gid, gname, gposition;
    // Plain numbers, so a card that leaves the key out is expected to read 0, unlike the optional
    // texts above, where a missing key reads as nullopt.
    int level, gcat2;
  };
  // Ids and levels come both as numbers and as text: uid 20005 and "20005" read back as the same
  // text, level "3" and 2 as integers. For groups, gavatar fills the avatar only when avatar is
  // missing, and an empty title counts as no title.
  const Case cases[] = {
      {"received person", KRMsgType::kPersonCard,
       R"({"uid":20005,"name":"Ann","avatar":"img://a/1","level":"3","title":"Chef"})", false, "20002",
       "s_chat_message_card_bg", "s_chat_message_card_bg_hover", "20005", "Ann", "img://a/1", "Chef", {}, {}, {}, 3,
       0},
      {"sent person", KRMsgType::kPersonCard, R"({"uid":"20005","name":"Ann","level":2})", true, "10001",
       "s_chat_message_card_bg_gray", "s_chat_message_card_bg_gray_hover", "20005", "Ann", {}, {}, {}, {}, {}, 2, 0},
      {"from a special-attention sender", KRMsgType::kPersonCard, R"({"uid":"20005","name":"Ann"})", false, "20009",
       "s_chat_message_attention_card_bg", "s_chat_message_attention_card_bg_hover", "20005", "Ann", {}, {}, {}, {},
       {}, 0, 0},
      {"group with gavatar only", KRMsgType::kGroupCard,
       R"({"gid":300,"gname":"Team","gavatar":"img://g/9","gpos":"Beijing","gcat2":7,"title":"Hi"})", false, "20002",
       "s_chat_message_card_bg", "s_chat_message_card_bg_hover", {}, {}, "img://g/9", "Hi", "300", "Team", "Beijing",
       0, 7},
      {"group avatar wins over gavatar", KRMsgType::kGroupCard,
       R"({"gid":"300","gname":"Team","avatar":"img://g/1","gavatar":"img://g/9"})", true, "10001",
       "s_chat_message_card_bg_gray", "s_chat_message_card_bg_gray_hover", {}, {}, "img://g/1", {}, "300", "Team", {},
       0, 0},
      {"group with an empty title", KRMsgType::kGroupCard, R"({"gid":"300","gname":"Team","title":""})", false,
       "20002", "s_chat_message_card_bg", "s_chat_message_card_bg_hover", {}, {}, {}, {}, "300", "Team", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case holds just the card; it is wrapped here, giving a body such as
    // {"card":{"uid":"20005","name":"Ann"}}. The sender is passed on its own because it can differ
    // from the peer.
    auto m = msg("20002", c.type, std::string(R"({"card":)") + c.card + "}", kT0, c.sent, c.sender);
    auto cell = drawOne(m);
    ASSERT_TRUE(cell);
    ui::Rect b = cell->bubbleBtn->frame();
    EXPECT_EQ(b, ui::Rect(bubbleX(cell, 217, c.sent), ChatMsgBaseCell::kBubbleY, 217, 99));
    auto card = std::dynamic_pointer_cast<KRCardView>(tagged(cell, Tags::kCardView));
    ASSERT_TRUE(card);
    // The card is 14 pt narrower than its bubble and the spare width is split by side: sent leaves
    // 3 on the left and 11 on the right, received 10.5 and 3.5. The wider gap is in both cases on
    // the side of the avatar.
    EXPECT_EQ(card->frame(), ui::Rect(b.x() + (c.sent ? 3 : 10.5), b.y() + 4, 203, 90));
    // A view with interaction off is passed over in hit testing. The touch then reaches the bubble
    // under the card, which carries the tap and long-press recognizers added in makeRowCell.
    EXPECT_FALSE(card->isUserInteractionEnabled());
    EXPECT_TRUE(card->cardArrow->isHidden());
    const auto& info = card->cinfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->cardType(), c.type == KRMsgType::kGroupCard ? KRCardInfo::kGroup : KRCardInfo::kPerson);
    EXPECT_EQ(info->uid, c.uid);
    EXPECT_EQ(info->name, c.name_);
    EXPECT_EQ(info->avatar, c.avatar);
    EXPECT_EQ(info->title, c.title);
    EXPECT_EQ(info->gid, c.gid);
    EXPECT_EQ(info->gname, c.gname);
    EXPECT_EQ(info->gposition, c.gposition);
    EXPECT_EQ(info->level, c.level);
    EXPECT_EQ(info->gcat2, c.gcat2);
    EXPECT_EQ(imageName(cell->bubbleBtn->backgroundImageForState(ui::ControlState::Normal)), c.bubbleArt);
    EXPECT_EQ(imageName(cell->bubbleBtn->backgroundImageForState(ui::ControlState::Highlighted)), c.bubbleHover);
    EXPECT_FALSE(tagged(cell, Tags::kSourceLine));
  }
}

TEST_F(CardCells, FeedCommentBecomesACardTitledByOwnerAndKind) {
  openChat();
  struct Case {
    const char* name;
    const char* body;
    std::string title, desc;
  };
  // The titles fix how a long owner name is cut. A Chinese character counts as one unit and an
  // ASCII letter as half; up to 6 units stay whole, and more is cut to 5 with dots. Seven
  // characters keep five; 13 letters are 6.5 units, so ten letters (5 units) remain. With no
  // nickname, missing or empty, the owner id takes its place, and with neither a single space
  // does.
  const Case cases[] = {
      {"comment on a feed", R"({"object":{"desc":"d","ext":{"comment":"nice"}},"ext":{"feed_owner":{"nickname":"Amy"}},
          "target":{"type":"status","img":"http://pic.local/t.jpg","ext":{"owner_id":"30003"}}})",
       "评论Amy的动态", "nice"},
      {"comment on an activity", R"({"object":{"ext":{"comment":"go"}},"ext":{"feed_owner":{"nickname":"Amy"}},
          "target":{"type":"activity"}})",
       "评论Amy的活动", "go"},
      {"no ext comment: the object's description", R"({"object":{"desc":"plain"},"ext":{"feed_owner":{"nickname":"Amy"}}})",
       "评论Amy的动态", "plain"},
      {"owner nickname missing: the owner id", R"({"object":{"ext":{"comment":"c"}},"ext":{},
          "target":{"ext":{"owner_id":"30003"}}})",
       "评论30003的动态", "c"},
      {"empty owner nickname: the owner id", R"({"object":{"ext":{"comment":"c"}},"ext":{"feed_owner":{"nickname":""}},
          "target":{"ext":{"owner_id":30003}}})",
       "评论30003的动态", "c"},
      {"no owner and a target without ext", R"({"object":{"ext":{"comment":"c"}},"target":{"type":"status"}})",
       "评论 的动态", "c"},
      {"owner of 7 units cut to 5", R"({"object":{"ext":{"comment":"c"}},"ext":{"feed_owner":{"nickname":"一二三四五六七"}}})",
       "评论一二三四五...的动态", "c"},
      {"owner of 6 units kept", R"({"object":{"ext":{"comment":"c"}},"ext":{"feed_owner":{"nickname":"一二三四五六"}}})",
       "评论一二三四五六的动态", "c"},
      {"ASCII owner counts half units", R"({"object":{"ext":{"comment":"c"}},"ext":{"feed_owner":{"nickname":"abcdefghijklm"}}})",
       "评论abcdefghij...的动态", "c"},
      {"reply names the replied person", R"({"object":{"ext":{"comment":"yes"}},
          "ext":{"type":"reply","reply_to":{"nickname":"Bob"},"feed_owner":{"nickname":"Amy"}}})",
       "评论Amy的动态", "回复Bob: yes"},
      {"reply without nickname: a single space", R"({"object":{"ext":{"comment":"yes"}},
          "ext":{"type":"reply","reply_to":{},"feed_owner":{"nickname":"Amy"}}})",
       "评论Amy的动态", "回复 : yes"},
  };
  // Every body is drawn on both sides. Only the frames may differ between them; title and
  // description have to come out the same.
  for (bool sent : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sent ? " (sent)" : " (received)"));
      auto body = nlohmann::json::parse(c.body);
      // The top-level type makes dispatchDrawer choose the comment drawer, so it is set once here
      // for all cases. The "type" inside ext or target is another key: there it marks a reply or
      // the kind of thing commented on.
      body["type"] = "comment";
      auto cell = drawOne(msg("20002", KRMsgType::kCustomBody, body.dump(), kT0, sent));
      ASSERT_TRUE(cell);
      ui::Rect b = cell->bubbleBtn->frame();
      EXPECT_EQ(b, ui::Rect(bubbleX(cell, 217, sent), ChatMsgBaseCell::kBubbleY, 217, 80));
      auto card = std::dynamic_pointer_cast<KRCardView>(tagged(cell, Tags::kCardView));
      ASSERT_TRUE(card);
      // Both the bubble and its card are 19 pt lower than for a person or group card (80 and 71
      // against 99 and 90), so the 9 pt of spare height and the side insets stay the same.
      EXPECT_EQ(card->frame(), ui::Rect(b.x() + (sent ? 3 : 10.5), b.y() + 4, 203, 71));
      ASSERT_TRUE(card->cinfo());
      EXPECT_EQ(card->cinfo()->cardType(), KRCardInfo::kFeedComment);
      EXPECT_EQ(card->cinfo()->aTitle, c.title);
      EXPECT_EQ(card->cinfo()->aDesc, c.desc);
      EXPECT_EQ(card->cardTitle->text(), c.title);
    }
  }
  // The target's picture is the card's avatar.
  auto cell = drawOne(msg("20002", KRMsgType::kCustomBody,
                          R"({"type":"comment","target":{"img":"http://pic.local/t.jpg"}})", kT0, false));
  auto card = std::dynamic_pointer_cast<KRCardView>(tagged(cell, Tags::kCardView));
  ASSERT_TRUE(card && card->cinfo());
  EXPECT_EQ(card->cinfo()->avatar, "http://pic.local/t.jpg");
}

TEST_F(CardCells, FeedWithPictureShowsThePictureAndItsCaption) {
  openChat();
  // If no address can be built, the expected value becomes "?", which no request matches. Two
  // missing addresses compared with each other would otherwise let the case pass with no picture
  // at all.
  std::string big1 = KRCommonUtils::getPicUrlWithPicId("p1", 400).value_or("?");
  std::string objectImg = record::engineBaseUrl() + "/pic/abc/400";
  struct Case {
    const char* name;
    int type;
    const char* body;
    bool sent;
    std::string url, caption;
  };
  // One picture is shown however many ids the list has, and it is the first, p1. The caption is
  // picked in an order of its own: a pinned feed reads the notice wording even though it has the
  // text "hello", a feed without text reports the number of its pictures, and otherwise the text
  // itself is used.
  const Case cases[] = {
      {"pinned feed with pictures", KRMsgType::kGroupFeed,
       R"({"status":{"text":"hello","istop":1,"pic":"p1,p2"}})", false, big1, "查看公告"},
      {"three pictures and no text", KRMsgType::kGroupFeed, R"({"status":{"pic":"p1,p2,p3"}})", true, big1,
       "分享了3张图片"},
      {"text with a picture", KRMsgType::kGroupFeed, R"({"status":{"text":"look","pic":"p1"}})", false, big1, "look"},
      {"status body with an object picture", KRMsgType::kCustomBody,
       R"({"type":"status","object":{"desc":"sunset","img":"img://pic/abc"}})", true, objectImg, "sunset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = drawOne(msg("20002", c.type, c.body, kT0, c.sent));
    ASSERT_TRUE(cell);
    double x = bubbleX(cell, 217, c.sent);
    ui::Rect b{x, ChatMsgBaseCell::kBubbleY, 217, 122};
    EXPECT_EQ(cell->bubbleBtn->frame(), b);
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(tagged(cell, Tags::kFeedPicture));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->frame(), b);
    // Aspect fill scales the picture until it covers the frame and lets the longer side run over.
    // Clipping is what keeps the overflow, and the corners outside the radius of 6, from showing.
    EXPECT_EQ(picture->contentMode(), ui::ContentMode::ScaleAspectFill);
    EXPECT_TRUE(picture->clipsToBounds());
    EXPECT_DOUBLE_EQ(picture->layer().cornerRadius, 6);
    EXPECT_EQ(vc->loadedInto(Tags::kFeedPicture), c.url);
    // The picture is the last thing the row asks for, because configureCell requests the avatar
    // before it calls the drawer. A request added after the drawer would break this line first.
    EXPECT_EQ(vc->loads.back().placeholder, "s_n_feed_img_small");
    // The picture covers the bubble: the bubble's own art is gone.
    EXPECT_FALSE(cell->bubbleBtn->backgroundImageForState(ui::ControlState::Normal));
    EXPECT_FALSE(cell->bubbleBtn->backgroundImageForState(ui::ControlState::Highlighted));
    EXPECT_FALSE(tagged(cell, Tags::kText));

    auto strip = tagged(cell, Tags::kStrip);
    ASSERT_TRUE(strip);
    // The strip grows with its caption, so its height is taken from the drawn view, held between
    // 30 and 48, and the other frames are worked out from it. At t = 30 the strip starts 122 - 30
    // - 1 = 91 pt below the top of the bubble, which leaves 1 pt under it, and the arrow sits (30
    // - 13) / 2 = 8.5 pt down in the strip.
    double t = strip->frame().height();
    EXPECT_GE(t, 30);
    EXPECT_LE(t, 48);
    EXPECT_EQ(strip->frame(), ui::Rect(c.sent ? x : x + 7, b.y() + 122 - t - 1, 210, t));
    auto arrow = tagged(cell, Tags::kArrow);
    ASSERT_TRUE(arrow);
    ui::Rect s = strip->frame();
    EXPECT_EQ(arrow->frame(), ui::Rect(s.maxX() - 16, s.y() + (t - 13) / 2, 9, 13));
    auto caption = tagged(cell, Tags::kCaption);
    EXPECT_EQ(labelText(caption), c.caption);
    // The strip is 210 wide and the arrow starts 194 in. The caption is therefore 194 - 12 = 182
    // wide from an inset of 5, ends at 187, and stays 7 pt clear of the arrow however long its
    // text is.
    EXPECT_EQ(caption->frame(), ui::Rect(s.x() + 5, s.y(), arrow->frame().x() - s.x() - 12, t));
  }
}

TEST_F(CardCells, TextOnlyFeedSizesItsBubbleAndAlwaysReadsViewFeed) {
  openChat();
  std::string longText(400, 'w');
  // Puts a space at every eighth place, so the text is made of seven-letter words and can wrap
  // between them instead of being one unbreakable run. The last index, 399, is a space too, so the
  // text comparison below also shows that a trailing blank is kept.
  for (size_t i = 7; i < longText.size(); i += 8) longText[i] = ' ';
  struct Case {
    const char* name;
    const char* body;
    bool sent;
    std::string text;
    double height;
  };
  // The activity case carries JSON as its text with fflag 2: the raw JSON must not reach the
  // screen, and a fixed wording stands in. A pinned feed is marked with true here and with 1 in
  // the picture test, and both have to count as pinned.
  const Case cases[] = {
      {"one short line", R"({"status":{"text":"hello"}})", false, "hello", 72},
      {"one short line, sent", R"({"status":{"text":"hello"}})", true, "hello", 72},
      {"activity feed", R"({"status":{"text":"{\"description\":{}}","fflag":2}})", false, "查看活动", 72},
      {"pinned feed without pictures", R"({"status":{"text":"hi","istop":true}})", true, "查看公告", 72},
      // The measured text height stops at 60.
      {"long text", nullptr, false, longText, 104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The long case has a null body because its text is made at run time; dump() also takes care
    // of the quoting.
    std::string body = c.body ? c.body : nlohmann::json({{"status", {{"text", longText}}}}).dump();
    auto cell = drawOne(msg("20002", KRMsgType::kGroupFeed, body, kT0, c.sent));
    ASSERT_TRUE(cell);
    double x = bubbleX(cell, 217, c.sent);
    ui::Rect b{x, ChatMsgBaseCell::kBubbleY, 217, c.height};
    EXPECT_EQ(cell->bubbleBtn->frame(), b);
    EXPECT_FALSE(tagged(cell, Tags::kFeedPicture));
    auto label = std::dynamic_pointer_cast<KRExpressionLabel>(tagged(cell, Tags::kText));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), c.text);
    EXPECT_EQ(label->numberOfLines(), 3);
    EXPECT_TRUE(label->isUserInteractionEnabled());
    // The text has the whole bubble except the 30 pt of the strip: 72 leaves 42 for a short line,
    // 104 leaves 74 for the long text. Its width depends on the side, 187 sent and 193 received,
    // and the wider margin is again on the avatar's side.
    EXPECT_EQ(label->frame(), ui::Rect(c.sent ? x + 11 : x + 15, b.y(), c.sent ? 187 : 193, c.height - 30));
    EXPECT_EQ(tagged(cell, Tags::kStrip)->frame(), ui::Rect(c.sent ? x : x + 7, b.y() + c.height - 31, 210, 30));
    // The feed's own text already stands in the label above, so the caption is the fixed
    // invitation. Only a feed with a picture, which has no such label, puts the text into the
    // caption.
    EXPECT_EQ(labelText(tagged(cell, Tags::kCaption)), "查看动态");
    // The bubble keeps the row's art.
    EXPECT_TRUE(cell->bubbleBtn->backgroundImageForState(ui::ControlState::Normal));
  }
}

TEST_F(CardCells, SharedFeedBodiesNameTheirGroupInASourceLine) {
  openChat();
  struct Case {
    const char* name;
    const char* body;
    bool sent;
    bool picture;
    std::optional<std::string> source;
  };
  // Two shapes of body lead to the same drawing: share_feed keeps everything under
  // data.share_content and names the group in groupName, while share splits it between object and
  // source.desc. dispatchDrawer reads each shape with its own accessors, so both need a case.
  const Case cases[] = {
      {"shared feed from a group", R"({"type":"share_feed","data":{"share_content":{"desc":"walk","groupName":"Hikers"}}})", false,
       false, "来自Hikers"},
      {"shared feed from a group, sent", R"({"type":"share_feed","data":{"share_content":{"desc":"walk","groupName":"Hikers"}}})", true,
       false, "来自Hikers"},
      {"share with a picture and a source", R"({"type":"share","object":{"desc":"view","img":"img://pic/x"},
          "source":{"desc":"Hikers"}})",
       false, true, "来自Hikers"},
      {"share without a source", R"({"type":"share","object":{"desc":"view"}})", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = drawOne(msg("20002", KRMsgType::kCustomBody, c.body, kT0, c.sent));
    ASSERT_TRUE(cell);
    ui::Rect b = cell->bubbleBtn->frame();
    // Only x is compared, since the height of the bubble depends on whether there is a picture.
    // The source line is then measured from the bottom of the bubble as drawn.
    EXPECT_EQ(b.x(), bubbleX(cell, 217, c.sent));
    EXPECT_EQ(bool(tagged(cell, Tags::kFeedPicture)), c.picture);
    auto line = tagged(cell, Tags::kSourceLine);
    if (!c.source) {
      EXPECT_FALSE(line);
      continue;
    }
    ASSERT_TRUE(line);
    auto label = std::dynamic_pointer_cast<KRExpressionLabel>(line->viewWithTag(Tags::kSourceLabel));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), *c.source);
    EXPECT_FALSE(label->isUserInteractionEnabled());
    EXPECT_EQ(label->font(), ui::Font::systemFont(11));
    double w = label->frame().width();
    EXPECT_GT(w, 0);
    EXPECT_EQ(label->frame(), ui::Rect(6, 0, w, 21));
    // The line is 6 pt wider than its label on each side, so a label 40 wide gives a line of 52.
    // It hangs 10 pt under the bubble and, on the received side, starts 7 pt in like the strip.
    EXPECT_EQ(line->frame(), ui::Rect(c.sent ? b.x() : b.x() + 7, b.maxY() + 10, w + 12, 21));
  }
}

TEST_F(CardCells, SpecialNoticesOfferTheirActionUnderTheText) {
  openChat();
  std::string longText = "请全体成员今晚八点准时到操场集合参加活动，带好装备，注意安全，迟到的同学请提前说明原因";
  struct Case {
    const char* name;
    int type;
    std::string text;
    bool sent;
    std::string action;
  };
  const Case cases[] = {
      {"call-up notice", KRMsgType::kNotice, "集合", false, "一键召集"},
      {"special notice", KRMsgType::kSpecialNotice, "好", false, "查看详情"},
      {"one-word notice, sent", KRMsgType::kSpecialNotice, "好", true, "查看详情"},
      {"long notice", KRMsgType::kNotice, longText, false, "一键召集"},
      {"long notice, sent", KRMsgType::kSpecialNotice, longText, true, "查看详情"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = drawOne(msg("20002", c.type, nlohmann::json({{"description", c.text}}).dump(), kT0, c.sent));
    ASSERT_TRUE(cell);
    // Asks the controller for the size it measures itself, so the expected frames follow the font
    // and not numbers fixed here.
    ui::Size size = vc->feedContentSizeWithMaxHeight(c.text);
    // Text narrower than 80 gets the smallest bubble, 80 + 22 = 102; a width of 100 gives 122.
    // Both branches meet at 80, so the bubble does not jump there.
    double bw = size.width < 80 ? 102 : size.width + 22;
    // size() counts UTF-8 bytes: the two-character text has 6 and the single character 3. This
    // pins the short cases to the smallest bubble with a plain number, since the line before only
    // repeats the rule under test.
    if (c.text.size() <= 6) EXPECT_EQ(bw, 102);
    // The 44 pt are 7 above the text, 7 below it and 30 for the action at the bottom.
    double bh = size.height + 44;
    double x = bubbleX(cell, bw, c.sent);
    ui::Rect b{x, ChatMsgBaseCell::kBubbleY, bw, bh};
    EXPECT_EQ(cell->bubbleBtn->frame(), b);
    double inset = c.sent ? 8 : 14;
    auto label = std::dynamic_pointer_cast<KRExpressionLabel>(tagged(cell, Tags::kText));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), c.text);
    EXPECT_EQ(label->frame(), ui::Rect(x + inset, b.y() + 7, bw - 22, size.height));
    EXPECT_EQ(label->textColor(), ui::Color::rgba(0.2, 0.2, 0.2, 1));
    EXPECT_EQ(tagged(cell, Tags::kStrip)->frame(), ui::Rect(x + (c.sent ? 1 : 6), b.y() + bh - 30, bw - 7, 28));
    auto action = tagged(cell, Tags::kCaption);
    EXPECT_EQ(labelText(action), c.action);
    EXPECT_EQ(action->frame(), ui::Rect(x + inset, b.y() + bh - 30, bw, 30));
  }
}

TEST_F(CardCells, GiftShowsItsPictureCountAndLinkedReceiver) {
  openChat();
  struct Case {
    const char* name;
    int type;
    const char* body;
    bool sent;
    std::optional<std::string> line;
    std::string linkTo;
    int count;
    std::string receiver;  // the linked "@" and name
  };
  // The receiver is read from ext.to_uid and ext.to_name for a group gift but from object.id and
  // object.desc for a one-to-one gift. A count may be a number or text ("11"). The name and "x5"
  // appear in the line only when the message carries gift_name; the picture view shows the count
  // in every case.
  const Case cases[] = {
      {"group gift received", KRMsgType::kEventBody,
       R"({"type":"gift_send_group","ext":{"to_uid":"20007","to_name":"Bob","count":5,
           "gift_images":{"effect_meta":"rose"}}})",
       false, "送给@Bob", "20007", 5, "@Bob"},
      {"group gift sent", KRMsgType::kEventBody,
       R"({"type":"gift_send_group","ext":{"to_uid":"20007","to_name":"Bob","count":"11",
           "gift_images":{"effect_meta":"rose"}}})",
       true, "送给@Bob", "20007", 11, "@Bob"},
      {"one-to-one gift as a typed body", KRMsgType::kCustomBody,
       R"({"type":"gift_send_single","object":{"id":"20002","desc":"小明"},"ext":{"count":1,
           "gift_images":{"effect_meta":"rose"}}})",
       true, "送给@小明", "20002", 1, "@小明"},
      // The gift's name, when the message carries it, follows the receiver.
      {"named group gift received", KRMsgType::kEventBody,
       R"({"type":"gift_send_group","ext":{"to_uid":"20007","to_name":"Bob","count":5,"gift_name":"玫瑰",
           "gift_images":{"effect_meta":"rose"}}})",
       false, "送给@Bob 玫瑰 x5", "20007", 5, "@Bob"},
      {"named one-to-one gift sent", KRMsgType::kCustomBody,
       R"({"type":"gift_send_single","object":{"id":"20002","desc":"小明"},"ext":{"count":1,"gift_name":"蛋糕",
           "gift_images":{"effect_meta":"rose"}}})",
       true, "送给@小明 蛋糕 x1", "20002", 1, "@小明"},
      {"gift without receiver name", KRMsgType::kEventBody,
       R"({"type":"gift_send_group","ext":{"count":1,"gift_images":{"effect_meta":"rose"}}})", false, std::nullopt,
       "", 1},
  };
  std::string picture = record::engineBaseUrl() + "/pic/rose/0";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = drawOne(msg("20002", c.type, c.body, kT0, c.sent));
    ASSERT_TRUE(cell);
    double x = bubbleX(cell, 104, c.sent);
    ui::Rect b{x, ChatMsgBaseCell::kBubbleY, 104, 95};
    EXPECT_EQ(cell->bubbleBtn->frame(), b);
    EXPECT_FALSE(cell->bubbleBtn->backgroundImageForState(ui::ControlState::Normal));
    EXPECT_FALSE(cell->bubbleBtn->backgroundImageForState(ui::ControlState::Highlighted));
    auto gift = std::dynamic_pointer_cast<KRGiftMsgView>(tagged(cell, Tags::kGiftView));
    ASSERT_TRUE(gift);
    EXPECT_EQ(gift->frame(), b);
    EXPECT_FALSE(gift->isUserInteractionEnabled());
    ASSERT_TRUE(gift->giftInfo());
    EXPECT_EQ(gift->giftInfo()->giftCount, c.count);
    EXPECT_EQ(gift->giftInfo()->giftImageUrl, picture);
    EXPECT_EQ(gift->giftCountLabel()->text(), std::to_string(c.count));
    EXPECT_EQ(gift->giftUnitLabel()->text(), KRGiftMsgView::kDefaultUnit);

    auto line = tagged(cell, Tags::kSourceLine);
    if (!c.line) {
      EXPECT_FALSE(line);
      continue;
    }
    ASSERT_TRUE(line);
    auto label = std::dynamic_pointer_cast<KRExpressionLabel>(line->viewWithTag(Tags::kSourceLabel));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), *c.line);
    // Measured against a width of 1000, so the text is not wrapped. A label narrower than that
    // would cut off the end, where the gift's name and count stand.
    EXPECT_GE(label->frame().width(), ui::TextLayout::sizeWithFont(*c.line, label->font(), {1000, 100}).width)
        << "the whole line shows";
    double w = line->frame().width();
    // On the sent side the line is aligned by its right end, 10 pt short of the bubble's, so a
    // longer line grows to the left. It hangs 5 pt under the gift, half the gap of a shared feed's
    // source line.
    EXPECT_EQ(line->frame(), ui::Rect(c.sent ? x + 104 - w - 10 : x + 7, b.maxY() + 10 - 5, w, 21));
    ASSERT_EQ(label->links().size(), 1u);
    EXPECT_EQ(label->links()[0].value, c.linkTo);
    // The link starts after the two characters before "@" and covers the "@" and the name only,
    // counted in UTF-16 units: 4 for "@Bob", 3 for "@小明". The gift's name and count that may
    // follow stay plain text.
    EXPECT_EQ(label->links()[0].range, (ui::TextRange{2, base::text::length16(c.receiver)}));
  }
}

TEST_F(CardCells, RedrawingARowLeavesOneSetOfItsViews) {
  openChat();
  // A reused row: a feed with a source line, then a card, then a notice, then a gift, then plain text.
  const std::vector<MsgPtr> kinds = {
      msg("20002", KRMsgType::kCustomBody, R"({"type":"share","object":{"desc":"v","img":"img://pic/x"},
          "source":{"desc":"Hikers"}})",
          kT0, false),
      msg("20002", KRMsgType::kPersonCard, R"({"card":{"uid":"1","name":"A"}})", kT0, false),
      msg("20002", KRMsgType::kNotice, R"({"description":"n"})", kT0, false),
      msg("20002", KRMsgType::kEventBody,
          R"({"type":"gift_send_group","ext":{"to_uid":"2","to_name":"B","count":1}})", kT0, false),
      text("20002", "plain", kT0, false),
  };
  for (const auto& m : kinds) {
    // The second pass draws the same kind over itself and catches a drawer that adds its views
    // twice; going on to the next kind catches views the reset does not know. Each kind is
    // followed by one that uses other views.
    for (int pass = 0; pass < 2; ++pass) {
      auto cell = drawOne(m);
      ASSERT_TRUE(cell);
      for (int tag : {Tags::kCardView, Tags::kText, Tags::kCaption, Tags::kFeedPicture, Tags::kStrip, Tags::kArrow,
                      Tags::kSourceLine, Tags::kGiftView})
        EXPECT_LE(countTagged(cell->msgContainerView, tag), 1) << "tag " << tag << " msg type " << m->msgType;
    }
  }
  auto cell = cellAt(0);
  // The list ends with a plain text message, so the row has been through all the other kinds by
  // now. kText is checked above for duplicates but not here for absence.
  for (int tag : {Tags::kCardView, Tags::kCaption, Tags::kFeedPicture, Tags::kStrip, Tags::kArrow,
                  Tags::kSourceLine, Tags::kGiftView})
    EXPECT_FALSE(tagged(cell, tag)) << "tag " << tag << " left on a text row";
}

TEST_F(CardCells, FeedWithPicturesIsAsTallAsItsPicture) {
  openChat();
  // Row 0 carries the 34-pt header; feeds take 20 pt of margins.
  vc->allMessages = {msg("20002", KRMsgType::kGroupFeed, R"({"status":{"text":"hello","pic":"p1,p2"}})", kT0, false)};
  vc->tableView->reloadData();
  // The bubble of a feed with a picture has a fixed height, so the row's height, 176 here, is
  // known before any picture has arrived and does not change when it does.
  EXPECT_DOUBLE_EQ(rowHeight(0), 122 + 20 + 34);
}

TEST_F(CardCells, ScreenshotOfEveryCardKind) {
  openChat();
  // Set before the draw, because the art is chosen while a row is configured. With the peer in the
  // set, the received rows are drawn as those of an attention sender.
  vc->attentionUids = {"20002"};
  draw({
      msg("20002", KRMsgType::kPersonCard, R"({"card":{"uid":"20005","name":"安娜","title":"厨师"}})", kT0, false),
      msg("20002", KRMsgType::kGroupCard, R"({"card":{"gid":"300","gname":"登山队","gpos":"北京"}})", kT0 + 10,
          true),
      msg("20002", KRMsgType::kCustomBody,
          R"({"type":"comment","object":{"ext":{"comment":"好看"}},"ext":{"feed_owner":{"nickname":"一二三四五六七"}}})",
          kT0 + 20, false),
      msg("20002", KRMsgType::kGroupFeed, R"({"status":{"text":"周末去爬山"}})", kT0 + 30, true),
      msg("20002", KRMsgType::kCustomBody, R"({"type":"share_feed","data":{"share_content":{"desc":"日落","groupName":"登山队"}}})",
          kT0 + 40, false),
      msg("20002", KRMsgType::kNotice, R"({"description":"今晚八点集合"})", kT0 + 50, false),
      msg("20002", KRMsgType::kSpecialNotice, R"({"description":"好"})", kT0 + 60, true),
      msg("20002", KRMsgType::kEventBody,
          R"({"type":"gift_send_group","ext":{"to_uid":"20007","to_name":"Bob","count":5}})", kT0 + 70, true),
      msg("20002", KRMsgType::kCustomBody,
          R"({"type":"gift_send_single","object":{"id":"20002","desc":"小明"},"ext":{"count":1,"gift_name":"蛋糕"}})",
          kT0 + 80, false),
  });
  // Waits for the screen to come to rest before the picture is taken. The list is longer than one
  // screen may show, so it is then scrolled without animation to its last row and a second picture
  // covers the end.
  driver.settle();
  screenshot("chat_card_cells");
  vc->tableView->scrollToRowAtIndexPath({0, static_cast<int>(vc->allMessages.size()) - 1},
                                        ui::TableViewScrollPosition::Bottom, false);
  driver.settle();
  screenshot("chat_card_cells_end");
}

}  // namespace
}  // namespace parlix::test
