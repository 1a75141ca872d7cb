// The access rules of feeds and meal invitations over loopback HTTP: a meal
// under review is its host's alone, a repost of a meal is a link to it, a
// feed withheld from a reader or kept from a black-listed user stays so on
// every route that names it by id, and a feed's text is bounded.
//
// The host (10001) writes the feeds and meals; Ann (10002) follows him and
// may read them; Cat (10003) is the one he withholds them from or
// black-lists. All three belong to an open group.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/ConfigRoutes.h"
#include "service/FeedStore.h"
#include "service/GroupFeedReply.h"
#include "service/NoticeRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace feed_access_rules_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

constexpr int64_t kTenOClock = 1772330400;
const std::string kHost = "10001";
const std::string kAnn = "10002";
const std::string kCat = "10003";
constexpr const char* kAddress = "朝阳门外大街1号";
constexpr const char* kTopic = "周五涮肉";
constexpr const char* kCatsPhone = "13900000003";

struct Notice {
  std::string to;
  json body;
};

// One request a reader may make of a feed by its id.
struct ByIdRoute {
  const char* what;
  const char* method;
  const char* path;
  Fields extra;
};
const std::vector<ByIdRoute> kReadRoutes = {
    {"show", "GET", "/groups/statuses/show", {}},
    {"comments", "GET", "/groups/comments/show", {}},
    {"likes", "GET", "/groups/like/timeline", {}},
};
const std::vector<ByIdRoute> kActRoutes = {
    {"comment", "POST", "/groups/comments/create", {{"comment", "看看"}}},
    {"like", "POST", "/groups/like/create", {}},
};

class FeedAccessRulesTest : public ::testing::Test {
 protected:
  FeedAccessRulesTest() {
    f.context->deliver = [this](const std::string&, const std::string& to, const std::string& meta) {
      wire::Meta item;
      ASSERT_TRUE(item.ParseFromString(meta));
      std::lock_guard lock(noticesMutex);
      notices.push_back({to, json::parse(item.content()).value("body", json::object())});
    };
    registerFeedRoutes(f.server, f.context);
    registerContactRoutes(f.server, f.context);
    registerUserRoutes(f.server, f.context);
    registerProfileRoutes(f.server, f.context);
    registerMealLandingPage(f.server, f.context);
    host = f.signIn(kHost, {{"name", "老板娘"}, {"phone", "13900000001"}});
    ann = f.signIn(kAnn, {{"name", "Ann"}, {"phone", "13900000002"}});
    cat = f.signIn(kCat, {{"name", "Cat"}, {"phone", kCatsPhone}});
    f.store->follow(kAnn, kHost);
    f.store->follow(kCat, kHost);
    gid = f.store->createGroup(kHost, {{"name", "吃货群"}, {"cat1", 2}});
    f.store->addMember(gid, kAnn);
    f.store->addMember(gid, kCat);
  }

  std::string storeFeed(const std::string& uid, const std::string& group = {}, json props = nullptr) {
    FeedStore::Feed feed;
    feed.uid = uid;
    feed.gid = group;
    feed.text = "feed of " + uid;
    feed.props = std::move(props);
    return std::to_string(feeds.addFeed(feed));
  }
  std::string storeAlbumPhoto(const std::string& uid) {
    FeedStore::Feed feed;
    feed.uid = uid;
    feed.text = "相册";
    feed.pictures = {feeds.addPicture(ui::Image::withColor(ui::Color::rgb255(200, 90, 40), {40, 30})->pngData(), uid)};
    feed.props = {{"album", 1}};
    return std::to_string(feeds.addFeed(feed));
  }
  std::string storeMeal(int64_t vflag) {
    FeedStore::Feed feed;
    feed.uid = kHost;
    feed.text = json{{"topic", kTopic}, {"expense", 1}, {"goal", 2}, {"state", 6},
                     {"start_time", serviceDate(ServiceStore::now() + 3 * 3600)}}
                    .dump();
    feed.address = kAddress;
    feed.latitude = 39.92;
    feed.longitude = 116.43;
    feed.vflag = vflag;
    const int64_t id = feeds.addMeal(feed, kTopic);
    shareMealInCircle(feeds, id);  // as publishing does
    return std::to_string(id);
  }

  // The reply's error code; "" when it succeeded.
  static std::string codeOf(const test::RouteTestFixture::Reply& reply) { return reply.ok() ? "" : reply.code(); }
  std::string ask(const ByIdRoute& route, const std::string& id, const std::string& token) {
    Fields fields = route.extra;
    fields.emplace_back("id", id);
    return codeOf(std::string_view(route.method) == "GET" ? f.get(route.path, fields, token)
                                                          : f.post(route.path, fields, token));
  }
  // The ids a list route gives the caller.
  std::vector<std::string> listed(const std::string& path, const Fields& query, const std::string& token,
                                  const char* key = "group_statuses") {
    auto reply = f.get(path, query, token);
    EXPECT_TRUE(reply.ok()) << path << " " << reply.body;
    std::vector<std::string> ids;
    if (!reply.ok()) return ids;
    for (const auto& row : reply.result().at(key)) ids.push_back(row.value("id", ""));
    return ids;
  }
  // The meals a feed list shows: feed lists carry one only as a link to it.
  std::vector<std::string> mealsShown(const std::string& path, const Fields& query, const std::string& token) {
    auto reply = f.get(path, query, token);
    EXPECT_TRUE(reply.ok()) << path << " " << reply.body;
    std::vector<std::string> ids;
    if (!reply.ok()) return ids;
    for (const auto& row : reply.result().at("group_statuses")) {
      EXPECT_NE(row.value("fflag", 0), FeedStore::kMealKind) << path << " lists the record itself";
      const json link = base::json::parse(row.value("text", "")).value_or(nullptr);
      if (row.value("fflag", 0) == 4 && link.is_object())
        ids.push_back(base::json::stringForKey(link["data"]["object"], "id"));
    }
    return ids;
  }
  static bool has(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  std::vector<Notice> noticesTo(const std::string& uid) {
    std::lock_guard lock(noticesMutex);
    std::vector<Notice> out;
    for (const auto& n : notices)
      if (n.to == uid) out.push_back(n);
    return out;
  }

  base::test::TaskEnvironment env{double(kTenOClock)};
  test::RouteTestFixture f;
  FeedStore feeds{*f.store};
  std::mutex noticesMutex;  // the service delivers on its own threads
  std::vector<Notice> notices;
  std::string host, ann, cat, gid;
};

// Under review or refused, an invitation shows to its host and to nobody
// else: not by id, not in a timeline, not on its landing page, and nobody
// comments on, likes, applies to or reposts it. Once approved, all see it.
TEST_F(FeedAccessRulesTest, AMealUnderReviewOrRefusedIsItsHostsAloneOnEveryRoute) {
  for (int64_t vflag : {1, 10}) {
    SCOPED_TRACE("vflag " + std::to_string(vflag));
    const std::string meal = storeMeal(vflag);
    std::vector<ByIdRoute> byId = kReadRoutes;
    byId.insert(byId.end(), kActRoutes.begin(), kActRoutes.end());
    byId.push_back({"fetch", "GET", "/cengfan/fetchbyid", {}});
    byId.push_back({"applicants", "GET", "/cengfan/joinusers", {}});
    byId.push_back({"apply", "POST", "/cengfan/join", {{"msg", "算我一个"}}});
    byId.push_back({"repost", "POST", "/groups/statuses/repost", {{"gid", "0"}}});
    for (const auto& route : byId) EXPECT_EQ(ask(route, meal, ann), "20430") << route.what;
    EXPECT_TRUE(feeds.comments(std::stoll(meal), {}).rows.empty());
    EXPECT_TRUE(feeds.applicants(std::stoll(meal), {}).rows.empty());

    for (const auto& [path, query] : std::vector<std::pair<std::string, Fields>>{
             {"/groups/statuses/friends_timeline", {}},
             {"/groups/statuses/user_timeline", {{"uid", kHost}}},
             {"/groups/statuses/profile_timeline", {{"uid", kHost}}}}) {
      EXPECT_FALSE(has(mealsShown(path, query, ann), meal)) << path;
      EXPECT_TRUE(has(mealsShown(path, query, host), meal)) << path << " for the host";
    }
    auto landing = f.get("/landing/cengfan_" + meal);
    EXPECT_EQ(landing.status, 404);
    EXPECT_EQ(landing.body.find(kAddress), std::string::npos);
    EXPECT_EQ(landing.body.find(kTopic), std::string::npos);

    // The host reads it everywhere.
    for (const auto& route : kReadRoutes) EXPECT_EQ(ask(route, meal, host), "") << route.what << " by the host";
    EXPECT_EQ(codeOf(f.get("/cengfan/fetchbyid", {{"id", meal}}, host)), "");
  }

  const std::string approved = storeMeal(1);
  ASSERT_TRUE(feeds.approveMeal(std::stoll(approved)));
  for (const auto& route : kReadRoutes) EXPECT_EQ(ask(route, approved, ann), "") << route.what << " once approved";
  EXPECT_TRUE(has(mealsShown("/groups/statuses/friends_timeline", {}, ann), approved));
  auto landing = f.get("/landing/cengfan_" + approved);
  EXPECT_EQ(landing.status, 200);
  EXPECT_NE(landing.body.find(kTopic), std::string::npos);
}

// Reposting a meal shares a link to it: no second meal, no review skipped,
// and the host stays the only one who agrees to an applicant and reads the
// applicant's phone. A repost of the host's own meal under review stays his
// until the meal is approved.
TEST_F(FeedAccessRulesTest, ARepostOfAMealIsALinkToItAndItsHostStaysItsHost) {
  const std::string meal = storeMeal(0);
  auto reposted = f.post("/groups/statuses/repost", {{"gid", "0"}, {"id", meal}, {"text", "一起去"}}, ann);
  ASSERT_TRUE(reposted.ok()) << reposted.body;
  const json copy = reposted.result();
  const std::string link = copy.value("id", "");
  EXPECT_EQ(copy.value("fflag", 0), 4);
  EXPECT_FALSE(copy.contains("vflag"));
  const json object = json::parse(copy.value("text", "{}")).at("data").at("object");
  EXPECT_EQ(object.value("type", ""), "cengfan");
  EXPECT_EQ(object.value("id", ""), meal);
  EXPECT_EQ(object.value("desc", ""), kTopic);
  EXPECT_EQ(object.value("href", ""), "fenro://showfeed?feedid=" + meal + "&type=cengfan");
  EXPECT_EQ(feeds.mealsCreatedSince(kAnn, 0), 0) << "the reposter hosts nothing";
  EXPECT_EQ(listed("/recommend/cengfan", {}, cat, "CengfanActivity"), std::vector<std::string>{meal});

  // Applying through the link applies to the meal; only its host agrees.
  EXPECT_EQ(codeOf(f.post("/cengfan/join", {{"id", link}, {"msg", "我也去"}}, cat)), "");
  ASSERT_EQ(feeds.applicants(std::stoll(meal), {}).rows.size(), 1u);
  EXPECT_EQ(feeds.applicants(std::stoll(meal), {}).rows.front().uid, kCat);
  for (const auto& id : {link, meal}) {
    auto agreed = f.post("/cengfan/agree", {{"id", id}, {"uid", kCat}}, ann);
    EXPECT_EQ(codeOf(agreed), "20439");
    EXPECT_EQ(agreed.body.find(kCatsPhone), std::string::npos);
  }
  auto agreed = f.post("/cengfan/agree", {{"id", link}, {"uid", kCat}}, host);
  ASSERT_TRUE(agreed.ok()) << agreed.body;
  EXPECT_EQ(agreed.result().value("telephone", ""), kCatsPhone);
  EXPECT_EQ(agreed.result().value("id", ""), meal);

  // A copy stored as a meal before (a repost kept its kind) is no meal of its reposter either.
  FeedStore::Feed old = *feeds.feed(std::stoll(meal));
  old.uid = kAnn;
  old.props = {{"repost_of", {{"id", meal}, {"uid", kHost}}}};
  const std::string oldCopy = std::to_string(feeds.addFeed(old));
  auto oldAgree = f.post("/cengfan/agree", {{"id", oldCopy}, {"uid", kCat}}, ann);
  EXPECT_EQ(codeOf(oldAgree), "20439");
  EXPECT_EQ(oldAgree.body.find(kCatsPhone), std::string::npos);

  // The host shares his meal under review: the link is his alone until approval.
  const std::string pending = storeMeal(1);
  auto own = f.post("/groups/statuses/repost", {{"gid", gid}, {"id", pending}}, host);
  ASSERT_TRUE(own.ok()) << own.body;
  const std::string ownLink = own.result().value("id", "");
  EXPECT_EQ(ask(kReadRoutes[0], ownLink, ann), "20430");
  EXPECT_FALSE(has(listed("/groups/statuses/timeline", {{"group_id", gid}}, ann), ownLink));
  EXPECT_EQ(ask(kReadRoutes[0], ownLink, host), "");
  ASSERT_TRUE(feeds.approveMeal(std::stoll(pending)));
  EXPECT_EQ(ask(kReadRoutes[0], ownLink, ann), "");
}

// "Don't show my posts to him" holds for a feed named by its id as for the
// lists: neither the feed nor an album photo is read, commented on or liked,
// nor are their comments and likes read. Others are not touched, and
// lifting the block gives it back.
TEST_F(FeedAccessRulesTest, AFeedWithheldFromAReaderIsNotReadOrTouchedByIdAlbumPhotosIncluded) {
  const std::string feed = storeFeed(kHost);
  const std::string photo = storeAlbumPhoto(kHost);
  const std::string groupFeed = storeFeed(kHost, gid);
  const Fields block = {{"type", "not_share"}, {"uid", kCat}};
  ASSERT_EQ(codeOf(f.post("/groups/statuses/friends_timeline_blacklist/add", block, host)), "");

  std::vector<ByIdRoute> routes = kReadRoutes;
  routes.insert(routes.end(), kActRoutes.begin(), kActRoutes.end());
  for (const auto& id : {feed, photo}) {
    for (const auto& route : routes) {
      SCOPED_TRACE(std::string(route.what) + " of " + id);
      EXPECT_EQ(ask(route, id, cat), "20430");
      EXPECT_EQ(ask(route, id, ann), "");
    }
    EXPECT_EQ(feeds.comments(std::stoll(id), {}).rows.size(), 1u) << "Ann's only";
  }
  EXPECT_EQ(ask(kReadRoutes[0], groupFeed, cat), "") << "a group feed follows the group";
  EXPECT_FALSE(has(listed("/groups/statuses/user_timeline", {{"uid", kHost}}, cat), feed));

  ASSERT_EQ(codeOf(f.post("/groups/statuses/friends_timeline_blacklist/delete", block, host)), "");
  for (const auto& route : kReadRoutes) EXPECT_EQ(ask(route, photo, cat), "") << route.what << " unblocked";
}

// A black list covers feeds and meals: the black-listed user neither
// comments on, likes, joins nor applies to anything of the black-lister's,
// reads none of his circle feeds, and nothing he does reaches the
// black-lister's notices.
TEST_F(FeedAccessRulesTest, ABlackListedUserCannotTouchTheBlackListersFeedsAndNeverReachesHisNotices) {
  const std::string groupFeed = storeFeed(kHost, gid);
  const std::string circleFeed = storeFeed(kHost);
  const std::string meal = storeMeal(0);
  FeedStore::Feed activity;
  activity.uid = kHost;
  activity.gid = gid;
  activity.fflag = 2;
  activity.text = json{{"topic", "爬山"}}.dump();
  const std::string activityId = std::to_string(feeds.addFeed(activity));
  const std::string annsFeed = storeFeed(kAnn);
  auto hostsComment = f.post("/groups/comments/create", {{"id", annsFeed}, {"comment", "好看"}}, host);
  ASSERT_TRUE(hostsComment.ok()) << hostsComment.body;
  ASSERT_EQ(codeOf(f.post("/graph/blacklist/add", {{"uid", kCat}}, host)), "");
  {
    std::lock_guard lock(noticesMutex);
    notices.clear();
  }

  // A group feed he reads as any member but may not touch; the meal, outside
  // groups, is of the circle kept from him.
  const struct {
    ByIdRoute route;
    std::string id;
    const char* code;
  } refused[] = {{kActRoutes[0], groupFeed, "20306"},
                 {kActRoutes[1], groupFeed, "20306"},
                 {{"join the activity", "POST", "/groups/like/activity/join", {}}, activityId, "20306"},
                 {kActRoutes[0], meal, "20430"},
                 {{"apply", "POST", "/cengfan/join", {{"msg", "带我一个"}}}, meal, "20430"}};
  for (const auto& c : refused) EXPECT_EQ(ask(c.route, c.id, cat), c.code) << c.route.what << " " << c.id;
  // The refusal gives its reason in the words the client shows first.
  auto refusedComment = f.post("/groups/comments/create", {{"id", groupFeed}, {"comment", "看看"}}, cat);
  EXPECT_EQ(refusedComment.result().value("error_zh_CN", ""), "对方已将你加入黑名单") << refusedComment.body;
  EXPECT_TRUE(feeds.comments(std::stoll(groupFeed), {}).rows.empty());
  EXPECT_TRUE(feeds.likes(std::stoll(groupFeed), {}).rows.empty());
  EXPECT_TRUE(feeds.applicants(std::stoll(meal), {}).rows.empty());

  // He reads the group's feeds, but none of the circle.
  EXPECT_EQ(ask(kReadRoutes[0], groupFeed, cat), "");
  EXPECT_EQ(ask(kReadRoutes[0], circleFeed, cat), "20430");
  EXPECT_EQ(listed("/groups/statuses/user_timeline", {{"uid", kHost}}, cat),
            (std::vector<std::string>{activityId, groupFeed}));
  EXPECT_TRUE(f.get("/statuses/user_timeline", {{"uid", kHost}}, cat).result().at("statuses").empty());

  // A reply to the host's comment on Ann's feed tells Ann, never the host.
  const std::string hostsCommentId = hostsComment.result().value("id", "");
  auto reply = f.post("/groups/comments/reply", {{"id", annsFeed}, {"cid", hostsCommentId}, {"comment", "同意"}}, cat);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(noticesTo(kAnn).size(), 1u);
  EXPECT_TRUE(noticesTo(kHost).empty());
}

// A black list keeps the black-lister's circle from the black-listed on
// every list: his feeds outside groups and his group feeds shared to friends
// (1, or written to the circle with a group, 2) leave the black-listed
// user's friends' timeline, which still fills its pages from others, his
// group's timeline, his own timelines and the feed's id; a group feed kept
// to its group stays a group member's to read. A new circle feed of his
// tells the black-listed user nothing.
TEST_F(FeedAccessRulesTest, ABlackListKeepsTheBlackListersCircleFeedsOffEveryListOfTheBlackListed) {
  f.store->follow(kCat, kAnn);
  const std::string annsOlder = storeFeed(kAnn);
  const std::string annsNewer = storeFeed(kAnn);
  const std::string groupOnly = storeFeed(kHost, gid);
  auto shared = [&](int64_t share, const std::string& group) {
    FeedStore::Feed feed;
    feed.uid = kHost;
    feed.gid = group;
    feed.text = "circle " + std::to_string(share);
    feed.shareToFriends = share;
    return std::to_string(feeds.addFeed(feed));
  };
  const std::string circle = shared(2, "");
  const std::string groupAndFriends = shared(1, gid);
  const std::string friendsWithGroup = shared(2, gid);
  const std::vector<std::string> circleFeeds = {circle, groupAndFriends, friendsWithGroup};
  // Before the black list Cat has them all.
  for (const auto& id : circleFeeds) EXPECT_TRUE(has(listed("/groups/statuses/friends_timeline", {}, cat), id)) << id;
  // Stored as it was before the black list also ended following: Cat still
  // follows him, and only the black list keeps his feeds from her.
  ASSERT_TRUE(f.store->addToBlacklist(kHost, kCat));

  const std::vector<std::pair<std::string, Fields>> lists = {
      {"/groups/statuses/friends_timeline", {}},
      {"/groups/statuses/timeline", {{"group_id", gid}}},
      {"/groups/statuses/get_group_feeds_collection", {}},
      {"/groups/statuses/user_timeline", {{"uid", kHost}}},
      {"/groups/statuses/user_timeline", {{"uid", kHost}, {"status_type", "group_status"}}},
      {"/groups/statuses/profile_timeline", {{"uid", kHost}}}};
  for (const auto& [path, query] : lists) {
    SCOPED_TRACE(path + (query.empty() ? "" : " " + query.back().second));
    const auto ids = listed(path, query, cat);
    for (const auto& id : circleFeeds) EXPECT_FALSE(has(ids, id)) << "circle feed " << id;
  }
  // Ann still has them.
  for (const auto& path : {"/groups/statuses/friends_timeline", "/groups/statuses/profile_timeline"})
    for (const auto& id : circleFeeds) EXPECT_TRUE(has(listed(path, {{"uid", kHost}}, ann), id)) << path << " " << id;
  EXPECT_TRUE(has(listed("/groups/statuses/timeline", {{"group_id", gid}}, cat), groupOnly));
  for (const auto& id : circleFeeds) EXPECT_EQ(ask(kReadRoutes[0], id, cat), "20430") << id;
  EXPECT_EQ(ask(kReadRoutes[0], groupOnly, cat), "");

  // A page of two is Ann's two, though the black-lister's feeds are newer.
  EXPECT_EQ(listed("/groups/statuses/friends_timeline", {{"count", "2"}}, cat),
            (std::vector<std::string>{annsNewer, annsOlder}));

  {
    std::lock_guard lock(noticesMutex);
    notices.clear();
  }
  ASSERT_EQ(codeOf(f.post("/groups/statuses/update", {{"text", "新动态"}, {"share_to_friends", "2"}}, host)), "");
  auto toldOfNewFeeds = [&](const std::string& uid) {
    size_t n = 0;
    for (const auto& notice : noticesTo(uid)) n += notice.body.value("type", "") == kFriendsTimelineUnreadEvent;
    return n;
  };
  EXPECT_EQ(toldOfNewFeeds(kAnn), 1u);
  EXPECT_EQ(toldOfNewFeeds(kCat), 0u);
}

// A feed's text stays within the composer's limit (the configuration's
// feed maximum in UTF-16 units; 10,000 without one), and so do the free
// texts of activities and meal invitations. A refused post stores nothing.
TEST_F(FeedAccessRulesTest, AFeedsTextStaysWithinTheComposersLimit) {
  auto count = [&] { return feeds.userTimeline(kAnn, {}).rows.size(); };
  auto publish = [&](const std::string& text) {
    return codeOf(f.post("/groups/statuses/update", {{"text", text}}, ann));
  };
  EXPECT_EQ(publish(std::string(10000, 'a')), "");
  EXPECT_EQ(publish(std::string(10001, 'a')), "10014");
  ASSERT_EQ(count(), 1u);

  seedDefaultConfig(*f.store);
  std::string atLimit;
  for (int i = 0; i < 500; ++i) atLimit += "字";
  const std::string overLimit = atLimit + "字";
  EXPECT_EQ(publish(atLimit), "") << "500 characters, as the composer allows";
  EXPECT_EQ(publish(overLimit), "10014");
  EXPECT_EQ(publish(std::string(250000, 'x')), "10014");
  EXPECT_EQ(count(), 2u);

  const Fields activity = {{"group_id", gid}, {"topic", "爬山"}};
  Fields longActivity = activity;
  longActivity.emplace_back("description", overLimit);
  EXPECT_EQ(codeOf(f.post("/groups/statuses/update/activity", longActivity, ann)), "10014");
  longActivity.back().second = atLimit;
  EXPECT_EQ(codeOf(f.post("/groups/statuses/update/activity", longActivity, ann)), "");

  const Fields meal = {{"topic", "火锅"}, {"start_time", "20260301193000+0800"}};
  Fields longMeal = meal;
  longMeal.emplace_back("desc", overLimit);
  EXPECT_EQ(codeOf(f.post("/cengfan/create", longMeal, ann)), "10014");
  EXPECT_EQ(feeds.mealsCreatedSince(kAnn, 0), 0);
  longMeal.back().second = atLimit;
  EXPECT_EQ(codeOf(f.post("/cengfan/create", longMeal, ann)), "");
}

}  // namespace feed_access_rules_test
}  // namespace parlix::service
