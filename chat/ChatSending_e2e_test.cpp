// Composed messages from the chat screen against the local service: what the
// peer's folder receives is exactly the body the screen built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRContactSelectDelegate.h"
#include "Utils/KRMediaPlayer.h"
#include "chat/ChatViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "service/Gateway.h"
#include "service/LinkPages.h"

namespace parlix::test {
namespace chat_sending_e2e_test {

using nlohmann::json;

constexpr const char* kAccountA = "13900000071";
constexpr const char* kUidA = "30071";
constexpr const char* kAccountB = "13900000072";
constexpr const char* kUidB = "30072";

class ChatSendingEndToEndTest : public ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("chat", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}},
                      [](service::ServiceStore& store) {
                        service::LinkPages::addPage(store, {"http://news.example/a", "http://pic.local/p.jpg",
                                                            "http://news.example/a", "今日新闻"});
                      });
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }
  void TearDown() override {
    ChatServiceTest::TearDown();
    // The player disposes its sounds: before the sound table goes at exit.
    KRMediaPlayer::purgeSharedInstance();
  }
  // The bodies in Bob's folder of his chat with Alice, oldest first.
  std::vector<json> bobsBodies() const {
    std::vector<json> out;
    for (const auto& item : host_->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA))
      out.push_back(json::parse(item.content(), nullptr, false));
    return out;
  }
  static json inner(const json& body) {
    return body.contains("body") && body["body"].is_string() ? json::parse(body["body"].get<std::string>()) : json();
  }
};

TEST_F(ChatSendingEndToEndTest, StickerPlaceCardAndLinkReachThePeerAsBuilt) {
  openChat(kUidB, "Bob");
  chat->selectedDaubEmojiName("wave.png", "/emoji/system/3");

  chat->changeMoreFunctionState(2);
  driver.settle();
  auto map = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(map);
  map->args(KRScreenFactories::kMapChoose)->didSelectMapLocationAt(KRScreenFactories::MapChooseArgs::Place{"西山", ""},
                                                                    39.99, 116.2);
  map->dismissViewController(false);
  driver.settle();

  chat->changeMoreFunctionState(3);
  driver.settle();
  auto chooser = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->presentedViewController());
  ASSERT_TRUE(chooser);
  auto carol = std::make_shared<KRUserInfo>();
  carol->setUserInfoByJsonDic({{"id", "30073"}, {"name", "Carol"}, {"avatar", "c1"}, {"level", "2"}});
  chooser->args(KRScreenFactories::kGroupSelect)->delegate.lock()->groupSelectVc(
      *chooser, std::vector<KRContactSelectDelegate::SelectedContact>{{carol, nullptr, nullptr}});
  env_.runUntilIdle();
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("确定"));

  chat->inputAlertClickedButton(1, "news.example/a");
  ASSERT_TRUE(waitTicking([&] { return bobsBodies().size() == 4; }));

  const auto bodies = bobsBodies();
  const json user = {{"uid", kUidB}, {"name", "Bob"}};
  EXPECT_EQ(bodies[0]["id"], 50003);
  EXPECT_EQ(inner(bodies[0]),
            json({{"type", "emoji_duab2"},
                  {"data",
                   {{"desc", "动画表情"},
                    {"emoji", {{"emoji_name", "wave.png"}, {"emoji_url", "/emoji/system/3/wave.png"}}}}}}));
  EXPECT_EQ(bodies[1], json({{"id", 10004},
                             {"body",
                              {{"user", user},
                               {"lon", 116.2},
                               {"lat", 39.99},
                               {"label", "西山"},
                               {"maptype", "roadmap"}}}}));
  EXPECT_EQ(bodies[2],
            json({{"id", 10003},
                  {"body",
                   {{"user", user}, {"card", {{"uid", "30073"}, {"name", "Carol"}, {"avatar", "c1"}, {"level", "2"}}}}}}));
  EXPECT_EQ(bodies[3]["id"], 50003);
  EXPECT_EQ(inner(bodies[3]),
            json({{"type", "share_link"},
                  {"data",
                   {{"source", {{"type", "site"}}},
                    {"object",
                     {{"img", "http://pic.local/p.jpg"}, {"href", "http://news.example/a"}, {"desc", "今日新闻"}}}}}}));
}

// A DIY expression picked in the chat's DIY panel reaches the peer as an
// animated-expression message naming the picture on the picture host.
TEST_F(ChatSendingEndToEndTest, ADiyExpressionReachesThePeerWithItsPictureAddress) {
  openChat(kUidB, "Bob");
  auto engine = KorvaleEngine::shareInstancePtr();
  ASSERT_TRUE(engine);
  chat->selectDiyEmojiUrl(engine->baseUrl() + "/emoji/system/user/30071/face_1.png");
  ASSERT_TRUE(waitTicking([&] { return bobsBodies().size() == 1; }));
  const auto bodies = bobsBodies();
  EXPECT_EQ(bodies[0]["id"], 50003);
  const json message = inner(bodies[0]);
  EXPECT_EQ(message["type"], "emoji_duab2");
  EXPECT_EQ(message["data"]["desc"], "DIY表情");
  EXPECT_EQ(message["data"]["emoji"]["emoji_url"], "/emoji/system/user/30071/face_1.png");
}

}  // namespace chat_sending_e2e_test
}  // namespace parlix::test
