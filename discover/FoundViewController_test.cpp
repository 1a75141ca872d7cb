// The discovery tab as a person uses it: its "蹭饭" row opens the meal
// invitations on the main tab controller's stack, over the tab bar. PNG: the
// tab with its row.

#include "discover/FoundViewController.h"

#include <gtest/gtest.h>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace found_view_controller_test {

class FoundViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UIDriver::resetUIState();
    KRScreenFactories::resetForTesting();
    ui::Screen::mainScreen().setSize({320, 568});
    found = std::make_shared<FoundViewController>();
    tabNav = KRNavigationController::make(found);
    window = ui::Window::make();
    window->setRootViewController(tabNav);
    window->makeKeyAndVisible();
    driver.settle();
  }
  void TearDown() override {
    KRAppDelegateInterface::install(nullptr);
    window->setRootViewController(nullptr);
    window.reset();
    uitest::UIDriver::resetUIState();
    KRScreenFactories::resetForTesting();
  }

  base::test::TaskEnvironment env_;
  uitest::UIDriver driver{env_};
  std::shared_ptr<FoundViewController> found;
  std::shared_ptr<KRNavigationController> tabNav;
  std::shared_ptr<ui::Window> window;
};

TEST_F(FoundViewControllerTest, TheMealRowOpensTheMealListOnTheMainStack) {
  // The signed-in root: the tab controller at the bottom of the main stack.
  auto app = std::make_shared<test::RecordingAppDelegate>();
  app->tabs = std::make_shared<KRTabBarViewController>();
  auto mainNav = KRNavigationController::make(app->tabs);
  KRAppDelegateInterface::install(app);

  ASSERT_TRUE(driver.isShowing("发现"));
  uitest::keepScreenshot(driver, "discover_meal_row");
  ASSERT_TRUE(driver.tap(FoundViewController::kRubMealRow));
  driver.settle();
  ASSERT_EQ(mainNav->viewControllers().size(), 2u);
  EXPECT_EQ(mainNav->topViewController()->className(), "RubMealMainViewController");
  EXPECT_TRUE(mainNav->topViewController()->hidesBottomBarWhenPushed());
  EXPECT_EQ(tabNav->viewControllers().size(), 1u) << "not on the tab's own stack";

  // Without the signed-in root the tab's own stack takes it.
  KRAppDelegateInterface::install(nullptr);
  ASSERT_TRUE(driver.tap(FoundViewController::kRubMealRow));
  driver.settle();
  EXPECT_EQ(tabNav->topViewController()->className(), "RubMealMainViewController");
}

}  // namespace found_view_controller_test
}  // namespace parlix
