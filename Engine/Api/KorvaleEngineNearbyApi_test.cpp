/*
 * Checks the fields that the nearby, region, meal and expression calls produce, with a fake engine
 * recording the requests. One table covers the ordinary calls, a second covers values that make a
 * field disappear, and the last test guards the exact text of region codes.
 */
#include "Engine/Api/KorvaleEngineNearbyApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/KorvaleEngineNearbyApiCases.h"

namespace parlix {
namespace korvale_engine_nearby_api_test {

using test::kCaseTag;

using NearbyEngine = test::FakeEngine<KorvaleEngineNearbyApi>;

TEST(KorvaleEngineNearbyApiTest, EveryOperationSendsItsTableRequest) {
  test::runApiCases(test::nearbyApiCases());
}

// Each row gives a description, a call and the complete set of expected fields, so a field that
// should have been left out fails the row just as a missing one does.
TEST(KorvaleEngineNearbyApiTest, OptionalFieldsFollowTheirConditions) {
  const int32_t t = kCaseTag;
  test::expectFields<KorvaleEngineNearbyApi>({
      {"nearby people without range or last update",
       [&](NearbyEngine& f) { return f.peopleGetNewNearbyWithuid("u1", 0, 0, 0, "m", 0, t, nullptr); },
       {{"uid", "u1"}, {"longitude", "0"}, {"latitude", "0"}, {"gender", "m"}}},
      {"a region without its children",
       [&](NearbyEngine& f) { return f.getRegionChildrenWithCode("110100", false, t, nullptr); },
       {{"code", "110100"}}},
      {"the settings screen's list request: page 0 is left out",
       [&](NearbyEngine& f) { return f.getFriendsBlackListWithUid("u1", 0, 100, "shield", t, nullptr); },
       {{"uid", "u1"}, {"count", "100"}, {"type", "shield"}}},
      {"a meal without tags still sends the field, flag 0 is left out",
       [&](NearbyEngine& f) {
         // The two zeros after the absent title are the coordinates and must vanish, while goal
         // and expense are also 0 and must stay. The first empty list is the pictures and sends
         // nothing; the second is the tags and sends an empty text.
         return f.addRubMealWithGroupId(std::nullopt, std::nullopt, "T", 0, "poi", std::nullopt, 0, 0, "A", "S",
                                        std::nullopt, {}, 0, {}, 0, t, nullptr);
       },
       {{"topic", "T"}, {"goal", "0"}, {"poiId", "poi"}, {"address", "A"}, {"start_time", "S"}, {"expense", "0"},
        {"tags", ""}}},
      {"a male face without a model",
       [&](NearbyEngine& f) {
         // False must give "m" explicitly, not a missing "gender".
         return f.emojiDIYUploadPicWithPicFemaleModelId(test::bytes("x"), false, std::nullopt, t);
       },
       {{"gender", "m"}}},
      {"a face without group or face id",
       [&](NearbyEngine& f) { return f.emojiDIYUploadPicWithPicEmojiGroupIdFaceId(test::bytes("x"), "", "", t); },
       nlohmann::json::object()},
      {"meal tags without a count", [&](NearbyEngine& f) { return f.getRubMealTagsWithCount(0, t, nullptr); },
       nlohmann::json::object()},
      {"the install report of a known install",
       [&](NearbyEngine& f) { return f.usersClientInstall(false, t, nullptr); },
       {{"install", "false"}}},
  });
}

// Region codes are long decimal texts; they must reach the service digit for
// digit (a float would round them).
TEST(KorvaleEngineNearbyApiTest, RegionCodesKeepEveryDigit) {
  NearbyEngine engine;
  engine.getRegionChildrenWithCode("110101199003070", kCaseTag, nullptr);
  // The leading zeros matter here: as a number of any width "0086" would become 86. This call also
  // takes the overload with the children flag, so both paths are covered.
  engine.getRegionChildrenWithCode("0086", true, kCaseTag, nullptr);
  ASSERT_EQ(engine.requests.size(), 2u);
  EXPECT_EQ(engine.requests[0].fields["code"], "110101199003070");
  EXPECT_EQ(engine.requests[1].fields["code"], "0086");
}

}  // namespace
}  // namespace parlix
