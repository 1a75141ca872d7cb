#pragma once
// Journeys that go through a chat: the chat screen pushed over a plain root
// in a key window, and closed again before the person signs out.

#include <memory>
#include <optional>
#include <string>

#include "Utils/Controllers/KRNavigationController.h"
#include "app/test/PersonJourneyTest.h"
#include "chat/ChatViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class ChatJourneyTest : public PersonJourneyTest {
 protected:
  void openChat(const std::string& peer, const std::string& name) {
    chat = ChatViewController::make(peer, name, std::nullopt);
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(chat, false);
    driver.settle();
  }
  void closeChat() {
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    chat.reset();
    env_.runUntilIdle();
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<ChatViewController> chat;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

}  // namespace parlix::test
