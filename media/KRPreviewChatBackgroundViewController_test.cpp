// Previewing an own picture as a chat background and storing it for one
// conversation or for all chats, then going back to the chat.

#include <gtest/gtest.h>

#include "Utils/Controllers/test/ShellScreenTest.h"
#include "media/KRChatBackgroundManager.h"
#include "media/KRPreviewChatBackgroundViewController.h"
#include "media/MediaAccountEnvironment.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace kr_preview_chat_background_view_controller_test {

// Stands for the chat screen, which this layer knows only by class name.
class ChatScreen : public ui::ViewController {
 public:
  // This name is what lets the return walk pick the screen as its target; `open(..., false)`
  // leaves it out of the stack.
  std::string className() const override { return "ChatViewController"; }
};

// Every test gets its own account folder under the sandbox root, and the shared store is dropped
// afterwards, so a background chosen in one test can't show up in the next.
class ChatBackgroundPreviewTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    MediaAccountEnvironment env;
    env.accountFolder = [this] { return sandbox.root() + "/Documents/accounts/7"; };
    // No server is started for this address: the pictures here are made in memory and handed
    // straight to the preview.
    env.baseUrl = [] { return std::string("http://127.0.0.1:9"); };
    env.makeDownload = [](const std::string& url, const std::string&) { return net::HttpRequest::get(url); };
    MediaAccountEnvironment::setForTesting(env);
  }
  void TearDown() override {
    MediaAccountEnvironment::setForTesting(std::nullopt);
    // The store is reached through a shared instance that outlives the fixture, so it has to be
    // dropped by hand along with the environment it was used with.
    KRChatBackgroundManager::purgeShared();
  }
  // chat (when asked) -> chooser -> preview of a `width` x 960 picture.
  void open(const std::string& peer, double width, bool fromChat = true) {
    auto chooser = std::make_shared<ui::ViewController>();
    // A plain controller stands in for the chooser, since only its place in the stack matters:
    // chat, chooser, preview with a chat, or chooser, preview without one.
    showInNavigation(fromChat ? ui::ViewControllerPtr(chat) : chooser);
    if (fromChat) nav->pushViewController(chooser, false);
    preview = std::make_shared<KRPreviewChatBackgroundViewController>();
    // At scale 1 the sizes checked later are pixels as well as points.
    preview->setPreviewImage(ui::Image::withColor(ui::Color::hex(0x4FC3F7), {width, 960}, 1));
    preview->setSetChatPeerid(peer);
    nav->pushViewController(preview, false);
    driver.settle();
  }
  KRChatBackgroundManager& store() { return KRChatBackgroundManager::shareInstance(); }

  base::test::ScopedSandbox sandbox;
  std::shared_ptr<ChatScreen> chat = std::make_shared<ChatScreen>();
  std::shared_ptr<KRPreviewChatBackgroundViewController> preview;
};

TEST_F(ChatBackgroundPreviewTest, ForThisChatStoredAtMost640Wide) {
  open("20001", 1280);
  ASSERT_TRUE(preview->previewImageview->image());
  screenshot("chat_background_preview");
  ASSERT_TRUE(driver.tap(KRPreviewChatBackgroundViewController::kConfirmTitle));
  driver.settle();
  screenshot("chat_background_preview_sheet");
  ASSERT_TRUE(driver.tapActionSheetButton(KRPreviewChatBackgroundViewController::kSetCurrentTitle));
  driver.settle();
  auto stored = store().getChatBackgroundImageByPeerID("20001");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size().width, 640);
  // The height follows the width: 960 * 640 / 1280 = 480.
  EXPECT_EQ(stored->size().height, 480);
  // Another conversation still has no picture, so the choice did not spill over to all chats.
  EXPECT_EQ(store().getChatBackgroundImageByPeerID("20002"), nullptr);
  // Two screens are left at once, the preview and the chooser.
  EXPECT_EQ(nav->topViewController(), chat);
}

TEST_F(ChatBackgroundPreviewTest, ForAllChatsDropsTheConversationsOwnChoice) {
  // Gives this conversation a choice of its own, which would hide the picture for all chats if
  // applying to all did not remove it.
  store().setChatBackgroundWithPeerID("20001", std::optional<nlohmann::json>());  // plain
  open("20001", 600);
  ASSERT_TRUE(driver.tap(KRPreviewChatBackgroundViewController::kConfirmTitle));
  ASSERT_TRUE(driver.tapActionSheetButton(KRPreviewChatBackgroundViewController::kSetAllTitle));
  driver.settle();
  // A conversation that had its own choice, one that never had, and the id that means all chats.
  for (const char* peer : {"20001", "20002", ""}) {
    SCOPED_TRACE(peer);
    auto stored = store().getChatBackgroundImageByPeerID(peer);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size().width, 600);  // narrow enough: unchanged
  }
}

// Opened from the settings, without a conversation: no sheet, all chats, and
// back one level to the chooser.
TEST_F(ChatBackgroundPreviewTest, WithoutAConversationStoresForAllAtOnce) {
  open("", 800, false);
  ASSERT_TRUE(driver.tap(KRPreviewChatBackgroundViewController::kConfirmTitle));
  driver.settle();
  EXPECT_FALSE(driver.isShowing(KRPreviewChatBackgroundViewController::kSetAllTitle));
  auto stored = store().getChatBackgroundImageByPeerID("20001");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size().width, 640);
  // The stack was chooser, preview; one level back leaves the chooser alone.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace kr_preview_chat_background_view_controller_test
}  // namespace parlix
