// The meal-invitation routes against a real store over loopback HTTP, on a
// mock clock so the states and the "today" filter have a fixed day.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Engine/Model/KRFeedInfo.h"
#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace meal_routes_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

// 10:00 in the service's zone (UTC+8).
constexpr int64_t kTenOClock = 1772330400;
// In seconds, the unit of the clock and of startsIn.
constexpr int64_t kHour = 3600;

const std::string kAnn = "10001";  // a woman
const std::string kBob = "10002";  // a man
const std::string kCat = "10003";  // a woman, stored the older way

// One message caught by the context's deliver hook. The recipient is the hook's own argument,
// while the sender and content are read out of the wire::Meta it was given.
struct Delivered {
  std::string to;
  std::string from;
  json content;
};

// What addMeal stores. The tests fill it by position, so the field order is part of its use:
// {kBob, "closed", 0, 2, kHour, 39.9, 116.4, 0, 11} means the host pays, goal 2, a start in one
// hour, vflag 0 and state 11. A field put in the middle would shift those numbers without a
// compile error.
struct Meal {
  std::string host;
  std::string topic;
  // 0 when the host pays, 1 when each pays his share, 2 when the guest pays, as the expense_sel
  // cases below use it.
  int expense = 0;
  int goal = 2;
  // Negative for an invitation that has already started.
  int64_t startsIn = 3 * kHour;  // from the clock
  double latitude = 39.90;
  double longitude = 116.40;
  // 0 is reviewed, 1 under review, 10 refused.
  int64_t vflag = 0;
  // 6 takes sign-ups, 9 is over, 10 is ended with an accepted applicant. Empty leaves the key out
  // of the stored text, and the routes then show 6.
  std::optional<int> state = 6;
};

// Serves the feed routes on a fresh store with three signed-in users. Invitations are put straight
// into the store, then read, joined and commented on over HTTP.
class MealRoutesTest : public ::testing::Test {
 protected:
  MealRoutesTest() {
    // An ASSERT in here leaves just the lambda: a meta that does not parse fails the test and is
    // not recorded, but the request that caused it goes on.
    f.context->deliver = [this](const std::string&, const std::string& to, const std::string& meta) {
      wire::Meta item;
      ASSERT_TRUE(item.ParseFromString(meta));
      delivered.push_back({to, item.from(), json::parse(item.content())});
    };
    registerFeedRoutes(f.server, f.context);
    ann = f.signIn(kAnn, {{"name", "Ann"}, {"gender", "f"}, {"phone", "13900000001"}});
    bob = f.signIn(kBob, {{"name", "Bob"}, {"gender", "m"}, {"phone", "13900000002"}});
    cat = f.signIn(kCat, {{"name", "Cat"}, {"gender", "2"}, {"phone", "13900000003"}});
  }

  // Writes past the routes, so a test can store states, flags and past starts directly, and
  // returns the new feed's id. The start is counted from the mock clock at the moment of the call,
  // so a meal added after env.advance starts later by the same amount.
  int64_t addMeal(const Meal& m) {
    json text = {{"topic", m.topic}, {"expense", m.expense}, {"goal", m.goal},
                 {"start_time", serviceDate(ServiceStore::now() + m.startsIn)}};
    if (m.state) text["state"] = *m.state;
    FeedStore::Feed feed;
    feed.uid = m.host;
    feed.text = text.dump();
    feed.latitude = m.latitude;
    feed.longitude = m.longitude;
    feed.vflag = m.vflag;
    return feeds.addMeal(feed, m.topic);
  }

  // Keeps the order of the rows, which the paging and review tests rely on. A row without a topic
  // gives "?", but a text that is not a JSON object throws.
  static std::vector<std::string> topics(const json& result) {
    std::vector<std::string> out;
    for (const auto& row : result.at("CengfanActivity")) out.push_back(json::parse(row.at("text").get<std::string>()).value("topic", "?"));
    return out;
  }

  // Reads a reply through the KRFeedInfo model, so the checks cover the keys and types that the
  // model understands and not just the raw JSON.
  static std::shared_ptr<KRFeedInfo> record(const json& dict) {
    auto feed = std::make_shared<KRFeedInfo>();
    feed->setFeedInfoByDic(dict);
    return feed;
  }

  // The invitation's own fields as the reply's text carries them.
  static json mealOf(const json& dict) { return json::parse(dict.at("text").get<std::string>()); }

  // Gives back the raw reply, because the tests want refusals and their codes as much as
  // successes.
  test::RouteTestFixture::Reply join(int64_t id, const std::string& token, const std::string& msg = "算我一个") {
    return f.post("/cengfan/join", {{"id", std::to_string(id)}, {"msg", msg}}, token);
  }

  // The order of these members matters. The mock clock has to exist before the fixture and its
  // store are built, and feeds refers to the store in f. Destruction runs the other way, so the
  // clock goes last.
  base::test::TaskEnvironment env{double(kTenOClock)};
  test::RouteTestFixture f;
  FeedStore feeds{*f.store};
  std::vector<Delivered> delivered;
  std::string ann, bob, cat;
};

// The filters against one set of invitations: host's gender (as clients and
// as older records store it), who pays, and when (today and this week by the
// service's day, not 24 hours from now).
TEST_F(MealRoutesTest, NearbyListFiltersByHostGenderExpenseAndDay) {
  // Each row sits on one side of a filter's edge. 16 hours from 10:00 is less than a day away yet
  // already tomorrow, 13 hours is still today, 5 days falls within the week and 9 days outside it.
  addMeal({kAnn, "ann-today-aa", 1, 2, 3 * kHour});
  addMeal({kAnn, "ann-tomorrow-host", 0, 2, 16 * kHour});  // 02:00 the next day
  addMeal({kCat, "cat-week-guest", 2, 2, 5 * 24 * kHour});
  addMeal({kBob, "bob-today-host", 0, 2, 13 * kHour});  // 23:00 today
  addMeal({kBob, "bob-later-aa", 1, 2, 9 * 24 * kHour});
  // Started at 08:00 and stored as over (9): it still counts as today's and is still listed.
  addMeal({kBob, "bob-this-morning", 1, 2, -2 * kHour, 39.90, 116.40, 0, 9});

  struct Case {
    const char* what;
    Fields query;
    std::set<std::string> expected;
  } cases[] = {
      {"no filters", {},
       {"ann-today-aa", "ann-tomorrow-host", "cat-week-guest", "bob-today-host", "bob-later-aa", "bob-this-morning"}},
      {"every filter at any", {{"gender_sel", "all"}, {"expense_sel", "-1"}, {"time_sel", "-1"}},
       {"ann-today-aa", "ann-tomorrow-host", "cat-week-guest", "bob-today-host", "bob-later-aa", "bob-this-morning"}},
      {"women, either form", {{"gender_sel", "f"}}, {"ann-today-aa", "ann-tomorrow-host", "cat-week-guest"}},
      {"men", {{"gender_sel", "m"}}, {"bob-today-host", "bob-later-aa", "bob-this-morning"}},
      {"host pays", {{"expense_sel", "0"}}, {"ann-tomorrow-host", "bob-today-host"}},
      {"each his share", {{"expense_sel", "1"}}, {"ann-today-aa", "bob-later-aa", "bob-this-morning"}},
      {"guest pays", {{"expense_sel", "2"}}, {"cat-week-guest"}},
      {"today", {{"time_sel", "0"}}, {"ann-today-aa", "bob-today-host", "bob-this-morning"}},
      {"this week", {{"time_sel", "1"}},
       {"ann-today-aa", "ann-tomorrow-host", "cat-week-guest", "bob-today-host", "bob-this-morning"}},
      {"women today", {{"gender_sel", "f"}, {"time_sel", "0"}}, {"ann-today-aa"}},
      {"men today, host pays", {{"gender_sel", "m"}, {"expense_sel", "0"}, {"time_sel", "0"}}, {"bob-today-host"}},
  };
  // Sets are compared because the order is the paging test's concern. The caller is Cat, so her
  // own invitation is expected among the results too.
  for (const auto& c : cases) {
    auto reply = f.get("/recommend/cengfan", c.query, cat);
    ASSERT_TRUE(reply.ok()) << c.what << reply.body;
    auto got = topics(reply.result());
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.expected) << c.what;
    EXPECT_EQ(reply.result().at("count"), int64_t(c.expected.size())) << c.what;
  }

  // The rows read the host's gender as "m"/"f", whichever form it is stored in.
  ASSERT_TRUE(f.store->updateUser(kBob, {{"gender", "1"}}));
  // Bob is now stored as "1" and Cat as "2", while Ann keeps "f". The set folds the six rows into
  // one pair for each host, so a host shown in two forms would add a fourth pair.
  auto reply = f.get("/recommend/cengfan", {}, ann);
  ASSERT_TRUE(reply.ok()) << reply.body;
  std::set<std::pair<std::string, std::string>> hosts;
  for (const auto& row : reply.result().at("CengfanActivity")) {
    hosts.insert({row.at("user").value("id", ""), row.at("user").value("gender", "")});
  }
  EXPECT_EQ(hosts, (std::set<std::pair<std::string, std::string>>{{kAnn, "f"}, {kBob, "m"}, {kCat, "f"}}));
}

// The rows go in out of distance order, so neither insertion order nor its reverse could pass for
// nearest first.
TEST_F(MealRoutesTest, NearbyListPagesNearestFirstWithCursorsAndIgnoresAMissingPosition) {
  // From the caller at (39.90, 116.40): about 1, 5, 11 and 22 km north, and
  // one invitation without a place.
  addMeal({kBob, "11km", 0, 2, kHour, 40.00, 116.40});
  // 0.01 degree of latitude is about 1.1 km, and the 0.045 of the last row about 5 km.
  addMeal({kBob, "1km", 0, 2, kHour, 39.91, 116.40});
  addMeal({kBob, "22km", 0, 2, kHour, 40.10, 116.40});
  {
    // Built by hand because addMeal always sets a place. With a caller position this row sorts
    // after the placed ones.
    FeedStore::Feed nowhere;
    nowhere.uid = kBob;
    nowhere.text = json({{"topic", "nowhere"}, {"state", 6}}).dump();
    feeds.addMeal(nowhere, "nowhere");
  }
  addMeal({kBob, "5km", 0, 2, kHour, 39.945, 116.40});

  std::vector<std::string> all;
  std::vector<int64_t> cursors;
  std::string page = "1";
  // The bound turns a cursor that never reaches -1 into a failed comparison instead of an endless
  // loop.
  for (int guard = 0; guard < 10; ++guard) {
    auto reply = f.get("/recommend/cengfan", {{"latitude", "39.90"}, {"longitude", "116.40"}, {"page", page}, {"count", "2"}}, ann);
    ASSERT_TRUE(reply.ok()) << reply.body;
    // count is the total over all pages, not the two rows of this one.
    EXPECT_EQ(reply.result().at("count"), 5);
    auto rows = topics(reply.result());
    all.insert(all.end(), rows.begin(), rows.end());
    // The cursor is the number of the next page, or -1 on the last. Five rows by two make pages of
    // 2, 2 and 1, hence 2, 3, -1.
    const int64_t next = reply.result().at("nextCursor");
    cursors.push_back(next);
    if (next == -1) break;
    page = std::to_string(next);
  }
  EXPECT_EQ(all, (std::vector<std::string>{"1km", "5km", "11km", "22km", "nowhere"}));
  EXPECT_EQ(cursors, (std::vector<int64_t>{2, 3, -1}));

  // No position: newest first; a page past the end is empty and final.
  auto unplaced = f.get("/recommend/cengfan", {{"count", "20"}}, ann);
  ASSERT_TRUE(unplaced.ok()) << unplaced.body;
  // The exact reverse of the order in which the rows were added above.
  EXPECT_EQ(topics(unplaced.result()), (std::vector<std::string>{"5km", "nowhere", "22km", "1km", "11km"}));
  EXPECT_EQ(unplaced.result().at("nextCursor"), -1);
  // Page 9 of two rows would begin at the 17th of five.
  auto beyond = f.get("/recommend/cengfan", {{"page", "9"}, {"count", "2"}}, ann);
  ASSERT_TRUE(beyond.ok());
  EXPECT_TRUE(beyond.result().at("CengfanActivity").empty());
  EXPECT_EQ(beyond.result().at("nextCursor"), -1);
}

// Others see an invitation only once reviewed; its host also while it is
// under review or refused, with the flag to tell them apart.
TEST_F(MealRoutesTest, ReviewFlagHidesOthersInvitationsUntilReviewed) {
  // The three differ in vflag alone, so whatever is hidden below is hidden by the review.
  const int64_t reviewed = addMeal({kBob, "reviewed", 0, 2, kHour, 39.9, 116.4, 0});
  const int64_t pending = addMeal({kBob, "pending", 0, 2, kHour, 39.9, 116.4, 1});
  const int64_t refused = addMeal({kBob, "refused", 0, 2, kHour, 39.9, 116.4, 10});

  auto seenByAnn = f.get("/recommend/cengfan", {}, ann);
  ASSERT_TRUE(seenByAnn.ok());
  EXPECT_EQ(topics(seenByAnn.result()), (std::vector<std::string>{"reviewed"}));

  auto seenByBob = f.get("/recommend/cengfan", {}, bob);
  ASSERT_TRUE(seenByBob.ok());
  // Newest first, so the flags read back below run 10, 1, 0.
  EXPECT_EQ(topics(seenByBob.result()), (std::vector<std::string>{"refused", "pending", "reviewed"}));
  std::vector<int> flags;
  for (const auto& row : seenByBob.result().at("CengfanActivity")) flags.push_back(record(row)->vflag);
  EXPECT_EQ(flags, (std::vector<int>{10, 1, 0}));

  for (int64_t id : {pending, refused}) {
    // A hidden invitation answers with the code of an unknown id, here and when joining, so the
    // reply does not give away that it exists.
    EXPECT_EQ(f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, ann).code(), "20430");
    EXPECT_TRUE(f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, bob).ok());
    EXPECT_EQ(join(id, ann).code(), "20430");
  }
  EXPECT_TRUE(f.get("/cengfan/fetchbyid", {{"id", std::to_string(reviewed)}}, ann).ok());
}

TEST_F(MealRoutesTest, FetchByIdAnswersTheInvitationOrNoSuchFeed) {
  const int64_t id = addMeal({kBob, "火锅", 2, 1, 5 * kHour, 39.93, 116.45});
  auto shown = f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, ann);
  ASSERT_TRUE(shown.ok()) << shown.body;
  auto feed = record(shown.result());
  // 6 is the feed kind of an invitation, the same value the demo world test selects rows by.
  EXPECT_EQ(feed->fflag, 6);
  EXPECT_EQ(feed->userId, kBob);
  // A tolerance of 1e-4 degree is about 11 metres.
  EXPECT_NEAR(feed->latitude, 39.93, 1e-4);
  auto meal = mealOf(shown.result());
  EXPECT_EQ(meal.at("topic"), "火锅");
  EXPECT_EQ(meal.at("expense"), 2);
  EXPECT_EQ(meal.at("goal"), 1);
  EXPECT_EQ(meal.at("state"), 6);
  // 15:00 on the clock's day, in the same text form that addMeal stored.
  EXPECT_EQ(meal.at("start_time"), serviceDate(kTenOClock + 5 * kHour));

  FeedStore::Feed plain;
  plain.uid = kBob;
  plain.text = "just a feed";
  // An id that exists in the feeds but belongs to an ordinary one must be refused like an unknown
  // id.
  const int64_t plainId = feeds.addFeed(plain);
  const int64_t deleted = addMeal({kBob, "gone"});
  feeds.deleteFeed(deleted);
  struct Case {
    const char* what;
    Fields query;
  } cases[] = {{"unknown", {{"id", "999999"}}},
               {"deleted", {{"id", std::to_string(deleted)}}},
               {"not a meal", {{"id", std::to_string(plainId)}}},
               {"no id", {}},
               {"not a number", {{"id", "abc"}}}};
  for (const auto& c : cases) {
    auto reply = f.get("/cengfan/fetchbyid", c.query, ann);
    EXPECT_FALSE(reply.ok()) << c.what;
    // The text "abc" has to fail too, but which code it gets is left open.
    if (std::string(c.what) != "not a number") EXPECT_EQ(reply.code(), "20430") << c.what;
  }
}

// Stored texts the service never wrote itself: nothing crashes, filters that
// cannot read a field leave the row out, the rest still lists.
TEST_F(MealRoutesTest, MalformedInvitationTextsListWithoutCrashing) {
  // In turn: no JSON at all, JSON that is not an object, fields in forms the filters cannot read,
  // and codes written as text.
  for (const std::string text : {"not json", "[1, 2]", R"({"topic": "odd start", "start_time": "2026-03-01 12:00", "expense": "x1"})",
                                 R"({"topic": "text codes", "expense": "1 person", "state": "6"})"}) {
    FeedStore::Feed feed;
    feed.uid = kBob;
    feed.text = text;
    feeds.addMeal(feed, "room");
  }
  auto all = f.get("/recommend/cengfan", {}, ann);
  ASSERT_TRUE(all.ok()) << all.body;
  // The count is checked and not the topics, since topics() throws on a text that is no JSON
  // object.
  EXPECT_EQ(all.result().at("count"), 4);
  auto aa = f.get("/recommend/cengfan", {{"expense_sel", "1"}}, ann);
  ASSERT_TRUE(aa.ok());
  // "1 person" is read as 1, while "x1" gives no number and drops out.
  EXPECT_EQ(topics(aa.result()), (std::vector<std::string>{"text codes"}));
  auto today = f.get("/recommend/cengfan", {{"time_sel", "0"}}, ann);
  ASSERT_TRUE(today.ok());
  // The odd start names the clock's own day but not in a form the filter reads, so it is left out,
  // as are the texts with no start.
  EXPECT_TRUE(today.result().at("CengfanActivity").empty());

  struct Case {
    const char* what;
    Fields query;
  } bad[] = {{"unknown gender", {{"gender_sel", "x"}}},
             {"expense out of range", {{"expense_sel", "3"}}},
             {"expense not a number", {{"expense_sel", "abc"}}},
             {"time out of range", {{"time_sel", "2"}}},
             {"latitude out of range", {{"latitude", "91"}, {"longitude", "116"}}}};
  // A bad filter value is an error and not taken as "any". The status check tells a deliberate
  // refusal from a handler that failed.
  for (const auto& c : bad) {
    auto reply = f.get("/recommend/cengfan", c.query, ann);
    EXPECT_FALSE(reply.ok()) << c.what;
    EXPECT_NE(reply.status, 500) << c.what;
  }
}

TEST_F(MealRoutesTest, JoiningCountsTheSignUpAndTellsTheHostOnce) {
  const int64_t id = addMeal({kBob, "周五火锅"});
  auto joined = join(id, ann, "我不吃辣");
  ASSERT_TRUE(joined.ok()) << joined.body;
  // The reply to a join is the invitation as the applicant now sees it: likeCount holds the
  // sign-ups, isLiked says whether the caller is among them, and rubMealType 1 matches the
  // enrollType 1 stored below, an applicant not yet accepted.
  auto feed = record(joined.result());
  EXPECT_EQ(feed->likeCount, 1);
  EXPECT_TRUE(feed->isLiked);
  EXPECT_EQ(feed->rubMealType, 1);

  // The host sees the count; the applicant is listed with his message.
  auto hostView = f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, bob);
  ASSERT_TRUE(hostView.ok());
  EXPECT_EQ(record(hostView.result())->likeCount, 1);
  EXPECT_FALSE(record(hostView.result())->isLiked);
  auto applicants = feeds.applicants(id, {});
  ASSERT_EQ(applicants.rows.size(), 1u);
  EXPECT_EQ(applicants.rows[0].uid, kAnn);
  EXPECT_EQ(applicants.rows[0].msg, "我不吃辣");
  EXPECT_EQ(applicants.rows[0].enrollType, 1);

  ASSERT_EQ(delivered.size(), 1u);
  // The message comes from the meal peer "7" and not from Ann, so the source id in the body is
  // what names the applicant.
  EXPECT_EQ(delivered[0].to, kBob);
  EXPECT_EQ(delivered[0].from, "7");
  const json object = delivered[0].content.at("body").at("object");
  EXPECT_EQ(object.at("href"), "fenro://showfeed?feedid=" + std::to_string(id) + "&type=cengfan");
  EXPECT_EQ(object.at("type"), "cengfan");
  EXPECT_EQ(delivered[0].content.at("body").at("source").at("id"), kAnn);

  // Refusals store nothing and tell nobody.
  const int64_t closed = addMeal({kBob, "closed", 0, 2, 3 * kHour, 39.9, 116.4, 0, 7});
  // Its stored state is still 6, so it is the clock and not the state that refuses the sign-up.
  const int64_t started = addMeal({kBob, "started", 0, 2, -kHour});
  struct Case {
    const char* what;
    int64_t id;
    std::string token;
    std::string code;
  } refused[] = {{"again", id, ann, "20435"},
                 {"by the host", id, bob, "20436"},
                 {"sign-up closed", closed, ann, "20438"},
                 {"already started", started, ann, "20438"},
                 {"unknown", 999999, ann, "20430"}};
  // The first case needs Ann's sign-up from above to be in place.
  for (const auto& c : refused) EXPECT_EQ(join(c.id, c.token).code(), c.code) << c.what;
  EXPECT_EQ(feeds.applicants(id, {}).rows.size(), 1u);
  EXPECT_TRUE(feeds.applicants(closed, {}).rows.empty());
  EXPECT_TRUE(feeds.applicants(started, {}).rows.empty());
  EXPECT_EQ(delivered.size(), 1u);
  EXPECT_FALSE(f.post("/cengfan/join", {{"msg", "hi"}}, ann).ok());
  // Cat has not applied yet, so it is the length of the message that refuses her and not a
  // repeated sign-up.
  EXPECT_FALSE(join(id, cat, std::string(201, 'x')).ok());
  EXPECT_TRUE(feeds.applicants(id, {}).rows.size() == 1u);
}

// Comments on an invitation go to the meal peer: a comment to the host, a
// reply to the replied comment's author, each linking to the detail that
// answers it; the invitation's text counts them. Bad input stores nothing.
TEST_F(MealRoutesTest, CommentsTellTheHostAndRepliesTheirAuthorThroughTheMealPeer) {
  const int64_t id = addMeal({kBob, "周五火锅"});
  const std::string feedId = std::to_string(id);
  // An empty cid makes a new comment, any other a reply to that comment.
  auto comment = [&](const std::string& token, const std::string& text, const std::string& cid = {}) {
    return cid.empty() ? f.post("/groups/comments/create", {{"id", feedId}, {"comment", text}}, token)
                       : f.post("/groups/comments/reply", {{"id", feedId}, {"cid", cid}, {"comment", text}}, token);
  };
  // The count is read from the invitation's text, as a client gets it. A missing field gives -1,
  // which no expected count equals.
  auto countShown = [&] {
    auto shown = f.get("/cengfan/fetchbyid", {{"id", feedId}}, ann);
    return mealOf(shown.result()).value("status_comment_count", int64_t(-1));
  };

  auto anns = comment(ann, "几点到？");
  ASSERT_TRUE(anns.ok()) << anns.body;
  const std::string annsId = anns.result().at("id").get<std::string>();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].to, kBob);
  EXPECT_EQ(delivered[0].from, "7");
  json body = delivered[0].content.at("body");
  // The two desc fields differ: the body's carries the comment, the object's carries the
  // invitation's topic.
  EXPECT_EQ(body.at("desc"), "几点到？");
  EXPECT_EQ(body.at("source").at("id"), kAnn);
  EXPECT_EQ(body.at("object").at("type"), "cengfan");
  EXPECT_EQ(body.at("object").at("desc"), "周五火锅");
  // commentid, uid and nickname describe the comment just made and its author, so a reply started
  // from the link answers Ann.
  EXPECT_EQ(body.at("object").at("href"), "fenro://showfeed?feedid=" + feedId +
                                              "&type=cengfan&action=reply&commentid=" + annsId + "&uid=" + kAnn +
                                              "&nickname=Ann");
  EXPECT_EQ(countShown(), 1);

  // The host answers: Ann hears of it, the host not of his own reply.
  auto bobs = comment(bob, "七点", annsId);
  ASSERT_TRUE(bobs.ok()) << bobs.body;
  EXPECT_EQ(bobs.result().at("reply_id"), annsId);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].to, kAnn);
  EXPECT_EQ(delivered[1].from, "7");
  body = delivered[1].content.at("body");
  EXPECT_EQ(body.at("desc"), "七点");
  EXPECT_EQ(body.at("object").at("href"), "fenro://showfeed?feedid=" + feedId + "&type=cengfan&action=reply&commentid=" +
                                              bobs.result().at("id").get<std::string>() + "&uid=" + kBob +
                                              "&nickname=Bob");
  // A host commenting on his own invitation, or answering himself, tells nobody.
  auto own = comment(bob, "都来", "");
  // The empty cid makes this a plain comment. Its id then serves for Bob's reply to himself.
  ASSERT_TRUE(own.ok());
  ASSERT_TRUE(comment(bob, "真的", own.result().at("id").get<std::string>()).ok());
  EXPECT_EQ(delivered.size(), 2u);
  // Replies count like comments: Ann's one, Bob's answer, his own comment and the reply to it make
  // 4.
  EXPECT_EQ(countShown(), 4);

  // Bad input: a clear error, nothing stored, nobody told.
  struct Case {
    const char* what;
    std::string feed, cid, text;
    std::string code;
  } refused[] = {{"empty", feedId, "", "", "10014"},
                 {"blanks only", feedId, "", " \n ", "10014"},
                 {"71 Chinese characters", feedId, "", [] {
                    // The character takes three bytes in UTF-8. 70 of them, 210 bytes, are
                    // accepted further down and 71 refused, so the limit counts characters and not
                    // bytes.
                    std::string t;
                    for (int i = 0; i < 71; ++i) t += "饭";
                    return t;
                  }(), "10014"},
                 {"unknown feed", "999999", "", "hi", "20430"},
                 {"unknown comment", feedId, "999999", "hi", "20430"}};
  // That nothing was stored or sent shows after the next good comment: the count goes from 4 to 5
  // and the messages from 2 to 3.
  for (const auto& c : refused) {
    auto r = c.cid.empty() ? f.post("/groups/comments/create", {{"id", c.feed}, {"comment", c.text}}, cat)
                           : f.post("/groups/comments/reply", {{"id", c.feed}, {"cid", c.cid}, {"comment", c.text}}, cat);
    EXPECT_EQ(r.code(), c.code) << c.what << " " << r.body;
  }
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "饭";
  // A name that would end the link's field early stays inside its own.
  ASSERT_TRUE(f.store->updateUser(kCat, {{"name", "猫&co=1"}}));
  ASSERT_TRUE(comment(cat, seventy).ok()) << "the limit itself is taken";
  EXPECT_EQ(countShown(), 5);
  ASSERT_EQ(delivered.size(), 3u);
  const std::string href = delivered[2].content.at("body").at("object").at("href");
  // The name is percent-encoded from its UTF-8 bytes, with & as %26 and = as %3D. Comparing up to
  // the end of the link also shows that no stray field follows.
  EXPECT_EQ(href.substr(href.find("&nickname=")), "&nickname=%E7%8C%AB%26co%3D1");

  // Deleting follows in the count; a stranger cannot delete the host's comment.
  EXPECT_EQ(f.post("/groups/comments/destroy", {{"cid", annsId}}, cat).code(), "20433");
  // Bob may remove Ann's comment because the invitation is his; Cat, neither author nor host, was
  // refused above.
  ASSERT_TRUE(f.post("/groups/comments/destroy", {{"cid", annsId}}, bob).ok()) << "the host removes any";
  // One less, not two: Bob's reply to the deleted comment stays and is still counted.
  EXPECT_EQ(countShown(), 4);
  EXPECT_EQ(f.post("/groups/comments/destroy", {{"cid", annsId}}, bob).code(), "20430");
}

// At its start an invitation ends: a success when the host accepted someone.
// Ended states stay as stored.
TEST_F(MealRoutesTest, StateFollowsTheServiceClock) {
  // Four of these start at 11:00. "over" starts at 15:00 but is stored as ended, to show that a
  // later start does not reopen it.
  const int64_t accepted = addMeal({kBob, "accepted", 0, 2, kHour});
  const int64_t waiting = addMeal({kBob, "waiting", 0, 2, kHour});
  const int64_t closed = addMeal({kBob, "closed", 0, 2, kHour, 39.9, 116.4, 0, 11});
  const int64_t over = addMeal({kBob, "over", 0, 2, 5 * kHour, 39.9, 116.4, 0, 9});
  const int64_t stateless = addMeal({kBob, "stateless", 0, 2, kHour, 39.9, 116.4, 0, std::nullopt});
  // Both must sign up before the clock moves, since a started invitation takes no one.
  ASSERT_TRUE(join(accepted, ann).ok());
  ASSERT_TRUE(join(waiting, ann).ok());
  f.store->with([&](SQLite::Database& db) {
    // enrolltype 2 marks an accepted applicant. It is set in the table directly, and just for the
    // first invitation.
    db.exec("UPDATE meal_applicants SET enrolltype = 2 WHERE feed = " + std::to_string(accepted));
  });

  // Gives -1 for a failed reply, so one bad case is reported without parsing a result that is not
  // there.
  auto stateOf = [&](int64_t id) {
    auto reply = f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, cat);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.ok() ? mealOf(reply.result()).value("state", -1) : -1;
  };
  struct Case {
    int64_t id;
    int before, after;
  } cases[] = {{accepted, 6, 10}, {waiting, 6, 9}, {closed, 11, 9}, {over, 9, 9}, {stateless, 6, 9}};
  for (const auto& c : cases) EXPECT_EQ(stateOf(c.id), c.before) << c.id;
  // A missing state is open to sign-ups as well as shown as 6. Cat is not accepted, so this
  // invitation still ends as 9.
  EXPECT_TRUE(join(stateless, cat).ok());
  // Moves the clock exactly to the start, so the start second itself already counts as begun.
  env.advance(double(kHour));
  for (const auto& c : cases) EXPECT_EQ(stateOf(c.id), c.after) << c.id;
  // The list shows the same states.
  auto listed = f.get("/recommend/cengfan", {}, cat);
  ASSERT_TRUE(listed.ok());
  for (const auto& row : listed.result().at("CengfanActivity")) {
    if (json::parse(row.at("text").get<std::string>()).value("topic", "") == "accepted") EXPECT_EQ(mealOf(row).at("state"), 10);
  }
}

TEST_F(MealRoutesTest, EachInvitationOwnsAChatRoomOfItsHost) {
  const int64_t id = addMeal({kBob, "周末烤肉"});
  auto shown = f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, ann);
  ASSERT_TRUE(shown.ok());
  // Adding the invitation to the store also made the room; the feed's props hold its id.
  const std::string room = record(shown.result())->props.value("chat_room_id", "");
  ASSERT_FALSE(room.empty());
  auto group = f.store->group(room);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->owner, kBob);
  EXPECT_EQ(base::json::intForKey(group->info, "cat1", 0), 3);
  // The room takes its name from the topic given to feeds.addMeal.
  EXPECT_EQ(base::json::stringForKey(group->info, "name"), "周末烤肉");
  auto member = f.store->member(room, kBob);
  ASSERT_TRUE(member);
  // Being named owner of the group is not enough: the host must also be a member with the owner's
  // role.
  EXPECT_EQ(member->role, ServiceStore::kRoleOwner);
  // Another invitation, another room.
  auto other = f.get("/cengfan/fetchbyid", {{"id", std::to_string(addMeal({kBob, "b"}))}}, ann);
  EXPECT_NE(record(other.result())->props.value("chat_room_id", ""), room);
}

// Phone numbers reach only the host, and only for applicants he accepted.
TEST_F(MealRoutesTest, ApplicantPhonesGoOnlyToTheHostForAcceptedApplicants) {
  // Both apply but one is accepted, so a single reply shows a number given and a number withheld.
  const int64_t id = addMeal({kBob, "电话"});
  ASSERT_TRUE(join(id, ann).ok());
  ASSERT_TRUE(join(id, cat).ok());
  f.store->with([&](SQLite::Database& db) {
    // Ann has applied to this invitation alone, so her uid is enough to pick the row.
    db.exec("UPDATE meal_applicants SET enrolltype = 2 WHERE uid = '" + kAnn + "'");
  });
  auto phones = [&](const std::string& token) {
    std::map<std::string, std::string> out;
    auto reply = f.get("/cengfan/joinusers", {{"id", std::to_string(id)}}, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    for (const auto& u : reply.result().at("users")) {
      // A missing telephone and an empty one both read as "", so either way of withholding the
      // number passes.
      out[u.at("user").value("id", u.at("user").value("uid", ""))] = u.value("telephone", "");
    }
    return out;
  };
  auto host = phones(bob);
  // Checked before the lookups, because host[kCat] would add an empty entry for an applicant who
  // was not listed.
  EXPECT_EQ(host.size(), 2u);
  EXPECT_EQ(host[kAnn], "13900000001");
  EXPECT_EQ(host[kCat], "");
  // Even Ann, who was accepted, does not get her own number back from the list.
  for (const auto& token : {ann, cat}) {
    for (const auto& [uid, phone] : phones(token)) EXPECT_EQ(phone, "") << uid;
  }
}

// The demo world holds invitations of every code, each placed and with its room.
TEST(MealDemoWorldTest, SeedsInvitationsOfEveryCodeWithPlacesAndRooms) {
  // Set up before the fixture further down, so the seeding runs on the fixed clock.
  base::test::TaskEnvironment env{double(kTenOClock)};
  std::ifstream in(PARLIX_SERVICE_DEMO_WORLD);
  const json world = json::parse(in);
  std::set<int64_t> expenses, goals, states, flags;
  for (const auto& entry : world.at("feeds")) {
    // The world's feeds also hold ordinary ones, which have no meal object.
    if (!entry.contains("meal")) continue;
    expenses.insert(entry["meal"].at("expense").get<int64_t>());
    goals.insert(entry["meal"].at("goal").get<int64_t>());
    states.insert(entry["meal"].at("state").get<int64_t>());
    flags.insert(entry.value("vflag", 0));
    EXPECT_TRUE(entry.at("place").contains("latitude"));
    // An entry whose start has passed also counts for an ended state: 10 when it lists applicants,
    // 9 when it does not.
    if (entry["meal"].at("startsInHours").get<double>() < 0) states.insert(entry.contains("applicants") ? 10 : 9);
  }
  EXPECT_EQ(expenses, (std::set<int64_t>{0, 1, 2}));
  EXPECT_EQ(goals, (std::set<int64_t>{0, 1, 2}));
  EXPECT_EQ(states, (std::set<int64_t>{6, 7, 9, 10, 11}));
  EXPECT_EQ(flags, (std::set<int64_t>{0, 1, 10}));

  test::RouteTestFixture f;
  // The first half looked at the JSON; from here on the checks are on what seeding it puts into
  // the store.
  seedFeeds(*f.store, world.at("feeds"));
  int meals = 0;
  f.store->with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT uid, props, latitude FROM feeds WHERE fflag = 6");
    while (s.executeStep()) {
      ++meals;
      const json props = json::parse(s.getColumn(1).getString());
      // group() is called while with() still runs its callback, so the store has to allow that
      // nesting.
      auto room = f.store->group(props.value("chat_room_id", ""));
      ASSERT_TRUE(room) << props.dump();
      EXPECT_EQ(room->owner, s.getColumn(0).getString());
      EXPECT_EQ(base::json::intForKey(room->info, "cat1", 0), 3);
    }
  });
  // Keeps the loop above from passing on an empty result.
  EXPECT_GE(meals, 10);
}

}  // namespace meal_routes_test
}  // namespace parlix::service
