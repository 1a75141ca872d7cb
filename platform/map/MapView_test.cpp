/*
 * Tests the map view and its projection helpers against fixed coordinates, with the clock and the
 * fingers driven by the test. The geometry tests need no view; the rest share a fixture that puts
 * a 320 by 260 map in a window, sets its region and lets the first tile load finish before it
 * clears the records. A test then moves the map, adds pins or taps, lets queued work run or time
 * pass, and reads the outcome from the map and from the recorded callbacks. Tests with a delegate
 * of their own set it before adding pins, because the views are asked for at that moment.
 */
#include "platform/map/MapView.h"

#include <functional>

#include <gtest/gtest.h>

#include "platform/geo/Datum.h"

#include "platform/base/test/TaskEnvironment.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace map_view_test {
using namespace parlix;
using map::AnnotationPtr;
using map::AnnotationView;
using map::MapView;
using map::PointAnnotation;

constexpr geo::Coordinate kCentre{39.9087, 116.3975};

// Notes the map's callbacks for the tests to compare. Selections and accessory taps are kept by
// annotation title, and region and tile callbacks share one list because their relative order is
// itself checked.
struct RecordingDelegate : map::MapViewDelegate {
  std::vector<bool> regionChanges;
  std::vector<std::string> selected, deselected, accessoryTaps;
  std::vector<geo::Coordinate> userFixes;
  // With a reuse identifier: views come back from the map's reuse queue.
  std::string reuseIdentifier;
  // Only newly built views are added, not dequeued ones, so the size counts how often the queue
  // had nothing to give.
  std::vector<map::AnnotationViewPtr> made;

  map::AnnotationViewPtr viewForAnnotation(MapView& m, const AnnotationPtr& a) override {
    // Null leaves the view to the map, which then supplies one of its own. The comparison with the
    // user's location keeps the dot from becoming a pin when a reuse identifier is set.
    if (reuseIdentifier.empty() || a == m.userLocation()) return nullptr;
    auto view = m.dequeueReusableAnnotationView(reuseIdentifier);
    if (view) {
      // A dequeued view needs the new annotation, but its callout setting and button are not set
      // again: they date from when it was built.
      view->setAnnotation(a);
      return view;
    }
    auto pin = std::make_shared<map::PinAnnotationView>(a, reuseIdentifier);
    pin->setCanShowCallout(true);
    auto more = std::make_shared<ui::Button>(ui::Rect(0, 0, 44, 31));
    more->setTitle("详情");
    more->setTitleColor(ui::Color::rgb255(0, 122, 255));
    pin->setRightCalloutAccessoryView(more);
    made.push_back(pin);
    return pin;
  }
  void calloutAccessoryControlTapped(MapView&, AnnotationView& v, ui::Control&) override {
    accessoryTaps.push_back(v.annotation()->title());
  }
  void didSelectAnnotationView(MapView&, AnnotationView& v) override { selected.push_back(v.annotation()->title()); }
  void didDeselectAnnotationView(MapView&, AnnotationView& v) override {
    deselected.push_back(v.annotation()->title());
  }
  void regionDidChange(MapView&, bool animated) override {
    regionChanges.push_back(animated);
    events.push_back("did");
  }
  void regionWillChange(MapView&, bool) override { events.push_back("will"); }
  void mapViewWillStartLoadingMap(MapView&) override { events.push_back("load"); }
  void mapViewDidFinishLoadingMap(MapView&) override { events.push_back("loaded"); }
  // The region and tile callbacks in order.
  std::vector<std::string> events;
  void didUpdateUserLocation(MapView&, const map::UserLocation& l) override { userFixes.push_back(l.coordinate()); }
};

class MapViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = ui::Window::make();
    window->makeKeyAndVisible();
    mapView = std::make_shared<MapView>(ui::Rect(0, 64, 320, 260));
    window->addSubview(mapView);
    delegate = std::make_shared<RecordingDelegate>();
    mapView->setDelegate(delegate);
    // At this size the latitude span decides the scale: 0.01 degrees fill the 260 points of
    // height, about 26000 points a degree, and the width then shows about 0.016 degrees of
    // longitude. A pin 0.001 north of the centre stands some 26 points above it.
    mapView->setRegion(map::regionMake(kCentre, 0.01, 0.01), false);
    // Region reports come from queued work and tiles from a timed load, so both are run out before
    // the records are cleared. Otherwise a test's first move would find a load under way and its
    // callbacks mixed with these.
    env.runUntilIdle();
    env.advance(MapView::kDefaultTileLoadDelay);
    delegate->regionChanges.clear();
    delegate->events.clear();
  }
  // The location manager and the tile settings are shared by the whole process, so what one test
  // requests or scripts must not reach the next. This runs while the fixture's map still exists.
  void TearDown() override {
    geo::LocationManager::purgeSharedInstance();
    MapView::resetForTesting();
  }

  // Offsets are in degrees from the centre: (0.001, 0) is due north of it. The annotation is on no
  // map until the test adds it.
  std::shared_ptr<PointAnnotation> place(double dLat, double dLon, std::string title, std::string subtitle = {}) {
    return std::make_shared<PointAnnotation>(geo::Coordinate{kCentre.latitude + dLat, kCentre.longitude + dLon},
                                             std::move(title), std::move(subtitle));
  }

  // Declared first, so it is built before the driver that takes it and destroyed after the
  // fixture's other members.
  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<MapView> mapView;
  std::shared_ptr<RecordingDelegate> delegate;
};

// The world is a square with x growing east from the date line and y growing south, so the highest
// latitude lies at y 0 and the equator at 0.5. Longitude 90 gives (90 + 180) / 360 = 0.75 of the
// width. The way back must hold at the edges too, where 180 may not come back as -180.
TEST(MapGeometryTest, MercatorPointsAndBack) {
  struct Case {
    geo::Coordinate c;
    double x, y;  // as fractions of the world
  } cases[] = {
      {{0, 0}, 0.5, 0.5},
      {{0, -180}, 0, 0.5},
      {{0, 180}, 1, 0.5},
      {{map::kMaxLatitude, 0}, 0.5, 0},
      {{-map::kMaxLatitude, 90}, 0.75, 1},
      {{39.9087, 116.3975}, 0.8233264, 0.3789100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c.latitude << "," << c.c.longitude);
    ui::Point p = map::mapPointForCoordinate(c.c);
    EXPECT_NEAR(p.x / map::kWorldSize, c.x, 1e-6);
    EXPECT_NEAR(p.y / map::kWorldSize, c.y, 1e-6);
    geo::Coordinate back = map::coordinateForMapPoint(p);
    EXPECT_NEAR(back.latitude, c.c.latitude, 1e-9);
    EXPECT_NEAR(back.longitude, c.c.longitude, 1e-9);
  }
  // Validity reaches further than the projection: latitude -90 passes although it lies beyond
  // kMaxLatitude, and the limits themselves are included.
  EXPECT_FALSE(map::isValidCoordinate({-180, -180}));
  EXPECT_FALSE(map::isValidCoordinate({91, 0}));
  EXPECT_TRUE(map::isValidCoordinate({-90, 180}));
}

// Map points are planar, but the result must follow the globe. At 60° north a parallel is cos 60°
// = half as long as the equator, so a degree is about 55.7 km instead of 111.3. Across the date
// line the two points lie almost a whole world width apart on the map, yet one degree apart on the
// ground.
TEST(MapGeometryTest, MetresBetweenMapPointsAreGroundDistances) {
  // Reference distances on the earth; the sphere may differ from them by 0.5%.
  struct Case {
    const char* what;
    geo::Coordinate from, to;
    double metres;
  } cases[] = {
      {"Beijing to Shanghai", {39.9042, 116.4074}, {31.2304, 121.4737}, 1067000},
      {"London to Paris", {51.5074, -0.1278}, {48.8566, 2.3522}, 343900},
      // Far from the equator the projection stretches: a planar measure would give twice this.
      {"one degree east at 60° north", {60, 10}, {60, 11}, 55800},
      {"one degree across the date line", {0, 179.5}, {0, -179.5}, 111320},
      {"the same point", kCentre, kCentre, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ui::Point a = map::mapPointForCoordinate(c.from), b = map::mapPointForCoordinate(c.to);
    const double metres = map::metersBetweenMapPoints(a, b);
    // The added 1e-6 gives the zero distance a tolerance of its own, as 0.5% of 0 would demand an
    // exact result.
    EXPECT_NEAR(metres, c.metres, c.metres * 0.005 + 1e-6);
    EXPECT_DOUBLE_EQ(map::metersBetweenMapPoints(b, a), metres);
  }
}

// The map is 320 by 260 and starts at window y 64, so its middle is (160, 130) in its own points
// and 130 + 64 = 194 down the window. A null view asks for window points.
TEST_F(MapViewTest, CoordinatesAndPointsConvertBothWaysAroundTheCentre) {
  // The view's own points and the window's differ by its origin.
  EXPECT_NEAR(mapView->convertCoordinateToPoint(kCentre, mapView.get()).x, 160, 1e-6);
  EXPECT_NEAR(mapView->convertCoordinateToPoint(kCentre, mapView.get()).y, 130, 1e-6);
  EXPECT_NEAR(mapView->convertCoordinateToPoint(kCentre, nullptr).y, 194, 1e-6);
  ui::Point east = mapView->convertCoordinateToPoint({kCentre.latitude, kCentre.longitude + 0.002}, mapView.get());
  ui::Point north = mapView->convertCoordinateToPoint({kCentre.latitude + 0.002, kCentre.longitude}, mapView.get());
  EXPECT_GT(east.x, 160);
  EXPECT_NEAR(east.y, 130, 1e-6);
  EXPECT_LT(north.y, 130);
  for (ui::Point p : {ui::Point{0, 0}, ui::Point{320, 260}, ui::Point{17.5, 201}, ui::Point{300, 3}}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    geo::Coordinate c = mapView->convertPointToCoordinate(p, mapView.get());
    ui::Point back = mapView->convertCoordinateToPoint(c, mapView.get());
    EXPECT_NEAR(back.x, p.x, 1e-6);
    EXPECT_NEAR(back.y, p.y, 1e-6);
  }
  // The shown region holds the asked span and fits it exactly along one side.
  map::CoordinateRegion shown = mapView->region();
  EXPECT_GE(shown.span.latitudeDelta, 0.01 - 1e-9);
  EXPECT_GE(shown.span.longitudeDelta, 0.01 - 1e-9);
  // One scale serves both axes, so in general just one side can match the request; the two checks
  // above rule out a region that cuts the other short.
  EXPECT_TRUE(std::fabs(shown.span.latitudeDelta - 0.01) < 1e-9 || std::fabs(shown.span.longitudeDelta - 0.01) < 1e-9);
}

// The new region can be read as soon as setRegion returns, while the report waits: for the
// animation's duration when animated, for queued work when not. Code that reads the region in
// between sees the target, not a point on the way.
TEST_F(MapViewTest, ARegionAppliesAtOnceAndIsReportedAfterwards) {
  geo::Coordinate there{31.2304, 121.4737};
  mapView->setRegion(map::regionMake(there, 0.02, 0.02), true);
  EXPECT_DOUBLE_EQ(mapView->region().center.latitude, there.latitude);
  EXPECT_TRUE(delegate->regionChanges.empty());
  env.advance(MapView::kRegionAnimationDuration);
  EXPECT_EQ(delegate->regionChanges, std::vector<bool>{true});

  // The longitude span measures the zoom here because in this projection it is the same at every
  // latitude for a given scale. The latitude span would change between 31° and 40° north with the
  // scale untouched.
  double zoom = mapView->region().span.longitudeDelta;
  mapView->setCenterCoordinate(kCentre, false);
  EXPECT_EQ(delegate->regionChanges.size(), 1u);
  env.runUntilIdle();
  EXPECT_EQ(delegate->regionChanges, (std::vector<bool>{true, false}));
  // The zoom stays when only the centre moves.
  EXPECT_NEAR(mapView->region().span.longitudeDelta, zoom, 1e-9);

  // An invalid centre (the "no position" value) changes nothing.
  mapView->setRegion(map::regionMake({-180, -180}, 0.01, 0.01), false);
  // The queue has to run before the count is checked, since an accepted region would be reported
  // only then.
  env.runUntilIdle();
  EXPECT_DOUBLE_EQ(mapView->centerCoordinate().latitude, kCentre.latitude);
  EXPECT_EQ(delegate->regionChanges.size(), 2u);
}

// A new frame does not refit the region. The middle moves, to (100, 60) for the 200 by 120 frame,
// but a pin keeps its distance from it in points, so a larger frame shows more ground and a
// smaller one less.
TEST_F(MapViewTest, AFrameChangeKeepsTheCentreAndTheScale) {
  auto pin = place(0.001, 0.001, "东门");
  mapView->addAnnotation(pin);
  ui::Point before = mapView->convertCoordinateToPoint(pin->coordinate(), mapView.get());
  // About 20 points right of the middle and 26 above it; these two numbers must survive each frame
  // below.
  double dx = before.x - 160, dy = before.y - 130;
  for (ui::Rect frame : {ui::Rect(0, 64, 320, 416), ui::Rect(10, 0, 200, 120), ui::Rect(0, 64, 320, 260)}) {
    SCOPED_TRACE(testing::Message() << frame.width() << "x" << frame.height());
    mapView->setFrame(frame);
    ui::Point mid{frame.width() / 2, frame.height() / 2};
    EXPECT_NEAR(mapView->convertCoordinateToPoint(kCentre, mapView.get()).x, mid.x, 1e-6);
    EXPECT_NEAR(mapView->convertCoordinateToPoint(kCentre, mapView.get()).y, mid.y, 1e-6);
    ui::Point now = mapView->convertCoordinateToPoint(pin->coordinate(), mapView.get());
    EXPECT_NEAR(now.x - mid.x, dx, 1e-6);
    EXPECT_NEAR(now.y - mid.y, dy, 1e-6);
    // The pin's tip follows its coordinate.
    ui::Rect pinFrame = mapView->viewForAnnotation(pin)->frame();
    EXPECT_NEAR(pinFrame.midX(), now.x, 1e-6);
    EXPECT_NEAR(pinFrame.maxY(), now.y, 1e-6);
  }
}

// The counter runs on from earlier work, so each pass is measured by the difference it makes. The
// order of the passes matters, as layout and drawing need the pins that the first one adds.
// Working out the projection per pin would read at least 60 in the first pass instead of 1.
TEST_F(MapViewTest, EachPassWorksOutTheScaleOnceForAllItsPinsAndLines) {
  // A map full of pins over a fine graticule.
  std::vector<AnnotationPtr> pins;
  // Ten steps of latitude from -0.002 to 0.0016 and six of longitude from -0.0015 to 0.001, so all
  // the pins stand on shown ground.
  for (int i = 0; i < 60; ++i) pins.push_back(place((i % 10 - 5) * 0.0004, (i / 10 - 3) * 0.0005, "P"));
  auto ctx = ui::GraphicsContext::makeBitmap(mapView->bounds().size);
  struct Pass {
    const char* what;
    std::function<void()> run;
  } passes[] = {
      {"adding the pins together", [&] { mapView->addAnnotations(pins); }},
      {"laying them out", [&] { mapView->layoutSubviews(); }},
      {"drawing the ground and its lines", [&] { mapView->draw(*ctx, mapView->bounds()); }},
  };
  for (const Pass& pass : passes) {
    const uint64_t before = MapView::projectionsMadeForTesting();
    pass.run();
    EXPECT_EQ(MapView::projectionsMadeForTesting() - before, 1u) << pass.what;
  }
  // Every pin still stands on its own coordinate.
  for (const auto& pin : pins) {
    ui::Point at = mapView->convertCoordinateToPoint(pin->coordinate(), mapView.get());
    ui::Rect frame = mapView->viewForAnnotation(pin)->frame();
    EXPECT_NEAR(frame.midX(), at.x, 1e-6);
    EXPECT_NEAR(frame.maxY(), at.y, 1e-6);
  }
}

TEST_F(MapViewTest, TappingPinsSelectsOneAtATimeWithItsCalloutAndAccessory) {
  // A non-empty identifier makes the delegate build the pins, with a callout and a button. Left
  // empty, the map would use views of its own and there would be no accessory to tap.
  delegate->reuseIdentifier = "place";
  auto school = place(-0.0015, -0.0035, "第一中学", "西城区文化路8号");
  auto office = place(-0.0008, 0.0012, "国贸大厦", "朝阳区建国门外大街1号");
  auto home = place(0.0002, 0.0004, "阳光小区");
  mapView->addAnnotations({school, office, home});
  ASSERT_EQ(mapView->annotations().size(), 3u);

  ASSERT_TRUE(driver.tap(mapView->viewForAnnotation(office)));
  EXPECT_EQ(mapView->selectedAnnotations(), std::vector<AnnotationPtr>{office});
  ASSERT_NE(mapView->calloutView(), nullptr);
  EXPECT_TRUE(driver.isShowing("国贸大厦"));
  EXPECT_TRUE(driver.isShowing("朝阳区建国门外大街1号"));
  // The callout stands over its pin.
  ui::Rect pinFrame = mapView->viewForAnnotation(office)->frame();
  EXPECT_NEAR(mapView->calloutView()->frame().midX(), pinFrame.midX(), 1e-6);
  EXPECT_NEAR(mapView->calloutView()->frame().maxY(), pinFrame.minY(), 1e-6);
  uitest::keepScreenshot(driver, "MapView-pins-and-callout");

  // Tapping the callout's body keeps it; its accessory is reported with the pin.
  ASSERT_TRUE(driver.tap("国贸大厦"));
  // The callout lies over the map, so its own taps must not count as taps on the ground, which
  // would deselect the pin.
  EXPECT_NE(mapView->calloutView(), nullptr);
  ASSERT_TRUE(driver.tap(mapView->viewForAnnotation(office)->rightCalloutAccessoryView()));
  EXPECT_EQ(delegate->accessoryTaps, std::vector<std::string>{"国贸大厦"});

  ASSERT_TRUE(driver.tap(mapView->viewForAnnotation(school)));
  EXPECT_EQ(mapView->selectedAnnotations(), std::vector<AnnotationPtr>{school});
  // Only one callout exists at a time: selecting the second pin has already deselected the first.
  EXPECT_FALSE(driver.isShowing("国贸大厦"));
  // The accessory reached twice still reports once per tap.
  ASSERT_TRUE(driver.tap(mapView->viewForAnnotation(school)->rightCalloutAccessoryView()));
  EXPECT_EQ(delegate->accessoryTaps, (std::vector<std::string>{"国贸大厦", "第一中学"}));

  // The bare ground closes it.
  driver.tapAt({20, 64 + 250});
  EXPECT_TRUE(mapView->selectedAnnotations().empty());
  EXPECT_EQ(mapView->calloutView(), nullptr);
  // The first pin was deselected by the tap on the second, and the second by the tap on the
  // ground, so both lists hold the same titles in the same order.
  EXPECT_EQ(delegate->selected, (std::vector<std::string>{"国贸大厦", "第一中学"}));
  EXPECT_EQ(delegate->deselected, (std::vector<std::string>{"国贸大厦", "第一中学"}));

  // Removing the selected pin closes its callout too.
  mapView->selectAnnotation(home, false);
  mapView->removeAnnotation(home);
  EXPECT_EQ(mapView->calloutView(), nullptr);
  EXPECT_EQ(mapView->annotations().size(), 2u);
}

TEST_F(MapViewTest, ACalloutAtTheEdgeMovesTheMapUntilItShows) {
  struct Case {
    const char* where;
    double dLat, dLon;
  } cases[] = {
      {"near the top", 0.0038, 0},
      {"near the left edge", 0, -0.0062},
      {"near the right edge", 0, 0.0062},
  };
  // At about 26000 points a degree north and 19900 east, the first pin's tip is some 31 points
  // below the top and the others some 36 points from a side. The long texts make a callout that
  // needs more room than that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // The previous case's callout pushed the map aside, so the offsets hold only after the centre
    // is set again.
    mapView->setCenterCoordinate(kCentre, false);
    auto a = place(c.dLat, c.dLon, "一个名字很长很长的地方", "一条很长很长的街道的很长的门牌");
    mapView->addAnnotation(a);
    ASSERT_TRUE(driver.tap(mapView->viewForAnnotation(a)));
    ASSERT_NE(mapView->calloutView(), nullptr);
    ui::Rect callout = mapView->calloutView()->frame();
    ui::Rect b = mapView->bounds();
    EXPECT_GE(callout.minX(), b.minX());
    EXPECT_LE(callout.maxX(), b.maxX());
    EXPECT_GE(callout.minY(), b.minY());
    // Both frames are read after the map has moved: the pin went along with the ground, and the
    // callout still stands on its top.
    EXPECT_NEAR(callout.maxY(), mapView->viewForAnnotation(a)->frame().minY(), 1e-6);
    mapView->removeAnnotation(a);
  }
}

TEST_F(MapViewTest, RemovedPinsViewsAreReusedByIdentifier) {
  delegate->reuseIdentifier = "place";
  std::vector<AnnotationPtr> first{place(0, 0, "甲"), place(0.001, 0, "乙")};
  mapView->addAnnotations(first);
  ASSERT_EQ(delegate->made.size(), 2u);
  // Selected when it is removed, so its view goes to the queue from a selected state; the checks
  // below show that this does not follow it to its next annotation.
  mapView->selectAnnotation(first[0], false);
  mapView->removeAnnotations(mapView->annotations());
  EXPECT_TRUE(mapView->annotations().empty());
  EXPECT_EQ(mapView->viewForAnnotation(first[0]), nullptr);

  std::vector<AnnotationPtr> second{place(0.002, 0, "丙"), place(0.003, 0, "丁"), place(0.004, 0, "戊")};
  mapView->addAnnotations(second);
  // Two come back from the queue, one is new; none keeps the old selection or annotation.
  EXPECT_EQ(delegate->made.size(), 3u);
  int reused = 0;
  for (const auto& a : second) {
    auto view = mapView->viewForAnnotation(a);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->annotation(), a);
    EXPECT_FALSE(view->isSelected());
    // The first two entries were built for the removed pins, so finding one under a new annotation
    // means it came from the queue.
    if (view == delegate->made[0] || view == delegate->made[1]) ++reused;
  }
  EXPECT_EQ(reused, 2);
}

TEST_F(MapViewTest, AnAddedPinCanDropIntoPlace) {
  // Built without an annotation, since the map assigns the one it asked a view for; the check on
  // annotation() below depends on that.
  auto pin = std::make_shared<map::PinAnnotationView>(nullptr, "");
  struct DropDelegate : map::MapViewDelegate {
    std::shared_ptr<map::PinAnnotationView> pin;
    map::AnnotationViewPtr viewForAnnotation(MapView&, const AnnotationPtr&) override { return pin; }
  };
  auto drops = std::make_shared<DropDelegate>();
  drops->pin = pin;
  pin->setAnimatesDrop(true);
  mapView->setDelegate(drops);
  // The count covers animations of any view, so the drop is measured against what was already
  // running.
  int before = ui::View::animationsInFlight();
  auto a = place(0, 0, "落下");
  mapView->addAnnotation(a);
  EXPECT_EQ(ui::View::animationsInFlight(), before + 1);
  // The frame holds the final place while the drop is still running, with the tip on the centre at
  // y 130. Reading it during the animation gives the resting position.
  EXPECT_NEAR(pin->frame().maxY(), 130, 1e-6);
  EXPECT_EQ(pin->annotation(), a);
  env.advance(map::PinAnnotationView::kDropDuration);
  EXPECT_EQ(ui::View::animationsInFlight(), before);
}

TEST_F(MapViewTest, TheUserLocationFollowsFixesWithADotAndNoPin) {
  auto& location = geo::LocationManager::shared();
  mapView->setShowsUserLocation(true);
  EXPECT_EQ(location.pendingRequestCount(), 1u);
  // Listening has begun, but without a first fix there is no position and so no dot.
  EXPECT_EQ(mapView->viewForAnnotation(mapView->userLocation()), nullptr);

  geo::Coordinate fixes[] = {{39.9090, 116.3980}, {39.9100, 116.3990}};
  for (const auto& fix : fixes) {
    location.injectFix(fix);
    env.runUntilIdle();
    auto dot = mapView->viewForAnnotation(mapView->userLocation());
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<map::PinAnnotationView>(dot), nullptr);
    // On the map's own grid, as every position the map takes.
    EXPECT_EQ(mapView->userLocation()->coordinate(), geo::wgs84ToGcj02(fix));
    // Guards the line above: if the conversion returned the fix unchanged, that comparison would
    // pass without showing any shift between the two grids.
    EXPECT_NE(mapView->userLocation()->coordinate(), fix);
    ui::Point p = mapView->convertCoordinateToPoint(geo::wgs84ToGcj02(fix), mapView.get());
    // The dot is centred on its coordinate, unlike a pin, which marks it with the middle of its
    // lower edge.
    EXPECT_NEAR(dot->center().x, p.x, 1e-6);
    EXPECT_NEAR(dot->center().y, p.y, 1e-6);
  }
  EXPECT_EQ(delegate->userFixes.size(), 2u);
  // The user's location has a view but is not listed among the annotations.
  EXPECT_TRUE(mapView->annotations().empty());
  // A failure is not a position; the map keeps listening.
  location.injectFailure(base::Error{"geo", 1, "denied", {}});
  env.runUntilIdle();
  EXPECT_EQ(delegate->userFixes.size(), 2u);
  EXPECT_EQ(location.pendingRequestCount(), 1u);

  mapView->setShowsUserLocation(false);
  EXPECT_EQ(mapView->viewForAnnotation(mapView->userLocation()), nullptr);
  // The request has been withdrawn by now, so this fix adds no third report.
  location.injectFix({40, 116});
  env.runUntilIdle();
  EXPECT_EQ(delegate->userFixes.size(), 2u);
  EXPECT_EQ(location.pendingRequestCount(), 0u);
}

TEST_F(MapViewTest, AFingerDragsTheGroundAlongAndATapOnlyClosesTheCallout) {
  auto pin = place(0, 0, "中心");
  mapView->addAnnotation(pin);
  mapView->selectAnnotation(pin, false);
  const ui::Point mid = driver.screenCenterOf(*mapView);
  const geo::Coordinate before = mapView->centerCoordinate();
  // Read before the drag moves the ground, and with a null view because the finger's points are
  // the window's: the middle is (160, 194) and the finger starts at (200, 224).
  const geo::Coordinate underFinger = mapView->convertPointToCoordinate({mid.x + 40, mid.y + 30}, nullptr);

  // Dragged 40 points left and 30 up: the ground under the finger's start ends at the middle.
  driver.drag({mid.x + 40, mid.y + 30}, mid);
  EXPECT_NEAR(mapView->centerCoordinate().latitude, underFinger.latitude, 1e-9);
  EXPECT_NEAR(mapView->centerCoordinate().longitude, underFinger.longitude, 1e-9);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"will", "did", "load"}))
      << "one change per drag however many moves, then the new ground loads";
  EXPECT_EQ(mapView->selectedAnnotations().size(), 1u) << "a drag is no tap";
  EXPECT_TRUE(mapView->isLoadingTiles());
  env.advance(MapView::kDefaultTileLoadDelay);
  EXPECT_EQ(delegate->events.back(), "loaded");
  EXPECT_FALSE(mapView->isLoadingTiles());

  // A finger that stays within the slop is a tap: nothing moves, the callout closes.
  delegate->events.clear();
  const geo::Coordinate dragged = mapView->centerCoordinate();
  // Two points across and one down, about 2.2 in all. The earlier drag carried the pin 40 left and
  // 30 up, so the middle is bare ground and the tap deselects.
  driver.drag(mid, {mid.x + 2, mid.y + 1}, 2);
  EXPECT_TRUE(delegate->events.empty());
  EXPECT_DOUBLE_EQ(mapView->centerCoordinate().latitude, dragged.latitude);
  EXPECT_TRUE(mapView->selectedAnnotations().empty());
  EXPECT_NE(before.latitude, dragged.latitude);
}

TEST_F(MapViewTest, NewGroundLoadsItsTilesAfterTheDelayOrWhenReleased) {
  const struct {
    const char* name;
    bool held;
    double delay;
  } cases[] = {{"scripted delay", false, 1.5}, {"held", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MapView::setTileLoadDelayForTesting(c.delay);
    MapView::holdTileLoadingForTesting(c.held);
    delegate->events.clear();
    // The shown region is 0.01 degrees high, so this moves the map by its full height onto new
    // ground.
    mapView->setCenterCoordinate({kCentre.latitude + 0.01, kCentre.longitude}, false);
    // A second move while loading restarts it without a second start.
    mapView->setCenterCoordinate({kCentre.latitude + 0.02, kCentre.longitude}, false);
    env.runUntilIdle();
    // Both announcements precede both reports, because the reports wait for the queue. "load"
    // stands there once, as the second move finds loading already under way.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"will", "load", "will", "did", "did"}));
    // With a delay of 1.5, the load is still running at 1.49 and done 0.02 later. A held load does
    // not end after 60 either, only when finishTileLoading is called.
    env.advance(c.held ? 60 : c.delay - 0.01);
    EXPECT_TRUE(mapView->isLoadingTiles());
    if (c.held) mapView->finishTileLoading();
    else env.advance(0.02);
    EXPECT_EQ(delegate->events.back(), "loaded");
    // The same ground again loads nothing.
    delegate->events.clear();
    mapView->setCenterCoordinate(mapView->centerCoordinate(), false);
    env.runUntilIdle();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"will", "did"}));
    // Going back loads ground again, and that load must finish here: one still running would
    // swallow the "load" the next case expects.
    mapView->setCenterCoordinate(kCentre, false);
    if (c.held) mapView->finishTileLoading();
    env.advance(c.delay);
  }
}

TEST_F(MapViewTest, TheLeftAccessoryComesBeforeTheCalloutTexts) {
  auto pin = place(0, 0, "位置信息", "东三环");
  // Builds a fresh pin at every request and ignores the reuse identifier, so the test gets the
  // view in use from the map, not from the delegate.
  struct LeftDelegate : RecordingDelegate {
    map::AnnotationViewPtr viewForAnnotation(MapView&, const AnnotationPtr& a) override {
      auto view = std::make_shared<map::PinAnnotationView>(a, "");
      view->setCanShowCallout(true);
      view->setLeftCalloutAccessoryView(std::make_shared<ui::View>(ui::Rect(0, 0, 20, 20)));
      return view;
    }
  };
  auto left = std::make_shared<LeftDelegate>();
  mapView->setDelegate(left);
  mapView->addAnnotation(pin);
  mapView->selectAnnotation(pin, false);
  auto callout = mapView->calloutView();
  ASSERT_TRUE(callout);
  auto accessory = mapView->viewForAnnotation(pin)->leftCalloutAccessoryView();
  // As a direct child of the callout, the accessory has its frame in the callout's own
  // coordinates.
  ASSERT_EQ(accessory->superview().get(), callout.get());
  auto title = driver.findIn(callout, "位置信息");
  ASSERT_TRUE(title);
  EXPECT_LE(accessory->frame().maxX(), title->frame().minX());
  // The 20 points of the accessory push the title to the right, so a callout sized for its texts
  // alone would cut off their end.
  EXPECT_GE(callout->bounds().width(), title->frame().maxX());
}

}  // namespace map_view_test
