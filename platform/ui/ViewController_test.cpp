/*
 * Drives view controllers, navigation stacks, tab bars and modal presentations through a window
 * and compares the exact order of the life-cycle calls they make. Recorder controllers write those
 * calls as strings into one log owned by the fixture, and each test clears it before the step it
 * wants to check. Time moves when a test calls env.advance or env.runUntilIdle, so the first half
 * of a transition can be checked before its end. Most tests therefore follow one path: build
 * controllers, show the root, clear the log, act, check the calls made at once, advance, check the
 * rest.
 */
#include "platform/ui/ViewController.h"

#include <functional>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {
namespace view_controller_test {

using ::testing::ElementsAre;
using Log = std::vector<std::string>;

// Records every life-cycle call as "<name>.<call>".
class Recorder : public ViewController {
 public:
  // The name doubles as the title, so the navigation bar and delegate tests can compare titles
  // with the names given to make(). The log is borrowed and has to outlive the calls made to this
  // controller.
  Recorder(std::string name, Log* log) : name_(std::move(name)), log_(log) { setTitle(name_); }
  // Runs inside the next viewWillAppear, once.
  std::function<void()> onWillAppear;
  std::string className() const override { return "Recorder"; }
  void viewDidLoad() override { log_->push_back(name_ + ".load"); }
  void viewWillAppear(bool) override {
    log_->push_back(name_ + ".willAppear");
    // The hook is emptied before it is called. If it leads to another viewWillAppear of the same
    // controller, that call finds no hook and cannot run it a second time.
    if (auto once = std::exchange(onWillAppear, nullptr)) once();
  }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }
  void viewDidUnload() override { log_->push_back(name_ + ".unload"); }
  void willMoveToParentViewController(ViewController* p) override {
    // The log keeps whether there is a parent, not which one. Tests that care about the identity
    // check parentViewController() or navigationController() instead.
    log_->push_back(name_ + (p ? ".willMove(parent)" : ".willMove(null)"));
  }
  void didMoveToParentViewController(ViewController* p) override {
    log_->push_back(name_ + (p ? ".didMove(parent)" : ".didMove(null)"));
  }

 private:
  std::string name_;
  // Not owned. All recorders of a test share the fixture's log, which is what makes the order of
  // calls between different controllers visible.
  Log* log_;
};

class ControllerTest : public ::testing::Test {
 protected:
  // The shared application and the animation bookkeeping outlive a single test, so both are reset
  // before the window is made. Otherwise state left by an earlier test could reach this one.
  void SetUp() override {
    Application::purgeSharedInstance();
    View::resetAnimationBookkeeping();
    window = Window::make();
  }
  void TearDown() override { Application::purgeSharedInstance(); }

  std::shared_ptr<Recorder> make(const std::string& name) { return std::make_shared<Recorder>(name, &log); }
  // Shows `root` in a visible window and forgets the calls so far.
  void show(const ViewControllerPtr& root) {
    // Setting the root of a window that is not visible loads its view but sends no appearance
    // calls; those come with makeKeyAndVisible. The turn is then drained before the log is
    // cleared, so late calls do not leak into the next check.
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    env.runUntilIdle();
    log.clear();
  }
  // Life-cycle calls only (no loads or parent moves).
  Log appearance() const {
    Log out;
    for (auto& l : log) {
      // The fragment leaves out the first letter because its case differs: "willAppear" has a
      // capital A, "willDisappear" a small one. A controller name containing "ppear" would match
      // as well.
      if (l.find("ppear") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  // Declared first, so it is built before the window and destroyed after it.
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window;
  Log log;
};

TEST_F(ControllerTest, ViewLoadsLazilyOnceAndUnloadsOnlyOffScreen) {
  auto a = make("A");
  EXPECT_FALSE(a->isViewLoaded());
  auto v = a->view();
  // The second view() must return the same object without loading again, which is why the log
  // below holds a single "A.load".
  EXPECT_EQ(a->view(), v);
  EXPECT_THAT(log, ElementsAre("A.load"));
  EXPECT_EQ(v->viewController(), a);
  EXPECT_EQ(v->nextResponder(), a);
  show(a);
  a->didReceiveMemoryWarning();
  EXPECT_TRUE(a->isViewLoaded());  // on screen: kept
  // Taking the root off the window sends the disappear calls and leaves the view loaded. The
  // memory warning after it is what unloads the view, hence "A.unload" at the end; the load itself
  // is absent because show() cleared the log.
  window->setRootViewController(nullptr);
  a->didReceiveMemoryWarning();
  EXPECT_FALSE(a->isViewLoaded());
  EXPECT_THAT(log, ElementsAre("A.willDisappear", "A.didDisappear", "A.unload"));
}

TEST_F(ControllerTest, WindowRootAppearsWhenShown) {
  auto a = make("A");
  window->setRootViewController(a);
  // The window has not been shown yet, so loading the view is the one call expected here. The full
  // log is checked, not appearance(), so that a stray parent move would be noticed too.
  EXPECT_TRUE(log.size() == 1 && log[0] == "A.load");
  window->makeKeyAndVisible();
  EXPECT_THAT(appearance(), ElementsAre("A.willAppear", "A.didAppear"));
  EXPECT_EQ(a->view()->frame(), window->bounds());
  EXPECT_TRUE(window->isKeyWindow());
}

TEST_F(ControllerTest, PushAndPopAnimatedFinishAfterTheTransition) {
  auto a = make("A"), b = make("B");
  auto nav = NavigationController::withRoot(a);
  show(nav);
  EXPECT_TRUE(nav->pushViewController(b, true));
  // An animated push returns after the "will" half. B hears of its new parent before its view
  // loads, and the old top is told before the new one.
  EXPECT_THAT(log, ElementsAre("B.willMove(parent)", "B.load", "A.willDisappear", "B.willAppear"));
  EXPECT_TRUE(b->isMovingToParentViewController());
  log.clear();
  // Advancing by exactly the duration is enough to end the transition. Both "did" calls then come
  // before B.didMove(parent), so B is visible by the time its move is reported complete.
  env.advance(NavigationController::kTransitionDuration);
  EXPECT_THAT(log, ElementsAre("A.didDisappear", "B.didAppear", "B.didMove(parent)"));
  EXPECT_FALSE(b->isMovingToParentViewController());
  EXPECT_EQ(b->navigationController(), nav);
  // The covered controller stays on the stack, but its view is taken out of the container.
  EXPECT_EQ(a->view()->superview(), nullptr);
  log.clear();
  // The popped controller is returned at once although its transition has just begun, so B still
  // counts as moving from its parent here.
  EXPECT_EQ(nav->popViewController(true), b);
  EXPECT_TRUE(b->isMovingFromParentViewController());
  env.advance(NavigationController::kTransitionDuration);
  // The parent calls enclose the appearance calls: willMove(null) comes first and didMove(null)
  // last. The parent pointer is null once the transition has ended.
  EXPECT_THAT(log, ElementsAre("B.willMove(null)", "B.willDisappear", "A.willAppear", "B.didDisappear",
                               "A.didAppear", "B.didMove(null)"));
  EXPECT_EQ(b->parentViewController(), nullptr);
  EXPECT_EQ(nav->popViewController(false), nullptr);  // the root stays
}

TEST_F(ControllerTest, PushingAControllerTwiceIsRefused) {
  auto a = make("A"), b = make("B");
  auto nav = NavigationController::withRoot(a);
  show(nav);
  ASSERT_TRUE(nav->pushViewController(b, false));
  log.clear();
  // Three refusals are covered: the controller on top, one further down the stack, and the
  // navigation controller itself. The animated flag makes no difference.
  EXPECT_FALSE(nav->pushViewController(b, false));
  EXPECT_FALSE(nav->pushViewController(a, true));
  EXPECT_FALSE(nav->pushViewController(nav, false));
  // A refused push must not be queued either, so time passes before the log and the stack are
  // checked.
  env.advance(1);
  EXPECT_TRUE(log.empty());
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a, b));
  // A controller that sits in another container is refused too.
  auto other = NavigationController::withRoot(make("C"));
  EXPECT_FALSE(other->pushViewController(b, false));
}

TEST_F(ControllerTest, PopToRootTellsOnlyTheLeavingTopAndTheNewTop) {
  auto a = make("A"), b = make("B"), c = make("C");
  auto nav = NavigationController::withRoot(a);
  show(nav);
  nav->pushViewController(b, false);
  nav->pushViewController(c, false);
  log.clear();
  auto popped = nav->popToRootViewController(false);
  // The popped controllers come back in stack order, from the lower one to the old top.
  EXPECT_THAT(popped, ElementsAre(b, c));
  // B leaves the stack without an appearance call because C covered it and it was not on screen.
  // It still loses its parent, as the next check shows.
  EXPECT_THAT(appearance(), ElementsAre("C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"));
  EXPECT_EQ(b->parentViewController(), nullptr);
  EXPECT_EQ(c->parentViewController(), nullptr);
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a));
}

TEST_F(ControllerTest, PushDuringAnAnimatedPushFinishesTheFirstOne) {
  auto a = make("A"), b = make("B"), c = make("C");
  auto nav = NavigationController::withRoot(a);
  show(nav);
  nav->pushViewController(b, true);
  // No time has passed since the first push, so B is still sliding in. The second push first
  // closes that transition, and A.didDisappear and B.didAppear therefore come before
  // B.willDisappear.
  nav->pushViewController(c, true);
  env.advance(1);
  EXPECT_THAT(appearance(), ElementsAre("A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear",
                                        "B.willDisappear", "C.willAppear", "B.didDisappear", "C.didAppear"));
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a, b, c));
  ASSERT_EQ(nav->view()->subviews().front()->subviews().size(), 1u);  // only C's view in the container
}

TEST_F(ControllerTest, InteractivePopCancelledAndFinished) {
  auto a = make("A"), b = make("B");
  auto nav = NavigationController::withRoot(a);
  show(nav);
  nav->pushViewController(b, false);
  log.clear();

  ASSERT_TRUE(nav->beginInteractivePop());
  // Beginning the gesture already sends the "will" calls of a pop, while the stack keeps B until
  // the gesture is finished.
  EXPECT_THAT(appearance(), ElementsAre("B.willDisappear", "A.willAppear"));
  nav->updateInteractivePop(0.3);
  // The progress is a fraction of the width: 0.3 of 320 puts the left edge of B's view at 96.
  EXPECT_DOUBLE_EQ(b->view()->frame().x(), 0.3 * 320);
  log.clear();
  nav->cancelInteractivePop();
  // Cancelling sends the opposite "will" calls at once, so a controller that was told it would
  // leave is told it will stay. The "did" calls wait until the view has slid back.
  EXPECT_THAT(appearance(), ElementsAre("B.willAppear", "A.willDisappear"));
  env.advance(1);
  EXPECT_THAT(appearance(), ElementsAre("B.willAppear", "A.willDisappear", "A.didDisappear", "B.didAppear"));
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a, b));
  // A's view was put in the container for the gesture and has to leave it again, with B's view
  // back at x 0.
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_EQ(b->view()->frame().x(), 0);

  log.clear();
  ASSERT_TRUE(nav->beginInteractivePop());
  nav->updateInteractivePop(0.8);
  // Finishing does not repeat the "will" calls made at the beginning. The four entries below are
  // therefore the whole sequence, as in an ordinary pop.
  nav->finishInteractivePop();
  env.advance(1);
  EXPECT_THAT(appearance(), ElementsAre("B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"));
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a));
  EXPECT_EQ(b->parentViewController(), nullptr);
}

TEST_F(ControllerTest, PresentAndDismissWithCompletions) {
  auto a = make("A"), m = make("M");
  show(a);
  int presented = 0, dismissed = 0;
  // Counters are used in place of flags so that a completion that runs twice is caught by the
  // later checks.
  ASSERT_TRUE(a->presentViewController(m, true, [&] { ++presented; }));
  EXPECT_TRUE(m->isBeingPresented());
  EXPECT_EQ(m->presentingViewController(), a);
  EXPECT_EQ(a->presentedViewController(), m);
  EXPECT_THAT(appearance(), ElementsAre("A.willDisappear", "M.willAppear"));
  // Stopping 0.01 short shows that the completion waits for the end of the animation; the next
  // 0.01 reaches it.
  env.advance(ViewController::kPresentationDuration - 0.01);
  EXPECT_EQ(presented, 0);
  env.advance(0.01);
  EXPECT_EQ(presented, 1);
  EXPECT_FALSE(m->isBeingPresented());
  EXPECT_EQ(a->view()->window(), nullptr);  // covered: out of the window
  EXPECT_EQ(m->view()->window(), window);
  EXPECT_THAT(appearance(), ElementsAre("A.willDisappear", "M.willAppear", "A.didDisappear", "M.didAppear"));

  // Presenting again while presenting is refused.
  EXPECT_FALSE(a->presentViewController(make("N"), false));

  log.clear();
  // The call goes to the presented controller, which ends its own presentation. Without animation
  // all four appearance calls and the completion have run by the time it returns.
  m->dismissViewController(false, [&] { ++dismissed; });
  EXPECT_EQ(dismissed, 1);  // not animated: before returning
  EXPECT_THAT(appearance(), ElementsAre("M.willDisappear", "A.willAppear", "M.didDisappear", "A.didAppear"));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(m->presentingViewController(), nullptr);
  EXPECT_EQ(a->view()->window(), window);
  EXPECT_EQ(m->view()->window(), nullptr);
  // The extra second gives a leftover animation callback the chance to run a completion again;
  // both counters must stay at 1.
  env.advance(1);
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(dismissed, 1);
}

TEST_F(ControllerTest, DismissedWhileSlidingInLeavesThePresenterInTheWindow) {
  // Either end may come first: the dismissal before or after the presentation's animation ends.
  for (double dismissAfter : {0.0, ViewController::kPresentationDuration / 2}) {
    SCOPED_TRACE(dismissAfter);
    auto a = make("A"), m = make("M");
    show(a);
    int presented = 0, dismissed = 0;
    ASSERT_TRUE(a->presentViewController(m, true, [&] { ++presented; }));
    // The first round advances by zero, so the dismissal follows the presentation directly. The
    // second waits for half of the animation.
    env.advance(dismissAfter);
    m->dismissViewController(true, [&] { ++dismissed; });
    env.advance(1);
    // The presentation was cut short, yet its completion still runs, and once, so a caller waiting
    // for it is not left hanging.
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(a->view()->window(), window) << "the presenter is gone and the window is empty";
    EXPECT_EQ(m->view()->window(), nullptr);
    // A second presentation and dismissal work as usual.
    auto n = make("N");
    ASSERT_TRUE(a->presentViewController(n, false));
    // Without animation the presenter has left the window by the time the call returns. It has to
    // come back on dismissal, which shows that the interrupted round left no stale state.
    EXPECT_EQ(a->view()->window(), nullptr);
    n->dismissViewController(false);
    EXPECT_EQ(a->view()->window(), window);
  }
}

TEST_F(ControllerTest, PresentingFromAChildUsesTheOutermostControllerAndNeedsAWindow) {
  auto a = make("A"), b = make("B"), m = make("M");
  auto nav = NavigationController::withRoot(a);
  // A already has a container here, but the container has no window, so there is nothing to
  // present over.
  EXPECT_FALSE(a->presentViewController(m, false));  // not in a window yet
  show(nav);
  nav->pushViewController(b, false);
  log.clear();
  ASSERT_TRUE(b->presentViewController(m, false));
  // B was asked to present, but the outermost container holds the presentation and is named as the
  // presenter.
  EXPECT_EQ(nav->presentedViewController(), m);
  EXPECT_EQ(m->presentingViewController(), nav);
  // The container passes its own appearance change on to the child on screen, so B gets the calls.
  // A lies below B in the stack and gets none.
  EXPECT_THAT(appearance(), ElementsAre("B.willDisappear", "M.willAppear", "B.didDisappear", "M.didAppear"));
  log.clear();
  b->dismissViewController(true);  // b presents nothing: the presentation of its container ends
  env.advance(1);
  EXPECT_THAT(appearance(), ElementsAre("M.willDisappear", "B.willAppear", "M.didDisappear", "B.didAppear"));
}

TEST_F(ControllerTest, TabSwitchMovesAppearanceAndAsksTheDelegateOnlyForTaps) {
  auto a = make("A"), b = make("B");
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({a, b});
  struct Delegate : TabBarControllerDelegate {
    bool allow = true;
    Log calls;
    bool shouldSelectViewController(TabBarController&, ViewController& vc) override {
      calls.push_back("should " + vc.title());
      return allow;
    }
    void didSelectViewController(TabBarController&, ViewController& vc) override { calls.push_back("did " + vc.title()); }
  };
  auto d = std::make_shared<Delegate>();
  tabs->setDelegate(d);
  show(tabs);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  // Selecting in code moves the appearance but does not ask or tell the delegate, as the empty
  // list of calls below confirms.
  tabs->setSelectedIndex(1);
  EXPECT_THAT(appearance(), ElementsAre("A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"));
  EXPECT_TRUE(d->calls.empty());
  log.clear();
  d->allow = false;
  // This is the path a tap takes. The delegate refuses, so the index stays at 1 and no life-cycle
  // call is made.
  tabs->userSelectedIndex(0);
  EXPECT_EQ(tabs->selectedIndex(), 1);
  EXPECT_TRUE(log.empty());
  d->allow = true;
  tabs->userSelectedIndex(0);
  EXPECT_EQ(tabs->selectedViewController(), a);
  // The first "should A" belongs to the refused tap and has no "did" after it. The second is
  // allowed and is followed by "did A".
  EXPECT_THAT(d->calls, ElementsAre("should A", "should A", "did A"));
  EXPECT_EQ(a->tabBarController(), tabs);
  // Badges follow the items.
  b->tabBarItem().setBadgeValue("3");
  // The badge is set after the tab bar got its items, so the button has to follow later changes of
  // the item and not just its first state.
  EXPECT_EQ(tabs->tabBar()->buttonAt(1)->badgeValue(), "3");
}

TEST_F(ControllerTest, ChildrenFollowTheirContainerAndManualForwardingWorks) {
  auto parent = make("P"), child = make("C");
  parent->addChildViewController(child);
  parent->view()->addSubview(child->view());
  // Adding a child takes three steps: add the controller, add its view, then report the finished
  // move. The last step is made by the caller here.
  child->didMoveToParentViewController(parent.get());
  log.clear();
  show(parent);
  window->setRootViewController(parent);
  log.clear();
  window->setHidden(true);
  // Hiding the window runs the "will" calls of container and child before the "did" calls, with
  // the container first in both halves.
  EXPECT_THAT(appearance(), ElementsAre("P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear"));
  // Calling twice in a row changes nothing.
  log.clear();
  // The child has already disappeared with the window, so a second transition to "not visible" is
  // dropped without a call.
  child->beginAppearanceTransition(false, false);
  child->endAppearanceTransition();
  EXPECT_TRUE(log.empty());
  // Going the other way is a real change of state. The begin call gives viewWillAppear and the end
  // call viewDidAppear, so the two have to be paired.
  child->beginAppearanceTransition(true, true);
  child->endAppearanceTransition();
  EXPECT_THAT(log, ElementsAre("C.willAppear", "C.didAppear"));
  log.clear();
  child->removeFromParentViewController();
  // Removal reports the finished move by itself. It sends neither willMove(null) nor appearance
  // calls, so a container that needs those has to make them before it removes the child.
  EXPECT_THAT(log, ElementsAre("C.didMove(null)"));
}

TEST_F(ControllerTest, NavigationBarShowsTheTopItemsAndBackGoesBack) {
  auto a = make("Inbox"), b = make("Chat");
  auto nav = NavigationController::withRoot(a);
  show(nav);
  auto right = BarButtonItem::withTitle("Edit");
  b->navigationItem().setRightBarButtonItem(right);
  nav->pushViewController(b, false);
  auto bar = nav->navigationBar();
  EXPECT_EQ(bar->titleLabel()->text(), "Chat");
  EXPECT_FALSE(bar->backButton()->isHidden());
  // The back button takes the title of the controller below the top, while the title label shows
  // the top one.
  EXPECT_EQ(bar->backButton()->currentTitle(), "Inbox");
  ASSERT_NE(bar->rightView(), nullptr);
  // The bar follows the item of the controller on top, so a title set after the push shows at
  // once.
  b->navigationItem().setTitle("Chat with Li");
  EXPECT_EQ(bar->titleLabel()->text(), "Chat with Li");
  // The back button starts a pop through its control event. Time has to pass before the new stack
  // and the hidden button are checked.
  bar->backButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  env.advance(1);
  EXPECT_THAT(nav->viewControllers(), ElementsAre(a));
  EXPECT_TRUE(bar->backButton()->isHidden());
  // A hidden bar gives the content the whole view.
  nav->setNavigationBarHidden(true);
  EXPECT_EQ(a->view()->frame(), nav->view()->bounds());
}

TEST_F(ControllerTest, DelegateHearsWillShowThenDidShowAfterTheAnimation) {
  auto a = make("A"), b = make("B");
  auto nav = NavigationController::withRoot(a);
  struct Delegate : NavigationControllerDelegate {
    Log calls;
    void willShowViewController(NavigationController&, ViewController& vc, bool) override {
      calls.push_back("will " + vc.title());
    }
    void didShowViewController(NavigationController&, ViewController& vc, bool) override {
      calls.push_back("did " + vc.title());
    }
  };
  auto d = std::make_shared<Delegate>();
  nav->setDelegate(d);
  // The delegate is already set here, yet showing the root adds nothing to its list, so the checks
  // below start with B.
  show(nav);
  nav->pushViewController(b, true);
  // The "will" call is made inside the push, the "did" call once the animation has ended. Code
  // that needs the finished screen belongs in the second.
  EXPECT_THAT(d->calls, ElementsAre("will B"));
  env.advance(1);
  EXPECT_THAT(d->calls, ElementsAre("will B", "did B"));
}

// A screen that changes the stack while it appears (a chat whose group is
// gone pops itself): the change waits until the running transition has ended,
// then runs in full, and no view is left behind in the container.
TEST_F(ControllerTest, AChangeAskedForWhileAScreenAppearsWaitsForTheTransition) {
  struct Case {
    const char* name;
    bool push;  // B pushes C as it appears; otherwise B pops itself as it reappears
    bool animated;
  } cases[] = {
      {"pop while reappearing", false, false},
      {"animated pop while reappearing", false, true},
      {"push while appearing", true, false},
      {"animated push while appearing", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = make("A"), b = make("B"), cc = make("C");
    auto nav = NavigationController::withRoot(a);
    show(nav);
    ViewControllerPtr last;
    if (c.push) {
      // The hook runs from B's viewWillAppear, in the middle of the push that brings B in. The
      // inner push has to wait for that one to end.
      b->onWillAppear = [&] { nav->pushViewController(cc, c.animated); };
      nav->pushViewController(b, c.animated);
      last = cc;
    } else {
      nav->pushViewController(b, false);
      nav->pushViewController(cc, false);
      // A, B and C are stacked before the hook is set. B's first appearance would otherwise use
      // the hook up, and the reappearance would run without it.
      log.clear();
      // The inner pop returns B immediately although the change itself is carried out later. B is
      // already the top at this point, since C is leaving.
      b->onWillAppear = [&] { EXPECT_EQ(nav->popViewController(c.animated), b); };
      nav->popViewController(c.animated);
      last = a;
    }
    // One second covers both transitions, the outer one and the one that waited for it.
    env.advance(1);
    if (c.push) {
      // The second group of four calls starts after the first has ended. Had the inner push run at
      // once, B.willDisappear would come before B.didAppear.
      EXPECT_THAT(appearance(), ElementsAre("A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear",
                                            "B.willDisappear", "C.willAppear", "B.didDisappear", "C.didAppear"));
      EXPECT_THAT(nav->viewControllers(), ElementsAre(a, b, cc));
    } else {
      EXPECT_THAT(appearance(), ElementsAre("C.willDisappear", "B.willAppear", "C.didDisappear", "B.didAppear",
                                            "B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"));
      EXPECT_THAT(nav->viewControllers(), ElementsAre(a));
      EXPECT_EQ(b->parentViewController(), nullptr);
    }
    EXPECT_FALSE(nav->isTransitioning());
    auto container = nav->view()->subviews().front();
    // The container may hold the view of the final top and no other. A view left by the first
    // transition would show up as a second entry.
    EXPECT_THAT(container->subviews(), ElementsAre(last->view()));
    log.clear();
  }
}

}  // namespace
}  // namespace parlix::ui
