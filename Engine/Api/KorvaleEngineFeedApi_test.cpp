/*
 * Checks which fields the feed operations put into their requests. A shared table of cases covers
 * the operations in general, and the two longer tests pin down the conditions on optional fields.
 * Calls go to a FakeEngine, which records requests in `requests`, and the recorded fields are
 * compared as JSON. Numbers are expected as decimal text, so 20 appears as "20". Replies and
 * completion blocks play no part here.
 */
#include "Engine/Api/KorvaleEngineFeedApi.h"

#include <gtest/gtest.h>

#include "Engine/Api/test/ApiCaseRunner.h"
#include "Engine/Api/test/KorvaleEngineFeedApiCases.h"

namespace parlix {
namespace korvale_engine_feed_api_test {

using test::kCaseTag;

using FeedEngine = test::FakeEngine<KorvaleEngineFeedApi>;

TEST(KorvaleEngineFeedApiTest, EveryOperationSendsItsTableRequest) {
  test::runApiCases(test::feedApiCases());
}

// The conditions of optional fields: what is left out, and what is sent even
// when zero.
TEST(KorvaleEngineFeedApiTest, OptionalFieldsFollowTheirConditions) {
  const int32_t t = kCaseTag;
  // Each row names a condition, makes one call and lists the fields that call should send. The
  // cursor of the last row, -4294967297, is -(2^32) - 1; cut to 32 bits it would turn into -1, so
  // the row fails if a narrower type slips in on the way.
  test::expectFields<KorvaleEngineFeedApi>({
      {"a feed without pictures or flags still says whom to share with",
       [&](FeedEngine& f) {
         // The zero coordinates drop out, yet the 0 just before the tag is expected as
         // share_to_friends "0": zero means "absent" for some arguments and is a value for others.
         return f.addFeedWithGroupId("g1", "hi", {}, 0, 0, std::nullopt, std::nullopt, false, false, 0, t, nullptr);
       },
       {{"group_id", "g1"}, {"text", "hi"}, {"share_to_friends", "0"}}},
      {"empty optional texts are left out, never sent empty",
       [&](FeedEngine& f) {
         // Present but empty texts must act like the nullopt used in the rows around this one.
         return f.addFeedWithGroupId("", "", {}, 0, 0, "", "", false, false, 1, t, nullptr);
       },
       {{"share_to_friends", "1"}}},
      {"one coordinate of a feed is sent on its own",
       [&](FeedEngine& f) {
         // The coordinates are judged one at a time here: 116.4 is sent although the other one is
         // 0. The public timeline below has the opposite rule.
         return f.addFeedWithGroupId(std::nullopt, std::nullopt, {}, 116.4f, 0, std::nullopt, std::nullopt, false,
                                     false, 0, t, nullptr);
       },
       {{"longitude", "116.4"}, {"share_to_friends", "0"}}},
      {"a group timeline sends feature, cursor and count even at 0",
       [&](FeedEngine& f) { return f.feedTimelineWithGroupId("g1", 0, 0, 0, 0, 20, std::nullopt, t, nullptr); },
       {{"group_id", "g1"}, {"feature", "0"}, {"cursor", "0"}, {"count", "20"}}},
      {"negative comment and like counts are left out",
       [&](FeedEngine& f) { return f.friendsTimelineWithFeature(1, -1, -5, 0, 20, std::nullopt, t, nullptr); },
       {{"feature", "1"}, {"cursor", "0"}, {"count", "20"}}},
      {"the profile timeline drops feature 0",
       [&](FeedEngine& f) { return f.profileTimelineWithFeature(0, 0, 0, 0, 20, std::nullopt, "u1", t, nullptr); },
       {{"cursor", "0"}, {"count", "20"}, {"uid", "u1"}}},
      {"a user's personal feeds",
       [&](FeedEngine& f) {
         // No argument carries the text "personal_status"; the operation adds status_type itself
         // when the user is absent and the flag before the tag is false.
         return f.userTimelineWithFeature(0, 0, 0, 0, 20, std::nullopt, std::nullopt, false, t, nullptr);
       },
       {{"cursor", "0"}, {"count", "20"}, {"status_type", "personal_status"}}},
      {"the public timeline needs both coordinates",
       [&](FeedEngine& f) {
         // Longitude 116.4 with latitude 0 must send neither. Feature 0 stays in this request,
         // while the profile timeline above drops it.
         return f.publicFeedTimelineWithFeature(0, 0, 0, 116.4f, 0, 0, 20, std::nullopt, t, nullptr);
       },
       {{"feature", "0"}, {"cursor", "0"}, {"count", "20"}}},
      {"deleting a feed that is not on top sends only its id",
       [&](FeedEngine& f) { return f.feedDestroyWithFeedId("f1", 0, t, nullptr); },
       {{"id", "f1"}}},
      {"any type but 0 shields",
       [&](FeedEngine& f) { return f.addFriendTimeBlackList("u1", 7, t); },
       {{"uid", "u1"}, {"type", "shield"}}},
      {"a comment without id or text",
       [&](FeedEngine& f) { return f.feedCommentsCreateWithFeedId(std::nullopt, std::nullopt, t, nullptr); },
       nlohmann::json::object()},
      {"a cursor beyond 32 bits keeps every digit",
       [&](FeedEngine& f) { return f.feedCommentsShowWithFeedId("f1", -4294967297LL, 5, "s", 0, t, nullptr); },
       {{"id", "f1"}, {"cursor", "-4294967297"}, {"count", "5"}, {"sort", "0"}, {"since_id", "s"}}},
  });
}

// The number that means "not set" differs by filter: -1 for range, but -2 for expense and time. A
// single shared check for negative numbers would lose the expense value "-1" and the range value
// "-3".
TEST(KorvaleEngineFeedApiTest, MealSearchFiltersMarkAbsenceDifferently) {
  struct Case {
    const char* name;
    float latitude, longitude;
    int32_t range, expense, time;
    // The complete set of expected fields, so a field sent by mistake fails the case just as a
    // missing one does.
    nlohmann::json fields;
  };
  const Case cases[] = {
      {"every filter absent", 39.9f, 116.4f, -1, -2, -2,
       {{"latitude", "39.9"}, {"longitude", "116.4"}, {"page", "1"}, {"count", "20"}}},
      {"-1 is a value for expense and time, not for range", 39.9f, 116.4f, -1, -1, 0,
       {{"latitude", "39.9"}, {"longitude", "116.4"}, {"expense_sel", "-1"}, {"time_sel", "0"}, {"page", "1"},
        {"count", "20"}}},
      {"other negative ranges are sent", 39.9f, 116.4f, -3, -2, -2,
       {{"latitude", "39.9"}, {"longitude", "116.4"}, {"range", "-3"}, {"page", "1"}, {"count", "20"}}},
      {"a latitude of 0 drops both coordinates", 0, 116.4f, 0, -2, -2,
       {{"range", "0"}, {"page", "1"}, {"count", "20"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case keeps the recorded count at one; a shared engine would hold two
    // requests by the second case.
    FeedEngine engine;
    engine.feedRubMealsWithFilterUserId(std::nullopt, c.latitude, c.longitude, c.range, std::nullopt, c.expense,
                                        c.time, 0, 1, 20, 0, kCaseTag, nullptr);
    // ASSERT leaves the test at once on a wrong count, so last() is not reached when nothing was
    // recorded.
    ASSERT_EQ(engine.requests.size(), 1u);
    EXPECT_EQ(engine.last().fields, c.fields) << engine.last().fields.dump();
  }

  // The update time and status change nothing in the request.
  FeedEngine engine;
  engine.feedRubMealsWithFilterUserId("u1", 1, 2, 3, "m", 4, 5, 0, 1, 20, 0, kCaseTag, nullptr);
  // Differs from the call above only in 999999 against 0 and 7 against 0, so equal fields show
  // that neither argument affects the request.
  engine.feedRubMealsWithFilterUserId("u1", 1, 2, 3, "m", 4, 5, 999999, 1, 20, 7, kCaseTag, nullptr);
  ASSERT_EQ(engine.requests.size(), 2u);
  EXPECT_EQ(engine.requests[0].fields, engine.requests[1].fields);
}

}  // namespace
}  // namespace parlix
