// The full-screen radar as a person uses it: opened from the screen
// factories as the list menu opens it, the button held and let go, matches
// coming in while held, an item's preview and its action, and leaving the
// screen in the middle of a hold. PNGs: the radar held with matches, the
// grid after the release, an open preview.

#include "nearby/radar/KRRadarScanVc.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/KRStatusBarUtils.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "data/KRMsgManager.h"
#include "data/test/SignedInDataTest.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/radar/KRNearbyUserCell.h"
#include "nearby/radar/KRNearbyUserPreView.h"
#include "nearby/radar/KRNearbyUserView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_radar_scan_vc_test {

using nlohmann::json;

std::shared_ptr<KRMsgItemInfo> match(const std::string& id, const std::string& name, const std::string& kind = "user") {
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgType = KRMsgType::kEventBody;
  msg->senderUserId = "3";
  json action = {{"href", "api://graph/following/add"},
                 {"parameters", json::array({{{"name", "uid"}, {"value", id}}})},
                 {"status", 1},
                 {"label", "加为好友"},
                 {"lable_after_processed", "已加为好友"}};
  msg->setMsgBody(json{{"id", KRMsgType::kEventBody},
                       {"body",
                        {{"type", kind == "group" ? "realtime_recommend_group" : "realtime_recommend_user"},
                         {"source", {{"id", id}, {"desc", name}, {"type", kind}}},
                         {"action", action}}}}
                      .dump());
  return msg;
}

void post(const std::shared_ptr<KRMsgItemInfo>& msg) {
  base::NotificationCenter::defaultCenter().post(KRMsgManager::kNearbyUserNotification, nullptr, nullptr, msg);
}

class KRRadarScanVcTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    uitest::UIDriver::resetUIState();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    // Positions in the order they are free: the pictures are the same every run.
    KRNearbyUserView::setRandomIndexForTesting([](size_t count) { return count / 2; });
    installNearbyScreens();
    ui::Screen::mainScreen().setSize({320, 568});
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    screen.reset();
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    KRScreenFactories::resetForTesting();
    KRRadarScanView::setNearbyUserViewMaker(nullptr);
    KRNearbyUserView::setRandomIndexForTesting(nullptr);
    net::Reachability::setTestStatus(std::nullopt);
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
    uitest::UIDriver::resetUIState();
    KRMsgManager::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }
  // As the list menu opens it: made by the factories, pushed without the tab bar.
  void open() {
    auto vc = KRScreenFactories::make(KRScreenFactories::kRadarScan);
    vc->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(vc, true);
    driver.settle();
    screen = std::dynamic_pointer_cast<KRRadarScanVc>(vc);
  }
  ui::Point buttonCentre() const { return uitest::UIDriver::screenCenterOf(*screen->addFriendBtn); }
  void fix() {
    geo::LocationManager::shared().injectFix({39.915, 116.404});
    env_.runUntilIdle();
  }
  std::shared_ptr<KRNearbyUserView> grid() const {
    return std::dynamic_pointer_cast<KRNearbyUserView>(screen->addFriendContainerView->nearbyUsersView());
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<KRRadarScanVc> screen;
};

TEST_F(KRRadarScanVcTest, HoldingFindsPeopleWhoAreShownAndActedOnFromThePreview) {
  open();
  ASSERT_TRUE(screen) << "the radar screen, not a placeholder";
  auto radar = screen->addFriendContainerView;
  ASSERT_TRUE(radar);
  EXPECT_EQ(radar->superview(), screen->view());
  EXPECT_TRUE(screen->prefersStatusBarHidden());
  EXPECT_FALSE(screen->titleNavBar);
  EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);
  EXPECT_TRUE(driver.isShowing(KRRadarScanVc::kHint));
  EXPECT_TRUE(driver.isShowing(KRRadarScanView::kExitTitle));

  // Held: the search starts once the fix is there; people holding nearby appear.
  auto finger = driver.touchDown(buttonCentre());
  EXPECT_TRUE(radar->isSearching());
  EXPECT_TRUE(radar->sweepView()->isAnimating());
  fix();
  ASSERT_EQ(sentTo("/recommend/realtime/start").size(), 1u);
  post(match("20002", "小林"));
  post(match("g9", "周末爬山群", "group"));
  post(match("20003", "Mei"));
  post(match("20002", "小林"));
  driver.settle();
  ASSERT_EQ(radar->currentItemCount(), 3);
  EXPECT_TRUE(driver.isShowing("小林"));
  EXPECT_TRUE(driver.isShowing("(群)周末爬山群"));
  EXPECT_TRUE(driver.isShowing(KRRadarScanView::kSearchingNote));
  uitest::keepScreenshot(driver, "radar-holding");

  // Let go: the search ends, the grid stays, the hint does not come back over it.
  driver.touchUp(finger, buttonCentre());
  EXPECT_EQ(sentTo("/recommend/realtime/end").size(), 1u);
  EXPECT_FALSE(radar->isSearching());
  driver.settle();
  EXPECT_TRUE(screen->hintLabel()->isHidden());
  EXPECT_TRUE(driver.isShowing("Mei"));
  post(match("20004", "Late"));
  EXPECT_FALSE(driver.isShowing("Late")) << "only while held";
  uitest::keepScreenshot(driver, "radar-grid");

  // The preview of one of them, with the match's action.
  auto item = grid()->itemForId("20002");
  ASSERT_TRUE(item);
  auto cell = grid()->nearbyUsersGridView->cellForItemAtIndex(grid()->indexOf(*item));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(driver.tap(cell));
  driver.settle();
  auto preview = grid()->openPreview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->superview(), screen->view()) << "over the whole screen";
  EXPECT_TRUE(driver.isShowing("加为好友"));
  uitest::keepScreenshot(driver, "radar-preview");

  ASSERT_TRUE(driver.tap("加为好友"));
  auto follow = sentTo("/graph/following/add");
  ASSERT_EQ(follow.size(), 1u);
  auto badge = std::dynamic_pointer_cast<KRNearbyUserCell>(cell)->actionButton;
  EXPECT_EQ(badge->imageForState(ui::ControlState::Normal), ui::Image::named(KRNearbyUserCell::kFillerBadge));
  ASSERT_NO_FATAL_FAILURE(answer(follow[0].tag, json{{"apistatus", 1}, {"result", json::object()}}));
  driver.settle();
  EXPECT_FALSE(preview->superview());
  badge = std::dynamic_pointer_cast<KRNearbyUserCell>(
              grid()->nearbyUsersGridView->cellForItemAtIndex(grid()->indexOf(*item)))
              ->actionButton;
  EXPECT_EQ(badge->imageForState(ui::ControlState::Normal), ui::Image::named(KRNearbyUserCell::kCheckedBadge));

  // "退出" pops the screen and gives the status bar its style back.
  ASSERT_TRUE(driver.tap(KRRadarScanView::kExitTitle));
  driver.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::Default);
}

// A device without a position: a hold asks for nothing and, after the wait,
// says no one was found; letting go ends it.
TEST_F(KRRadarScanVcTest, AHoldOnADeviceWithoutAPositionAsksNothingAndSaysNoOneWasFound) {
  geo::LocationManager::shared().setDevicePosition(std::nullopt);
  open();
  ASSERT_TRUE(screen);
  auto finger = driver.touchDown(buttonCentre());
  env_.advance(KRRadarScanView::kNoOneDelay);
  driver.settle();
  EXPECT_TRUE(sentTo("/recommend/realtime/start").empty());
  EXPECT_TRUE(driver.isShowing(KRRadarScanView::kNoOneNote));
  uitest::keepScreenshot(driver, "radar-no-position");
  driver.touchUp(finger, buttonCentre());
  driver.settle();
  EXPECT_FALSE(screen->addFriendContainerView->isSearching());
}

TEST_F(KRRadarScanVcTest, LeavingTheScreenEndsAHold) {
  const struct {
    const char* what;
    bool dropScreen;  // popped and gone, or only covered by another screen
  } cases[] = {{"popped and gone", true}, {"covered by a pushed screen", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sent_.clear();
    open();
    ASSERT_TRUE(screen);
    auto finger = driver.touchDown(buttonCentre());
    fix();
    ASSERT_EQ(sentTo("/recommend/realtime/start").size(), 1u);
    if (c.dropScreen) {
      std::weak_ptr<KRRadarScanVc> gone = screen;
      nav->popViewController(false);
      driver.settle();
      screen.reset();
      finger.reset();
      EXPECT_TRUE(gone.expired());
    } else {
      nav->pushViewController(std::make_shared<ui::ViewController>(), false);
      driver.settle();
      EXPECT_FALSE(screen->addFriendContainerView->isSearching());
      nav->popToRootViewController(false);
      driver.settle();
      finger.reset();
      screen.reset();
    }
    EXPECT_EQ(sentTo("/recommend/realtime/end").size(), 1u);
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
  }
}

}  // namespace kr_radar_scan_vc_test
}  // namespace parlix
