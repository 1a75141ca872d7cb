// The map position screen as a person uses it: sending a position (the fix,
// drags under the floating pin, failed and dropped lookups) and showing one
// (its mark, the route sheet, the URLs and the hand-off to Maps), on a short
// and a tall screen.
#include "nearby/places/MapChooseVcViewController.h"

#include <gtest/gtest.h>

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/KRActionSheet.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/geo/Geocoder.h"
#include "platform/geo/LocationManager.h"
#include "platform/map/MapItem.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace map_choose_vc_view_controller_test {

using Screen = MapChooseVcViewController;
using Place = KRScreenFactories::MapChooseArgs::Place;

// A device fix in Beijing (WGS-84); the screen works on its GCJ-02 form.
constexpr geo::Coordinate kFix{39.9, 116.4};
// Already on the GCJ-02 grid, unlike kFix, so the tests compare it with the screen's coordinates
// without passing it through gcj().
constexpr geo::Coordinate kShown{39.9087, 116.4597};
// The second string comes back as the selected place's name; a mark's subtitle is the two joined,
// as in "北京市朝阳区" for the other place used below.
const geo::Placemark kPlace{std::string("北京市"), std::string("东城区")};

// What the opener received. The zero defaults look like a position, so a test reads calls first to
// learn whether the callback ran.
struct Selection {
  std::optional<Place> place;
  double latitude = 0, longitude = 0;
  int calls = 0;
};

// A test builds its window through presentSending (modal, send mode) or pushShowing (on a
// navigation stack, show mode), then feeds fixes and place names in by hand and moves the
// simulated clock with run(). The services behind the screen are process-wide, so state set by one
// test has to be undone in TearDown.
class MapChooseScreenTest : public ::testing::Test {
 protected:
  // Also done before the test, so state left by a test outside this fixture does not decide what
  // is on screen here.
  void SetUp() override { uitest::UIDriver::resetUIState(); }
  void TearDown() override {
    // Detaches the controllers while the window still exists; the shared services are purged after
    // that.
    if (window) window->setRootViewController(nullptr);
    window.reset();
    uitest::UIDriver::resetUIState();
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
    // Place names are registered statically by coordinate. Left in place, they would let a lookup
    // succeed in a test that expects it to fail.
    geo::Geocoder::resetForTesting();
    // One test ends with tile loading still held. The hold is static, so the map's state has to be
    // reset before the next test.
    map::MapView::resetForTesting();
    map::resetMapsHandOffsForTesting();
    DeploymentSettings::reset();
  }

  // Can be called again within a test: loops over heights or cases come through here each round,
  // and the previous window gives up its controllers before it is replaced.
  void makeWindow(double height) {
    if (window) window->setRootViewController(nullptr);
    // The size is set before the window is made, so the window and the screen's layout start from
    // the height under test.
    ui::Screen::mainScreen().setSize({320, height});
    root = std::make_shared<ui::ViewController>();
    window = ui::Window::make();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  // Send mode, presented as the chat presents it.
  std::shared_ptr<Screen> presentSending(double height = 568) {
    makeWindow(height);
    KRScreenFactories::MapChooseArgs args;
    // No latitude or longitude is handed over, which is what makes this send mode.
    args.showsUserLocation = true;
    // The lambda writes into the fixture, so successive screens of one test report to the same
    // selection. Loops clear it at the start of a round.
    args.didSelectMapLocationAt = [this](const std::optional<Place>& p, double lat, double lon) {
      selection.place = p;
      selection.latitude = lat;
      selection.longitude = lon;
      ++selection.calls;
    };
    auto screen = std::make_shared<Screen>();
    screen->setArgs(args);
    root->presentViewController(screen, false);
    driver.settle();
    return screen;
  }
  // Show mode, pushed as a position message pushes it.
  std::shared_ptr<Screen> pushShowing(double height = 568, std::string title = "国贸") {
    makeWindow(height);
    // The plain controller at the bottom of the stack gives the screen something to step back to,
    // which the location failure alert needs.
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    KRScreenFactories::MapChooseArgs args;
    args.latitude = kShown.latitude;
    args.longitude = kShown.longitude;
    args.showPlaceTitle = std::move(title);
    auto screen = std::make_shared<Screen>();
    screen->setArgs(args);
    nav->pushViewController(screen, false);
    driver.settle();
    return screen;
  }
  // Moves the simulated clock and then lets the UI catch up. To look at the middle of an
  // animation, call env.advance alone, as the drag test does for the hop.
  void run(double seconds) {
    env.advance(seconds);
    driver.settle();
  }
  // The screen's own conversion, so expected positions agree with it to the last digit.
  static geo::Coordinate gcj(geo::Coordinate wgs) { return KRLocationServiceUtil::wgs84ToGcj02(wgs); }
  // The fix arrives and its place is named.
  void fixNamed(const std::shared_ptr<Screen>& screen) {
    // The name is registered under the converted position, because the screen converts the fix
    // before looking it up. It has to be in place before the answer is due.
    geo::Geocoder::setPlacemarksForTesting(gcj(kFix), {kPlace});
    geo::LocationManager::shared().injectFix(kFix);
    run(geo::Geocoder::kDefaultReplyDelay);
    // A fatal assertion in a helper returns from the helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(screen->iloadfirst, 2) << "the first mark is placed";
  }
  // Drags the map a little up and left under the pin.
  void dragMap(const std::shared_ptr<Screen>& screen, double dx = 60, double dy = 50) {
    // The finger goes from an offset point to the middle, so whatever lay at the offset becomes
    // the new centre. With the defaults, the coordinate 60 points right of and 50 below the middle
    // ends up under the pin.
    const ui::Point mid = driver.screenCenterOf(*screen->mapView);
    driver.drag({mid.x + dx, mid.y + dy}, mid);
  }
  // Null for no mark, for several marks and for one of another type, so a plain ASSERT_TRUE on the
  // result also checks that there is exactly one.
  std::shared_ptr<MapChooseAnnotationView> onlyMark(const std::shared_ptr<Screen>& screen) {
    const auto& marks = screen->mapView->annotations();
    if (marks.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<MapChooseAnnotationView>(marks.front());
  }
  // A button that has not been created yet counts as hidden.
  bool rightButtonShown(const std::shared_ptr<Screen>& screen) {
    return screen->titleNavBarRightBtn && !screen->titleNavBarRightBtn->isHidden();
  }

  // Declared first because the driver is built from it; members are destroyed in reverse order, so
  // the task environment also outlives the window and controllers.
  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<KRNavigationController> nav;
  Selection selection;
};

// Static helpers alone, so this needs no fixture, window or clock.
TEST(MapChooseTextsTest, SubtitlesBackPictureRuleAndRouteURLs) {
  // Row one is cut at "@" to "国贸大厦, 建国门外大街1号 " and then loses everything through its first comma;
  // the spaces on both sides stay. In row two the comma comes after the "@", so it is gone before
  // the comma rule applies. Row three shows that later commas are kept.
  const struct {
    const char* description;
    const char* subtitle;
  } subtitles[] = {
      {"国贸大厦, 建国门外大街1号 @<+39.908700,+116.459700> +/- 10.00m", " 建国门外大街1号 "},
      {"建国门外大街 @<+39.9,+116.4>", "建国门外大街 "},
      {"a, b, c @<+1,+2>", " b, c "},
      {"北京市东城区", "北京市东城区"},
      {"", ""},
  };
  for (const auto& c : subtitles) EXPECT_EQ(Screen::subtitleOf(c.description), c.subtitle) << c.description;

  const geo::Coordinate here{39.9014, 116.4062};
  // One latitude step is 0.00002°, so 0.0000135 stays within it and 0.000027 passes it in either
  // direction. One longitude step is 0.00005°, so 0.00004 is still here, while exactly 0.00005
  // already counts as away.
  const struct {
    double dLat, dLon;
    bool away;
  } moves[] = {{0.0000135, 0, false}, {0.000027, 0, true},  {-0.000027, 0, true},
               {0, 0.00004, false},   {0, 0.00005, true},   {0, 0, false}};
  for (const auto& m : moves)
    EXPECT_EQ(Screen::isAwayFromCurrent(here, {here.latitude + m.dLat, here.longitude + m.dLon}), m.away)
        << m.dLat << "," << m.dLon;

  // Baidu's coordinates appear without padding (39.9087), and coord_type names the grid they are
  // on. The two URLs below write six decimals (39.908700).
  EXPECT_EQ(Screen::baiduRouteURL({39.9014, 116.4062}, {39.9087, 116.4597}),
            "baidumap://map/direction?origin=39.9014,116.4062&destination=39.9087,116.4597&mode=driving&src=fenro"
            "&coord_type=gcj02");
  // Takes the destination alone, so no current position appears in this URL.
  EXPECT_EQ(Screen::amapRouteURL({39.9087, 116.4597}),
            "iosamap://navi?sourceApplication=fenro&backScheme=fenro://&lat=39.908700&lon=116.459700&dev=1&style=2");
  EXPECT_EQ(Screen::webRouteURL("maps.example", {1.5, 2}, {3, 4.25}),
            "http://maps.example/maps?saddr=1.500000,2.000000&daddr=3.000000,4.250000&dirfl=d");
}

TEST_F(MapChooseScreenTest, SendModeMarksTheFixAndHandsItToTheOpener) {
  for (double height : {480.0, 568.0}) {
    SCOPED_TRACE(height);
    // The callback adds to the count from the previous height, which would make the check for one
    // call fail.
    selection = {};
    auto screen = presentSending(height);
    EXPECT_TRUE(driver.isShowing(Screen::kSendTitle));
    EXPECT_TRUE(driver.isShowing(Screen::kHudText));
    EXPECT_FALSE(rightButtonShown(screen)) << "hidden until the first mark";
    EXPECT_EQ(screen->mapContainerView->frame().maxY(), height);
    // The button is 40 points square and its lower edge sits 51 points above the container's
    // bottom. The y position is derived from the container, so it follows the screen height.
    EXPECT_EQ(screen->backCurrentBtn->frame(),
              ui::Rect(11, screen->mapContainerView->bounds().height() - 51 - 40, 40, 40));

    ASSERT_NO_FATAL_FAILURE(fixNamed(screen));
    const geo::Coordinate at = gcj(kFix);
    auto mark = onlyMark(screen);
    ASSERT_TRUE(mark);
    EXPECT_FALSE(mark->isShowIndicator);
    EXPECT_EQ(mark->title(), Screen::kMarkTitle);
    EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, at.latitude, 1e-9);
    // The shown span may be larger than the 0.01° asked for, since a map fits the region to the
    // shape of its view. The test accepts 0.01 up to, but not including, 0.02.
    EXPECT_GE(screen->mapView->region().span.latitudeDelta, Screen::kSpan - 1e-9);
    EXPECT_LT(screen->mapView->region().span.latitudeDelta, 0.02);
    EXPECT_TRUE(rightButtonShown(screen));
    EXPECT_FALSE(driver.isShowing(Screen::kHudText));
    // The mark brings its own pin at the same spot, so the floating one must go or two pins would
    // show.
    EXPECT_TRUE(screen->floatingPin->isHidden());
    auto pin = screen->mapView->viewForAnnotation(mark);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->reuseIdentifier(), Screen::kPinIdentifier);
    // The pin takes no touches, so the callout checked next has to be opened by the screen and not
    // by a tap.
    EXPECT_FALSE(pin->isUserInteractionEnabled());
    EXPECT_TRUE(driver.isShowing(Screen::kMarkTitle)) << "the callout is up";
    uitest::keepScreenshot(driver, "map-choose-send-" + std::to_string(int(height)));

    ASSERT_TRUE(driver.tap(Screen::kSelectTitle));
    driver.settle();
    ASSERT_EQ(selection.calls, 1);
    // Compared more strictly than the map's centre above: the opener gets the looked-up position
    // itself.
    EXPECT_DOUBLE_EQ(selection.latitude, at.latitude);
    EXPECT_DOUBLE_EQ(selection.longitude, at.longitude);
    ASSERT_TRUE(selection.place);
    EXPECT_EQ(selection.place->name, "东城区");
    EXPECT_FALSE(root->presentedViewController()) << "the modal screen closed";
  }
}

TEST_F(MapChooseScreenTest, ADragHopsThePinShowsTheLoadingMarkAndNamesTheNewCentre) {
  auto screen = presentSending();
  ASSERT_NO_FATAL_FAILURE(fixNamed(screen));
  // Where each drag will leave the centre, named in advance.
  const ui::Point mid = driver.screenCenterOf(*screen->mapView);
  // Must be worked out before the drag, because the same screen point stands for another
  // coordinate once the map has moved.
  const geo::Coordinate first = screen->mapView->convertPointToCoordinate({mid.x + 60, mid.y + 50}, nullptr);
  geo::Geocoder::setPlacemarksForTesting(first, {kPlace});
  dragMap(screen);
  EXPECT_TRUE(screen->mapView->annotations().empty()) << "the marks go at the drag";
  EXPECT_FALSE(screen->floatingPin->isHidden());
  EXPECT_TRUE(screen->isFlip);
  // 0.1 s of delay plus 0.3 s of hop. The loading mark appears when the pin is back down, and the
  // lookup is still unanswered then.
  run(Screen::kHopDelay + Screen::kHopDuration);
  ASSERT_TRUE(onlyMark(screen));
  ASSERT_TRUE(onlyMark(screen)->isShowIndicator);

  // A second drag while the first lookup is pending: that one is cancelled.
  const geo::Coordinate second = screen->mapView->convertPointToCoordinate({mid.x + 40, mid.y - 30}, nullptr);
  geo::Geocoder::setPlacemarksForTesting(second, {{std::string("北京市"), std::string("朝阳区")}});
  dragMap(screen, 40, -30);
  const geo::Coordinate centre = screen->mapView->centerCoordinate();
  EXPECT_NEAR(centre.latitude, second.latitude, 1e-9);
  // The resting height is noted before the clock moves, to have something to compare the hop with.
  const double pinRest = screen->floatingPin->center().y;
  // 0.1 + 0.15 = 0.25 s after the drag, half way through the hop.
  env.advance(Screen::kHopDelay + Screen::kHopDuration / 2);
  EXPECT_LT(screen->floatingPin->center().y, pinRest) << "the pin hops";
  EXPECT_TRUE(screen->mapView->annotations().empty()) << "the first lookup's answer never comes";
  // The other 0.15 s of the hop, plus 0.01 s so that the check does not fall exactly on its end.
  run(Screen::kHopDuration / 2 + 0.01);
  EXPECT_DOUBLE_EQ(screen->floatingPin->center().y, pinRest);
  auto loading = onlyMark(screen);
  ASSERT_TRUE(loading);
  EXPECT_TRUE(loading->isShowIndicator);
  // The title is a single space, so the callout has no words to show beside the spinner.
  EXPECT_EQ(loading->title(), " ");
  EXPECT_NEAR(loading->coordinate().latitude, centre.latitude, 1e-9);
  EXPECT_TRUE(screen->isShowLoading);
  auto accessory = screen->mapView->viewForAnnotation(loading)->leftCalloutAccessoryView();
  ASSERT_TRUE(accessory && !accessory->subviews().empty());
  // Relies on the spinner being the first subview of the accessory; adding a view before it would
  // break this cast.
  auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicator>(accessory->subviews().front());
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_TRUE(screen->mapView->calloutView()) << "its callout spins";
  uitest::keepScreenshot(driver, "map-choose-loading-mark");

  run(geo::Geocoder::kDefaultReplyDelay);
  auto named = onlyMark(screen);
  ASSERT_TRUE(named);
  EXPECT_FALSE(named->isShowIndicator);
  EXPECT_EQ(named->subtitle(), "北京市朝阳区") << "the new centre's place, not the cancelled first one";
  EXPECT_TRUE(screen->floatingPin->isHidden());
  ASSERT_TRUE(driver.tap(Screen::kSelectTitle));
  driver.settle();
  ASSERT_EQ(selection.calls, 1);
  // The position handed on is the centre after the second drag, so nothing of the cancelled lookup
  // reaches the opener.
  EXPECT_DOUBLE_EQ(selection.latitude, centre.latitude);
  EXPECT_EQ(selection.place->name, "朝阳区");
}

TEST_F(MapChooseScreenTest, AnAnswerWhileTilesLoadIsDroppedAndAskedAgainAfter) {
  auto screen = presentSending();
  ASSERT_NO_FATAL_FAILURE(fixNamed(screen));
  // Held after the first mark is placed and before the drag, so the drag's tiles are the ones that
  // do not finish.
  map::MapView::holdTileLoadingForTesting(true);
  dragMap(screen);
  const geo::Coordinate centre = screen->mapView->centerCoordinate();
  geo::Geocoder::setPlacemarksForTesting(centre, {kPlace});
  // Counted after the drag, so the check below allows for one further request and no more: the one
  // made when the tiles are in.
  const int asked = geo::Geocoder::requestCountForTesting();
  run(1.0);
  ASSERT_TRUE(onlyMark(screen));
  EXPECT_TRUE(onlyMark(screen)->isShowIndicator) << "the answer came while the tiles loaded";
  // The dropped answer leaves the "no position" value behind, although the geocoder had a name for
  // this centre.
  EXPECT_DOUBLE_EQ(screen->reseverLocation.latitude, Screen::kNoPosition.latitude);
  // Ends the held loading by hand, which brings the map's finished-loading callback and with it
  // the new lookup.
  screen->mapView->finishTileLoading();
  EXPECT_EQ(geo::Geocoder::requestCountForTesting(), asked + 1) << "asked again once loaded";
  run(geo::Geocoder::kDefaultReplyDelay);
  ASSERT_TRUE(onlyMark(screen));
  EXPECT_FALSE(onlyMark(screen)->isShowIndicator);
  EXPECT_DOUBLE_EQ(screen->reseverLocation.latitude, centre.latitude);
}

// Without a position the opener would drop the selection while the screen
// closed as if it had been sent.
TEST_F(MapChooseScreenTest, SelectingAfterAFailedOrDroppedLookupSaysSoAndStays) {
  // Two ways to end up without a position: no name is registered for the new centre, or a name is
  // registered but its answer is dropped.
  const struct {
    const char* name;
    bool holdTiles;  // dropped: the answer comes while tiles load
  } cases[] = {{"failed", false}, {"dropped", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    selection = {};
    auto screen = presentSending();
    ASSERT_NO_FATAL_FAILURE(fixNamed(screen));
    // Set after fixNamed, because naming the fix would itself be dropped while tiles are held.
    map::MapView::holdTileLoadingForTesting(c.holdTiles);
    dragMap(screen);
    // With a name available, the held tiles are the one reason left for having no position.
    if (c.holdTiles) geo::Geocoder::setPlacemarksForTesting(screen->mapView->centerCoordinate(), {kPlace});
    run(1.0);
    ASSERT_TRUE(onlyMark(screen));
    EXPECT_TRUE(onlyMark(screen)->isShowIndicator) << "the loading mark stays";
    EXPECT_FALSE(driver.isShowing(Screen::kLookupFailed)) << "no HUD after the first mark";
    ASSERT_TRUE(driver.tap(Screen::kSelectTitle));
    EXPECT_TRUE(driver.isShowing(Screen::kLookupFailed));
    uitest::keepScreenshot(driver, std::string("map-choose-select-after-") + c.name);
    // Gives a mistaken close time to happen, so that the two checks after it mean something.
    driver.settle();
    EXPECT_EQ(selection.calls, 0) << "no (-180, -180) handed on";
    EXPECT_EQ(root->presentedViewController(), screen) << "the screen stays";
    root->dismissViewController(false);
    driver.settle();
    // The hold is static and would otherwise carry over into a later round's fixNamed.
    map::MapView::holdTileLoadingForTesting(false);
  }
}

TEST_F(MapChooseScreenTest, ALocationFailureAlertsAndItsButtonStepsBackOnlyInAStack) {
  // The location service names the failure by its code; without a text the screen's own shows.
  const struct {
    const char* name;
    int code;
    std::string shown;
  } cases[] = {{"with the service's text", 0, std::string(KRLocationServiceUtil::kStartFailed)},
               {"without", 2, std::string(Screen::kLocationFailed)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = presentSending();
    // Sent while the request made on opening is still waiting. The error's own text is shown in
    // neither case.
    geo::LocationManager::shared().injectFailure(base::Error::make("kCLErrorDomain", c.code, "定位失败了"));
    driver.settle();
    EXPECT_FALSE(driver.isShowing(Screen::kHudText));
    ASSERT_TRUE(driver.isShowing(c.shown));
    ASSERT_TRUE(driver.tapAlertButton(Screen::kAlertButton));
    driver.settle();
    EXPECT_EQ(root->presentedViewController(), screen) << "presented: nothing to step back in";
    root->dismissViewController(false);
    driver.settle();
    // The location service is shared, so the next case gets a fresh one without this failure
    // behind it.
    KRLocationServiceUtil::purgeSharedInstance();
  }
}

TEST_F(MapChooseScreenTest, OnADeviceWithoutAPositionSendModeSaysWhyAtOnce) {
  // Has to come before the screen is presented, since the screen asks for a fix as it opens.
  geo::LocationManager::shared().setDevicePosition(std::nullopt);
  auto screen = presentSending();
  run(geo::LocationManager::kStandingFixInterval);
  EXPECT_FALSE(driver.isShowing(Screen::kHudText));
  // The text comes from the shared location-denied message, not from the screen's own
  // kLocationFailed.
  EXPECT_TRUE(driver.isShowing(utils::KRUIUtils::documentOfLocationDenied()));
  uitest::keepScreenshot(driver, "map-send-no-position");
  ASSERT_TRUE(driver.tapAlertButton(Screen::kAlertButton));
  driver.settle();
}

TEST_F(MapChooseScreenTest, ShowModeMarksThePlaceOrSaysTheLookupFailed) {
  for (double height : {480.0, 568.0}) {
    SCOPED_TRACE(height);
    // The previous height registered a name for kShown. Without this reset, the second round's
    // failing screen would find its place.
    geo::Geocoder::resetForTesting();
    auto failing = pushShowing(height);
    EXPECT_TRUE(driver.isShowing(Screen::kShowTitle));
    EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 0u) << "show mode asks for no fix";
    run(geo::Geocoder::kDefaultReplyDelay);
    EXPECT_TRUE(driver.isShowing(Screen::kLookupFailed));
    EXPECT_TRUE(failing->mapView->annotations().empty());
    EXPECT_FALSE(rightButtonShown(failing));
    uitest::keepScreenshot(driver, "map-choose-show-failed-" + std::to_string(int(height)));
    // 1.5 s until the HUD starts to hide, plus its fade.
    run(Screen::kHudHideDelay + ui::ProgressHUD::kAnimationDuration);
    EXPECT_FALSE(driver.isShowing(Screen::kLookupFailed));
    // Without a mark there is nothing to route to, so the button stays hidden even after the HUD
    // is gone.
    EXPECT_FALSE(rightButtonShown(failing));

    geo::Geocoder::setPlacemarksForTesting(kShown, {kPlace});
    auto shown = pushShowing(height);
    run(geo::Geocoder::kDefaultReplyDelay);
    ASSERT_TRUE(onlyMark(shown));
    EXPECT_NEAR(shown->mapView->centerCoordinate().longitude, kShown.longitude, 1e-9);
    EXPECT_TRUE(rightButtonShown(shown));
    EXPECT_TRUE(driver.isShowing(Screen::kRouteTitle));
    // One navigation bar button serves both modes, and its title tells which one is on.
    EXPECT_FALSE(driver.isShowing(Screen::kSelectTitle));
    uitest::keepScreenshot(driver, "map-choose-show-" + std::to_string(int(height)));
    // Panning moves the map; the mark stays.
    dragMap(shown);
    run(1);
    EXPECT_TRUE(onlyMark(shown));
    // This screen has asked for no fix, so its current location is still {0, 0} and a centre in
    // Beijing is far more than one step away.
    EXPECT_EQ(shown->backCurrentBtn->currentImage()->name(), Screen::kBackAwayPicture);
  }
}

TEST_F(MapChooseScreenTest, TheRouteSheetListsInstalledAppsAndOpensTheirRoutes) {
  const struct {
    const char* name;
    bool baidu, amap;
    std::vector<std::string> buttons;
  } sheets[] = {{"both installed", true, true, {"百度地图", "高德地图", "苹果地图", "取消"}},
                {"amap only", false, true, {"高德地图", "苹果地图", "取消"}},
                {"neither", false, false, {"苹果地图", "取消"}}};
  for (const auto& c : sheets) {
    SCOPED_TRACE(c.name);
    // Clears the schemes registered by the row before; otherwise "amap only" would still list
    // Baidu.
    uitest::UIDriver::resetUIState();
    if (c.baidu) ui::Application::shared().registerURLScheme("baidumap");
    if (c.amap) ui::Application::shared().registerURLScheme("iosamap");
    geo::Geocoder::setPlacemarksForTesting(kShown, {kPlace});
    auto screen = pushShowing();
    run(geo::Geocoder::kDefaultReplyDelay);
    ASSERT_TRUE(driver.tap(Screen::kRouteTitle));
    ASSERT_TRUE(screen->acsheet);
    std::vector<std::string> titles;
    for (int i = 0; i < screen->acsheet->numberOfButtons(); ++i) titles.push_back(screen->acsheet->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, c.buttons);
    // The buttons move with what is installed: 苹果地图 is at index 2, 1 and 0 in the three rows, and
    // cancel at 3, 2 and 1. A fixed index cannot stand for one application.
    EXPECT_EQ(screen->acsheet->cancelButtonIndex(), int(titles.size()) - 1);
    if (c.baidu) uitest::keepScreenshot(driver, "map-choose-route-sheet");
    ASSERT_TRUE(driver.tapActionSheetButton(Screen::kCancel));
    driver.settle();
  }

  // No fix on this screen yet: the tapped button asks for one first and the URL carries it.
  ui::Application::shared().registerURLScheme("baidumap");
  ui::Application::shared().registerURLScheme("iosamap");
  auto screen = pushShowing();
  run(geo::Geocoder::kDefaultReplyDelay);
  ASSERT_TRUE(driver.tap(Screen::kRouteTitle));
  ASSERT_TRUE(driver.tapActionSheetButton(Screen::kBaiduMaps));
  driver.settle();
  // Nothing opens until the fix is in, because the Baidu URL needs a starting point.
  EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
  ASSERT_EQ(geo::LocationManager::shared().pendingRequestCount(), 1u);
  geo::LocationManager::shared().injectFix(kFix);
  driver.settle();
  ASSERT_EQ(ui::Application::shared().openedURLs().size(), 1u);
  // The origin is the fix after conversion, matching the gcj02 grid the URL declares.
  EXPECT_EQ(ui::Application::shared().openedURLs()[0], Screen::baiduRouteURL(gcj(kFix), kShown));

  // Known now: the next ones go at once.
  ASSERT_TRUE(driver.tap(Screen::kRouteTitle));
  ASSERT_TRUE(driver.tapActionSheetButton(Screen::kAmap));
  driver.settle();
  // The list of opened URLs keeps growing through the test, so this is the Baidu URL plus the new
  // one.
  ASSERT_EQ(ui::Application::shared().openedURLs().size(), 2u);
  EXPECT_EQ(ui::Application::shared().openedURLs()[1], Screen::amapRouteURL(kShown));

  ASSERT_TRUE(driver.tap(Screen::kRouteTitle));
  ASSERT_TRUE(driver.tapActionSheetButton(Screen::kSystemMaps));
  driver.settle();
  ASSERT_EQ(map::mapsHandOffsForTesting().size(), 1u);
  const auto& handOff = map::mapsHandOffsForTesting()[0];
  ASSERT_EQ(handOff.items.size(), 2u);
  // The start is the system's "current location" item, so Maps uses its own fix and the screen's
  // coordinate is not passed.
  EXPECT_TRUE(handOff.items[0].isCurrentLocation());
  ASSERT_TRUE(handOff.items[1].coordinate);
  EXPECT_DOUBLE_EQ(handOff.items[1].coordinate->latitude, kShown.latitude);
  EXPECT_EQ(handOff.items[1].name, "国贸");
  EXPECT_EQ(handOff.options.directionsMode, "driving");
  EXPECT_TRUE(handOff.options.showsTraffic);

  // Uninstalled in the meantime: the tip says so and nothing opens.
  ASSERT_TRUE(driver.tap(Screen::kRouteTitle));
  // Removed while the sheet is already up, so the button is still there to tap. Being installed
  // therefore has to be checked again at the tap.
  ui::Application::shared().unregisterURLScheme("iosamap");
  ASSERT_TRUE(driver.tapActionSheetButton(Screen::kAmap));
  EXPECT_TRUE(driver.isShowing(Screen::kNoAmap));
  EXPECT_EQ(ui::Application::shared().openedURLs().size(), 2u);
}

TEST_F(MapChooseScreenTest, OlderSystemsRouteThroughTheWebMapOrNameTheDestinationByDefault) {
  const struct {
    const char* name;
    const char* system;
    const char* title;
    const char* host;  // null: no web map deployed
    bool webOpens;
  } cases[] = {{"system 6, no title", "6.1", "", nullptr, false},
               {"system 5 with a host", "5.1", "国贸", "maps.example", true},
               {"system 5 without one", "5.1", "国贸", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::UIDriver::resetUIState();
    map::resetMapsHandOffsForTesting();
    // Makes web addresses openable, so whether one opens depends on the system version and the
    // host alone.
    ui::Application::shared().registerURLScheme("http");
    // Set before the screen is built, since both the pin picture and the route depend on it.
    ui::Device::currentDevice().systemVersion = c.system;
    if (c.host) DeploymentSettings::overrideForTests({{"web", {{"mapHost", c.host}}}});
    geo::Geocoder::setPlacemarksForTesting(kShown, {kPlace});
    auto screen = pushShowing(568, c.title);
    run(geo::Geocoder::kDefaultReplyDelay);
    ASSERT_TRUE(onlyMark(screen));
    auto pin = screen->mapView->viewForAnnotation(onlyMark(screen));
    ASSERT_TRUE(pin && !pin->subviews().empty());
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(pin->subviews().front());
    ASSERT_TRUE(picture && picture->image());
    EXPECT_EQ(picture->image()->name(), Screen::kOldPinPicture) << "the pin before system 7";
    ASSERT_TRUE(driver.tap(Screen::kRouteTitle));
    ASSERT_TRUE(driver.tapActionSheetButton(Screen::kSystemMaps));
    // A show mode screen has no fix at first, so the tap asks for one and the route goes on when
    // this arrives.
    geo::LocationManager::shared().injectFix(kFix);
    driver.settle();
    // The row without a host is the system 6 one, which still hands over to Maps. It made no
    // settings override, so skipping the reset at the loop's end leaves nothing behind.
    if (!c.host) {
      ASSERT_EQ(map::mapsHandOffsForTesting().size(), 1u);
      EXPECT_EQ(map::mapsHandOffsForTesting()[0].items[1].name, Screen::kDestination);
      continue;
    }
    // System 5 goes to the web map and makes no hand-off to Maps.
    EXPECT_TRUE(map::mapsHandOffsForTesting().empty());
    if (c.webOpens) {
      ASSERT_EQ(ui::Application::shared().openedURLs().size(), 1u);
      EXPECT_EQ(ui::Application::shared().openedURLs()[0], Screen::webRouteURL(c.host, gcj(kFix), kShown));
    } else {
      EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
      EXPECT_TRUE(driver.isShowing(Screen::kBadAddress));
    }
    DeploymentSettings::reset();
  }
}

TEST_F(MapChooseScreenTest, CancelStillAsksForAMissingFixAndItsFailureLeavesTheScreen) {
  geo::Geocoder::setPlacemarksForTesting(kShown, {kPlace});
  auto screen = pushShowing();
  run(geo::Geocoder::kDefaultReplyDelay);
  ASSERT_TRUE(driver.tap(Screen::kRouteTitle));
  ASSERT_TRUE(driver.tapActionSheetButton(Screen::kCancel));
  driver.settle();
  // The fix is requested before the tapped button is looked at, so even cancel leaves a request
  // waiting.
  EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 1u);
  geo::LocationManager::shared().injectFailure(base::Error::make("kCLErrorDomain", 2, ""));
  driver.settle();
  ASSERT_TRUE(driver.isShowing(Screen::kLocationFailed));
  ASSERT_TRUE(driver.tapAlertButton(Screen::kAlertButton));
  driver.settle();
  // This screen was pushed, so the alert's button pops it; a presented one stays, as the location
  // failure test shows.
  EXPECT_NE(nav->topViewController(), screen) << "the alert's button steps back";
  EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

TEST_F(MapChooseScreenTest, BackToTheCurrentLocationFetchesAMissingFixAndNamesThePlace) {
  auto screen = presentSending();
  ASSERT_NO_FATAL_FAILURE(fixNamed(screen));
  dragMap(screen);
  run(1);
  EXPECT_EQ(screen->backCurrentBtn->currentImage()->name(), Screen::kBackAwayPicture);
  ASSERT_TRUE(driver.tap(screen->backCurrentBtn));
  // The picture changes with the tap itself, before the map has settled on the current location.
  EXPECT_EQ(screen->backCurrentBtn->currentImage()->name(), Screen::kBackPicture);
  driver.settle();
  EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, gcj(kFix).latitude, 1e-9);
  // Long enough for the hop and the answer. The name is the one fixNamed registered for this
  // position.
  run(1);
  ASSERT_TRUE(onlyMark(screen));
  EXPECT_FALSE(onlyMark(screen)->isShowIndicator) << "named like after a drag";
  EXPECT_EQ(screen->backCurrentBtn->currentImage()->name(), Screen::kBackPicture) << "at the current location";

  // Screen without a fix of its own (show mode): the button asks for one first.
  auto shown = pushShowing();
  ASSERT_TRUE(driver.tap(shown->backCurrentBtn));
  EXPECT_EQ(geo::LocationManager::shared().pendingRequestCount(), 1u);
  geo::LocationManager::shared().injectFix(kFix);
  driver.settle();
  // The map moves once the fix arrives, and to its converted position.
  EXPECT_NEAR(shown->mapView->centerCoordinate().latitude, gcj(kFix).latitude, 1e-9);
}

}  // namespace map_choose_vc_view_controller_test
}  // namespace parlix
