// Publishing meal invitations, their tags and the stand-in review against a
// real store over loopback HTTP, on a mock clock so "today" is a fixed service day.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Model/KRFeedInfo.h"
#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Image.h"
#include "service/FeedStore.h"
#include "service/MealReviewSettings.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace meal_publish_routes_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

// 10:00 in the service's zone (UTC+8) on 2026-03-01.
constexpr int64_t kTenOClock = 1772330400;
const std::string kAnn = "10001";
const std::string kBob = "10002";

class MealPublishRoutesTest : public ::testing::Test {
 protected:
  MealPublishRoutesTest() {
    registerFeedRoutes(f.server, f.context);
    ann = f.signIn(kAnn, {{"name", "Ann"}, {"gender", "f"}, {"phone", "13900000001"}});
    bob = f.signIn(kBob, {{"name", "Bob"}, {"gender", "m"}, {"phone", "13900000002"}});
  }

  std::string picture(const std::string& owner) {
    return feeds.addPicture(ui::Image::withColor(ui::Color::rgb255(200, 90, 40), {8, 6})->pngData(), owner);
  }

  // A complete form; tests change single fields.
  static Fields form() {
    return {{"topic", " 周五火锅 "}, {"goal", "1"},           {"poiId", "B000A1"},
            {"poiTitle", "海底捞"},  {"latitude", "39.9087"}, {"longitude", "116.3975"},
            {"address", "海底捞"},   {"start_time", "20260301193000+0800"},
            {"desc", "不见不散"},    {"expense", "1"},        {"tags", "火锅,周五"}};
  }
  test::RouteTestFixture::Reply create(const Fields& fields, const std::string& token) {
    return f.post("/cengfan/create", fields, token);
  }
  static Fields with(Fields fields, const std::string& key, const std::string& value) {
    std::erase_if(fields, [&](const auto& field) { return field.first == key; });
    fields.emplace_back(key, value);
    return fields;
  }
  size_t storedMeals() { return feeds.mealTexts().size(); }

  base::test::TaskEnvironment env{double(kTenOClock)};
  test::RouteTestFixture f;
  FeedStore feeds{*f.store};
  std::string ann, bob;
};

TEST_F(MealPublishRoutesTest, CreateStoresWhatTheListAndDetailReadBackUnderReviewWithAChatRoom) {
  const std::string p0 = picture(kAnn), p1 = picture(kAnn);
  auto reply = create(with(form(), "pic_id", p1 + "," + p0), ann);
  ASSERT_TRUE(reply.ok()) << reply.body;

  auto feed = std::make_shared<KRFeedInfo>();
  feed->setFeedInfoByDic(reply.result());
  EXPECT_EQ(feed->vflag, 1);
  EXPECT_EQ(feed->detailPicIds, json({p1, p0}));
  const json meal = json::parse(reply.result().at("text").get<std::string>());
  EXPECT_EQ(meal.at("topic"), "周五火锅");
  EXPECT_EQ(meal.at("goal"), 1);
  EXPECT_EQ(meal.at("expense"), 1);
  EXPECT_EQ(meal.at("state"), 6);
  EXPECT_EQ(meal.at("extraDesc"), "不见不散");
  EXPECT_EQ(meal.at("tags"), json({"火锅", "周五"}).dump());
  // 19:30 in UTC+8 is 11:30 UTC, in the service's own date form.
  EXPECT_EQ(meal.at("start_time"), serviceDate(kTenOClock + 9 * 3600 + 1800));

  const int64_t id = std::stoll(reply.result().at("id").get<std::string>());
  auto stored = feeds.feed(id, kAnn);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->fflag, 6);
  EXPECT_EQ(stored->poiid, "B000A1");
  EXPECT_NEAR(*stored->latitude, 39.9087, 1e-9);
  ASSERT_TRUE(stored->props.contains("chat_room_id"));
  EXPECT_TRUE(f.store->group(stored->props["chat_room_id"].get<std::string>()).has_value());

  // Others see it only once the service approved it.
  EXPECT_EQ(f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, bob).code(), "20430");
  EXPECT_TRUE(f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, ann).ok());
  EXPECT_TRUE(feeds.approveMeal(id));
  auto seen = f.get("/recommend/cengfan", {}, bob);
  ASSERT_TRUE(seen.ok());
  ASSERT_EQ(seen.result().at("CengfanActivity").size(), 1u);
  EXPECT_FALSE(feeds.approveMeal(id + 1000));
}

TEST_F(MealPublishRoutesTest, OneInvitationADayByTheServicesDay) {
  ASSERT_TRUE(create(form(), ann).ok());
  auto second = create(with(form(), "topic", "再来一个"), ann);
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(second.json["result"].value("error", ""), "每天发布蹭饭次数不能超过1个");
  // Its own code: 20439 is the host-only refusal of agreeing.
  EXPECT_EQ(second.json["result"].value("error_code", ""), "20441");
  // Another author is not limited by Ann's.
  EXPECT_TRUE(create(form(), bob).ok());
  // 23:59 is still the same day; midnight in UTC+8 starts a new one.
  env.advance(13 * 3600 + 59 * 60);
  EXPECT_FALSE(create(form(), ann).ok());
  env.advance(60);
  EXPECT_TRUE(create(with(form(), "start_time", "20260302193000+0800"), ann).ok());
  EXPECT_EQ(storedMeals(), 3u);
}

TEST_F(MealPublishRoutesTest, BadInputIsRefusedWithAClearMessageAndNothingStored) {
  std::string ids;
  for (int i = 0; i < 10; ++i) ids += (ids.empty() ? "" : ",") + picture(kAnn);
  const std::string bobs = picture(kBob);
  struct Case {
    const char* name;
    std::string key, value;
  };
  const std::vector<Case> cases = {
      {"blank topic", "topic", "   "},
      {"service date form", "start_time", "Sun Mar 01 19:30:00 +0800 2026"},
      {"no zone", "start_time", "20260301193000"},
      {"month 13", "start_time", "20261301193000+0800"},
      {"29 February of a common year", "start_time", "20270229193000+0800"},
      {"latitude out of range", "latitude", "91"},
      {"longitude not a number", "longitude", "nan"},
      {"ten pictures", "pic_id", ids},
      {"another's picture", "pic_id", bobs},
      {"six tags", "tags", "a,b,c,d,e,f"},
      {"goal 3", "goal", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = create(with(form(), c.key, c.value), ann);
    EXPECT_EQ(reply.status, 400);
    EXPECT_FALSE(reply.json["result"].value("error", "").empty());
  }
  EXPECT_EQ(storedMeals(), 0u);
  // The refusals left the day's one invitation free.
  EXPECT_TRUE(create(form(), ann).ok());
}

TEST_F(MealPublishRoutesTest, TagsAreTheMostUsedOfStoredInvitationsThenSeededOnes) {
  auto tags = f.get("/cengfan/gettags", {{"count", "5"}}, ann);
  ASSERT_TRUE(tags.ok());
  ASSERT_EQ(tags.result().size(), 5u);  // seeded only

  ASSERT_TRUE(create(with(form(), "tags", "周五,烤鸭"), ann).ok());
  ASSERT_TRUE(create(with(form(), "tags", "烤鸭,火锅"), bob).ok());
  tags = f.get("/cengfan/gettags", {{"count", "5"}}, ann);
  ASSERT_TRUE(tags.ok());
  const auto list = tags.result().get<std::vector<std::string>>();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], "烤鸭");
  EXPECT_EQ(std::vector<std::string>(list.begin() + 1, list.begin() + 3), (std::vector<std::string>{"周五", "火锅"}));
  // Seeded tags fill up without repeating a used one.
  EXPECT_EQ(std::count(list.begin(), list.end(), "火锅"), 1);
}

// A published invitation reaches the feed lists only as a link to it: its
// host's circle and page show the link at once, a follower's circle once it
// passed review, and deleting the link leaves the invitation. The record
// itself is never a row there (the feed cell would show it as words).
TEST_F(MealPublishRoutesTest, FeedListsCarryTheInvitationAsALinkOfItsOwn) {
  ASSERT_TRUE(f.store->follow(kBob, kAnn));
  auto reply = create(form(), ann);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const std::string meal = reply.result().at("id").get<std::string>();

  // The rows of a feed list about the invitation; none is the record itself.
  auto rowsAbout = [&](const std::string& path, const Fields& query, const std::string& token) {
    auto list = f.get(path, query, token);
    EXPECT_TRUE(list.ok()) << list.body;
    std::vector<json> rows;
    if (!list.ok()) return rows;
    for (const auto& row : list.result().at("group_statuses")) {
      EXPECT_NE(row.value("fflag", 0), 6) << path << ": " << row.dump();
      const json link = base::json::parse(row.value("text", "")).value_or(nullptr);
      if (link.is_object() && base::json::stringForKey(link["data"]["object"], "id") == meal) rows.push_back(row);
    }
    return rows;
  };
  struct Case {
    const char* path;
    Fields query;
  };
  const Case hostLists[] = {{"/groups/statuses/friends_timeline", {}},
                            {"/groups/statuses/user_timeline", {{"uid", kAnn}, {"status_type", "personal_status"}}},
                            {"/groups/statuses/profile_timeline", {{"uid", kAnn}}}};
  std::string share;
  for (const auto& c : hostLists) {
    SCOPED_TRACE(c.path);
    const auto rows = rowsAbout(c.path, c.query, ann);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value("fflag", 0), 4);
    const json object = base::json::parse(rows[0].value("text", "")).value_or(nullptr)["data"]["object"];
    EXPECT_EQ(object.value("type", ""), "cengfan");
    EXPECT_EQ(object.value("desc", ""), "周五火锅");
    EXPECT_EQ(object["ext"].value("start_time", ""), serviceDate(kTenOClock + 9 * 3600 + 1800));
    EXPECT_EQ(object["ext"]["geo"].value("address", ""), "海底捞");
    share = rows[0].value("id", "");
  }
  EXPECT_NE(share, meal);

  // Under review the follower's circle holds nothing of it; then the link.
  EXPECT_TRUE(rowsAbout("/groups/statuses/friends_timeline", {}, bob).empty());
  ASSERT_TRUE(feeds.approveMeal(std::stoll(meal)));
  ASSERT_EQ(rowsAbout("/groups/statuses/friends_timeline", {}, bob).size(), 1u);

  // The link is the host's to delete; the invitation stays.
  ASSERT_TRUE(f.post("/groups/statuses/destroy", {{"id", share}}, ann).ok());
  EXPECT_TRUE(rowsAbout("/groups/statuses/friends_timeline", {}, bob).empty());
  auto kept = f.get("/cengfan/fetchbyid", {{"id", meal}}, bob);
  ASSERT_TRUE(kept.ok()) << kept.body;
  EXPECT_EQ(kept.result().value("fflag", 0), 6);
}

// --- The stand-in reviewer ---------------------------------------------------

// A service of its own per case: the review settings are fixed when the
// routes are registered. Invitations are made at 10:00 by the mock clock;
// the reviewer's clock is `reviewNow`.
class MealReviewTest : public ::testing::Test {
 protected:
  struct Service {
    explicit Service(MealReviewSettings review) {
      registerFeedRoutes(f.server, f.context, std::move(review));
      ann = f.signIn(kAnn, {{"name", "Ann"}, {"gender", "f"}, {"phone", "13900000001"}});
      bob = f.signIn(kBob, {{"name", "Bob"}, {"gender", "m"}, {"phone", "13900000002"}});
    }
    int64_t publish(const std::string& token, const std::string& topic) {
      auto reply = f.post("/cengfan/create",
                          {{"topic", topic}, {"poiId", "B000A1"}, {"start_time", "20260301193000+0800"}}, token);
      EXPECT_TRUE(reply.ok()) << reply.body;
      return reply.ok() ? std::stoll(reply.result().at("id").get<std::string>()) : 0;
    }
    // Direct to the store, for the flags the routes never set.
    int64_t stored(const std::string& uid, const std::string& topic, int64_t vflag) {
      FeedStore::Feed feed;
      feed.uid = uid;
      feed.text = json({{"topic", topic}, {"start_time", serviceDate(kTenOClock + 9 * 3600)}}).dump();
      feed.vflag = vflag;
      return feeds.addMeal(feed, topic);
    }
    // Topic → vflag of the meal list at `path` as `token` reads it.
    std::map<std::string, int64_t> listed(const std::string& path, const std::string& token) {
      auto reply = f.get(path, {}, token);
      EXPECT_TRUE(reply.ok()) << reply.body;
      std::map<std::string, int64_t> out;
      if (!reply.ok()) return out;
      for (const auto& row : reply.result().at("CengfanActivity"))
        out[json::parse(row.at("text").get<std::string>()).value("topic", "?")] = row.value("vflag", -1);
      return out;
    }
    int64_t vflag(int64_t id) { return feeds.feed(id)->vflag; }

    test::RouteTestFixture f;
    FeedStore feeds{*f.store};
    std::string ann, bob;
  };

  MealReviewSettings review(std::optional<int64_t> after) {
    return {after, [this] { return reviewNow.load(); }};
  }

  base::test::TaskEnvironment env{double(kTenOClock)};
  // Read on the server's threads.
  std::atomic<int64_t> reviewNow = kTenOClock;
};

TEST_F(MealReviewTest, AnInvitationUnderReviewReachesOthersOnceOldEnoughAndOnlyWhenTheServiceSaysSo) {
  struct Case {
    const char* name;
    std::optional<int64_t> after;
    int64_t age;
    bool approved;
  };
  const std::vector<Case> cases = {
      {"no reviewer, just published", std::nullopt, 0, false},
      {"no reviewer, a week old", std::nullopt, 7 * 24 * 3600, false},
      {"at once, just published", 0, 0, true},
      {"after 60 s, 59 s old", 60, 59, false},
      {"after 60 s, 60 s old", 60, 60, true},
      {"after 60 s, 61 s old", 60, 61, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reviewNow = kTenOClock;
    Service s(review(c.after));
    const int64_t id = s.publish(s.ann, "周五火锅");
    reviewNow = kTenOClock + c.age;
    const int64_t flag = c.approved ? 0 : 1;

    // The author sees it either way, flagged as it stands.
    EXPECT_EQ(s.listed("/cengfan/mycengfan", s.ann), (std::map<std::string, int64_t>{{"周五火锅", flag}}));
    EXPECT_EQ(s.listed("/recommend/cengfan", s.ann), (std::map<std::string, int64_t>{{"周五火锅", flag}}));
    // Others only once approved.
    EXPECT_EQ(s.listed("/recommend/cengfan", s.bob).count("周五火锅"), c.approved ? 1u : 0u);
    auto shown = s.f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, s.bob);
    EXPECT_EQ(shown.ok(), c.approved) << shown.body;
    EXPECT_EQ(s.vflag(id), flag);
  }
}

TEST_F(MealReviewTest, EachReadOfMealsApprovesWhatIsDue) {
  struct Case {
    const char* name;
    std::function<test::RouteTestFixture::Reply(Service&, int64_t id)> read;
  };
  const std::vector<Case> cases = {
      {"the nearby list of another", [](Service& s, int64_t) { return s.f.get("/recommend/cengfan", {}, s.bob); }},
      {"the host's own list", [](Service& s, int64_t) { return s.f.get("/cengfan/mycengfan", {}, s.ann); }},
      {"the invitation read by another",
       [](Service& s, int64_t id) { return s.f.get("/cengfan/fetchbyid", {{"id", std::to_string(id)}}, s.bob); }},
      // Straight from a shared link: the application goes through.
      {"an application",
       [](Service& s, int64_t id) {
         return s.f.post("/cengfan/join", {{"id", std::to_string(id)}, {"msg", "算我一个"}}, s.bob);
       }},
      // A follower's circle holds the link to it in that very read.
      {"a follower's circle",
       [](Service& s, int64_t) {
         EXPECT_TRUE(s.f.store->follow(kBob, kAnn));
         auto reply = s.f.get("/groups/statuses/friends_timeline", {}, s.bob);
         EXPECT_EQ(reply.ok() ? reply.result().at("group_statuses").size() : 0u, 1u) << reply.body;
         return reply;
       }},
      {"the host's page read by another",
       [](Service& s, int64_t) { return s.f.get("/groups/statuses/profile_timeline", {{"uid", kAnn}}, s.bob); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reviewNow = kTenOClock;
    Service s(review(60));
    const int64_t id = s.publish(s.ann, "周五火锅");
    reviewNow = kTenOClock + 60;
    auto reply = c.read(s, id);
    EXPECT_TRUE(reply.ok()) << reply.body;
    EXPECT_EQ(s.vflag(id), 0);
  }
}

TEST_F(MealReviewTest, RefusedInvitationsStayRefusedAndTheirHostStillSeesThem) {
  reviewNow = kTenOClock + 7 * 24 * 3600;
  Service s(review(0));
  const int64_t refused = s.stored(kAnn, "没通过的酒局", 10);
  const int64_t waiting = s.stored(kAnn, "等审核的日料局", 1);

  EXPECT_EQ(s.listed("/recommend/cengfan", s.bob), (std::map<std::string, int64_t>{{"等审核的日料局", 0}}));
  EXPECT_EQ(s.f.get("/cengfan/fetchbyid", {{"id", std::to_string(refused)}}, s.bob).code(), "20430");
  EXPECT_EQ(s.vflag(refused), 10);
  EXPECT_EQ(s.vflag(waiting), 0);
  EXPECT_EQ(s.listed("/cengfan/mycengfan", s.ann),
            (std::map<std::string, int64_t>{{"没通过的酒局", 10}, {"等审核的日料局", 0}}));
  EXPECT_TRUE(s.f.get("/cengfan/fetchbyid", {{"id", std::to_string(refused)}}, s.ann).ok());
}

}  // namespace meal_publish_routes_test
}  // namespace parlix::service
