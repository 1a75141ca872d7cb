// The hold-together radar across two users on the local service: A holds
// the radar screen's button at a fix while B holds at the same spot; each
// finds the other. A follows B from the preview: the badge shows the
// request running, then done, and the service holds the follow.
#include <gtest/gtest.h>

#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "data/KRMsgManager.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/radar/KRNearbyUserCell.h"
#include "nearby/radar/KRNearbyUserPreView.h"
#include "nearby/radar/KRNearbyUserView.h"
#include "nearby/radar/KRRadarScanVc.h"
#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace radar_together_e2e_test {

using nlohmann::json;

constexpr const char* kAccountA = "13900000075";
constexpr const char* kUidA = "30075";
constexpr const char* kUidB = "30076";
constexpr geo::Coordinate kFix{39.9150, 116.4040};

class RadarTogetherEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    LocalServiceTest::SetUp();
    startService({});
    auto& store = host_->store();
    store.putAccount({kAccountA, "pass-a", kUidA});
    store.updateUser(kUidA, {{"name", "阿明"}});
    store.putAccount({"13900000076", "pass-b", kUidB});
    store.updateUser(kUidB, {{"name", "小林"}});
    installNearbyScreens();
    KRNearbyUserView::setRandomIndexForTesting([](size_t count) { return count / 2; });
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    ui::Screen::mainScreen().setSize({320, 568});
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    signIn(kAccountA, "pass-a", kUidA);
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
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
    env_.runUntilIdle();
    manager_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    KRRadarScanView::setNearbyUserViewMaker(nullptr);
    KRNearbyUserView::setRandomIndexForTesting(nullptr);
    net::Reachability::setTestStatus(std::nullopt);
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    LocalServiceTest::TearDown();
    KRShellHooks::reset();
  }
  // B holding its radar where A's request said A is; the service's answer.
  json holdAsB(const httplib::Params& where) {
    const std::string token = host_->store().openSession(kUidB).token;
    httplib::Client client("127.0.0.1", host_->apiPort());
    client.set_read_timeout(10, 0);
    httplib::Params params = where;
    params.emplace("id", kUidB);
    params.emplace("type", "0");
    auto reply = client.Get("/recommend/realtime/start", params, {{"Authorization", "MAuth " + token}});
    if (!reply) return nullptr;
    return base::json::dictForKey(base::json::parse(reply->body).value_or(json::object()), "result");
  }
  size_t requests(const std::string& path) { return host_->api().requests(path).size(); }
  bool waitTicking(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      env_.runUntilIdle();
      if (done()) return true;
      ::usleep(10000);
      env_.advance(0.02);
    }
    return done();
  }
  std::shared_ptr<KRNearbyUserView> grid() const {
    return std::dynamic_pointer_cast<KRNearbyUserView>(screen->addFriendContainerView->nearbyUsersView());
  }
  std::shared_ptr<ui::Image> badgeOf(const KRMsgItemInfo& item) const {
    auto cell = std::dynamic_pointer_cast<KRNearbyUserCell>(
        grid()->nearbyUsersGridView->cellForItemAtIndex(grid()->indexOf(item)));
    return cell ? std::const_pointer_cast<ui::Image>(cell->actionButton->imageForState(ui::ControlState::Normal))
                : nullptr;
  }

  std::shared_ptr<KRMsgManager> manager_;
  uitest::UIDriver driver{env_};
  std::shared_ptr<KRRadarScanVc> screen;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

TEST_F(RadarTogetherEndToEndTest, AAndBHoldTogetherFindEachOtherAndAFollowsBFromThePreview) {
  auto vc = KRScreenFactories::make(KRScreenFactories::kRadarScan);
  vc->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(vc, false);
  driver.settle();
  screen = std::dynamic_pointer_cast<KRRadarScanVc>(vc);
  ASSERT_TRUE(screen);
  const ui::Point button = uitest::UIDriver::screenCenterOf(*screen->addFriendBtn);
  auto finger = driver.touchDown(button);
  ASSERT_TRUE(waitTicking([] { return geo::LocationManager::shared().pendingRequestCount() > 0; }));
  geo::LocationManager::shared().injectFix(kFix);
  ASSERT_TRUE(waitTicking([&] { return requests("/recommend/realtime/start") == 1; }));
  const auto start = host_->api().requests("/recommend/realtime/start").back();
  httplib::Params where;
  for (const auto& [k, v] : start.queryItems)
    if (k == "longitude" || k == "latitude") where.emplace(k, v);
  ASSERT_EQ(where.size(), 2u);

  EXPECT_EQ(holdAsB(where)["matches"], 1) << "B finds A";
  ASSERT_TRUE(waitTicking([&] { return screen->addFriendContainerView->currentItemCount() == 1; })) << "A finds B";
  driver.touchUp(finger, button);
  ASSERT_TRUE(waitTicking([&] { return requests("/recommend/realtime/end") == 1; }));
  driver.settle();
  auto item = grid()->itemForId(kUidB);
  ASSERT_TRUE(item);
  EXPECT_TRUE(driver.isShowing("小林"));

  auto cell = grid()->nearbyUsersGridView->cellForItemAtIndex(grid()->indexOf(*item));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(driver.tap(cell));
  driver.settle();
  ASSERT_TRUE(grid()->openPreview());
  uitest::keepScreenshot(driver, "radar-together-preview");
  ASSERT_TRUE(driver.tap("加为好友"));
  EXPECT_EQ(badgeOf(*item), ui::Image::named(KRNearbyUserCell::kFillerBadge)) << "while the request runs";
  ASSERT_TRUE(waitTicking([&] { return badgeOf(*item) == ui::Image::named(KRNearbyUserCell::kCheckedBadge); }));
  EXPECT_EQ(host_->store().followings(kUidA), std::vector<std::string>{kUidB});
}

}  // namespace radar_together_e2e_test
}  // namespace parlix
