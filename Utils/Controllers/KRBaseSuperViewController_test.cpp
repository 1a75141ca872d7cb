// Base screens as a person meets them: the own title bar with its title,
// buttons and spinner, the status-bar shift on system 7, scroll insets, the
// back button, and dragging a screen away to go back.

#include "Utils/Controllers/KRBaseSuperViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/Controllers/KRCommonVcTransition.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/Views/KREQBlurView.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TableView.h"

namespace parlix::test {
namespace kr_base_super_view_controller_test {

class Root : public ui::ViewController {
 public:
  void viewDidLoad() override {
    view()->setBackgroundColor(ui::Color::whiteColor());
    // This text is what the drag test looks for to tell that the root is on screen again.
    auto label = ui::Label::withText("root screen");
    label->setFrame(ui::Rect(20, 200, 280, 30));
    view()->addSubview(label);
  }
};

// A screen with a full-height table, a view pinned to the bottom, a plain
// view and a stretchy one; a title, a right button and the spinner.
class TitledScreen : public KRSuperViewController {
 public:
  std::string className() const override { return "TitledScreen"; }
  // The views are added here, not in viewDidLoad, because the base class shifts and insets only
  // the subviews it finds when its own viewDidLoad runs.
  void loadView() override {
    KRSuperViewController::loadView();
    auto v = view();
    // Takes the full bounds, so it falls under the rule for scroll views that fill the screen.
    table = std::make_shared<ui::TableView>(v->bounds());
    v->addSubview(table);
    pinned = std::make_shared<ui::View>(ui::Rect(0, 500, 320, 68));
    pinned->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
    v->addSubview(pinned);
    plain = std::make_shared<ui::View>(ui::Rect(0, 100, 320, 50));
    v->addSubview(plain);
    stretchy = std::make_shared<ui::View>(ui::Rect(0, 150, 320, 200));
    stretchy->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    v->addSubview(stretchy);
  }
  void initNormalTitleNavBarSubviews() override {
    setTitle("聊天设置");
    setRightButtonWithTitle("完成", action(&TitledScreen::done));
    // The spinner can be used here because the base class took it from the bar before calling this
    // hook.
    loadingIndicator->startAnimating();
  }
  void beforFinishTransition() override { ++beforeFinish; }
  // Bound through action(), which holds the screen weakly, so the button does not keep its screen
  // alive.
  void done(ui::Control*) { ++doneTaps; }

  std::shared_ptr<ui::TableView> table;
  std::shared_ptr<ui::View> pinned, plain, stretchy;
  int beforeFinish = 0;
  int doneTaps = 0;
};

class KRBaseSuperViewControllerTest : public ShellScreenTest {
 protected:
  void SetUp() override { showInNavigation(root); }

  std::shared_ptr<TitledScreen> pushTitled() {
    auto screen = std::make_shared<TitledScreen>();
    nav->pushViewController(screen, true);
    // Lets the push animation finish, so that callers measure frames at rest.
    driver.settle();
    return screen;
  }

  std::shared_ptr<Root> root = std::make_shared<Root>();
};

TEST_F(KRBaseSuperViewControllerTest, OnSystem7TheBarGrowsUnderTheStatusBarAndTheViewsMoveDown) {
  auto screen = pushTitled();
  auto bar = screen->standardBar();
  ASSERT_TRUE(bar);
  // The 44-point bar has grown by the 20 points of the status bar.
  EXPECT_EQ(bar->frame(), ui::Rect(0, 0, 320, 64));
  EXPECT_EQ(screen->view()->subviews().back(), bar) << "the bar is in front";
  ASSERT_TRUE(screen->titleLabel);
  EXPECT_EQ(screen->titleLabel->tag(), KRBaseSuperViewController::kTitleLabelTag);
  // The literal numbers are deliberate: other screens look the views up by these tags, so a
  // changed constant must fail here.
  EXPECT_EQ(bar->viewWithTag(67854), screen->titleLabel);
  EXPECT_EQ(screen->title(), "聊天设置");
  auto left = std::dynamic_pointer_cast<ui::Button>(bar->viewWithTag(67853));
  ASSERT_TRUE(left);
  EXPECT_EQ(left->titleForState(ui::ControlState::Normal), "返回");
  EXPECT_EQ(left->frame(), ui::Rect(10, 22, 70, 40));
  // The bar's own subviews moved down with it.
  EXPECT_EQ(screen->titleLabel->frame().y(), 22);

  // A table as tall as the screen stays and gets the grown bar as its inset.
  EXPECT_EQ(screen->table->frame().y(), 0);
  // Equal to the grown bar height, not 44, which shows that the bar was resized before the inset
  // was taken.
  EXPECT_EQ(screen->table->contentInset().top, 64);
  EXPECT_EQ(screen->table->scrollIndicatorInsets().top, 64);
  EXPECT_EQ(screen->pinned->frame().y(), 500) << "a view pinned to the bottom stays";
  // The fixed view only moves, from 100 to 120. The stretchy one also moves by 20, from 150 to
  // 170, but loses 20 in height, so its bottom edge stays at 350.
  EXPECT_EQ(screen->plain->frame(), ui::Rect(0, 120, 320, 50));
  EXPECT_EQ(screen->stretchy->frame(), ui::Rect(0, 170, 320, 180));

  // The line under the bar, the blur behind it, the background.
  std::shared_ptr<ui::View> line;
  // The line has no member to reach it by, so it is recognised by its half-point height.
  for (auto& sub : bar->subviews()) {
    if (sub->frame().height() == 0.5) line = sub;
  }
  ASSERT_TRUE(std::dynamic_pointer_cast<ui::ImageView>(line));
  // It starts at y 64, the first point below the grown bar.
  EXPECT_EQ(line->frame(), ui::Rect(0, 64, 320, 0.5));
  ASSERT_TRUE(screen->blurView);
  // The first subview is the one drawn furthest back, so title and buttons lie over the blur.
  EXPECT_EQ(bar->subviews().front(), screen->blurView);
  EXPECT_EQ(screen->blurView->frame(), ui::Rect(0, 0, 320, 64));
  EXPECT_EQ(screen->view()->backgroundColor(), ui::Color::rgb255(248, 248, 248));
}

// Rows scrolled up under the bar must not be readable through it: the bar
// looks the same over dark text as over nothing.
TEST_F(KRBaseSuperViewControllerTest, TextScrolledUnderTheBarDoesNotShowThroughIt) {
  auto screen = pushTitled();
  auto text = ui::Label::withText("滚到标题栏下面的一行深色文字");
  text->setFont(ui::Font::boldSystemFont(20));
  text->setTextColor(ui::Color::black());
  text->setFrame(ui::Rect(0, 0, 320, 40));
  // The label goes into the table, not the screen's view, so that it scrolls and lies behind the
  // bar.
  screen->table->addSubview(text);
  screen->table->setContentSize({320, 2000});
  // The text's row stands right under the title at (0, 20) on the screen.
  screen->table->setContentOffset({0, -20});
  driver.settle();
  uitest::keepScreenshot(driver, "title_bar_over_scrolled_text");
  // A null target converts to window coordinates, which match the pixels of the window rendered at
  // scale 1.
  const auto barRect = screen->standardBar()->convertRectTo(screen->standardBar()->bounds(), nullptr);
  auto over = ui::Renderer::render(*window, 1);
  // Hiding the label is the only change between the two pictures, so a differing pixel in the bar
  // can come only from the text.
  text->setHidden(true);
  auto bare = ui::Renderer::render(*window, 1);
  ASSERT_TRUE(over && bare);
  int differing = 0;
  for (int y = int(barRect.minY()); y < int(barRect.maxY()); ++y)
    for (int x = int(barRect.minX()); x < int(barRect.maxX()); ++x)
      if (!(over->pixelAt(x, y) == bare->pixelAt(x, y))) ++differing;
  EXPECT_EQ(differing, 0) << "pixels of the bar that show the text under it";
}

TEST_F(KRBaseSuperViewControllerTest, BeforeSystem7NothingMovesAndTheBarIsNearlyOpaqueWhite) {
  // Must be set before the screen is pushed, as the version is read while the view loads.
  ui::Device::currentDevice().systemVersion = "6.1";
  auto screen = pushTitled();
  auto bar = screen->standardBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->frame().height(), 44);
  EXPECT_EQ(screen->plain->frame().y(), 100);
  // The table is as tall as the screen, so it gets an inset here too, but of the ungrown 44
  // points.
  EXPECT_EQ(screen->table->contentInset().top, 44);
  EXPECT_FALSE(screen->blurView);
  EXPECT_EQ(bar->backgroundColor(), ui::Color::white(1, 0.97));
  EXPECT_FALSE(screen->popRecognizer()) << "older systems swipe instead of dragging";
  EXPECT_TRUE(screen->swipeRecognizer());
}

// A screen without the bar (the welcome screen and the like).
class BarlessScreen : public KRBaseSuperViewController {
 public:
  bool isHasNormalTitle() const override { return false; }
};

TEST_F(KRBaseSuperViewControllerTest, AScreenWithoutTheBarKeepsTheSystemTitleAndTheFixedInsets) {
  for (const char* version : {"7.0", "6.1"}) {
    SCOPED_TRACE(version);
    ui::Device::currentDevice().systemVersion = version;
    auto screen = std::make_shared<BarlessScreen>();
    // Asking for the view loads it and so runs viewDidLoad; without this the missing bar would
    // prove nothing.
    screen->view();
    EXPECT_FALSE(screen->titleNavBar);
    // With neither a label nor a standard bar, the title is stored by the system controller and
    // read back from there.
    screen->setTitle("欢迎");
    EXPECT_EQ(screen->title(), "欢迎");
    EXPECT_FALSE(screen->titleLabel);
    screen->setRightButtonWithTitle("下一步", nullptr);
    EXPECT_FALSE(screen->titleNavBarRightBtn) << "bar operations do nothing";
    // Shorter than the screen and never added to it, so the inset can come only from the direct
    // call below.
    auto scroll = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 400));
    screen->setContentInsetForScrollView(scroll);
    EXPECT_EQ(scroll->contentInset().top, std::string(version) == "7.0" ? 67 : 47);
  }
}

TEST_F(KRBaseSuperViewControllerTest, RightButtonsFollowTheirTitlesAndKeepTheSpinnerBesideThem) {
  auto screen = pushTitled();
  auto bar = screen->standardBar();
  auto first = screen->titleNavBarRightBtn;
  ASSERT_TRUE(first);
  // A title button is as wide as its title, from the right edge.
  ui::Rect f = first->frame();
  EXPECT_LE(f.width(), 70);
  // The right edge stays 10 points inside the 320-point bar whatever the title's width.
  EXPECT_DOUBLE_EQ(f.x() + f.width(), 310);
  EXPECT_EQ(f.y(), 22);
  // The spinner ends 2 points left of the button, so its place follows from the button's width.
  EXPECT_DOUBLE_EQ(bar->indicatorView->frame().x(), f.x() - bar->indicatorView->frame().width() - 2);
  // A second title button is refused: the first keeps its title.
  screen->setRightButtonWithTitle("保存", nullptr);
  EXPECT_EQ(screen->titleNavBarRightBtn, first);
  EXPECT_EQ(first->titleForState(ui::ControlState::Normal), "完成");
  // A long title is cut at 70 points; retitling lays it out from the right edge again.
  first->setTitle("一个非常非常长的按钮标题");
  EXPECT_DOUBLE_EQ(first->frame().width(), 70);
  EXPECT_DOUBLE_EQ(first->frame().x(), 320 - 70 - 10);
  // 240 is the button's new left edge, 320 - 70 - 10; the spinner has moved along with it.
  EXPECT_DOUBLE_EQ(bar->indicatorView->frame().x(), 240 - bar->indicatorView->frame().width() - 2);
  // The refused second title came with a null action, so this tap also shows that the first action
  // is still attached.
  ASSERT_TRUE(driver.tap(first));
  EXPECT_EQ(screen->doneTaps, 1);
  // Picture buttons are always added.
  screen->setRightButtonWithImageName("s_icon_more", nullptr);
  auto second = screen->titleNavBarRightBtn;
  screen->setRightButtonWithImageName("s_icon_more", nullptr);
  // A new pointer means a second button was made, where the title setter would have kept the
  // first.
  EXPECT_NE(screen->titleNavBarRightBtn, second);
  EXPECT_EQ(screen->titleNavBarRightBtn->frame(), ui::Rect(270, 22, 40, 40));
  // The first button is no longer the member's, yet it is still in the bar.
  EXPECT_TRUE(first->superview());
}

TEST_F(KRBaseSuperViewControllerTest, TheTitleAndItsMarkAreCentredTogether) {
  auto screen = pushTitled();
  auto bar = screen->standardBar();
  bar->setPrivateImage(ui::Image::withColor(ui::Color::redColor(), ui::Size{16, 16}));
  double t = screen->titleLabel->frame().width();
  double markX = bar->privateImageView->frame().x();
  EXPECT_FALSE(bar->privateImageView->isHidden());
  // Mark, gap and title together are 16 + 2 + t wide, so the group starts at (320 - t - 18) / 2.
  // The title begins 18 points further on, which gives (320 - t + 18) / 2.
  EXPECT_DOUBLE_EQ(screen->titleLabel->frame().x(), (320 - t + 2 + 16) / 2);
  EXPECT_DOUBLE_EQ(markX, screen->titleLabel->frame().x() - 16 - 2);
  // Left edge of the mark to right edge of the title: centred in the bar.
  EXPECT_NEAR(markX + (markX + 16 + 2 + t) - 320, 0, 1e-9 + 2);
  // The bar lays a new title out with the mark; a long one stops at 165.
  bar->setTitle("一个非常非常非常非常非常非常非常非常长的群名称");
  EXPECT_DOUBLE_EQ(screen->titleLabel->frame().width(), 165);
}

// Sets its own left button; the back action then comes only with a drag
// inside the button.
class OwnLeftButtonScreen : public KRSuperViewController {
 public:
  void initNormalTitleNavBarSubviews() override {
    setTitle("选择");
    // Set from the hook, where the standard bar is sure to exist; without one the call would do
    // nothing.
    setLeftButtonWithTitle("关闭", action(&OwnLeftButtonScreen::close));
  }
  void close(ui::Control*) { ++closes; }
  int closes = 0;
};

TEST_F(KRBaseSuperViewControllerTest, AScreensOwnLeftButtonKeepsItsTapAndGoesBackOnlyOnADragInside) {
  auto screen = std::make_shared<OwnLeftButtonScreen>();
  nav->pushViewController(screen, true);
  driver.settle();
  auto left = screen->titleNavBarLeftButton;
  ASSERT_TRUE(left);
  EXPECT_EQ(left->titleForState(ui::ControlState::Normal), "关闭");
  ASSERT_TRUE(driver.tap(left));
  EXPECT_EQ(screen->closes, 1);
  EXPECT_EQ(nav->topViewController(), screen) << "a tap is the screen's own action";
  ui::Point c = uitest::UIDriver::screenCenterOf(*left);
  // Moves by only 4 and 2 points from the button's centre, so the finger stays inside and the
  // drag-inside action is the one that fires.
  driver.drag(c, ui::Point{c.x + 4, c.y + 2}, 4, 0.05);
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(KRBaseSuperViewControllerTest, TheBackButtonPopsAndAModalScreenIsDismissed) {
  auto screen = pushTitled();
  ASSERT_TRUE(driver.tap("返回"));
  // Settles the first half of the test at the root, which then presents the modal screen below.
  EXPECT_EQ(nav->topViewController(), root);

  auto modal = std::make_shared<TitledScreen>();
  // Presented directly and not inside a navigation controller, so going back has to mean
  // dismissing.
  ASSERT_TRUE(root->presentViewController(modal, true));
  driver.settle();
  EXPECT_TRUE(modal->swipeRecognizer()) << "no navigation stack: a right swipe goes back";
  EXPECT_FALSE(modal->popRecognizer());
  ASSERT_TRUE(driver.tap("返回"));
  EXPECT_FALSE(root->presentedViewController());
}

TEST_F(KRBaseSuperViewControllerTest, AScreenDraggedHalfwayComesBackAndDraggedFarGoesBack) {
  auto screen = pushTitled();
  std::vector<ui::ViewControllerPtr> recorded;
  screenshot("base-screen-title-buttons-spinner");
  ASSERT_TRUE(screen->popRecognizer());
  auto container = screen->view()->superview();
  ASSERT_TRUE(container);
  // Counted before the drag, so that views left behind by a cancelled pop would show up as a
  // larger number.
  size_t containerViews = container->subviews().size();

  // Slowly to a third of the width: the pop is cancelled.
  driver.drag(ui::Point{20, 300}, ui::Point{120, 300}, 20, 0.05);
  // The drag covers 100 of 320 points, about 0.31 of the width, in 20 steps of 0.05 s. At 100
  // points per second it is neither far nor fast enough to finish the pop.
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(screen->view()->frame().x(), 0);
  EXPECT_EQ(container->subviews().size(), containerViews) << "the shade and the screen below are gone";
  EXPECT_FALSE(screen->interactivePopTransition());
  // beforFinishTransition belongs to a finished pop, so a cancelled one must not have called it.
  EXPECT_EQ(screen->beforeFinish, 0);

  // A drag that starts leftwards does not begin.
  driver.drag(ui::Point{200, 300}, ui::Point{100, 300}, 20, 0.05);
  EXPECT_EQ(nav->topViewController(), screen);

  // Slowly past half the width: the pop finishes.
  driver.drag(ui::Point{20, 300}, ui::Point{250, 300}, 20, 0.05);
  // 230 of 320 points is about 0.72 of the width, and at 230 points per second the distance
  // decides, not the speed.
  EXPECT_EQ(nav->topViewController(), root);
  EXPECT_EQ(screen->beforeFinish, 1);
  EXPECT_TRUE(driver.isShowing("root screen"));
  // The navigation controller must let go of the transition once the pop is over.
  EXPECT_FALSE(nav->tempTransition());
}

TEST_F(KRBaseSuperViewControllerTest, AQuickShortDragStillGoesBack) {
  auto screen = pushTitled();
  // 80 points in 0.08 s: well above 500 points per second.
  driver.drag(ui::Point{20, 300}, ui::Point{100, 300}, 8, 0.01);
  // 80 points is only a quarter of the width, so distance alone would cancel; at 1000 points per
  // second the speed decides.
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(KRBaseSuperViewControllerTest, TheEdgePanIsMadeOnRequestAndTheDragPanCanBeSwitchedOff) {
  auto screen = pushTitled();
  // Nothing has asked for the edge pan yet, so it does not exist.
  EXPECT_FALSE(screen->edgeGes());
  screen->setUseEdgePan(true);
  ASSERT_TRUE(screen->edgeGes());
  EXPECT_EQ(screen->edgeGes()->edges, ui::RectEdgeLeft);
  EXPECT_TRUE(screen->edgeGes()->isEnabled());
  auto edge = screen->edgeGes();
  // Off and on again must reuse the same recogniser; a new one each time would pile up on the
  // view.
  screen->setUseEdgePan(false);
  screen->setUseEdgePan(true);
  EXPECT_EQ(screen->edgeGes(), edge) << "made once";
  screen->setUseEdgePan(false);
  EXPECT_FALSE(edge->isEnabled());
  // With the drag switched off the screen stays where it is.
  screen->setDisablePan(true);
  // The same drag is repeated below with the pan switched on, so the setting is the only thing
  // that can make the difference.
  driver.drag(ui::Point{20, 300}, ui::Point{250, 300}, 20, 0.05);
  EXPECT_EQ(nav->topViewController(), screen);
  screen->setDisablePan(false);
  driver.drag(ui::Point{20, 300}, ui::Point{250, 300}, 20, 0.05);
  EXPECT_EQ(nav->topViewController(), root);
}

TEST(KRToolBarRightButtonTest, TitleColoursFollowTheStoredColours) {
  // This test stands outside the screen fixture, so it sets up its own task environment and
  // driver.
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  auto button = std::make_shared<KRToolBarRightButton>();
  EXPECT_EQ(button->titleColorForState(ui::ControlState::Normal), ui::Color::rgb255(15, 157, 244));
  EXPECT_EQ(button->titleColorForState(ui::ControlState::Highlighted), ui::Color::rgb255(141, 221, 244));
  EXPECT_EQ(button->titleColorForState(ui::ControlState::Disabled), ui::Color::gray());
  // The setters must reach the button's state colours at once, not only the stored values.
  button->setNormalTextColor(ui::Color::redColor());
  button->setHilightTextColor(ui::Color::black());
  EXPECT_EQ(button->titleColorForState(ui::ControlState::Normal), ui::Color::redColor());
  EXPECT_EQ(button->titleColorForState(ui::ControlState::Highlighted), ui::Color::black());
}

TEST(KRCommonVcTransitionTest, APlayedPopTakesAQuarterSecondAndCompletes) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  // Animations must not be run to their end automatically, since this test moves the clock itself
  // to see the moment of completion.
  driver.setSettlesAnimations(false);
  auto container = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  auto from = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  auto to = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  container->addSubview(from);
  auto transition = std::make_shared<KRCommonVcTransition>();
  EXPECT_EQ(transition->transitionDuration(), 0.25);
  std::vector<bool> completions;
  transition->animateTransition({from, to, container, [&](bool done) { completions.push_back(done); }});
  auto shade = transition->shadeViewForTesting();
  EXPECT_EQ(to->superview(), container);
  // The frames already hold their final values while the animation is still to be played; only the
  // completion waits for the time to pass.
  EXPECT_EQ(from->frame().x(), 320);
  EXPECT_EQ(to->frame().x(), 0);
  EXPECT_EQ(shade->alpha(), 0);
  // At 0.2 s the quarter second is not over. The next step brings the clock to 0.3 s, past the
  // end.
  env.advance(0.2);
  EXPECT_TRUE(completions.empty());
  env.advance(0.1);
  // Exactly one entry, so the completion is neither missed nor called twice.
  EXPECT_THAT(completions, ::testing::ElementsAre(true));
  EXPECT_FALSE(shade->superview());
  EXPECT_EQ(transition->animationControllerForPresentedController(), transition);
}

TEST(KRCommonVcTransitionTest, TheShadeFadesAsTheScreenLeavesAndIsRemovedAtTheEnd) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  auto container = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  auto from = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  auto to = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  container->addSubview(from);
  // Cancelling comes first, then finishing, on the same three views; the end of the loop puts them
  // back for the next pass.
  for (bool finish : {false, true}) {
    SCOPED_TRACE(finish);
    auto transition = std::make_shared<KRCommonVcTransition>();
    std::vector<bool> completions;
    transition->startInteractiveTransition({from, to, container, [&](bool done) { completions.push_back(done); }});
    auto shade = transition->shadeViewForTesting();
    ASSERT_TRUE(shade);
    // The returning view starts a third of the width to the left and travels only that far while
    // the leaving one crosses all 320 points, which gives the parallax.
    EXPECT_EQ(to->frame().x(), -320.0 / 3);
    EXPECT_EQ(shade->frame().x(), -320);
    EXPECT_DOUBLE_EQ(shade->alpha(), 0.2);
    EXPECT_EQ(shade->backgroundColor(), ui::Color::black());
    // Below the leaving view, above the one that comes back.
    auto& subs = container->subviews();
    // Subviews are ordered from back to front, so a smaller position means lower down.
    EXPECT_LT(std::find(subs.begin(), subs.end(), shade), std::find(subs.begin(), subs.end(), from));
    // At half way the leaving view is at 320 * 0.5 = 160, the returning one has half of its third
    // left, about -53.3, and the shade has faded from 0.2 to 0.1.
    transition->updateInteractiveTransition(0.5);
    EXPECT_EQ(from->frame().x(), 160);
    EXPECT_DOUBLE_EQ(to->frame().x(), -320.0 / 6);
    EXPECT_DOUBLE_EQ(shade->alpha(), 0.1);
    transition->completionSpeed = 0.8;
    if (finish) transition->finishInteractiveTransition();
    else transition->cancelInteractiveTransition();
    driver.settle();
    // The completion receives true for a finished transition and false for a cancelled one.
    EXPECT_THAT(completions, ::testing::ElementsAre(finish));
    EXPECT_FALSE(shade->superview());
    // After a cancel the leaving view is back at 0; after a finish it is a full width to the
    // right.
    EXPECT_EQ(from->frame().x(), finish ? 320 : 0);
    from->setFrame(ui::Rect(0, 0, 320, 568));
    to->removeFromSuperview();
    to->setFrame(ui::Rect(0, 0, 320, 568));
  }
}

}  // namespace
}  // namespace parlix::test
