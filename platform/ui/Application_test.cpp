/*
 * Drives the application object through its public calls and checks what comes back: delegate
 * calls and notifications, expired tasks, opened URLs, window order, touch targets and view
 * frames. The fixture drops the shared application before and after each of its tests, so windows,
 * handlers and open tasks don't carry over, and time moves only when a test advances the task
 * environment. One helper is both delegate and notification observer and writes to a single list,
 * which lets a test assert the order between the two channels. The interface registry and the
 * named actions are tested at the end without that fixture.
 */
#include "platform/ui/Application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Device.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace parlix::ui {
namespace application_test {

using ::testing::ElementsAre;

// The environment is a member, so it exists before SetUp runs and outlives TearDown; the
// application is therefore dropped while the environment it ran under is still there.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::purgeSharedInstance(); }
  void TearDown() override { Application::purgeSharedInstance(); }
  base::test::TaskEnvironment env;
};

// Hears both the delegate calls and the notifications, in one list.
class StateLog : public ApplicationDelegate {
 public:
  std::vector<std::string> calls;
  std::vector<base::ScopedObservation> observations;
  // The callbacks capture this, so the log has to stay at one address: keep it in a shared_ptr and
  // don't copy it. Members are destroyed in reverse order, so the observations go before the list
  // their callbacks write to.
  StateLog() {
    auto& c = base::NotificationCenter::defaultCenter();
    // The launch-finished and memory-warning notifications are not observed, so a launch shows up
    // in the list as the delegate call alone, followed by the pair for becoming active.
    for (auto n : {kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                   kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification,
                   kApplicationWillTerminateNotification}) {
      observations.emplace_back(c, c.addObserver(std::string(n), nullptr,
                                                 [this](const base::Notification& x) { calls.push_back(x.name); }));
    }
  }
  bool didFinishLaunching(Application&, const nlohmann::json&) override {
    calls.push_back("didFinishLaunching");
    return true;
  }
  void willResignActive(Application&) override { calls.push_back("willResignActive"); }
  void didEnterBackground(Application&) override { calls.push_back("didEnterBackground"); }
  void willEnterForeground(Application&) override { calls.push_back("willEnterForeground"); }
  void didBecomeActive(Application&) override { calls.push_back("didBecomeActive"); }
  void willTerminate(Application&) override { calls.push_back("willTerminate"); }
  // Both arguments are folded into one entry, so a single string comparison checks the URL and its
  // source together.
  bool openURL(Application&, const std::string& url, const std::string& source, const nlohmann::json&) override {
    calls.push_back("openURL " + url + " from " + source);
    return true;
  }
};

// Each state step adds two entries, the delegate call and then its notification. Launch gives 3,
// entering the background from active gives 4 because it resigns active first, coming back gives
// 4, and resigning, becoming active and terminating give 2 each: 17 in all. Terminating from the
// active state adds no resign pair.
TEST_F(ApplicationTest, StateChangesCallTheDelegateThenPostTheNotification) {
  auto& app = Application::shared();
  auto log = std::make_shared<StateLog>();
  // The delegate must be set before launch, or didFinishLaunching would not reach the log.
  app.setDelegate(log);
  app.launch();
  EXPECT_EQ(app.applicationState(), ApplicationState::Active);
  app.enterBackground();
  EXPECT_EQ(app.applicationState(), ApplicationState::Background);
  app.enterBackground();  // no change, no calls
  app.enterForeground();
  app.resignActive();
  EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
  app.becomeActive();
  app.terminate();
  EXPECT_THAT(log->calls,
              ElementsAre("didFinishLaunching", "didBecomeActive", "UIApplicationDidBecomeActiveNotification",
                          "willResignActive", "UIApplicationWillResignActiveNotification", "didEnterBackground",
                          "UIApplicationDidEnterBackgroundNotification", "willEnterForeground",
                          "UIApplicationWillEnterForegroundNotification", "didBecomeActive",
                          "UIApplicationDidBecomeActiveNotification", "willResignActive",
                          "UIApplicationWillResignActiveNotification", "didBecomeActive",
                          "UIApplicationDidBecomeActiveNotification", "willTerminate",
                          "UIApplicationWillTerminateNotification"));
}

TEST_F(ApplicationTest, BackgroundTasksExpireAfterTheTimeLimitUnlessEnded) {
  auto& app = Application::shared();
  app.launch();
  std::vector<std::string> expired;
  // Declared ahead of the handlers because the first one captures its own identifier by reference;
  // it is read only at expiry, long after the assignment.
  BackgroundTaskIdentifier a = 0, b = 0;
  a = app.beginBackgroundTask([&] {
    expired.push_back("a");
    app.endBackgroundTask(a);
  });
  b = app.beginBackgroundTask([&] { expired.push_back("b"); });
  EXPECT_NE(a, kInvalidBackgroundTask);
  EXPECT_NE(a, b);
  env.advance(Application::kBackgroundTimeLimit * 2);  // in the foreground nothing expires
  EXPECT_TRUE(expired.empty());
  app.enterBackground();
  env.advance(100);
  EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), Application::kBackgroundTimeLimit - 100);
  // Ended with 500 seconds left, so this task's handler must never run, although the clock goes on
  // for the other one.
  app.endBackgroundTask(b);
  // 100 + 499.999 = 599.999 seconds in the background, just short of the limit; the next 0.001
  // reaches 600 and fires the handler.
  env.advance(Application::kBackgroundTimeLimit - 100 - 0.001);
  EXPECT_TRUE(expired.empty());
  env.advance(0.001);
  EXPECT_THAT(expired, ElementsAre("a"));
  // Zero because one task was ended by the test and the other ended itself inside its expiry
  // handler.
  EXPECT_EQ(app.openBackgroundTaskCount(), 0u);
  // Coming back stops the clock; a new stay in the background starts it again.
  auto c = app.beginBackgroundTask([&] { expired.push_back("c"); });
  app.enterForeground();
  // Longer than the 600 second limit, so a clock still running from the earlier stay would expire
  // the new task here.
  env.advance(1000);
  app.enterBackground();
  env.advance(Application::kBackgroundTimeLimit);
  EXPECT_THAT(expired, ElementsAre("a", "c"));
  app.endBackgroundTask(c);
}

TEST_F(ApplicationTest, OpensOnlyRegisteredSchemesAndHandsIncomingUrlsToTheDelegate) {
  auto& app = Application::shared();
  auto log = std::make_shared<StateLog>();
  app.setDelegate(log);
  std::vector<std::string> handled;
  app.registerURLScheme("tel", [&](const std::string& url) {
    handled.push_back(url);
    return true;
  });
  // The handler was registered as "tel", so this also pins that the scheme is matched without
  // regard to case.
  EXPECT_TRUE(app.canOpenURL("TEL:10086"));
  EXPECT_FALSE(app.canOpenURL("weixin://x"));
  EXPECT_FALSE(app.canOpenURL("no scheme"));
  EXPECT_TRUE(app.openURL("tel:10086"));
  EXPECT_FALSE(app.openURL("weixin://x"));
  // The refused weixin URL must leave no trace: only URLs that were really opened are recorded.
  EXPECT_THAT(app.openedURLs(), ElementsAre("tel:10086"));
  EXPECT_THAT(handled, ElementsAre("tel:10086"));
  // No handler is registered for the parlix scheme; incoming URLs go to the delegate and don't
  // depend on the scheme table. The application need not have been launched either.
  EXPECT_TRUE(app.handleOpenURL("parlix://user/42", "com.example.other"));
  EXPECT_EQ(log->calls.back(), "openURL parlix://user/42 from com.example.other");
}

TEST_F(ApplicationTest, WindowsAreOrderedByLevelAndTouchesGoToTheFrontOne) {
  auto& app = Application::shared();
  auto main = Window::make();
  auto alert = Window::make();
  // Only 20 points high, so the touches at y = 250 miss it, although its level is above the main
  // window's.
  auto banner = Window::make(Rect(0, 0, 320, 20));
  alert->setWindowLevel(kWindowLevelAlert);
  banner->setWindowLevel(kWindowLevelStatusBar);
  main->makeKeyAndVisible();
  alert->setHidden(false);
  banner->setHidden(false);
  // Creation order was main, alert, banner; the result follows the levels instead.
  EXPECT_THAT(app.windows(), ElementsAre(main, banner, alert));
  // Showing a window with setHidden(false) does not make it key, even when its level is higher.
  EXPECT_EQ(app.keyWindow(), main);

  struct Tracker : View {
    using View::View;
    int touches = 0;
    void touchesBegan(const TouchSet&, const Event*) override { ++touches; }
  };
  auto mainView = std::make_shared<Tracker>(main->bounds());
  // Spans x 25 to 295 and y 200 to 300, which contains the point (160, 250) used below.
  auto alertView = std::make_shared<Tracker>(Rect(25, 200, 270, 100));
  main->addSubview(mainView);
  alert->addSubview(alertView);
  alert->setUserInteractionEnabled(true);
  // Makes a fresh touch with no window set, so sendEvent has to choose one by hit testing. The
  // touch is returned so that the caller can read which window was chosen.
  auto touchAt = [&](Point p) {
    auto t = std::make_shared<Touch>();
    t->windowLocation = p;
    Event e;
    e.allTouches = {t};
    app.sendEvent(e);
    return t;
  };
  // The alert window covers the screen: even outside its box it takes the touch.
  auto t1 = touchAt({160, 250});
  EXPECT_EQ(t1->window.lock(), alert);
  EXPECT_EQ(alertView->touches, 1);
  alert->setHidden(true);
  auto t2 = touchAt({160, 250});
  EXPECT_EQ(t2->window.lock(), main);
  EXPECT_EQ(mainView->touches, 1);
  app.beginIgnoringInteractionEvents();
  touchAt({160, 250});
  // Still 1: the touch sent while events were ignored was dropped, not delivered.
  EXPECT_EQ(mainView->touches, 1);
  app.endIgnoringInteractionEvents();
}

TEST_F(ApplicationTest, InCallStatusBarPushesRootViewsDownWhileShown) {
  auto& app = Application::shared();
  auto window = Window::make();
  auto root = std::make_shared<ViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  // Taken while the bar has its usual height, as the baseline for the frames below.
  const Rect full = window->bounds();
  EXPECT_EQ(root->view()->frame(), full) << "the usual bar adds nothing";

  app.setStatusBarHeight(40);
  EXPECT_EQ(app.statusBarFrame(), Rect(0, 0, 320, 40));
  // The application frame starts below the whole bar, at 40, but the root view moves only by the
  // excess over the usual height, 40 - 20 = 20, and loses the same 20 in height.
  EXPECT_EQ(Screen::mainScreen().applicationFrame(), Rect(0, 40, 320, full.height() - 40));
  EXPECT_EQ(root->view()->frame(), Rect(0, 20, full.width(), full.height() - 20));
  app.setStatusBarHidden(true);
  EXPECT_EQ(root->view()->frame(), full) << "a hidden bar takes no room";
  app.setStatusBarHidden(false);
  EXPECT_EQ(root->view()->frame(), Rect(0, 20, full.width(), full.height() - 20));

  // A root set while the tall bar shows starts below it; the call ending gives the room back.
  auto other = std::make_shared<ViewController>();
  window->setRootViewController(other);
  EXPECT_EQ(other->view()->frame(), Rect(0, 20, full.width(), full.height() - 20));
  app.setStatusBarHeight(Application::kStatusBarHeight);
  EXPECT_EQ(other->view()->frame(), full);
  window->setRootViewController(nullptr);
}

TEST_F(ApplicationTest, StatusBarAndDeviceDefaults) {
  auto& app = Application::shared();
  EXPECT_EQ(app.statusBarFrame(), Rect(0, 0, 320, 20));
  app.setStatusBarHidden(true);
  EXPECT_TRUE(app.statusBarFrame().isEmpty());
  auto& device = Device::currentDevice();
  EXPECT_EQ(device.systemVersion, "7.0");
  EXPECT_EQ(device.systemMajorVersion(), 7);
  int changes = 0;
  // Declared after the counter its callback captures by reference, so it is destroyed first.
  base::ScopedObservation obs(base::NotificationCenter::defaultCenter(),
                              base::NotificationCenter::defaultCenter().addObserver(
                                  std::string(kDeviceProximityStateDidChangeNotification), nullptr,
                                  [&](const base::Notification&) { ++changes; }));
  device.setProximityState(true);  // monitoring off: nothing
  EXPECT_FALSE(device.proximityState());
  device.setProximityMonitoringEnabled(true);
  device.setProximityState(true);
  device.setProximityState(true);
  device.setProximityState(false);
  // Four calls, two changes: the first came with monitoring off, and the repeated true changed
  // nothing.
  EXPECT_EQ(changes, 2);
  // The device is a separate shared object that the fixture does not drop; purging it keeps the
  // monitoring switched on here from reaching later tests. The reference above must not be used
  // after this.
  Device::purgeSharedInstance();
}

TEST(InterfaceRegistryTest, BuildsRegisteredInterfacesOfTheRightType) {
  auto& registry = InterfaceRegistry::shared();
  int built = 0;
  registry.registerBuilder("ConversationCell", [&] {
    ++built;
    auto cell = std::make_shared<View>(Rect(0, 0, 320, 60));
    auto name = std::make_shared<Label>(Rect(60, 10, 200, 20));
    name->setTag(1);
    cell->addSubview(name);
    return cell;
  });
  auto cell = loadInterface<View>("ConversationCell");
  ASSERT_NE(cell, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<Label>(cell->viewWithTag(1)), nullptr);
  // The first cell is still held, so the second cannot reuse its address and the comparison is
  // reliable.
  EXPECT_NE(loadInterface<View>("ConversationCell"), cell);  // a new object each time
  // Counted before the load with the wrong type, so the test does not fix whether the builder runs
  // in that case.
  EXPECT_EQ(built, 2);
  EXPECT_EQ(loadInterface<ViewController>("ConversationCell"), nullptr);  // another type
  EXPECT_EQ(loadInterface<View>("Missing"), nullptr);
  // The registry is shared and the builder captures a local counter by reference, so it must be
  // removed before the test returns.
  registry.unregisterBuilder("ConversationCell");
  EXPECT_FALSE(registry.has("ConversationCell"));
}

// A trailing colon is part of the name, as in "delete:". The delete action is set and removed but
// never performed, so only "profile" lands in the list.
TEST(NamedActionsTest, PerformsByNameAndReportsUnknownNames) {
  NamedActions actions;
  std::vector<std::string> done;
  actions.set("delete:", [&] { done.push_back("delete"); });
  actions.set("openProfile", [&] { done.push_back("profile"); });
  EXPECT_TRUE(actions.has("delete:"));
  EXPECT_TRUE(actions.perform("openProfile"));
  EXPECT_FALSE(actions.perform("copy:"));
  actions.set("delete:", nullptr);  // an empty action removes the name
  EXPECT_FALSE(actions.has("delete:"));
  EXPECT_THAT(done, ElementsAre("profile"));
  EXPECT_THAT(actions.names(), ElementsAre("openProfile"));
}

}  // namespace
}  // namespace parlix::ui
