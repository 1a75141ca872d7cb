#pragma once
// A chat screen pushed over a root screen in a window, for tests on the real
// queues: laid out for a tenth of a second of the main queue, and popped and
// let go the same way.

#include <memory>

#include "Utils/Controllers/KRNavigationController.h"
#include "chat/ChatViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Window.h"

namespace parlix::test {

struct RealQueueChatScreen {
  explicit RealQueueChatScreen(std::shared_ptr<ChatViewController> screen)
      : chat(std::move(screen)),
        nav(KRNavigationController::make(std::make_shared<ui::ViewController>())),
        window(ui::Window::make()) {
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(chat, false);
    base::MainQueue::shared().runFor(0.1);
  }
  ~RealQueueChatScreen() {
    nav->popViewController(false);
    window->setRootViewController(nullptr);
    base::MainQueue::shared().runFor(0.1);
  }
  RealQueueChatScreen(const RealQueueChatScreen&) = delete;
  RealQueueChatScreen& operator=(const RealQueueChatScreen&) = delete;

  std::shared_ptr<ChatViewController> chat;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

}  // namespace parlix::test
