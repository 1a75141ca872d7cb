#pragma once
// The signed-in root as the application builds it: the five tabs with the
// conversation list first, under the root navigation, in a key window.

#include <memory>

#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/test/ContactTabStandIn.h"
#include "Utils/test/FoundTabStandIn.h"
#include "Utils/test/FriendsTimelineTabStandIn.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/test/MineTabStandIn.h"
#include "chat/MsgMainViewController.h"
#include "platform/ui/Window.h"

namespace parlix::test {

struct ConversationTabs {
  std::shared_ptr<MsgMainViewController> list;
  std::shared_ptr<KRTabBarViewController> tabs;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

// Shown at once; the caller settles the driver.
inline ConversationTabs openConversationTabs() {
  ConversationTabs shown;
  shown.list = std::make_shared<MsgMainViewController>();
  shown.tabs = std::make_shared<KRTabBarViewController>();
  shown.tabs->viewControllers = {shown.list, std::make_shared<test::FoundTabStandIn>(),
                                 std::make_shared<FriendsTimelineTabStandIn>(),
                                 std::make_shared<test::ContactTabStandIn>(),
                                 std::make_shared<test::MineTabStandIn>()};
  shown.nav = KRNavigationController::make(shown.tabs);
  shown.window = ui::Window::make();
  shown.window->setRootViewController(shown.nav);
  shown.window->makeKeyAndVisible();
  return shown;
}

}  // namespace parlix::test
