// The add-friend bar against the local service: a stranger followed from
// the chat is in the service's following list afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "chat/ChatViewController.h"
#include "data/KRContactsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "service/ServiceStore.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace {

constexpr const char* kAccountA = "13900000071";
constexpr const char* kUidA = "30071";
constexpr const char* kAccountB = "13900000072";
constexpr const char* kUidB = "30072";

class ChatPanelsEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    MsgManagerServiceTest::SetUp();
    startWithAccounts("chat-panels", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}});
  }
  void TearDown() override {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    chat.reset();
    env_.runUntilIdle();
    MsgManagerServiceTest::TearDown();
    KRShellHooks::reset();
  }
  // Waits on the network with mock time running at most about twice real time.
  bool waitTicking(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      env_.runUntilIdle();
      if (done()) return true;
      ::usleep(10000);
      env_.advance(0.02);
    }
    return done();
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<ChatViewController> chat;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

TEST_F(ChatPanelsEndToEndTest, StrangerIsFollowedFromTheBar) {
  signIn(kAccountA, "pass-a", kUidA);
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  ASSERT_FALSE(host_->store().isFollowing(kUidA, kUidB));
  chat = ChatViewController::make(kUidB, std::string("Bob"), std::nullopt);
  chat->sourceType = "chat";
  nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
  window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController(chat, false);
  driver.settle();
  // The peer's record arrives from the service.
  ASSERT_TRUE(waitTicking([&] { return chat->requestTags.empty(); }));
  ASSERT_TRUE(chat->addFriendView);
  auto bar = chat->addFriendView;

  ASSERT_TRUE(driver.tap("加为联系人"));
  ASSERT_TRUE(waitTicking([&] { return !bar->superview(); }));
  EXPECT_TRUE(host_->store().isFollowing(kUidA, kUidB));
  EXPECT_TRUE(chat->peerInfo->following);
  auto contact = KRContactsManager::shareInstance().getContactByUserId(kUidB);
  EXPECT_TRUE(contact);
  EXPECT_FALSE(driver.isShowing("加为联系人"));
}

}  // namespace
}  // namespace parlix
