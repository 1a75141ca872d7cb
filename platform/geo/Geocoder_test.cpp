// Reverse lookups from the table and the installed source; the one-line description.

#include "platform/geo/Geocoder.h"

#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::geo {
namespace geocoder_test {

// Drives the geocoder with a simulated clock and checks what its completions hear, in order. Each
// test fills the process-wide table or installs a source, starts lookups whose completions append
// a tagged line to a shared list, then advances the clock or answers the held source calls by
// hand. The table outlives a single test, so it is reset both before and after each one.
class GeocoderTest : public ::testing::Test {
 protected:
  void SetUp() override { Geocoder::resetForTesting(); }
  void TearDown() override { Geocoder::resetForTesting(); }

  // Reduces an answer to one string: "first:error 8" for an error, "first:none" for an empty
  // reply, otherwise the first placemark's description. The completion writes into the fixture, so
  // it must not run after the fixture is gone.
  Geocoder::Completion record(std::string who) {
    return [this, who](const std::vector<Placemark>& marks, const std::optional<base::Error>& error) {
      heard.push_back(who + ":" + (error ? "error " + std::to_string(error->code)
                                         : marks.empty() ? "none" : marks.front().description()));
    };
  }

  base::test::TaskEnvironment env;
  std::vector<std::string> heard;
};

// Covers signs, a missing address, an empty address treated like a missing one, no text before the
// position (so no leading space), and no position at all.
TEST_F(GeocoderTest, TheOneLineDescription) {
  struct Case {
    Placemark mark;
    const char* text;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt, "望京SOHO", "阜通东大街1号", Coordinate{39.996, 116.48}},
       "望京SOHO, 阜通东大街1号 @<+39.99600000,+116.48000000> +/- 10.00m"},
      {{std::nullopt, std::nullopt, "Tower", std::nullopt, Coordinate{-33.5, -70.25}},
       "Tower @<-33.50000000,-70.25000000> +/- 10.00m"},
      {{std::nullopt, std::nullopt, std::nullopt, "", Coordinate{0, 0}}, "@<+0.00000000,+0.00000000> +/- 10.00m"},
      {{std::nullopt, std::nullopt, "Tower", "Street", std::nullopt}, "Tower, Street"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.mark.description(), c.text);
}

TEST_F(GeocoderTest, ANewLookupCancelsTheRunningOne) {
  const Coordinate here{39.996, 116.48}, there{31.2, 121.5};
  Geocoder::setPlacemarksForTesting(here, {{"北京市", "朝阳区", "望京SOHO", "阜通东大街1号"}});
  Geocoder::setPlacemarksForTesting(there, {{"上海市", "黄浦区", "外滩", std::nullopt}});
  auto geocoder = Geocoder::make();
  geocoder->reverseGeocodeLocation(here, record("first"));
  EXPECT_TRUE(geocoder->isGeocoding());
  geocoder->reverseGeocodeLocation(there, record("second"));
  // Both lookups were queued with the same delay, so one advance brings both due; the first finds
  // a newer generation and stays silent.
  env.advance(Geocoder::kDefaultReplyDelay);
  // The looked-up coordinate stands in for a place without its own.
  EXPECT_EQ(heard, (std::vector<std::string>{"second:外滩 @<+31.20000000,+121.50000000> +/- 10.00m"}));
  EXPECT_FALSE(geocoder->isGeocoding());

  // Cancelled outright: nothing answers.
  geocoder->reverseGeocodeLocation(here, record("cancelled"));
  geocoder->cancelGeocode();
  env.advance(Geocoder::kDefaultReplyDelay);
  EXPECT_EQ(heard.size(), 1u);
  // Requests are counted when they start, so the replaced and the cancelled lookup count too.
  EXPECT_EQ(Geocoder::requestCountForTesting(), 3);
}

TEST_F(GeocoderTest, PlacesOutsideTheTableGoToTheSource) {
  const Coordinate known{39.996, 116.48}, asked{40.0, 116.5};
  Geocoder::setPlacemarksForTesting(known, {{std::nullopt, std::nullopt, "table", std::nullopt}});
  // Holds each completion the source is given, so the test decides when and in what order the
  // answers come.
  std::vector<std::pair<Coordinate, Geocoder::Completion>> waiting;
  Geocoder::setSource([&](Coordinate at, Geocoder::Completion done) { waiting.emplace_back(at, std::move(done)); });
  auto geocoder = Geocoder::make();
  geocoder->reverseGeocodeLocation(known, record("known"));
  env.advance(Geocoder::kDefaultReplyDelay);
  EXPECT_TRUE(waiting.empty()) << "the table comes first";
  geocoder->reverseGeocodeLocation(asked, record("asked"));
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].first, asked);
  // No clock advance is needed here: a source's answer reaches the completion directly.
  waiting[0].second({{std::nullopt, std::nullopt, "source", "road", Coordinate{40.001, 116.501}}}, std::nullopt);
  // A replaced lookup's late answer is dropped.
  geocoder->reverseGeocodeLocation(asked, record("replaced"));
  geocoder->reverseGeocodeLocation(asked, record("last"));
  ASSERT_EQ(waiting.size(), 3u);
  // Entry 1 belongs to the replaced lookup and entry 2 to the last one, so just the error is
  // heard.
  waiting[1].second({}, std::nullopt);
  waiting[2].second({}, base::Error::make("kCLErrorDomain", 8, "no result"));
  EXPECT_EQ(heard, (std::vector<std::string>{"known:table @<+39.99600000,+116.48000000> +/- 10.00m",
                                             "asked:source, road @<+40.00100000,+116.50100000> +/- 10.00m",
                                             "last:error 8"}));
}

}  // namespace geocoder_test
}  // namespace parlix::geo
