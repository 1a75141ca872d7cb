// Stickers, places and cards sent from the chat: the bodies exactly as peers
// read them, the choosers' answers as the real screens give them, and what
// happens once the chat has gone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRMediaPlayer.h"
#include "chat/ChatComposedSender.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/av/SystemSound.h"

namespace parlix::test {
namespace chat_sending_composed_test {

using nlohmann::json;
using Place = KRScreenFactories::MapChooseArgs::Place;
using Choice = KRContactSelectDelegate::SelectedContact;

// Drives the chat through its real entry points and reads back the messages it added. Map and card
// choosers are placeholder screens that keep their arguments, so a test answers by calling the
// callback or delegate the chat handed over. Sounds are checked through the play log, which is
// reset around each test.
class ChatSendingComposedTest : public GroupChatScreenTest {
 protected:
  void SetUp() override {
    GroupChatScreenTest::SetUp();
    // The play log starts empty, so the counts in the tests cover their own sounds alone.
    av::SystemSound::resetForTesting();
    KRMediaPlayer::purgeSharedInstance();  // its sound ids went with the reset
  }
  void TearDown() override {
    GroupChatScreenTest::TearDown();
    // The player disposes its sounds: before the sound table goes at exit.
    KRMediaPlayer::purgeSharedInstance();
    av::SystemSound::resetForTesting();
  }

  // Keeps the order of allMessages, so back() is the newest sent message and a growing size shows
  // that one more was sent.
  std::vector<MsgPtr> sent() const {
    std::vector<MsgPtr> out;
    for (const auto& m : chat->allMessages)
      if (m->isSender) out.push_back(m);
    return out;
  }
  json lastBody() const {
    auto s = sent();
    if (s.empty()) return nullptr;
    // With exceptions turned off, malformed text gives a discarded value that fails the comparison
    // instead of ending the test with a throw.
    return json::parse(s.back()->msgBody().value_or("null"), nullptr, false);
  }
  // Null when nothing is presented or when the screen is of another class.
  std::shared_ptr<KRPlaceholderScreen> presented() const {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  }
  // Chooses the more-functions grid's entry `tag` (its action by tag).
  void tapGridEntry(int tag) {
    // The tests use tag 2 for the map and tag 3 for the card chooser.
    chat->changeMoreFunctionState(tag);
    env_.runUntilIdle();
    driver.settle();
  }
  // The chooser answers as the real one does, then the test lets the dismissal finish.
  void chooseCards(const std::vector<Choice>& choice) {
    // This reference keeps the chooser alive while its delegate dismisses it.
    auto chooser = presented();
    ASSERT_TRUE(chooser);
    auto* args = chooser->args(KRScreenFactories::kGroupSelect);
    ASSERT_TRUE(args);
    // The chooser holds its delegate weakly, so it must be locked, and held, for the call.
    auto delegate = args->delegate.lock();
    ASSERT_TRUE(delegate);
    delegate->groupSelectVc(*chooser, choice);
    env_.runUntilIdle();
    driver.settle();
  }
  static std::shared_ptr<KRUserInfo> person(const std::string& uid, const std::string& name) {
    auto u = std::make_shared<KRUserInfo>();
    // The avatar is derived from the uid ("20003" gives "av20003"), so a card built from the wrong
    // person shows in the comparison.
    u->setUserInfoByJsonDic({{"id", uid}, {"name", name}, {"avatar", "av" + uid}, {"level", "3"}});
    return u;
  }
};

// ---- Stickers ----

TEST_F(ChatSendingComposedTest, StickerBodyHoldsItsInnerObjectAsTextAndPlaysTheSentSound) {
  struct Case {
    const char* name;
    std::optional<std::string> pack;
    std::string url;
  };
  // A pack path is joined to the file name with exactly one slash, whether or not it ends in one.
  // An empty and a missing path both give the bare name, with no leading slash.
  const std::vector<Case> cases = {
      {"pack path", "/emoji/system/3", "/emoji/system/3/wave.png"},
      {"pack path with a slash", "/emoji/system/3/", "/emoji/system/3/wave.png"},
      {"empty pack path", "", "wave.png"},
      {"no pack path", std::nullopt, "wave.png"},
  };
  open("20002", "Peer");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The chat stays open across the rows, so each row is measured against the count before it.
    const size_t before = sent().size();
    chat->selectedDaubEmojiName("wave.png", c.pack);
    env_.runUntilIdle();
    ASSERT_EQ(sent().size(), before + 1);
    EXPECT_EQ(sent().back()->msgType, 50003);
    json body = lastBody();
    ASSERT_TRUE(body["body"].is_string()) << "peers parse the body a second time";
    EXPECT_EQ(body["id"], 50003);
    // Both sides are compared as parsed JSON, so the key order inside the text does not matter.
    EXPECT_EQ(json::parse(body["body"].get<std::string>()),
              json({{"type", "emoji_duab2"},
                    {"data", {{"desc", "动画表情"}, {"emoji", {{"emoji_name", "wave.png"}, {"emoji_url", c.url}}}}}}));
  }
  auto log = av::SystemSound::playLogForTesting();
  // One sound for each sticker: four rows, four entries.
  ASSERT_EQ(log.size(), cases.size());
  EXPECT_NE(log.back().file.find(KRMediaPlayer::kSentDaubSound), std::string::npos) << log.back().file;
}

// A DIY expression chosen in its panel: only an address on the picture host
// makes a message.
TEST_F(ChatSendingComposedTest, DiyExpressionFromThePictureHostIsSentWithTheSentSound) {
  open("20002", "Peer");
  const std::string host = engine_->baseUrl();
  // With an empty base the addresses below would be bare paths and would not test the host.
  ASSERT_FALSE(host.empty());
  // Checks first that the assembler accepts this address, so a failure further down points to the
  // chat's sending.
  ASSERT_TRUE(KRAssemableMsgUtils::assembleDIYEmojiMsgItem(host + "/emoji/system/diy/9.png")) << host;
  // The path is the same as the accepted one and the host alone differs, so it is the host that
  // gets it refused, without message or sound.
  chat->selectDiyEmojiUrl("http://elsewhere.example/emoji/system/diy/9.png");
  env_.runUntilIdle();
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(av::SystemSound::playLogForTesting().empty());

  chat->selectDiyEmojiUrl(host + "/emoji/system/diy/9.png");
  env_.runUntilIdle();
  ASSERT_EQ(sent().size(), 1u);
  json body = lastBody();
  EXPECT_EQ(body["id"], 50003);
  ASSERT_TRUE(body["body"].is_string());
  // The host is cut from the address, and the name keeps the part after "/emoji/system/":
  // ".../emoji/system/diy/9.png" becomes "diy/9.png".
  EXPECT_EQ(json::parse(body["body"].get<std::string>()),
            json({{"type", "emoji_duab2"},
                  {"data",
                   {{"desc", "DIY表情"},
                    {"emoji", {{"emoji_name", "diy/9.png"}, {"emoji_url", "/emoji/system/diy/9.png"}}}}}}));
  // One entry after two choices: the refused one added none.
  EXPECT_EQ(av::SystemSound::playLogForTesting().size(), 1u);
}

// ---- Places ----

TEST_F(ChatSendingComposedTest, PlacePickedOnTheMapIsSentOnlyWithGoodCoordinates) {
  struct Case {
    const char* name;
    std::optional<Place> place;
    double lat, lon;
    std::optional<std::string> label;  // none: nothing is sent
  };
  // NaN is neither below nor above a bound, so a plain range comparison can miss it; it has a row
  // of its own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The name is preferred to the description, and either is cut at its first "@": "Pier
  // 3@Gate@Road" gives "Pier 3" and "A@B" gives "A". The bounds themselves are valid, so 90 and
  // -180 are sent, while 90.5 and 180.01 are not. Good coordinates without a placemark send
  // nothing either.
  const std::vector<Case> cases = {
      {"name", Place{"Harbour Market", "Harbour Market@Pier 3"}, 31.25, 121.5, "Harbour Market"},
      {"description cut at @", Place{"", "Pier 3@Gate@Road"}, 31.25, 121.5, "Pier 3"},
      {"name cut at @", Place{"A@B", "C"}, 1, 2, "A"},
      {"the bounds", Place{"Pole", ""}, 90, -180, "Pole"},
      {"latitude past 90", Place{"Pole", ""}, 90.5, 0, std::nullopt},
      {"longitude past 180", Place{"Line", ""}, 0, 180.01, std::nullopt},
      {"no coordinate", Place{"Lost", ""}, nan, 0, std::nullopt},
      {"no placemark", std::nullopt, 10, 10, std::nullopt},
  };
  open("20002", "Peer");
  tapGridEntry(2);
  auto map = presented();
  // The map is held for the whole loop because args points into it.
  ASSERT_TRUE(map);
  auto* args = map->args(KRScreenFactories::kMapChoose);
  ASSERT_TRUE(args);
  EXPECT_TRUE(args->showsUserLocation);
  ASSERT_TRUE(args->didSelectMapLocationAt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = sent().size();
    // The same callback answers every row, so a refused place must not stop a later one from being
    // sent.
    args->didSelectMapLocationAt(c.place, c.lat, c.lon);
    env_.runUntilIdle();
    if (!c.label) {
      EXPECT_EQ(sent().size(), before);
      continue;
    }
    ASSERT_EQ(sent().size(), before + 1);
    EXPECT_EQ(sent().back()->msgType, 10004);
    // The user entry names the chat's peer, with no avatar key in a single chat, and the
    // coordinates go out as numbers.
    EXPECT_EQ(lastBody(), json({{"id", 10004},
                                {"body",
                                 {{"user", {{"uid", "20002"}, {"name", "Peer"}}},
                                  {"lon", c.lon},
                                  {"lat", c.lat},
                                  {"label", *c.label},
                                  {"maptype", "roadmap"}}}}));
  }
}

TEST_F(ChatSendingComposedTest, PlaceInAGroupNamesTheGroupWithEmptyNameAndAvatar) {
  // The group is cached under the name "Crew" before the chat opens, so the empty name expected
  // below does not come from a missing record.
  KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", "901"}, {"name", "Crew"}, {"cat1", 1}}));
  open("G901", "Crew");
  tapGridEntry(2);
  ASSERT_TRUE(presented());
  presented()->args(KRScreenFactories::kMapChoose)->didSelectMapLocationAt(Place{"Dock", ""}, 1.5, 2.5);
  env_.runUntilIdle();
  // A group's uid keeps its "G" prefix, and the avatar key is present though empty, unlike in a
  // single chat.
  EXPECT_EQ(lastBody()["body"]["user"], json({{"uid", "G901"}, {"name", ""}, {"avatar", ""}}));
}

// ---- Cards ----

TEST_F(ChatSendingComposedTest, CardIsAskedAfterTheChooserHasGoneAndSentOnlyWhenConfirmed) {
  // The category and title given here come back in the group's card as gcat2 and gpos.
  auto group = groupFromDic({{"gid", "777"}, {"name", "周末徒步"}, {"cat1", 1}, {"cat2", 4}, {"avatar", "g7"},
                             {"title", "West Hills"}});
  struct Case {
    const char* name;
    std::vector<Choice> choice;
    std::string question;  // "" when none is asked
    std::string answer;
    json body;  // null: nothing sent
  };
  // The user is the receiver, the chat's peer; the person or group being recommended goes into
  // card.
  const json user = {{"uid", "20002"}, {"name", "Peer"}};
  // A person gives a body with id 10003, a group one with id 10005 and its own key names. Of two
  // chosen people the first alone is asked about and sent. An empty choice, or one holding just a
  // conversation, ends without a question.
  const std::vector<Case> cases = {
      {"person, the first of two", {{person("20003", "Bob"), nullptr, nullptr}, {person("20004", "Cy"), nullptr, nullptr}},
       "确定发送 Bob 的名片到当前聊天", "确定",
       {{"id", 10003},
        {"body", {{"user", user}, {"card", {{"uid", "20003"}, {"name", "Bob"}, {"avatar", "av20003"}, {"level", "3"}}}}}}},
      {"group", {{nullptr, group, nullptr}}, "确定发送 周末徒步 的名片到当前聊天", "确定",
       {{"id", 10005},
        {"body",
         {{"user", user},
          {"card", {{"gid", "777"}, {"gname", "周末徒步"}, {"gcat2", 4}, {"avatar", "g7"}, {"gpos", "West Hills"}}}}}}},
      {"declined", {{person("20003", "Bob"), nullptr, nullptr}}, "确定发送 Bob 的名片到当前聊天", "取消", nullptr},
      {"empty choice", {}, "", "", nullptr},
      {"neither person nor group", {{nullptr, nullptr, std::make_shared<KRConversationInfo>("20005", std::nullopt)}}, "", "", nullptr},
  };
  open("20002", "Peer");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = sent().size();
    // Every row needs a new chooser, since the answer dismisses the one before.
    tapGridEntry(3);
    auto chooser = presented();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->className(), "KRGroupSelectVc");
    EXPECT_EQ(chooser->args(KRScreenFactories::kGroupSelect)->titleText, std::optional<std::string>("选择名片"));
    ASSERT_NO_FATAL_FAILURE(chooseCards(c.choice));
    // The question is an alert in the chat, so the chooser has to be gone before it is asked.
    EXPECT_FALSE(nav->presentedViewController()) << "the chooser goes first";
    if (!c.question.empty()) {
      ASSERT_TRUE(driver.isShowing(c.question));
      ASSERT_TRUE(driver.tapAlertButton(c.answer));
    }
    // Lets the answer take effect before counting; for the rows without a question it gives a
    // wrong send the time to show up.
    env_.runUntilIdle();
    driver.settle();
    if (c.body.is_null()) {
      EXPECT_EQ(sent().size(), before);
      continue;
    }
    ASSERT_EQ(sent().size(), before + 1);
    // The message's type has to match the id inside its body.
    EXPECT_EQ(sent().back()->msgType, c.body["id"].get<int>());
    EXPECT_EQ(lastBody(), c.body);
    json ext = json::parse(sent().back()->extContent().value_or("{}"));
    EXPECT_EQ(ext["uinfo"]["id"], kUid) << "the manager's own extension only";
  }
}

TEST_F(ChatSendingComposedTest, CancelledChooserIsDismissedAndNothingIsAsked) {
  open("20002", "Peer");
  tapGridEntry(3);
  auto chooser = presented();
  ASSERT_TRUE(chooser);
  // Cancelling goes through a delegate method of its own, and the chat has to dismiss the chooser
  // there too.
  chooser->args(KRScreenFactories::kGroupSelect)->delegate.lock()->groupSelectDidCancel(*chooser);
  env_.runUntilIdle();
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController());
  // The confirmation has a "取消" button, so its absence shows that no question came up.
  EXPECT_FALSE(driver.isShowing("取消"));
  EXPECT_TRUE(sent().empty());
}

// The choosers outlive the chat when the user leaves; their late answers do nothing.
TEST_F(ChatSendingComposedTest, AnswersAfterTheChatHasGoneDoNothing) {
  open("20002", "Peer");
  tapGridEntry(2);
  auto map = presented();
  ASSERT_TRUE(map);
  // Copies the callback out of the arguments, so it can still be called when the map and the chat
  // have gone.
  auto select = map->args(KRScreenFactories::kMapChoose)->didSelectMapLocationAt;
  map->dismissViewController(false);
  std::weak_ptr<ChatViewController> gone = chat;
  nav->popViewController(false);
  // The fixture's own reference has to go as well, or the chat would live on and the check below
  // would fail.
  chat.reset();
  env_.runUntilIdle();
  driver.settle();
  // Proves that the copied callback captures no strong reference; otherwise the late answer would
  // meet a living chat.
  ASSERT_FALSE(gone.lock()) << "nothing the chooser holds keeps the chat";
  select(Place{"Late", ""}, 1, 1);
  env_.runUntilIdle();
  const int64_t end = std::numeric_limits<int64_t>::max();
  // With the chat gone there is no message list to look at, so the peer's stored messages are read
  // from the database instead.
  EXPECT_TRUE(manager_->msgDataBase()->getMessages("20002", end, end, 10, false).empty());
}

}  // namespace chat_sending_composed_test
}  // namespace parlix::test
