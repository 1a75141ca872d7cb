// Chat backgrounds chosen from the local service's list: one for a chat, one
// for all chats, and the plain choice, each giving the right picture per peer.

#include <gtest/gtest.h>

#include "chat/test/ChatServiceTest.h"
#include "media/KRChatBackgroundManager.h"
#include "media/KRSetChatBackgroundViewController.h"
#include "platform/ui/Image.h"
#include "service/ImageHostRoutes.h"
#include "service/ServiceHost.h"

namespace parlix {
namespace chat_background_chooser_e2e_test {

using Json = nlohmann::json;

class ChatBackgroundEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("chat-bg", {{"13900000081", "pass-a", "30081", "Alice"}}, [](service::ServiceStore& store) {
      const Json list = Json::array({item(1, 300), item(2, 200)});
      service::setChatBackgroundList(store, list);
      for (int id : {1, 2}) {
        const double width = id == 1 ? 300 : 200;
        auto jpeg = ui::Image::withColor(ui::Color::hex(id == 1 ? 0x4DB6AC : 0xBA68C8), {width, 100}, 1)->jpegData(0.9);
        service::putImageHostFile(store, "/chat_bg/" + std::to_string(id) + ".jpg", jpeg, "image/jpeg");
        service::putImageHostFile(store, "/chat_bg/" + std::to_string(id) + "_s.jpg", jpeg, "image/jpeg");
      }
    });
    if (HasFatalFailure()) return;
    signIn("13900000081", "pass-a", "30081");
  }
  void TearDown() override {
    closeChat();
    KRChatBackgroundManager::purgeShared();
    ChatServiceTest::TearDown();
  }
  static Json item(int id, int) {
    const std::string n = std::to_string(id);
    return {{"id", id}, {"origin", "/chat_bg/" + n + ".jpg"}, {"small", "/chat_bg/" + n + "_s.jpg"}};
  }
  // Opens the chooser over the chat with `peer`, taps `index` once the
  // service's list is there and waits until the chooser has gone back.
  void choose(const std::string& chatPeer, const std::string& forPeer, int index) {
    openChat(chatPeer, std::nullopt);
    auto chooser = std::make_shared<KRSetChatBackgroundViewController>();
    chooser->setSetChatPeerID(forPeer);
    nav->pushViewController(chooser, false);
    driver.settle();
    ASSERT_TRUE(waitTicking([&] { return chooser->bgArray().size() == 2; }));
    driver.settle();
    auto cell = chooser->previewGridView->cellForItemAtIndex(index);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(cell));
    ASSERT_TRUE(waitTicking([&] { return nav->topViewController() == chat; }));
    closeChat();
  }
  std::optional<double> widthFor(const std::string& peer) {
    auto image = KRChatBackgroundManager::shareInstance().getChatBackgroundImageByPeerID(peer);
    return image ? std::optional<double>(image->size().width) : std::nullopt;
  }
};

TEST_F(ChatBackgroundEndToEndTest, OneForAChatOneForAllAndThePlainChoice) {
  ASSERT_NO_FATAL_FAILURE(choose("30082", "30082", 1));  // the first background for this chat
  ASSERT_NO_FATAL_FAILURE(choose("30083", "", 2));       // the second for all chats
  EXPECT_EQ(widthFor("30082"), 300);
  EXPECT_EQ(widthFor("30083"), 200);
  EXPECT_EQ(widthFor("30084"), 200);
  ASSERT_NO_FATAL_FAILURE(choose("30083", "30083", 0));  // plain for this chat
  EXPECT_EQ(widthFor("30083"), std::nullopt);
  EXPECT_EQ(widthFor("30084"), 200);
  EXPECT_EQ(widthFor("30082"), 300);
}

}  // namespace chat_background_chooser_e2e_test
}  // namespace parlix
