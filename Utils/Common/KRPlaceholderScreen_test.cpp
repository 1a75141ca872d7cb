// A screen kind without its screen yet is a plain page a person can leave:
// pushed over the tabs (as the application's one stack does), pushed on a
// tab's own stack with and without the tab bar, or presented, it shows its
// kind on a white page under a bar whose back button returns.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {
namespace kr_placeholder_screen_test {

using F = KRScreenFactories;

// A tab's root with one button that opens what the test gives it.
class Opener : public ui::ViewController {
 public:
  Opener(std::string title, std::function<void(Opener&)> open) : title_(std::move(title)), open_(std::move(open)) {}
  void viewDidLoad() override {
    view()->setBackgroundColor(ui::Color::white(0.94));
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System);
    button->setTitle(title_);
    button->setFrame(ui::Rect(60, 200, 200, 44));
    button->addAction([this] { open_(*this); }, ui::ControlEvent::TouchUpInside);
    view()->addSubview(button);
  }

 private:
  std::string title_;
  std::function<void(Opener&)> open_;
};

class KRPlaceholderScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { F::resetForTesting(); }
  void TearDown() override { F::resetForTesting(); }

  void show(ui::ViewControllerPtr root) {
    window = ui::Window::make(ui::Screen::mainScreen().bounds());
    window->setRootViewController(std::move(root));
    window->makeKeyAndVisible();
    driver.settle();
  }

  // The colour a person sees in the middle of the screen.
  static ui::Color middlePixel() {
    auto image = ui::Renderer::renderApplication(1);
    const auto size = ui::Screen::mainScreen().bounds().size;
    return image->pixelAt(int(size.width / 2), int(size.height / 2));
  }

  // The page of `kind` is up: its title, a white page, a back button that
  // takes a tap; back brings `opener` back, which opens the page again.
  void expectPlainPageAndBack(std::string_view kind, const std::string& opener, const std::string& shot) {
    EXPECT_TRUE(driver.isShowing(kind));
    // The title's text stands in the middle of the screen, whatever the back button takes.
    auto title = driver.find<ui::Label>(kind);
    ASSERT_TRUE(title);
    const ui::Rect drawn = title->convertRectTo(title->textRectForBounds(title->bounds(), 1), nullptr);
    EXPECT_NEAR(drawn.midX(), ui::Screen::mainScreen().bounds().width() / 2, 1) << kind;
    const auto middle = middlePixel();
    EXPECT_GT(middle.red, 0.95);
    EXPECT_GT(middle.green, 0.95);
    EXPECT_GT(middle.blue, 0.95);
    uitest::keepScreenshot(driver, shot);
    ASSERT_TRUE(driver.tap(KRPlaceholderScreen::kBackTitle));
    driver.settle();
    EXPECT_FALSE(driver.isShowing(kind));
    ASSERT_TRUE(driver.tap(opener)) << "the opener takes taps again";
    driver.settle();
    EXPECT_TRUE(driver.isShowing(kind));
    ASSERT_TRUE(driver.tap(KRPlaceholderScreen::kBackTitle));
    driver.settle();
    EXPECT_FALSE(driver.isShowing(kind));
  }

  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<ui::Window> window;
};

TEST_F(KRPlaceholderScreenTest, APushedPlaceholderIsAPlainPageThatBackLeaves) {
  // The application hides the stacks' own bars: its screens draw theirs.
  const struct {
    const char* name;
    bool tabsOwnStack;  // else the one stack over the tabs, as the application has it
    bool hidesTabBar;
  } cases[] = {
      {"over_tabs", false, false},
      {"tab_stack_keeping_tab_bar", true, false},
      {"tab_stack_hiding_tab_bar", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool hides = c.hidesTabBar;
    auto opener = std::make_shared<Opener>("我的群组", [hides](Opener& self) {
      auto screen = F::make(F::kMineGroup, {0});
      screen->setHidesBottomBarWhenPushed(hides);
      self.navigationController()->pushViewController(screen, true);
    });
    opener->setTitle("联系人");
    auto other = std::make_shared<ui::ViewController>();
    other->setTitle("消息");
    auto tabs = std::make_shared<ui::TabBarController>();
    std::shared_ptr<ui::NavigationController> stack;
    if (c.tabsOwnStack) {
      stack = KRNavigationController::make(opener);
      tabs->setViewControllers({stack, other});
      show(tabs);
    } else {
      tabs->setViewControllers({opener, other});
      stack = KRNavigationController::make(tabs);
      show(stack);
    }
    ASSERT_TRUE(driver.tap("我的群组"));
    driver.settle();
    ASSERT_EQ(stack->viewControllers().size(), 2u);
    if (c.tabsOwnStack && !c.hidesTabBar) EXPECT_TRUE(driver.isShowing("消息")) << "the tab bar stays";
    ASSERT_NO_FATAL_FAILURE(
        expectPlainPageAndBack(F::kMineGroup, "我的群组", std::string("placeholder_pushed_") + c.name));
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_FALSE(tabs->isTabBarHidden());
  }
}

TEST_F(KRPlaceholderScreenTest, APresentedPlaceholderIsDismissedByBack) {
  const struct {
    const char* name;
    bool inItsOwnStack;
  } cases[] = {{"alone", false}, {"root_of_a_stack", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool inStack = c.inItsOwnStack;
    auto opener = std::make_shared<Opener>("打开时间轴", [inStack](Opener& self) {
      auto screen = F::make(F::kGroupTimeline, {});
      self.presentViewController(inStack ? KRNavigationController::make(screen) : screen, true);
    });
    auto stack = KRNavigationController::make(opener);
    show(stack);
    ASSERT_TRUE(driver.tap("打开时间轴"));
    driver.settle();
    ASSERT_TRUE(stack->presentedViewController()) << "presented by the outermost screen";
    ASSERT_NO_FATAL_FAILURE(
        expectPlainPageAndBack(F::kGroupTimeline, "打开时间轴", std::string("placeholder_presented_") + c.name));
    EXPECT_FALSE(stack->presentedViewController());
    EXPECT_EQ(stack->viewControllers().size(), 1u) << "back from a presented page pops nothing below it";
  }
}

TEST_F(KRPlaceholderScreenTest, AHostsPageShowsItsKindWithoutABackButton) {
  auto host = std::make_shared<ui::ViewController>();
  auto stack = KRNavigationController::make(host);
  show(stack);
  auto page = F::make(F::kGroupTimeline, {});
  host->addChildViewController(page);
  page->view()->setFrame(ui::Rect(0, 64, 320, 300));
  host->view()->addSubview(page->view());
  page->didMoveToParentViewController(host.get());
  driver.settle();
  EXPECT_TRUE(driver.isShowing(F::kGroupTimeline));
  EXPECT_FALSE(driver.isShowing(KRPlaceholderScreen::kBackTitle));
}

// Two kinds may share a screen name with different arguments; asking the
// wrong one makes the placeholder, never a failed cast.
TEST_F(KRPlaceholderScreenTest, AKindAskedWithAnotherKindsArgumentsMakesAPlaceholder) {
  struct OwnArgs {
    std::string text;
  };
  struct OtherArgs {
    int number = 0;
  };
  constexpr KRScreenKind<OwnArgs> own{"SharedNameViewController"};
  constexpr KRScreenKind<OtherArgs> other{"SharedNameViewController"};
  int made = 0;
  F::registerFactory(own, [&made](const OwnArgs&) {
    ++made;
    return std::make_shared<ui::ViewController>();
  });
  ui::ViewControllerPtr screen;
  ASSERT_NO_THROW(screen = F::make(other, {7}));
  auto placeholder = std::dynamic_pointer_cast<KRPlaceholderScreen>(screen);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->className(), "SharedNameViewController");
  ASSERT_TRUE(placeholder->args(other));
  EXPECT_EQ(placeholder->args(other)->number, 7);
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(std::dynamic_pointer_cast<KRPlaceholderScreen>(F::make(own, {"x"})));
  EXPECT_EQ(made, 1);
}

}  // namespace kr_placeholder_screen_test
}  // namespace parlix::test
