// Group and union settings over HTTP: who may read and change each setting,
// the owner-only privacy change, a union's groups, a group leaving its union
// or taken out of it, and a group applying to join a union.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include "platform/base/Json.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace group_settings_routes_test {

using nlohmann::json;

// Signed-in users by what they are in the two fixture groups: the first four hold a row in both,
// in falling order of role, while the stranger has an account and can sign in but belongs to
// neither.
constexpr const char* kOwner = "50001";
constexpr const char* kAdmin = "50002";
constexpr const char* kVip = "50003";
constexpr const char* kMember = "50004";
constexpr const char* kStranger = "50005";

// Each test gets its own temporary store and a server listening on a local port. Tests make their
// calls over HTTP, and use the store directly to set up groups no route would make so quickly and
// to check what a call really wrote.
class GroupSettingsRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store goes into the context before the routes are registered, because registering the
    // settings routes creates the union_applications table in it.
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    // Three sets are registered because the tests also call paths the settings routes do not add,
    // such as /group/update_basic and /groupapply/add.
    registerGroupRoutes(server_, context_);
    registerGroupSettingsRoutes(server_, context_);
    registerUserRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
    for (const char* uid : {kOwner, kAdmin, kVip, kMember, kStranger}) {
      store().putAccount({std::string("u") + uid, "pw", uid});
    }
    // In these tests "cat1" 1 makes a group private and 2 public, and "cat2" 1 makes it a union.
    // Both fixture groups are therefore private, so tests that need a public group or union create
    // their own.
    gid_ = store().createGroup(kOwner, {{"name", "Crew"}, {"cat1", 1}, {"cat2", 0}});
    unionId_ = store().createGroup(kOwner, {{"name", "League"}, {"cat1", 1}, {"cat2", 1}});
    for (const std::string& gid : {gid_, unionId_}) {
      // The same roles go into the group and the union, so one uid can be tried against either.
      // Adding without a role, as for the last uid, gives a plain member.
      store().addMember(gid, kAdmin, ServiceStore::kRoleAdmin);
      store().addMember(gid, kVip, ServiceStore::kRoleVip);
      store().addMember(gid, kMember);
    }
  }

  ServiceStore& store() { return *context_->store; }

  // The reply's "result", or the error code of a refused call.
  struct Reply {
    // Null when the call was refused or got no reply.
    json result;
    // Empty means the call succeeded, so comparing with "" is how tests assert success; a lost
    // connection reads "no reply" and cannot pass for it.
    std::string error;
  };
  // Sends one request as the user `as`, under a session opened for that call, so a test can change
  // callers from line to line. The parameters travel in the query for a GET and as a form body for
  // a POST.
  Reply call(const std::string& method, const std::string& path, const httplib::Params& params,
             const std::string& as) {
    httplib::Client c("127.0.0.1", server_.port());
    // A handler that hangs fails the test after five seconds instead of stalling the run.
    c.set_read_timeout(5, 0);
    httplib::Headers headers{{"Authorization", "MAuth " + store().openSession(as).token}};
    auto r = method == "GET" ? c.Get(path + "?" + httplib::detail::params_to_query_str(params), headers)
                             : c.Post(path, headers, params);
    if (!r) return {nullptr, "no reply"};
    json body = base::json::parse(r->body).value_or(json());
    // An "apistatus" of 1 marks success. Otherwise the result carries the error code, and one
    // without a code becomes "?", which matches neither "" nor an expected error.
    if (body.value("apistatus", 0) == 1) return {body["result"], ""};
    return {nullptr, body["result"].value("error_code", std::string("?"))};
  }

  // The groups a union lists, by id.
  std::vector<std::string> listedIn(const std::string& unionId) {
    // The list is asked for as kOwner, so this suits unions that user may read. A refused call has
    // a null result, which loops zero times and gives an empty list just as an empty union does.
    std::vector<std::string> gids;
    for (const auto& g : call("GET", "/group/group_union/list", {{"id", unionId}}, kOwner).result)
      gids.push_back(base::json::stringForKey(g, "gid"));
    return gids;
  }

  // Reads the settings text straight from the store, bypassing the route, so the defaults the
  // route supplies for a group without settings do not show up here. Text that does not parse
  // gives null.
  json storedSettings(const std::string& gid) {
    return base::json::parse(base::json::stringForKey(store().group(gid)->info, "settings")).value_or(json());
  }

  // Declared before the server, so that on destruction, which runs in reverse order, the server
  // goes first and the fixture's hold on the context is released after it.
  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::string gid_, unionId_;
};

// Covers the read rule from both sides: a private group answers its members and refuses others,
// while a public one answers a user with no row in it.
TEST_F(GroupSettingsRoutesTest, SettingsAreReadByMembersAndOpenGroupsByAnyone) {
  // Written directly as JSON text, the form the update route stores. The exact comparison that
  // follows also shows that no defaults are mixed into settings that exist.
  store().updateGroup(gid_, {{"settings", R"({"CHAT_ROLE":3})"}});
  EXPECT_EQ(call("GET", "/group/settings", {{"gid", gid_}}, kMember).result, (json{{"CHAT_ROLE", 3}}));
  // A private group's settings stay with its members.
  EXPECT_EQ(call("GET", "/group/settings", {{"gid", gid_}}, kStranger).error, std::string(kErrorNotGroupMember));
  const std::string open = store().createGroup(kOwner, {{"name", "Open"}, {"cat1", 2}});
  // Stored without settings: the public group's defaults.
  EXPECT_EQ(call("GET", "/group/settings", {{"gid", open}}, kStranger).result, (json{{"APPLY_ROLE", 0}}));
  // The group is looked up before the right to read it, so an unknown id is reported as such and
  // not as a missing membership.
  EXPECT_EQ(call("GET", "/group/settings", {{"gid", "999999"}}, kOwner).error, std::string(kErrorNoSuchGroup));
}

// Each key by who asks: managers change most, the owner alone the feed and
// activity rights; VIPs, members and strangers change nothing.
TEST_F(GroupSettingsRoutesTest, OnlyManagersChangeSettingsAndOnlyTheOwnerTheOwnersRows) {
  // One attempt to change one key; an empty `error` means it must be accepted. The rows run in
  // order against the same group and accepted changes pile up, so moving or adding a row can alter
  // the final values checked after the loop.
  struct Case {
    const char* key;
    const char* value;
    const char* as;
    std::string error;
  } cases[] = {
      {"chat", "3", kOwner, ""},
      {"chat", "1", kAdmin, ""},
      {"chat", "3", kVip, std::string(kErrorNotAdministrator)},
      {"chat", "3", kMember, std::string(kErrorNotAdministrator)},
      {"chat", "3", kStranger, std::string(kErrorNotGroupMember)},
      {"invite", "3", kAdmin, ""},
      {"statuscommit", "0", kAdmin, ""},
      {"member", "0", kAdmin, ""},
      {"statusread", "3", kAdmin, ""},
      {"apply", "yes", kAdmin, ""},
      {"approve_model", "email", kAdmin, ""},
      {"statuswrite", "4", kAdmin, std::string(kErrorNotOwner)},
      {"activitypost", "4", kAdmin, std::string(kErrorNotOwner)},
      {"statuswrite", "4", kOwner, ""},
      {"activitypost", "3", kOwner, ""},
      // Values outside each key's range.
      {"chat", "5", kOwner, std::string(kErrorBadParameter)},
      {"chat", "-1", kOwner, std::string(kErrorBadParameter)},
      {"apply", "1", kOwner, std::string(kErrorBadParameter)},
      {"approve_model", "phone", kOwner, std::string(kErrorBadParameter)},
      // A union's own keys do not go through the plain path.
      {"group_create", "3", kOwner, std::string(kErrorMissingParameter)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value + " by " + c.as);
    // Taken anew for each row, since earlier rows have changed the settings. updateSettings writes
    // only after its loop over the keys has finished, so a refusal thrown inside that loop must
    // leave this snapshot intact.
    const json before = storedSettings(gid_);
    Reply reply = call("POST", "/group/update_settings", {{"gid", gid_}, {c.key, c.value}}, c.as);
    EXPECT_EQ(reply.error, c.error);
    if (c.error.empty()) {
      // The reply is the whole set in force, with the keys set by earlier rows, and not just the
      // key this call changed.
      EXPECT_EQ(reply.result, storedSettings(gid_));
    } else {
      EXPECT_EQ(storedSettings(gid_), before) << "a refused change leaves the settings";
    }
  }
  const json settings = storedSettings(gid_);
  // The owner's 3 was overwritten by the administrator's 1 in the next row, and the refused 3, 5
  // and -1 after it left no trace.
  EXPECT_EQ(settings["CHAT_ROLE"], 1);
  // The request's "statuscommit" is kept under a differently worded name, so this line also pins
  // the mapping in kGroupKeys.
  EXPECT_EQ(settings["STATUS_COMMENT_ROLE"], 0);
  // Yes/no and approval settings are stored as the text sent, while levels are stored as numbers;
  // compare the types here with the lines around them.
  EXPECT_EQ(settings["APPLY_ROLE"], "yes");
  EXPECT_EQ(settings["APPROVE_MODEL"], "email");
  EXPECT_EQ(settings["STATUS_W_ROLE"], 4);
  EXPECT_EQ(settings["ACTIVITY_W_ROLE"], 3);
  // What a client reads back is what was written.
  EXPECT_EQ(call("GET", "/group/settings", {{"gid", gid_}}, kMember).result, settings);
}

TEST_F(GroupSettingsRoutesTest, AnApplicationSwitchedOffLetsNewMembersInAtOnce) {
  // The setting has to be in place before the stranger applies, because the point is its effect on
  // the next application, not on one already waiting.
  ASSERT_EQ(call("POST", "/group/update_settings", {{"gid", gid_}, {"apply", "no"}}, kOwner).error, "");
  EXPECT_EQ(call("POST", "/groupapply/add", {{"gid", gid_}, {"msg", "hi"}}, kStranger).error, "");
  // Membership is checked in the store, since an accepted call alone could also mean an
  // application left waiting.
  EXPECT_TRUE(store().member(gid_, kStranger));
}

// The union path has two gates in turn: the target must be a union, then updateSettings applies
// its role checks with the union's own keys. Each row sends the value 3 and differs in target, key
// or caller.
TEST_F(GroupSettingsRoutesTest, UnionSettingsGoOnlyToUnionsAndTheRemovalRightToTheOwner) {
  struct Case {
    // Not a real id: empty stands for the fixture's union and any other text for its plain group.
    std::string gid;
    const char* key;
    const char* as;
    std::string error;
  } cases[] = {
      {"", "group_create", kAdmin, ""},
      {"", "group_remove", kAdmin, std::string(kErrorNotOwner)},
      {"", "group_remove", kOwner, ""},
      {"", "group_create", kMember, std::string(kErrorNotAdministrator)},
      {"", "chat", kOwner, std::string(kErrorMissingParameter)},
      {"plain", "group_create", kOwner, std::string(kErrorBadParameter)},
  };
  for (Case& c : cases) {
    const std::string gid = c.gid.empty() ? unionId_ : gid_;
    SCOPED_TRACE(std::string(c.key) + " by " + c.as + " on " + gid);
    EXPECT_EQ(call("POST", "/group/group_union/update_settings", {{"gid", gid}, {c.key, "3"}}, c.as).error, c.error);
  }
  // Each value comes from the one accepted row for its key: the administrator set the creation
  // level and the owner the removal level.
  EXPECT_EQ(storedSettings(unionId_)["GROUP_CREATE_ROLE"], 3);
  EXPECT_EQ(storedSettings(unionId_)["GROUP_REMOVE_ROLE"], 3);
}

TEST_F(GroupSettingsRoutesTest, OnlyTheOwnerChangesPrivacy) {
  const std::string open = store().createGroup(kOwner, {{"name", "Open"}, {"cat1", 2}});
  store().addMember(open, kAdmin, ServiceStore::kRoleAdmin);
  // Going from 2 to 1 would make the public group private, which is the change kept from
  // administrators. The name is the current one, so privacy is the only thing this request would
  // alter.
  EXPECT_EQ(call("POST", "/group/update_basic", {{"gid", open}, {"name", "Open"}, {"cat1", "1"}}, kAdmin).error,
            std::string(kErrorNotOwner));
  // Read from the store to show the refused request changed nothing; the default 0 differs from
  // both categories in play, so a lost field would fail too.
  EXPECT_EQ(base::json::intForKey(store().group(open)->info, "cat1", 0), 2);
  // The administrator still renames, sending the category it has.
  EXPECT_EQ(call("POST", "/group/update_basic", {{"gid", open}, {"name", "Opened"}, {"cat1", "2"}}, kAdmin).error, "");
  EXPECT_EQ(call("POST", "/group/update_basic", {{"gid", open}, {"name", "Opened"}, {"cat1", "1"}}, kOwner).error, "");
  EXPECT_EQ(base::json::intForKey(store().group(open)->info, "cat1", 0), 1);
}

TEST_F(GroupSettingsRoutesTest, AUnionListsItsGroupsAndAGroupLeavesIt) {
  // Putting "parentId" in the props places a group in the union without going through an
  // application. This child belongs to kMember, who is only a plain member of the union, and the
  // next to kVip, so ownership and union role can be tested apart.
  const std::string child = store().createGroup(kMember, {{"name", "Child"}, {"cat1", 1},
                                                          {"props", json{{"parentId", unionId_}}.dump()}});
  const std::string other = store().createGroup(kVip, {{"name", "Other"}, {"cat1", 1},
                                                       {"props", json{{"parentId", unionId_}}.dump()}});
  Reply list = call("GET", "/group/group_union/list", {{"id", unionId_}}, kMember);
  ASSERT_EQ(list.error, "");
  ASSERT_TRUE(list.result.is_array());
  std::vector<std::string> listed;
  for (const auto& g : list.result) listed.push_back(base::json::stringForKey(g, "gid"));
  // The comparison is order sensitive and expects the groups in the order they were created.
  EXPECT_EQ(listed, (std::vector<std::string>{child, other}));
  EXPECT_EQ(call("GET", "/group/group_union/list", {{"id", gid_}}, kOwner).error, std::string(kErrorBadParameter));

  // A stranger or the owner of another group takes no group out; a group's
  // owner and the union's managers do.
  const httplib::Params quitChild{{"id", unionId_}, {"uid", kStranger}, {"gid", child}};
  // The uid matches the caller, so the refusal comes from rights alone: the stranger neither owns
  // the child nor has a role in the union.
  EXPECT_EQ(call("POST", "/group/group_union/quit", quitChild, kStranger).error, std::string(kErrorNotAdministrator));
  // Plain membership in the union is not enough: kMember is in it but owns the other child, not
  // this one.
  EXPECT_EQ(call("POST", "/group/group_union/quit", {{"id", unionId_}, {"uid", kMember}, {"gid", other}}, kMember)
                .error,
            std::string(kErrorNotAdministrator));
  // Allowed through ownership of the child, despite the caller's plain role in the union.
  EXPECT_EQ(call("POST", "/group/group_union/quit", {{"id", unionId_}, {"uid", kMember}, {"gid", child}}, kMember)
                .error,
            "");
  // Allowed through the union role: the administrator has no row in this group at all.
  EXPECT_EQ(call("POST", "/group/group_union/quit", {{"id", unionId_}, {"uid", kAdmin}, {"gid", other}}, kAdmin)
                .error,
            "");
  EXPECT_TRUE(call("GET", "/group/group_union/list", {{"id", unionId_}}, kOwner).result.empty());
  // A group no longer in the union cannot leave it again.
  EXPECT_EQ(call("POST", "/group/group_union/quit", {{"id", unionId_}, {"uid", kMember}, {"gid", child}}, kMember)
                .error,
            std::string(kErrorBadParameter));
}

TEST_F(GroupSettingsRoutesTest, GroupsLeaveAUnionAllOrNoneForARoleAtItsRemovalLevel) {
  // A public union, where by default even plain members reach the removal level; the private
  // fixture union serves as the contrast, since there not even the owner does.
  const std::string open = store().createGroup(kOwner, {{"name", "Open League"}, {"cat1", 2}, {"cat2", 1}});
  store().addMember(open, kAdmin, ServiceStore::kRoleAdmin);
  store().addMember(open, kVip, ServiceStore::kRoleVip);
  store().addMember(open, kMember);
  // Creates a group already inside the given union, skipping the application.
  auto inUnion = [&](const std::string& owner, const std::string& unionId) {
    return store().createGroup(owner, {{"name", "Child"}, {"cat1", 2}, {"cat2", 3},
                                       {"props", json{{"parentId", unionId}}.dump()}});
  };
  // The order of creation matters, because the checks below expect the list to read a, then b.
  const std::string a = inUnion(kStranger, open), b = inUnion(kMember, open);
  const std::string elsewhere = inUnion(kOwner, unionId_);
  // Has no parent, so it stands for a group that exists but is in no union.
  const std::string free = store().createGroup(kOwner, {{"name", "Free"}, {"cat1", 2}, {"cat2", 3}});
  struct Case {
    const char* what;
    httplib::Params params;
    const char* as;
    std::string error;
  };
  const std::string bad(kErrorBadParameter), notAdmin(kErrorNotAdministrator);
  // Several rows pair a removable group with one that is not: `a` with `free`, for example, where
  // `a` alone would pass. The route checks the complete list before the first group leaves. An
  // unknown id inside "gids" is a bad parameter, while an unknown union id is reported as no such
  // group. A lone comma names no group and is refused as an empty list.
  const Case refused[] = {
      {"a uid that is not the caller", {{"id", open}, {"uid", kOwner}, {"gids", a}}, kMember, bad},
      {"a stranger to the union", {{"id", open}, {"uid", kStranger}, {"gids", a}}, kStranger, notAdmin},
      {"the owner of a private union: nobody removes there", {{"id", unionId_}, {"uid", kOwner}, {"gids", elsewhere}},
       kOwner, notAdmin},
      {"one named group outside the union", {{"id", open}, {"uid", kOwner}, {"gids", a + "," + free}}, kOwner, bad},
      {"one named group of another union", {{"id", open}, {"uid", kOwner}, {"gids", elsewhere + "," + b}}, kOwner,
       bad},
      {"an unknown group", {{"id", open}, {"uid", kOwner}, {"gids", a + ",999999"}}, kOwner, bad},
      {"the union itself", {{"id", open}, {"uid", kOwner}, {"gids", open}}, kOwner, bad},
      {"no group", {{"id", open}, {"uid", kOwner}, {"gids", ","}}, kOwner, bad},
      {"a group that is no union", {{"id", free}, {"uid", kOwner}, {"gids", a}}, kOwner, bad},
      {"an unknown union", {{"id", "999999"}, {"uid", kOwner}, {"gids", a}}, kOwner, std::string(kErrorNoSuchGroup)},
  };
  // Both unions are compared after each row, so a partial removal is caught at the row that caused
  // it and not at the end.
  for (const auto& c : refused) {
    EXPECT_EQ(call("POST", "/group/group_union/delete", c.params, c.as).error, c.error) << c.what;
    EXPECT_EQ(listedIn(open), (std::vector<std::string>{a, b})) << c.what << ": nothing taken";
    EXPECT_EQ(listedIn(unionId_), std::vector<std::string>{elsewhere}) << c.what;
  }

  // A level set above the members' keeps them out and lets an administrator in.
  ASSERT_EQ(call("POST", "/group/group_union/update_settings", {{"gid", open}, {"group_remove", "3"}}, kOwner).error, "");
  EXPECT_EQ(call("POST", "/group/group_union/delete", {{"id", open}, {"uid", kVip}, {"gids", a}}, kVip).error, notAdmin);
  EXPECT_EQ(listedIn(open), (std::vector<std::string>{a, b}));
  // The ids are sent in reverse order on purpose: the route sorts and deduplicates them, so the
  // order sent does not matter.
  EXPECT_EQ(call("POST", "/group/group_union/delete", {{"id", open}, {"uid", kAdmin}, {"gids", b + "," + a}}, kAdmin)
                .error,
            "");
  EXPECT_TRUE(listedIn(open).empty());
  EXPECT_EQ(unionParentOf(*store().group(a)), "");
  EXPECT_EQ(call("POST", "/group/group_union/delete", {{"id", open}, {"uid", kAdmin}, {"gids", a}}, kAdmin).error, bad)
      << "a group taken out is no longer the union's";
}

// A group taken out keeps its other props, kept as text or, in older data, as an object.
TEST_F(GroupSettingsRoutesTest, AMemberOfAPublicUnionRemovesGroupsByDefaultAndTheirPropsStay) {
  const std::string open = store().createGroup(kOwner, {{"name", "Open League"}, {"cat1", 2}, {"cat2", 1}});
  store().addMember(open, kMember);
  // One prop that must go and one that must stay, which lets a removal that dropped the props
  // entirely be told from one that took out only the parent.
  const json props = {{"parentId", open}, {"plugins", json::array({"album"})}};
  const std::string asText = store().createGroup(kStranger, {{"name", "Text"}, {"cat1", 2}, {"cat2", 3},
                                                             {"props", props.dump()}});
  const std::string asObject = store().createGroup(kStranger, {{"name", "Object"}, {"cat1", 2}, {"cat2", 3},
                                                               {"props", props}});
  // Confirms first that a parent is recognised in both forms; otherwise the empty list after the
  // removal would prove nothing.
  EXPECT_EQ(listedIn(open), (std::vector<std::string>{asText, asObject}));
  EXPECT_EQ(call("POST", "/group/group_union/delete", {{"id", open}, {"uid", kMember}, {"gids", asText + "," + asObject}},
                 kMember)
                .error,
            "");
  EXPECT_TRUE(listedIn(open).empty());
  for (const auto& gid : {asText, asObject}) {
    // leaveUnion writes the props back as text whichever form it read, so after the removal both
    // groups can be read the same way.
    const json kept = base::json::parse(base::json::stringForKey(store().group(gid)->info, "props")).value_or(json());
    EXPECT_EQ(kept, (json{{"plugins", json::array({"album"})}})) << gid;
  }
}

// A group applies to a union through its owner or an administrator; the
// union's owner gets a notice; a second application waits with the first.
TEST_F(GroupSettingsRoutesTest, OnlyAGroupsManagersApplyToAUnionAndOnlyOnce) {
  const std::string open = store().createGroup(kOwner, {{"name", "Open League"}, {"cat1", 2}, {"cat2", 1}});
  // Owned by the stranger, so that kOwner, who owns the target union, is an outsider to the
  // applying group.
  const std::string applying = store().createGroup(kStranger, {{"name", "Hikers"}, {"cat1", 2}, {"cat2", 3}});
  store().addMember(applying, kAdmin, ServiceStore::kRoleAdmin);
  store().addMember(applying, kVip, ServiceStore::kRoleVip);
  store().addMember(applying, kMember);
  // Already in the private union, which bars it from applying to any other.
  const std::string inside = store().createGroup(kStranger, {{"name", "Inside"}, {"cat1", 2}, {"cat2", 3},
                                                             {"props", json{{"parentId", unionId_}}.dump()}});
  const std::string full = store().createGroup(kOwner, {{"name", "Full League"}, {"cat1", 2}, {"cat2", 1}});
  // Fills the union to its limit; the route refuses once the count is at the limit, not only above
  // it. The groups are created in place, so they leave no rows in the application table.
  for (int i = 0; i < 100; ++i)
    store().createGroup(kOwner, {{"name", "Member"}, {"cat1", 2}, {"cat2", 3}, {"props", json{{"parentId", full}}.dump()}});
  // Counts applications across the whole table, so a row filed under the wrong union or group
  // would be noticed as well.
  auto pending = [&] {
    return store().with([](SQLite::Database& db) {
      return db.execAndGet("SELECT COUNT(*) FROM union_applications").getInt64();
    });
  };
  struct Case {
    const char* what;
    httplib::Params params;
    const char* as;
    std::string error;
  };
  const std::string bad(kErrorBadParameter);
  // Each row breaks one condition and is meant to be otherwise acceptable. Owning the target union
  // gives no right to apply for someone else's group, and a union cannot apply even when its owner
  // asks.
  const Case refused[] = {
      {"a uid that is not the caller", {{"gid", applying}, {"uid", kStranger}, {"id", open}}, kAdmin, bad},
      {"a plain member", {{"gid", applying}, {"uid", kMember}, {"id", open}}, kMember,
       std::string(kErrorNotAdministrator)},
      {"a VIP", {{"gid", applying}, {"uid", kVip}, {"id", open}}, kVip, std::string(kErrorNotAdministrator)},
      {"a stranger to the group", {{"gid", applying}, {"uid", kOwner}, {"id", open}}, kOwner,
       std::string(kErrorNotGroupMember)},
      {"a group already in a union", {{"gid", inside}, {"uid", kStranger}, {"id", open}}, kStranger,
       std::string(kErrorAlreadyInUnion)},
      {"a union applying", {{"gid", open}, {"uid", kOwner}, {"id", unionId_}}, kOwner, bad},
      {"a group that is no union", {{"gid", applying}, {"uid", kStranger}, {"id", gid_}}, kStranger, bad},
      {"an unknown union", {{"gid", applying}, {"uid", kStranger}, {"id", "999999"}}, kStranger,
       std::string(kErrorNoSuchGroup)},
      {"a union of a hundred groups", {{"gid", applying}, {"uid", kStranger}, {"id", full}}, kStranger,
       std::string(kErrorUnionFull)},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(call("POST", "/groupapply/group_union/add", c.params, c.as).error, c.error) << c.what;
    EXPECT_EQ(pending(), 0) << c.what;
  }
  EXPECT_EQ(call("POST", "/groupapply/group_union/add", {{"gid", applying}, {"uid", kAdmin}, {"id", open}}, kAdmin).error,
            "");
  // A different caller on purpose: the table's key is the union and the group without the uid, so
  // the insert is ignored and the route reports the first application as still waiting.
  EXPECT_EQ(call("POST", "/groupapply/group_union/add", {{"gid", applying}, {"uid", kStranger}, {"id", open}}, kStranger)
                .error,
            std::string(kErrorUnionApplicationPending));
  EXPECT_EQ(pending(), 1);
  EXPECT_EQ(unionParentOf(*store().group(applying)), "") << "joining waits for the union";
  EXPECT_TRUE(listedIn(open).empty());
}

// The members across a union: its own and its groups' members once each, its
// managers left out, 20 a page; searched by name with a strictly read filter.
TEST_F(GroupSettingsRoutesTest, UnionMembersArePagedAcrossItsGroupsAndSearchedByName) {
  const std::string child = store().createGroup(kStranger, {{"name", "Child"}, {"cat1", 1},
                                                            {"props", json{{"parentId", unionId_}}.dump()}});
  // Now in both the union and the child, to show that a person in two places is listed once.
  store().addMember(child, kMember);
  // A plain member of the child but a manager of the union; the union role is the one that keeps
  // this user off the list.
  store().addMember(child, kAdmin);
  // Uids 60000 to 60020. With the VIP, the plain member and the child's owner that makes 24
  // people, enough to spill over a page of 20 and leave 4 for the second.
  for (int i = 0; i < 21; ++i) store().addMember(child, std::to_string(60000 + i));
  store().putUser(kMember, {{"nickname", "Zhang San"}});

  auto listed = [](const json& users) {
    std::vector<std::string> uids;
    for (const auto& u : users) uids.push_back(base::json::stringForKey(u, "id"));
    return uids;
  };
  Reply first = call("GET", "/groupuser/group_union/list", {{"gid", unionId_}, {"page", "1"}, {"count", "20"}}, kVip);
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(first.result["users"].size(), 20u) << first.result.dump();
  // The cursor is the number of the next page, and -1 after the last. The default of 0 matches
  // neither, so a missing cursor fails both checks.
  EXPECT_EQ(first.result.value("next_cursor", 0), 2);
  Reply second = call("GET", "/groupuser/group_union/list", {{"gid", unionId_}, {"page", "2"}, {"count", "20"}}, kVip);
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(second.result.value("next_cursor", 0), -1);
  // The pages are joined before counting, because a person repeated on both pages would not show
  // within either one.
  std::vector<std::string> all = listed(first.result["users"]);
  for (const auto& uid : listed(second.result["users"])) all.push_back(uid);
  // The VIP, the member, the child's owner and its 21 members; no manager, nobody twice.
  EXPECT_EQ(all.size(), 24u);
  for (const char* absent : {kOwner, kAdmin}) EXPECT_EQ(std::count(all.begin(), all.end(), absent), 0) << absent;
  EXPECT_EQ(std::count(all.begin(), all.end(), kMember), 1);
  // The stranger owns a group inside the union, but without a row in the union itself that does
  // not let them read its members.
  EXPECT_EQ(call("GET", "/groupuser/group_union/list", {{"gid", unionId_}}, kStranger).error,
            std::string(kErrorNotGroupMember));
  EXPECT_EQ(call("GET", "/groupuser/group_union/list", {{"gid", gid_}}, kOwner).error, std::string(kErrorBadParameter));

  // The lower-case key has to find the nickname "Zhang San". This route wraps its list in a second
  // "result" and spells its cursor "nextCursor", unlike the member list above.
  Reply found = call("GET", "/search/data",
                     {{"type", "union_user"}, {"key", "zhang"}, {"page", "1"}, {"count", "20"}, {"filter", "gid:" + unionId_}},
                     kOwner);
  ASSERT_EQ(found.error, "");
  EXPECT_EQ(listed(found.result["result"]), std::vector<std::string>{kMember});
  EXPECT_EQ(found.result.value("nextCursor", 0), -1);
  // The filter must be exactly "gid:" followed by an id: an empty one, a missing or non-numeric
  // id, another field, trailing text and a leading space are each refused. The caller is the
  // union's owner, so rights cannot be the cause.
  const std::vector<std::string> badFilters = {"", "gid:", "gid:abc", "uid:" + unionId_, "gid:" + unionId_ + " OR 1",
                                               " gid:1"};
  for (const auto& filter : badFilters) {
    SCOPED_TRACE(filter);
    EXPECT_EQ(call("GET", "/search/data", {{"type", "union_user"}, {"key", "zhang"}, {"filter", filter}}, kOwner).error,
              std::string(kErrorBadParameter));
  }
}

// The owners of a union's groups, once each, with their role in the union;
// only the union's members may read them.
TEST_F(GroupSettingsRoutesTest, UnionGroupCreatorsAreReadByTheUnionsMembersOnly) {
  const json childProps = json{{"parentId", unionId_}};
  // The stranger owns two of the union's groups, the administrator one, and kMember's group has no
  // parent, so two owners are expected and kMember must not appear.
  store().createGroup(kStranger, {{"name", "Child"}, {"cat1", 1}, {"props", childProps.dump()}});
  store().createGroup(kAdmin, {{"name", "Second"}, {"cat1", 1}, {"props", childProps.dump()}});
  store().createGroup(kStranger, {{"name", "Third"}, {"cat1", 1}, {"props", childProps.dump()}});
  store().createGroup(kMember, {{"name", "Elsewhere"}, {"cat1", 1}});

  Reply creators = call("GET", "/group/group_union/child_group_creator", {{"gid", unionId_}}, kMember);
  ASSERT_EQ(creators.error, "");
  std::map<std::string, int> roles;
  for (const auto& r : creators.result["roles"]) roles[base::json::stringForKey(r, "id")] = r.value("role", 0);
  // The administrator's 3 is the role held in the union; the stranger, who has no row there, is
  // given as 1, the same as a plain member.
  EXPECT_EQ(roles, (std::map<std::string, int>{{kAdmin, 3}, {kStranger, 1}})) << creators.result.dump();

  // The first row matters most: owning groups in the union does not make the stranger a member of
  // it, so the list is refused even to someone who is on it.
  const struct {
    const char* who;
    std::string gid;
    std::string error;
  } refused[] = {
      {kStranger, unionId_, std::string(kErrorNotGroupMember)},
      {kOwner, gid_, std::string(kErrorBadParameter)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.who);
    EXPECT_EQ(call("GET", "/group/group_union/child_group_creator", {{"gid", r.gid}}, r.who).error, r.error);
  }
}

// The union's member list offers the members of its groups too: appointing
// one of them gives them a union row; a batch naming anyone the list could
// not offer changes nobody.
TEST_F(GroupSettingsRoutesTest, AppointingUnionManagersReachesTheMembersOfItsGroupsAllOrNothing) {
  const std::string child = store().createGroup(kStranger, {{"name", "Child"}, {"cat1", 1},
                                                            {"props", json{{"parentId", unionId_}}.dump()}});
  // Has no parent, so its members are out of the union's reach; it gives the outsider a membership
  // that must not count.
  const std::string grandchildLike = store().createGroup(kVip, {{"name", "Elsewhere"}, {"cat1", 1}});
  const std::string rider = "50006";
  const std::string outsider = "50007";
  store().putAccount({"u50006", "pw", rider});
  store().putAccount({"u50007", "pw", outsider});
  store().addMember(child, rider);
  store().addMember(grandchildLike, outsider);
  // Gives -1 when the user has no row in the union, which keeps "not a member" apart from a plain
  // member's role.
  auto unionRole = [&](const std::string& uid) {
    auto m = store().member(unionId_, uid);
    return m ? m->role : -1;
  };

  // In the batches, kMember could be appointed alone and is named first, so handling the names one
  // at a time would change that row before meeting the bad one. Role "3" appoints an administrator
  // and "1" dismisses to a plain member; dismissing someone who has no union row is refused and
  // does not create one.
  const struct {
    const char* what;
    std::string as;
    std::string gid;
    std::string uids;
    std::string role;
    std::string error;
  } refused[] = {
      {"an outsider in the batch", kOwner, unionId_, std::string(kMember) + "," + rider + "," + outsider, "3",
       std::string(kErrorNotGroupMember)},
      {"the owner in the batch", kOwner, unionId_, std::string(kMember) + "," + kOwner, "3",
       std::string(kErrorNotGroupMember)},
      {"a manager appointing", kAdmin, unionId_, kMember, "3", std::string(kErrorNotOwner)},
      {"a group member dismissed where never a member", kOwner, unionId_, rider, "1",
       std::string(kErrorNotGroupMember)},
      {"a plain group does not reach other groups", kOwner, gid_, rider, "3", std::string(kErrorNotGroupMember)},
      {"nobody named", kOwner, unionId_, "", "3", std::string(kErrorBadParameter)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(call("POST", "/groupuser/set_role_batch", {{"gid", r.gid}, {"uids", r.uids}, {"role", r.role}}, r.as).error,
              r.error);
    // Checked after each row, so a batch that was refused but partly applied fails at its own row.
    EXPECT_EQ(unionRole(kMember), ServiceStore::kRoleMember);
    EXPECT_EQ(unionRole(rider), -1) << "no union row made";
    EXPECT_EQ(unionRole(outsider), -1);
  }

  // The union member and the group's member (and its owner) at once.
  Reply done = call("POST", "/groupuser/set_role_batch",
                    {{"gid", unionId_}, {"uids", std::string(kMember) + "," + rider + "," + kStranger}, {"role", "3"}},
                    kOwner);
  ASSERT_EQ(done.error, "");
  EXPECT_EQ(done.result, json(true));
  for (const std::string& uid : {std::string(kMember), rider, std::string(kStranger)})
    EXPECT_EQ(unionRole(uid), ServiceStore::kRoleAdmin) << uid;
  // Appointing adds a row in the union and must not raise the rider's role in the child group.
  EXPECT_EQ(store().member(child, rider)->role, ServiceStore::kRoleMember) << "the group's own row stays";
  // Now in the union, the appointed are listed among its managers, not its members.
  json roles = call("GET", "/groupuser/list", {{"gid", unionId_}}, kOwner).result["roles"];
  int managers = 0;
  // Adds one for each entry whose role is 3. The expected four are the fixture's administrator and
  // the three just appointed; the owner is not counted, as that role differs.
  for (const auto& r : roles) managers += r.value("role", 0) == 3;
  EXPECT_EQ(managers, 4) << roles.dump();
  // Dismissed again, the group's member keeps a plain union row.
  ASSERT_EQ(call("POST", "/groupuser/set_role_batch", {{"gid", unionId_}, {"uids", rider}, {"role", "1"}}, kOwner).error,
            "");
  // The row stays, as a plain member's, where before the appointment there was none and the same
  // dismissal was refused.
  EXPECT_EQ(unionRole(rider), ServiceStore::kRoleMember);
}

}  // namespace group_settings_routes_test
}  // namespace parlix::service
