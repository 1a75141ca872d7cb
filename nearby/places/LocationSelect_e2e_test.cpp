// The place pickers on a signed-in client against the local service: places
// around an injected fix on the map and in the list, picking for a new
// public group or for an existing group, and the map screen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/test/RecordingScreen.h"
#include "data/test/MsgManagerServiceTest.h"
#include "nearby/KRNearbySetup.h"
#include "media/KRMapPlaceMark1.h"
#include "nearby/places/LocationSelectViewController.h"
#include "nearby/places/MapChooseVcViewController.h"
#include "platform/base/Json.h"
#include "platform/geo/Geocoder.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "Utils/Views/LocationInfoCell.h"
#include "Engine/Common/KRCommonUtils.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include <atomic>
#include <condition_variable>
#include <mutex>
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace location_select_e2e_test {

constexpr const char* kAccount = "13800000091";
// The fixture registers this uid together with the account and passes both to signIn, so the two
// constants have to change together.
constexpr const char* kUid = "20091";
// Beside the service's places in Wangjing (a device fix, before the grid shift).
constexpr geo::Coordinate kWangjing{39.9948, 116.4640};

using Cover = test::RecordingScreen<KRScreenFactories::SetGroupCoverArgs>;

// What a picker's didSelect callback handed back. The coordinates start at -1 because clearing a
// place reports 0/0; with a start of 0 a callback that never ran would look like a cleared place.
struct Picked {
  double lon = -1, lat = -1;
  std::optional<std::string> address, title, poiid;
  // Callbacks rebuild the whole struct with picked.calls + 1. The right side is evaluated before
  // the assignment, so the old count is read first and a second call would show as 2.
  int calls = 0;
};

// Fixture for the picker tests: a signed-in client, the nearby screens registered with the
// factories, and a navigation controller in a key window. The helpers open a picker, feed it a fix
// or canned pages of places, and move its map. Fixes, geocoder answers and factories are
// process-wide state, which is why TearDown resets them.
class PlacePickerEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  // Each step builds on the one before: accounts, screens, sign-in, database, window.
  // ASSERT_NO_FATAL_FAILURE is needed around the helpers because a fatal failure inside one
  // returns from that helper alone and SetUp would go on.
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("placepicker", {{kAccount, "pass-a", kUid, "阿明"}}));
    installNearbyScreens();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, "pass-a", kUid));
    // The message database is waited for, not assumed to be open once signIn has returned.
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    // A bare controller sits at the bottom of the stack, so a picker that closes itself shows up
    // as a changed topViewController, and popToRootViewController has something to return to.
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The test has no window if SetUp stopped early. Otherwise the root controller is detached
    // first, so the screens leave the window before the services they use are purged.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    KRScreenFactories::resetForTesting();
    // EachContextOnBothScreenSizes overrides the device info and the screen size. They are undone
    // here and not in that test, because a failed ASSERT would leave the test before its last
    // lines.
    KRCommonUtils::setDeviceInfoProvider(nullptr);
    ui::Screen::reset();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    geo::Geocoder::resetForTesting();
    // The base class goes last, the reverse of SetUp, as it owns the client and service the steps
    // above still stand on.
    MsgManagerServiceTest::TearDown();
  }

  // Makes the picker through the factory, as the app would, and pushes it without animation. Null
  // means the factory gave no picker, so callers assert the result before using it.
  std::shared_ptr<LocationSelectViewController> openPicker(KRScreenFactories::LocationSelectArgs args) {
    auto screen = std::dynamic_pointer_cast<LocationSelectViewController>(
        KRScreenFactories::make(KRScreenFactories::kLocationSelect, args));
    if (!screen) return nullptr;
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  // The fix arrives and the service's places are shown.
  bool placesShown(const std::shared_ptr<LocationSelectViewController>& screen) {
    // Call this with the picker already open. For a picker with a preset place the rows come from
    // around that place, not around kWangjing. The && skips the HUD wait when no rows arrived, so
    // a failure costs one timeout and not two.
    geo::LocationManager::shared().injectFix(kWangjing);
    bool shown = waitTicking([&] { return !screen->pois.empty(); }) && hudGone(screen);
    driver_.settle();
    return shown;
  }
  // The progress HUD holds the screen's touches until it goes.
  bool hudGone(const std::shared_ptr<LocationSelectViewController>& screen) {
    // Two places are looked at: a HUD lying over the screen's view, and the screen's own hud
    // member, which counts as gone when it is null or has no superview. Tapping before both are
    // clear would hit the HUD and not the control below.
    bool gone = waitTicking([&] {
      return !ui::ProgressHUD::HUDForView(screen->view()) && !(screen->hud && screen->hud->superview());
    });
    driver_.settle();
    return gone;
  }
  std::vector<std::string> titles(const LocationSelectViewController& screen) const {
    std::vector<std::string> out;
    for (const auto& p : screen.pois) out.push_back(base::json::stringForKey(p, "title"));
    return out;
  }
  // A title that is not in the list gives the list's size, for example 3 for three rows, so
  // callers must compare the result with the size before using it as a row.
  size_t indexOf(const LocationSelectViewController& screen, const std::string& title) const {
    auto all = titles(screen);
    return size_t(std::find(all.begin(), all.end(), title) - all.begin());
  }

  // Rows as the service would send them: "远处<n>" from `from` on.
  static nlohmann::json pageOf(int from, int count) {
    // The number runs through id, title and latitude, so a row tells which page it came from:
    // pageOf(20, 20) gives Q20 to Q39, the first at latitude 39.99 + 20 * 0.0002 = 39.994. A count
    // of 0 gives an empty array, which is a successful answer without places.
    nlohmann::json pois = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
      pois.push_back({{"poiid", "Q" + std::to_string(from + i)},
                      {"title", "远处" + std::to_string(from + i)},
                      {"address", "望京东路"},
                      {"distance", 1250 + i},
                      {"lat", 39.99 + (from + i) * 0.0002},
                      {"lon", 116.48}});
    return service::ApiServer::success({{"pois", pois}});
  }
  void failPlaces() {
    // The reply has HTTP status 200 and carries the error in its body, so the client meets a
    // refusal by the service and not a broken connection. The handler stays in force until another
    // reply is set for the path.
    host_->api().setHandler("GET", kPlacesPath, [](const service::ApiRequest&) {
      return service::ApiReply{200, service::ApiServer::failure("服务繁忙", "20001").dump()};
    });
  }
  // Moves the map as a drag would end, and lets the screen hear of it.
  void moveMapTo(const std::shared_ptr<LocationSelectViewController>& screen, geo::Coordinate at) {
    // The map is moved directly, past the screen's own operations. The screen therefore has not
    // announced the move as its own and treats it like the user's.
    screen->mapView->setCenterCoordinate(at, false);
    driver_.settle();
  }
  std::shared_ptr<LocationInfoCell> cellAt(const LocationSelectViewController& screen, size_t row) const {
    // Null when the table has no cell for the row or the cell is of another class, hence the
    // ASSERT before its labels are read.
    return std::dynamic_pointer_cast<LocationInfoCell>(
        screen.tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(int(row), 0)));
  }
  void search(const std::string& keyword) {
    // Types into whatever field has the focus, so the search overlay must be open first. Callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE, because these ASSERTs end this helper and not the
    // test.
    ASSERT_TRUE(driver_.typeText(keyword));
    ASSERT_TRUE(driver_.pressReturn());
  }

  // A spinner runs somewhere in the view.
  static bool spins(const ui::View& view) {
    // Searches depth first and stops at the first running spinner. Hidden views are searched too,
    // so a false result means that nothing is left animating at all.
    if (auto spinner = dynamic_cast<const ui::ActivityIndicator*>(&view); spinner && spinner->isAnimating()) return true;
    for (const auto& sub : view.subviews())
      if (spins(*sub)) return true;
    return false;
  }
  static std::string pictureOf(const ui::View& view) {
    // Looks at direct subviews and takes the first image view that has an image; an empty string
    // means there is none.
    for (const auto& sub : view.subviews())
      if (auto picture = std::dynamic_pointer_cast<ui::ImageView>(sub); picture && picture->image())
        return picture->image()->name();
    return "";
  }

  // The nearby list and the keyword search share this path. The q parameter tells them apart, and
  // a handler or reply set for the path answers both.
  static constexpr const char* kPlacesPath = "/recommend/pois/nearby";
  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

// Walks step 3 of creating a group from the opening to the cover step, once with a picked row and
// once without. A recording screen takes the cover step's place and keeps the arguments it was
// made with, so the hand-over can be read back.
TEST_F(PlacePickerEndToEndTest, TheCreationStepListsNearbyPlacesAndHandsThePickedRowToTheCoverStep) {
  Cover::registerFor(KRScreenFactories::kSetGroupCover);
  KRScreenFactories::LocationSelectArgs args;
  args.sourceCome = LocationSelectViewController::kCreationSource;
  args.groupName = "望京跑团";
  args.descripName = "每周三夜跑";
  args.groupType = 2;
  auto screen = openPicker(args);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kCreationTitle));
  EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kNextTitle));
  EXPECT_FALSE(driver_.isShowing(LocationSelectViewController::kClearTitle)) << "never in creation";
  EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kLocating));
  ASSERT_TRUE(placesShown(screen));

  // Nearest first, one page of 20 from the demo neighbourhood, around the fix on the map's grid.
  auto found = titles(*screen);
  // Fatal, because found[0] below would read past the end of an empty list.
  ASSERT_GE(found.size(), 3u);
  EXPECT_EQ(found[0], "望京花园");
  auto asked = host_->api().lastRequest(kPlacesPath);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->param("page"), "1");
  EXPECT_EQ(asked->param("count"), "20");
  EXPECT_EQ(asked->param("q"), std::nullopt) << "no keyword, so no range either";
  EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, screen->location.latitude, 1e-9);
  // The conversion to the map's grid moves the fix by less than 0.01°, so the latitude is compared
  // loosely here, and the longitude below must differ from the raw value.
  EXPECT_NEAR(screen->currentLocation.latitude, kWangjing.latitude, 0.01);
  EXPECT_NE(screen->currentLocation.longitude, kWangjing.longitude) << "shifted to the map's grid";

  // A row: title, address, distance in km with one decimal, the unpicked mark.
  const size_t tower = indexOf(*screen, "方恒国际中心");
  ASSERT_LT(tower, found.size());
  auto cell = cellAt(*screen, tower);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->detailLabel->text(), "北京市朝阳区阜通东大街6号");
  // The expected text comes from the distance in the same row: 840 metres would print as "0.8km"
  // and 1260 as "1.3km".
  const double metres = base::json::doubleForKey(screen->pois[tower], "distance");
  char km[16];
  std::snprintf(km, sizeof km, "%.1fkm", metres / 1000);
  EXPECT_EQ(cell->distanceLabel->text(), km);
  EXPECT_FALSE(cell->distanceLabel->isHidden());

  // Picking the row moves the map there and marks the row, without asking again.
  const size_t before = host_->api().requestCount(kPlacesPath);
  ASSERT_TRUE(driver_.tap("方恒国际中心"));
  driver_.settle();
  ASSERT_TRUE(screen->chooseInfoDic);
  EXPECT_EQ(base::json::stringForKey(*screen->chooseInfoDic, "poiid"), "P1002");
  EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, 39.9890, 1e-9);
  EXPECT_EQ(host_->api().requestCount(kPlacesPath), before) << "the pick's own move reloads nothing";
  EXPECT_FALSE(screen->tableView->tableHeaderView()) << "a row among the first four slides the header row away";
  EXPECT_EQ(cellAt(*screen, tower)->chooseImgView->image(), ui::Image::named(LocationSelectViewController::kPickedImage));
  EXPECT_EQ(nav_->topViewController(), screen) << "creation waits for 下一步";
  uitest::keepScreenshot(driver_, "place-picker-creation-picked-row");

  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kNextTitle));
  driver_.settle();
  auto cover = std::dynamic_pointer_cast<Cover>(nav_->topViewController());
  ASSERT_TRUE(cover);
  EXPECT_NEAR(cover->args.latitude, 39.9890, 1e-6);
  EXPECT_NEAR(cover->args.longitude, 116.4810, 1e-6);
  // The group's address gets the row's title, not its address line, which for this row is
  // 北京市朝阳区阜通东大街6号.
  EXPECT_EQ(cover->args.groupAddress, "方恒国际中心");
  EXPECT_EQ(cover->args.addressPoiid, "P1002");
  EXPECT_EQ(cover->args.groupName, "望京跑团");
  EXPECT_EQ(cover->args.descripName, "每周三夜跑");
  nav_->popViewController(false);
  driver_.settle();

  // Without a pick the cover step gets no place.
  nav_->popToRootViewController(false);
  // A new picker has no chooseInfoDic. Reusing the old one would carry the picked row into the
  // second half.
  screen = openPicker(args);
  ASSERT_TRUE(placesShown(screen));
  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kNextTitle));
  driver_.settle();
  cover = std::dynamic_pointer_cast<Cover>(nav_->topViewController());
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->args.groupAddress, std::nullopt);
  // Latitude 0 and not the fix: having a position and a filled list does not count as picking a
  // place.
  EXPECT_EQ(cover->args.latitude, 0);
}

// Covers what a map move does: which moves ask for places again, how the waiting marker turns into
// a named one, how the button returns to the own position, and that none of the reloading happens
// for a caller's coordinate.
TEST_F(PlacePickerEndToEndTest, MapMovesReloadTheListOnlyPastTheThresholdsAndAfterTheOwnFix) {
  auto screen = openPicker({});
  ASSERT_TRUE(screen);
  ASSERT_TRUE(placesShown(screen));
  driver_.settle();
  // A copy, because screen->location follows the moves that count, and the cases below must start
  // from one fixed point.
  const geo::Coordinate at = screen->location;
  // Offsets are degrees on either side of the limits. 1/3000 is about 0.000333, so 0.00033 falls
  // short and 0.00034 counts; 1/2000 is 0.0005, so 0.00049 falls short and 0.00051 counts.
  struct Case {
    const char* what;
    double north, east;
    bool reloads;
  } cases[] = {
      {"under 1/3000° north", 0.00033, 0, false},
      {"under 1/2000° east", 0, 0.00049, false},
      {"1/3000° north", 0.00034, 0, true},
      {"1/2000° east", 0, 0.00051, true},
  };
  for (const auto& c : cases) {
    // Going back to the start can itself count as a move, as after the 0.00034 case. The request
    // count is therefore taken after it, so that this reload is not charged to the next case.
    moveMapTo(screen, at);
    const size_t before = host_->api().requestCount(kPlacesPath);
    moveMapTo(screen, {at.latitude + c.north, at.longitude + c.east});
    // A case that must not reload passes at once through !c.reloads. The others wait for the list
    // to have rows again.
    ASSERT_TRUE(waitTicking([&] { return !screen->pois.empty() || !c.reloads; }));
    EXPECT_EQ(host_->api().requestCount(kPlacesPath) > before, c.reloads) << c.what;
    if (c.reloads) {
      EXPECT_EQ(host_->api().lastRequest(kPlacesPath)->param("page"), "1") << c.what;
      EXPECT_EQ(screen->moveTitleLabel->text(), LocationSelectViewController::kMovedTitle) << c.what;
    }
    driver_.settle();
  }

  // A move: the pin hops, a blank marker waits for the address, then one
  // marker names the address and the header shows it.
  geo::Geocoder::setReplyDelayForTesting(1.0);
  // 0.002° is 6 latitude steps and 4 longitude steps, well past both limits.
  const geo::Coordinate there{at.latitude + 0.002, at.longitude + 0.002};
  geo::Geocoder::setPlacemarksForTesting(there, {{std::string("北京市"), std::string("望京西园"), std::string("望京西园"), std::string("北京市望京西园")}});
  moveMapTo(screen, there);
  // Being the single marker matters as much as the title: a named marker added beside the waiting
  // one would fail here.
  auto onlyMarkerTitled = [&](const std::string& title) {
    const auto& marks = screen->mapView->annotations();
    return marks.size() == 1 && marks[0]->title() == title;
  };
  ASSERT_TRUE(waitTicking([&] { return onlyMarkerTitled(" "); })) << "the waiting marker";
  EXPECT_TRUE(screen->floatingPin->isHidden());
  {
    // Its callout spins; every mark is the pin picture.
    auto pin = screen->mapView->viewForAnnotation(screen->mapView->annotations()[0]);
    ASSERT_TRUE(pin && pin->leftCalloutAccessoryView());
    EXPECT_TRUE(spins(*pin->leftCalloutAccessoryView()));
    EXPECT_EQ(pictureOf(*pin), place_marks::kPinPicture);
    EXPECT_TRUE(screen->mapView->calloutView());
    uitest::keepScreenshot(driver_, "place-picker-waiting-marker");
  }
  ASSERT_TRUE(waitTicking([&] { return onlyMarkerTitled(std::string(LocationSelectViewController::kMovedTitle)); }));
  // The address is the placemark's description with a blank on each side, and marker and header
  // show the same text.
  EXPECT_EQ(screen->mapView->annotations()[0]->subtitle(), " 北京市望京西园 ");
  EXPECT_EQ(screen->movedetailLabel->text(), " 北京市望京西园 ");
  // The list of selected markers equals the list of markers, so the one marker is selected, which
  // is what holds its callout open.
  EXPECT_EQ(screen->mapView->selectedAnnotations(), screen->mapView->annotations());
  uitest::keepScreenshot(driver_, "place-picker-moved-address");
  geo::Geocoder::setReplyDelayForTesting(geo::Geocoder::kDefaultReplyDelay);

  // Back to the own position: the button lights up and the map goes there.
  ASSERT_TRUE(driver_.tap(screen->back2Currentbtn));
  driver_.settle();
  EXPECT_EQ(screen->mapView->centerCoordinate().latitude, screen->currentLocation.latitude);
  EXPECT_EQ(screen->mapView->centerCoordinate().longitude, screen->currentLocation.longitude);
  EXPECT_EQ(screen->back2Currentbtn->imageForState(ui::ControlState::Normal),
            ui::Image::named(LocationSelectViewController::kBackImage));
  ASSERT_TRUE(waitTicking([&] { return !screen->pois.empty(); })) << "the move back reloads the list";
  ASSERT_TRUE(hudGone(screen));
  nav_->popToRootViewController(false);
  driver_.settle();

  // A caller's coordinate: no own fix is asked, and moves are the user's own.
  KRScreenFactories::LocationSelectArgs given;
  // With a coordinate from the caller iloadfirst stays 0 and currentLocation stays 0/0, although
  // the list still loads around the given point.
  given.location = {39.9960, 116.4700};
  given.addressType = "学校";
  screen = openPicker(given);
  ASSERT_TRUE(waitTicking([&] { return !screen->pois.empty(); }));
  EXPECT_EQ(titles(*screen).front(), "北京中学") << "the category filter is sent";
  EXPECT_EQ(host_->api().lastRequest(kPlacesPath)->param("wb_category"), "学校");
  EXPECT_EQ(screen->iloadfirst, 0);
  EXPECT_EQ(screen->currentLocation.latitude, 0) << "no own fix asked";
  const size_t before = host_->api().requestCount(kPlacesPath);
  // About 0.024° north and 0.03° east is far beyond both limits, so it is the lack of an own fix,
  // not the distance, that keeps the request count unchanged.
  moveMapTo(screen, {40.02, 116.5});
  EXPECT_EQ(host_->api().requestCount(kPlacesPath), before);
}

// Checks the order of two independent events, the address answer and the end of tile loading. An
// answer that comes while tiles load is discarded and the lookup is repeated afterwards, so the
// marker is named from the second answer.
TEST_F(PlacePickerEndToEndTest, AnAnswerWhileTilesLoadIsDroppedAndAskedAgainAndADragClearsTheMarks) {
  // Placemarks are registered per coordinate. The screen looks up the fix after its conversion to
  // the map's grid, so the raw kWangjing would not match.
  geo::Geocoder::setPlacemarksForTesting(
      KRLocationServiceUtil::wgs84ToGcj02(kWangjing),
      {{std::string("北京市"), std::string("望京"), std::string("望京"), std::string("北京市望京")}});
  auto screen = openPicker({});
  ASSERT_TRUE(screen);
  ASSERT_TRUE(placesShown(screen));
  // The opening sequence has to be over, with its own marker settled. Otherwise its lookup would
  // mix with the request counts taken below.
  ASSERT_TRUE(waitTicking([&] { return screen->iloadfirst == 2 && !screen->isShowLoading; }));
  driver_.settle();
  // Null unless exactly one marker is on the map and it is of the picker's annotation class, so
  // the waits below also cover the moment when one marker replaces another.
  auto onlyMark = [&]() -> std::shared_ptr<MapChooseAnnotationView> {
    const auto& marks = screen->mapView->annotations();
    return marks.size() == 1 ? std::dynamic_pointer_cast<MapChooseAnnotationView>(marks[0]) : nullptr;
  };

  // The tiles of the new ground are still loading when the address comes:
  // the answer is dropped and the marker keeps spinning.
  map::MapView::holdTileLoadingForTesting(true);
  const geo::Coordinate there{screen->location.latitude + 0.003, screen->location.longitude + 0.003};
  geo::Geocoder::setPlacemarksForTesting(
      there, {{std::string("北京市"), std::string("望京东园"), std::string("望京东园"), std::string("北京市望京东园")}});
  // Counts from here on are relative, since the opening has already used the geocoder.
  const int asked = geo::Geocoder::requestCountForTesting();
  screen->mapView->setCenterCoordinate(there, false);
  ASSERT_TRUE(waitTicking([&] { return onlyMark() && onlyMark()->isShowIndicator; }));
  // -180 is the value reseverLocation starts with. Its return shows that the lookup was dealt
  // with, although the marker still spins.
  ASSERT_TRUE(waitTicking([&] { return screen->reseverLocation.latitude == -180; })) << "the answer is dropped";
  EXPECT_EQ(geo::Geocoder::requestCountForTesting(), asked + 1);
  EXPECT_TRUE(onlyMark()->isShowIndicator);
  EXPECT_EQ(screen->istartloading, 1);

  // The tiles are in: the centre is looked up again and named.
  map::MapView::holdTileLoadingForTesting(false);
  // Releasing the hold changes how loads behave; this call ends the load that was left open and
  // lets the screen hear of it.
  screen->mapView->finishTileLoading();
  ASSERT_TRUE(waitTicking([&] { return onlyMark() && !onlyMark()->isShowIndicator; }));
  // Two lookups since the count: the dropped one and its repetition, and no more than that.
  EXPECT_EQ(geo::Geocoder::requestCountForTesting(), asked + 2);
  EXPECT_EQ(onlyMark()->subtitle(), " 北京市望京东园 ");
  EXPECT_EQ(screen->movedetailLabel->text(), " 北京市望京东园 ");
  driver_.settle();

  // A drag: the named marker gives way to a waiting one at the new centre.
  const geo::Coordinate before = screen->mapView->centerCoordinate();
  const ui::Point mid = driver_.screenCenterOf(*screen->mapView);
  // The drag has a vertical part of 30 points, so the latitude changes too, and comparing
  // latitudes alone below is enough to show that the centre moved.
  driver_.drag({mid.x + 60, mid.y + 30}, mid);
  EXPECT_FALSE(screen->isFlip) << "the move has ended";
  ASSERT_TRUE(onlyMark());
  EXPECT_TRUE(onlyMark()->isShowIndicator);
  EXPECT_NE(onlyMark()->coordinate().latitude, before.latitude);
  EXPECT_EQ(onlyMark()->coordinate().latitude, screen->mapView->centerCoordinate().latitude);
  // Nothing is known there: the waiting marker stays until the next move.
  ASSERT_TRUE(waitTicking([&] { return screen->reseverLocation.latitude == -180; }));
  ASSERT_TRUE(onlyMark());
  EXPECT_TRUE(onlyMark()->isShowIndicator);
}

// The list reacts to a pick in two ways, depending on the row: rows 0 to 3 remove the header row,
// later ones keep it and scroll. Canned pages make sure there are enough rows for both.
TEST_F(PlacePickerEndToEndTest, AnUpperRowSlidesTheHeaderAwayAndALowerOneComesToTheTop) {
  KRScreenFactories::LocationSelectArgs args;
  // A caller's coordinate needs no fix, so the list loads as soon as the picker opens. That is why
  // the reply has to be set before openPicker.
  args.location = {39.9960, 116.4700};
  host_->api().setReply("GET", kPlacesPath, pageOf(0, 20));
  auto screen = openPicker(args);
  ASSERT_TRUE(waitTicking([&] { return screen->pois.size() == 20u; }));
  ASSERT_TRUE(hudGone(screen));

  // A row below the first four: the header row stays and the row comes to the top.
  const ui::Rect rest = screen->tableView->frame();
  // Row 6 shows near the list's foot.
  screen->tableView->setContentOffset(
      {0, screen->tableView->rectForRowAtIndexPath(ui::IndexPath::forRow(6, 0)).maxY() - screen->tableView->bounds().height()});
  driver_.settle();
  ASSERT_TRUE(driver_.tap("远处6"));
  driver_.settle();
  EXPECT_EQ(screen->tableView->tableHeaderView(), screen->moveLocationView);
  // The content offset equals the row's upper edge, so row 6 is the first one visible.
  EXPECT_EQ(screen->tableView->contentOffset().y,
            screen->tableView->rectForRowAtIndexPath(ui::IndexPath::forRow(6, 0)).minY());
  EXPECT_EQ(base::json::stringForKey(*screen->chooseInfoDic, "title"), "远处6");

  // One of the first four: the header row goes and the list slides up into its place.
  screen->tableView->setContentOffset({0, 0});
  driver_.settle();
  // While the driver settles animations a slide would be finished before it could be seen.
  // Settling is switched off for this tap and must be switched on again before the next settle.
  driver_.setSettlesAnimations(false);
  // The counter belongs to the View class and not to this table, so it is compared with its
  // earlier value and not with zero.
  const int before = ui::View::animationsInFlight();
  ASSERT_TRUE(driver_.tap("远处1"));
  EXPECT_FALSE(screen->tableView->tableHeaderView());
  EXPECT_GT(ui::View::animationsInFlight(), before) << "the list slides";
  driver_.setSettlesAnimations(true);
  driver_.settle();
  // The slide ends at the frame the list had before, so it is a passing effect and the layout does
  // not drift with each pick.
  EXPECT_EQ(screen->tableView->frame(), rest);
  EXPECT_EQ(base::json::stringForKey(*screen->chooseInfoDic, "title"), "远处1");
}

TEST_F(PlacePickerEndToEndTest, APresetPlaceIsCentredAfterTheOwnFixAndNamedInTheHeader) {
  const geo::Coordinate school{40.0030, 116.4760};
  // The geocoder's 北京市望京北路 differs on purpose from the preset 北京市朝阳区望京北路, so the checks at the end
  // can tell which of the two sources filled the header and which the marker.
  geo::Geocoder::setPlacemarksForTesting(school, {{std::string("北京市"), std::string("望京北路"), std::string("望京北路"), std::string("北京市望京北路")}});
  KRScreenFactories::LocationSelectArgs args;
  args.sourceCome = LocationSelectViewController::kGroupPlaceSource;
  args.selLocation = {school.latitude, school.longitude};
  args.selPlaceTitle = "北京中学";
  args.selPlaceAddress = "北京市朝阳区望京北路";
  auto screen = openPicker(args);
  ASSERT_TRUE(placesShown(screen));
  // The coordinate goes out without trailing zeros, so 40.0030 is sent as 40.003.
  EXPECT_EQ(host_->api().lastRequest(kPlacesPath)->param("latitude"), "40.003") << "the list is around the preset place";
  EXPECT_EQ(screen->mapView->centerCoordinate().latitude, school.latitude);
  EXPECT_NE(screen->currentLocation.latitude, 0) << "the own fix came";
  // The first address answer for the preset centre names the preset place.
  ASSERT_TRUE(waitTicking([&] {
    return screen->iloadfirst == 2 && screen->mapView->annotations().size() == 1 &&
           screen->mapView->annotations()[0]->title() == LocationSelectViewController::kMovedTitle;
  }));
  driver_.settle();
  // Header and marker part ways here: the header keeps the caller's title and address, while the
  // marker carries the generic title and the geocoder's address.
  EXPECT_EQ(screen->moveTitleLabel->text(), "北京中学");
  EXPECT_EQ(screen->movedetailLabel->text(), "北京市朝阳区望京北路");
  EXPECT_EQ(screen->mapView->annotations()[0]->subtitle(), " 北京市望京北路 ");
}

// Runs four page requests in a row on one picker. The cursor moves on after a good page, stays
// after a failed one, and a page with fewer than 20 rows ends the scrolling.
TEST_F(PlacePickerEndToEndTest, PagesOfPlacesFollowUntilAShortPageAndAFailedPageIsAskedAgain) {
  auto& api = host_->api();
  KRScreenFactories::LocationSelectArgs args;
  args.location = {39.9960, 116.4700};
  // The first page is numbered from 900, so its rows cannot be confused with the later ones, which
  // are numbered 0 to 58.
  api.setReply("GET", kPlacesPath, pageOf(900, 20));
  auto screen = openPicker(args);
  ASSERT_TRUE(waitTicking([&] { return !screen->pois.empty(); }));
  ASSERT_TRUE(hudGone(screen));
  EXPECT_TRUE(screen->loadMore->isShown());
  struct Step {
    const char* what;
    nlohmann::json reply;  // null: the service answers with an error
    const char* page;
    size_t added;
    bool more;
  } steps[] = {
      {"a full page", pageOf(0, 20), "2", 20, true},
      {"a failed page keeps its number and scrolling", nullptr, "3", 0, true},
      {"the same page again", pageOf(20, 20), "3", 20, true},
      {"a short page is the last", pageOf(40, 19), "4", 19, false},
  };
  // The expected size carries over from step to step: it starts at 20 and becomes 40, stays 40
  // after the failure, then 60 and 79.
  size_t expected = screen->pois.size();
  for (const auto& step : steps) {
    if (step.reply.is_null()) failPlaces();
    else api.setReply("GET", kPlacesPath, step.reply);
    screen->loadMore->triggerLoading();
    // Loading ends after a failure as well as after a success, so one wait serves all four steps.
    ASSERT_TRUE(waitTicking([&] { return !screen->loadMore->isLoading(); })) << step.what;
    driver_.settle();
    expected += step.added;
    EXPECT_EQ(api.lastRequest(kPlacesPath)->param("page"), step.page) << step.what;
    EXPECT_EQ(screen->pois.size(), expected) << step.what;
    EXPECT_EQ(screen->loadMore->isShown(), step.more) << step.what;
  }
  // Index 20 is the first row of page 2: later pages are appended and the first page keeps its
  // place.
  EXPECT_EQ(titles(*screen)[20], "远处0");
  EXPECT_TRUE(screen->mapView->annotations().size() <= 1u) << "places are rows, not pins";
}

// Two ways for a first page to fail: when the picker opens, and when a move reloads a list that
// was already filled. Both must end in the retry row, and a tap on it must bring the places back.
TEST_F(PlacePickerEndToEndTest, AFailedFirstPageSaysSoAndOffersAnotherTry) {
  // The first page with a caller's coordinate: the shared error, never "完成".
  failPlaces();
  KRScreenFactories::LocationSelectArgs args;
  args.location = {39.9960, 116.4700};
  auto screen = openPicker(args);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(LocationSelectViewController::kTapToReload); }));
  EXPECT_FALSE(driver_.isShowing(LocationSelectViewController::kDone));
  EXPECT_TRUE(driver_.isShowing("服务繁忙"));
  uitest::keepScreenshot(driver_, "place-picker-first-page-failed");
  // The error is shown in a HUD that holds touches, so it has to go before the retry row can be
  // tapped.
  ASSERT_TRUE(hudGone(screen));
  host_->api().setReply("GET", kPlacesPath, pageOf(0, 5));
  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kTapToReload));
  ASSERT_TRUE(waitTicking([&] { return !screen->pois.empty(); }));
  ASSERT_TRUE(hudGone(screen));
  EXPECT_FALSE(driver_.isShowing(LocationSelectViewController::kTapToReload));
  nav_->popToRootViewController(false);
  driver_.settle();

  // A reload after a move answered with an error text: the retry row, not an endless "正在加载".
  screen = openPicker({});
  ASSERT_TRUE(placesShown(screen));
  driver_.settle();
  failPlaces();
  // 0.01° north is 30 latitude steps, so this move counts and the list is asked for again.
  moveMapTo(screen, {screen->location.latitude + 0.01, screen->location.longitude});
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(LocationSelectViewController::kTapToReload); }));
  EXPECT_FALSE(driver_.isShowing(LocationSelectViewController::kLoading));
  // The old rows are not kept when the reload fails, since they belong to the place the map has
  // left.
  EXPECT_TRUE(screen->pois.empty());
  host_->api().setReply("GET", kPlacesPath, pageOf(0, 5));
  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kTapToReload));
  ASSERT_TRUE(waitTicking([&] { return !screen->pois.empty(); }));
}

// Runs both non-creation contexts through clearing and confirming. Clearing reports at once in
// either context, while a pick for a known group passes through a confirmation that can be
// cancelled. The last part checks how a sparse place record reaches the caller.
TEST_F(PlacePickerEndToEndTest, AGroupsPlaceIsConfirmedSetOrClearedAndNothingPickedIsSaid) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId(std::string("800123"));
  group->setName(std::string("望京邻居"));
  struct Case {
    const char* what;
    int source;
    bool preset;
    bool clear;
  } cases[] = {
      {"group place: confirmed first", 1, false, false},
      {"plain pick: at once", 0, false, false},
      {"preset place: cleared", 1, true, true},
      {"preset place in a plain pick: cleared", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record for each case, so calls starts at 0 again. The callback keeps a reference to
    // it, so it must live as long as the picker can still report.
    Picked picked;
    KRScreenFactories::LocationSelectArgs args;
    args.sourceCome = c.source;
    args.comingSourceInfo = group;
    if (c.preset) args.selLocation = {40.0030, 116.4760};
    args.didSelect = [&picked](double lon, double lat, const std::optional<std::string>& address,
                               const std::optional<std::string>& title, const std::optional<std::string>& poiid) {
      picked = {lon, lat, address, title, poiid, picked.calls + 1};
    };
    auto screen = openPicker(args);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kTitle));
    EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kConfirmTitle));
    EXPECT_EQ(driver_.isShowing(LocationSelectViewController::kClearTitle), c.preset);
    if (c.clear) {
      // Clearing needs neither a fix nor a list, so it is tapped right after opening. It reports
      // 0/0 without title or id and closes the picker, which leaves nothing to check for the pick
      // below.
      ASSERT_TRUE(driver_.tap(LocationSelectViewController::kClearTitle));
      driver_.settle();
      EXPECT_EQ(picked.calls, 1);
      EXPECT_EQ(picked.lon, 0);
      EXPECT_EQ(picked.lat, 0);
      EXPECT_EQ(picked.title, std::nullopt);
      EXPECT_EQ(picked.poiid, std::nullopt);
      EXPECT_NE(nav_->topViewController(), screen);
      continue;
    }
    ASSERT_TRUE(placesShown(screen));
    ASSERT_TRUE(driver_.tap(LocationSelectViewController::kConfirmTitle));
    EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kNothingPicked));
    // The notice that nothing is picked holds touches, and the row below could not be tapped
    // before it goes.
    ASSERT_TRUE(hudGone(screen));
    ASSERT_TRUE(driver_.tap("北京中学"));
    ASSERT_TRUE(driver_.tap(LocationSelectViewController::kConfirmTitle));
    // Cancelling must leave no trace: the callback has not run and the picker is still on top. The
    // pick survives, as confirming again works without tapping the row a second time.
    if (c.source == 1) {
      EXPECT_TRUE(driver_.isShowing("设置群组望京邻居的地点为"));
      uitest::keepScreenshot(driver_, "place-picker-group-confirmation");
      ASSERT_TRUE(driver_.tapAlertButton("取消"));
      EXPECT_EQ(picked.calls, 0);
      EXPECT_EQ(nav_->topViewController(), screen);
      ASSERT_TRUE(driver_.tap(LocationSelectViewController::kConfirmTitle));
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    }
    driver_.settle();
    EXPECT_EQ(picked.calls, 1);
    EXPECT_NEAR(picked.lat, 40.0030, 1e-6);
    EXPECT_NEAR(picked.lon, 116.4760, 1e-6);
    EXPECT_EQ(picked.title, "北京中学");
    EXPECT_EQ(picked.address, "北京市朝阳区望京北路");
    EXPECT_EQ(picked.poiid, "P1003");
    EXPECT_NE(nav_->topViewController(), screen);
  }

  // A place from the service without id, title or address still comes back as text.
  host_->api().setReply("GET", kPlacesPath,
                        service::ApiServer::success({{"pois", {{{"lat", 39.99}, {"lon", 116.47}, {"distance", 10}}}}}));
  Picked picked;
  KRScreenFactories::LocationSelectArgs args;
  args.location = {39.9960, 116.4700};
  args.didSelect = [&picked](double lon, double lat, const std::optional<std::string>& address,
                             const std::optional<std::string>& title, const std::optional<std::string>& poiid) {
    picked = {lon, lat, address, title, poiid, picked.calls + 1};
  };
  auto screen = openPicker(args);
  ASSERT_TRUE(waitTicking([&] { return !screen->pois.empty(); }));
  ASSERT_TRUE(hudGone(screen));
  // The row has no title to find it by, so the cell itself is tapped.
  ASSERT_TRUE(driver_.tap(screen->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))));
  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kConfirmTitle));
  driver_.settle();
  ASSERT_EQ(picked.calls, 1);
  // Fields the service left out arrive as empty text and not as nullopt, which is what a cleared
  // place reports. A caller can tell the two apart by that.
  EXPECT_EQ(picked.poiid, "");
  EXPECT_EQ(picked.title, "");
  EXPECT_EQ(picked.address, "");
}

TEST_F(PlacePickerEndToEndTest, WithLocationOffThePickerSaysSoAndItsButtonCloses) {
  // Switched off before the picker is made, because the alert is expected as soon as it opens. No
  // request for places may follow, as there is no point to ask around.
  geo::LocationManager::shared().setLocationServicesEnabled(false);
  KRScreenFactories::LocationSelectArgs args;
  args.sourceCome = LocationSelectViewController::kCreationSource;
  auto screen = openPicker(args);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  EXPECT_EQ(host_->api().requestCount(kPlacesPath), 0u);
  ASSERT_TRUE(driver_.tapAlertButton(LocationSelectViewController::kAlertButton));
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), screen);
}

// A device without a position refuses the fix at once: the picker does not
// stay on its locating HUD but says why, and its button closes it.
TEST_F(PlacePickerEndToEndTest, OnADeviceWithoutAPositionThePickerSaysWhyAtOnceAndItsButtonCloses) {
  // Location services stay on here and only the position is absent, so the refusal comes as an
  // answer to the request for a fix. That is why the alert is waited for, unlike in the test
  // before.
  geo::LocationManager::shared().setDevicePosition(std::nullopt);
  KRScreenFactories::LocationSelectArgs args;
  args.addressType = "64";
  auto screen = openPicker(args);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(utils::KRUIUtils::documentOfLocationDenied()); }));
  EXPECT_TRUE(hudGone(screen));
  EXPECT_FALSE(spins(*screen->view()));
  EXPECT_EQ(host_->api().requestCount(kPlacesPath), 0u);
  uitest::keepScreenshot(driver_, "place-picker-no-position");
  ASSERT_TRUE(driver_.tapAlertButton(LocationSelectViewController::kAlertButton));
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), screen);
}

// One picker goes through the search with 0, 9 and 20 results, then into the custom-place mode and
// out again. The cases share its state, so each one has to close the overlay before the next can
// open it.
TEST_F(PlacePickerEndToEndTest, SearchOffersACustomPlaceBelowTenResults) {
  auto& api = host_->api();
  Picked picked;
  KRScreenFactories::LocationSelectArgs args;
  args.didSelect = [&picked](double lon, double lat, const std::optional<std::string>& address,
                             const std::optional<std::string>& title, const std::optional<std::string>& poiid) {
    picked = {lon, lat, address, title, poiid, picked.calls + 1};
  };
  auto screen = openPicker(args);
  ASSERT_TRUE(placesShown(screen));
  driver_.settle();
  // The offer to add the keyword depends on kFewResults, which is 10: 0 and 9 results show it, a
  // full page of 20 does not.
  struct Case {
    const char* keyword;
    int results;
    bool footer;
  } cases[] = {{"无处", 0, true}, {"九家", 9, true}, {"满页", 20, false}};
  // The dimming view closes the search only before anything was searched.
  ASSERT_TRUE(driver_.tap(screen->searchBar));
  ASSERT_TRUE(screen->searchIsShowing());
  ASSERT_TRUE(driver_.tap(screen->searchMaskVew));
  driver_.settle();
  EXPECT_FALSE(screen->searchIsShowing());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    api.setReply("GET", kPlacesPath, pageOf(0, c.results));
    ASSERT_TRUE(driver_.tap(screen->searchBar));
    ASSERT_TRUE(screen->searchIsShowing());
    ASSERT_NO_FATAL_FAILURE(search(c.keyword));
    // The wait for this keyword's request comes first. Without it the check for the loading text
    // could pass before the new search had begun.
    ASSERT_TRUE(waitTicking([&] { return api.lastRequest(kPlacesPath)->param("q") == c.keyword; }));
    ASSERT_TRUE(waitTicking([&] { return !driver_.isShowing(LocationSelectViewController::kLoading); }));
    driver_.settle();
    EXPECT_EQ(api.lastRequest(kPlacesPath)->param("range"), "20000");
    EXPECT_EQ(screen->searchPois.size(), size_t(c.results));
    EXPECT_EQ(screen->searchTableView->tableHeaderView() == screen->noResultLabel, c.results == 0);
    EXPECT_EQ(screen->searchTableView->tableFooterView() == screen->selfEditView, c.footer);
    if (c.footer) EXPECT_TRUE(driver_.isShowing(std::string("添加 “") + c.keyword + "” 位置"));
    if (c.results == 9) uitest::keepScreenshot(driver_, "place-picker-search-nine-results");
    if (c.results == 20) {
      EXPECT_TRUE(screen->searchLoadMore->isShown());
      // A failed further page keeps its number and scrolling; the next one goes on.
      struct More {
        // Both rows expect page 2: the failed request leaves SearNextCursor at 2, and the good one
        // adds 20 rows and moves it to 3.
        bool fails;
        const char* page;
        size_t rows;
        bool more;
      } const more[] = {{true, "2", 20, true}, {false, "2", 40, true}};
      for (const auto& m : more) {
        if (m.fails) failPlaces();
        else api.setReply("GET", kPlacesPath, pageOf(20, 20));
        screen->searchLoadMore->triggerLoading();
        ASSERT_TRUE(waitTicking([&] { return !screen->searchLoadMore->isLoading(); }));
        driver_.settle();
        EXPECT_EQ(api.lastRequest(kPlacesPath)->param("page"), m.page);
        EXPECT_EQ(api.lastRequest(kPlacesPath)->param("q"), c.keyword);
        EXPECT_EQ(screen->searchPois.size(), m.rows);
        EXPECT_EQ(screen->searchLoadMore->isShown(), m.more);
      }
      EXPECT_EQ(screen->SearNextCursor, 3);
      ASSERT_TRUE(driver_.tap("远处3"));
      driver_.settle();
      EXPECT_FALSE(screen->searchIsShowing()) << "a picked result closes the search";
      EXPECT_EQ(screen->moveTitleLabel->text(), "远处3");
      EXPECT_FALSE(screen->moveImgView->isHidden());
      // 远处3 lies at 39.99 + 3 * 0.0002 = 39.9906, and picking it from the search centres the map
      // there just as a row of the list does.
      EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, 39.99 + 3 * 0.0002, 1e-9);
      continue;
    }
    ASSERT_TRUE(driver_.tap(screen->searchBar2->searchField()));
    ASSERT_TRUE(driver_.tap(screen->searchBar2->cancelButton()));
    driver_.settle();
    EXPECT_FALSE(screen->searchIsShowing());
  }

  // The custom place: the keyword is placed by moving the map.
  api.setReply("GET", kPlacesPath, pageOf(0, 2));
  ASSERT_TRUE(driver_.tap(screen->searchBar));
  ASSERT_NO_FATAL_FAILURE(search("我家小院"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("添加 “我家小院” 位置"); }));
  ASSERT_TRUE(driver_.tap("添加 “我家小院” 位置"));
  driver_.settle();
  EXPECT_TRUE(screen->isSelfEditMode);
  EXPECT_FALSE(screen->searchIsShowing());
  EXPECT_EQ(screen->moveTitleLabel->text(), "\"我家小院\"位置信息");
  EXPECT_EQ(screen->movedetailLabel->text(), "移动位置，获取详细地址");
  EXPECT_TRUE(driver_.isShowing("移动地图，选择  “我家小院”  所在位置"));
  EXPECT_FALSE(screen->distanceLabel->isHidden());
  // The list is empty in this mode, so no place from the service can be picked while the keyword
  // is being placed.
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 0);
  uitest::keepScreenshot(driver_, "place-picker-custom-place");
  // A move that counts: the bare keyword, and the address once found.
  const geo::Coordinate there{screen->location.latitude + 0.005, screen->location.longitude};
  geo::Geocoder::setPlacemarksForTesting(there, {{std::string("北京市"), std::string("望京东园"), std::string("望京东园"), std::string("北京市望京东园")}});
  moveMapTo(screen, there);
  EXPECT_EQ(screen->moveTitleLabel->text(), "我家小院");
  // Tapped before the geocoder has answered, while the address label is empty. Confirming is
  // refused with a notice, and the callback must not run.
  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kConfirmTitle));
  EXPECT_TRUE(driver_.isShowing(LocationSelectViewController::kNoAddress)) << "no address yet";
  EXPECT_EQ(picked.calls, 0);
  ASSERT_TRUE(waitTicking([&] { return !screen->movedetailLabel->text().empty(); }));
  driver_.settle();
  EXPECT_EQ(screen->movedetailLabel->text(), " 北京市望京东园 ") << "the blanks around the address stay";
  char km[16];
  // Uses the screen's own distance function, so this checks the formatting, the unit and the two
  // end points, and not the distance formula.
  std::snprintf(km, sizeof km, "%0.1fkm",
                LocationSelectViewController::distanceBetweenOrigLocation(screen->currentLocation, there));
  EXPECT_EQ(screen->distanceLabel->text(), km);
  // The notice from the refused confirmation must be gone, or the back button could not be tapped.
  ASSERT_TRUE(hudGone(screen));
  // Back leaves the mode first, then the screen.
  ASSERT_TRUE(driver_.tap(screen->titleNavBarLeftButton));
  driver_.settle();
  EXPECT_FALSE(screen->isSelfEditMode);
  EXPECT_EQ(nav_->topViewController(), screen);
  EXPECT_EQ(screen->moveTitleLabel->text(), LocationSelectViewController::kMovedTitle);
  ASSERT_TRUE(driver_.tap(screen->titleNavBarLeftButton));
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), screen);
  EXPECT_EQ(picked.calls, 0);
}

// Confirms a custom place without moving the map. The header still shows its opening texts, and
// these are what the callback gets, with an empty id because the service does not know the place.
TEST_F(PlacePickerEndToEndTest, TheCustomPlaceIsConfirmedWithTheHeaderTextsAndNoId) {
  Picked picked;
  KRScreenFactories::LocationSelectArgs args;
  args.didSelect = [&picked](double lon, double lat, const std::optional<std::string>& address,
                             const std::optional<std::string>& title, const std::optional<std::string>& poiid) {
    picked = {lon, lat, address, title, poiid, picked.calls + 1};
  };
  auto screen = openPicker(args);
  ASSERT_TRUE(placesShown(screen));
  driver_.settle();
  host_->api().setReply("GET", kPlacesPath, pageOf(0, 0));
  ASSERT_TRUE(driver_.tap(screen->searchBar));
  ASSERT_NO_FATAL_FAILURE(search("老槐树"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("添加 “老槐树” 位置"); }));
  ASSERT_TRUE(driver_.tap("添加 “老槐树” 位置"));
  driver_.settle();
  ASSERT_TRUE(driver_.tap(LocationSelectViewController::kConfirmTitle));
  driver_.settle();
  ASSERT_EQ(picked.calls, 1);
  EXPECT_EQ(picked.title, "\"老槐树\"位置信息") << "the header title as shown before any move";
  EXPECT_EQ(picked.address, "移动位置，获取详细地址");
  EXPECT_EQ(picked.poiid, "");
  // The place is the picker's coordinate at the moment of confirming. The local pointer keeps the
  // screen alive, so it can be read after the pop.
  EXPECT_DOUBLE_EQ(picked.lat, screen->location.latitude);
}

// Makes two searches overlap and lets the older answer arrive last. The replies differ in size, 5
// rows for the old keyword and 3 for the new, so the row count alone shows which one is displayed.
TEST_F(PlacePickerEndToEndTest, AReplyToAnOlderKeywordIsDropped) {
  auto& api = host_->api();
  auto screen = openPicker({});
  ASSERT_TRUE(placesShown(screen));
  driver_.settle();
  // The first keyword's answer is held on the service's thread until the second is shown.
  std::mutex mutex;
  std::condition_variable changed;
  bool letGo = false;
  std::atomic<bool> oldAnswered{false};
  api.setHandler("GET", kPlacesPath, [&](const service::ApiRequest& request) {
    if (request.param("q") == "先搜") {
      std::unique_lock lock(mutex);
      // The limit of 10 seconds keeps the service's thread from waiting for good if the test fails
      // before it sets letGo.
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return letGo; });
      // Atomic because the service's thread writes it and the test reads it without the mutex. It
      // says that the answer is about to leave the service, not that the client has it.
      oldAnswered = true;
      return service::ApiReply{200, pageOf(100, 5).dump()};
    }
    return service::ApiReply{200, pageOf(200, 3).dump()};
  });
  ASSERT_TRUE(driver_.tap(screen->searchBar));
  ASSERT_NO_FATAL_FAILURE(search("先搜"));
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kPlacesPath) > 0 && api.lastRequest(kPlacesPath)->param("q") == "先搜"; }));
  // The old keyword has to be removed, or the new one would be typed after it. The field then
  // needs the focus, as search types into whatever field has it.
  screen->searchBar2->setText("");
  screen->searchBar2->becomeFirstResponder();
  ASSERT_NO_FATAL_FAILURE(search("后搜"));
  ASSERT_TRUE(waitTicking([&] { return screen->searchPois.size() == 3; }));
  {
    std::lock_guard lock(mutex);
    // Set under the mutex, so the waiting handler cannot check the flag and fall asleep between
    // the change and the notification.
    letGo = true;
  }
  changed.notify_all();
  ASSERT_TRUE(waitTicking([&] { return oldAnswered.load(); }));
  // The held answer reaches the client after the newer one.
  tickFor(0.8);
  driver_.settle();
  ASSERT_EQ(screen->searchPois.size(), 3u);
  EXPECT_EQ(base::json::stringForKey(screen->searchPois[0], "title"), "远处200");
}

// Lays out the three contexts at two screen heights and checks the texts, the list's height and a
// settled map. Both geocoder answers are set before the loop because context 1 opens on the preset
// place and the others on the fix.
TEST_F(PlacePickerEndToEndTest, EachContextOnBothScreenSizes) {
  const geo::Coordinate school{40.0030, 116.4760};
  geo::Geocoder::setPlacemarksForTesting(
      KRLocationServiceUtil::wgs84ToGcj02(kWangjing),
      {{std::string("北京市"), std::string("望京"), std::string("望京"), std::string("北京市望京")}});
  geo::Geocoder::setPlacemarksForTesting(
      school, {{std::string("北京市"), std::string("望京北路"), std::string("望京北路"), std::string("北京市望京北路")}});
  // With rows of 50 points the list shows five rows at 250 and four at 200, which leaves the map
  // more of the short screen.
  const struct {
    int context;
    double height;
    double list;  // the list's height: shorter on the small screen
  } cases[] = {{0, 568, 250}, {1, 568, 250}, {2, 568, 250}, {0, 480, 200}, {1, 480, 200}, {2, 480, 200}};
  for (const auto& c : cases) {
    const std::string name = "place-picker-context-" + std::to_string(c.context) + "-" + std::to_string(int(c.height));
    SCOPED_TRACE(name);
    const double h = c.height;
    // The device info and the main screen must report the same height, and both are set before the
    // window and the picker are made, so that the layout starts from the new size.
    KRCommonUtils::setDeviceInfoProvider([h] { return KRCommonUtils::DeviceInfo{h, 7}; });
    ui::Screen::mainScreen().setSize({320, c.height});
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    KRScreenFactories::LocationSelectArgs args;
    args.sourceCome = c.context;
    if (c.context == LocationSelectViewController::kGroupPlaceSource) {
      args.selLocation = {school.latitude, school.longitude};
      args.selPlaceTitle = "北京中学";
      args.selPlaceAddress = "北京市朝阳区望京北路";
    }
    auto screen = openPicker(args);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(placesShown(screen));
    ASSERT_TRUE(waitTicking([&] { return screen->iloadfirst == 2 && !screen->isShowLoading; }));
    driver_.settle();
    const bool creation = c.context == LocationSelectViewController::kCreationSource;
    EXPECT_TRUE(driver_.isShowing(creation ? LocationSelectViewController::kCreationTitle
                                           : LocationSelectViewController::kTitle));
    EXPECT_TRUE(driver_.isShowing(creation ? LocationSelectViewController::kNextTitle
                                           : LocationSelectViewController::kConfirmTitle));
    EXPECT_EQ(driver_.isShowing(LocationSelectViewController::kClearTitle),
              c.context == LocationSelectViewController::kGroupPlaceSource)
        << "only with a preset place";
    EXPECT_EQ(screen->tableView->frame().height(), c.list);
    EXPECT_GE(screen->headerView->frame().height(), 100);
    // The list's frame is relative to its superview, so that view's top is subtracted. If the area
    // began 64 points down a view of 480, the list would have to end at 416 to reach the bottom.
    EXPECT_EQ(screen->tableView->frame().maxY(), screen->view()->bounds().height() - screen->tableView->superview()->frame().minY());
    EXPECT_EQ(screen->mapView->annotations().size(), 1u) << "the centre is named";
    // Showing the mark's callout may pan a short map; that is no move of the user's.
    const geo::Coordinate named = screen->location;
    tickFor(4);
    // Compared exactly: even a tiny change would mean that the pan for the callout was taken for a
    // move.
    EXPECT_EQ(screen->location.latitude, named.latitude);
    uitest::keepScreenshot(driver_, name);
    // Detached before the next round replaces window_, so the old picker is not left in a window
    // that is going away.
    window_->setRootViewController(nullptr);
  }
}

// Covers both uses of the map screen. Given a place it marks it and offers the route; given a
// callback it marks the user's position and reports it when the select button is tapped.
TEST_F(PlacePickerEndToEndTest, TheMapScreenShowsAGivenPlaceOrReportsThePickedOne) {
  KRScreenFactories::MapChooseArgs shown;
  shown.latitude = 39.9087;
  shown.longitude = 116.4597;
  shown.showPlaceTitle = "国贸大厦";
  geo::Geocoder::setPlacemarksForTesting({39.9087, 116.4597}, {{std::string("北京市"), std::string("朝阳区")}});
  auto map = std::dynamic_pointer_cast<MapChooseVcViewController>(KRScreenFactories::make(KRScreenFactories::kMapChoose, shown));
  ASSERT_TRUE(map);
  nav_->pushViewController(map, false);
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(MapChooseVcViewController::kRouteTitle)) << "not before the place is marked";
  ASSERT_TRUE(waitTicking([&] { return map->mapView->annotations().size() == 1; }));
  driver_.settle();
  EXPECT_NEAR(map->mapView->centerCoordinate().longitude, 116.4597, 1e-9);
  EXPECT_TRUE(driver_.isShowing(MapChooseVcViewController::kMarkTitle)) << "the callout names the place";
  EXPECT_TRUE(driver_.isShowing(MapChooseVcViewController::kRouteTitle));
  uitest::keepScreenshot(driver_, "map-choose-shown-place");
  nav_->popViewController(false);
  driver_.settle();

  // Filled by the callback, which holds references to these three. The optional tells a call
  // without a place from one with a place.
  std::optional<KRScreenFactories::MapChooseArgs::Place> place;
  double lat = 0, lon = 0;
  KRScreenFactories::MapChooseArgs choosing;
  choosing.showsUserLocation = true;
  choosing.didSelectMapLocationAt = [&](const std::optional<KRScreenFactories::MapChooseArgs::Place>& p, double la,
                                        double lo) {
    place = p;
    lat = la;
    lon = lo;
  };
  auto picker = std::dynamic_pointer_cast<MapChooseVcViewController>(
      KRScreenFactories::make(KRScreenFactories::kMapChoose, choosing));
  ASSERT_TRUE(picker);
  nav_->pushViewController(picker, false);
  driver_.settle();
  // Worked out the way the screen is expected to do it. The fix is injected in device coordinates,
  // while the geocoder entry and the reported position are on the map's grid.
  const geo::Coordinate onGrid = KRLocationServiceUtil::wgs84ToGcj02(kWangjing);
  geo::Geocoder::setPlacemarksForTesting(onGrid, {{std::string("北京市"), std::string("朝阳区")}});
  geo::LocationManager::shared().injectFix(kWangjing);
  ASSERT_TRUE(waitTicking([&] { return picker->mapView->annotations().size() == 1; }));
  driver_.settle();
  ASSERT_TRUE(driver_.tap(MapChooseVcViewController::kSelectTitle));
  driver_.settle();
  ASSERT_TRUE(place.has_value());
  // The placemark has the two parts 北京市 and 朝阳区. The name is the last part and the description is
  // both joined without a gap.
  EXPECT_EQ(place->name, "朝阳区");
  EXPECT_EQ(place->description, "北京市朝阳区");
  EXPECT_DOUBLE_EQ(lat, onGrid.latitude) << "on the grid the maps use";
  EXPECT_DOUBLE_EQ(lon, onGrid.longitude);
  EXPECT_NE(nav_->topViewController(), picker);
}

}  // namespace location_select_e2e_test
}  // namespace parlix
