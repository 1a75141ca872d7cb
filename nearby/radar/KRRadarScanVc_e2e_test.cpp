// The radar against the local service: the signed-in client holds the radar
// screen's button at a fix while two other users hold theirs near it; both
// appear in the grid over the channel, once each, and letting go ends the
// search on the service, so a later holder finds nobody.

#include <gtest/gtest.h>

#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "data/test/MsgManagerServiceTest.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/radar/KRNearbyUserView.h"
#include "nearby/radar/KRRadarScanVc.h"
#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "testing/AnswerCount.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_radar_scan_vc_e2e_test {

using nlohmann::json;

// The account signed in on the client under test, user A below; its start request must carry kUid
// as the id.
constexpr const char* kAccount = "13800000095";
constexpr const char* kUid = "20095";

class RadarEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("radar", {{kAccount, "pass-a", kUid, "阿明"},
                                {"13800000096", "pass-b", "20096", "小林"},
                                {"13800000097", "pass-c", "20097", "Mei"},
                                {"13800000098", "pass-d", "20098", "Dan"}});
    // A fatal failure inside startWithAccounts returns only from that function, so it is checked
    // here before anything relies on the service.
    if (HasFatalFailure()) return;
    installNearbyScreens();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pass-a", kUid));
    // The message database is waited for, so that no hold begins before the sign-in has brought it
    // up.
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    // Both counters are set up before the first hold, so each count starts from zero and the test
    // can wait for exactly one answer.
    starts_.emplace(host_->api(), "GET", "/recommend/realtime/start");
    ends_.emplace(host_->api(), "GET", "/recommend/realtime/end");
    ASSERT_TRUE(starts_->wrapped() && ends_->wrapped());
    ui::Screen::mainScreen().setSize({320, 568});
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The screen is let go before the shared location objects are purged, because its destructor
    // may still have to stop a search.
    screen_.reset();
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    KRScreenFactories::resetForTesting();
    KRRadarScanView::setNearbyUserViewMaker(nullptr);
    net::Reachability::setTestStatus(std::nullopt);
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    MsgManagerServiceTest::TearDown();
  }
  // Another user holding their own radar at `where`: the service's "matches".
  json holdAs(const std::string& uid, const std::string& path, const httplib::Params& where) {
    // The session is opened straight in the service's store, so the other users need no client or
    // sign-in of their own.
    const std::string token = host_->store().openSession(uid).token;
    httplib::Client client("127.0.0.1", host_->apiPort());
    client.set_read_timeout(10, 0);
    httplib::Params params = where;
    params.emplace("id", uid);
    params.emplace("type", "0");
    auto reply = client.Get(path, params, {{"Authorization", "MAuth " + token}});
    // No reply gives a null json. Reading "matches" from it yields null, which equals no number,
    // so the caller's expectation fails instead of the test crashing.
    if (!reply) return nullptr;
    auto parsed = base::json::parse(reply->body).value_or(json::object());
    return base::json::dictForKey(parsed, "result");
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<KRRadarScanVc> screen_;
  // What the others' holds meet is what the service did with A's: counted by answers.
  std::optional<test::AnswerCount> starts_, ends_;
};

// A is the client's user, B, C and D are 20096, 20097 and 20098. B and C never end their holds, so
// they go on counting: B meets A (1), C meets A and B (2), and D, after A has let go, meets B and
// C (2).
TEST_F(RadarEndToEndTest, PeopleHoldingNearbyAtTheSameMomentAppearOnceAndLettingGoEndsTheSearch) {
  auto vc = KRScreenFactories::make(KRScreenFactories::kRadarScan);
  vc->setHidesBottomBarWhenPushed(true);
  nav_->pushViewController(vc, false);
  driver_.settle();
  screen_ = std::dynamic_pointer_cast<KRRadarScanVc>(vc);
  ASSERT_TRUE(screen_);
  const ui::Point button = uitest::UIDriver::screenCenterOf(*screen_->addFriendBtn);

  auto finger = driver_.touchDown(button);
  // The fix is injected only once the press has led to a position request, so that there is a
  // request for it to answer.
  ASSERT_TRUE(waitTicking([] { return geo::LocationManager::shared().pendingRequestCount() > 0; }));
  geo::LocationManager::shared().injectFix({39.915, 116.404});
  // Waits for the service's answer, not just the sending: were B to hold before A was registered,
  // B would find 0 matches instead of 1.
  ASSERT_TRUE(waitTicking([&] { return (*starts_)() == 1; }));
  const auto start = host_->api().requests("/recommend/realtime/start").back();
  // The position is copied from A's own request, so the others hold at exactly the coordinates the
  // service received for A.
  httplib::Params where;
  for (const auto& [k, v] : start.queryItems) {
    if (k == "longitude" || k == "latitude") where.emplace(k, v);
    if (k == "id") EXPECT_EQ(v, kUid);
    if (k == "type") EXPECT_EQ(v, "0");
  }
  // Without both coordinates the holds below would not be at A's position, and their counts would
  // mean nothing.
  ASSERT_EQ(where.size(), 2u);

  EXPECT_EQ(holdAs("20096", "/recommend/realtime/start", where)["matches"], 1);
  EXPECT_EQ(holdAs("20097", "/recommend/realtime/start", where)["matches"], 2) << "A and B";
  auto grid = [&] { return std::dynamic_pointer_cast<KRNearbyUserView>(screen_->addFriendContainerView->nearbyUsersView()); };
  // The matches reach the client separately from the replies to B and C, so the grid is polled
  // until both are in.
  ASSERT_TRUE(waitTicking([&] {
    return screen_->addFriendContainerView->currentItemCount() == 2;
  }));
  driver_.settle();
  EXPECT_TRUE(grid()->itemForId("20096"));
  EXPECT_TRUE(grid()->itemForId("20097"));
  EXPECT_TRUE(driver_.isShowing("小林"));
  EXPECT_TRUE(driver_.isShowing("Mei"));

  driver_.touchUp(finger, button);
  // D may hold only after the end has been answered; otherwise A could still be counted and D
  // would get 3.
  ASSERT_TRUE(waitTicking([&] { return (*ends_)() == 1; }));
  EXPECT_EQ(holdAs("20098", "/recommend/realtime/start", where)["matches"], 2) << "B and C, no longer A";
  // Gives a late match for D a second to arrive; the count would then be 3.
  tickFor(1);
  EXPECT_EQ(screen_->addFriendContainerView->currentItemCount(), 2) << "nothing is added after the release";
}

}  // namespace kr_radar_scan_vc_e2e_test
}  // namespace parlix
