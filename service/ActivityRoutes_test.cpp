// Publishing and changing a group activity: the start time in the client's
// form ("yyyyMMddHHmmssZ"), the rights of members, authors and outsiders,
// and bad input refused with a clear message and nothing stored half. Read
// back through the timelines' activity routes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRActivityInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "platform/base/DateFormatter.h"
#include "service/FeedStore.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace activity_routes_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

// The three roles: the owner creates the group, the author joins it as a plain member, and the
// outsider never belongs to it.
const std::string kAuthor = "10001";
const std::string kOwner = "10002";
const std::string kOutsider = "10003";
constexpr const char* kPath = "/groups/statuses/update/activity";

// `seconds` from now as the editor sends it, written in Beijing time.
std::string clientStart(int64_t seconds) {
  // The `Z` in the pattern writes the offset, so at 02:00 UTC a call with 7200 gives a text ending
  // in "120000+0800": 10:00 in Beijing plus two hours.
  return base::DateFormatter("yyyyMMddHHmmssZ", "en_US", "Asia/Shanghai")
      .string(base::Date{double(ServiceStore::now() + seconds)});
}

// Parses a reply with the client's own model, so the tests also show that the client can read what
// the service sends.
std::shared_ptr<KRFeedInfo> record(const json& dict) {
  auto feed = std::make_shared<KRFeedInfo>();
  feed->setFeedInfoByDic(dict);
  return feed;
}

// The activity travels as a string inside the feed's text. A feed without text is parsed as an
// empty string, so callers check `startTime` before they read it.
KRActivityInfo activityOf(const std::shared_ptr<KRFeedInfo>& feed) {
  KRActivityInfo activity;
  activity.setActivityByString(feed->text.value_or(""));
  return activity;
}

class ActivityRoutesTest : public ::testing::Test {
 protected:
  // The author is added as an ordinary member of a group someone else owns, so what the tests
  // allow the author comes from membership and authorship, not from owning the group.
  void SetUp() override {
    registerFeedRoutes(f.server, f.context);
    author = f.signIn(kAuthor, {{"name", "Ann"}});
    owner = f.signIn(kOwner, {{"name", "Bob"}});
    outsider = f.signIn(kOutsider, {{"name", "Eve"}});
    gid = f.store->createGroup(kOwner, {{"name", "Hikers"}});
    f.store->addMember(gid, kAuthor);
  }

  // Returns null after recording a failure when the service refuses. An ASSERT cannot be used in a
  // function that returns a value, so each caller asserts on the pointer before using it.
  std::shared_ptr<KRFeedInfo> created() {
    auto made = f.post(kPath,
                       {{"gid", gid}, {"group_id", gid}, {"topic", "夜爬"}, {"description", "带头灯"},
                        {"start_time", clientStart(7200)}, {"latitude", "39.99"}, {"longitude", "116.19"},
                        {"address", "香山"}},
                       author);
    EXPECT_TRUE(made.ok()) << made.body;
    return made.ok() ? record(made.result()) : nullptr;
  }

  // Asks the store directly instead of a route, so a record left behind by a refused request is
  // counted whatever its reply said. The 2 is the same value the first test expects in `fflag`.
  size_t activitiesStored() {
    FeedStore feeds(*f.store);
    return feeds.groupTimeline(gid, {}, 2).rows.size();
  }

  test::RouteTestFixture f;
  // The three names hold what signIn() returned, and are passed as the last argument of a request
  // to say who sends it.
  std::string author, owner, outsider, gid;
};

TEST_F(ActivityRoutesTest, AMemberCreatesAndTheAuthorChangesTheTime) {
  auto feed = created();
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->fflag, 2);
  auto activity = activityOf(feed);
  EXPECT_EQ(activity.topic, "夜爬");
  ASSERT_TRUE(activity.startTime) << feed->text.value_or("");
  // The clock is read again after the request, so the expected time may have moved on by a second
  // since clientStart() was called.
  EXPECT_NEAR(activity.startTime->seconds, double(ServiceStore::now() + 7200), 1)
      << "the client's zone is honoured, stored in the service's date text";
  EXPECT_EQ(feed->address, "香山");

  // Read back through the creator's activity timeline.
  auto mine = f.get("/groups/statuses/activity/user_create", {{"uid", kAuthor}}, author);
  ASSERT_TRUE(mine.ok()) << mine.body;
  ASSERT_EQ(mine.result()["group_statuses"].size(), 1u);
  EXPECT_EQ(record(mine.result()["group_statuses"][0])->feedId, feed->feedId);

  // Sending `id` is what turns the same route from creating into changing.
  auto changed = f.post(kPath,
                        {{"gid", gid}, {"group_id", gid}, {"id", *feed->feedId}, {"topic", "夜爬"},
                         {"description", "带头灯"}, {"start_time", clientStart(86400)}},
                        author);
  ASSERT_TRUE(changed.ok()) << changed.body;
  auto now = record(changed.result());
  EXPECT_EQ(now->feedId, feed->feedId);
  ASSERT_TRUE(activityOf(now).startTime);
  EXPECT_NEAR(activityOf(now).startTime->seconds, double(ServiceStore::now() + 86400), 1);
  EXPECT_EQ(activitiesStored(), 1u) << "a change stores no second activity";
}

TEST_F(ActivityRoutesTest, OutsidersAndFormerMembersAreRefused) {
  auto feed = created();
  ASSERT_TRUE(feed);
  // Without an `id` the outsider tries to create, with one to change; both end in the same code.
  EXPECT_EQ(f.post(kPath, {{"group_id", gid}, {"topic", "闯入"}}, outsider).code(), "20432");
  EXPECT_EQ(f.post(kPath, {{"group_id", gid}, {"id", *feed->feedId}, {"topic", "改掉"}}, outsider).code(), "20432");

  // The author who left the group no longer changes its activity.
  ASSERT_TRUE(f.store->removeMember(gid, kAuthor));
  // Having written the activity is not enough: membership is checked at the time of the change.
  EXPECT_EQ(f.post(kPath, {{"group_id", gid}, {"id", *feed->feedId}, {"topic", "改掉"}}, author).code(), "20432");

  // The owner reads here, because the author has just left the group.
  auto kept = f.get("/groups/statuses/activity/user_create", {{"uid", kAuthor}}, owner);
  ASSERT_TRUE(kept.ok()) << kept.body;
  ASSERT_EQ(kept.result()["group_statuses"].size(), 1u);
  EXPECT_EQ(activityOf(record(kept.result()["group_statuses"][0])).topic, "夜爬");
  EXPECT_EQ(activitiesStored(), 1u);
}

TEST_F(ActivityRoutesTest, BadInputIsRefusedWithAClearMessageAndStoresNothing) {
  auto feed = created();
  ASSERT_TRUE(feed);
  const std::string original = feed->text.value_or("");
  struct Case {
    const char* name;
    Fields fields;
    std::string code;
    // When empty, only the code is compared.
    std::string message;  // part of the error text
  };
  const std::vector<Case> cases = {
      {"an unknown activity", {{"id", "424242"}}, "20430", ""},
      {"a start with dashes", {{"start_time", "2026-12-17 10:00"}}, "10014", "start_time"},
      {"a start without a zone", {{"start_time", "20261217100000"}}, "10014", "start_time"},
      {"a thirteenth month", {{"start_time", "20261317100000+0800"}}, "10014", "start_time"},
      {"a start in words", {{"start_time", "tomorrow"}}, "10014", "yyyyMMddHHmmssZ"},
      {"a latitude beyond the pole", {{"latitude", "90.5"}}, "10014", "latitude"},
      {"a longitude beyond the date line", {{"longitude", "-180.01"}}, "10014", "longitude"},
      {"a coordinate that is no number", {{"latitude", "39.9N"}}, "10014", "latitude"},
  };
  // Each of the eight cases runs once without an activity's id and once with it, so the sixteen
  // refusals must leave just the one activity from created().
  for (bool change : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (change ? ", changing" : ", creating"));
      Fields fields = {{"group_id", gid}, {"topic", "坏的"}, {"description", "坏的"}};
      // The unknown activity case brings its own `id`; adding the real one too would send the
      // field twice and blur which one is refused.
      if (change && std::string(c.name) != "an unknown activity") fields.push_back({"id", *feed->feedId});
      fields.insert(fields.end(), c.fields.begin(), c.fields.end());
      auto reply = f.post(kPath, fields, author);
      EXPECT_EQ(reply.code(), c.code) << reply.body;
      if (!c.message.empty()) {
        EXPECT_NE(reply.json["result"].value("error", std::string()).find(c.message), std::string::npos) << reply.body;
      }
    }
  }
  EXPECT_EQ(activitiesStored(), 1u) << "nothing refused is stored";
  auto show = f.get("/groups/statuses/activity/user_create", {{"uid", kAuthor}}, author);
  ASSERT_TRUE(show.ok()) << show.body;
  // Comparing the whole text catches a change to the topic or description as well, since every
  // refused request carried new values for both.
  EXPECT_EQ(record(show.result()["group_statuses"][0])->text, original) << "a refused change leaves the activity";
}

}  // namespace activity_routes_test
}  // namespace parlix::service
