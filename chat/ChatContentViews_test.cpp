// Stickers, DIY expressions and shared-content cards as the chat draws them,
// and the upload progress of a sending picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/CustomWaterProgressView.h"
#include "Utils/Views/KRCardInfo.h"
#include "Utils/Views/KRCardView.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Label.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix::test {
namespace chat_content_views_test {

using nlohmann::json;

std::string imageName(const ui::ConstImagePtr& image) { return image ? image->name() : std::string("<none>"); }

class ChatContentViewsTest : public ChatScreenTest {
 protected:
  // The shared contacts manager is purged after the base tear-down, so that a peer followed in one
  // test is not still followed in the next.
  void TearDown() override {
    ChatScreenTest::TearDown();
    KRContactsManager::purgeSharedInstance();
  }
  // Replaces the whole message list, so the drawn message is at row 0 whatever was shown before.
  // The cell is read only after the driver has settled.
  std::shared_ptr<ChatMsgBaseCell> drawOne(const MsgPtr& m) {
    chat->allMessages = {m};
    chat->tableView->reloadData();
    driver.settle();
    return cellAt(0);
  }
  // Null both when the cell has no view with the card's tag and when that view is of another
  // class.
  std::shared_ptr<KRCardView> cardIn(const std::shared_ptr<ChatMsgBaseCell>& cell) {
    return std::dynamic_pointer_cast<KRCardView>(
        cell->msgContainerView->viewWithTag(ChatViewController::CardTags::kCardView));
  }
  MsgPtr custom(const json& body, bool sender) { return msg("20002", KRMsgType::kCustomBody, body.dump(), kT0, sender); }
};

// ---- Cards of shared content ----

TEST_F(ChatContentViewsTest, SharedContentIsDrawnAsTheCardOfItsKind) {
  // One body and the card it must give. The same body is drawn as sent and as received.
  struct Case {
    const char* name;
    json body;
    int cardType;
    std::string heading, main;
    std::string picture;  // bundle picture of the card, "" when it loads a URL
    std::string from;     // the source line, "" for none
  };
  // The two kinds of source: a site, which adds no source line to a shared page, and a person,
  // whose desc ends up in a heading or in the "来自" line.
  const json site = {{"type", "site"}, {"desc", "Example"}};
  const json person = {{"type", "user"}, {"desc", "Amy"}, {"img", "http://pic.local/amy.jpg"}};
  // Type 2 is expected for links, type 3 for activities and meals. For "share" the object's own
  // type decides: with the same person as source, "activity" gives type 3 and "link" gives type 2.
  // A "share_link" puts the source's desc in its heading, so without a source the heading keeps
  // two spaces in a row: "分享来自  的动态".
  const std::vector<Case> cases = {
      {"shared site", {{"type", "share"}, {"source", site}, {"object", {{"desc", "页面标题"}}}}, 2, "分享链接",
       "页面标题", "", ""},
      {"link shared by a person", {{"type", "share_link"}, {"source", person}, {"object", {{"desc", "动态"}}}}, 2,
       "分享来自 Amy 的动态", "动态", "", ""},
      {"share link", {{"type", "share_link"}, {"object", {{"desc", "链接"}}}}, 2, "分享来自  的动态", "链接", "", ""},
      {"activity", {{"type", "activity"}, {"object", {{"desc", "周末爬山"}}}}, 3, "群组活动", "周末爬山",
       "1.8_activity_my_icon.png", ""},
      {"shared activity", {{"type", "share"}, {"source", person}, {"object", {{"type", "activity"}, {"desc", "骑行"}}}},
       3, "群组活动", "骑行", "1.8_activity_my_icon.png", "来自Amy"},
      {"activity feed",
       {{"type", "share_feed"},
        {"data", {{"desc", "activity"}, {"share_content", {{"desc", "读书会"}, {"groupName", "书友"}}}}}},
       3, "群组活动", "读书会", "1.8_activity_my_icon.png", "来自书友"},
      {"meal without source avatar", {{"type", "cengfan"}, {"object", {{"desc", "一起吃饭"}}}}, 3, "蹭饭活动",
       "一起吃饭", "defaultavatar_110x110@2x.png", ""},
      {"link object", {{"type", "share"}, {"source", person}, {"object", {{"type", "link"}, {"desc", "网页"}}}}, 2, "分享链接", "网页", "",
       ""},
  };
  // One open chat serves all the cases, since drawOne swaps the list each time.
  open("20002", "Peer");
  for (bool sender : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sender ? " (sent)" : " (received)"));
      auto cell = drawOne(custom(c.body, sender));
      ASSERT_TRUE(cell);
      auto card = cardIn(cell);
      ASSERT_TRUE(card);
      ASSERT_TRUE(card->cinfo());
      EXPECT_EQ(card->cinfo()->cardType(), c.cardType);
      EXPECT_EQ(card->cardTitle->text(), c.heading);
      EXPECT_EQ(card->cardNameLabel->text(), c.main);
      if (!c.picture.empty()) EXPECT_EQ(imageName(card->cardAvatar->image()), c.picture);
      EXPECT_EQ(cell->bubbleBtn->frame().width(), 217);
      // Without an expected source the search is for the bare "来自", the text a source line would
      // have if its name were empty. A heading that merely contains those characters must not
      // count as a hit.
      auto fromLine = driver.findIn(cell, c.from.empty() ? "来自" : c.from);
      EXPECT_EQ(fromLine != nullptr, !c.from.empty());
    }
  }
}

// A row of the kinds as the user sees them in one chat.
TEST_F(ChatContentViewsTest, CardsAndStickersReadInOneChat) {
  // A followed peer: no add-friend bar takes room above the rows.
  auto peer = std::make_shared<KRUserInfo>();
  peer->setUserInfoByJsonDic({{"id", "20002"}, {"name", "Peer"}});
  peer->following = true;
  KRContactsManager::shareInstance().addFollowingContact(peer);
  open("20002", "Peer");
  auto sticker = msg("20002", KRMsgType::kCustomBody, "", kT0 + 30, true);
  // The body comes from the assembler that the composed sender uses for stickers, so the row is
  // drawn from what a real send would carry.
  sticker->setMsgBody(*KRAssemableMsgUtils::assembleStickerMsgItem("wave.png", "/emoji/system/3")->msgBody());
  // Five kinds of row, with both senders mixed. The times never go backwards from kT0 to kT0 + 30,
  // as they would in a real chat.
  chat->allMessages = {
      custom({{"type", "share"}, {"source", {{"type", "site"}}}, {"object", {{"desc", "今天的新闻：城市马拉松开跑"}}}},
             false),
      custom({{"type", "activity"}, {"object", {{"desc", "周六上午西山徒步，九点集合"}}}}, true),
      msg("20002", KRMsgType::kPersonCard,
          json({{"user", {{"uid", "20002"}}}, {"card", {{"uid", "20003"}, {"name", "老周"}, {"avatar", "a1"}}}}).dump(),
          kT0 + 10, false),
      msg("20002", KRMsgType::kGroupCard,
          json({{"user", {{"uid", "20002"}}}, {"card", {{"gid", "777"}, {"gname", "周末徒步"}, {"gpos", "西山"}}}}).dump(),
          kT0 + 20, true),
      sticker,
  };
  chat->tableView->reloadData();
  driver.settle();
  // Only two headings are checked as text, one from a custom body and one from a card message
  // type; the screenshot covers the look of the rest.
  EXPECT_TRUE(driver.isShowing("分享链接"));
  EXPECT_TRUE(driver.isShowing("群组名片"));
  screenshot("chat_content_cards");
}

// ---- Stickers and DIY expressions ----

TEST_F(ChatContentViewsTest, StickerAndDiyStandAsPicturesWithoutABubble) {
  // The message is made by a function because each case needs a fresh one for either direction.
  struct Case {
    const char* name;
    std::function<MsgPtr(bool)> make;
    std::string picture;  // what the picture view shows first
  };
  // A real 20 by 20 PNG is written to disk, so the sticker has to be read and decoded. Its size
  // later tells it apart from the placeholders.
  const std::string local = base::Sandbox::documentsPath() + "/wave.png";
  auto png = ui::Image::withColor(ui::Color::rgb255(30, 160, 90), {20, 20})->pngData();
  ASSERT_TRUE(base::file::writeAtomically(local, std::string(png.begin(), png.end())));
  // The lookup key is the pack's address, a slash and the sticker's name: "/emoji/system/3" and
  // "wave.png" give "/emoji/system/3/wave.png". Only that key has a file, so "run.gif" counts as
  // not on the device.
  manager_->emojiPathWithEmojiUrl = [local](const std::string& key) -> KRMsgManager::Text {
    return key == "/emoji/system/3/wave.png" ? std::optional(local) : std::nullopt;
  };
  // Name and pack are captured by value, since the inner function runs long after this one has
  // returned.
  auto sticker = [this](const std::string& name, const std::string& pack) {
    return [this, name, pack](bool sender) {
      auto item = KRAssemableMsgUtils::assembleStickerMsgItem(name, pack);
      auto m = msg("20002", KRMsgType::kCustomBody, "", kT0, sender);
      m->setMsgBody(*item->msgBody());
      return m;
    };
  };
  // The expression's JSON is dumped to a string and placed in the outer object's "body", so the
  // reader has to parse twice. Without a url the "emoji_url" key is left out altogether rather
  // than set to an empty text.
  auto diy = [this](const std::optional<std::string>& url) {
    return [this, url](bool sender) {
      json emoji = json::object();
      if (url) emoji["emoji_url"] = *url;
      json body = {{"type", "emoji_diy"}, {"data", {{"emoji_diy", emoji}}}};
      auto m = msg("20002", KRMsgType::kCustomBody, "", kT0, sender);
      m->setMsgBody(json({{"id", 50003}, {"body", body.dump()}}).dump());
      return m;
    };
  };
  // A picture still to be fetched shows the small placeholder, while one that has no address to
  // fetch from shows the broken image at once.
  const std::vector<Case> cases = {
      {"sticker on the device", sticker("wave.png", "/emoji/system/3"), "<decoded>"},
      {"sticker not on the device", sticker("run.gif", "/emoji/system/3"), "s_n_feed_img_small"},
      {"DIY with an address", diy("http://pic.local/diy/1.png"), "s_n_feed_img_small"},
      {"DIY without an address", diy(std::nullopt), "s_n_chat_broken_image"},
  };
  open("20002", "Peer");
  for (bool sender : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sender ? " (sent)" : " (received)"));
      auto cell = drawOne(c.make(sender));
      ASSERT_TRUE(cell);
      auto picture = std::dynamic_pointer_cast<ui::ImageView>(cell->msgContainerView->viewWithTag(106));
      ASSERT_TRUE(picture);
      ASSERT_TRUE(picture->image());
      // The decoded file is recognised by its width of 20; the other pictures come from the bundle
      // and are compared by name.
      if (c.picture == "<decoded>")
        EXPECT_EQ(picture->image()->size().width, 20);
      else
        EXPECT_EQ(imageName(picture->image()), c.picture);
      const ui::Rect b = cell->bubbleBtn->frame();
      EXPECT_EQ(b.height(), 104);
      if (sender) {
        // A sent bubble is 108 wide and starts 118 left of the avatar, which leaves a gap of 10.
        // The picture starts 1 in and is 101 wide, so 6 remain on the avatar's side. A received
        // bubble mirrors this: 5 on the avatar's side, 100 of picture and 1 beyond, together 106.
        EXPECT_EQ(b, ui::Rect(cell->roundAvatar->frame().x() - 118, b.y(), 108, 104));
        EXPECT_EQ(picture->frame(), ui::Rect(b.x() + 1, b.y() + 1, 101, 102));
      } else {
        EXPECT_EQ(b.width(), 106);
        EXPECT_EQ(picture->frame(), ui::Rect(b.x() + 5, b.y() + 1, 100, 102));
      }
      // The button keeps its frame for layout but must have no background image, which is what
      // makes the sticker stand without a bubble.
      EXPECT_FALSE(cell->bubbleBtn->backgroundImageForState(ui::ControlState::Normal));
      EXPECT_EQ(picture->contentMode(), ui::ContentMode::ScaleAspectFit);
    }
  }
}

// ---- Upload progress ----

class ChatContentViewsUploadTest : public ChatContentViewsTest {
 protected:
  void SetUp() override {
    ChatContentViewsTest::SetUp();
    // Full-size pictures go to the picture host first: a closed local port.
    const json closed = {{"imageBaseUrl", "http://127.0.0.1:9"}};
    // Both platform entries get the same closed host, so it does not matter which one the test
    // build picks.
    DeploymentSettings::overrideForTests({{"platforms", {{"1", closed}, {"2", closed}}}});
    // Runs after the override, so that the engine is set up with the closed host in place.
    engine_->yondaInstenceInit();
    // The upload starts and stays under way.
    manager_->fileTransferForTesting = [](const KRMsgManager::FileTransferCall&, base::Error*) { return true; };
  }
  // The settings are reset only after the base tear-down, so the screen and engine never see the
  // real hosts while they are closing.
  void TearDown() override {
    ChatContentViewsTest::TearDown();
    DeploymentSettings::reset();
  }
};

// Drives progress reports by hand through the manager, since the faked transfer never sends any,
// and checks the picture's view and the message model after each.
TEST_F(ChatContentViewsUploadTest, ProgressReachesThePictureAndAZeroPieceReportChangesNothing) {
  open("20002", "Peer");
  // Sends through the picker's own callback, the way a user's pick arrives, so the message gets a
  // real id and a registered upload.
  chat->assetPickerControllerDidFinish({}, {ui::Image::withColor(ui::Color::rgb255(200, 80, 40), {60, 40})}, false);
  env_.runUntilIdle();
  driver.settle();
  ASSERT_FALSE(chat->allMessages.empty());
  const auto sending = chat->allMessages.back();
  ASSERT_EQ(sending->msgType, KRMsgType::kPicture);
  const int row = static_cast<int>(chat->allMessages.size()) - 1;
  // Reports name their upload by a 32-bit tag derived from the message id. The next check makes
  // sure this tag finds the upload; otherwise the "changes nothing" steps would pass for the wrong
  // reason.
  const auto tag = static_cast<int32_t>(KRMsgManager::tagForMsgId(sending->msgId));
  ASSERT_TRUE(manager_->getSendingFileMsgByTag(tag));
  // Looked up again on each use, because a report may redraw the row and leave an older view
  // stale.
  auto progressView = [&] {
    auto cell = cellAt(row);
    return cell ? std::dynamic_pointer_cast<CustomWaterProgressView>(cell->viewWithTag(107)) : nullptr;
  };
  ASSERT_TRUE(progressView());

  struct Step {
    const char* name;
    int32_t tag;
    uint32_t index, limit;
    float shown;
  };
  // The order matters: 3 of 4 sets 0.75, and the next three steps must leave it there. Dividing
  // would give NaN for 0 of 0 and infinity for 5 of 0, and 1 of 1 for tag + 1 would show 1.0 if
  // tags were ignored. The last step proves that reports still get through.
  const Step steps[] = {
      {"three of four pieces", tag, 3, 4, 0.75f},
      {"no pieces is no news", tag, 0, 0, 0.75f},
      {"a report past the pieces counted", tag, 5, 0, 0.75f},
      {"another upload", tag + 1, 1, 1, 0.75f},
      {"all pieces", tag, 4, 4, 1.0f},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    manager_->onFileProgress(nullptr, s.tag, s.index, s.limit, std::nullopt);
    ASSERT_TRUE(progressView());
    EXPECT_FLOAT_EQ(progressView()->progress(), s.shown);
    // The model is checked too, as a cell drawn later takes its progress from the message and not
    // from the old view.
    EXPECT_FLOAT_EQ(sending->sentPercent, s.shown);
  }
}

}  // namespace chat_content_views_test
}  // namespace parlix::test
