// What the privacy switches do to what others see (Weibo fields, the stored
// position), and bad input to the settings routes refused whole: the push
// window, push modes, both black lists and the circle lists.

#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "service/Footprints.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace privacy_routes_test {

using nlohmann::json;

// Starts a ServiceHost for each test, seeded with three accounts and a group, and talks to it over
// HTTP on the loopback address. Requests go through call(), which opens a user's session in the
// store on first use and keeps the token; userAs() and nearbyAs() build on it to show data as a
// given viewer gets it. Two tests flip a privacy switch and compare what others see before and
// after. The last fills in settings, takes a snapshot of them and expects the same snapshot after
// each refused call.
constexpr const char* kAnn = "31001";
constexpr const char* kBob = "31002";
constexpr const char* kCat = "31003";
constexpr const char* kGid = "710";
// Looks like the other ids but gets no account, which the unknown-user cases depend on.
constexpr const char* kNobody = "39999";

class PrivacyRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    json accounts = json::array();
    for (auto [uid, name] : {std::pair{kAnn, "Ann"}, std::pair{kBob, "Bob"}, std::pair{kCat, "Cat"}}) {
      accounts.push_back({{"username", std::string("u") + uid}, {"password", "pw"}, {"uid", uid},
                          {"userInfo", {{"name", name}}}});
    }
    ServiceHostOptions options;
    options.world = {{"accounts", accounts}};
    options.gateway.privateKeyPem = test::suitePrivateKey();
    base::Error error;
    host_ = ServiceHost::start(options, &error);
    ASSERT_TRUE(host_) << error.description;
    // The Weibo fields are written straight into the store, so the tests need no route that binds
    // an account.
    host_->store().updateUser(kAnn, {{"wb_uid", "5550001"}, {"wb_name", "ann_on_weibo"}});
    // Ann is passed in the member list; the last test changes and reads her own settings in this
    // group.
    host_->store().putGroup({kGid, kBob, {{"name", "Crew"}, {"cat1", 1}}, 0}, {kAnn});
  }

  void TearDown() override {
    // The order matters: the empty task goes to the IO thread only after the host is gone, behind
    // whatever its destruction posted there.
    host_.reset();
    net::IoThread::runSync([] {});
  }

  // Sends one request as `uid` and returns the parsed body. The HTTP status is not checked, so
  // callers judge by the fields of the reply. A failed connection is recorded as a test failure
  // and, like a body that does not parse, comes back as null.
  json call(std::string_view method, const std::string& path, const httplib::Params& params, const std::string& uid) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(10, 0);
    // A reference into the map: the token assigned below is kept there for this user's next call.
    auto& token = tokens_[uid];
    if (token.empty()) token = host_->store().openSession(uid).token;
    httplib::Headers headers{{"Authorization", "MAuth " + token}};
    auto r = method == "GET" ? c.Get(path, params, headers) : c.Post(path, headers, params);
    EXPECT_TRUE(r) << path;
    return r ? base::json::parse(r->body).value_or(json()) : json();
  }

  json userAs(const std::string& viewer, const std::string& uid) {
    return call("GET", "/users/show", {{"uid", uid}}, viewer).value("result", json());
  }

  // Asks from a fixed point. The position the tests report differs by 0.0001 degrees on each axis,
  // less than 15 metres away, so a stored one is well within reach.
  std::vector<std::string> nearbyAs(const std::string& viewer) {
    json reply = call("GET", "/recommend/users/nearby", {{"longitude", "116.4700"}, {"latitude", "39.9960"}}, viewer);
    std::vector<std::string> ids;
    for (const auto& u : base::json::arrayForKey(reply.value("result", json()), "users"))
      ids.push_back(base::json::stringForKey(u, "id"));
    return ids;
  }

  // Declared first and therefore destroyed last: members go in reverse order, so the task
  // environment outlives the host.
  base::test::TaskEnvironment env_;
  std::unique_ptr<ServiceHost> host_;
  std::map<std::string, std::string> tokens_;
};

TEST_F(PrivacyRoutesTest, HiddenWeiboFieldsAreLeftOutForOthersOnly) {
  // The baseline: unless Bob sees the name now, its absence later would prove nothing.
  EXPECT_EQ(userAs(kBob, kAnn).value("wb_name", ""), "ann_on_weibo");
  json switched = call("POST", "/users/update/privacy", {{"show_weibo", "0"}}, kAnn);
  ASSERT_EQ(switched.value("apistatus", 0), 1) << switched.dump();
  const json seen = userAs(kBob, kAnn);
  // Shows that a real user object arrived, so the two missing fields below are due to the switch
  // and not to an empty reply.
  EXPECT_EQ(seen.value("name", ""), "Ann");
  EXPECT_FALSE(seen.contains("wb_name")) << seen.dump();
  EXPECT_FALSE(seen.contains("wb_uid")) << seen.dump();
  EXPECT_EQ(userAs(kAnn, kAnn).value("wb_name", ""), "ann_on_weibo") << "the user's own object keeps them";

  // Switching back restores the old values, so the switch hides these fields without erasing them.
  // The position in the next test is treated differently: it is deleted.
  ASSERT_EQ(call("POST", "/users/update/privacy", {{"show_weibo", "1"}}, kAnn).value("apistatus", 0), 1);
  EXPECT_EQ(userAs(kBob, kAnn).value("wb_uid", ""), "5550001");
}

TEST_F(PrivacyRoutesTest, AHiddenPositionIsDeleted) {
  json reported = call("POST", "/recommend/location/add", {{"longitude", "116.4701"}, {"latitude", "39.9961"}}, kAnn);
  ASSERT_EQ(reported.value("apistatus", 0), 1) << reported.dump();
  auto annNearby = [&] {
    auto ids = nearbyAs(kBob);
    return std::find(ids.begin(), ids.end(), kAnn) != ids.end();
  };
  EXPECT_TRUE(annNearby());

  ASSERT_EQ(call("POST", "/users/update/privacy", {{"show_geo", "0"}}, kAnn).value("apistatus", 0), 1);
  // Looked up in the store itself, because the nearby list alone could not tell a deleted position
  // from one that is merely filtered out.
  EXPECT_FALSE(footprintOf(host_->store(), kAnn)) << "the stored position is gone";
  EXPECT_FALSE(annNearby());
  // Another switch leaves the position alone.
  ASSERT_EQ(call("POST", "/recommend/location/add", {{"longitude", "116.4701"}, {"latitude", "39.9961"}}, kCat)
                .value("apistatus", 0),
            1);
  // Cat has just reported a position too; changing a switch other than show_geo must leave it
  // stored.
  ASSERT_EQ(call("POST", "/users/update/privacy", {{"add_friend_verify", "1"}}, kCat).value("apistatus", 0), 1);
  EXPECT_TRUE(footprintOf(host_->store(), kCat));
}

// Each refused call names what is wrong and leaves everything it touches as
// it was.
TEST_F(PrivacyRoutesTest, BadInputIsRefusedWhole) {
  // These calls give Ann values that differ from an untouched account: a push window, a mark and
  // entries in the lists. A refused call that reset something would then show, as would one that
  // wrote something. The push route answers with a "code" of its own, the others with "apistatus".
  ASSERT_EQ(call("POST", "/push/ios/subscribe/create",
                 {{"device_token", "t-ann"}, {"start_time", "8"}, {"end_time", "22"}, {"data_type", "63"}}, kAnn)
                .value("code", ""),
            "200");
  ASSERT_EQ(call("POST", "/groupuser/update_extend", {{"gid", kGid}, {"uid", kAnn}, {"mark", "Annie"}}, kAnn)
                .value("apistatus", 0),
            1);
  ASSERT_EQ(call("POST", "/graph/blacklist/add", {{"uid", kCat}}, kAnn).value("apistatus", 0), 1);
  ASSERT_EQ(call("POST", "/groups/statuses/friends_timeline_blacklist/add", {{"type", "shield"}, {"uid", kBob}}, kAnn)
                .value("apistatus", 0),
            1);

  // Reads back, as Ann, what the refused calls could touch. The not_share list is included
  // although nothing was put in it, so that a wrong addition there is noticed.
  auto state = [&] {
    return json{
        {"push", call("GET", "/push/ios/subscribe/show", {}, kAnn)},
        {"props", call("GET", "/groupuser/props", {{"gid", kGid}, {"uid", kAnn}}, kAnn)},
        {"black", call("GET", "/graph/blacklist", {}, kAnn)},
        {"apn", call("GET", "/push/ios/offlinenotice/blackmember/get", {}, kAnn)},
        {"shield", call("GET", "/groups/statuses/friends_timeline_blacklist", {{"type", "shield"}, {"page", "-1"}}, kAnn)},
        {"not_share",
         call("GET", "/groups/statuses/friends_timeline_blacklist", {{"type", "not_share"}, {"page", "-1"}}, kAnn)},
        {"me", userAs(kAnn, kAnn)},
    };
  };
  const json before = state();

  // Several rows put the bad field beside good ones, such as the device token "t-new", the mark
  // "Changed" or add_friend_verify. Had a route stored those before it met the bad field, the
  // snapshot would differ.
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    httplib::Params params;
    const char* code;     // the error code, or the push host's "code"
    const char* message;  // a part of the message
  } cases[] = {
      {"a window hour past 24", "POST", "/push/ios/subscribe/create",
       {{"device_token", "t-new"}, {"start_time", "25"}, {"end_time", "8"}, {"data_type", "0"}}, "400", "start_time"},
      {"a window hour below -1", "POST", "/push/ios/subscribe/create",
       {{"device_token", "t-new"}, {"start_time", "8"}, {"end_time", "-2"}, {"data_type", "0"}}, "400", "end_time"},
      {"an unknown push mode", "POST", "/groupuser/update_extend",
       {{"gid", kGid}, {"uid", kAnn}, {"mark", "Changed"}, {"remind", "loud"}}, "10014", "remind"},
      {"a third circle list", "POST", "/groups/statuses/friends_timeline_blacklist/add",
       {{"type", "friends"}, {"uid", kCat}}, "10014", "not_share or shield"},
      {"a circle list's unknown user added", "POST", "/groups/statuses/friends_timeline_blacklist/add",
       {{"type", "not_share"}, {"uid", kNobody}}, "20201", "no such user"},
      {"a circle list's unknown user removed", "POST", "/groups/statuses/friends_timeline_blacklist/delete",
       {{"type", "shield"}, {"uid", kNobody}}, "20201", "no such user"},
      {"an unknown user black-listed", "POST", "/graph/blacklist/add", {{"uid", kNobody}}, "20201", ""},
      {"an unknown user released", "POST", "/graph/blacklist/delete", {{"uid", kNobody}}, "20201", ""},
      {"an unknown user's notifications blocked", "GET", "/push/ios/offlinenotice/blackmember/add",
       {{"type", "single"}, {"sender_id", kNobody}}, "20201", "no such user"},
      {"a malformed switch beside a good one", "POST", "/users/update/privacy",
       {{"add_friend_verify", "1"}, {"show_weibo", "maybe"}}, "10014", "show_weibo"},
  };
  for (const auto& c : cases) {
    json reply = call(c.method, c.path, c.params, kAnn);
    // Two reply shapes meet here: push replies carry "code" and "msg" at the top, the others
    // "error_code" and "error" inside "result".
    const bool pushHost = reply.contains("code");
    const std::string code = pushHost ? reply.value("code", "") : base::json::stringForKey(reply["result"], "error_code");
    const std::string message =
        pushHost ? reply.value("msg", "") : base::json::stringForKey(reply["result"], "error");
    EXPECT_EQ(code, c.code) << c.what << ": " << reply.dump();
    // An empty expected message is found in any text, so the two black-list rows that have one
    // check the code alone.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << reply.dump();
    // Compared after each row and always with the first snapshot, so a change is reported under
    // the case that caused it.
    EXPECT_EQ(state(), before) << c.what;
  }
}

}  // namespace privacy_routes_test
}  // namespace parlix::service
