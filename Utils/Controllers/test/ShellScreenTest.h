#pragma once
// Fixture for the shell's screens: a root screen in the application's
// navigation stack in the key window, the hooks back at their defaults, mock
// time and the driver; and a screenshot helper.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class ShellScreenTest : public ::testing::Test {
 protected:
  ShellScreenTest() {
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
  }
  ~ShellScreenTest() override {
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
  }

  void showInNavigation(ui::ViewControllerPtr root) {
    nav = KRNavigationController::make(std::move(root));
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
  }

  // Renders the screen once to a PNG in a temporary folder (kept in
  // $PARLIX_KEEP_SCREENSHOTS when set) and checks it was written.
  void screenshot(const std::string& name) { uitest::keepScreenshot(driver, name); }

  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

}  // namespace parlix::test
