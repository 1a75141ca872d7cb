// The my-activities container as a person uses it, in mock time, with tab
// screens that record what they hear in place of the real timelines: the
// tabs it makes and how, the first tab shown, swiping and tapping between
// them, a half swipe that swings back, and the pull that leaves. Nothing in
// the application opens the container yet, so it is pushed directly.

#include "meals/ActivityMainViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "data/test/SignedInDataTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace activity_main_view_controller_test {

using Container = ActivityMainViewController;
using Args = KRScreenFactories::MineTimeLineArgs;
using testing::ElementsAre;
using testing::IsEmpty;

// A tab screen that keeps its arguments and writes what it hears into a log.
class RecordingTab : public KRSuperViewController, public KRGroupMainVCDelegate {
 public:
  explicit RecordingTab(Args made) : args(std::move(made)) {}
  std::string className() const override { return "MineTimeLineViewController"; }
  void viewDidLoad() override {
    KRSuperViewController::viewDidLoad();
    // A stand-in row under the container's bar and strip.
    auto row = std::make_shared<ui::Label>(ui::Rect(12, 112, 296, 44));
    row->setText(args.acType == 1 ? "发起的活动一" : "参与的活动一");
    row->setBackgroundColor(ui::Color::whiteColor());
    view()->addSubview(row);
  }
  void viewWillAppear(bool a) override { KRSuperViewController::viewWillAppear(a), heard.push_back("willAppear"); }
  void viewDidAppear(bool a) override { KRSuperViewController::viewDidAppear(a), heard.push_back("didAppear"); }
  void viewWillDisappear(bool a) override { KRSuperViewController::viewWillDisappear(a), heard.push_back("willDisappear"); }
  void viewDidDisappear(bool a) override { KRSuperViewController::viewDidDisappear(a), heard.push_back("didDisappear"); }
  void switchViewToShow(bool shown) override { heard.push_back(shown ? "shown" : "hidden"); }
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>&) override {}

  const Args args;
  std::vector<std::string> heard;
};

class ActivityMainTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    uitest::UIDriver::resetUIState();
    setUserRecord({{"id", kUid}, {"nickname", "阿明"}});
    ui::Screen::mainScreen().setSize({320, 568});
    KRScreenFactories::registerFactory(KRScreenFactories::kMineTimeLine, [](const Args& args) -> ui::ViewControllerPtr {
      return std::make_shared<RecordingTab>(args);
    });
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    container.reset();
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    KRScreenFactories::resetForTesting();
    uitest::UIDriver::resetUIState();
    SignedInDataTest::TearDown();
  }

  void open(unsigned initialTag) {
    container = std::make_shared<Container>();
    container->initialTag = initialTag;
    nav->pushViewController(container, false);
    driver.settle();
  }
  std::shared_ptr<RecordingTab> tab(int index) const {
    return std::dynamic_pointer_cast<RecordingTab>(container->getViewControllerForIndex(index));
  }
  void forget() {
    tab(0)->heard.clear();
    tab(1)->heard.clear();
  }
  // A finger drag across the pages, by `dx` points (negative: towards the next page).
  void dragPages(double dx) {
    const ui::Point start = uitest::UIDriver::screenCenterOf(*container->mainScrollView);
    driver.drag(start, {start.x + dx, start.y}, 20, 0.05);
    driver.settle();
    driver.env().advance(ui::ScrollView::kDecelerationDuration + 0.1);
    driver.settle();
  }
  std::vector<bool> selectedTabs() const {
    std::vector<bool> out;
    for (const auto& b : container->tabButtons) out.push_back(b->isSelected());
    return out;
  }

  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Container> container;
  uitest::UIDriver driver{env_};
};

TEST_F(ActivityMainTest, MakesBothActivityTimelinesForTheSignedInUser) {
  open(0);
  ASSERT_EQ(container->viewContrllersArray.size(), 2u);
  const int32_t modes[] = {1, 2};
  for (int i = 0; i < 2; ++i) {
    auto t = tab(i);
    ASSERT_TRUE(t) << i;
    EXPECT_EQ(t->args.acType, modes[i]);
    ASSERT_TRUE(t->args.userInfo);
    EXPECT_EQ(t->args.userInfo->uid, kUid);
    EXPECT_EQ(t->args.owner.lock(), container);
    EXPECT_TRUE(t->disablePan()) << "only the container answers the back gesture";
  }
  EXPECT_TRUE(driver.isShowing("我的活动"));
  EXPECT_TRUE(driver.isShowing("我发起的活动"));
  EXPECT_TRUE(driver.isShowing("我参与的活动"));
  EXPECT_EQ(container->getTagByIndex(1), 1);
  EXPECT_EQ(container->getTagByIndex(2), -1);
  EXPECT_EQ(container->getIndexByTag(7), -1);
  EXPECT_EQ(container->getViewControllerForIndex(2), nullptr);
  uitest::keepScreenshot(driver, "activity_main_started");
}

// The first tab shown hears its appearance once; the other hears nothing
// until it is shown; the marker sits centred under the tab.
TEST_F(ActivityMainTest, OpensOnTheInitialTab) {
  for (unsigned initial : {0u, 1u}) {
    SCOPED_TRACE(initial);
    open(initial);
    const int other = 1 - int(initial);
    EXPECT_THAT(tab(int(initial))->heard, ElementsAre("willAppear", "didAppear"));
    EXPECT_THAT(tab(other)->heard, IsEmpty());
    EXPECT_EQ(container->currentIndex(), int(initial));
    EXPECT_DOUBLE_EQ(container->mainScrollView->contentOffset().x, 320.0 * initial);
    const auto marker = container->tabSliderImageView->frame();
    EXPECT_DOUBLE_EQ(marker.x(), 160.0 * initial + (160 - marker.width()) / 2);
    EXPECT_EQ(selectedTabs(), (std::vector<bool>{initial == 0, initial == 1}));
    EXPECT_EQ(tab(int(initial))->view()->superview(), container->mainScrollView);
    EXPECT_EQ(tab(other)->view()->superview(), nullptr) << "a tab's view is added when it is first shown";
    if (initial == 1) uitest::keepScreenshot(driver, "activity_main_joined");
    nav->popViewController(false);
    driver.settle();
  }
}

TEST_F(ActivityMainTest, SwipesAndTapsSwitchScreensOnceEach) {
  open(0);
  forget();
  dragPages(-260);
  EXPECT_EQ(container->currentIndex(), 1);
  EXPECT_THAT(tab(0)->heard, ElementsAre("hidden", "willDisappear", "didDisappear"));
  EXPECT_THAT(tab(1)->heard, ElementsAre("willAppear", "didAppear", "shown"))
      << "a page shown for the first time hears it appears";
  EXPECT_EQ(selectedTabs(), (std::vector<bool>{false, true}));
  EXPECT_DOUBLE_EQ(container->tabSliderImageView->frame().x(),
                   160 + (160 - container->tabSliderImageView->frame().width()) / 2);

  forget();
  ASSERT_TRUE(driver.tap(container->tabButtons[0]));
  driver.env().advance(Container::kMarkerMoveSeconds + 0.1);
  driver.settle();
  EXPECT_EQ(container->currentIndex(), 0);
  EXPECT_THAT(tab(1)->heard, ElementsAre("hidden", "willDisappear", "didDisappear"));
  EXPECT_THAT(tab(0)->heard, ElementsAre("willAppear", "didAppear", "shown"));
  EXPECT_EQ(selectedTabs(), (std::vector<bool>{true, false}));

  // The selected tab again: nothing moves, nobody hears anything.
  forget();
  ASSERT_TRUE(driver.tap(container->tabButtons[0]));
  driver.env().advance(Container::kMarkerMoveSeconds + 0.1);
  driver.settle();
  EXPECT_THAT(tab(0)->heard, IsEmpty());
  EXPECT_THAT(tab(1)->heard, IsEmpty());
  EXPECT_EQ(selectedTabs(), (std::vector<bool>{true, false}));
}

TEST_F(ActivityMainTest, AHalfSwipeThatSwingsBackResendsTheEventsOnce) {
  open(0);
  forget();
  dragPages(-100);
  EXPECT_EQ(container->currentIndex(), 0);
  EXPECT_THAT(tab(0)->heard, ElementsAre("hidden", "willDisappear", "didDisappear", "willAppear", "didAppear", "shown"));
  EXPECT_THAT(tab(1)->heard, ElementsAre("willAppear", "didAppear", "shown", "willDisappear", "didDisappear", "hidden"));
  EXPECT_EQ(selectedTabs(), (std::vector<bool>{true, false}));

  // Resting on the page it came back to: a later stop says nothing more.
  forget();
  container->scrollViewDidEndDecelerating(*container->mainScrollView);
  EXPECT_THAT(tab(0)->heard, IsEmpty());
  EXPECT_THAT(tab(1)->heard, IsEmpty());
}

TEST_F(ActivityMainTest, PullingTheFirstPageRightLeavesOnlyBeyond80Points) {
  struct Case {
    double pull;
    bool leaves;
  } cases[] = {{60, false}, {120, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pull);
    open(0);
    dragPages(c.pull);
    EXPECT_EQ(nav->topViewController() == container, !c.leaves);
    if (!c.leaves) {
      nav->popViewController(false);
      driver.settle();
    }
  }
  // From the second page a pull right only goes back a page.
  open(1);
  dragPages(120);
  EXPECT_EQ(nav->topViewController(), container);
}

}  // namespace activity_main_view_controller_test
}  // namespace parlix
