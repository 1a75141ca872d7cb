// The place lookup: one lookup at a time, callers of one coordinate served
// together, errors and empty replies as no place.

#include <gtest/gtest.h>

#include "media/KRGeocoderUtils.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace kr_geocoder_utils_test {

// Each test gets a fresh shared instance and geocoder table, with replies one step of the test
// clock away, so lookups are stepped through with env.advance. The callbacks made by record append
// to answers, which therefore shows the order in which callers were served.
class KRGeocoderUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    geo::Geocoder::resetForTesting();
    // The shared instance outlives a test, so its queue and waiting callbacks would otherwise
    // reach the next one.
    KRGeocoderUtils::purgeSharedInstance();
    geo::Geocoder::setReplyDelayForTesting(1);
  }
  void TearDown() override {
    KRGeocoderUtils::purgeSharedInstance();
    geo::Geocoder::resetForTesting();
  }
  // Writes the caller's name, a colon and the two locality parts, with a dash for a missing part,
  // or "none" without a placemark.
  KRGeocoderUtils::Callback record(std::string who) {
    return [this, who](const std::optional<geo::Placemark>& p) {
      answers.push_back(who + ":" + (p ? p->locality.value_or("-") + p->subLocality.value_or("-") : "none"));
    };
  }
  base::test::TaskEnvironment env;
  std::vector<std::string> answers;
  const geo::Coordinate shanghai{31.2304, 121.4737};
  const geo::Coordinate beijing{39.9042, 116.4074};
};

TEST_F(KRGeocoderUtilsTest, TheKeyPutsTheLongitudeFirst) {
  // The braces give the latitude first, the reverse of the key's order.
  EXPECT_EQ(KRGeocoderUtils::keyForLocationCoor2D({31.2, 121.5}), "121.500000_31.200000");
  EXPECT_EQ(KRGeocoderUtils::keyForLocationCoor2D({-1.25, -0.5}), "-0.500000_-1.250000");
}

TEST_F(KRGeocoderUtilsTest, OneLookupAtATimeAndCallersOfOnePlaceWaitTogether) {
  // The second placemark must not show up in an answer, as only the first of a reply counts.
  geo::Geocoder::setPlacemarksForTesting(shanghai, {{"上海市", "黄浦区"}, {"ignored", std::nullopt}});
  geo::Geocoder::setPlacemarksForTesting(beijing, {{"北京市", std::nullopt}});
  auto& utils = KRGeocoderUtils::shareInstance();
  utils.reGeocoderLocationFromCLLocation(shanghai, record("a"));
  utils.reGeocoderLocationFromCLLocation(beijing, record("b"));
  utils.reGeocoderLocationFromCLLocation(shanghai, record("c"));
  EXPECT_EQ(geo::Geocoder::requestCountForTesting(), 1) << "one lookup in flight";
  env.advance(1);
  // The request of "c" joined the list of "a" while that lookup ran, so one reply serves both
  // ahead of "b", which asked before "c".
  EXPECT_EQ(answers, (std::vector<std::string>{"a:上海市黄浦区", "c:上海市黄浦区"}));
  EXPECT_EQ(geo::Geocoder::requestCountForTesting(), 2);
  env.advance(1);
  EXPECT_EQ(answers.back(), "b:北京市-");
  // The second Shanghai request still runs its own lookup, for no one.
  env.advance(1);
  // Still three after the third lookup, since its caller was already answered by the first reply.
  EXPECT_EQ(answers.size(), 3u);
  EXPECT_EQ(utils.pendingCountForTesting(), 0u);
}

TEST_F(KRGeocoderUtilsTest, ErrorsEmptyRepliesAndUnknownPlacesGiveNoPlace) {
  geo::Geocoder::setErrorForTesting(shanghai, base::Error::make("kCLErrorDomain", 2, "network"));
  geo::Geocoder::setPlacemarksForTesting(beijing, {});
  auto& utils = KRGeocoderUtils::shareInstance();
  utils.reGeocoderLocationFromCLLocation(shanghai, record("error"));
  utils.reGeocoderLocationFromCLLocation(beijing, record("empty"));
  utils.reGeocoderLocationFromCLLocation({1, 2}, record("unknown"));
  // The three lookups run in turn, one step each, so five steps are enough to reach the last
  // reply.
  env.advance(5);
  EXPECT_EQ(answers, (std::vector<std::string>{"error:none", "empty:none", "unknown:none"}));
}

TEST_F(KRGeocoderUtilsTest, TheGeocoderIsBusyWhileALookupRunsAndANewOneReplacesIt) {
  geo::Geocoder::setPlacemarksForTesting(shanghai, {{"上海市", std::nullopt}});
  auto geocoder = geo::Geocoder::make();
  std::vector<std::string> heard;
  geocoder->reverseGeocodeLocation(shanghai, [&](const auto&, const auto& e) { heard.push_back(e ? "error" : "shanghai"); });
  EXPECT_TRUE(geocoder->isGeocoding());
  geocoder->reverseGeocodeLocation(beijing, [&](const auto&, const auto& e) { heard.push_back(e ? "error" : "beijing"); });
  // Runs what is due without moving the clock, so the reply, one step away, stays pending.
  env.runUntilIdle();
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(geocoder->isGeocoding());
  env.advance(1);
  // Only the newer lookup answers (Beijing is not in the table: no result).
  EXPECT_EQ(heard, (std::vector<std::string>{"error"}));
  EXPECT_FALSE(geocoder->isGeocoding());
}

}  // namespace kr_geocoder_utils_test
}  // namespace parlix
