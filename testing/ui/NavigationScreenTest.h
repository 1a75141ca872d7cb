#pragma once
// Fixture for screens driven end to end: the root screen in a navigation
// controller in the key window, with mock time and the driver.

#include <gtest/gtest.h>

#include <memory>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix::uitest {

class NavigationScreenTest : public ::testing::Test {
 protected:
  // Shows `root` and lets its appearance calls run.
  void showInNavigation(ui::ViewControllerPtr root) {
    nav = ui::NavigationController::withRoot(std::move(root));
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
  }

  base::test::TaskEnvironment env;
  UIDriver driver{env};
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

}  // namespace parlix::uitest
