#pragma once
// Chat screens against the local service: the message-manager fixture with
// the shell hooks and the device reset, a navigation stack in a key window,
// the UI driver, and a wait on the network that lets mock time run at most
// about twice real time.
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "chat/ChatViewController.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class ChatServiceTest : public MsgManagerServiceTest {
 protected:
  void SetUp() override {
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    MsgManagerServiceTest::SetUp();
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

  // `top` pushed on a navigation stack over a plain root, in a key window.
  void showOnStack(const ui::ViewControllerPtr& top) {
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(top, false);
    driver.settle();
  }
  void openChat(const std::string& peer, const std::optional<std::string>& name) {
    chat = ChatViewController::make(peer, name, std::nullopt);
    showOnStack(chat);
  }
  // Closes the chat and lets what it released finish.
  void closeChat() {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    chat.reset();
    env_.runUntilIdle();
  }

  bool waitTicking(const std::function<bool()>& done, int rounds = 500) {
    for (int i = 0; i < rounds; ++i) {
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

}  // namespace parlix::test
