// Finding groups and places over HTTP: categories with their icons and hot tags, nearby
// bands by distance and their pages, search by tag and keyword, and places
// around a position.

#include <gtest/gtest.h>

#include <httplib.h>

#include <set>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "service/ApiServer.h"
#include "service/GroupFindRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceHost.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace group_find_routes_test {

using nlohmann::json;

// The caller stands at this place; the groups lie north of it.
constexpr double kLat = 40.0;
// Caller and placed groups share this longitude, so a distance depends on the difference in
// latitude alone.
constexpr double kLon = 116.4;

// Each test gets a temporary store and a running server of its own, filled with the same few
// groups. The ids createGroup returns are kept in members, so a test names the groups it expects
// instead of counting on fixed ids. Requests go over real HTTP to whatever port the server took.
class GroupFindRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    // A failed ASSERT leaves SetUp and gtest then skips the test body, so the null store is not
    // dereferenced further down.
    ASSERT_TRUE(context_->store);
    registerUserRoutes(server_, context_);
    registerGroupFindRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
    auto& store = *context_->store;
    store.putAccount({"u1001", "pw", "1001"});
    store.putUser("1001", {{"id", "1001"}});
    // The session is opened directly in the store, so these tests need no sign-in request to get a
    // token.
    token_ = store.openSession("1001").token;
    // About 0.5, 3, 12 and 50 km away (0.009° of latitude is 1 km).
    near_ = placed("晨跑团", 0.0045, {{"category", "运动"}});
    // Has no category, just the tag 骑行. That is also a sub-tag of 户外, so this group shows whether
    // filing by sub-tag works.
    mid_ = placed("望京骑行", 0.027, {{"tags", json::array({"骑行"})}});
    // The one group with an introduction. 六点 stands there and in no name, so a search for it has
    // to read introductions.
    far_ = placed("奥森跑步", 0.108, {{"category", "运动"}, {"intra", "每天早上六点"}});
    farthest_ = placed("远郊爬山", 0.45, {{"category", "户外"}});
    // cat2 1 makes it a union. At 0.001° (about 110 m) it is nearer than every other public group,
    // so a list that wrongly let unions in would show it first.
    unionId_ = placed("跑步联盟", 0.001, {{"category", "运动"}, {"cat2", 1}});
    store.createGroup("1001", {{"name", "私密跑步"}, {"cat1", 1}, {"category", "运动"}});
    // A private union is found by nobody, by tag, keyword or category.
    store.createGroup("1001", {{"name", "私密跑步联盟"}, {"cat1", 1}, {"cat2", 1}, {"category", "运动"},
                               {"geo", {{"latitude", kLat}, {"longitude", kLon}}}});
    // Public but without a position: it must be absent from the distance bands, yet come last in
    // searches sorted by distance.
    unplaced_ = store.createGroup("1001", {{"name", "无地点跑步"}, {"cat1", 2}, {"category", "运动"}});
  }

  // Creates a public group (cat1 2) `north` degrees north of the caller. Keys in `extra` replace
  // the defaults, because update() overwrites what is already there.
  std::string placed(const std::string& name, double north, json extra) {
    json info = {{"name", name}, {"cat1", 2}, {"geo", {{"latitude", kLat + north}, {"longitude", kLon}}}};
    info.update(extra);
    return context_->store->createGroup("1001", info);
  }

  // Sends a signed-in GET and returns the reply's "result", or null when no reply came or the key
  // is absent. It returns a value, so it can't use ASSERT; a wrong apistatus is recorded as a
  // failure and the test goes on. A body that isn't a JSON object makes value() throw, which also
  // fails the test.
  json get(const std::string& path, httplib::Params params, bool here = true) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    if (here) {
      // Params is a multimap, so emplace adds a second entry instead of replacing one. A test that
      // gives its own position should pass `here` as false.
      params.emplace("latitude", std::to_string(kLat));
      params.emplace("longitude", std::to_string(kLon));
    }
    auto r = c.Get(path, params, {{"Authorization", "MAuth " + token_}});
    if (!r) return nullptr;
    json body = base::json::parse(r->body).value_or(nullptr);
    EXPECT_EQ(body.value("apistatus", 0), 1) << path << ": " << r->body;
    return body.value("result", json());
  }

  // Keeps the order of the list, so comparing the result checks the sorting as well as the
  // membership. A null list gives no gids.
  static std::vector<std::string> gidsOf(const json& list) {
    std::vector<std::string> gids;
    for (const auto& g : list) gids.push_back(base::json::stringForKey(g, "gid"));
    return gids;
  }

  // Declared before server_, so it is destroyed after it: the fixture still holds the context
  // while the server shuts down.
  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::string token_;
  std::string near_, mid_, far_, farthest_, unionId_, unplaced_;
};

TEST_F(GroupFindRoutesTest, CategoriesCarryIconsAndSubTagsAndHotTagsAreTexts) {
  json tags = get("/group/tags", {}, false);
  ASSERT_TRUE(tags.is_array());
  ASSERT_GE(tags.size(), 6u);
  // A plain client without the Authorization header: the pictures have to be served without a
  // session.
  httplib::Client host("127.0.0.1", server_.port());
  host.set_read_timeout(5, 0);
  // Compares the eight signature bytes every PNG starts with. A shorter or empty body compares
  // unequal rather than throwing.
  auto isPng = [](const std::string& body) { return body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; };
  std::set<std::string> icons;
  for (const auto& c : tags) {
    EXPECT_FALSE(base::json::stringForKey(c, "name").empty());
    const std::string icon = base::json::stringForKey(c, "icon");
    // The icon is a path relative to the host, which is why the request below puts the slash in
    // front of it.
    EXPECT_TRUE(!icon.empty() && icon.front() != '/' && icon.find("..") == std::string::npos) << icon;
    ASSERT_TRUE(c["child"].is_array());
    EXPECT_FALSE(c["child"].empty());
    // The picture host serves it, drawn with the bundle's pictures.
    auto served = host.Get("/" + icon);
    ASSERT_TRUE(served) << icon;
    EXPECT_EQ(served->status, 200) << icon;
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
    EXPECT_TRUE(isPng(served->body)) << icon;
    // Collects the picture bytes, not the paths: two categories served the same picture would
    // leave one entry and make the count below too small.
    icons.insert(served->body);
  }
  EXPECT_EQ(icons.size(), tags.size()) << "each category has its own icon";
  // The places' categories have theirs, asked for by their encoded names.
  for (const char* category : {"小区", "商务写字楼", "学校", "公园"}) {
    // The names are Chinese, so their UTF-8 bytes have to be percent-encoded before they can stand
    // in a request path.
    auto served = host.Get("/poi/icon/" + base::percentEncode(category, base::CharacterSet::urlPathAllowed()) + ".png");
    ASSERT_TRUE(served) << category;
    EXPECT_EQ(served->status, 200) << category;
    EXPECT_TRUE(isPng(served->body)) << category;
    icons.insert(served->body);
  }
  // Four more distinct pictures: the place icons differ from each other and from every group
  // category's icon.
  EXPECT_EQ(icons.size(), tags.size() + 4);
  // Only the paths the categories name: not another bundle picture, not a way out of the folder.
  for (const char* path : {"/group/tags/group_tag_outdoor@2x.png", "/group/tags/more.png",
                           "/group/tags/%2E%2E/%2E%2E/settings.json", "/group/tags/",
                           "/poi/icon/%E5%9C%B0%E9%93%81.png", "/poi/icon/poi_icon_home@2x.png"}) {
    auto refused = host.Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
    // The body is checked besides the status, so a 404 that still carried the picture would fail.
    EXPECT_FALSE(isPng(refused->body)) << path;
  }
  json hot = get("/group/hot/tags", {}, false);
  ASSERT_TRUE(hot.is_array());
  ASSERT_FALSE(hot.empty());
  EXPECT_TRUE(hot[0].is_string());
}

TEST_F(GroupFindRoutesTest, CategoriesWithTheirGroupsOrUnionsComePageByPage) {
  auto names = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(base::json::stringForKey(item, "name"));
    return out;
  };
  // A group is filed by its category or by one of the category's sub-tags; private groups and
  // unions stay out of the groups' pages.
  json first = get("/search/group/alltags", {{"page", "-1"}, {"count", "1"}, {"type", "0"}}, false);
  // Pages count categories here, not groups. Page -1 is answered like the first page, and with a
  // count of 1 it holds one category and names 2 as the next page.
  ASSERT_TRUE(first["tags"].is_array());
  ASSERT_EQ(first["tags"].size(), 1u);
  const json outdoor = first["tags"][0];
  EXPECT_EQ(base::json::stringForKey(outdoor, "name"), "户外");
  EXPECT_EQ(base::json::stringForKey(outdoor, "icon"), "group/tags/outdoor.png");
  EXPECT_EQ(names(outdoor["child"]), (std::vector<std::string>{"爬山", "徒步", "骑行"}));
  // mid_ is filed here through its tag 骑行 and farthest_ through its category. No position was
  // sent, and they come in the order they were created.
  EXPECT_EQ(gidsOf(outdoor["group"]), (std::vector<std::string>{mid_, farthest_}));
  EXPECT_EQ(first["nextCursor"], 2);

  json second = get("/search/group/alltags", {{"page", "2"}, {"count", "1"}, {"type", "0"}}, false);
  ASSERT_EQ(second["tags"].size(), 1u);
  EXPECT_EQ(base::json::stringForKey(second["tags"][0], "name"), "运动");
  // unplaced_ is listed too, since filing by category needs no position. 私密跑步 has the same
  // category but is private (cat1 1), so it stays out.
  EXPECT_EQ(gidsOf(second["tags"][0]["group"]), (std::vector<std::string>{near_, far_, unplaced_}));
  EXPECT_EQ(second["nextCursor"], -1) << "categories without groups are left out";

  // Type 1 turns the listing to unions. Both unions are in 运动, but one is private, which leaves a
  // single category with a single entry.
  json unions = get("/search/group/alltags", {{"page", "-1"}, {"count", "5"}, {"type", "1"}}, false);
  ASSERT_EQ(unions["tags"].size(), 1u);
  EXPECT_EQ(gidsOf(unions["tags"][0]["group"]), (std::vector<std::string>{unionId_}));
  EXPECT_EQ(unions["nextCursor"], -1);

  // Two categories have groups, so at one per page the third page is already past the end: an
  // empty list and no further cursor.
  json past = get("/search/group/alltags", {{"page", "3"}, {"count", "1"}, {"type", "0"}}, false);
  EXPECT_TRUE(past["tags"].empty());
  EXPECT_EQ(past["nextCursor"], -1);
}

TEST_F(GroupFindRoutesTest, NearbyGroupsComeInDistanceBandsPageByPage) {
  json first = get("/recommend/groups/group_nearby", {{"page", "1"}, {"count", "20"}});
  ASSERT_TRUE(first.is_array());
  struct Expected {
    std::string title;
    // The band's upper limit in metres; 0 marks the last band, which has no limit.
    double distance;
    std::vector<std::string> gids;
  };
  // The union is a public group with a place too; private and unplaced groups are not listed.
  const std::vector<Expected> bands = {{"1公里以内", 1000, {unionId_, near_}},
                                       {"5公里以内", 5000, {mid_}},
                                       {"20公里以内", 20000, {far_}},
                                       {"更远的群组", 0, {farthest_}}};
  // Fatal on purpose: the loop below indexes the reply by the expected bands, so the sizes must
  // agree first.
  ASSERT_EQ(first.size(), bands.size()) << first.dump();
  for (size_t i = 0; i < bands.size(); ++i) {
    EXPECT_EQ(base::json::stringForKey(first[i], "title"), bands[i].title);
    EXPECT_EQ(base::json::doubleForKey(first[i], "distance"), bands[i].distance);
    EXPECT_EQ(gidsOf(first[i]["groups"]), bands[i].gids) << bands[i].title;
  }
  // mid_ lies 0.027° north, and at about 111.2 km per degree that is roughly 3002 m. The tolerance
  // leaves room for a slightly different earth radius.
  EXPECT_NEAR(base::json::doubleForKey(first[1]["groups"][0], "distance"), 3000, 50);

  // Pages of two: the second page starts where the first left off, in the band it continues.
  json page1 = get("/recommend/groups/group_nearby", {{"page", "1"}, {"count", "2"}});
  json page2 = get("/recommend/groups/group_nearby", {{"page", "2"}, {"count", "2"}});
  // Five groups in twos make three pages: the union and near_, then mid_ and far_, then farthest_.
  // Page 4 is therefore the second one past the end.
  json page4 = get("/recommend/groups/group_nearby", {{"page", "4"}, {"count", "2"}});
  ASSERT_EQ(page1.size(), 1u);
  EXPECT_EQ(gidsOf(page1[0]["groups"]), (std::vector<std::string>{unionId_, near_}));
  // mid_ at 3 km and far_ at 12 km fall into different bands, so a page of two groups comes back
  // as two bands.
  ASSERT_EQ(page2.size(), 2u);
  EXPECT_EQ(base::json::stringForKey(page2[0], "title"), "5公里以内");
  EXPECT_EQ(page4, json::array()) << "an empty list past the last page";
}

TEST_F(GroupFindRoutesTest, TagAndKeywordSearchesFindPublicGroupsNearestFirst) {
  struct Case {
    const char* what;
    std::string path;
    httplib::Params params;
    // Whether get() adds the caller's position. With it the results are expected nearest first,
    // without it in stored order.
    bool here;
    std::vector<std::string> expected;
    int64_t nextCursor;
  };
  // The paged rows belong together: 运动 without unions has three groups, so a count of 2 gives
  // near_ and far_ with cursor 2, then unplaced_ with -1. The tag 跑步 finds near_ through its
  // category's sub-tags, while the keyword 跑步 doesn't, because 晨跑团 holds just 跑.
  const Case cases[] = {
      {"a category name finds its groups, unions left out",
       "/search/group/by_tag",
       {{"tag", "运动"}, {"page", "1"}, {"count", "20"}, {"cat2", "0"}},
       true,
       {near_, far_, unplaced_},
       -1},
      {"a sub-tag finds the category's groups", "/search/group/by_tag", {{"tag", "跑步"}, {"cat2", "0"}}, true,
       {near_, far_, unplaced_}, -1},
      {"a group's own tag and a category's sub-tag", "/search/group/by_tag", {{"tag", "骑行"}}, true,
       {mid_, farthest_}, -1},
      {"without cat2 unions are found too", "/search/group/by_tag", {{"tag", "运动"}}, true,
       {unionId_, near_, far_, unplaced_}, -1},
      {"paged", "/search/group/by_tag", {{"tag", "运动"}, {"cat2", "0"}, {"page", "1"}, {"count", "2"}}, true,
       {near_, far_}, 2},
      {"the last page", "/search/group/by_tag", {{"tag", "运动"}, {"cat2", "0"}, {"page", "2"}, {"count", "2"}}, true,
       {unplaced_}, -1},
      {"a keyword in names and introductions", "/search/data", {{"type", "group"}, {"key", "跑"}}, true,
       {unionId_, near_, far_, unplaced_}, -1},
      {"an introduction", "/search/data", {{"type", "group"}, {"key", "六点"}}, true, {far_}, -1},
      {"without a position in stored order", "/search/data", {{"type", "group"}, {"key", "跑步"}}, false,
       {far_, unionId_, unplaced_}, -1},
      {"nothing found", "/search/data", {{"type", "group"}, {"key", "不存在"}}, true, {}, -1},
      {"cat2 1 lists unions only", "/search/group/by_tag", {{"tag", "运动"}, {"cat2", "1"}}, true, {unionId_}, -1},
      {"unions found without a position", "/search/group/by_tag",
       {{"tag", "跑步"}, {"cat2", "1"}, {"page", "1"}, {"count", "20"}}, false, {unionId_}, -1},
      {"no union past the last page", "/search/group/by_tag", {{"tag", "运动"}, {"cat2", "1"}, {"page", "2"}}, false,
       {}, -1},
      {"a keyword finds public unions only", "/search/data",
       {{"type", "union_group"}, {"key", "跑"}, {"page", "1"}, {"count", "20"}}, false, {unionId_}, -1},
      {"a union keyword that names only groups", "/search/data", {{"type", "union_group"}, {"key", "六点"}}, false,
       {}, -1},
  };
  for (const auto& c : cases) {
    json reply = get(c.path, c.params, c.here);
    // These replies are nested: get() has taken off the outer "result", and the list lies in an
    // inner one beside nextCursor.
    EXPECT_EQ(gidsOf(reply["result"]), c.expected) << c.what;
    EXPECT_EQ(base::json::int64ForKey(reply, "nextCursor"), c.nextCursor) << c.what;
  }
}

TEST_F(GroupFindRoutesTest, ATagSearchOfAnUnknownKindIsRefused) {
  // Uses its own client because get() records a failure for any reply that isn't a success.
  httplib::Client c("127.0.0.1", server_.port());
  for (const char* cat2 : {"2", "-1", "union"}) {
    auto r = c.Get("/search/group/by_tag", {{"tag", "运动"}, {"cat2", cat2}}, {{"Authorization", "MAuth " + token_}});
    ASSERT_TRUE(r);
    json body = base::json::parse(r->body).value_or(nullptr);
    // The fallback is 1, the success value, so a reply without an apistatus fails here instead of
    // passing as a refusal.
    EXPECT_NE(body.value("apistatus", 1), 1) << cat2;
    EXPECT_EQ(body["result"].value("error_code", ""), std::string(kErrorBadParameter)) << cat2;
  }
}

TEST_F(GroupFindRoutesTest, PlacesAreListedByDistanceAndFilteredByKeywordRangeAndCategory) {
  // Positions as older data holds them: text, bad text, none.
  seedPlaces(*context_->store, json{{"places", json::parse(R"([
      {"poiid": "P1001", "title": "望京花园", "address": "北京市朝阳区望京西路", "category": "小区", "lat": 39.996, "lon": 116.47},
      {"poiid": "P1002", "title": "方恒国际中心", "address": "北京市朝阳区阜通东大街6号", "category": "商务写字楼", "lat": "39.989", "lon": "116.481"},
      {"poiid": "P1003", "title": "北京中学", "address": "北京市朝阳区望京北路", "category": "学校", "lat": 40.003, "lon": 116.476},
      {"poiid": "P1004", "title": "奥林匹克森林公园", "address": "北京市朝阳区科荟路", "category": "公园", "lat": 40.017, "lon": 116.39},
      {"poiid": "P1005", "title": "国贸大厦", "address": "北京市朝阳区建国门外大街1号", "category": "商务写字楼", "lat": 39.9087, "lon": 116.4597},
      {"poiid": "P1006", "title": "清华大学", "address": "北京市海淀区双清路30号", "category": "学校", "lat": 40.0, "lon": 116.326},
      {"poiid": "P1007", "title": "回龙观小区", "address": "北京市昌平区回龙观", "category": "小区", "lat": 40.07, "lon": 116.33},
      {"poiid": "P1008", "title": "香山公园", "address": "北京市海淀区买卖街40号", "category": "公园", "lat": 39.992, "lon": 116.188},
      {"poiid": "P1009", "title": "望京坏坐标", "address": "北京市朝阳区", "category": "小区", "lat": "39.99abc", "lon": "116.47"},
      {"poiid": "P1010", "title": "望京无坐标", "address": "北京市朝阳区", "category": "小区"},
      {"poiid": "P1011", "title": "望京越界", "address": "北京市朝阳区", "category": "小区", "lat": 95, "lon": 116.47}
  ])")}}, "");
  // The caller stands in Wangjing.
  auto titles = [&](httplib::Params params) {
    // Every query gets the position of 望京花园, so that place is at distance 0 and leads each list it
    // belongs to.
    params.emplace("latitude", "39.996");
    params.emplace("longitude", "116.47");
    httplib::Client c("127.0.0.1", server_.port());
    auto r = c.Get("/recommend/pois/nearby", params, {{"Authorization", "MAuth " + token_}});
    std::vector<std::string> found;
    if (!r) return found;
    json body = base::json::parse(r->body).value_or(nullptr);
    for (const auto& p : body["result"]["pois"]) found.push_back(base::json::stringForKey(p, "title"));
    return found;
  };
  // From the caller, 北京中学 is about 0.9 km away, 方恒国际中心 1.2, 奥林匹克森林公园 7.2, 国贸大厦 9.7, 清华大学 12.3,
  // 回龙观小区 14.5 and 香山公园 24 km. So a range of 1500 m keeps three places, and 20000 m drops 香山公园
  // although it matches 公园.
  struct Case {
    const char* what;
    httplib::Params params;
    std::vector<std::string> expected;
  } cases[] = {
      {"the nearest first", {{"page", "1"}, {"count", "3"}}, {"望京花园", "北京中学", "方恒国际中心"}},
      {"the next page", {{"page", "2"}, {"count", "3"}}, {"奥林匹克森林公园", "国贸大厦", "清华大学"}},
      {"one category", {{"wb_category", "学校"}}, {"北京中学", "清华大学"}},
      {"an empty category keeps all", {{"wb_category", ""}, {"count", "1"}}, {"望京花园"}},
      {"a keyword within the range", {{"q", "公园"}, {"range", "20000"}}, {"奥林匹克森林公园"}},
      {"a keyword beyond the range", {{"q", "香山"}, {"range", "20000"}}, {}},
      {"a keyword in the address", {{"q", "建国门"}, {"range", "20000"}}, {"国贸大厦"}},
      {"no keyword within a given range", {{"range", "1500"}}, {"望京花园", "北京中学", "方恒国际中心"}},
      {"a keyword is plain text, not a pattern", {{"q", "%"}, {"range", "20000"}}, {}},
      {"a keyword with SQL in it", {{"q", "' OR 1=1 --"}, {"range", "20000"}}, {}},
      {"a position kept as text is read", {{"q", "方恒"}, {"range", "20000"}}, {"方恒国际中心"}},
      {"a bad, missing or impossible position is left out", {{"q", "坐标"}, {"range", "20000"}}, {}},
      {"beyond the last page", {{"page", "4"}, {"count", "3"}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(c.params), c.expected) << c.what;
  // 坐标 in the table above matches the places with bad or absent coordinates. The one at latitude
  // 95, beyond the pole, has to be searched by its own title.
  EXPECT_EQ(titles({{"q", "越界"}, {"range", "20000"}}), std::vector<std::string>{});

  // Distances are whole metres; every place keeps its id.
  {
    httplib::Client c("127.0.0.1", server_.port());
    auto r = c.Get("/recommend/pois/nearby", {{"latitude", "39.996"}, {"longitude", "116.47"}, {"count", "20"}},
                   {{"Authorization", "MAuth " + token_}});
    ASSERT_TRUE(r);
    json body = base::json::parse(r->body).value_or(nullptr);
    // Eleven places were seeded and three have no usable position. Without a keyword, category or
    // range, the other eight are all listed.
    ASSERT_EQ(body["result"]["pois"].size(), 8u);
    for (const auto& p : body["result"]["pois"]) {
      EXPECT_TRUE(p["distance"].is_number_integer()) << p.dump();
      EXPECT_FALSE(base::json::stringForKey(p, "poiid").empty()) << p.dump();
    }
    // 0.007° of latitude is about 778 m, and 0.006° of longitude at this latitude about 511 m;
    // together that makes 931 m in a straight line.
    EXPECT_EQ(body["result"]["pois"][1]["distance"], 931) << "北京中学 from 望京花园";
  }

  // Only a signed-in caller is answered.
  httplib::Client c("127.0.0.1", server_.port());
  // Tries both ways of not being signed in: no header at all, and a well-formed header with an
  // unknown token.
  for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Authorization", "MAuth nope"}}}) {
    auto refused = c.Get("/recommend/pois/nearby", {{"latitude", "39.996"}, {"longitude", "116.47"}}, headers);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    // 望京花园 stands exactly at the requested position, so it would be the first place to show up if
    // the refusal carried any results.
    EXPECT_EQ(refused->body.find("望京花园"), std::string::npos);
  }
}

TEST_F(GroupFindRoutesTest, TheDemoNeighbourhoodFillsThreePagesOfPlaces) {
  // Read from the source tree, so the page sizes below depend on the demo file: adding or removing
  // a place there means changing them here.
  auto text = base::file::readString(std::string(PARLIX_SOURCE_DIR) + "/service/demo-world.json");
  ASSERT_TRUE(text);
  seedPlaces(*context_->store, base::json::parse(*text).value_or(nullptr), "");
  httplib::Client c("127.0.0.1", server_.port());
  std::vector<size_t> sizes;
  std::set<std::string> ids;
  for (const char* page : {"1", "2", "3", "4"}) {
    auto r = c.Get("/recommend/pois/nearby",
                   {{"latitude", "39.996"}, {"longitude", "116.47"}, {"page", page}, {"count", "20"}},
                   {{"Authorization", "MAuth " + token_}});
    ASSERT_TRUE(r);
    json body = base::json::parse(r->body).value_or(nullptr);
    sizes.push_back(body["result"]["pois"].size());
    // Ids from all pages go into one set. 20 + 20 + 13 is 53, so 53 distinct ids mean that no
    // place was repeated on a later page.
    for (const auto& p : body["result"]["pois"]) ids.insert(base::json::stringForKey(p, "poiid"));
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 13, 0}));
  EXPECT_EQ(ids.size(), 53u) << "no place twice, positions kept as text included";
}

TEST_F(GroupFindRoutesTest, RecommendedGroupsLeaveOutUnionsAndPrivateGroups) {
  json nearby = get("/group/recommend/group", {{"count", "50"}});
  // The union would come first by distance, so near_ at the head shows it was left out. The count
  // of 50 is larger than the number of groups, which makes this the complete list.
  EXPECT_EQ(gidsOf(nearby["groups"]), (std::vector<std::string>{near_, mid_, far_, farthest_, unplaced_}));
  // Without a position there is no distance order to check, so just the limit is tested: five
  // groups qualify and two come back.
  json anywhere = get("/group/recommend/group", {{"count", "2"}}, false);
  EXPECT_EQ(anywhere["groups"].size(), 2u);
}

// The service seeded with the demo world, signed in as its first account.
class GroupFindDemoWorldTest : public ::testing::Test {
 protected:
  // readWorld fills the options with the world and its base directory, and seed writes them into
  // the fixture's store. The session is opened last, for an account the seeded world is expected
  // to hold.
  void SetUp() override {
    ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options, &error)) << error.description;
    ASSERT_TRUE(ServiceHost::seed(*f.store, options.world, options.worldBaseDir));
    registerGroupFindRoutes(f.server, f.context);
    token = f.store->openSession("20001").token;
  }
  test::RouteTestFixture f;
  std::string token;
};

// The discovery tab asks for featured unions by the tag "群联盟", page 1 of 3.
TEST_F(GroupFindDemoWorldTest, TheDemoWorldHasAUnionFoundByTheFeaturedUnionsTag) {
  // Sent without cat2, so ordinary groups could be found as well; the loop below then shows that
  // unions alone carry this tag.
  auto featured = f.get("/search/group/by_tag", {{"page", "1"}, {"count", "3"}, {"tag", "群联盟"}}, token);
  ASSERT_TRUE(featured.ok()) << featured.body;
  const json& found = featured.result()["result"];
  // An empty list would let the loop pass without checking anything.
  ASSERT_FALSE(found.empty());
  ASSERT_LE(found.size(), 3u);
  bool outdoorUnion = false;
  for (const auto& group : found) {
    // An absent cat2 reads as 0, which counts as an ordinary group and fails.
    EXPECT_EQ(base::json::intForKey(group, "cat2", 0), 1) << group.dump() << ": only unions carry the tag";
    outdoorUnion |= base::json::stringForKey(group, "gid") == "300010";
  }
  EXPECT_TRUE(outdoorUnion) << found.dump();
  // The same tag limited to ordinary groups must find nothing, which checks the cat2 filter from
  // the other side.
  auto groupsOnly = f.get("/search/group/by_tag", {{"tag", "群联盟"}, {"cat2", "0"}}, token);
  ASSERT_TRUE(groupsOnly.ok()) << groupsOnly.body;
  EXPECT_TRUE(groupsOnly.result()["result"].empty());
}

// The hot tab of the groups nearby asks for the tag "热门", with or without a position.
TEST_F(GroupFindDemoWorldTest, TheDemoWorldHasHotGroupsWithAndWithoutAPosition) {
  const struct {
    const char* what;
    test::RouteTestFixture::Fields query;
  } cases[] = {
      {"no position", {{"tag", "热门"}, {"count", "20"}, {"cat2", "0"}}},
      {"in Wangjing", {{"tag", "热门"}, {"count", "20"}, {"cat2", "0"}, {"latitude", "39.99"}, {"longitude", "116.47"}}},
  };
  for (const auto& c : cases) {
    // Adds the case's name to any failure inside the loop, since both cases run through the same
    // lines.
    SCOPED_TRACE(c.what);
    auto hot = f.get("/search/group/by_tag", c.query, token);
    ASSERT_TRUE(hot.ok()) << hot.body;
    const json& found = hot.result()["result"];
    // A lower limit rather than an exact number, so hot groups can be added to the demo world
    // without touching this test.
    EXPECT_GE(found.size(), 4u) << hot.body;
    for (const auto& group : found) {
      EXPECT_NE(base::json::intForKey(group, "cat2", 0), 1) << group.dump() << ": no union among groups";
      // cat1 falls back to 0, so a group that doesn't state it fails too; an absent cat2 above is
      // accepted as an ordinary group.
      EXPECT_EQ(base::json::intForKey(group, "cat1", 0), 2) << group.dump() << ": only public groups";
    }
  }
}

}  // namespace group_find_routes_test
}  // namespace parlix::service
