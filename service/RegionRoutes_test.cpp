// The region tree: countries with or without their provinces inline, a
// region's children and a region by its code, codes kept as text.

#include "service/RegionRoutes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace region_routes_test {

using nlohmann::json;

// Holds one case of each kind: an inline country, a country without the mark, a province without
// cities, a code with a leading zero, and a last entry without a code that must never show up.
json tree() {
  return {{"regions",
           json::array({{{"code", "1"},
                         {"name", "中国"},
                         {"fullname", "中国"},
                         {"inline", true},
                         {"children", json::array({{{"code", "110000"},
                                                    {"name", "北京"},
                                                    {"fullname", "北京"},
                                                    {"children", json::array({{{"code", "110105"},
                                                                               {"name", "朝阳区"},
                                                                               {"fullname", "北京 朝阳区"}}})}},
                                                   {{"code", "710000"}, {"name", "台湾"}, {"fullname", "台湾"}}})}},
                        {{"code", "2"},
                         {"name", "美国"},
                         {"fullname", "美国"},
                         {"children", json::array({{{"code", "020600"},
                                                    {"name", "加利福尼亚"},
                                                    {"fullname", "美国 加利福尼亚"},
                                                    {"children", json::array({{{"code", "020601"},
                                                                               {"name", "旧金山"},
                                                                               {"fullname", "美国 旧金山"}}})}}})}},
                        {{"name", "无码之地"}}})}};
}

// The plain record as the routes give it. A "children" key is added by the tests where one is
// expected, so a stray one makes the comparison fail.
json region(const char* code, const char* name, const char* fullname) {
  return {{"code", code}, {"name", name}, {"fullname", fullname}};
}

// Compares whole JSON values, so an extra key, a missing one or a changed order among siblings
// fails as much as a wrong name. The table holds both the good requests and the refused ones.
TEST(RegionRoutesTest, TheTreeIsWalkedByCodeWithTheInlineCountryCarryingItsProvinces) {
  test::RouteTestFixture f;
  registerRegionRoutes(f.server, f.context);
  putRegions(*f.store, tree());

  auto countries = f.get("/common/region/contries", {});
  ASSERT_TRUE(countries.ok()) << countries.body;
  json china = region("1", "中国", "中国");
  json beijing = region("110000", "北京", "北京");
  beijing["children"] = json::array({region("110105", "朝阳区", "北京 朝阳区")});
  // Taiwan is expected without a "children" key, since nested regions carry one only when it has
  // entries.
  china["children"] = json::array({beijing, region("710000", "台湾", "台湾")});
  // A record without a code is left out; only the inline country lists its
  // provinces, each with its cities (a province without any has no list).
  EXPECT_EQ(countries.result(), json::array({china, region("2", "美国", "美国")}));

  // The same country that the list above gives bare; asked for by code with its children, it has
  // to come with both levels.
  json usa = region("2", "美国", "美国");
  json california = region("020600", "加利福尼亚", "美国 加利福尼亚");
  california["children"] = json::array({region("020601", "旧金山", "美国 旧金山")});
  usa["children"] = json::array({california});
  // One request per row: `what` names it in a failure, and either `result` or `code` is checked,
  // never both.
  const struct {
    const char* what;
    const char* path;
    test::RouteTestFixture::Fields query;
    json result;       // null: refused
    const char* code;  // the refusal's code
  } cases[] = {
      {"a country's provinces and their cities with it", "/common/region/by_code", {{"code", "2"}, {"with_children", "true"}}, usa, ""},
      {"the region alone", "/common/region/by_code", {{"code", "2"}}, region("2", "美国", "美国"), ""},
      {"a city's empty children", "/common/region/by_code", {{"code", "110105"}, {"with_children", "true"}},
       json{{"code", "110105"}, {"name", "朝阳区"}, {"fullname", "北京 朝阳区"}, {"children", json::array()}}, ""},
      // The leading zero stays: the code is text, never a number.
      {"a province's cities", "/common/region/children", {{"code", "020600"}},
       json::array({region("020601", "旧金山", "美国 旧金山")}), ""},
      {"the same code as a number finds nothing", "/common/region/children", {{"code", "20600"}}, nullptr, "10014"},
      {"a province without cities", "/common/region/children", {{"code", "710000"}}, json::array(), ""},
      {"no code", "/common/region/children", {}, nullptr, "10016"},
      {"no code by code", "/common/region/by_code", {{"with_children", "true"}}, nullptr, "10016"},
      {"an unknown code", "/common/region/by_code", {{"code", "999999"}}, nullptr, "10014"},
      {"an empty code (the countries' parent)", "/common/region/children", {{"code", ""}}, nullptr, "10014"},
      // Bound, never spliced into the SQL.
      {"quoting in the code", "/common/region/children", {{"code", "1' OR '1'='1"}}, nullptr, "10014"},
      {"a malformed flag", "/common/region/by_code", {{"code", "2"}, {"with_children", "maybe"}}, nullptr, "10014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = f.get(c.path, c.query);
    // Only null marks a refusal. An empty array is a proper answer, as for the province without
    // cities, and goes to the other branch.
    if (c.result.is_null()) {
      EXPECT_EQ(reply.code(), c.code) << reply.body;
    } else {
      ASSERT_TRUE(reply.ok()) << reply.body;
      EXPECT_EQ(reply.result(), c.result);
    }
  }

  // Seeding again replaces the tree rather than adding to it.
  putRegions(*f.store, {{"regions", json::array({{{"code", "3"}, {"name", "日本"}, {"fullname", "日本"}}})}});
  // Code "3" alone is left, so the countries seeded first are gone along with everything below
  // them.
  EXPECT_EQ(f.get("/common/region/contries", {}).result(), json::array({region("3", "日本", "日本")}));
}

// The demo world's tree answers the codes of the demo people's profiles.
TEST(RegionRoutesTest, TheDemoWorldKnowsTheDemoPeoplesRegions) {
  test::RouteTestFixture f;
  registerRegionRoutes(f.server, f.context);
  std::ifstream in(PARLIX_SERVICE_DEMO_WORLD);
  const json world = json::parse(in);
  putRegions(*f.store, world);
  std::vector<json> profiles;
  // `world` is const, so looking up a key does not create it; the demo file has to contain both
  // "accounts" and "users", with the profile under a different key in each.
  for (const auto& account : world["accounts"]) profiles.push_back(account["userInfo"]);
  for (const auto& user : world["users"]) profiles.push_back(user["profile"]);
  int checked = 0;
  for (const auto& profile : profiles) {
    // A region is optional in a profile; those without one are passed over and not counted.
    if (!profile.contains("region")) continue;
    // The conversion throws if the code is stored as a number, which also holds the demo file to
    // codes kept as text.
    const std::string code = profile["region"];
    SCOPED_TRACE(code);
    auto reply = f.get("/common/region/by_code", {{"code", code}});
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_EQ(reply.result()["name"], profile["region_name"]);
    ++checked;
  }
  // Keeps the test from passing on nothing: without it, profiles that all lacked a region would
  // leave the loop with no check made.
  EXPECT_GE(checked, 3);
}

}  // namespace region_routes_test
}  // namespace parlix::service
