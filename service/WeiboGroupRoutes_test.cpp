// A Weibo group read through the caller's Weibo binding, and its members'
// names answered by the Weibo batch user lookup.

#include "service/WeiboGroupRoutes.h"

#include <gtest/gtest.h>

#include "service/AuthCodes.h"
#include "service/RecommendRoutes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace weibo_group_routes_test {

using nlohmann::json;

TEST(WeiboGroupRoutesTest, ABoundCallerReadsTheGroupAndItsActiveMembersInOrder) {
  test::RouteTestFixture f;
  registerWeiboGroupRoutes(f.server, f.context);
  registerRecommendRoutes(f.server, f.context);
  const std::string bound = f.signIn("10001");
  // The caller is bound as wb1, which is not a member of wg7: reading a group takes a binding, not
  // membership. The same token opens the batch lookup at the end.
  WeiboUsers::grantToken(*f.store, "tok-1", "wb1");
  WeiboUsers::bind(*f.store, "10001", "wb1", "tok-1", "");
  const std::string unbound = f.signIn("10002");
  // The uids are deliberately out of sorted order, so w3, w1, w2 in the answer can only come from
  // the stored positions 0, 1, 2. The entry with an empty uid must vanish without using a
  // position.
  putWeiboGroups(*f.store, {{"weiboGroups",
                             json::array({{{"id", "wg7"},
                                           {"name", "骑友会"},
                                           {"region", "北京"},
                                           {"description", "周末骑行"},
                                           {"members", json::array({{{"wb_uid", "w3"}, {"name", "三"}},
                                                                    {{"wb_uid", "w1"}, {"name", "一"}},
                                                                    {{"wb_uid", ""}, {"name", "无"}},
                                                                    {{"wb_uid", "w2"}, {"name", "二"}}})}}})}});

  // The token is what the caller signs in with, empty for nobody.
  const struct {
    const char* what;
    test::RouteTestFixture::Fields query;
    std::string token;
    std::string code;  // empty: answered
  } cases[] = {
      {"signed out", {{"group_id", "wg7"}}, "", "unauthorized"},
      {"no Weibo bound", {{"group_id", "wg7"}}, unbound, "20504"},
      {"no such Weibo group", {{"group_id", "wg8"}}, bound, "20704"},
      {"no group named", {}, bound, "10016"},
      {"bound", {{"group_id", "wg7"}}, bound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = f.get("/weiboport/groups/show", c.query, c.token);
    // This case is told by its HTTP status; its code in the table only marks it and is not
    // compared with the reply.
    if (c.code == "unauthorized") {
      EXPECT_EQ(reply.status, 401);
    } else if (!c.code.empty()) {
      EXPECT_EQ(reply.code(), c.code) << reply.body;
    } else {
      // Stops the test here on a failed reply, before the fields below are read from it.
      ASSERT_TRUE(reply.ok()) << reply.body;
      EXPECT_EQ(reply.result()["name"], "骑友会");
      EXPECT_EQ(reply.result()["region"], "北京");
      EXPECT_EQ(reply.result()["description"], "周末骑行");
      EXPECT_EQ(reply.result()["active_weibo_users"], json::array({"w3", "w1", "w2"}));
    }
  }

  // The members' Weibo profiles, as the Weibo host answers them.
  auto users = f.get("/2/users/show_batch.json", {{"uids", "w1,w2,nobody"}, {"access_token", "tok-1"}});
  ASSERT_EQ(users.status, 200) << users.body;
  // Three uids are asked for and two answered: "nobody" is in no group and is left out, not
  // answered with an empty entry.
  ASSERT_EQ(users.json["users"].size(), 2u) << users.body;
  EXPECT_EQ(users.json["users"][0]["id"], "w1");
  // This test stores no Weibo profile for w1 or w2, only their group entries, so the names have to
  // come from the group.
  EXPECT_EQ(users.json["users"][0]["name"], "一");
  EXPECT_EQ(users.json["users"][1]["name"], "二");
}

}  // namespace weibo_group_routes_test
}  // namespace parlix::service
