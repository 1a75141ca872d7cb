// The group-context routes of the chat screen against a whole local service:
// member props, special attention, removal by role with its member events in
// the members' group folders, and chat pictures made group feeds.

#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/base/Json.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/GroupGags.h"
#include "service/GroupMemberEvents.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace chat_group_routes_test {

using nlohmann::json;

constexpr const char* kOwner = "40001";
constexpr const char* kAdmin = "40002";
constexpr const char* kVip = "40003";
constexpr const char* kMember = "40004";
constexpr const char* kStranger = "40005";
constexpr const char* kGid = "900";

// One parsed answer of the service. An "apistatus" of 1 is success and gives an empty error code;
// otherwise the code is taken from "result", and "?" stands in when it has none, so a failure
// without a code never compares equal to success.
struct Reply {
  json envelope;
  json result() const { return envelope.value("result", json()); }
  std::string errorCode() const {
    return envelope.value("apistatus", 0) == 1 ? std::string() : result().value("error_code", std::string("?"));
  }
};

// Starts a whole service for each test, with four accounts in the group, one for each role, and a
// fifth outside it. Requests go over real HTTP, while the store and the gateway are also read
// directly to check what a request left behind.
class ChatGroupRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceHostOptions options;
    options.gateway.privateKeyPem = test::suitePrivateKey();
    json accounts = json::array();
    for (const char* uid : {kOwner, kAdmin, kVip, kMember, kStranger}) {
      accounts.push_back({{"username", std::string("u") + uid},
                          {"password", "pw"},
                          {"uid", uid},
                          {"userInfo", {{"name", std::string("name-") + uid}}}});
    }
    options.world = {{"accounts", accounts}};
    base::Error error;
    host_ = ServiceHost::start(options, &error);
    // Must come before the first store() call, which dereferences host_; the service's own error
    // text goes into the failure message.
    ASSERT_TRUE(host_) << error.description;
    // Roles are set straight in the store, so the tests of the role routes do not depend on those
    // routes for their starting state.
    store().putGroup({kGid, kOwner, {{"name", "Crew"}, {"cat1", 1}}, 0}, {kAdmin, kVip, kMember});
    store().setRole(kGid, kAdmin, ServiceStore::kRoleAdmin);
    store().setRole(kGid, kVip, ServiceStore::kRoleVip);
  }

  ServiceStore& store() { return host_->store(); }

  Reply send(const std::string& method, const std::string& path, const httplib::Params& params,
             const std::string& as) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    // The reference creates an empty entry on a user's first request, and empty means no session
    // yet. The token is written back through it, so later requests by the same user share one
    // session.
    auto& token = tokens_[as];
    if (token.empty()) token = store().openSession(as).token;
    httplib::Headers headers{{"Authorization", "MAuth " + token}};
    // GET carries the parameters in the query string and POST carries them as a form body, so the
    // same Params serve both.
    httplib::Result r = method == "GET" ? c.Get(path + "?" + httplib::detail::params_to_query_str(params), headers)
                                        : c.Post(path, headers, params);
    Reply reply;
    // A failed connection or an unreadable body leaves the envelope null. Calling value() on null
    // throws, so such a reply fails the test at its first errorCode() or result() and is not
    // mistaken for an answer.
    if (r) reply.envelope = base::json::parse(r->body).value_or(json());
    return reply;
  }
  Reply get(const std::string& path, const httplib::Params& params, const std::string& as) {
    return send("GET", path, params, as);
  }
  Reply post(const std::string& path, const httplib::Params& params, const std::string& as) {
    return send("POST", path, params, as);
  }

  // The member events in `uid`'s folder of the group, as "<type> <user id> from <actor>".
  std::vector<std::string> eventsOf(const std::string& uid) {
    std::vector<std::string> out;
    // Each member has a folder of its own for the group, so reading them one by one shows who was
    // told. No client has to be connected for this.
    for (const auto& item : host_->gateway().folderItems(groupFolderOfMember(uid, kGid))) {
      json content = base::json::parse(item.content()).value_or(json::object());
      const int type = content.value("id", 0);
      // Other items of the folder are skipped. Text that is not JSON was turned into an empty
      // object above, so its type is 0 and it falls out here as well.
      if (type != kGroupEventMemberLeft && type != kGroupEventMemberRemoved && type != kGroupEventMemberJoined) continue;
      out.push_back(std::to_string(type) + " " + content["body"]["user"].value("id", "?") + " from " + item.from());
    }
    return out;
  }

  std::unique_ptr<ServiceHost> host_;
  std::map<std::string, std::string> tokens_;
};

TEST_F(ChatGroupRoutesTest, GroupShowListsTheFirstMembersWithTheirRoles) {
  // The count equals the size of the group, so all four members must come back.
  Reply shown = get("/group/show", {{"gid", kGid}, {"showtype", "3"}, {"count", "4"}}, kMember);
  ASSERT_EQ(shown.errorCode(), "") << shown.envelope.dump();
  const json users = shown.result()["users"];
  ASSERT_EQ(users.size(), 4u) << shown.envelope.dump();
  std::vector<std::pair<std::string, int>> roles;
  for (const auto& u : users) roles.emplace_back(u.value("id", ""), u.value("role", 0));
  // Compares order as well as values: the owner comes first with 4, then the administrator with 3,
  // the VIP with 2 and the plain member with 1. The "role" checked next, outside the list, is the
  // caller's own.
  EXPECT_EQ(roles, (std::vector<std::pair<std::string, int>>{{kOwner, 4}, {kAdmin, 3}, {kVip, 2}, {kMember, 1}}));
  EXPECT_EQ(shown.result().value("role", 0), 1);
  EXPECT_EQ(shown.result().value("name", ""), "Crew");
}

TEST_F(ChatGroupRoutesTest, OwnPropsAreStoredAndReadBack) {
  Reply fresh = get("/groupuser/props", {{"gid", kGid}, {"uid", kMember}}, kMember);
  ASSERT_EQ(fresh.errorCode(), "");
  // The default of -1 tells a missing field from a stored 0. A nickname or reminder mode never set
  // is left out of the reply altogether, while show_mark is there from the start.
  EXPECT_EQ(fresh.result().value("show_mark", -1), 0);
  EXPECT_FALSE(fresh.result().contains("mark"));
  EXPECT_FALSE(fresh.result().contains("remind"));

  ASSERT_EQ(post("/groupuser/update_extend", {{"gid", kGid}, {"uid", kMember}, {"mark", "小四"}}, kMember).errorCode(),
            "");
  // The second update does not name "mark". Reading the nickname back afterwards shows that an
  // update touches only the fields it was given.
  ASSERT_EQ(post("/groupuser/update_extend", {{"gid", kGid}, {"uid", kMember}, {"show_mark", "1"}, {"remind", "undisturb"}},
                 kMember)
                .errorCode(),
            "");
  // Another member reads them too (the chat shows group nicknames).
  Reply props = get("/groupuser/props", {{"gid", kGid}, {"uid", kMember}}, kAdmin);
  ASSERT_EQ(props.errorCode(), "");
  EXPECT_EQ(props.result().value("mark", ""), "小四");
  EXPECT_EQ(props.result().value("remind", ""), "undisturb");
  EXPECT_EQ(props.result().value("show_mark", -1), 1);
}

// Each case breaks one rule and expects the code for it: 20704 for an unknown group, 20706 when
// the caller or the target is not a member, 20702 for acting on another member's settings, 10016
// for a missing field and 10014 for a malformed one. An administrator gets 20702 too, since rank
// gives no right to a member's own settings.
TEST_F(ChatGroupRoutesTest, PropsAndAttentionRefuseWhatTheCallerMayNotDo) {
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    httplib::Params params;
    const char* as;
    const char* code;
  } cases[] = {
      {"props of an unknown group", "GET", "/groupuser/props", {{"gid", "404"}, {"uid", kMember}}, kMember, "20704"},
      {"props asked by a stranger", "GET", "/groupuser/props", {{"gid", kGid}, {"uid", kMember}}, kStranger, "20706"},
      {"props of a stranger", "GET", "/groupuser/props", {{"gid", kGid}, {"uid", kStranger}}, kMember, "20706"},
      {"another member's settings", "POST", "/groupuser/update_extend", {{"gid", kGid}, {"uid", kVip}, {"mark", "x"}},
       kAdmin, "20702"},
      {"settings without a field", "POST", "/groupuser/update_extend", {{"gid", kGid}, {"uid", kMember}}, kMember,
       "10016"},
      {"a malformed show flag", "POST", "/groupuser/update_extend",
       {{"gid", kGid}, {"uid", kMember}, {"show_mark", "maybe"}}, kMember, "10014"},
      {"another user's attention list", "GET", "/groupuser/get_attention_on_user",
       {{"gid", kGid}, {"target_uid", kAdmin}}, kMember, "20702"},
      {"attention on a stranger", "POST", "/groupuser/update_attention", {{"gid", kGid}, {"add_list", kStranger}},
       kMember, "20706"},
      {"attention by a stranger", "POST", "/groupuser/update_attention", {{"gid", kGid}, {"add_list", kMember}},
       kStranger, "20706"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, as the check below reports the same source line for
    // each of them.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(send(c.method, c.path, c.params, c.as).errorCode(), c.code);
  }
}

TEST_F(ChatGroupRoutesTest, AttentionListFollowsItsChangesAndTheMembership) {
  auto listed = [&] {
    Reply r = get("/groupuser/get_attention_on_user", {{"gid", kGid}, {"target_uid", kMember}}, kMember);
    EXPECT_EQ(r.errorCode(), "");
    std::vector<std::string> uids;
    // result() returns by value, so the array is copied out first; looping straight over a part of
    // that temporary would read it after its destruction.
    const json roles = r.result()["roles"];
    for (const auto& u : roles) {
      EXPECT_EQ(u.value("uid", "?"), u.value("id", "")) << "the client keeps the \"uid\" of each";
      uids.push_back(u.value("id", "?"));
    }
    return uids;
  };
  EXPECT_TRUE(listed().empty());
  // Sends "40002,40003" as a single field. The list read back keeps the order in which the members
  // were added.
  ASSERT_EQ(post("/groupuser/update_attention", {{"gid", kGid}, {"add_list", std::string(kAdmin) + "," + kVip}},
                 kMember)
                .errorCode(),
            "");
  EXPECT_EQ(listed(), (std::vector<std::string>{kAdmin, kVip}));
  ASSERT_EQ(post("/groupuser/update_attention", {{"gid", kGid}, {"remove_list", kAdmin}}, kMember).errorCode(), "");
  EXPECT_EQ(listed(), std::vector<std::string>{kVip});
  // The list is the caller's own: the VIP's stays empty.
  Reply vips = get("/groupuser/get_attention_on_user", {{"gid", kGid}, {"target_uid", kVip}}, kVip);
  EXPECT_TRUE(vips.result()["roles"].empty());
  // A member who left drops out of it.
  ASSERT_EQ(post("/groupuser/del", {{"gid", kGid}, {"uid", kVip}}, kVip).errorCode(), "");
  // Nobody took the VIP off the list: the route checks membership when it reads, so the entry
  // disappears from the reply once the VIP has left.
  EXPECT_TRUE(listed().empty());
}

TEST_F(ChatGroupRoutesTest, RemovalNeedsAnAdministratorAndIsAnnouncedToTheMembers) {
  // A VIP manages nothing; a refused removal tells nobody.
  EXPECT_EQ(post("/groupuser/del", {{"gid", kGid}, {"uid", kMember}}, kVip).errorCode(), "20703");
  // The refusal has to leave both places untouched, the member's folder and the membership itself.
  EXPECT_TRUE(eventsOf(kMember).empty());
  EXPECT_TRUE(store().member(kGid, kMember));

  ASSERT_EQ(post("/groupuser/del", {{"gid", kGid}, {"uid", kMember}}, kAdmin).errorCode(), "");
  EXPECT_FALSE(store().member(kGid, kMember));
  // Reads as removal event 31006 about user 40004, done by 40002, the administrator.
  const std::vector<std::string> removed{"31006 40004 from 40002"};
  // Every remaining member and the removed one hear it once.
  for (const char* uid : {kOwner, kAdmin, kVip, kMember}) {
    SCOPED_TRACE(uid);
    EXPECT_EQ(eventsOf(uid), removed);
  }
  EXPECT_TRUE(eventsOf(kStranger).empty());

  // Removing again changes nothing and announces nothing.
  EXPECT_EQ(post("/groupuser/del", {{"gid", kGid}, {"uid", kMember}}, kAdmin).errorCode(), "20706");
  // The folder keeps its earlier items, so an unchanged list, and not an empty one, is the sign
  // that nothing was announced.
  EXPECT_EQ(eventsOf(kOwner), removed);

  // Joining again is announced as well, the newcomer's record in the body.
  ASSERT_EQ(post("/groupuser/add", {{"gid", kGid}, {"uids", kMember}}, kAdmin).errorCode(), "");
  // The member's folder outlives the removal: it still holds the first event, and the join, 31011,
  // is added after it.
  EXPECT_EQ(eventsOf(kMember), (std::vector<std::string>{"31006 40004 from 40002", "31011 40004 from 40002"}));
  // The join is the latest thing to happen in the group, so it is the last item in the owner's
  // folder.
  auto items = host_->gateway().folderItems(groupFolderOfMember(kOwner, kGid));
  json joined = base::json::parse(items.back().content()).value_or(json());
  EXPECT_EQ(joined["body"]["user"].value("nickname", ""), "name-40004");
  // Somebody who joins again starts as a plain member with role 1.
  EXPECT_EQ(joined["body"]["user"].value("role", 0), 1);
  // The group's kind travels along, so the sentence can name a union or a room.
  EXPECT_EQ(joined["body"]["group"].value("id", ""), kGid);
  // The group was created without "cat2", so the expected value may be the fallback 0. The default
  // of -1 on the event's side still makes a missing field fail.
  EXPECT_EQ(joined["body"]["group"].value("cat2", -1), base::json::intForKey(store().group(kGid)->info, "cat2", 0));
  EXPECT_TRUE(joined["body"]["group"].contains("cat1"));

  // A member leaving on its own is announced from itself, as a leave.
  ASSERT_EQ(post("/groupuser/del", {{"gid", kGid}, {"uid", kVip}}, kVip).errorCode(), "");
  // Here the actor and the subject are the same user, and the type is 31005 for leaving where a
  // removal has 31006.
  EXPECT_EQ(eventsOf(kOwner).back(), "31005 40003 from 40003");
}

TEST_F(ChatGroupRoutesTest, RolesSetAsVipStayVip) {
  // The member is raised to VIP through the route, and the role must read back as exactly 2. The
  // removal tried below then shows that the new role brings no right to remove others.
  ASSERT_EQ(post("/groupuser/set_role", {{"gid", kGid}, {"uid", kMember}, {"role", "2"}}, kOwner).errorCode(), "");
  Reply role = get("/groupuser/show_role", {{"gid", kGid}, {"uid", kMember}}, kOwner);
  EXPECT_EQ(role.result().value("role", 0), 2);
  EXPECT_EQ(post("/groupuser/del", {{"gid", kGid}, {"uid", kVip}}, kMember).errorCode(), "20703");
}

TEST_F(ChatGroupRoutesTest, ALikedChatPictureBecomesOneGroupFeedOfItsAuthor) {
  const base::Data picture{0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4};
  // The chat item carries the id of the file in its content, not the picture itself. The route
  // follows that id to the stored bytes, so the file has to be there under the same name.
  host_->gateway().putFile("fid-pic", picture, 0);
  wire::Meta item;
  item.set_index("m-77");
  item.set_type(std::string(1, '\x04'));
  item.set_from(kMember);
  item.set_to(kGid);
  item.set_content("fid-pic");
  // Only the administrator's folder gets the item. The route searches the caller's own folders,
  // which is why the VIP, though a member, is refused for the same message below.
  host_->gateway().addItem(groupFolderOfMember(kAdmin, kGid), item);
  wire::Meta text = test::typedTextItem("m-78", "hello");
  // With the right author and the right folder, the text passes the checks before the file lookup,
  // and is refused because its content names no stored file.
  text.set_from(kMember);
  host_->gateway().addItem(groupFolderOfMember(kAdmin, kGid), text);

  const httplib::Params like{{"gid", kGid}, {"origin_author_uid", kMember}, {"msg_id", "m-77"}};
  struct Case {
    const char* what;
    httplib::Params params;
    const char* as;
    const char* code;
  } refused[] = {
      {"a stranger", like, kStranger, "20706"},
      {"a message the caller never got", like, kVip, "10014"},
      {"another author", {{"gid", kGid}, {"origin_author_uid", kOwner}, {"msg_id", "m-77"}}, kAdmin, "10014"},
      {"a text", {{"gid", kGid}, {"origin_author_uid", kMember}, {"msg_id", "m-78"}}, kAdmin, "10014"},
  };
  // These run before the successful request on purpose. Once m-77 has a feed, the route answers
  // with it right after the membership check and no longer gets to the folder and author checks
  // that two of these cases are about.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(post("/groups/statuses/update/chat_as_status", c.params, c.as).errorCode(), c.code);
  }

  Reply made = post("/groups/statuses/update/chat_as_status", like, kAdmin);
  ASSERT_EQ(made.errorCode(), "") << made.envelope.dump();
  // The type of the default decides the type that value() returns, so int64_t(0) keeps the id from
  // being narrowed to int.
  const int64_t feedId = made.result().value("id", int64_t(0));
  ASSERT_GT(feedId, 0);
  Reply again = post("/groups/statuses/update/chat_as_status", like, kAdmin);
  // The second like finds the message in the table of feeds already made, so it returns the same
  // id and adds no second feed.
  EXPECT_EQ(again.result().value("id", int64_t(0)), feedId);

  // Read as the owner, who has no copy of the chat item, so the feed must stand on its own for the
  // rest of the group.
  Reply timeline = get("/groups/statuses/timeline", {{"group_id", kGid}}, kOwner);
  ASSERT_EQ(timeline.errorCode(), "") << timeline.envelope.dump();
  const std::string dump = timeline.result().dump();
  EXPECT_NE(dump.find(std::to_string(feedId)), std::string::npos) << dump;
  Reply shown = get("/groups/statuses/show", {{"id", std::to_string(feedId)}}, kOwner);
  ASSERT_EQ(shown.errorCode(), "") << shown.envelope.dump();
  // The author must be the one who sent the picture, not the administrator whose like made the
  // feed. Searching the dumped text keeps the check free of the record's exact layout.
  EXPECT_NE(shown.result().dump().find(kMember), std::string::npos) << shown.result().dump();
}

// A manager mutes only lower roles, and a batch with one refused uid mutes nobody.
TEST_F(ChatGroupRoutesTest, OnlyManagersMuteAndOnlyLowerRolesAllOrNone) {
  // An empty code means that the mute is expected to succeed. The batch puts the member before the
  // owner, so a route that muted while still checking would leave 40004 muted and fail the case.
  struct Case {
    const char* what;
    const char* gid;
    const char* uids;
    const char* as;
    const char* code;
  } cases[] = {
      // Refusals first: each would have muted somebody not muted yet.
      {"an administrator mutes the owner", kGid, kOwner, kAdmin, "20703"},
      {"the owner mutes themselves", kGid, kOwner, kOwner, "20703"},
      {"a member mutes a VIP", kGid, kVip, kMember, "20703"},
      {"a VIP mutes a member", kGid, kMember, kVip, "20703"},
      {"a stranger mutes a member", kGid, kMember, kStranger, "20706"},
      {"a stranger is muted", kGid, kStranger, kOwner, "20706"},
      {"an unknown group", "404", kMember, kOwner, "20704"},
      {"a batch naming the owner", kGid, "40004,40001", kAdmin, "20703"},
      {"no uid", kGid, "", kOwner, "10014"},
      {"an administrator mutes a member", kGid, kMember, kAdmin, ""},
      {"an administrator mutes a VIP", kGid, kVip, kAdmin, ""},
      {"the owner mutes an administrator", kGid, kAdmin, kOwner, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The uids travel as one comma-separated field, even when there is just one.
    Reply reply = post("/groupuser/set_gag", {{"gid", c.gid}, {"uids", c.uids}}, c.as);
    EXPECT_EQ(reply.errorCode(), c.code) << reply.envelope.dump();
    std::string uids = c.uids;
    // Walks the same comma-separated list. For "40004,40001" the first end is 5 and the next start
    // 6; then find() returns npos, min() cuts it to 11, and start becomes 12, which ends the loop.
    // An empty list skips the loop.
    for (size_t start = 0; start < uids.size();) {
      const size_t end = std::min(uids.find(',', start), uids.size());
      EXPECT_EQ(isGagged(store(), c.gid, uids.substr(start, end - start)), std::string(c.code).empty())
          << uids.substr(start, end - start) << ": a refusal mutes nobody";
      start = end + 1;
    }
  }
}

// The member list tells when each member last spoke there, and nothing for
// one who never did (speech in another group does not count).
TEST_F(ChatGroupRoutesTest, TheMemberListCarriesTheLastSpeechOfThoseWhoSpoke) {
  recordGroupSpeech(store(), kGid, kMember, 1718496070);
  // If speech were looked up by user alone, this entry would give the administrator a time in the
  // list below.
  recordGroupSpeech(store(), "another group", kAdmin, 1718496080);
  Reply list = get("/groupuser/list", {{"gid", kGid}}, kOwner);
  ASSERT_EQ(list.errorCode(), "") << list.envelope.dump();
  std::map<std::string, std::string> active;
  const json roles = list.result()["roles"];
  // A member without the field is stored as "-". Looking up somebody missing from the list would
  // give an empty string instead, so the last check also proves that the administrator is listed.
  for (const auto& user : roles) active[user.value("id", "")] = user.value("activetime", "-");
  // The expected text comes from the service's own formatter, so the test checks which moment is
  // shown and does not fix the date format.
  EXPECT_EQ(active[kMember], serviceDate(1718496070));
  EXPECT_EQ(active[kAdmin], "-");
}

}  // namespace
}  // namespace parlix::service
