// People nearby against the local service: the signed-in user, whose profile
// lacks an avatar, is sent to the editor first; once saved, the list shows
// the users whose positions the service holds near the fix, nearest first;
// the women's filter leaves only the woman; a row opens the profile as a
// stranger met nearby; clearing the position means others no longer see
// the user. PNG: the list with the greetings header.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/KRRadarScanView.h"
#include "Utils/test/RecordingScreen.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "data/test/MsgManagerServiceTest.h"
#include "nearby/KRNearbySetup.h"
#include "nearby/people/NearByPeopleViewController.h"
#include "nearby/people/NearByUserCell.h"
#include "platform/base/Json.h"
#include "platform/base/UserDefaults.h"
#include "platform/geo/LocationManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/ServiceHost.h"
#include "service/AccessRules.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace near_by_people_e2e_test {

using nlohmann::json;
using Profile = test::RecordingScreen<KRScreenFactories::ProfileArgs>;
using Editor = test::RecordingScreen<KRScreenFactories::EditProfileArgs>;

constexpr const char* kAccount = "13800000085";
constexpr const char* kUid = "20085";
// Where A stands; B stands beside A (the same place), C about 550 m north,
// D far away.
constexpr double kLat = 39.915;
constexpr double kLon = 116.404;

class NearByPeopleEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("nearby-list",
                      {{kAccount, "pass-a", kUid, "阿明"},
                       {"13800000086", "pass-b", "20086", "小林"},
                       {"13800000087", "pass-c", "20087", "大川"},
                       {"13800000088", "pass-d", "20088", "远方"}},
                      [](service::ServiceStore& store) {
                        store.updateUser(kUid, {{"gender", "m"}});
                        store.updateUser("20086", {{"gender", "f"}});
                        store.updateUser("20087", {{"gender", "m"}});
                        store.updateUser("20088", {{"gender", "f"}});
                      });
    if (HasFatalFailure()) return;
    installNearbyScreens();
    Profile::registerFor(KRScreenFactories::kProfile);
    Editor::registerFor(KRScreenFactories::kEditProfile);
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pass-a", kUid));
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    ui::Screen::mainScreen().setSize({320, 568});
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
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
  // Another user asks for people nearby at a position (which stores it); the uids listed.
  std::vector<std::string> nearbyAs(const std::string& uid, double lat, double lon) {
    const std::string token = host_->store().openSession(uid).token;
    httplib::Client client("127.0.0.1", host_->apiPort());
    client.set_read_timeout(10, 0);
    httplib::Params params{{"latitude", std::to_string(lat)}, {"longitude", std::to_string(lon)}};
    auto reply = client.Get("/recommend/users/nearby", params, {{"Authorization", "MAuth " + token}});
    std::vector<std::string> uids;
    if (!reply) return uids;
    auto parsed = base::json::parse(reply->body).value_or(json::object());
    for (const auto& u : base::json::arrayForKey(base::json::dictForKey(parsed, "result"), "users"))
      uids.push_back(base::json::stringForKey(u, "id"));
    return uids;
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const auto& u : screen_->nearbyAllUserArr) out.push_back(u->nickName().value_or(""));
    return out;
  }
  size_t requestsTo(const std::string& path) { return host_->api().requests(path).size(); }
  bool waitList(size_t requests) {
    return waitTicking([&] { return requestsTo("/recommend/users/nearby") >= requests && !screen_->progressHud; });
  }
  // Opens the screen for a user without an avatar yet: both alerts, then
  // the editor, which saves.
  void openPastTheProfileEditor(const KRScreenFactories::NearByPeopleArgs& args) {
    auto vc = KRScreenFactories::make(KRScreenFactories::kNearByPeople, args);
    vc->setHidesBottomBarWhenPushed(true);
    nav_->pushViewController(vc, false);
    driver_.settle();
    screen_ = std::dynamic_pointer_cast<NearByPeopleViewController>(vc);
    ASSERT_TRUE(screen_);
    ASSERT_TRUE(driver_.tapAlertButton(NearByPeopleViewController::kOk));
    driver_.settle();
    ASSERT_TRUE(driver_.tapAlertButton(NearByPeopleViewController::kOk));
    driver_.settle();
    auto editor = std::dynamic_pointer_cast<Editor>(nav_->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->args.editFromNearBy);
    nav_->popViewController(false);
    driver_.settle();
    editor->args.profileSaved(true);
  }
  void giveFix(geo::Coordinate at = {kLat, kLon}) {
    ASSERT_TRUE(waitTicking([] { return geo::LocationManager::shared().pendingRequestCount() > 0; }));
    geo::LocationManager::shared().injectFix(at);
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<NearByPeopleViewController> screen_;
};

TEST_F(NearByPeopleEndToEndTest, AFindsBAndCFiltersWomenAndOnceClearedBNoLongerSeesA) {
  // The others stand where the service last saw them, on the grid A's fixes go to.
  const geo::Coordinate a = KRLocationServiceUtil::wgs84ToGcj02({kLat, kLon});
  nearbyAs("20086", a.latitude, a.longitude);
  const geo::Coordinate c{a.latitude + 0.005, a.longitude};
  nearbyAs("20087", c.latitude, c.longitude);
  nearbyAs("20088", a.latitude + 1, a.longitude);
  // Two greetings wait in the greetings conversation.
  auto greetings = manager_->getAndCreateConversationByUserId("6");
  greetings->unreadedNum = 2;

  KRScreenFactories::NearByPeopleArgs args;
  args.newMsgNum = greetings->unreadedNum;
  ASSERT_NO_FATAL_FAILURE(openPastTheProfileEditor(args));
  ASSERT_NO_FATAL_FAILURE(giveFix());
  ASSERT_TRUE(waitList(1));
  driver_.settle();
  EXPECT_EQ(listed(), (std::vector<std::string>{"小林", "大川"})) << "nearest first, never the far one";
  EXPECT_TRUE(driver_.isShowing("2 条新消息"));
  // Each row tells its own distance, measured between the two position
  // cells: the phone beside A reads 0m.
  auto first = std::dynamic_pointer_cast<NearByUserCell>(screen_->tableview->cellForRowAtIndexPath({0, 0}));
  auto second = std::dynamic_pointer_cast<NearByUserCell>(screen_->tableview->cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->distancelabel->text(), "0m") << "two phones at one place";
  const int64_t toC = std::llround(service::cellDistanceMetres(a, c));
  ASSERT_GT(toC, 250);
  ASSERT_LT(toC, 1000);
  EXPECT_EQ(second->distancelabel->text(), std::to_string(toC) + "m");
  EXPECT_NE(second->distancelabel->text(), "1000m") << "not a band's bound";
  uitest::keepScreenshot(driver_, "nearby-list-service");

  // Women only.
  ASSERT_TRUE(driver_.tap(screen_->titleNavBarRightBtn));
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton("只看女生"));
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(giveFix());
  ASSERT_TRUE(waitList(2));
  driver_.settle();
  EXPECT_EQ(listed(), std::vector<std::string>{"小林"});

  // A row opens the profile as a stranger met nearby.
  first = std::dynamic_pointer_cast<NearByUserCell>(screen_->tableview->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(first);
  ASSERT_TRUE(driver_.tap(first->bgbtn));
  driver_.settle();
  auto profile = std::dynamic_pointer_cast<Profile>(nav_->topViewController());
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->args.uid, "20086");
  EXPECT_TRUE(profile->args.bforceVerify);
  EXPECT_EQ(profile->args.sourceType, "near_user");
  nav_->popViewController(false);
  driver_.settle();

  // B sees A until A clears the position.
  EXPECT_EQ(nearbyAs("20086", a.latitude, a.longitude), (std::vector<std::string>{kUid, "20087"}));
  ASSERT_TRUE(driver_.tap(screen_->titleNavBarRightBtn));
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton("清除位置并退出"));
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton(NearByPeopleViewController::kDeleteButton));
  ASSERT_TRUE(waitTicking([] { return !ui::AlertView::visibleAlerts().empty(); }));
  EXPECT_EQ(requestsTo("/recommend/users/nearby/delete"), 1u);
  EXPECT_TRUE(screen_->nearbyAllUserArr.empty());
  ASSERT_TRUE(driver_.tapAlertButton(NearByPeopleViewController::kOk));
  driver_.settle();
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  EXPECT_EQ(nearbyAs("20086", a.latitude, a.longitude), std::vector<std::string>{"20087"});
}

// The demo world as a person meets it beside the demo places: every person
// listed shows an age from the profile's birthday and a distance of its own,
// measured from the positions.
class NearByPeopleDemoWorldTest : public NearByPeopleEndToEndTest {
 protected:
  NearByPeopleDemoWorldTest() {
    adjustService_ = [](service::ServiceHostOptions& options) {
      base::Error error;
      ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SOURCE_DIR "/service/demo-world.json", options, &error))
          << error.description;
    };
  }
};

TEST_F(NearByPeopleDemoWorldTest, EveryoneListedShowsAnAgeAndTheirOwnDistance) {
  // Everyone, whatever an earlier screen chose.
  KRSettingConfig::staticInstance().setScanNearbyUserGender(0);
  ASSERT_NO_FATAL_FAILURE(openPastTheProfileEditor({}));
  // Where the person trying the client stands by default, beside the demo places.
  ASSERT_NO_FATAL_FAILURE(giveFix({39.9948, 116.4640}));
  ASSERT_TRUE(waitList(1));
  driver_.settle();
  std::string shown;
  for (const auto& u : screen_->nearbyAllUserArr)
    shown += u->nickName().value_or("") + " " + std::to_string(u->distance) + "; ";
  ASSERT_GE(screen_->nearbyAllUserArr.size(), 10u) << shown;
  std::set<std::string> distances;
  for (size_t row = 0; row < screen_->nearbyAllUserArr.size(); ++row) {
    screen_->tableview->scrollToRowAtIndexPath({0, int(row)}, ui::TableViewScrollPosition::Middle, false);
    driver_.settle();
    auto cell = std::dynamic_pointer_cast<NearByUserCell>(screen_->tableview->cellForRowAtIndexPath({0, int(row)}));
    ASSERT_TRUE(cell) << row;
    SCOPED_TRACE(cell->namelabel->text());
    const std::string age = cell->agelabel->text();
    EXPECT_FALSE(age.empty()) << "the age pill is filled from the birthday";
    EXPECT_TRUE(!age.empty() && std::all_of(age.begin(), age.end(), [](char c) { return c >= '0' && c <= '9'; }))
        << age;
    distances.insert(cell->distancelabel->text());
  }
  EXPECT_GE(distances.size(), screen_->nearbyAllUserArr.size() / 2) << "their own distances, not a few bands";
  EXPECT_FALSE(distances.count("1000m") && distances.size() <= 2) << ::testing::PrintToString(distances);
  screen_->tableview->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
  driver_.settle();
  uitest::keepScreenshot(driver_, "nearby-list-demo-world");
}

}  // namespace near_by_people_e2e_test
}  // namespace parlix
