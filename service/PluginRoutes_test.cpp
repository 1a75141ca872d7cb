// A group's plug-in list and pages: only installed plug-ins, a closed
// group's (private group or temporary chat) only for its members, names
// escaped on the page.

#include <gtest/gtest.h>

#include "service/PluginRoutes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace plugin_routes_test {

using nlohmann::json;

// Checks the plug-in list and page against three groups created by user 10001: an open and a
// closed one with the same props, and one without props. Each test builds this fixture, which
// registers the routes, signs in 10001 as the member and 10002 as the stranger, and then creates
// the groups. The list gets the session as the third argument of the fixture's get, the page as a
// "token" field. The props hold a stray string between two real items, so two is the expected
// count throughout.
struct Plugins {
  test::RouteTestFixture f;
  std::string open, closed, bare;
  json props;
  std::string member, stranger;
  Plugins() {
    registerPluginRoutes(f.server, f.context);
    member = f.signIn("10001");
    stranger = f.signIn("10002");
    const json plugins = json::array({{{"name", "投票"}, {"client_id", "vote"}},
                                      "not an item",
                                      {{"name", "相册"}, {"display_name", "<b>相册</b>"}, {"client_id", "album"}}});
    props = {{"plugins", plugins}, {"menu", json::array()}};
    open = f.store->createGroup("10001", {{"name", "夜跑"}, {"cat1", 2}, {"props", props.dump()}});
    closed = f.store->createGroup("10001", {{"name", "徒步"}, {"cat1", 1}, {"props", props.dump()}});
    bare = f.store->createGroup("10001", {{"name", "山野"}, {"cat1", 2}});
  }
};

TEST(PluginRoutesTest, TheListHoldsTheInstalledItemsForThoseWhoMaySeeTheGroup) {
  Plugins p;
  auto& f = p.f;
  // Being open to strangers does not make the list open to callers without a session: 401 comes
  // even for the public group.
  EXPECT_EQ(f.get("/app/plugin/list", {{"target_id", p.open}}).status, 401);

  // The extra "type" field is not read by the handler and must not disturb the reply.
  auto listed = f.get("/app/plugin/list", {{"target_id", p.open}, {"type", "plugin_group"}}, p.stranger);
  ASSERT_TRUE(listed.ok()) << listed.body;
  ASSERT_EQ(listed.result().size(), 2u) << "items that are no dictionary are left out";
  EXPECT_EQ(listed.result()[1]["client_id"], "album");
  // Page 2 of size 1 must give the album. In the raw props the second item is the stray string, so
  // this also shows that filtering comes before paging.
  auto second = f.get("/app/plugin/list", {{"target_id", p.open}, {"cursor", "2"}, {"count", "1"}}, p.stranger);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.result(), json::array({listed.result()[1]}));
  // A group without props answers with an empty array, not an error.
  EXPECT_EQ(f.get("/app/plugin/list", {{"target_id", p.bare}}, p.stranger).result(), json::array());

  struct Case {
    const char* what;
    std::string gid;
    std::string token;
    std::string code;
  };
  // An empty code stands for a reply without an error.
  const Case cases[] = {
      {"a private group to a stranger", p.closed, p.stranger, "20706"},
      {"a private group to its member", p.closed, p.member, ""},
      {"no such group", "99999", p.member, "20704"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.get("/app/plugin/list", {{"target_id", c.gid}}, c.token).code(), c.code);
  }
}

TEST(PluginRoutesTest, APageOpensOnlyForAnInstalledPlugin) {
  Plugins p;
  auto& f = p.f;
  // No token is sent: the page of an open group needs none.
  auto page = f.get("/app/plugin/load", {{"target_id", p.open}, {"client_id", "album"}});
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.contentType.find("text/html"), std::string::npos);
  // The album has both a name and a display_name; finding the escaped tags shows that display_name
  // wins.
  EXPECT_NE(page.body.find("&lt;b&gt;相册&lt;/b&gt;"), std::string::npos) << page.body;
  // The name stands in the title and again in the heading, so this search catches a raw one in
  // either place.
  EXPECT_EQ(page.body.find("<b>"), std::string::npos);

  struct Case {
    const char* what;
    std::string gid;
    std::string client;
    std::string token;  // as the web view's field
    int status;
  };
  // The first two rows reach the same 404 differently: "chess" is in none of the groups, while
  // "vote" is installed in the other two but not in the bare one.
  const Case cases[] = {
      {"a plug-in the group did not install", p.open, "chess", "", 404},
      {"another group's plug-in", p.bare, "vote", "", 404},
      {"a private group's page without a session", p.closed, "vote", "", 403},
      {"a private group's page to a stranger", p.closed, "vote", p.stranger, 403},
      {"a private group's page to its member", p.closed, "vote", p.member, 200},
      {"no plug-in named", p.open, "", "", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RouteTestFixture::Fields query = {{"target_id", c.gid}, {"client_id", c.client}};
    // An empty token is left out of the query altogether, so those rows test a missing session and
    // not an empty field.
    if (!c.token.empty()) query.push_back({"token", c.token});
    EXPECT_EQ(f.get("/app/plugin/load", query).status, c.status);
  }
}

TEST(PluginRoutesTest, EveryKindButPublicGroupsAndChatRoomsIsForItsMembersOnly) {
  Plugins p;
  auto& f = p.f;
  struct Kind {
    const char* what;
    json cat1;  // null: stored without a kind, as a temporary chat is
    bool open;
  };
  // Only 2 and 3 are open to strangers. A group without a kind, or with one like 7, has to fall on
  // the closed side, so a new kind stays members-only until the access rule names it.
  const Kind kinds[] = {
      {"a temporary chat", nullptr, false},
      {"a private group", 1, false},
      {"a public group", 2, true},
      {"a chat room", 3, true},
      {"a kind this service does not know", 7, false},
  };
  for (const auto& kind : kinds) {
    json info = {{"name", "小组"}, {"props", p.props.dump()}};
    if (!kind.cat1.is_null()) info["cat1"] = kind.cat1;
    const std::string gid = f.store->createGroup("10001", info);
    // The member is tried for each kind as well, which shows that a refusal comes from not
    // belonging and not from the group itself.
    const struct {
      const char* who;
      std::string token;
      bool allowed;
    } callers[] = {{"its member", p.member, true}, {"a stranger", p.stranger, kind.open}};
    for (const auto& caller : callers) {
      SCOPED_TRACE(std::string(kind.what) + " to " + caller.who);
      auto listed = f.get("/app/plugin/list", {{"target_id", gid}}, caller.token);
      // List and page must agree on who may read, though they report a refusal differently: the
      // list by its error code, the page by status 403.
      EXPECT_EQ(listed.code(), caller.allowed ? "" : "20706") << listed.body;
      if (caller.allowed) EXPECT_EQ(listed.result().size(), 2u);
      auto page = f.get("/app/plugin/load", {{"target_id", gid}, {"client_id", "vote"}, {"token", caller.token}});
      EXPECT_EQ(page.status, caller.allowed ? 200 : 403);
    }
  }
}

}  // namespace plugin_routes_test
}  // namespace parlix::service
