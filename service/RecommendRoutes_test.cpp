// Weibo friendships and the sign-up recommendations from stored state, and
// the follow and group application of several at once that take them up.

#include "service/RecommendRoutes.h"

#include <gtest/gtest.h>

#include "service/AuthCodes.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace recommend_routes_test {

using nlohmann::json;

// Runs one sign-up from start to end: four accounts, of which three are Weibo friends of the
// caller, plus one friend without an account, then every route that reads those friendships, and
// last the follow and apply calls that act on the offers.
TEST(RecommendRoutesTest, OffersWeiboFriendsAndGroupsAndTakesSeveralAtOnce) {
  test::RouteTestFixture f;
  registerRecommendRoutes(f.server, f.context);
  registerUserRoutes(f.server, f.context);
  registerGroupRoutes(f.server, f.context);
  // The "wb_uid" in the profile is what ties an account to its Weibo friends; "wb1" is the key the
  // friend list below is stored under.
  const std::string me = f.signIn("10001", {{"name", "新人"}, {"wb_uid", "wb1"}});
  f.signIn("10002", {{"name", "Ann"}, {"wb_uid", "wb2"}});
  f.signIn("10003", {{"name", "Ben"}, {"wb_uid", "wb3"}});
  f.signIn("10004", {{"name", "Cat"}, {"wb_uid", "wb4"}});
  // Cat is followed beforehand, so she has to be missing from the recommendations and still be
  // present in the id list.
  ASSERT_TRUE(f.store->follow("10001", "10004"));
  // The friends are listed as wb3, wb9, wb4, wb2, which is neither sorted by id nor by name, so
  // the expectations below would catch an answer that loses the stored order.
  putWeiboFriends(*f.store, {{"weiboFriends",
                              {{{"wb_uid", "wb1"},
                                {"friends",
                                 {{{"wb_uid", "wb3"}, {"name", "Ben"}},
                                  {{"wb_uid", "wb9"}, {"name", "老友"}},
                                  {{"wb_uid", "wb4"}, {"name", "Cat"}},
                                  {{"wb_uid", "wb2"}, {"name", "Ann"}}}}}}}});
  f.store->putGroup({"501", "10002", {{"name", "登山"}, {"cat1", 2}}, 0});  // open: joined at once
  // "cat2" 1 makes this a union: the same public "cat1" as 501, but it has to turn up in the other
  // list.
  f.store->putGroup({"502", "10002", {{"name", "联盟"}, {"cat1", 2}, {"cat2", 1}}, 0});
  // The caller owns this one, so it must not be offered although it is public.
  f.store->putGroup({"503", "10001", {{"name", "自己的"}, {"cat1", 2}}, 0});
  // Never offered to strangers: a private group and union, a temporary chat, a chat room.
  f.store->putGroup({"504", "10002", {{"name", "私密"}, {"cat1", 1}}, 0});
  f.store->putGroup({"505", "10002", {{"name", "私密联盟"}, {"cat1", 1}, {"cat2", 1}}, 0});
  f.store->putGroup({"506", "10002", {{"name", "临时"}, {"cat1", 0}}, 0});
  f.store->putGroup({"507", "10002", {{"name", "聊天室"}, {"cat1", 3}}, 0});

  auto reply = f.get("/register/recommend", {}, me);
  ASSERT_TRUE(reply.ok()) << reply.body;
  const json& result = reply.result();
  std::vector<std::string> users, invitees, groups, unions;
  for (const auto& u : result["users"]) users.push_back(u.value("id", ""));
  for (const auto& u : result["inviteWeiboUser"]) invitees.push_back(u.value("id", "") + "/" + u.value("name", ""));
  for (const auto& g : result["groups"]) groups.push_back(g.value("gid", ""));
  for (const auto& g : result["groupUnions"]) unions.push_back(g.value("gid", ""));
  EXPECT_EQ(users, (std::vector<std::string>{"10003", "10002"})) << "friends with accounts, not yet followed";
  EXPECT_EQ(invitees, (std::vector<std::string>{"wb9/老友"}));
  EXPECT_EQ(groups, (std::vector<std::string>{"501"})) << "public, and not the caller's own";
  EXPECT_EQ(unions, (std::vector<std::string>{"502"})) << "public";

  auto ids = f.get("/graph/wb_friends/ids", {}, me);
  ASSERT_TRUE(ids.ok()) << ids.body;
  EXPECT_EQ(ids.result(), (json{{"uids", {"10003", "10004", "10002"}}, {"weibo_uids", {"wb9"}}}))
      << "followed ones too";
  auto recent = f.get("/weiboport/friendships/recently_contacts", {}, me);
  // Friends with and without an account stand together here in stored order, since this route
  // returns Weibo ids and ignores the accounts.
  EXPECT_EQ(recent.result(), (json{"wb3", "wb9", "wb4", "wb2"}));
  // The Weibo host's lookup takes only a token it gave.
  WeiboUsers::grantToken(*f.store, "tok1", "wb1");
  // Grant and bind come before the lookup because "tok1" has to be known by then; the forged token
  // shows that an unknown one gets 403.
  WeiboUsers::bind(*f.store, "10001", "wb1", "tok1", "");
  EXPECT_EQ(f.get("/2/users/show_batch.json", {{"uids", "wb9"}, {"access_token", "forged"}}).status, 403);
  auto looked = f.get("/2/users/show_batch.json", {{"uids", "wb9,wb404,wb3"}, {"access_token", "tok1"}});
  ASSERT_EQ(looked.status, 200) << looked.body;
  std::vector<std::string> names;
  for (const auto& u : looked.json["users"]) names.push_back(u.value("id", "") + "/" + u.value("name", ""));
  // The reply follows the order of the request, and wb404, known to nobody, is dropped without an
  // error and is not counted in the total.
  EXPECT_EQ(names, (std::vector<std::string>{"wb9/老友", "wb3/Ben"}));
  EXPECT_EQ(looked.json.value("total_number", 0), 2);
  // An account without a Weibo id gets two empty arrays, not an error and not null.
  const std::string unbound = f.signIn("10005", {{"name", "Dee"}});
  EXPECT_EQ(f.get("/graph/wb_friends/ids", {}, unbound).result(),
            (json{{"uids", json::array()}, {"weibo_uids", json::array()}}));

  // The list holds the caller's own id and an unknown one between two good ones. 10002 comes last,
  // so following it proves that the bad entries do not end the work.
  EXPECT_TRUE(f.post("/graph/following/add", {{"uid", "10003,10001,99999,10002"}}, me).ok());
  EXPECT_TRUE(f.store->isFollowing("10001", "10003"));
  EXPECT_TRUE(f.store->isFollowing("10001", "10002"));
  EXPECT_FALSE(f.store->isFollowing("10001", "10001"));
  EXPECT_TRUE(f.post("/groupapply/add", {{"gid", "nope,501,503"}}, me).ok()) << "a refused group leaves the others";
  EXPECT_TRUE(f.store->member("501", "10001"));
  // One group alone keeps its errors.
  EXPECT_EQ(f.post("/groupapply/add", {{"gid", "503"}}, me).code(), "20709");
}

}  // namespace recommend_routes_test
}  // namespace parlix::service
