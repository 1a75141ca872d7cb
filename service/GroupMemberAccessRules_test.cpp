// Who may learn a group's members, asked over HTTP of every route that lists
// or tells them: a public group's and union's to anyone, a private group's,
// a temporary chat's and a private union's to their members (a union's also
// to the members of its groups), and one's own role to anyone.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace group_member_access_rules_test {

using nlohmann::json;

constexpr const char* kOwner = "61001";
// In every group below, and so is kFellow.
constexpr const char* kMember = "61002";
constexpr const char* kFellow = "61003";
// In none of them.
constexpr const char* kOutsider = "61004";
// In a group of each union, not in the unions themselves.
constexpr const char* kUnionGroupMember = "61005";
// Known to the service, in no group: the one asked about as a non-member.
constexpr const char* kNobody = "61006";

enum Viewer { kAsMember, kAsOutsider, kAsUnionGroupMember, kViewers };
constexpr const char* kViewerUids[kViewers] = {kMember, kOutsider, kUnionGroupMember};
constexpr const char* kViewerNames[kViewers] = {"a member", "an outsider", "a member of a union's group"};
// Whether each viewer is told.
using Told = std::array<bool, kViewers>;
constexpr Told kEveryone = {true, true, true};
constexpr Told kMembersOnly = {true, false, false};
constexpr Told kUnionMembers = {true, false, true};

class GroupMemberAccessRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    // Everyone is connected: an online count tells every member it may.
    context_->isOnline = [](const std::string&) { return true; };
    registerGroupRoutes(server_, context_);
    registerGroupSettingsRoutes(server_, context_);
    registerConversationListRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
    for (const char* uid : {kOwner, kMember, kFellow, kOutsider, kUnionGroupMember, kNobody})
      store().putAccount({std::string("u") + uid, "pw", uid});
    publicGroup_ = make({{"name", "Hikers"}, {"intra", "Saturdays"}, {"cat1", 2}});
    privateGroup_ = make({{"name", "Family"}, {"intra", "Just us"}, {"cat1", 1}});
    tempChat_ = make({{"name", ""}, {"cat1", 0}});
    publicUnion_ = make({{"name", "Outdoor League"}, {"intra", "Open"}, {"cat1", 2}, {"cat2", 1}});
    privateUnion_ = make({{"name", "Neighbours"}, {"intra", "Closed"}, {"cat1", 1}, {"cat2", 1}});
    // Each union's group is itself public, as a union's groups often are.
    for (const std::string& unionId : {publicUnion_, privateUnion_}) {
      const std::string child =
          store().createGroup(kOwner, {{"name", "Child"}, {"cat1", 2}, {"props", json{{"parentId", unionId}}.dump()}});
      ASSERT_TRUE(store().addMember(child, kUnionGroupMember));
    }
  }

  ServiceStore& store() { return *context_->store; }

  std::string make(const json& info) {
    const std::string gid = store().createGroup(kOwner, info);
    for (const char* uid : {kMember, kFellow}) EXPECT_TRUE(store().addMember(gid, uid));
    return gid;
  }

  // The reply's "result", or the error code of a refused call.
  struct Reply {
    json result;
    std::string error;
  };
  Reply get(const std::string& path, const httplib::Params& params, const std::string& as) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    httplib::Headers headers{{"Authorization", "MAuth " + store().openSession(as).token}};
    auto r = c.Get(path + "?" + httplib::detail::params_to_query_str(params), headers);
    if (!r) return {nullptr, "no reply"};
    json body = base::json::parse(r->body).value_or(json());
    if (body.value("apistatus", 0) == 1) return {body["result"], ""};
    return {nullptr, body.value("result", json::object()).value("error_code", std::string("?"))};
  }

  static std::set<std::string> idsOf(const json& users) {
    std::set<std::string> ids;
    if (users.is_array())
      for (const auto& user : users) ids.insert(base::json::stringForKey(user, "id"));
    return ids;
  }

  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::string publicGroup_, privateGroup_, tempChat_, publicUnion_, privateUnion_;
};

TEST_F(GroupMemberAccessRulesTest, EveryRouteThatTellsMembersTellsOnlyWhomTheGroupsKindAllows) {
  // Whether the route told `viewer` anything of the group's members.
  using Probe = std::function<bool(const std::string& gid, const std::string& viewer)>;
  const Probe mainPage = [&](const std::string& gid, const std::string& viewer) {
    Reply page = get("/group/mainpage", {{"gid", gid}}, viewer);
    EXPECT_EQ(page.error, "") << "the page itself is open to all";
    std::set<std::string> users = idsOf(page.result["groupinfo"]["users"]);
    users.erase(kOwner);
    return !page.result["members"].empty() || !users.empty();
  };
  auto roleOf = [&](const char* uid) {
    return Probe([this, uid](const std::string& gid, const std::string& viewer) {
      const std::string about = *uid ? uid : viewer;
      Reply role = get("/groupuser/show_role", {{"gid", gid}, {"uid", about}}, viewer);
      EXPECT_TRUE(role.error == "" || role.error == kErrorNotGroupMember) << role.error;
      return role.error.empty();
    });
  };
  const Probe fellowsRole = roleOf(kFellow);
  const Probe aNonMembersRole = roleOf(kNobody);
  const Probe ownRole = roleOf("");
  const Probe onlineCount = [&](const std::string& gid, const std::string& viewer) {
    Reply counts = get("/groupuser/get_member_num_in_group", {{"gidList", gid}}, viewer);
    EXPECT_EQ(counts.error, "");
    return counts.result.contains(gid);
  };
  const Probe unionGroups = [&](const std::string& gid, const std::string& viewer) {
    Reply list = get("/group/group_union/list", {{"id", gid}}, viewer);
    EXPECT_TRUE(list.error == "" || list.error == kErrorNotGroupMember) << list.error;
    return list.error.empty() && list.result.size() == 1;
  };
  // These two are for members of any group: the rule is no more than they ask.
  const Probe shownUsers = [&](const std::string& gid, const std::string& viewer) {
    return get("/group/show", {{"gid", gid}, {"showtype", "3"}, {"count", "10"}}, viewer).result.contains("users");
  };
  const Probe memberList = [&](const std::string& gid, const std::string& viewer) {
    return get("/groupuser/list", {{"gid", gid}}, viewer).error.empty();
  };

  struct Row {
    const char* what;
    const Probe& probe;
    std::string gid;
    Told told;
  };
  const Row rows[] = {
      {"public group's main page", mainPage, publicGroup_, kEveryone},
      {"private group's main page", mainPage, privateGroup_, kMembersOnly},
      {"temporary chat's main page", mainPage, tempChat_, kMembersOnly},
      {"public union's main page", mainPage, publicUnion_, kEveryone},
      {"private union's main page", mainPage, privateUnion_, kUnionMembers},

      {"a member's role in a public group", fellowsRole, publicGroup_, kEveryone},
      {"a member's role in a private group", fellowsRole, privateGroup_, kMembersOnly},
      {"a member's role in a temporary chat", fellowsRole, tempChat_, kMembersOnly},
      {"a member's role in a public union", fellowsRole, publicUnion_, kEveryone},
      {"a member's role in a private union", fellowsRole, privateUnion_, kUnionMembers},

      {"a non-member's role in a public group", aNonMembersRole, publicGroup_, kEveryone},
      {"a non-member's role in a private group", aNonMembersRole, privateGroup_, kMembersOnly},
      {"a non-member's role in a private union", aNonMembersRole, privateUnion_, kUnionMembers},

      {"one's own role in a public group", ownRole, publicGroup_, kEveryone},
      {"one's own role in a private group", ownRole, privateGroup_, kEveryone},
      {"one's own role in a temporary chat", ownRole, tempChat_, kEveryone},
      {"one's own role in a private union", ownRole, privateUnion_, kEveryone},

      {"public group's online count", onlineCount, publicGroup_, kEveryone},
      {"private group's online count", onlineCount, privateGroup_, kMembersOnly},
      {"temporary chat's online count", onlineCount, tempChat_, kMembersOnly},
      {"private union's online count", onlineCount, privateUnion_, kUnionMembers},

      {"public union's groups", unionGroups, publicUnion_, kEveryone},
      {"private union's groups", unionGroups, privateUnion_, kUnionMembers},

      {"public group's record with users", shownUsers, publicGroup_, kMembersOnly},
      {"private group's record with users", shownUsers, privateGroup_, kMembersOnly},
      {"private union's record with users", shownUsers, privateUnion_, kMembersOnly},
      {"public group's member list", memberList, publicGroup_, kMembersOnly},
      {"private group's member list", memberList, privateGroup_, kMembersOnly},
      {"private union's member list", memberList, privateUnion_, kMembersOnly},
  };
  for (const Row& row : rows) {
    for (int viewer = 0; viewer < kViewers; ++viewer) {
      SCOPED_TRACE(std::string(row.what) + ", asked by " + kViewerNames[viewer]);
      EXPECT_EQ(row.probe(row.gid, kViewerUids[viewer]), row.told[size_t(viewer)]);
    }
  }
}

// A visitor still learns what is not the members' business: the name, the
// introduction, the size and the owner, and a union's number of groups.
TEST_F(GroupMemberAccessRulesTest, AnOutsiderSeesAPrivateGroupsNameIntroductionSizeAndOwner) {
  struct Case {
    const char* what;
    std::string gid;
    const char* name;
    const char* intro;
  } cases[] = {
      {"private group", privateGroup_, "Family", "Just us"},
      {"private union", privateUnion_, "Neighbours", "Closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply page = get("/group/mainpage", {{"gid", c.gid}}, kOutsider);
    ASSERT_EQ(page.error, "");
    const json& info = page.result["groupinfo"];
    EXPECT_EQ(info["name"], c.name);
    EXPECT_EQ(info["intra"], c.intro);
    EXPECT_EQ(info["members"], 3) << "the owner and two members";
    EXPECT_EQ(info["creatorId"], kOwner);
    EXPECT_EQ(info["role"], 0);
    EXPECT_EQ(idsOf(info["users"]), std::set<std::string>{kOwner}) << "the owner is shown";
    EXPECT_TRUE(page.result["members"].empty());

    Reply shown = get("/group/show", {{"gid", c.gid}}, kOutsider);
    ASSERT_EQ(shown.error, "");
    EXPECT_EQ(shown.result["members"], 3);
  }
  EXPECT_EQ(get("/group/mainpage", {{"gid", privateUnion_}}, kOutsider).result["childgroups"], 1);
}

// Whatever asks for a record's first members gets them only where the viewer
// may know them; the owner always.
TEST_F(GroupMemberAccessRulesTest, AGroupRecordCarriesItsFirstMembersOnlyForWhomMayKnowThem) {
  const std::set<std::string> everyone = {kOwner, kMember, kFellow};
  const std::set<std::string> ownerOnly = {kOwner};
  struct Case {
    const char* what;
    std::string gid;
    const char* viewer;
    std::set<std::string> users;
  } cases[] = {
      {"public group, outsider", publicGroup_, kOutsider, everyone},
      {"private group, member", privateGroup_, kMember, everyone},
      {"private group, outsider", privateGroup_, kOutsider, ownerOnly},
      {"temporary chat, outsider", tempChat_, kOutsider, ownerOnly},
      {"private union, member of its group", privateUnion_, kUnionGroupMember, everyone},
      {"private union, outsider", privateUnion_, kOutsider, ownerOnly},
      {"private group, nobody signed in", privateGroup_, "", ownerOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = groupRecord(store(), c.gid, c.viewer, 8);
    ASSERT_TRUE(record);
    EXPECT_EQ(idsOf((*record)["users"]), c.users);
    EXPECT_EQ((*record)["members"], 3);
  }
}

}  // namespace group_member_access_rules_test
}  // namespace parlix::service
