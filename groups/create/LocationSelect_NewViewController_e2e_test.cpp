// The stand-alone place step of public-group creation on a signed-in client
// against the local service: the countdown while no position comes, the
// places around a fix by category and page, the search over them, the map
// made large, and the hand-over to the cover step up to the created group.
#include <cstdio>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "groups/create/LocationSelect_NewViewController.h"
#include "groups/create/SetGroupCoverVc.h"
#include "groups/test/GroupCreationTest.h"
#include "media/KRMapPlaceMark1.h"
#include "platform/base/Json.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace location_select_new_view_controller_e2e_test {

using nlohmann::json;
using Screen = LocationSelect_NewViewController;

// Signs the client in, and two tests also copy it into the user info's phone before they go on to
// the cover step.
constexpr const char* kAccount = "13800000073";
// The same id registers the account, signs it in and later looks up the created group in the
// service's store, so the three uses must agree.
constexpr const char* kUid = "20073";
// Beside the service's places in Wangjing (a device fix, before the grid shift).
constexpr geo::Coordinate kWangjing{39.9948, 116.4640};
// Category lists and keyword searches both go to this path, so requestCount() and lastRequest()
// mix the two; a test has to look at the request's parameters to tell them apart.
constexpr const char* kPlacesPath = "/recommend/pois/nearby";

// Two kinds of waiting are used here. env_.advance() moves the test clock by a set amount, which
// drives the countdown and the HUD, while waitTicking() runs until a condition holds, which suits
// replies of the service. driver_.settle() follows both, before the views are looked at.
class PlaceStepEndToEndTest : public test::GroupCreationTest {
 protected:
  // The set-up starts at MsgManagerServiceTest and does its own sign-in. The wrapped asserts end
  // it at the first fatal failure, so no test body runs on a client that is not signed in. The 300
  // seconds keep the countdown from ending in tests that are not about it; the others set a
  // shorter time before they open the step.
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("placestep", {{kAccount, "pass-a", kUid, "阿青"}}));
    ASSERT_NO_FATAL_FAILURE(showSignedInOnTabs(kAccount, "pass-a", kUid));
    setLocateTime(300);
  }
  // Both objects are shared by the whole process. Without the purge, an injected fix or the
  // location services switched off by one test would still be in force in the next.
  void TearDown() override {
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    GroupCreationTest::TearDown();
  }

  // Changes one variable in a copy of the default configuration and puts the whole copy back, so
  // the other variables keep their values. Call it before open(), as the tests do, so that the
  // step's countdown starts from the new value.
  void setLocateTime(int64_t seconds) {
    json config = engine_->globalDefaultConfig();
    config["variables"][std::string(Screen::kLocateTimeKey)] = seconds;
    engine_->setGlobalDefaultConfig(config);
  }
  // The carried values are set before the push, because pushing brings the view up and starts the
  // step. Without a selLocation the field keeps its zero default, which stands for no place given
  // in advance.
  std::shared_ptr<Screen> open(std::optional<geo::Coordinate> selLocation = std::nullopt) {
    auto screen = std::make_shared<Screen>();
    screen->setGroupName("望京夜跑");
    screen->setDescripName("每周三晚上八点");
    screen->setGroupType(2);
    screen->setHighGroupType(0);
    if (selLocation) screen->setSelLocation(*selLocation);
    screen->setHidesBottomBarWhenPushed(true);
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  // The fix comes and the places show; unless told otherwise, the "完成"
  // HUD has also gone, as it does before the user can touch the list.
  bool placesShown(const std::shared_ptr<Screen>& screen, bool hudGone = true) {
    // Meant for the first load of a screen: the wait ends as soon as pois is not empty, so on a
    // list that is already filled it would return at once, whatever the new fix brings.
    geo::LocationManager::shared().injectFix(kWangjing);
    const bool shown = waitTicking([&] { return !screen->pois.empty(); });
    driver_.settle();
    if (hudGone) {
      // 0.7 s of display plus 0.1 s of margin: after 0.8 s the HUD no longer covers the list, and
      // taps reach the rows.
      env_.advance(Screen::kLocatedSeconds + 0.1);
      driver_.settle();
    }
    return shown;
  }
  // Waits for the reply of the last request the screen sent.
  bool replied(const std::function<bool()>& done) {
    // The condition must still be false when the request goes out. If the old state already
    // satisfies it, the wait returns before the reply and the checks that follow read stale data.
    const bool ok = waitTicking(done);
    driver_.settle();
    return ok;
  }
  // Keeps the order of the list, so front() is the title of the first row and an index found here
  // is also a row number.
  static std::vector<std::string> titles(const std::vector<json>& places) {
    std::vector<std::string> out;
    for (const auto& p : places) out.push_back(base::json::stringForKey(p, "title"));
    return out;
  }
  // Builds a complete success reply whose places are numbered from the given start, so pages can
  // follow one another without shared ids: pageOf(20, 20) holds Q20 to Q39. The latitude grows by
  // 0.0002 for each number, which gives neighbouring places different coordinates. Distances start
  // again at 1200 in every page.
  static json pageOf(int from, int count) {
    json pois = json::array();
    for (int i = 0; i < count; ++i)
      pois.push_back({{"poiid", "Q" + std::to_string(from + i)},
                      {"title", "远处" + std::to_string(from + i)},
                      {"address", "望京东路"},
                      {"category", "小区"},
                      {"lat", 39.99 + (from + i) * 0.0002},
                      {"lon", 116.48},
                      {"distance", 1200 + i}});
    return service::ApiServer::success({{"pois", pois}});
  }
  // Gives null when the table has no cell for the row or the cell is of another type, so callers
  // either assert the result or skip the row.
  std::shared_ptr<Screen::PlaceCell> cellOf(const std::shared_ptr<ui::TableView>& table, int row) {
    return std::dynamic_pointer_cast<Screen::PlaceCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
  }
  // Names run from the bottom of the stack to the top.
  std::vector<std::string> stackNames() const {
    std::vector<std::string> names;
    for (const auto& screen : nav_->viewControllers()) names.push_back(screen->className());
    return names;
  }

};

TEST_F(PlaceStepEndToEndTest, TheCountdownEndsOnItsLastSecondOnlyWhenNoPlacesCame) {
  struct Case {
    const char* what;
    int64_t locateTime;
    bool fix;  // a position comes before the end
    bool alert;
  } cases[] = {
      {"no position in one second", 1, false, true},
      {"no position in three seconds", 3, false, true},
      {"places before the end", 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew in each round and before open(), since the cases differ in their time.
    setLocateTime(c.locateTime);
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(driver_.isShowing(Screen::kLocating));
    if (c.fix) {
      // The HUD must still be up here, because the next checks see it appear and then go.
      ASSERT_TRUE(placesShown(screen, /*hudGone=*/false));
      EXPECT_FALSE(screen->locateTimer) << "the places stop the countdown";
      EXPECT_TRUE(driver_.isShowing(Screen::kLocated));
      env_.advance(Screen::kLocatedSeconds + 0.5);
      driver_.settle();
      EXPECT_FALSE(driver_.isShowing(Screen::kLocated)) << "完成 goes after 0.7 s";
    } else {
      // The position request stays unanswered.
      env_.advance(double(c.locateTime) - 0.5);
      driver_.settle();
      EXPECT_FALSE(driver_.isShowing(Screen::kNoPositionText)) << "not before the last second";
      EXPECT_FALSE(screen->autoCreate);
    }
    // Carries the clock across the last tick. With three seconds it stood at 2.5 and now reaches
    // 3.5; with one second it goes from 0.5 to 1.5. The checks before and after therefore enclose
    // the moment the countdown ends.
    env_.advance(1.0);
    driver_.settle();
    EXPECT_EQ(driver_.isShowing(Screen::kNoPositionText), c.alert);
    EXPECT_EQ(screen->autoCreate, c.alert);
    EXPECT_FALSE(screen->locateTimer);
    if (c.alert) {
      EXPECT_FALSE(driver_.isShowing(Screen::kLocating)) << "the HUD goes with the countdown";
      uitest::keepScreenshot(driver_, "place-step-countdown-ended");
      ASSERT_TRUE(driver_.tapAlertButton(Screen::kRetryTitle));
      // Retry starts from the full time again, not from the zero the first countdown reached. The
      // value is read before the clock is advanced further, so no second has been taken off yet.
      EXPECT_EQ(screen->locateSeconds, c.locateTime);
      EXPECT_TRUE(screen->locateTimer) << "retry runs a new countdown";
      // A position arriving now is not shown: the step stays in auto-create mode.
      geo::LocationManager::shared().injectFix(kWangjing);
      // placesShown() cannot be used here: pois stays empty in auto-create mode and its wait would
      // fail. The cleared timer is the sign to wait for instead.
      ASSERT_TRUE(waitTicking([&] { return screen->locateTimer == nullptr; })) << "its reply stops the countdown";
      driver_.settle();
      EXPECT_TRUE(screen->autoCreate);
      EXPECT_TRUE(screen->pois.empty());
      EXPECT_TRUE(screen->mapView->annotations().empty());
    }
    // Takes the finished screen off the stack, so the next case opens its own step on the root and
    // isShowing() does not find texts of this one.
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(PlaceStepEndToEndTest, SkippingWhenNoPositionComesGoesOnToTheCoverStepWithoutAPlace) {
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  me->phone = kAccount;
  setLocateTime(2);
  auto screen = open();
  env_.advance(2.5);
  driver_.settle();
  ASSERT_TRUE(driver_.tapAlertButton(Screen::kSkipTitle));
  driver_.settle();
  auto cover = std::dynamic_pointer_cast<SetGroupCoverVc>(nav_->topViewController());
  ASSERT_TRUE(cover);
  // Having no place is handed on as zero coordinates together with an absent address and id. The
  // last two are compared with nullopt, so an empty string would not pass.
  EXPECT_EQ(cover->latitude, 0);
  EXPECT_EQ(cover->longitude, 0);
  EXPECT_EQ(cover->groupAddress, std::nullopt);
  EXPECT_EQ(cover->addressPoiid, std::nullopt);
  EXPECT_EQ(cover->groupName, "望京夜跑");
  EXPECT_TRUE(driver_.isShowing(SetGroupCoverVc::kSheetTitle)) << "the cover sheet opens with the step";
}

TEST_F(PlaceStepEndToEndTest, WithLocationOffTheStepSaysSoAndLaterGoesOnWithoutAPlace) {
  // Must come before open(), because the step looks at the setting as it starts: it then sends no
  // position request at all and shows neither the locating HUD nor a countdown alert.
  geo::LocationManager::shared().setLocationServicesEnabled(false);
  setLocateTime(1);
  auto screen = open();
  const std::string denied = utils::KRUIUtils::documentOfLocationDenied();
  EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 0u);
  EXPECT_FALSE(driver_.isShowing(Screen::kLocating));
  EXPECT_FALSE(screen->locationErrorLabel->isHidden());
  ASSERT_TRUE(driver_.tapAlertButton(Screen::kSettingsTitle));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen) << "现在去设置 only closes the alert";
  EXPECT_TRUE(driver_.isShowing(denied)) << "the label keeps saying it";
  // Two seconds is well past the one-second locate time, so a countdown that had been started
  // would have raised its alert by now.
  env_.advance(2);
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(Screen::kNoPositionText)) << "no second alert when location is off";
  EXPECT_FALSE(screen->autoCreate);

  // The first alert has been answered, so the other button needs a fresh screen. Location services
  // are still off, and the same alert comes up again.
  nav_->popToRootViewController(false);
  driver_.settle();
  open();
  ASSERT_TRUE(driver_.tapAlertButton(Screen::kLaterTitle));
  driver_.settle();
  auto cover = std::dynamic_pointer_cast<SetGroupCoverVc>(nav_->topViewController());
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->groupAddress, std::nullopt);
}

TEST_F(PlaceStepEndToEndTest, CategoriesFilterThePlacesAndTheChosenOneIsNotAskedAgain) {
  auto screen = open();
  ASSERT_TRUE(placesShown(screen));
  EXPECT_EQ(titles(screen->pois).front(), "望京花园");
  EXPECT_EQ(screen->mapView->annotations().size(), screen->pois.size());
  // Compared with the screen's own location and not with kWangjing, since the injected value is a
  // raw device fix and the screen works with the shifted position.
  EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, screen->location.latitude, 1e-9);
  EXPECT_TRUE(screen->allTypeBtn->isSelected());
  uitest::keepScreenshot(driver_, "place-step-list");

  auto& api = host_->api();
  struct Case {
    std::shared_ptr<ui::Button> button;
    const char* sent;  // the category the request carries
    size_t count;
    const char* nearest;
  } cases[] = {
      {screen->xxTypeBtn, "学校", 2, "北京中学"},
      {screen->xqTypeBtn, "小区", 2, "望京花园"},
      {screen->swlTypeBtn, "商务写字楼", 2, "方恒国际中心"},
      {screen->allTypeBtn, "", 8, "望京花园"},
  };
  // The order of the cases matters. The step opens with all places chosen, and tapping the chosen
  // button sends nothing, so that button can be tested only after another one has been picked; it
  // comes last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    const size_t before = api.requestCount(kPlacesPath);
    ASSERT_TRUE(driver_.tap(c.button));
    // One condition alone would not do. Going from schools to housing the count stays at 2 and
    // only the first title changes, and the request count already rises before the reply is shown.
    // The size is compared before front() is called, so an empty list is never read.
    ASSERT_TRUE(replied([&] {
      return api.requestCount(kPlacesPath) > before && screen->pois.size() == c.count &&
             titles(screen->pois).front() == c.nearest;
    }));
    auto request = api.lastRequest(kPlacesPath);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("wb_category"), c.sent) << "the empty category is sent, empty";
    EXPECT_EQ(request->param("page"), "1");
    EXPECT_EQ(screen->addressType, c.sent);
    EXPECT_EQ(titles(screen->pois).front(), c.nearest);
    for (const auto& other : {screen->allTypeBtn, screen->xqTypeBtn, screen->swlTypeBtn, screen->xxTypeBtn})
      EXPECT_EQ(other->isSelected(), other == c.button);
    EXPECT_EQ(screen->annotations.size(), c.count);
    for (const auto& pin : screen->annotations) EXPECT_EQ(pin->addressType(), c.sent);
    // Again on the chosen one: nothing is asked.
    const size_t asked = api.requestCount(kPlacesPath);
    ASSERT_TRUE(driver_.tap(c.button));
    // Gives a request that was wrongly sent the time to reach the service; without it the count
    // could be compared too early and match by accident.
    env_.runUntilIdle();
    EXPECT_EQ(api.requestCount(kPlacesPath), asked);
  }
}

TEST_F(PlaceStepEndToEndTest, FurtherPagesFollowOnlyAFullPageAndKeepTheEarlierPickSelected) {
  auto& api = host_->api();
  api.setReply("GET", kPlacesPath, pageOf(0, 20));
  // The earlier pick is the sixth place of the first page.
  const json first = pageOf(0, 20)["result"]["pois"];
  // Taken from the same JSON the service will send, so the coordinates agree with the sixth place
  // without being worked out again: 39.99 + 5 * 0.0002 = 39.991.
  const geo::Coordinate earlier{base::json::doubleForKey(first[5], "lat"), base::json::doubleForKey(first[5], "lon")};
  auto screen = open(earlier);
  ASSERT_TRUE(placesShown(screen));
  EXPECT_EQ(screen->nextCursor, 2);
  EXPECT_TRUE(screen->loadMore->isShown()) << "scrolling on after the first page";
  // Answers "none" both for no selected pin and for several, so comparing the title also proves
  // that exactly one pin is selected.
  auto selectedTitle = [&] {
    auto selected = screen->mapView->selectedAnnotations();
    return selected.size() == 1 ? selected[0]->title() : std::string("none");
  };
  EXPECT_EQ(selectedTitle(), "远处5");

  // The totals add up over the steps: 20 places from the first load, 40 after the second page and
  // 59 after the third. The steps therefore depend on their order.
  struct Step {
    const char* what;
    json reply;  // null: the service fails
    const char* page;
    size_t total;
    bool more;
  } steps[] = {
      {"a full page", pageOf(20, 20), "2", 40, true},
      {"a page of 19 is the last", pageOf(40, 19), "3", 59, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    api.setReply("GET", kPlacesPath, step.reply);
    screen->loadMore->triggerLoading();
    ASSERT_TRUE(replied([&] { return !screen->loadMore->isLoading(); }));
    EXPECT_EQ(api.lastRequest(kPlacesPath)->param("page"), step.page);
    EXPECT_EQ(screen->pois.size(), step.total);
    EXPECT_EQ(screen->mapView->annotations().size(), step.total) << "every place a pin, none twice";
    EXPECT_EQ(screen->loadMore->isShown(), step.more);
    EXPECT_EQ(selectedTitle(), "远处5") << "the pins are rebuilt with the earlier pick selected";
  }
  // Starts at 1 and moves on by one for each of the three pages, the short last one included.
  EXPECT_EQ(screen->nextCursor, 4);

  // A failed first page empties the list and the pins but keeps scrolling on.
  api.setHandler("GET", kPlacesPath, [](const service::ApiRequest&) {
    // The transport succeeds with status 200 and the failure stands in the body, so the screen has
    // to read the reply to notice it.
    return service::ApiReply{200, service::ApiServer::failure("busy", "20001").dump()};
  });
  const size_t before = api.requestCount(kPlacesPath);
  ASSERT_TRUE(driver_.tap(screen->xqTypeBtn));
  ASSERT_TRUE(replied([&] { return screen->pois.empty(); }));
  EXPECT_GT(api.requestCount(kPlacesPath), before);
  EXPECT_TRUE(screen->mapView->annotations().empty());
  // The page of 19 had hidden the scroll view, so seeing it here means that loading a first page
  // turned it on again, even though that load failed.
  EXPECT_TRUE(screen->loadMore->isShown());
}

TEST_F(PlaceStepEndToEndTest, APickFromTheListOrAPinsArrowGoesOnToTheCoverStepAndTheGroupIsMadeThere) {
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  me->phone = kAccount;
  auto screen = open();
  ASSERT_TRUE(placesShown(screen));
  const auto found = titles(screen->pois);
  // The row is looked up by title instead of being fixed. If the title is absent, the result
  // equals the size of the list, which the next assertion catches before it is used as an index.
  const int tower = int(std::find(found.begin(), found.end(), "方恒国际中心") - found.begin());
  ASSERT_LT(size_t(tower), found.size());

  // A row of the main list only marks its place.
  ASSERT_TRUE(driver_.tap("方恒国际中心"));
  ASSERT_TRUE(screen->picked);
  EXPECT_EQ(screen->picked->poiid, "P1002");
  EXPECT_EQ(nav_->topViewController(), screen);
  auto cell = cellOf(screen->tableView, tower);
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->isMarked());
  char distance[32];
  // The distance is divided by 1000 and shown with one decimal, so 1234 becomes "1.2km".
  std::snprintf(distance, sizeof distance, "%.1fkm",
                base::json::doubleForKey(screen->pois[size_t(tower)], "distance") / 1000);
  EXPECT_EQ(cell->distanceLabel->text(), distance);
  EXPECT_TRUE(cell->iconAddress && cell->iconAddress->find("/poi/icon/") != std::string::npos);
  // Every other row on screen shows the unmarked form.
  for (int row = 0; row < int(found.size()); ++row)
    if (auto other = cellOf(screen->tableView, row); other && row != tower)
      EXPECT_FALSE(other->isMarked()) << found[size_t(row)];

  // A pin's arrow picks its own place and goes on at once.
  const auto garden = screen->annotations[0];
  // The tower, P1002, is still the picked place at this point. Using a different pin makes the
  // later check for P1001 prove that the arrow replaces the earlier pick.
  ASSERT_EQ(garden->title(), "望京花园");
  ASSERT_TRUE(driver_.tap(screen->mapView->viewForAnnotation(garden)));
  uitest::keepScreenshot(driver_, "place-step-pins-and-callout");
  auto arrow = screen->mapView->viewForAnnotation(garden)->rightCalloutAccessoryView();
  ASSERT_TRUE(arrow);
  ASSERT_TRUE(driver_.tap(arrow));
  driver_.settle();
  auto cover = std::dynamic_pointer_cast<SetGroupCoverVc>(nav_->topViewController());
  ASSERT_TRUE(cover);
  EXPECT_NEAR(cover->latitude, 39.9960, 1e-6);
  EXPECT_NEAR(cover->longitude, 116.4700, 1e-6);
  EXPECT_EQ(cover->groupAddress, "望京花园");
  EXPECT_EQ(cover->addressPoiid, "P1001");
  EXPECT_EQ(cover->descripName, "每周三晚上八点");
  EXPECT_EQ(cover->groupType, 2);

  // The group is made with that place, and no creation step stays behind.
  ASSERT_TRUE(driver_.tapActionSheetButton(SetGroupCoverVc::kCancel));
  ASSERT_TRUE(driver_.tap(SetGroupCoverVc::kFinishTitle));
  // The home page appears after the service has answered, so the test waits for the class on top
  // of the stack instead of settling once.
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "GroupHomePageViewController"; }));
  driver_.settle();
  EXPECT_EQ(stackNames(), (std::vector<std::string>{"KRTabBarViewController", "GroupHomePageViewController"}));
  std::optional<json> made;
  // Reads the service's store, not the client's copy, so a match proves that the place went out
  // with the creation request.
  for (const std::string& gid : host_->store().groupsOf(kUid)) {
    auto group = host_->store().group(gid);
    if (group && base::json::stringForKey(group->info, "name") == "望京夜跑") made = group->info;
  }
  ASSERT_TRUE(made);
  const json geo = base::json::dictForKey(*made, "geo");
  EXPECT_EQ(base::json::stringForKey(geo, "poiid"), "P1001");
  EXPECT_EQ(base::json::stringForKey(geo, "address"), "望京花园");
}

TEST_F(PlaceStepEndToEndTest, ACategoryIconIsAskedOnlyOnThePictureHostAndOnlyForAPlainCategory) {
  json pois = json::array();
  // The flag tells whether an icon address is expected. A name in Chinese counts as plain; an
  // empty one, or one holding a slash, an "@" host or "..", yields no address. The index in this
  // list is also the row number checked below.
  const std::vector<std::pair<std::string, bool>> categories = {
      {"小区", true}, {"", false}, {"@other.host/x", false}, {"../x", false}, {"a/b", false}, {"school", true}};
  for (size_t i = 0; i < categories.size(); ++i)
    pois.push_back({{"poiid", "C" + std::to_string(i)},
                    {"title", "地点" + std::to_string(i)},
                    {"category", categories[i].first},
                    {"lat", 39.99},
                    {"lon", 116.47},
                    {"distance", 100}});
  host_->api().setReply("GET", kPlacesPath, service::ApiServer::success({{"pois", pois}}));
  auto screen = open();
  ASSERT_TRUE(placesShown(screen));
  std::string host = engine_->baseUrl();
  // The expected prefix brings its own slash, so a base address ending in one would give
  // "//poi/icon/" and never match.
  if (!host.empty() && host.back() == '/') host.pop_back();
  for (size_t i = 0; i < categories.size(); ++i) {
    SCOPED_TRACE(categories[i].first);
    auto cell = cellOf(screen->tableView, int(i));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->iconAddress.has_value(), categories[i].second);
    // rfind() with position 0 can match at the very start only, which makes this a prefix test:
    // the address must begin with the host and the icon path, not merely contain them.
    if (cell->iconAddress) EXPECT_EQ(cell->iconAddress->rfind(host + "/poi/icon/", 0), 0u) << *cell->iconAddress;
    // Holds for rows without an icon address too: a refused category must still leave a picture in
    // the row.
    ASSERT_TRUE(cell->iconView->image());
  }
}

TEST_F(PlaceStepEndToEndTest, TheSearchOverlayFindsPlacesByKeywordAndAPickThereGoesOnAtOnce) {
  auto screen = open();
  ASSERT_TRUE(placesShown(screen));
  auto& api = host_->api();
  ASSERT_TRUE(driver_.tap(screen->searchBar));
  driver_.settle();
  ASSERT_TRUE(screen->search->isOpen());
  EXPECT_TRUE(screen->searchBar->text().empty()) << "the header's bar takes no text";
  EXPECT_TRUE(screen->searchTableView()->isHidden()) << "no results before a search";
  EXPECT_LT(screen->titleNavBar->frame().maxY(), 1) << "the title bar slid away";

  ASSERT_TRUE(driver_.typeText("园"));
  ASSERT_TRUE(replied([&] { return !screen->searchPois.empty(); }));
  auto request = api.lastRequest(kPlacesPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("q"), "园");
  EXPECT_EQ(request->param("range"), "20000");
  EXPECT_EQ(request->param("page"), "1");
  EXPECT_EQ(titles(screen->searchPois), (std::vector<std::string>{"望京花园", "奥林匹克森林公园"}))
      << "香山公园 lies beyond the search's range";
  // The search counts its pages with its own cursor, apart from the main list's nextCursor.
  EXPECT_EQ(screen->SearNextCursor, 2);
  EXPECT_FALSE(screen->searchTableView()->isHidden());
  EXPECT_EQ(screen->mapView->annotations().size(), screen->pois.size()) << "search results get no pins";
  uitest::keepScreenshot(driver_, "place-step-search");

  // A short further page ends the search's scrolling.
  screen->searchLoadMore->triggerLoading();
  ASSERT_TRUE(replied([&] { return !screen->searchLoadMore->isLoading(); }));
  EXPECT_EQ(api.lastRequest(kPlacesPath)->param("page"), "2");
  EXPECT_FALSE(screen->searchLoadMore->isShown());
  EXPECT_EQ(screen->SearNextCursor, 3);

  // Row 1 is the second result. Unlike a row of the main list, which is only marked, this one
  // leads straight to the cover step.
  ASSERT_TRUE(driver_.tap(screen->search->searchTableView->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0))));
  driver_.settle();
  auto cover = std::dynamic_pointer_cast<SetGroupCoverVc>(nav_->topViewController());
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->groupAddress, "奥林匹克森林公园");
}

TEST_F(PlaceStepEndToEndTest, TheMapGrowsOverTheListAndBackAndAGivenPlaceCanBeCleared) {
  // These are the coordinates of 望京花园 in the service's data, so one of the loaded pins matches the
  // given place.
  auto screen = open(geo::Coordinate{39.9960, 116.4700});
  ASSERT_TRUE(placesShown(screen));
  EXPECT_TRUE(driver_.isShowing(Screen::kClearTitle));
  EXPECT_EQ(screen->mapView->selectedAnnotations().size(), 1u) << "the given place's pin is selected";
  const ui::Rect inHeader = screen->mapView->frame();
  ASSERT_TRUE(driver_.tap(screen->expandButton));
  driver_.settle();
  EXPECT_TRUE(screen->isMapExpanded());
  EXPECT_EQ(screen->mapView->superview(), screen->view());
  // The map now hangs directly in the screen's view, so its frame can be compared with the
  // table's; the frame saved earlier was measured inside the header and is used again once the map
  // is back there.
  EXPECT_EQ(screen->mapView->frame(), screen->tableView->frame());
  EXPECT_NEAR(screen->expandButton->frame().maxX(), screen->mapView->bounds().width(), 1e-6)
      << "the button keeps to the corner";
  uitest::keepScreenshot(driver_, "place-step-map-expanded");
  ASSERT_TRUE(driver_.tap(screen->expandButton));
  driver_.settle();
  EXPECT_FALSE(screen->isMapExpanded());
  EXPECT_EQ(screen->mapView->superview(), screen->headerView);
  EXPECT_EQ(screen->mapView->frame(), inHeader);

  // One tap on 清除位置 drops the place and goes back, handing nothing on.
  ASSERT_TRUE(driver_.tap(Screen::kClearTitle));
  driver_.settle();
  // The step was pushed straight onto the root, so going back one screen leaves the tab bar alone.
  // No cover step on the stack means nothing was handed on.
  EXPECT_EQ(stackNames(), std::vector<std::string>{"KRTabBarViewController"});
}

}  // namespace location_select_new_view_controller_e2e_test
}  // namespace parlix
