// Chat rooms, online counts and push modes as the conversation list asks for
// them over HTTP.

#include <gtest/gtest.h>

#include <httplib.h>

#include <set>

#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace conversation_list_routes_test {

using nlohmann::json;

// Each test gets its own temporary store and a running ApiServer with three route groups
// registered on it. Requests go through HTTP as the client would send them, while the tests also
// reach straight into the same store to arrange members and to check what a request really
// changed. The fixture's set of connected uids stands in for live connections.
class ConversationListRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_->store = ServiceStore::openTemporary();
    ASSERT_TRUE(context_->store);
    // The count route asks this hook about one member at a time, so a test decides who is
    // connected just by filling the set before its request.
    context_->isOnline = [this](const std::string& uid) { return online_.count(uid) > 0; };
    registerGroupRoutes(server_, context_);
    registerConversationListRoutes(server_, context_);
    registerChatGroupRoutes(server_, context_);
    ASSERT_TRUE(server_.start());
    auto& store = *context_->store;
    for (const char* uid : {"1001", "1002", "1003"}) store.putAccount({std::string("u") + uid, "pw", uid});
    // The two groups differ in cat1: the tests rely on 3 being entered at once and on 1 holding an
    // application back. User 1001 creates both and so is already a member of each, which the
    // online counts below depend on.
    room_ = store.createGroup("1001", {{"name", "Room"}, {"cat1", 3}});
    group_ = store.createGroup("1001", {{"name", "Group"}, {"cat1", 1}});
  }

  // Opens a new session for the given uid on each request, so one test can switch between users
  // freely. A failed connection or a body that isn't JSON comes back as null.
  json call(const std::string& method, const std::string& path, const httplib::Params& params,
            const std::string& uid) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(5, 0);
    httplib::Headers headers{{"Authorization", "MAuth " + context_->store->openSession(uid).token}};
    auto r = method == "GET" ? c.Get(path, params, headers) : c.Post(path, headers, params);
    if (!r) return nullptr;
    return base::json::parse(r->body).value_or(nullptr);
  }
  // An empty text means the reply carries no error. A null reply gives "?" instead, so a lost
  // connection can't pass for success.
  static std::string errorCode(const json& reply) {
    return reply.is_object() ? base::json::stringForKey(reply.value("result", json::object()), "error_code") : "?";
  }

  std::shared_ptr<RouteContext> context_ = std::make_shared<RouteContext>();
  ApiServer server_;
  std::set<std::string> online_;
  std::string room_, group_;
};

TEST_F(ConversationListRoutesTest, AChatRoomIsEnteredAtOnceAndAMemberIsToldSo) {
  EXPECT_EQ(errorCode(call("POST", "/groupapply/add", {{"gid", room_}}, "1002")), "");
  EXPECT_TRUE(context_->store->member(room_, "1002"));
  // Applying while already a member is answered with its own code, which the client can tell apart
  // from a fresh entry.
  EXPECT_EQ(errorCode(call("POST", "/groupapply/add", {{"gid", room_}}, "1002")), "20703");
  // Leaving the room, then entering again.
  EXPECT_EQ(errorCode(call("POST", "/groupuser/del", {{"gid", room_}, {"uid", "1002"}}, "1002")), "");
  EXPECT_FALSE(context_->store->member(room_, "1002"));
  EXPECT_EQ(errorCode(call("POST", "/groupapply/add", {{"gid", room_}}, "1002")), "");
  // Other kinds still wait for approval.
  EXPECT_EQ(errorCode(call("POST", "/groupapply/add", {{"gid", group_}}, "1002")), "");
  // The application itself succeeds, so only the store shows that no membership came of it.
  EXPECT_FALSE(context_->store->member(group_, "1002"));
}

TEST_F(ConversationListRoutesTest, ATemporaryGroupChatIsMadeWithoutANameAndGetsItsMembers) {
  auto made = call("POST", "/group/create", {{"name", ""}, {"cat2", "0"}}, "1001");
  ASSERT_EQ(errorCode(made), "");
  const std::string gid = base::json::stringForKey(made["result"], "gid");
  ASSERT_FALSE(gid.empty());
  EXPECT_EQ(made["result"]["role"], 4) << "the creator owns it";
  ASSERT_EQ(errorCode(call("POST", "/groupuser/add", {{"gid", gid}, {"uids", "1002,1003"}}, "1001")), "");
  // The creator plus the two added uids.
  EXPECT_EQ(context_->store->members(gid).size(), 3u);
  // Every other kind still needs a name.
  EXPECT_EQ(errorCode(call("POST", "/group/create", {{"name", ""}, {"cat1", "2"}, {"cat2", "0"}}, "1001")), "10014");
}

TEST_F(ConversationListRoutesTest, OnlineCountsAreTheConnectedMembersOfEachGroup) {
  ASSERT_TRUE(context_->store->addMember(room_, "1002"));
  ASSERT_TRUE(context_->store->addMember(room_, "1003"));
  // 1002 belongs to the room but is offline, and 1009 is connected but belongs to neither group.
  // The room therefore counts 1001 and 1003, giving 2, and the group counts 1001 alone.
  online_ = {"1001", "1003", "1009"};
  auto reply = call("GET", "/groupuser/get_member_num_in_group", {{"gidList", room_ + "," + group_ + ",999999"}},
                    "1001");
  EXPECT_EQ(reply["result"], json({{room_, 2}, {group_, 1}})) << "unknown groups are left out";
  online_.clear();
  // With nobody connected a known group still reports 0, unlike an unknown one, which has no
  // entry.
  reply = call("GET", "/groupuser/get_member_num_in_group", {{"gidList", room_}}, "1001");
  EXPECT_EQ(reply["result"], json({{room_, 0}}));
}

TEST_F(ConversationListRoutesTest, AMemberSetsItsOwnPushMode) {
  ASSERT_TRUE(context_->store->addMember(group_, "1002"));
  auto reply = call("POST", "/groupuser/update_extend", {{"gid", group_}, {"uid", "1002"}, {"remind", "shielded"}},
                    "1002");
  ASSERT_EQ(errorCode(reply), "");
  EXPECT_EQ(reply["result"]["group_remind"], "shielded");
  reply = call("POST", "/groupuser/update_extend", {{"gid", group_}, {"uid", "1002"}, {"mark", "me"}}, "1002");
  EXPECT_EQ(reply["result"]["group_remind"], "shielded") << "a mark keeps the mode";
  EXPECT_EQ(reply["result"]["local_mark"], "me");
  // Each row changes one thing about an otherwise acceptable request, so the code shows which
  // check refused it.
  const struct {
    const char* what;
    httplib::Params params;
    const char* as;
    const char* code;
  } refused[] = {
      {"an unknown mode", {{"gid", group_}, {"uid", "1002"}, {"remind", "loud"}}, "1002", "10014"},
      {"someone else's, asked by a non-member", {{"gid", group_}, {"uid", "1002"}, {"remind", "remind"}}, "1003", "20706"},
      {"not a member", {{"gid", group_}, {"uid", "1003"}, {"remind", "remind"}}, "1003", "20706"},
      {"no such group", {{"gid", "999999"}, {"uid", "1002"}, {"remind", "remind"}}, "1002", "20704"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorCode(call("POST", "/groupuser/update_extend", c.params, c.as)), c.code);
  }
}

}  // namespace
}  // namespace parlix::service
