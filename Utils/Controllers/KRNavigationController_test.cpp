// The queued navigation stack: pushes that wait for the running one, pops
// that never wait, the double push turned into going back, the removed
// screens told they disappeared, rotation by class name and the banner.

#include "Utils/Controllers/KRNavigationController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/View.h"

namespace parlix::test {
namespace kr_navigation_controller_test {

using ::testing::ElementsAre;

// A screen with a visible name to look for, a class name of the test's choice for the rotation
// rules, and a count of how often it was told that it disappeared.
class Screen : public ui::ViewController {
 public:
  explicit Screen(std::string name, std::string cls = "Screen") : name(std::move(name)), cls_(std::move(cls)) {}
  std::string className() const override { return cls_; }
  void viewDidLoad() override {
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto label = ui::Label::withText(name);
    label->setFrame(ui::Rect(20, 100, 280, 30));
    view()->addSubview(label);
  }
  void viewDidDisappear(bool animated) override { ++didDisappear; }
  std::string name;
  int didDisappear = 0;

 private:
  std::string cls_;
};

// Fails while its view loads, which happens inside the stack's push, so the exception surfaces in
// the queue's own code.
class ThrowingScreen : public ui::ViewController {
 public:
  void viewDidLoad() override { throw std::runtime_error("broken screen"); }
};

// Lists the stack from bottom to top; a controller that is not a Screen appears under its class
// name instead of breaking the comparison.
std::vector<std::string> names(const KRNavigationController& nav) {
  std::vector<std::string> out;
  for (auto& vc : nav.viewControllers()) {
    auto s = std::dynamic_pointer_cast<Screen>(vc);
    out.push_back(s ? s->name : vc->className());
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so the four screens start with a zero count and
// belong to no stack before SetUp shows the root.
class KRNavigationControllerTest : public ShellScreenTest {
 protected:
  void SetUp() override { showInNavigation(root); }
  std::shared_ptr<Screen> root = std::make_shared<Screen>("root");
  std::shared_ptr<Screen> a = std::make_shared<Screen>("a");
  std::shared_ptr<Screen> b = std::make_shared<Screen>("b");
  std::shared_ptr<Screen> c = std::make_shared<Screen>("c");
};

TEST_F(KRNavigationControllerTest, TwoPushesInOneTurnEndOnTheStackInOrder) {
  EXPECT_TRUE(nav->isNavigationBarHidden());
  nav->pushViewController(a, true);
  nav->pushViewController(b, true);
  // The second waits for the first to be shown.
  EXPECT_THAT(names(*nav), ElementsAre("root", "a"));
  // The push of a has begun and put it on the stack, but its animation has not been reported as
  // shown, so b is still the one waiting entry. Settling lets the report arrive and b start.
  EXPECT_TRUE(nav->isPushing());
  ASSERT_EQ(nav->needPushArray().size(), 1u);
  EXPECT_EQ(nav->needPushArray().front().viewController, b);
  driver.settle();
  EXPECT_THAT(names(*nav), ElementsAre("root", "a", "b"));
  EXPECT_FALSE(nav->isPushing());
  EXPECT_TRUE(nav->needPushArray().empty());
  EXPECT_TRUE(driver.isShowing("b"));
  screenshot("navigation-two-pushes");
}

TEST_F(KRNavigationControllerTest, PopsDoNotHoldTheQueue) {
  nav->pushViewController(a, true);
  driver.settle();
  // An animated pop is queued but starts at once and leaves the queue free:
  // the push asked for while it runs starts at once too.
  auto top = nav->popViewController(true);
  EXPECT_EQ(top, root) << "the new top right after queuing";
  EXPECT_FALSE(nav->isPushing());
  // With the pop of a still animating, isPushing() is false, so b goes onto the stack in this very
  // call; the check comes before settling to prove that it did not wait.
  nav->pushViewController(b, true);
  EXPECT_THAT(names(*nav), ElementsAre("root", "b"));
  driver.settle();
  EXPECT_THAT(names(*nav), ElementsAre("root", "b"));
  EXPECT_FALSE(nav->isPushing());
}

TEST_F(KRNavigationControllerTest, APopWithoutAnimationIsNotQueued) {
  nav->pushViewController(a, true);
  driver.settle();
  nav->pushViewController(b, true);
  ASSERT_TRUE(nav->isPushing());
  // While b's push runs, the pop happens at once instead of waiting behind it.
  auto popped = nav->popViewController(false);
  // The queue is bypassed, so b leaves in the middle of its own push and the empty queue shows
  // that no pop was left waiting. The later push of c proves that the interrupted push did not
  // keep its hold.
  EXPECT_EQ(popped, b);
  EXPECT_THAT(names(*nav), ElementsAre("root", "a"));
  EXPECT_TRUE(nav->needPushArray().empty());
  driver.settle();
  EXPECT_FALSE(nav->isPushing());
  nav->pushViewController(c, true);
  driver.settle();
  EXPECT_THAT(names(*nav), ElementsAre("root", "a", "c"));
}

TEST_F(KRNavigationControllerTest, PushingAScreenAlreadyOnTheStackGoesBackToIt) {
  nav->pushViewController(a, false);
  nav->pushViewController(b, false);
  nav->pushViewController(c, false);
  driver.settle();
  ASSERT_THAT(names(*nav), ElementsAre("root", "a", "b", "c"));
  // The stack refuses a screen it already holds, so the controller pops to a instead, which
  // removes b and c and leaves root and a. It does so without animation, hence the check before
  // settling.
  nav->pushViewController(a, true);
  EXPECT_THAT(names(*nav), ElementsAre("root", "a"));
  EXPECT_FALSE(nav->isPushing()) << "the refused push does not hold the queue";
  // Popping back took b off the stack, so this is an ordinary push again.
  nav->pushViewController(b, true);
  driver.settle();
  EXPECT_THAT(names(*nav), ElementsAre("root", "a", "b"));
  // Pushing the top screen again changes nothing and holds nothing.
  nav->pushViewController(b, true);
  nav->pushViewController(c, true);
  driver.settle();
  EXPECT_THAT(names(*nav), ElementsAre("root", "a", "b", "c"));
}

TEST_F(KRNavigationControllerTest, APushThatFailsReleasesTheQueue) {
  // The broken screen's push fails inside the stack; the one behind it must
  // not wait for a "shown" report that never comes.
  nav->pushViewController(std::make_shared<ThrowingScreen>(), true);
  // Queued behind a push that throws: the exception is caught and logged, the hold is released,
  // and b has to arrive on top without the test stepping in.
  nav->pushViewController(b, true);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_FALSE(nav->isPushing());
  EXPECT_TRUE(nav->needPushArray().empty());
  // A missing screen is dropped the same way.
  nav->pushViewController(nullptr, true);
  nav->pushViewController(c, true);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), c);
}

TEST(KRNavigationControllerEmptyTest, TheFirstScreenOfAnEmptyStackDoesNotHoldTheQueue) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  // This test has no fixture, so it clears the shared hooks itself; otherwise it could run with
  // hooks set by an earlier test.
  KRShellHooks::reset();
  // No screen is "shown" over another for the first push, so no report
  // comes that would release the queue.
  auto nav = KRNavigationController::make(nullptr);
  auto first = std::make_shared<Screen>("first");
  auto second = std::make_shared<Screen>("second");
  nav->pushViewController(first, false);
  // Checked before settling: the push itself must have released the queue on seeing that no
  // transition is running.
  EXPECT_FALSE(nav->isPushing());
  nav->pushViewController(second, false);
  driver.settle();
  EXPECT_THAT(names(*nav), ElementsAre("first", "second"));
}

TEST_F(KRNavigationControllerTest, PopToTellsEveryRemovedScreenOnceThatItDisappeared) {
  nav->pushViewController(a, false);
  nav->pushViewController(b, false);
  nav->pushViewController(c, false);
  driver.settle();
  // Discards what the pushes may have counted, so each 1 below comes from the pop alone.
  a->didDisappear = b->didDisappear = c->didDisappear = 0;
  auto removed = nav->popToRootViewController(false);
  driver.settle();
  ASSERT_EQ(removed.size(), 3u);
  // The former top comes last in the list, which popToViewController relies on when it leaves the
  // last entry out of its own calls. A wrong order would show up as one screen told twice and
  // another not at all.
  EXPECT_EQ(removed.back(), c);
  EXPECT_EQ(a->didDisappear, 1);
  EXPECT_EQ(b->didDisappear, 1);
  EXPECT_EQ(c->didDisappear, 1) << "the former top hears it from the stack itself";
  EXPECT_THAT(names(*nav), ElementsAre("root"));
}

TEST_F(KRNavigationControllerTest, OnlyThePhotoBrowserAndTheWebPageRotate) {
  struct Case {
    const char* topClass;
    bool rotates;
  };
  // The third name merely begins with a permitted one, so it shows that the whole class name has
  // to match; the fourth stands for an ordinary screen.
  for (const Case& tc : {Case{"KRVTPhotoBrowser", true}, Case{"KRCommonWebVc", true},
                         Case{"KRVTPhotoBrowserExtra", false}, Case{"ChatViewController", false}}) {
    SCOPED_TRACE(tc.topClass);
    auto top = std::make_shared<Screen>("top", tc.topClass);
    nav->pushViewController(top, false);
    driver.settle();
    EXPECT_EQ(nav->shouldAutorotate(), tc.rotates);
    // The whole masks are compared: 30 is All, the sum of 2, 4, 8 and 16, and 2 is Portrait alone.
    // Portrait is thus part of both answers, in line with the check that follows.
    EXPECT_EQ(nav->supportedInterfaceOrientations(), tc.rotates ? 30u : 2u);
    EXPECT_TRUE(nav->shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation::Portrait));
    EXPECT_EQ(nav->shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation::LandscapeLeft), tc.rotates);
    // Returns to the root at once, so each case starts from the same stack.
    nav->popViewController(false);
  }
  // The tab roots and the application's screens themselves stay upright.
  SuperMainViewController tabRoot;
  KRSuperViewController screen;
  EXPECT_FALSE(tabRoot.shouldAutorotate());
  EXPECT_EQ(tabRoot.supportedInterfaceOrientations(), 2u);
  EXPECT_FALSE(screen.shouldAutorotate());
  EXPECT_FALSE(screen.shouldAutorotateToInterfaceOrientation(ui::DeviceOrientation::LandscapeRight));
}

TEST_F(KRNavigationControllerTest, TheBannerStepsAsideWhileTheStackIsCovered) {
  std::vector<std::string> calls;
  auto& hooks = KRShellHooks::shared();
  // The three hooks write to one list, so the test sees their order as well as their number:
  // covering the stack hides the banner once, and uncovering it calls show before the delayed one.
  hooks.hideStatusBarTemporary = [&] { calls.push_back("hide"); };
  hooks.showStatusBarFromTemporaryHide = [&] { calls.push_back("show"); };
  hooks.showDelayStatusBar = [&] { calls.push_back("delayed"); };
  auto modal = std::make_shared<Screen>("modal");
  ASSERT_TRUE(nav->presentViewController(modal, true));
  driver.settle();
  EXPECT_THAT(calls, ElementsAre("hide"));
  modal->dismissViewController(true);
  driver.settle();
  EXPECT_THAT(calls, ElementsAre("hide", "show", "delayed"));
}

TEST_F(KRNavigationControllerTest, TabRootsDisableTheStacksOwnSwipeBack) {
  auto tabRoot = std::make_shared<SuperMainViewController>();
  std::vector<ui::ViewControllerPtr> recorded;
  // Installed before the view is first asked for, so that a record made while loading would be
  // caught too; the final check allows exactly one entry, the tab root.
  KRShellHooks::shared().addScreenToActionPaths = [&](const ui::ViewControllerPtr& vc) { recorded.push_back(vc); };
  EXPECT_EQ(tabRoot->view()->backgroundColor(), ui::Color::whiteColor()) << "white once loaded";
  nav->pushViewController(tabRoot, false);
  driver.settle();
  ASSERT_TRUE(nav->interactivePopGestureRecognizer());
  EXPECT_FALSE(nav->interactivePopGestureRecognizer()->isEnabled());
  EXPECT_THAT(recorded, ElementsAre(tabRoot));
}

}  // namespace
}  // namespace parlix::test
