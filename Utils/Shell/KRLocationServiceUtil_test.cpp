/*
 * Covers the grid conversions, the check that the service is open, and the delivery of fixes and
 * errors to queued requests. The first two run through tables of cases. The delivery tests inject
 * reports into the shared location manager, drain the task environment and compare the strings
 * that recording blocks left behind. The manager and the service are shared by the process, so
 * tests that change them purge them to keep settings, counts and waiting blocks from reaching the
 * next test.
 */
#include "Utils/Shell/KRLocationServiceUtil.h"

#include <gtest/gtest.h>

#include "Utils/Common/KRUIUtils.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/geo/LocationManager.h"

namespace parlix::test {
namespace kr_location_service_util_test {

TEST(KRLocationServiceUtilTest, WgsPositionsTakeTheOffsetOfTheChineseGridOnlyInsideChina) {
  struct Case {
    const char* what;
    geo::Coordinate wgs84;
    geo::Coordinate gcj02;
    // The allowed difference in degrees. Zero demands an exact match, which is what positions
    // outside the grid need, while the pair given to only six decimals gets 1e-6.
    double within;
  };
  // Published pairs of the standard conversion (√|x|, never of whole degrees:
  // at 1e-9 they tell the two apart); outside China nothing moves.
  const Case cases[] = {
      {"Beijing", {39.915, 116.404}, {39.91640428150164, 116.41024449916938}, 1e-9},
      {"Shanghai", {31.1774276, 121.5272106}, {31.17530398364597, 121.531541859215}, 1e-9},
      {"the usual example", {39.9, 116.4}, {39.901403, 116.406243}, 1e-6},
      // Within a degree of 105 E, where whole degrees would drop the root term.
      {"Chengdu", {30.6, 104.7}, {30.59735722037823, 104.70263911332356}, 1e-9},
      {"London", {51.5074, -0.1278}, {51.5074, -0.1278}, 0},
      {"Paris", {48.85, 2.35}, {48.85, 2.35}, 0},
      {"Tokyo, east of the grid", {35.6762, 139.6503}, {35.6762, 139.6503}, 0},
      {"south of the grid", {0.5, 110.0}, {0.5, 110.0}, 0},
      {"north of the grid", {56.0, 110.0}, {56.0, 110.0}, 0},
  };
  for (const auto& c : cases) {
    // Adds the name of the place to a failure message, since the rows share the same assertions.
    SCOPED_TRACE(c.what);
    const auto got = KRLocationServiceUtil::wgs84ToGcj02(c.wgs84);
    EXPECT_NEAR(got.latitude, c.gcj02.latitude, c.within);
    EXPECT_NEAR(got.longitude, c.gcj02.longitude, c.within);
  }
  // The box's bounds themselves are inside.
  for (geo::Coordinate edge : {geo::Coordinate{30, 72.004}, {30, 137.8347}, {0.8293, 110}, {55.8271, 110}})
    EXPECT_FALSE(KRLocationServiceUtil::isOutOfChina(edge)) << edge.latitude << "," << edge.longitude;
}

TEST(KRLocationServiceUtilTest, BearPawGridBothWaysKeepingEverythingButTheCoordinate) {
  struct Case {
    geo::Coordinate mars;
    geo::Coordinate bearPaw;
  };
  const Case cases[] = {
      {{39.90816, 116.397428}, {39.914503342538, 116.403801519501}},
      {{31.2304, 121.4737}, {31.236334819794, 121.480237403426}},
  };
  // The fields hold distinctive values so that a conversion that lost one of them would show up in
  // the comparison below.
  geo::Location fix;
  fix.altitude = 43.5;
  fix.horizontalAccuracy = 65;
  fix.verticalAccuracy = 10;
  fix.course = 270;
  fix.speed = 1.5;
  fix.timestamp = base::Date(1.7e9);
  for (const auto& c : cases) {
    fix.coordinate = c.mars;
    const geo::Location bearPaw = KRLocationServiceUtil::locationBearPawFromMars(fix);
    EXPECT_NEAR(bearPaw.coordinate.latitude, c.bearPaw.latitude, 1e-9);
    EXPECT_NEAR(bearPaw.coordinate.longitude, c.bearPaw.longitude, 1e-9);
    const geo::Location back = KRLocationServiceUtil::locationMarsFromBearPaw(bearPaw);
    // Looser than the 1e-9 above because the way back only approximates the inverse.
    EXPECT_NEAR(back.coordinate.latitude, c.mars.latitude, 1e-6);
    EXPECT_NEAR(back.coordinate.longitude, c.mars.longitude, 1e-6);
    // This point lies inside China, so the WGS-84 conversion really moves it. Giving the results
    // this same coordinate afterwards leaves the other fields as the only possible difference. The
    // next pass sets its own coordinate again.
    fix.coordinate = {39.9, 116.4};
    for (geo::Location converted : {bearPaw, back, KRLocationServiceUtil::locationMarsFromEarth(fix)}) {
      converted.coordinate = fix.coordinate;
      EXPECT_EQ(converted, fix);
    }
  }
}

// Two conditions are tested together: the last row is authorized but has services off, so it is
// closed, and the denied row is closed although services are on.
TEST(KRLocationServiceUtilTest, OnlyAnExplicitDenialClosesTheService) {
  struct Case {
    bool servicesOn;
    geo::AuthorizationStatus status;
    bool open;
  };
  const Case cases[] = {
      {true, geo::AuthorizationStatus::Authorized, true},
      {true, geo::AuthorizationStatus::NotDetermined, true},
      {true, geo::AuthorizationStatus::Restricted, true},
      {true, geo::AuthorizationStatus::Denied, false},
      {false, geo::AuthorizationStatus::Authorized, false},
  };
  for (const auto& c : cases) {
    geo::LocationManager::shared().setLocationServicesEnabled(c.servicesOn);
    geo::LocationManager::shared().setAuthorizationStatus(c.status);
    EXPECT_EQ(KRLocationServiceUtil::isLocationServiceOpen(), c.open) << int(c.status) << c.servicesOn;
  }
  // Discards the manager along with the last row's settings, which had services off.
  geo::LocationManager::purgeSharedInstance();
}

// Requests recorded as "name:what" in the order their blocks ran.
class DeliveryTest : public ::testing::Test {
 protected:
  // A new manager starts with its start and stop counts at zero, which the exact counts in the
  // tests rely on, and a new service has no blocks waiting.
  void SetUp() override {
    geo::LocationManager::purgeSharedInstance();
    KRLocationServiceUtil::purgeSharedInstance();
  }
  void TearDown() override {
    KRLocationServiceUtil::purgeSharedInstance();
    geo::LocationManager::purgeSharedInstance();
  }
  KRLocationServiceUtil& service() { return KRLocationServiceUtil::shareInstance(); }
  geo::LocationManager& device() { return geo::LocationManager::shared(); }

  KRLocationServiceUtil::Failure failure(std::string name) {
    // A missing text is recorded as "nil", which keeps it distinct from an empty one.
    return [this, name](const std::optional<std::string>& text) { heard.push_back(name + ":" + text.value_or("nil")); };
  }
  KRLocationServiceUtil::Success success(std::string name) {
    return [this, name](const geo::Location& at) {
      char buffer[64];
      // Six decimals give a stable string to compare, so 48.85, 2.35 is recorded as
      // "48.850000,2.350000".
      std::snprintf(buffer, sizeof buffer, "%.6f,%.6f", at.coordinate.latitude, at.coordinate.longitude);
      heard.push_back(name + ":" + buffer);
      locations.push_back(at);
    };
  }
  // Passing false for a flag sends a null block, so the request joins only one of the two lists.
  // The same name is used for both blocks; what follows the colon tells which one ran.
  void ask(const std::string& name, bool withFailure = true, bool withSuccess = true) {
    service().getUserCurrentLocation(withFailure ? failure(name) : nullptr, withSuccess ? success(name) : nullptr);
  }
  using Heard = std::vector<std::string>;

  base::test::TaskEnvironment env;
  Heard heard;
  std::vector<geo::Location> locations;
};

// The injected position is Paris, which the conversion leaves unmoved, so the expected strings
// equal the input.
TEST_F(DeliveryTest, OneFixServesEveryWaitingRequestOnceInOrderAndStopsTheDevice) {
  ask("a");
  ask("b");
  ask("c");
  // Every request starts the device, even when it is already updating, while the single fix stops
  // it once.
  EXPECT_EQ(device().startCountForTesting(), 3);
  EXPECT_TRUE(device().isUpdatingLocation());
  device().injectFix({48.85, 2.35});
  env.runUntilIdle();
  EXPECT_EQ(heard, (Heard{"a:48.850000,2.350000", "b:48.850000,2.350000", "c:48.850000,2.350000"}));
  EXPECT_EQ(service().waitingFailureCountForTesting(), 0u);
  EXPECT_EQ(service().waitingSuccessCountForTesting(), 0u);
  EXPECT_FALSE(device().isUpdatingLocation());
  EXPECT_EQ(device().stopCountForTesting(), 1);

  // A later fix finds nobody (the device is idle) and calls nothing again.
  device().injectFix({1, 1});
  env.runUntilIdle();
  EXPECT_EQ(heard.size(), 3u);
}

// Of the two fixes only the first may arrive, moved from 39.9, 116.4 to about 39.901403,
// 116.406243. The second is in another city, so a mix-up could not pass the tolerance.
TEST_F(DeliveryTest, AReportOfSeveralFixesDeliversTheFirstConvertedWithItsRecord) {
  ask("a");
  geo::Location first;
  first.coordinate = {39.9, 116.4};
  first.altitude = 50;
  first.horizontalAccuracy = 30;
  first.speed = 2;
  first.timestamp = base::Date(1.7e9);
  geo::Location second = first;
  second.coordinate = {31.2, 121.5};
  device().injectFixes({first, second});
  env.runUntilIdle();
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_NEAR(locations[0].coordinate.latitude, 39.901403, 1e-6);
  EXPECT_NEAR(locations[0].coordinate.longitude, 116.406243, 1e-6);
  geo::Location expected = first;
  // The converted coordinate is copied from the result because it was checked just above; the
  // equality then tests that the remaining fields came through unchanged.
  expected.coordinate = locations[0].coordinate;
  EXPECT_EQ(locations[0], expected);
}

TEST_F(DeliveryTest, ServicesOffFailTheRequestAtOnceAndTheWaitingOnesWithoutStarting) {
  const std::string denied = utils::KRUIUtils::documentOfLocationDenied();
  // These two requests are made while services are on and account for the two starts expected
  // below.
  ask("waiting");
  ask("success-only", false, true);
  device().setLocationServicesEnabled(false);
  ask("now");
  // The order is part of the check: the refused request hears first, then the one that was
  // waiting. No drain is needed because the blocks are called directly from inside the request.
  EXPECT_EQ(heard, (Heard{"now:" + denied, "waiting:" + denied}));
  EXPECT_EQ(device().startCountForTesting(), 2);
  EXPECT_EQ(service().waitingFailureCountForTesting(), 0u);
  // Emptied with the failure list: the success-only request is dropped.
  EXPECT_EQ(service().waitingSuccessCountForTesting(), 0u);

  // Nothing waiting: the request alone hears it, and nothing is queued.
  heard.clear();
  ask("alone");
  EXPECT_EQ(heard, (Heard{"alone:" + denied}));
  EXPECT_EQ(service().waitingSuccessCountForTesting(), 0u);
  // Still two: a request made with services off never starts the device.
  EXPECT_EQ(device().startCountForTesting(), 2);
}

TEST_F(DeliveryTest, AnAnswerForTheOtherListLeavesBothWaiting) {
  // An error while only success blocks wait: nothing is called, they stay.
  ask("s1", false, true);
  // Only the numeric code decides the text; the service does not look at the domain.
  device().injectFailure(base::Error::make("kCLErrorDomain", 0, "unknown"));
  env.runUntilIdle();
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(service().waitingSuccessCountForTesting(), 1u);
  EXPECT_FALSE(device().isUpdatingLocation());
  // The device is idle until a later request starts it; then one fix serves both.
  device().injectFix({48.85, 2.35});
  env.runUntilIdle();
  EXPECT_TRUE(heard.empty());
  ask("s2", false, true);
  device().injectFix({48.85, 2.35});
  env.runUntilIdle();
  // The block left over from before the error is served first, since the lists keep the order of
  // asking.
  EXPECT_EQ(heard, (Heard{"s1:48.850000,2.350000", "s2:48.850000,2.350000"}));

  // A fix while only failure blocks wait: nothing is called, they stay.
  heard.clear();
  ask("f1", true, false);
  device().injectFix({48.85, 2.35});
  env.runUntilIdle();
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(service().waitingFailureCountForTesting(), 1u);
  ask("f2", true, false);
  // A report without positions is handled as a failure, so it reaches the blocks that the fix
  // above passed over, with the text for a missing position.
  device().injectEmptyUpdate();
  env.runUntilIdle();
  EXPECT_EQ(heard, (Heard{"f1:未获取到有效位置", "f2:未获取到有效位置"}));
}

// Code 0 means the start failed and 1 means denied. Codes 2 and 17 have no branch of their own, so
// the failure block receives no text, recorded as "nil".
TEST_F(DeliveryTest, EachErrorCodeGivesItsTextAndStopsTheDevice) {
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {
      {0, "启动定位服务失败"},
      {1, utils::KRUIUtils::documentOfLocationDenied()},
      {2, "nil"},
      {17, "nil"},
  };
  for (const auto& c : cases) {
    // The rows share one service and one device, so the record is emptied before each request.
    heard.clear();
    ask("a");
    device().injectFailure(base::Error::make("kCLErrorDomain", c.code, "x"));
    env.runUntilIdle();
    EXPECT_EQ(heard, (Heard{"a:" + c.text})) << c.code;
    EXPECT_FALSE(device().isUpdatingLocation()) << c.code;
    // The success block went with the failure list.
    EXPECT_EQ(service().waitingSuccessCountForTesting(), 0u);
  }
  // One stop for each of the four rows.
  EXPECT_EQ(device().stopCountForTesting(), 4);
}

// The inner request is made while the service is still calling its blocks. It must neither be
// answered by the same fix nor be lost when the lists are emptied.
TEST_F(DeliveryTest, ARequestFromInsideABlockWaitsForTheNextFix) {
  service().getUserCurrentLocation(failure("outer"), [this](const geo::Location&) {
    heard.push_back("outer");
    ask("inner");
  });
  device().injectFix({48.85, 2.35});
  env.runUntilIdle();
  EXPECT_EQ(heard, (Heard{"outer"}));
  // Started again after the stop that came with the fix.
  EXPECT_TRUE(device().isUpdatingLocation());
  // This is the inner request's block; the outer failure block was discarded when the fix arrived.
  EXPECT_EQ(service().waitingFailureCountForTesting(), 1u);
  device().injectFix({48.85, 2.35});
  env.runUntilIdle();
  EXPECT_EQ(heard, (Heard{"outer", "inner:48.850000,2.350000"}));
}

}  // namespace kr_location_service_util_test
}  // namespace parlix::test
