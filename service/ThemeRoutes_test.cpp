// Banners and topics as the client's records read them: every route for
// signed-in callers only, unknown lists and topics; a topic's modules and
// feeds with their comments and likes cut to the counts asked; the topic's
// timeline paged to its end; a private group's feeds kept from strangers;
// the pictures served and nothing else; the demo world's banners and topics.

#include "service/ThemeRoutes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRThemeItem.h"
#include "service/FeedStore.h"
#include "service/LinkPages.h"
#include "service/Routes.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace theme_routes_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

// Drives the theme routes over a small world and then over the demo world. The fixture stores two
// groups, fourteen feeds and a world with deliberate gaps, in that order, because seeding needs
// the feed ids. Replies are mostly read through the client's own KRThemeItem and KRFeedInfo, so a
// field the client can't read fails here. The private group's one member and a stranger ask for
// the same topic to show what is withheld. The last test seeds a fresh store through ServiceHost
// and doesn't use the fixture class.
constexpr const char* kOpenGroup = "500";
constexpr const char* kClosedGroup = "501";

// Compares the eight signature bytes. A body shorter than that is simply unequal, so an empty
// reply is handled too.
bool isPng(const std::string& body) { return body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

std::shared_ptr<KRFeedInfo> feedRecord(const json& dict) {
  auto feed = std::make_shared<KRFeedInfo>();
  feed->setFeedInfoByDic(dict);
  return feed;
}

// value() throws when "id" is present but not a string, so this also holds the replies to text
// ids. A missing id shows up as "" in the list.
std::vector<std::string> feedIds(const json& list) {
  std::vector<std::string> ids;
  for (const auto& feed : list) ids.push_back(feed.value("id", ""));
  return ids;
}

class ThemeRoutesTest : public ::testing::Test {
 protected:
  // ann is the sole member of the closed group and bo belongs to neither group. The third user
  // owns the open group and most of the feeds but has no session.
  void SetUp() override {
    registerThemeRoutes(f.server, f.context);
    ann = f.signIn("1001", {{"nickname", "Ann"}});
    bo = f.signIn("1002", {{"nickname", "Bo"}});
    f.store->putUser("1003", {{"nickname", "Cy"}});
    f.store->putGroup({kOpenGroup, "1003", {{"name", "Open"}, {"cat1", 2}}}, {"1003"});
    f.store->putGroup({kClosedGroup, "1001", {{"name", "Closed"}, {"cat1", 1}}}, {"1001"});
    FeedStore feeds(*f.store);
    // Feeds are added in a fixed order, twelve open ones, then the closed one, then the circle
    // one. The newest-first expectations of the paging test rest on it.
    for (int i = 0; i < 12; ++i)
      openFeeds.push_back(feeds.addFeed({.uid = "1003", .gid = kOpenGroup, .text = "open " + std::to_string(i)}));
    closedFeed = feeds.addFeed({.uid = "1001", .gid = kClosedGroup, .text = "members only"});
    circleFeed = feeds.addFeed({.uid = "1003", .text = "circle"});
    // Four comments and three likes go on the circle feed and on the newest open feed, more than
    // the tests ask for, so that cutting the lists is visible.
    for (int64_t feed : {circleFeed, openFeeds.back()}) {
      for (int i = 0; i < 4; ++i) feeds.addComment({.feedId = feed, .uid = "1003", .text = "c" + std::to_string(i)});
      for (const char* uid : {"1001", "1002", "1003"}) ASSERT_TRUE(feeds.like(feed, uid));
    }
    // The keys are the names used in the world's "dynamic" list, and "open" stands for the fourth
    // open feed. "no such key" is left out of the map on purpose.
    seedThemes(*f.store, world(), {{"circle", circleFeed}, {"closed", closedFeed}, {"open", openFeeds[3]}});
  }

  // The past topic 702 stands first, so finding the current topic has to skip it and arrive at
  // 701. Group 999 doesn't exist, "../secret" isn't a plain picture name, the second module has no
  // groups, and 703 has neither picture nor link.
  static json world() {
    return json::parse(R"({
      "ads": [{"id": "lb", "banners": [
        {"id": 1, "title": "Now", "picture": "topic_801", "link": "fenro://open_group_topic?tid=701", "order": 1,
         "type": 1, "pid": 701},
        {"id": 2, "title": "Web", "picture": "../secret", "link": "http://city.example.com/guide", "order": 2}]}],
      "topics": [
        {"id": "702", "themename": "Before", "picture": "topic_802", "link": "fenro://open_group_topic?tid=702",
         "past": true},
        {"id": "701", "themename": "Now", "picture": "topic_801",
         "modules": [{"id": "1", "type": "1", "modulename": "Groups", "groups": ["500", "999", "501"]},
                     {"id": "2", "type": "1", "modulename": "Empty"}],
         "dynamic": {"modulename": "Feeds", "feeds": ["circle", "no such key", "closed", "open"]}},
        {"id": "703", "themename": "Older", "past": true}]})");
  }

  test::RouteTestFixture::Reply topic(const std::string& token, Fields fields) {
    return f.get("/adstheme/theme", fields, token);
  }

  test::RouteTestFixture f;
  std::string ann, bo;
  std::vector<int64_t> openFeeds;
  int64_t closedFeed = 0;
  int64_t circleFeed = 0;
};

TEST_F(ThemeRoutesTest, EveryRouteAnswersSignedInCallersAndNamesAnUnknownTopic) {
  struct Case {
    const char* name;
    const char* path;
    Fields fields;
    std::string code;  // "" for a success
    std::function<void(const json&)> check;
  };
  // The timeline case expects 13: twelve open feeds and the closed one, which ann may read as a
  // member. The circle feed belongs to no group and isn't counted. No count is sent, so the
  // default page has to hold them all.
  const std::vector<Case> cases = {
      {"a banner list", "/adstheme/ads", {{"id", "lb"}}, "",
       [](const json& r) { EXPECT_EQ(r["info"].size(), 2u); }},
      {"an unknown banner list", "/adstheme/ads", {{"id", "nope"}}, "",
       [](const json& r) { EXPECT_EQ(r, json({{"info", json::array()}})); }},
      {"no banner list", "/adstheme/ads", {}, "", [](const json& r) { EXPECT_TRUE(r["info"].empty()); }},
      {"a topic", "/adstheme/theme", {{"id", "701"}}, "", [](const json& r) { EXPECT_EQ(r["themename"], "Now"); }},
      {"the current topic when none is named", "/adstheme/theme", {}, "",
       [](const json& r) { EXPECT_EQ(r["id"], "701"); }},
      {"a past topic", "/adstheme/theme", {{"id", "703"}}, "",
       [](const json& r) {
         // A topic stored without modules or feeds still answers with both fields, as empty
         // arrays.
         EXPECT_EQ(r["themename"], "Older");
         EXPECT_TRUE(r["moduleInfo"].empty());
         EXPECT_TRUE(r["Dynamic"]["feedData"].empty());
       }},
      {"an unknown topic", "/adstheme/theme", {{"id", "799"}}, "20901", nullptr},
      {"a topic's timeline", "/adstheme/theme/timeline", {{"id", "701"}}, "",
       [](const json& r) { EXPECT_EQ(r["group_statuses"].size(), 13u); }},
      {"an unknown topic's timeline", "/adstheme/theme/timeline", {{"id", "799"}}, "20901", nullptr},
      {"a topic without groups", "/adstheme/theme/timeline", {{"id", "702"}}, "",
       [](const json& r) { EXPECT_EQ(r, json({{"group_statuses", json::array()}, {"next_cursor", -1}})); }},
      {"the past topics", "/adstheme/themehistory", {}, "",
       [](const json& r) {
         // A failed ASSERT leaves this lambda, not the test, so the remaining cases still run.
         ASSERT_TRUE(r.is_array());
         EXPECT_EQ(feedIds(r), (std::vector<std::string>{"702", "703"})) << "the world's order, not the current one";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = f.get(c.path, c.fields, ann);
    EXPECT_EQ(reply.code(), c.code) << reply.body;
    // Error cases carry a null check, and calling an empty std::function would throw.
    if (c.code.empty() && reply.ok() && c.check) c.check(reply.result());
    // The same request without a token. The unknown topic also gets 21301 here and not 20901, so
    // the session is checked before the topic is looked up.
    EXPECT_EQ(f.get(c.path, c.fields).code(), "21301") << "without a session";
  }
}

TEST_F(ThemeRoutesTest, BannersAndPastTopicsReadAsTheClientsRecordsWithServedPictures) {
  auto banners = f.get("/adstheme/ads", {{"id", "lb"}}, ann);
  ASSERT_TRUE(banners.ok()) << banners.body;
  // Banners are read with setThemeDicInfo and topics with setThemeInfoByDic. The two fill
  // different members: themeImageUrl for a banner, themePic for a topic.
  KRThemeItem first, second;
  first.setThemeDicInfo(banners.result()["info"][0]);
  second.setThemeDicInfo(banners.result()["info"][1]);
  EXPECT_EQ(first.themeID, 1);
  EXPECT_EQ(first.themeTitle, "Now");
  EXPECT_EQ(first.themeActionUrl, "fenro://open_group_topic?tid=701");
  EXPECT_EQ(first.themeOrder, 1);
  EXPECT_EQ(first.themeType, 1);
  EXPECT_EQ(first.themePID, 701);
  EXPECT_EQ(first.themeImageUrl, f.server.baseUrl() + "/adstheme/pic/topic_801.png");
  EXPECT_EQ(second.themeActionUrl, "http://city.example.com/guide");
  EXPECT_FALSE(second.themeImageUrl) << "a picture name that is not a plain name is dropped";

  auto history = f.get("/adstheme/themehistory", {}, ann);
  ASSERT_TRUE(history.ok()) << history.body;
  // 702 has a link and a picture and 703 has neither, so the pair covers both forms of a summary.
  // The fields missing from the reply must stay unset in the record.
  KRThemeItem linked, plain;
  linked.setThemeInfoByDic(history.result()[0]);
  plain.setThemeInfoByDic(history.result()[1]);
  EXPECT_EQ(linked.themeId, "702");
  EXPECT_EQ(linked.themeName, "Before");
  EXPECT_EQ(linked.themeActionUrl, "fenro://open_group_topic?tid=702");
  EXPECT_EQ(linked.themePic, f.server.baseUrl() + "/adstheme/pic/topic_802.png");
  EXPECT_EQ(plain.themeId, "703");
  EXPECT_FALSE(plain.themeActionUrl);
  EXPECT_FALSE(plain.themePic);

  // The image downloader asks without a session.
  httplib::Client host("127.0.0.1", f.server.port());
  // One picture is named by a banner and a topic, the other by the past topic alone, so a past
  // topic's picture has to be served as well.
  for (const std::string& url : {*first.themeImageUrl, *linked.themePic}) {
    // The base address is cut off because the client is already bound to the host and takes a
    // path.
    auto served = host.Get(url.substr(f.server.baseUrl().size()));
    ASSERT_TRUE(served) << url;
    EXPECT_EQ(served->status, 200) << url;
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
    EXPECT_TRUE(isPng(served->body)) << url;
  }
  // Only what a banner or topic names: not another bundle picture, not a way out.
  for (const char* path : {"/adstheme/pic/topic_803.png", "/adstheme/pic/group_tag_outdoor.png",
                           "/adstheme/pic/topic_801", "/adstheme/pic/topic_801@2x.png",
                           "/adstheme/pic/%2E%2E%2Fsecret.png", "/adstheme/pic/"}) {
    // The paths fail for different reasons. "topic_803" is a plain name that no row stores,
    // "topic_801" lacks the suffix, and "@" isn't allowed in a name. The encoded "../secret" fails
    // whether it arrives decoded or not, since "%", "." and "/" are all outside the allowed
    // characters. The last path has no name at all.
    auto refused = host.Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
    EXPECT_FALSE(isPng(refused->body)) << path;
  }
}

TEST_F(ThemeRoutesTest, ATopicGivesItsModulesGroupsAndItsFeedsCutToTheCountsAsked) {
  // Two comments and one like are asked for, fewer than the four and three stored on the circle
  // feed.
  auto reply = topic(ann, {{"id", "701"}, {"cmt_count", "2"}, {"like_count", "1"}});
  ASSERT_TRUE(reply.ok()) << reply.body;
  KRThemeItem item;
  item.setThemeInfoByDic(reply.result());
  EXPECT_EQ(item.themeId, "701");
  EXPECT_EQ(item.themeName, "Now");
  EXPECT_EQ(item.themePic, f.server.baseUrl() + "/adstheme/pic/topic_801.png");
  ASSERT_EQ(item.moduleInfos.size(), 2u);
  const json& groups = item.moduleInfos[0];
  EXPECT_EQ(groups["modulename"], "Groups");
  EXPECT_EQ(groups["pid"], "701");
  // The module names 500, 999 and 501. The unknown one leaves no hole, so "groupInfo" has two
  // entries in the same order.
  EXPECT_EQ(groups["group"], json({"500", "501"})) << "an unknown group is left out";
  ASSERT_EQ(groups["groupInfo"].size(), 2u);
  EXPECT_EQ(groups["groupInfo"][0]["gid"], "500");
  EXPECT_EQ(groups["groupInfo"][0]["name"], "Open");
  EXPECT_EQ(item.moduleInfos[1]["modulename"], "Empty");
  // The reply does send an empty "groupInfo" for this module. It is the client's record that drops
  // it, so this line checks how the record reads the reply.
  EXPECT_FALSE(item.moduleInfos[1].contains("groupInfo")) << "an empty module keeps its title only";

  ASSERT_TRUE(item.dynamic);
  EXPECT_EQ((*item.dynamic)["modulename"], "Feeds");
  // Refers into item, which must outlive the checks below.
  const json& feedData = (*item.dynamic)["feedData"];
  EXPECT_EQ(feedIds(feedData), (std::vector<std::string>{std::to_string(circleFeed), std::to_string(closedFeed),
                                                          std::to_string(openFeeds[3])}))
      << "the topic's order; a key the world did not know is skipped";
  auto circle = feedRecord(feedData[0]);
  EXPECT_EQ(circle->groupId, "0") << "a feed outside groups is the circle's";
  // The totals stay at 4 comments and 3 likes although the lists that come along are cut to 2 and
  // 1.
  EXPECT_EQ(circle->commentCount, 4);
  EXPECT_EQ(circle->likeCount, 3);
  ASSERT_TRUE(circle->comments());
  ASSERT_EQ(circle->comments()->size(), 2u);
  // The comments are c0 to c3. Asking for two gives c2 and c3 in that order, so index 1 is the
  // newest.
  EXPECT_EQ(feedData[0]["comments"][1]["text"], "c3") << "the newest, oldest of them first";
  ASSERT_TRUE(circle->likes());
  EXPECT_EQ(circle->likes()->size(), 1u);
  EXPECT_EQ(feedRecord(feedData[1])->groupId, kClosedGroup);

  // Without counts no comments or likes come along.
  auto bare = topic(ann, {{"id", "701"}});
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare.result()["Dynamic"]["feedData"][0]["comments"].empty());
  EXPECT_TRUE(bare.result()["Dynamic"]["feedData"][0]["likes"].empty());
}

TEST_F(ThemeRoutesTest, TheTimelinePagesTheTopicsGroupsNewestFirstToItsEnd) {
  std::vector<std::string> seen;
  std::string cursor = "0";
  int pages = 0;
  // The limit of ten rounds stops the loop if the cursor never reaches its end.
  for (; pages < 10; ++pages) {
    auto page = f.get("/adstheme/theme/timeline",
                      {{"id", "701"}, {"cursor", cursor}, {"count", "5"}, {"cmt_count", "1"}, {"like_count", "2"}},
                      ann);
    ASSERT_TRUE(page.ok()) << page.body;
    const json& list = page.result()["group_statuses"];
    EXPECT_LE(list.size(), 5u);
    for (const auto& feed : list) {
      seen.push_back(feed.value("id", ""));
      EXPECT_LE(feed["comments"].size(), 1u);
      EXPECT_LE(feed["likes"].size(), 2u);
    }
    const int64_t next = page.result()["next_cursor"].get<int64_t>();
    // Leaves before the increment, so pages counts the pages that had a successor. Thirteen feeds
    // come as 5, 5 and 3, three requests in total, and pages ends at 2.
    if (next == -1) break;
    cursor = std::to_string(next);
  }
  EXPECT_EQ(pages, 2) << "13 feeds in pages of 5";
  // The closed feed was added after the open ones, so it comes first. The open feeds follow in
  // reverse order of adding, which makes 13 ids; comparing the whole list also rules out repeats
  // and gaps between pages.
  std::vector<std::string> expected = {std::to_string(closedFeed)};
  for (auto it = openFeeds.rbegin(); it != openFeeds.rend(); ++it) expected.push_back(std::to_string(*it));
  EXPECT_EQ(seen, expected) << "the groups' feeds merged newest first; the circle feed is in no group";

  auto newest = f.get("/adstheme/theme/timeline", {{"id", "701"}, {"cmt_count", "1"}, {"like_count", "2"}}, ann);
  ASSERT_TRUE(newest.ok());
  // Index 0 is the closed feed, so the newest open feed, the one with comments and likes, is at
  // index 1.
  const json& openNewest = newest.result()["group_statuses"][1];
  ASSERT_EQ(openNewest.value("id", ""), std::to_string(openFeeds.back()));
  EXPECT_EQ(openNewest["comments"].size(), 1u);
  EXPECT_EQ(openNewest["likes"].size(), 2u);
  // The total is not cut along with the list: four are reported and one is sent.
  EXPECT_EQ(openNewest["comments_count"], 4);
}

TEST_F(ThemeRoutesTest, APrivateGroupsFeedsStayWithItsMembers) {
  auto readTopic = [&](const std::string& token) { return feedIds(topic(token, {{"id", "701"}}).result()["Dynamic"]["feedData"]); };
  auto readTimeline = [&](const std::string& token) {
    // A count of 50 is well above the 13 feeds, so one page is enough to compare the two callers.
    return feedIds(f.get("/adstheme/theme/timeline", {{"id", "701"}, {"count", "50"}}, token).result()["group_statuses"]);
  };
  const std::string closed = std::to_string(closedFeed);
  auto contains = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // The member is checked first. It proves that the feed is in both replies, so its absence for bo
  // below is due to the access rule and not to missing data.
  EXPECT_TRUE(contains(readTopic(ann), closed));
  EXPECT_TRUE(contains(readTimeline(ann), closed));
  const auto strangerTopic = readTopic(bo);
  const auto strangerTimeline = readTimeline(bo);
  EXPECT_FALSE(contains(strangerTopic, closed));
  // The topic has three known feeds, and without the closed one the circle feed and the open one
  // remain.
  EXPECT_EQ(strangerTopic.size(), 2u);
  EXPECT_FALSE(contains(strangerTimeline, closed));
  EXPECT_EQ(strangerTimeline.size(), 12u) << "the open group's feeds stay";
}

TEST(ThemeDemoWorldTest, TheDemoBannersTopicsAndPastTopicsAreServed) {
  ServiceHostOptions options;
  base::Error error;
  ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
  test::RouteTestFixture f;
  // Checks the demo world through the host's own seeding, so the feed keys and groups it names
  // have to resolve as they do for a running service.
  ASSERT_TRUE(ServiceHost::seed(*f.store, options.world, options.worldBaseDir));
  registerThemeRoutes(f.server, f.context);
  const std::string token = f.store->openSession("20001").token;
  httplib::Client host("127.0.0.1", f.server.port());
  // An ASSERT in a lambda only leaves the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // when the test should stop.
  auto expectServed = [&](const std::string& url) {
    // rfind with position 0 tests for a prefix. It guards the substr below, which would cut an
    // address on another host at the wrong place.
    ASSERT_EQ(url.rfind(f.server.baseUrl(), 0), 0u) << url;
    auto served = host.Get(url.substr(f.server.baseUrl().size()));
    ASSERT_TRUE(served) << url;
    EXPECT_EQ(served->status, 200) << url;
    EXPECT_TRUE(isPng(served->body)) << url;
  };

  auto ads = f.get("/adstheme/ads", {{"id", "app_lb_1"}}, token);
  ASSERT_TRUE(ads.ok()) << ads.body;
  ASSERT_EQ(ads.result()["info"].size(), 3u);
  KRThemeItem topicBanner, webBanner, sportBanner;
  topicBanner.setThemeDicInfo(ads.result()["info"][0]);
  webBanner.setThemeDicInfo(ads.result()["info"][1]);
  sportBanner.setThemeDicInfo(ads.result()["info"][2]);
  EXPECT_EQ(topicBanner.themeActionUrl, "fenro://open_group_topic?tid=801");
  // The next line dereferences the optional, so its absence has to stop the test here.
  ASSERT_TRUE(webBanner.themeActionUrl);
  EXPECT_TRUE(LinkPages::page(*f.store, *webBanner.themeActionUrl)) << "the web banner's page is one the proxy serves";
  EXPECT_EQ(sportBanner.themeActionUrl, "fenro://open_group_topic?tid=804");
  EXPECT_EQ(sportBanner.themeTitle, "周末运动打卡");
  for (const auto* banner : {&topicBanner, &webBanner, &sportBanner}) {
    ASSERT_TRUE(banner->themeImageUrl);
    ASSERT_NO_FATAL_FAILURE(expectServed(*banner->themeImageUrl));
  }

  auto current = f.get("/adstheme/theme", {{"id", "801"}, {"cmt_count", "10"}, {"like_count", "10"}}, token);
  ASSERT_TRUE(current.ok()) << current.body;
  KRThemeItem topic;
  topic.setThemeInfoByDic(current.result());
  EXPECT_EQ(topic.themeName, "周末去哪儿");
  ASSERT_EQ(topic.moduleInfos.size(), 2u);
  EXPECT_EQ(topic.moduleInfos[0]["modulename"], "热门户外群");
  EXPECT_EQ(topic.moduleInfos[0]["groupInfo"].size(), 4u);
  EXPECT_EQ(topic.moduleInfos[1]["modulename"], "城市生活");
  EXPECT_EQ(topic.moduleInfos[1]["groupInfo"].size(), 2u);
  ASSERT_TRUE(topic.dynamic);
  EXPECT_EQ((*topic.dynamic)["modulename"], "专题动态");
  const json& feedData = (*topic.dynamic)["feedData"];
  EXPECT_EQ(feedData.size(), 10u);
  size_t circle = 0, pictured = 0;
  for (const auto& dict : feedData) {
    auto feed = feedRecord(dict);
    // The comparison adds 0 or 1. After the loop this holds the number of feeds from outside
    // groups, which carry group id "0".
    circle += feed->groupId == "0";
    pictured += feed->picIds && !feed->picIds->empty();
    EXPECT_LE(dict["likes"].size(), 10u);
  }
  EXPECT_GE(circle, 1u);
  EXPECT_GE(pictured, 5u);
  ASSERT_TRUE(topic.themePic);
  ASSERT_NO_FATAL_FAILURE(expectServed(*topic.themePic));

  std::set<std::string> timeline;
  auto first = f.get("/adstheme/theme/timeline", {{"id", "801"}, {"cursor", "0"}, {"count", "10"}}, token);
  ASSERT_TRUE(first.ok()) << first.body;
  EXPECT_EQ(first.result()["group_statuses"].size(), 10u);
  const int64_t next = first.result()["next_cursor"].get<int64_t>();
  // A positive cursor means there is more to read; the end is marked by -1, as the second page
  // shows.
  ASSERT_GT(next, 0) << "the demo topic's groups fill more than a page";
  auto second = f.get("/adstheme/theme/timeline", {{"id", "801"}, {"cursor", std::to_string(next)}, {"count", "10"}},
                      token);
  ASSERT_TRUE(second.ok()) << second.body;
  // Two pages of ten must reach the end, so the topic's groups may hold at most 20 feeds readable
  // by this user. Adding demo feeds beyond that breaks this line.
  EXPECT_EQ(second.result()["next_cursor"], -1);
  for (const auto* page : {&first, &second})
    for (const auto& id : feedIds(page->result()["group_statuses"])) timeline.insert(id);
  // The topic's chosen feeds and its groups' timeline must not overlap. A demo feed picked for the
  // topic therefore can't come from the first 20 of its own groups' feeds.
  for (const auto& id : feedIds(feedData)) EXPECT_FALSE(timeline.count(id)) << "no topic feed twice on the page";

  // The third banner's topic: current too, its strips and feeds from the demo groups and feeds.
  auto sport = f.get("/adstheme/theme", {{"id", "804"}, {"cmt_count", "10"}, {"like_count", "10"}}, token);
  ASSERT_TRUE(sport.ok()) << sport.body;
  KRThemeItem sportTopic;
  sportTopic.setThemeInfoByDic(sport.result());
  EXPECT_EQ(sportTopic.themeName, "周末运动打卡");
  ASSERT_EQ(sportTopic.moduleInfos.size(), 2u);
  EXPECT_EQ(sportTopic.moduleInfos[0]["groupInfo"].size(), 3u);
  EXPECT_EQ(sportTopic.moduleInfos[1]["groupInfo"].size(), 2u);
  ASSERT_TRUE(sportTopic.dynamic);
  EXPECT_EQ((*sportTopic.dynamic)["feedData"].size(), 4u) << "every feed the topic names has a key in the world";
  ASSERT_TRUE(sportTopic.themePic);
  ASSERT_NO_FATAL_FAILURE(expectServed(*sportTopic.themePic));
  auto sportTimeline = f.get("/adstheme/theme/timeline", {{"id", "804"}, {"cursor", "0"}, {"count", "10"}}, token);
  ASSERT_TRUE(sportTimeline.ok()) << sportTimeline.body;
  EXPECT_FALSE(sportTimeline.result()["group_statuses"].empty());
  // Both 801 and 804 are current, so the stored position decides, and that follows the order of
  // the topics in the world.
  auto unnamed = f.get("/adstheme/theme", {}, token);
  ASSERT_TRUE(unnamed.ok()) << unnamed.body;
  EXPECT_EQ(unnamed.result()["id"], "801") << "the first current topic stays the one shown when none is named";

  auto history = f.get("/adstheme/themehistory", {}, token);
  ASSERT_TRUE(history.ok()) << history.body;
  ASSERT_EQ(history.result().size(), 2u) << "a current topic is not a past one";
  KRThemeItem linked, plain;
  linked.setThemeInfoByDic(history.result()[0]);
  plain.setThemeInfoByDic(history.result()[1]);
  EXPECT_EQ(linked.themeId, "802");
  EXPECT_EQ(linked.themeActionUrl, "fenro://open_group_topic?tid=802");
  EXPECT_EQ(plain.themeId, "803");
  EXPECT_FALSE(plain.themeActionUrl);
  for (const auto* past : {&linked, &plain}) {
    // A past topic can be opened by its id: the lookup by id doesn't look at the past mark, which
    // matters just for choosing the current topic and for the history list.
    auto shown = f.get("/adstheme/theme", {{"id", *past->themeId}}, token);
    ASSERT_TRUE(shown.ok()) << shown.body;
    EXPECT_EQ(shown.result()["themename"], *past->themeName);
    EXPECT_FALSE(shown.result()["Dynamic"]["feedData"].empty());
    ASSERT_TRUE(past->themePic);
    expectServed(*past->themePic);
  }
}

}  // namespace theme_routes_test
}  // namespace parlix::service
