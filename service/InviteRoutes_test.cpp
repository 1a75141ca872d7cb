// Invitations by SMS and Weibo: one record per target, group invitations only
// from members.

#include "service/InviteRoutes.h"

#include <gtest/gtest.h>

#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace invite_routes_test {

TEST(InviteRoutesTest, EachTargetIsRecordedAndGroupInvitationsNeedMembership) {
  test::RouteTestFixture f;
  registerInviteRoutes(f.server, f.context);
  const std::string me = f.signIn("10001");
  const std::string outsider = f.signIn("10002");
  // 10001 owns g1 and 10002 is left out of it, which is what the outsider's refusal further down
  // rests on.
  f.store->putGroup({"g1", "10001", {{"name", "书友"}}, 0});

  EXPECT_EQ(f.post("/invite/friend/by_phone", {{"phone", "13900000001"}}).status, 401);
  // The accepted forms run in this order, and `expected` below repeats it. "w2,,w3" names two
  // targets because the empty piece is dropped, and with no "msg" an empty one is stored. A lone
  // "," leaves no target at all, so it is refused.
  const struct {
    const char* path;
    test::RouteTestFixture::Fields form;
    std::string code;  // empty: accepted
  } cases[] = {
      {"/invite/friend/by_phone", {{"phone", "13900000001,13900000002"}, {"msg", "来"}}, ""},
      {"/invite/friend/by_weibo", {{"wb_uid", "w1"}, {"msg", "来"}}, ""},
      {"/invite/group/by_phone", {{"phone", "13900000003"}, {"msg", "进群"}, {"gid", "g1"}}, ""},
      {"/invite/group/by_weibo", {{"wb_uid", "w2,,w3"}, {"gid", "g1"}}, ""},
      {"/invite/friend/by_phone", {{"phone", ","}, {"msg", "来"}}, "refused"},
      {"/invite/group/by_phone", {{"phone", "13900000004"}, {"gid", "nope"}}, std::string(kErrorNoSuchGroup)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto reply = f.post(c.path, c.form, me);
    if (c.code.empty()) {
      EXPECT_TRUE(reply.ok()) << reply.body;
    } else {
      // Only the refusal itself is checked here; `code` serves as a mark that one is due, and its
      // text is not compared.
      EXPECT_FALSE(reply.ok());
    }
  }
  EXPECT_EQ(f.post("/invite/group/by_weibo", {{"wb_uid", "w9"}, {"gid", "g1"}}, outsider).code(),
            kErrorNotGroupMember);

  // Four accepted requests make six entries, since two of them name two targets each. Neither
  // 13900000004, sent for an unknown group, nor the outsider's w9 may appear.
  const std::vector<SentInvitation> expected = {
      {"phone", "13900000001", "", "来"}, {"phone", "13900000002", "", "来"}, {"weibo", "w1", "", "来"},
      {"phone", "13900000003", "g1", "进群"}, {"weibo", "w2", "g1", ""},      {"weibo", "w3", "g1", ""},
  };
  EXPECT_EQ(invitationsSentBy(*f.store, "10001"), expected);
  EXPECT_TRUE(invitationsSentBy(*f.store, "10002").empty());
}

TEST(InviteRoutesTest, AWeiboGroupsMembersAreInvitedTwoHundredAtATimeFromTheInviteLevelUp) {
  test::RouteTestFixture f;
  registerInviteRoutes(f.server, f.context);
  const std::string owner = f.signIn("10001");
  const std::string member = f.signIn("10002");
  // The group sets its own invite level, and 10002 is a plain member, so a refusal of 10002 comes
  // from that level and not from being outside the group.
  f.store->putGroup({"g1", "10001", {{"name", "书友"}, {"settings", R"({"INVITE_ROLE":3})"}}, 0}, {"10002"});
  // Builds a comma-separated list of distinct targets: uids(0, 3) gives "w0,w1,w2".
  auto uids = [](int from, int count) {
    std::string list;
    for (int i = from; i < from + count; ++i) list += (list.empty() ? "" : ",") + ("w" + std::to_string(i));
    return list;
  };
  const struct {
    const char* what;
    std::string token;
    std::string list;
    std::string code;  // empty: accepted
  } cases[] = {
      {"a member below the invite level", member, uids(0, 3), std::string(kErrorNotAdministrator)},
      {"more than two hundred", owner, uids(0, 201), std::string(kErrorBadParameter)},
      {"two hundred", owner, uids(0, 200), ""},
  };
  // The member sends just three targets, well under the limit, so the level alone can refuse that
  // request. The owner's two lists stand on either side of the limit, 201 and 200.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = f.post("/invite/group/by_weibo", {{"wb_uid", c.list}, {"gid", "g1"}}, c.token);
    if (c.code.empty()) {
      EXPECT_TRUE(reply.ok()) << reply.body;
    } else {
      EXPECT_EQ(reply.code(), c.code) << reply.body;
    }
  }
  EXPECT_TRUE(invitationsSentBy(*f.store, "10002").empty()) << "a refusal records nobody";
  const auto held = invitationsSentBy(*f.store, "10001");
  // Exactly 200 shows that the refused list of 201 was not stored in part: had its first 200 been
  // kept, there would be 400 here.
  ASSERT_EQ(held.size(), 200u);
  EXPECT_EQ(held.front().target, "w0");
  EXPECT_EQ(held.back().target, "w199");
}

}  // namespace invite_routes_test
}  // namespace parlix::service
