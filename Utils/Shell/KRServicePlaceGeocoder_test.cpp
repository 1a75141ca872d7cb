// Reverse lookups of the running client from the service's places.

#include "Utils/Shell/KRServicePlaceGeocoder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data/test/MsgManagerServiceTest.h"

namespace parlix {
namespace kr_service_place_geocoder_test {

TEST(KRServicePlaceGeocoderTest, TheNearestPlaceWithinAKilometre) {
  const geo::Coordinate at{39.9960, 116.4700};
  auto reply = [](nlohmann::json pois) { return nlohmann::json{{"apistatus", 1}, {"result", {{"pois", pois}}}}; };
  struct Case {
    const char* what;
    nlohmann::json reply;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"the nearest of two",
       reply({{{"title", "far"}, {"address", "a"}, {"lat", 39.9990}, {"lon", 116.4700}},
              {{"title", "near"}, {"address", "b"}, {"lat", 39.9961}, {"lon", 116.4700}}}),
       "near"},
      {"a position as text", reply({{{"title", "text"}, {"lat", "39.9965"}, {"lon", "116.4700"}}}), "text"},
      {"beyond a kilometre", reply({{{"title", "far"}, {"lat", 40.0060}, {"lon", 116.4700}}}), std::nullopt},
      {"no or a broken position",
       reply({{{"title", "none"}}, {{"title", "broken"}, {"lat", "39.99x"}, {"lon", 116.47}},
              {{"title", "beyond the pole"}, {"lat", 91}, {"lon", 116.47}}}),
       std::nullopt},
      {"an error reply", nlohmann::json{{"apistatus", 0}, {"result", {{"error", "x"}}}}, std::nullopt},
      {"no places", reply(nlohmann::json::array()), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto marks = KRServicePlaceGeocoder::placemarksOfReply(c.reply, at);
    if (!c.name) {
      EXPECT_TRUE(marks.empty());
      continue;
    }
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].name, c.name);
    ASSERT_TRUE(marks[0].location);
  }
  const auto marks = KRServicePlaceGeocoder::placemarksOfReply(cases[0].reply, at);
  EXPECT_EQ(marks.at(0).description(), "near, b @<+39.99610000,+116.47000000> +/- 10.00m");
}

class ServicePlaceGeocoderEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void TearDown() override {
    geo::Geocoder::resetForTesting();
    MsgManagerServiceTest::TearDown();
  }
};

TEST_F(ServicePlaceGeocoderEndToEndTest, TheServiceAnswersWithItsNearestPlace) {
  ASSERT_NO_FATAL_FAILURE(startWithAccounts("placegeocoder", {{"13800000093", "pass-a", "20093", "阿明"}}));
  ASSERT_NO_FATAL_FAILURE(signIn("13800000093", "pass-a", "20093"));
  KRServicePlaceGeocoder::install();
  auto geocoder = geo::Geocoder::make();
  std::vector<std::string> heard;
  auto record = [&](const std::vector<geo::Placemark>& marks, const std::optional<base::Error>& error) {
    heard.push_back(error ? "error " + std::to_string(error->code) : marks.at(0).name.value_or("?"));
  };
  // Beside one of the demo places, then in the open sea.
  geocoder->reverseGeocodeLocation({39.9961, 116.4701}, record);
  ASSERT_TRUE(waitTicking([&] { return heard.size() == 1; }));
  geocoder->reverseGeocodeLocation({20.0, 120.0}, record);
  ASSERT_TRUE(waitTicking([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"望京花园", "error 8"}));
}

}  // namespace kr_service_place_geocoder_test
}  // namespace parlix
