// The hold-together radar across users on the local service: A holds the
// radar screen's button at a fix while another user holds at the same spot;
// each finds the other. A follows from the preview: the badge shows the
// request running, then done, and the service holds the follow; a follow
// the service refuses (A is on the other's blacklist) takes the badge away.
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
#include "app/test/PersonJourneyTest.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace radar_together_e2e_test {

using nlohmann::json;

// Lets A hold the radar button on the real screen while a second user takes part through plain
// HTTP requests, then follows that user from the preview. holdAs plays the other side with the
// position read from A's own request. The test runs two cases in one sign-in, a follow that is
// held and one that is refused, with a new radar screen for each. The service keeps its state
// between them, so request counts are taken relative to the start of a case.
constexpr const char* kAccountA = "13900000075";
constexpr const char* kUidA = "30075";
constexpr const char* kUidB = "30076";
constexpr const char* kUidC = "30077";
constexpr geo::Coordinate kFix{39.9150, 116.4040};

class RadarTogetherEndToEndTest : public test::PersonJourneyTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startJourney());
    putPerson(kAccountA, "pass-a", kUidA, {{"name", "阿明"}});
    putPerson("13900000076", "pass-b", kUidB, {{"name", "小林"}});
    putPerson("13900000077", "pass-c", kUidC, {{"name", "大川"}});
    installNearbyScreens();
    // Replaces the random choice with the middle index, for instance 2 of 5, so that the layout
    // and the screenshot come out the same on every run.
    KRNearbyUserView::setRandomIndexForTesting([](size_t count) { return count / 2; });
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    ui::Screen::mainScreen().setSize({320, 568});
    ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, "pass-a", kUidA));
    // A plain controller forms the root, so that a case can push its radar screen and pop back to
    // an empty stack.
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
    signOut();
    KRScreenFactories::resetForTesting();
    KRRadarScanView::setNearbyUserViewMaker(nullptr);
    KRNearbyUserView::setRandomIndexForTesting(nullptr);
    net::Reachability::setTestStatus(std::nullopt);
    endJourney();
  }
  // `uid` holding its radar where A's request said A is; the service's answer.
  json holdAs(const std::string& uid, const httplib::Params& where, const char* path = "/recommend/realtime/start") {
    // A session of the other user's own, opened in the store, lets this request run while A stays
    // signed in on the device.
    const std::string token = host_->store().openSession(uid).token;
    httplib::Client client("127.0.0.1", host_->apiPort());
    client.set_read_timeout(10, 0);
    httplib::Params params = where;
    params.emplace("id", uid);
    params.emplace("type", "0");
    auto reply = client.Get(path, params, {{"Authorization", "MAuth " + token}});
    // Without a reply the result is a JSON null. Reading "matches" from it gives null again, so
    // the caller's comparison with 1 fails instead of throwing.
    if (!reply) return nullptr;
    return base::json::dictForKey(base::json::parse(reply->body).value_or(json::object()), "result");
  }
  size_t requests(const std::string& path) { return host_->api().requests(path).size(); }
  std::shared_ptr<KRNearbyUserView> grid() const {
    return std::dynamic_pointer_cast<KRNearbyUserView>(screen->addFriendContainerView->nearbyUsersView());
  }
  // Looks the cell up anew at each call, through the item's index, and so follows the grid if it
  // gives the item another cell.
  std::shared_ptr<KRNearbyUserCell> cellOf(const KRMsgItemInfo& item) const {
    return std::dynamic_pointer_cast<KRNearbyUserCell>(
        grid()->nearbyUsersGridView->cellForItemAtIndex(grid()->indexOf(item)));
  }
  // The image is compared by pointer with what ui::Image::named returns for a badge's name. No
  // cell and no image both give null.
  std::shared_ptr<ui::Image> badgeOf(const KRMsgItemInfo& item) const {
    auto cell = cellOf(item);
    return cell ? std::const_pointer_cast<ui::Image>(cell->actionButton->imageForState(ui::ControlState::Normal))
                : nullptr;
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<KRRadarScanVc> screen;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

// The order of the cases matters: the follow of B made in the first is still held in the second,
// where the list of followings must stay at B alone.
TEST_F(RadarTogetherEndToEndTest, AAndAnotherHoldTogetherFindEachOtherAndAActsFromThePreview) {
  const struct {
    const char* what;
    const char* other;
    bool blocksA;  // the other user has A on the blacklist: the service refuses the follow
  } cases[] = {{"the follow is held", kUidB, false}, {"a refused follow removes the badge", kUidC, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.blocksA) ASSERT_TRUE(host_->store().addToBlacklist(c.other, kUidA));
    const size_t starts = requests("/recommend/realtime/start");
    const size_t ends = requests("/recommend/realtime/end");
    auto vc = KRScreenFactories::make(KRScreenFactories::kRadarScan);
    vc->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(vc, false);
    driver.settle();
    screen = std::dynamic_pointer_cast<KRRadarScanVc>(vc);
    ASSERT_TRUE(screen);
    const ui::Point button = uitest::UIDriver::screenCenterOf(*screen->addFriendBtn);
    // The finger stays down until both sides have found each other; touchUp at the same point is
    // what ends A's hold.
    auto finger = driver.touchDown(button);
    ASSERT_TRUE(waitTicking([] { return geo::LocationManager::shared().pendingRequestCount() > 0; }));
    geo::LocationManager::shared().injectFix(kFix);
    // Checked before holdAs runs, because the other user's request goes to the same path and would
    // raise the count too.
    ASSERT_TRUE(waitTicking([&] { return requests("/recommend/realtime/start") == starts + 1; }));
    const auto start = host_->api().requests("/recommend/realtime/start").back();
    httplib::Params where;
    // The position is copied from A's request and not from kFix, so the other user stands where
    // the service was told A is, whatever the app did to the fix. The size check below catches a
    // coordinate that is missing or given twice.
    for (const auto& [k, v] : start.queryItems)
      if (k == "longitude" || k == "latitude") where.emplace(k, v);
    ASSERT_EQ(where.size(), 2u);

    EXPECT_EQ(holdAs(c.other, where)["matches"], 1) << "the other finds A";
    ASSERT_TRUE(waitTicking([&] { return screen->addFriendContainerView->currentItemCount() == 1; }))
        << "A finds the other";
    driver.touchUp(finger, button);
    // This end can only be A's, as the other user's comes at the bottom of the loop.
    ASSERT_TRUE(waitTicking([&] { return requests("/recommend/realtime/end") == ends + 1; }));
    driver.settle();
    auto item = grid()->itemForId(c.other);
    ASSERT_TRUE(item);

    auto cell = grid()->nearbyUsersGridView->cellForItemAtIndex(grid()->indexOf(*item));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(cell));
    driver.settle();
    ASSERT_TRUE(grid()->openPreview());
    if (!c.blocksA) uitest::keepScreenshot(driver, "radar-together-preview");
    // Held at the service until the badge was read.
    host_->api().stall("POST", "/graph/following/add");
    // With the service holding back its answer, the badge for a running request can be read
    // without a race; release then lets the outcome through.
    ASSERT_TRUE(driver.tap("加为好友"));
    EXPECT_EQ(badgeOf(*item), ui::Image::named(KRNearbyUserCell::kFillerBadge)) << "while the request runs";
    host_->api().release();
    const auto followings = [&] { return host_->store().followings(kUidA); };
    if (c.blocksA) {
      // The badge counts as gone when the button has lost its image or is hidden, whichever the
      // cell does.
      ASSERT_TRUE(waitTicking([&] { return !cellOf(*item)->actionButton->imageForState(ui::ControlState::Normal) ||
                                           cellOf(*item)->actionButton->isHidden(); }));
      EXPECT_TRUE(driver.isShowing("你在用户黑名单中，添加失败"));
      EXPECT_EQ(followings(), std::vector<std::string>{kUidB}) << "nothing more";
    } else {
      ASSERT_TRUE(waitTicking([&] { return badgeOf(*item) == ui::Image::named(KRNearbyUserCell::kCheckedBadge); }));
      EXPECT_EQ(followings(), std::vector<std::string>{kUidB});
    }
    // The other user stops holding as well and the screen is dropped, so that the next case begins
    // with neither of them on the radar.
    holdAs(c.other, where, "/recommend/realtime/end");
    nav->popToRootViewController(false);
    driver.settle();
    screen.reset();
    env_.advance(3);
  }
}

}  // namespace radar_together_e2e_test
}  // namespace parlix
