#include "Utils/Shell/KRLocationServiceUtil.h"

#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/geo/LocationManager.h"

namespace parlix::test {
namespace kr_location_service_util_test {

TEST(KRLocationServiceUtilTest, WgsPositionsTakeTheOffsetOfTheChineseGridOnlyInsideChina) {
  struct Case {
    const char* what;
    geo::Coordinate wgs84;
    geo::Coordinate gcj02;
  };
  // Published pairs of the standard conversion; outside China nothing moves.
  const Case cases[] = {
      {"Beijing", {39.915, 116.404}, {39.91640428150164, 116.41024449916938}},
      {"Shanghai", {31.1774276, 121.5272106}, {31.17530398364597, 121.531541859215}},
      {"London", {51.5074, -0.1278}, {51.5074, -0.1278}},
      {"Tokyo, east of the grid", {35.6762, 139.6503}, {35.6762, 139.6503}},
      {"south of the grid", {0.5, 110.0}, {0.5, 110.0}},
      {"north of the grid", {56.0, 110.0}, {56.0, 110.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = KRLocationServiceUtil::wgs84ToGcj02(c.wgs84);
    EXPECT_NEAR(got.latitude, c.gcj02.latitude, 1e-9);
    EXPECT_NEAR(got.longitude, c.gcj02.longitude, 1e-9);
  }
}

TEST(KRLocationServiceUtilTest, EveryWaitingBlockGetsTheConvertedFixOrTheFailure) {
  base::test::TaskEnvironment env;
  geo::LocationManager::purgeSharedInstance();
  KRLocationServiceUtil::purgeSharedInstance();
  std::vector<std::optional<geo::Coordinate>> fixes;
  int failures = 0;
  auto& service = KRLocationServiceUtil::shareInstance();
  for (int i = 0; i < 2; ++i)
    service.getUserCurrentLocation([&](const base::Error&) { ++failures; },
                                   [&](const std::optional<geo::Coordinate>& fix) { fixes.push_back(fix); });
  geo::LocationManager::shared().injectFix({39.915, 116.404});
  env.runUntilIdle();
  ASSERT_EQ(fixes.size(), 2u);
  for (const auto& fix : fixes) {
    ASSERT_TRUE(fix);
    EXPECT_NEAR(fix->latitude, 39.91640428150164, 1e-9);
    EXPECT_NEAR(fix->longitude, 116.41024449916938, 1e-9);
  }

  // An update without a position stays without one; a failure reaches the failure blocks.
  fixes.clear();
  service.getUserCurrentLocation(nullptr, [&](const std::optional<geo::Coordinate>& fix) { fixes.push_back(fix); });
  geo::LocationManager::shared().injectEmptyUpdate();
  env.runUntilIdle();
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_FALSE(fixes[0]);
  service.getUserCurrentLocation([&](const base::Error&) { ++failures; }, nullptr);
  geo::LocationManager::shared().injectFailure(base::Error::make("kCLErrorDomain", 1, "denied"));
  env.runUntilIdle();
  EXPECT_EQ(failures, 1);
  KRLocationServiceUtil::purgeSharedInstance();
  geo::LocationManager::purgeSharedInstance();
}

}  // namespace
}  // namespace parlix::test
