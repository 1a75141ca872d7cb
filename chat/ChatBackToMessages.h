#pragma once
// Leaving a chat, or its settings, for the messages tab.
#include "Utils/KRTabBarView.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

// A group's screens go back one step (to the group's own page); any other
// goes to the root with the messages tab chosen.
inline void backToMessages(ui::NavigationController& nav, bool groupScreen) {
  if (groupScreen) {
    nav.popViewController(true);
    return;
  }
  nav.popToRootViewController(true);
  auto* app = KRAppDelegateInterface::shared();
  auto tabs = app ? app->mainTabViewController() : nullptr;
  if (tabs && tabs->tabBar()) tabs->tabBar()->selectIndex(0);
}

}  // namespace parlix
