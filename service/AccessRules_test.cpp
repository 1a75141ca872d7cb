// Who may see and do what, asked of a whole local service with the demo
// world: every route family and gateway operation answers each kind of
// caller as the access rules say.
//
// Group 300001 is public (owner 20001, administrator 20002, VIP 20005,
// member 20003); group 300009, made here, is private with the same people.
// 20004 and 20006 belong to neither; 20007 is on the owner's black list.

#include "service/AccessRules.h"
#include "service/AuthCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>
#include <zlib.h>

#include "platform/base/Digest.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/RawChannel.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace access_rules_test {

using nlohmann::json;
using wire::FenroPacket;

// The order here is the column order of the whole suite: kKindNames, kUids and each Expect row are
// indexed by these values, and kKinds, last, is their length. A new kind goes in before kKinds,
// with an entry at the same position in both arrays and in every row of expectations.
enum Kind { kOwner, kAdmin, kVip, kMember, kNonMember, kStranger, kBlacklisted, kSignedOut, kKinds };
constexpr const char* kKindNames[kKinds] = {"owner",    "administrator", "VIP",          "member",
                                            "non-member", "stranger",    "black-listed", "signed out"};
// The signed-out caller has no uid. tokenOf, call and channelOf each test for an empty uid and
// then leave out the session, so the table loops need no special case for this column.
constexpr const char* kUids[kKinds] = {"20001", "20002", "20005", "20003", "20004", "20006", "20007", ""};

constexpr const char* kPublic = "300001";
constexpr const char* kPrivate = "300009";

using Expect = std::array<std::string_view, kKinds>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// One HTTP answer in three forms: the status, the parsed body, and the raw text, which failure
// messages print and which the secrets test searches. If no response came at all, status stays 0
// and the other two stay empty.
struct Reply {
  int status = 0;
  json body;
  std::string text;
  // Turns an answer into the string the Expect rows hold: "" for success (apistatus 1), otherwise
  // the error_code inside "result". "?" marks an error answer without a readable code; it matches
  // no expectation, so such an answer fails the check instead of passing as success.
  std::string code() const {
    if (body.value("apistatus", 0) == 1) return "";
    if (!body.contains("result") || !body["result"].is_object()) return "?";
    return body["result"].value("error_code", std::string("?"));
  }
  json result() const { return body.value("result", json()); }
};

class AccessRulesTest : public ::testing::Test {
 protected:
  // Builds the world the expectations rely on, in an order that matters: the options are complete
  // before the service starts, the service runs before store() or feeds() is touched, and user
  // 20007 exists before being black-listed. 20003 is given no role in either group and so stands
  // for the plain member.
  void SetUp() override {
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-access-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; afterwards
    // dataDir_ holds the real folder name that options_ and TearDown use.
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    base::Error error;
    // The options are kept in a member, not a local, because restartService starts a second
    // service from the same key, world and folder.
    ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options_, &error)) << error.description;
    options_.gateway.privateKeyPem = test::suitePrivateKey();
    options_.dataDir = dataDir_;
    host_ = ServiceHost::start(options_, &error);
    ASSERT_TRUE(host_) << error.description;
    store().setRole(kPublic, "20005", ServiceStore::kRoleVip);
    store().putUser("20007", {{"name", "Nosy"}, {"nickname", "Nosy"}});
    store().addToBlacklist("20001", "20007");
    store().putGroup({kPrivate, "20001", {{"name", "Private"}, {"cat1", 1}, {"maxMembers", 50}}, 0},
                     {"20002", "20005", "20003"});
    store().setRole(kPrivate, "20002", ServiceStore::kRoleAdmin);
    store().setRole(kPrivate, "20005", ServiceStore::kRoleVip);
    // Many rows use this one feed. Its author is 20003, the member column, which is why a rule
    // that favours the author shows up there and not under the owner or the administrator.
    privateFeed_ = std::to_string(feeds().addFeed({.uid = "20003", .gid = kPrivate, .text = "members only"}));
  }

  // Takes things down from the outside in: the connections first, then the FeedStore, which is
  // built on the host's store, then the host itself. The empty task waits for a turn of the I/O
  // thread before the data folder is deleted.
  void TearDown() override {
    clients_.clear();
    channel_.clear();
    feeds_.reset();
    host_.reset();
    net::IoThread::runSync([] {});
    if (!dataDir_.empty()) base::file::remove(dataDir_);
  }

  // The service goes down and comes back on the same folder; sessions last.
  void restartService() {
    // Same order as TearDown, since the FeedStore must not outlive the store it is built on.
    // tokens_ is left alone on purpose: the next channelOf signs in again with the old token,
    // which tests that sessions survive.
    clients_.clear();
    channel_.clear();
    feeds_.reset();
    host_.reset();
    base::Error error;
    host_ = ServiceHost::start(options_, &error);
    ASSERT_TRUE(host_) << error.description;
  }

  // The reference belongs to the running host, so one taken before restartService is dangling
  // after it; ask again instead of holding on to it.
  ServiceStore& store() { return host_->store(); }
  // Made on first use and dropped on a restart, so that the next call builds it over the new
  // host's store.
  FeedStore& feeds() {
    if (!feeds_) feeds_ = std::make_unique<FeedStore>(store());
    return *feeds_;
  }

  // Opens at most one session per uid, directly in the store and without any sign-in route, and
  // caches its token. HTTP calls and channel connections of one user therefore share a session.
  std::string tokenOf(const std::string& uid) {
    if (uid.empty()) return {};
    auto& token = tokens_[uid];
    if (token.empty()) token = store().openSession(uid).token;
    return token;
  }

  // Sends one request on a connection of its own, as `uid`, or without an Authorization header
  // when `uid` is empty. Any method other than "GET" is posted. The fields travel in the query
  // string for a GET and as a form body for a POST; multipart uploads need their own client, as
  // some tests below show.
  Reply call(std::string_view method, const std::string& path, const Fields& fields, const std::string& uid) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(10, 0);
    httplib::Headers headers;
    if (!uid.empty()) headers.emplace("Authorization", "MAuth " + tokenOf(uid));
    httplib::Params params(fields.begin(), fields.end());
    auto r = method == "GET" ? c.Get(path, params, headers) : c.Post(path, headers, params);
    Reply reply;
    if (!r) return reply;
    reply.status = r->status;
    reply.text = r->body;
    // A body that is not JSON leaves `body` null, while `text` still keeps what was received for
    // the failure message.
    reply.body = base::json::parse(r->body).value_or(json());
    return reply;
  }

  // A channel connection signed in with the user's session (none for "").
  test::RawClient& channelOf(const std::string& uid) {
    // Connections are kept per uid and reused by later requests, so the handshake runs once per
    // user. The empty uid gets an entry too: a connection that stays open without ever signing in,
    // as the "401" column needs.
    auto& client = clients_[uid];
    if (!client) {
      client = channel_.connect(host_->gatewayPort());
      if (!uid.empty()) {
        auto hs = test::handshakeWith({{"Authorization", "MAuth " + tokenOf(uid)}});
        EXPECT_EQ(channel_.roundTrip(*client, test::rawRequest(1, "01", hs.SerializeAsString())).code(),
                  kCodeAccepted);
      }
    }
    return *client;
  }

  FenroPacket ask(const std::string& uid, const FenroPacket& packet) { return channel_.roundTrip(channelOf(uid), packet); }

  // A user made for one row, with a session.
  std::string freshUser() {
    const std::string uid = store().nextUserId();
    store().putUser(uid, {{"name", "Fresh " + uid}});
    return uid;
  }

  // Joins through the store, past the access rules being tested, and without setting a role. Rows
  // that remove someone use it so that each caller has a victim of their own.
  std::string freshMember(const std::string& gid) {
    const std::string uid = freshUser();
    store().addMember(gid, uid);
    return uid;
  }

  // The operation type is sent as one raw byte, so type 1 is the character with value 1 and not
  // the digit "1". `uids` may name several users, separated by commas. The counter gives each
  // request its own callback id, which keeps answers on a reused connection apart.
  static FenroPacket groupOperation(int sort, const std::string& gid, uint8_t type, const std::string& uids) {
    wire::GroupOperation op;
    op.set_groupid(gid);
    op.set_type(std::string(1, char(type)));
    op.set_username(uids);
    return test::rawRequest(sort, "GR-" + std::to_string(++nextCallback_), op.SerializeAsString());
  }

  // Conference commands all use callback id "26", and an invitation pushed to another user arrives
  // under the same id; ConferenceRoomKeysCannotBeGuessed looks for it there.
  static FenroPacket conference(const json& command) { return test::rawRequest(772, "26", command.dump()); }

  static FenroPacket notice(const std::string& to, int type, const std::string& content) {
    return test::rawRequest(276, "NT-" + std::to_string(++nextCallback_),
                            json{{"to", to}, {"type", type}, {"content", content}}.dump());
  }

  static FenroPacket fileRequest(const std::string& fid) {
    wire::FileData req;
    req.set_fid(fid);
    return test::rawRequest(5, "12", req.SerializeAsString());
  }

  // Uploads a one-slice file from `from` to `to` (a uid or "G$<gid>$1").
  void sendFile(const std::string& from, const std::string& to, const std::string& fid, const std::string& bytes) {
    // The description goes first, then the content, and a single confirmation is awaited after
    // both. The content is declared as slice 1 of 1 with a piece size of 1024, so `bytes` should
    // stay within 1024 bytes.
    wire::ExtContent ext;
    ext.set_length(int32_t(bytes.size()));
    ext.set_piecesize(1024);
    wire::Meta meta;
    meta.set_index(fid);
    meta.set_type(std::string(1, '\x03'));
    meta.set_to(to);
    meta.set_contentext(ext.SerializeAsString());
    auto& client = channelOf(from);
    test::RawChannel::send(client, test::rawRequest(4, "14", meta.SerializeAsString()));
    wire::FileData data;
    data.set_fid(fid);
    auto* slice = data.add_slice();
    slice->set_index(1);
    slice->set_limit(1);
    slice->set_data(bytes);
    test::RawChannel::send(client, test::rawRequest(4, "15", data.SerializeAsString()));
    // The confirmation comes under id "07", not under the "14" or "15" just sent. That is why both
    // packets are sent without waiting and the answer is awaited by its id.
    EXPECT_EQ(channel_.await(client, "07").code(), kCodeAccepted) << "the upload's confirmation";
  }

  // The answer to a channel request: the packet's code, or for an accepted
  // conference command the command's own "code".
  static std::string answerOf(const FenroPacket& reply) {
    // A refusal at packet level is final. An accepted packet may still carry a refused command: a
    // packet with code 200 whose content is {"code":"403"} must count as "403". Content that is
    // not a JSON object, or has no "code", falls back to the packet's code.
    if (reply.code() != kCodeAccepted) return std::to_string(reply.code());
    auto content = base::json::parse(reply.content());
    if (content && content->is_object() && content->contains("code")) return base::json::toString((*content)["code"]);
    return std::to_string(reply.code());
  }

  std::string dataDir_;
  ServiceHostOptions options_;
  // Declared ahead of clientQueue_ and channel_ because members are built in declaration order and
  // channel_ is constructed from both. Tests also move time forward through it instead of
  // sleeping.
  base::test::TaskEnvironment env_;
  base::QueuePtr clientQueue_ = base::SerialQueue::make("accessClient");
  test::RawChannel channel_{env_, clientQueue_};
  std::unique_ptr<ServiceHost> host_;
  // Placed after host_ so that, even without TearDown, it would be destroyed before the host whose
  // store it uses.
  std::unique_ptr<FeedStore> feeds_;
  std::map<std::string, std::string> tokens_;
  std::map<std::string, std::shared_ptr<test::RawClient>> clients_;
  // Kept as text because it goes straight into request fields.
  std::string privateFeed_;
  // Static because the packet builders are static; it keeps counting across tests and is not
  // reset.
  static inline int nextCallback_ = 0;
};

// --- The table ---------------------------------------------------------------

constexpr Expect kMembersRead = {"", "", "", "", "20710", "20710", "20710", "21301"};
// Any session will do here, even one of a user the group's owner has black-listed; the signed-out
// caller alone is refused.
constexpr Expect kAnyoneSignedIn = {"", "", "", "", "", "", "", "21301"};
// Two refusals are told apart: 20703 for people who are in the group but may not manage it, 20706
// for those who are not in it.
constexpr Expect kManagers = {"", "", "20703", "20703", "20706", "20706", "20706", "21301"};
// Admits the same callers as kMembersRead, but outsiders get 20706, the member routes' code, where
// the feed routes answer 20710.
constexpr Expect kMembersList = {"", "", "", "", "20706", "20706", "20706", "21301"};
// Managers of the private group; no one else, reader or not, gets further.
constexpr Expect kPrivateManagers = {"", "", "20703", "20703", "20703", "20703", "20703", "21301"};
// Everyone with a session but not the owner gets the same 20705, whether they belong to the group
// or not.
constexpr Expect kOwnerOnly = {"", "20705", "20705", "20705", "20705", "20705", "20705", "21301"};

// Sends each row's request once per kind of caller and compares the error code with that caller's
// column. All rows share one service, so what a successful call changes is still there for the
// callers and rows after it. Rows whose success uses something up therefore build their fields
// anew for each caller.
TEST_F(AccessRulesTest, EveryRouteAnswersEachKindOfCallerByTheRules) {
  struct Row {
    const char* what;
    std::string_view method;
    std::string path;
    std::function<Fields()> fields;
    Expect expect;
  };
  const std::string feed = privateFeed_;
  // Wraps constant fields as a function, so that rows with fixed input and rows that create
  // something per caller have the same type. The inner lambda holds its own copy, as the argument
  // is gone when the row runs.
  auto fixed = [](Fields f) { return [f] { return f; }; };
  const Row rows[] = {
      {"private group timeline", "GET", "/groups/statuses/timeline", fixed({{"group_id", kPrivate}}), kMembersRead},
      {"public group timeline", "GET", "/groups/statuses/timeline", fixed({{"group_id", kPublic}}), kAnyoneSignedIn},
      {"private group essence", "GET", "/groups/statuses/group_essence_timeline", fixed({{"gid", kPrivate}}),
       kMembersRead},
      {"private feed", "GET", "/groups/statuses/show", fixed({{"id", feed}}), kMembersRead},
      {"private feed's comments", "GET", "/groups/comments/show", fixed({{"id", feed}}), kMembersRead},
      {"comment on a private feed", "POST", "/groups/comments/create", fixed({{"id", feed}, {"comment", "hi"}}),
       kMembersRead},
      {"like a private feed", "POST", "/groups/like/create", fixed({{"id", feed}}), kMembersRead},
      {"private feed's likes", "GET", "/groups/like/timeline", fixed({{"id", feed}}), kMembersRead},
      {"private member list", "GET", "/groupuser/list", fixed({{"gid", kPrivate}}), kMembersList},
      {"delete the owner's group feed", "POST", "/groups/statuses/destroy",
       [&] {
         // The owner and the administrator really delete the feed, so each caller needs a new one;
         // with a shared id the second would find nothing to delete. The author is the owner,
         // which shows that an administrator may delete even the owner's feed.
         return Fields{{"id", std::to_string(feeds().addFeed({.uid = "20001", .gid = kPublic, .text = "x"}))}};
       },
       {"", "", "20433", "20433", "20433", "20433", "20433", "21301"}},
      {"pin a private group's feed", "POST", "/groups/statuses/set_top", fixed({{"id", feed}}), kPrivateManagers},
      {"unpin a private group's feed", "POST", "/groups/statuses/destroy", fixed({{"id", feed}, {"istop", "1"}}),
       kPrivateManagers},
      {"mark a private group's feed essence", "POST", "/groups/statuses/update_group_essence",
       fixed({{"gid", kPrivate}, {"feedid", feed}, {"type", "1"}}), kPrivateManagers},
      {"join a private group's activity", "POST", "/groups/like/activity/join",
       [&] {
         // A new activity for each caller, so that one caller's joining cannot affect the next
         // caller's answer.
         return Fields{{"id", std::to_string(feeds().addFeed({.uid = "20003", .gid = kPrivate, .text = "{}", .fflag = 2}))}};
       },
       kMembersRead},
      {"applicants of a private group's meal", "GET", "/cengfan/joinusers",
       [&] {
         // Written by 20003, yet the owner, the administrator and the VIP may read the applicants
         // too: here membership decides and not authorship.
         return Fields{{"id", std::to_string(feeds().addFeed({.uid = "20003", .gid = kPrivate, .text = "{}", .fflag = 6}))}};
       },
       kMembersRead},
      // A closed group's feed leaves the group only by its author's hand.
      {"repost a private group's feed to the circle", "POST", "/groups/statuses/repost",
       fixed({{"gid", "0"}, {"id", feed}}), {"20710", "20710", "20710", "", "20710", "20710", "20710", "21301"}},
      {"notice to a private group's activity", "POST", "/groups/statuses/activity/send_notice",
       [&] {
         // 20003 is the author, so the member column passes while the VIP, who neither wrote the
         // activity nor manages the group, gets 20703.
         return Fields{{"id", std::to_string(feeds().addFeed({.uid = "20003", .gid = kPrivate, .text = "{}", .fflag = 2}))}};
       },
       {"", "", "20703", "", "20710", "20710", "20710", "21301"}},
      {"cancel a member's meal", "POST", "/cengfan/cancel",
       [&] {
         // This meal has no gid and so no group whose managers could have a say: the author,
         // 20003, is the one caller who may cancel it.
         return Fields{{"id", std::to_string(feeds().addFeed({.uid = "20003", .text = "{}", .fflag = 6}))}};
       },
       {"20433", "20433", "20433", "", "20433", "20433", "20433", "21301"}},
      {"add a member", "POST", "/groupuser/add", [&] { return Fields{{"gid", kPublic}, {"uids", freshUser()}}; },
       kManagers},
      {"remove a member", "POST", "/groupuser/del", [&] { return Fields{{"gid", kPublic}, {"uid", freshMember(kPublic)}}; },
       kManagers},
      {"remove a member and an administrator", "POST", "/groupuser/del_batch",
       [&] {
         // The list mixes a plain member with an administrator. An administrator may remove the
         // first but not the second, so the whole request is refused with 20703 for that caller,
         // while the owner may remove both.
         const std::string admin = freshMember(kPublic);
         store().setRole(kPublic, admin, ServiceStore::kRoleAdmin);
         return Fields{{"gid", kPublic}, {"uids", freshMember(kPublic) + "," + admin}};
       },
       {"", "20703", "20703", "20703", "20706", "20706", "20706", "21301"}},
      {"set a role", "POST", "/groupuser/set_role", fixed({{"gid", kPublic}, {"uid", "20003"}, {"role", "1"}}),
       kOwnerOnly},
      {"save group props", "POST", "/group/update_props", fixed({{"gid", kPublic}, {"props", R"({"album":[]})"}}),
       kManagers},
      {"join a union through props", "POST", "/group/update_props",
       fixed({{"gid", kPublic}, {"props", R"({"parentId":"300001"})"}}), kManagers},
      {"find a user by phone", "GET", "/search/data", fixed({{"type", "user"}, {"key", "13800000002"}}),
       kAnyoneSignedIn},
      {"show a user", "GET", "/users/show", fixed({{"uid", "20002"}}), kAnyoneSignedIn},
      {"follow the owner", "POST", "/graph/following/add", fixed({{"uid", "20001"}}),
       {"10014", "20307", "20307", "20307", "", "", "20306", "21301"}},
  };
  // fields() runs inside the inner loop, once per caller; calling it once per row would hand the
  // same new user or feed to all eight. EXPECT lets the rest of the table run after a wrong cell,
  // and the trace names the row and the caller.
  for (const Row& row : rows) {
    for (int kind = 0; kind < kKinds; ++kind) {
      SCOPED_TRACE(std::string(row.what) + " as " + kKindNames[kind]);
      Reply reply = call(row.method, row.path, row.fields(), kUids[kind]);
      EXPECT_EQ(reply.code(), row.expect[size_t(kind)]) << reply.text;
    }
  }
}

// The same table idea over the channel, with answers compared as answerOf reads them. The rows
// share the room and the file made first, and each caller keeps one connection throughout, so the
// signed-out caller's connection has to go on answering "401" after its first refusal.
TEST_F(AccessRulesTest, EveryGatewayOperationAnswersEachKindOfCallerByTheRules) {
  // A room the owner opened for the private group, and a file the owner sent
  // the administrator.
  json opened = base::json::parse(ask("20001", conference({{"cmd", 1}, {"groupid", kPrivate}})).content())
                    .value_or(json());
  // Stops here on failure, because the row that lists a room's members would otherwise ask about
  // an empty room id and be refused for the wrong reason.
  ASSERT_EQ(opened.value("code", ""), "200") << opened;
  const std::string room = opened.value("roomid", "");
  sendFile("20001", "20002", "20001-1-1", "for the administrator");

  struct Row {
    const char* what;
    // A function so that every caller gets a new packet, with its own callback id or newly made
    // user where the row needs one.
    std::function<FenroPacket()> packet;
    Expect expect;
  };
  // The refusals differ by design of the rules: a file someone may not fetch answers "404", as a
  // missing one would, while the other operations say "403". The sign-out notice is refused even
  // when the owner sends it to themselves, but a read notice passes from every signed-in caller,
  // the black-listed one included.
  const Row rows[] = {
      {"add a member", [&] { return groupOperation(33, kPublic, 1, freshUser()); },
       {"200", "200", "403", "403", "403", "403", "403", "401"}},
      {"remove a member", [&] { return groupOperation(33, kPublic, 2, freshMember(kPublic)); },
       {"200", "200", "403", "403", "403", "403", "403", "401"}},
      {"list a private group's members", [&] { return groupOperation(34, kPrivate, 0, ""); },
       {"200", "200", "200", "200", "403", "403", "403", "401"}},
      {"open a room for a private group", [&] { return conference({{"cmd", 1}, {"groupid", kPrivate}}); },
       {"200", "200", "200", "200", "403", "403", "403", "401"}},
      // Only those in the room (here its opener) may list it, members of its group included.
      {"list a room's members", [&] { return conference({{"cmd", 7}, {"roomid", room}}); },
       {"200", "403", "403", "403", "403", "403", "403", "401"}},
      {"fetch the owner's file to the administrator", [&] { return fileRequest("20001-1-1"); },
       {"200", "200", "404", "404", "404", "404", "404", "401"}},
      {"sign the owner out", [&] { return notice("20001", 2, "bye"); },
       {"403", "403", "403", "403", "403", "403", "403", "401"}},
      {"a read notice to the owner", [&] { return notice("20001", 1001, ""); },
       {"200", "200", "200", "200", "200", "200", "200", "401"}},
  };
  for (const Row& row : rows) {
    for (int kind = 0; kind < kKinds; ++kind) {
      SCOPED_TRACE(std::string(row.what) + " as " + kKindNames[kind]);
      EXPECT_EQ(answerOf(ask(kUids[kind], row.packet())), row.expect[size_t(kind)]);
    }
  }
}

// --- One test per rule --------------------------------------------------------

TEST_F(AccessRulesTest, NoUserObjectCarriesAnotherUsersSecretsOrPhone) {
  // The token is granted before the bind call, which then ties it, with a refresh token, to 20002.
  WeiboUsers::grantToken(store(), "wb-secret-b", "5550002");
  ASSERT_EQ(call("POST", "/weiboport/bind_by_token", {{"access_token", "wb-secret-b"}, {"refresh_token", "wb-refresh-b"}},
                 "20002")
                .code(),
            "");
  // Shielding 20002 puts that user into 20003's list, so the shield list read below has a user
  // object to show.
  ASSERT_EQ(call("POST", "/groups/statuses/friends_timeline_blacklist/add", {{"type", "shield"}, {"uid", "20002"}},
                 "20003")
                .code(),
            "");
  // The demo world has to contain at least one feed by each of the two users; the first row of
  // each timeline is used.
  FeedStore::Page page;
  const std::string feedOfB = std::to_string(feeds().userTimeline("20002", page).rows.at(0).id);
  const std::string feedOfA = std::to_string(feeds().userTimeline("20001", page).rows.at(0).id);
  struct Read {
    std::string_view method;
    std::string path;
    Fields fields;
  };
  const Read reads[] = {
      {"GET", "/groups/statuses/user_timeline", {{"uid", "20002"}}},
      {"GET", "/groups/statuses/show", {{"id", feedOfB}}},
      {"GET", "/groups/comments/show", {{"id", feedOfA}}},
      {"GET", "/groups/like/timeline", {{"id", feedOfA}}},
      {"GET", "/groups/statuses/friends_timeline_blacklist", {{"type", "shield"}}},
      {"GET", "/common/graph/query", {}},
      {"GET", "/groups/statuses/friends_timeline", {{"cmt_count", "5"}, {"like_count", "5"}}},
      {"GET", "/users/show", {{"uid", "20002"}}},
      {"GET", "/groupuser/list", {{"gid", kPublic}}},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.path);
    Reply reply = call(read.method, read.path, read.fields, "20003");
    // Checked before the search, because an error answer would contain none of the secrets and
    // make the loop pass without proving anything.
    ASSERT_EQ(reply.code(), "") << reply.text;
    // The first two are 20002's bound tokens; the phone numbers belong to 20001 and 20002, neither
    // of whom is the reader.
    for (const char* secret : {"wb-secret-b", "wb-refresh-b", "13800000001", "13800000002"}) {
      EXPECT_EQ(reply.text.find(secret), std::string::npos) << secret << " in " << reply.text;
    }
  }
  // Their own record still shows a user's phone, and a channel sign-in their
  // own profile without the bound tokens.
  EXPECT_NE(call("GET", "/users/show", {{"uid", "20002"}}, "20002").text.find("13800000002"), std::string::npos);
  // Signs in on a connection of its own, since the handshake's answer is what is examined here and
  // channelOf checks only its code.
  auto hs = test::handshakeWith({{"Authorization", "MAuth " + tokenOf("20002")}});
  auto reply = channel_.roundTrip(*channel_.connect(host_->gatewayPort()), test::rawRequest(1, "01", hs.SerializeAsString()));
  EXPECT_EQ(reply.content().find("wb-secret-b"), std::string::npos);
}

// Ties two routes together without fixing the answer for each case: /group/show must include
// "users" exactly when /groupuser/list would answer the same caller. If the list's rule changes,
// the group's page has to change with it.
TEST_F(AccessRulesTest, AGroupShowsItsMembersOnlyToWhomItsMemberListIsOpen) {
  for (const char* group : {kPrivate, kPublic}) {
    for (int kind : {kMember, kNonMember}) {
      SCOPED_TRACE(std::string(group) + " as " + kKindNames[kind]);
      Reply shown = call("GET", "/group/show", {{"gid", group}, {"showtype", "3"}, {"count", "10"}}, kUids[kind]);
      // The group itself can be shown to both callers, even the private one to a non-member; it is
      // just the member part that depends on who asks.
      ASSERT_EQ(shown.code(), "");
      const bool listed = call("GET", "/groupuser/list", {{"gid", group}}, kUids[kind]).code().empty();
      EXPECT_EQ(shown.result().contains("users"), listed) << shown.text;
    }
  }
}

TEST_F(AccessRulesTest, TheGatewayKeepsTheMemberLimitOfTheRoutesWholeOrNotAtAll) {
  const size_t count = store().members(kPublic).size();
  // Leaves exactly one free place. With 4 members the limit becomes 5, so adding two would make 6
  // and must fail as a whole, while adding one afterwards fits.
  store().updateGroup(kPublic, {{"maxMembers", count + 1}});
  const std::string two = freshUser() + "," + freshUser();
  EXPECT_EQ(answerOf(ask("20001", groupOperation(33, kPublic, 1, two))), "403");
  // The same two users through the HTTP route: the same limit applies, there with a code of its
  // own, 20711.
  EXPECT_EQ(call("POST", "/groupuser/add", {{"gid", kPublic}, {"uids", two}}, "20001").code(), "20711");
  EXPECT_EQ(store().members(kPublic).size(), count) << "neither of the two joined";
  // Shows that the refusals came from the number of users and not from the operation: a single
  // user takes the last place.
  EXPECT_EQ(answerOf(ask("20002", groupOperation(33, kPublic, 1, freshUser()))), "200");
  EXPECT_EQ(store().members(kPublic).size(), count + 1);
}

TEST_F(AccessRulesTest, ABlackListedSendersItemsNeverReachTheFolder) {
  ASSERT_EQ(call("POST", "/graph/blacklist/add", {{"uid", "20003"}}, "20002").code(), "");
  // Folder ids read owner-conv-peer, so this is the recipient's side of the conversation; the
  // sender writes to "20003-conv-20002". The size is taken beforehand because the demo world may
  // already have items there.
  const size_t before = host_->gateway().folderItems("20002-conv-20003").size();
  wire::SyncReq req;
  req.set_folderid("20003-conv-20002");
  req.set_synckey("0");
  *req.add_clientchanges() = test::typedTextItem("c-1", "are you there?");
  FenroPacket confirmed = ask("20003", test::rawRequest(2, "07", req.SerializeAsString()));
  // The sender is answered as if all were well and learns nothing of the black list from the
  // reply; the same goes for the file, whose confirmation sendFile checks.
  EXPECT_EQ(confirmed.code(), kCodeAccepted) << "the sender's copy is kept and confirmed";
  sendFile("20003", "20002", "20003-1-1", "a file");
  // One comparison covers both the text and the file: neither may have added an item.
  EXPECT_EQ(host_->gateway().folderItems("20002-conv-20003").size(), before);
  EXPECT_EQ(answerOf(ask("20002", fileRequest("20003-1-1"))), "200") << "still the file's recipient by name";

  // Anyone else still reaches the user.
  req.set_folderid("20001-conv-20002");
  ASSERT_EQ(ask("20001", test::rawRequest(2, "07", req.SerializeAsString())).code(), kCodeAccepted);
  // The counterpart that gives the test its meaning: the same item from 20001, who is not
  // black-listed, does arrive, so the unchanged size above is the black list's doing.
  EXPECT_EQ(host_->gateway().folderItems("20002-conv-20001").back().from(), "20001");
}

TEST_F(AccessRulesTest, PhoneMatchingAndItsSwitchFollowThePrivacySettings) {
  // Only 20002 opts out, so of the two numbers in the uploaded book just 20001's may be matched.
  ASSERT_EQ(call("POST", "/users/update/privacy", {{"allow_address_book_match", "0"}}, "20002").code(), "");
  httplib::Client c("127.0.0.1", host_->apiPort());
  // The address book goes up as a gzipped file in a multipart form, which call cannot send; hence
  // the separate client.
  const std::string book =
      test::gzip(json{{"contacts", {{{"tel", "13800000001"}}, {{"tel", "13800000002"}}}}}.dump());
  httplib::MultipartFormDataItems items = {{"contactszip", book, "contacts.gz", "application/octet-stream"}};
  auto r = c.Post("/contact/matchgzip", {{"Authorization", "MAuth " + tokenOf("20003")}}, items);
  ASSERT_TRUE(r);
  // If the body cannot be parsed, the ids come out null with size 0, and the assertion below stops
  // the test before ids[0] is read.
  json ids = base::json::parse(r->body).value_or(json())["result"]["ids"];
  ASSERT_EQ(ids.size(), 1u) << r->body;
  EXPECT_EQ(ids[0]["uid"], "20001");

  // The setting itself is private too: another user's view of 20002 must not even contain the key,
  // while 20002 sees it.
  EXPECT_FALSE(call("GET", "/users/show", {{"uid", "20002"}}, "20003").result().contains("allow_address_book_match"));
  // The default is true, so a missing key would fail the check and not pass for "switched off".
  EXPECT_EQ(call("GET", "/users/show", {{"uid", "20002"}}, "20002").result().value("allow_address_book_match", true),
            false);
}

TEST_F(AccessRulesTest, AFileIsFetchedAndForwardedOnlyByItsSenderAndRecipients) {
  sendFile("20002", "20001", "20002-1-1", "for A only");
  // 20003 is neither sender nor recipient. Ids are built from the sender's uid and small numbers
  // and are easy to guess, so knowing one must not be enough.
  EXPECT_EQ(answerOf(ask("20003", fileRequest("20002-1-1"))), "404") << "a guessed id";
  // The same forward request is sent twice below, first by an outsider and then by the recipient,
  // so the sender of the request is all that differs between the refusal and the success.
  wire::Meta forward;
  forward.set_index("20002-1-1");
  forward.set_to("20003");
  EXPECT_EQ(ask("20003", test::rawRequest(4, "16", forward.SerializeAsString())).code(), kCodeNotFound)
      << "forwarding a guessed id to oneself";
  // Asks again after the refused forward, to make sure that the attempt did not add 20003 to the
  // recipients on the way.
  EXPECT_EQ(answerOf(ask("20003", fileRequest("20002-1-1"))), "404");

  // The recipient forwards it: now its new recipient may fetch it.
  test::RawChannel::send(channelOf("20001"), test::rawRequest(4, "16", forward.SerializeAsString()));
  // Awaited by id because the confirmation comes under "07", as for an upload, and not under the
  // "16" of the request.
  EXPECT_EQ(channel_.await(channelOf("20001"), "07").code(), kCodeAccepted);
  EXPECT_EQ(answerOf(ask("20003", fileRequest("20002-1-1"))), "200");

  // A group's file goes to its members.
  sendFile("20003", "G$" + std::string(kPrivate) + "$1", "20003-2-2", "for the group");
  // The owner never received this file by name; being in the group is what opens it, and 20004,
  // outside the group, is refused.
  EXPECT_EQ(answerOf(ask("20001", fileRequest("20003-2-2"))), "200");
  EXPECT_EQ(answerOf(ask("20004", fileRequest("20003-2-2"))), "404");
}

TEST_F(AccessRulesTest, ConferenceRoomKeysCannotBeGuessed) {
  // Two rooms of the same group and opener give two keys; a set collapses equal ones, so a size of
  // 2 proves that they differ.
  std::set<std::string> keys;
  for (int i = 0; i < 2; ++i) {
    json opened = base::json::parse(ask("20001", conference({{"cmd", 1}, {"groupid", kPublic}})).content())
                      .value_or(json());
    const std::string key = opened.value("key", "");
    EXPECT_EQ(key.size(), 32u);
    // A key that contained the room id could be partly derived from a value that the room's users
    // know. A missing key is caught by the length check before this.
    EXPECT_EQ(key.find(opened.value("roomid", "?")), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 2u);
  // An invitation reaches the group's members only.
  json opened = base::json::parse(ask("20001", conference({{"cmd", 1}, {"groupid", kPrivate}})).content())
                    .value_or(json());
  // Both connections are opened before the invitation goes out, so that each user is online to
  // receive it.
  auto& outsider = channelOf("20004");
  auto& member = channelOf("20003");
  ask("20001", conference({{"cmd", 2}, {"roomid", opened["roomid"]}, {"key", opened["key"]},
                           {"users", {"20004", "20003"}}}));
  EXPECT_EQ(channel_.await(member, "26").sort(), 772);
  // Lets everything still on its way arrive before looking at the outsider; without it, the
  // absence could just mean that the check came too early. The outsider sent no "26" request, so
  // any packet with that id would be an invitation.
  env_.runUntilIdle();
  EXPECT_FALSE(outsider.take([](const FenroPacket& p) { return p.callbackid() == "26"; }));
}

TEST_F(AccessRulesTest, OpenRoutesBoundWhatOneAddressCreatesAndForgetExpiredRows) {
  // Counts rows directly in the database, as no route reports them. The table name is pasted into
  // the SQL, so pass only literals, as the routes table does.
  auto count = [&](const char* table) {
    return store().with([&](SQLite::Database& db) {
      return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
    });
  };
  // One route that can be called without a session: its path, how many calls one address has per
  // minute, and the table that a successful call adds a row to.
  struct Route {
    const char* path;
    std::string_view method;
    int perMinute;
    const char* table;
  };
  const Route routes[] = {{"/web/login_code", "POST", 20, "web_sessions"},
                          {"/users/client/install", "GET", 30, "shell_installs"}};
  for (const Route& route : routes) {
    SCOPED_TRACE(route.path);
    // All calls come from the local address and without a user, so they share one allowance: 20
    // login codes pass and the 21st gets 10033. The routes count apart, or the second would start
    // with its allowance partly used.
    for (int i = 0; i < route.perMinute; ++i) ASSERT_EQ(call(route.method, route.path, {}, "").code(), "") << i;
    EXPECT_EQ(call(route.method, route.path, {}, "").code(), "10033");
    env_.advance(60);
    EXPECT_EQ(call(route.method, route.path, {}, "").code(), "") << "a new minute";
  }
  // At least the 20 of the first minute and the one after it, so there really are old rows to be
  // forgotten below.
  EXPECT_GE(count("web_sessions"), 21);
  // Moves 31 days on, past the lifetime of both kinds of row. Each route is then called once, and
  // a count of exactly 1 means that the new row alone is left.
  env_.advance(31 * 24 * 3600);
  EXPECT_EQ(call("POST", "/web/login_code", {}, "").code(), "");
  EXPECT_EQ(call("GET", "/users/client/install", {}, "").code(), "");
  EXPECT_EQ(count("web_sessions"), 1) << "expired codes are gone";
  EXPECT_EQ(count("shell_installs"), 1) << "old starts are gone";
}

// --- Group and feed routes found by review -------------------------------------------

TEST_F(AccessRulesTest, PropsSavesMergeByKey) {
  // Saves two keys first, so that the next save can show each case of the merge: "plugins" is not
  // mentioned and stays, "menu" is sent as null and goes, "album" is new.
  ASSERT_EQ(call("POST", "/group/update_props", {{"gid", kPublic}, {"props", R"({"plugins":["vote"],"menu":"m"})"}},
                 "20001")
                .code(),
            "");
  FeedStore pictures(store());
  // Nine pictures, one more than an album takes. Each has a different amount of red, so no two
  // have the same bytes.
  std::vector<std::string> stored;
  for (int i = 0; i < 9; ++i)
    stored.push_back(pictures.addPicture(ui::Image::withColor(ui::Color::rgb255(10 * i, 90, 200), {6, 4})->pngData(),
                                         "20001"));
  // Only pictures the service keeps enter the album, eight at most.
  json album = json::array({stored[0], "made-up", "http://elsewhere.test/p.jpg", 7});
  // The list now has 12 entries: nine stored pictures and three that must be dropped, namely an
  // unknown id, an outside address and a number. Of the nine that remain the last is cut, and the
  // order is kept.
  for (size_t i = 1; i < stored.size(); ++i) album.push_back(stored[i]);
  ASSERT_EQ(call("POST", "/group/update_props",
                 {{"gid", kPublic}, {"props", json({{"album", album}, {"menu", nullptr}}).dump()}}, "20001")
                .code(),
            "");
  // The props are stored as JSON text inside the group's info, so they are parsed before
  // comparing; key order then does not matter.
  auto props = base::json::parse(base::json::stringForKey(store().group(kPublic)->info, "props")).value_or(json());
  EXPECT_EQ(props, json({{"plugins", {"vote"}}, {"album", std::vector<std::string>(stored.begin(), stored.begin() + 8)}}));
  EXPECT_EQ(call("POST", "/group/update_props", {{"gid", kPublic}, {"props", R"({"album":"a1"})"}}, "20001").code(),
            "10014")
      << "an album is a list";
}

TEST_F(AccessRulesTest, BatchMemberChangesAreAllOrNothing) {
  const std::string member = freshMember(kPublic);
  // The removable member is named first and the owner second. A service that worked through the
  // list one by one would have removed the member before meeting the refusal, which is what the
  // next check looks for.
  EXPECT_EQ(call("POST", "/groupuser/del_batch", {{"gid", kPublic}, {"uids", member + ",20001"}}, "20002").code(),
            "20703");
  EXPECT_TRUE(store().member(kPublic, member)) << "the first was not removed";
  // Same idea for roles: the first uid is valid, the second, 20004, is not in the group, and the
  // role of the first must be untouched.
  EXPECT_EQ(call("POST", "/groupuser/set_role_batch", {{"gid", kPublic}, {"uids", member + ",20004"}, {"role", "3"}},
                 "20001")
                .code(),
            "20706");
  EXPECT_EQ(store().member(kPublic, member)->role, ServiceStore::kRoleMember) << "the first kept its role";
}

TEST_F(AccessRulesTest, ARemovedMemberIsToldAndTheBlackListEndsFollowingBothWays) {
  ASSERT_EQ(call("POST", "/groupuser/del", {{"gid", kPublic}, {"uid", "20003"}}, "20001").code(), "");
  // Searches the whole folder because other items may be there too; both the type and the group id
  // have to match in the same item.
  bool told = false;
  for (const auto& item : host_->gateway().folderItems("20003-conv-2")) {
    auto content = base::json::parse(item.content()).value_or(json());
    told = told || (content["body"].value("type", "") == "kicked_out_group" &&
                    content["body"]["target"].value("id", "") == kPublic);
  }
  EXPECT_TRUE(told);

  // A precondition: the demo world has the two following each other. Without it, the checks after
  // the black-listing would pass with nothing having been undone.
  ASSERT_TRUE(store().isFollowing("20001", "20002") && store().isFollowing("20002", "20001"));
  // Only 20001 acts, yet both directions must end, including 20002's own following of 20001.
  ASSERT_EQ(call("POST", "/graph/blacklist/add", {{"uid", "20002"}}, "20001").code(), "");
  EXPECT_FALSE(store().isFollowing("20002", "20001"));
  EXPECT_FALSE(store().isFollowing("20001", "20002"));
}

TEST_F(AccessRulesTest, ACoverUploadLeavesTheAvatar) {
  httplib::Client c("127.0.0.1", host_->apiPort());
  // Read before the upload, to compare with afterwards; the upload goes to the avatar route, where
  // the "type" field makes it a cover.
  const std::string avatar = base::json::stringForKey(*store().user("20001"), "avatar");
  const base::Data jpeg = ui::Image::withColor(ui::Color::rgb255(30, 90, 160), {64, 32})->jpegData(0.8);
  httplib::MultipartFormDataItems items = {
      {"type", "1", "", ""}, {"pic", std::string(jpeg.begin(), jpeg.end()), "cover.jpg", "image/jpeg"}};
  auto r = c.Post("/users/update/avatar", {{"Authorization", "MAuth " + tokenOf("20001")}}, items);
  ASSERT_TRUE(r);
  EXPECT_EQ(base::json::stringForKey(*store().user("20001"), "avatar"), avatar);
  EXPECT_FALSE(base::json::stringForKey(*store().user("20001"), "background_image").empty()) << r->body;
}

TEST_F(AccessRulesTest, TheFriendsTimelineLeavesOutShieldedAndNotSharingAuthors) {
  // The set of authors in 20001's timeline, fetched anew on each call so that it reflects the
  // settings at that moment.
  auto authors = [&] {
    std::set<std::string> out;
    const json page = call("GET", "/groups/statuses/friends_timeline", {}, "20001").result();
    for (const auto& f : page["group_statuses"]) out.insert(f.value("uid", ""));
    return out;
  };
  // Shows that 20002 is visible to begin with; otherwise the absence after shielding would prove
  // nothing. The same is done for 20003 below.
  ASSERT_TRUE(authors().count("20002"));
  ASSERT_EQ(call("POST", "/groups/statuses/friends_timeline_blacklist/add", {{"type", "shield"}, {"uid", "20002"}},
                 "20001")
                .code(),
            "");
  // No gid, so this goes to the circle of friends and not to a group.
  feeds().addFeed({.uid = "20003", .text = "hello friends"});
  ASSERT_TRUE(authors().count("20003"));
  // Set by the author, not the reader: 20003 decides that 20001 does not see the feeds, whereas
  // the shield above was the reader's own choice.
  ASSERT_EQ(call("POST", "/groups/statuses/friends_timeline_blacklist/add", {{"type", "not_share"}, {"uid", "20001"}},
                 "20003")
                .code(),
            "");
  const auto shown = authors();
  EXPECT_FALSE(shown.count("20002")) << "shielded by the reader";
  EXPECT_FALSE(shown.count("20003")) << "not shared with the reader";
  // The reader's own feeds remain, so the two absences are not just the result of an empty
  // timeline.
  EXPECT_TRUE(shown.count("20001"));
}

TEST_F(AccessRulesTest, ShieldingAGroupReachesTheGatewaysUnreadListAndOutlastsARestart) {
  // 20003 changes their own setting in the group; the message from 20001 that follows then gives
  // them an unread entry on which the mark can be seen.
  ASSERT_EQ(call("POST", "/groupuser/update_extend", {{"gid", kPublic}, {"uid", "20003"}, {"remind", "shielded"}},
                 "20003")
                .code(),
            "");
  wire::SyncReq req;
  req.set_folderid("20001-grou-G$" + std::string(kPublic) + "$1");
  req.set_synckey("0");
  *req.add_clientchanges() = test::typedTextItem("g-1", "anyone?");
  ASSERT_EQ(ask("20001", test::rawRequest(2, "07", req.SerializeAsString())).code(), kCodeAccepted);
  // Reads 20003's unread list from the gateway and tells whether the group's entry is marked. A
  // missing entry is reported as a failure of its own, so it is not mistaken for an unmarked one.
  // EXPECT is used because ASSERT cannot return from a lambda with a result.
  auto shielded = [&] {
    wire::GetItemUnreadResp unread;
    EXPECT_TRUE(unread.ParseFromString(ask("20003", test::rawRequest(3, "13")).content()));
    for (const auto& u : unread.unread())
      if (u.folderid() == "20003-grou-G$" + std::string(kPublic) + "$1") return u.type() == "shield";
    ADD_FAILURE() << "no unread entry for the group: " << unread.DebugString();
    return false;
  };
  EXPECT_TRUE(shielded());
  // The mark is the member's setting, kept in the store: a restarted
  // service still folds the group away.
  ASSERT_NO_FATAL_FAILURE(restartService());
  // The restart closed all connections, so this call connects and signs in again with the cached
  // token before it asks.
  EXPECT_TRUE(shielded()) << "after a restart";
}

TEST_F(AccessRulesTest, CoordinatesAreParsedStrictlyAndKeptInRange) {
  struct Case {
    const char* longitude;
    const char* latitude;
    bool ok;
  };
  // Texts that a lenient number parser lets through are refused: "nan", "inf", and "12abc", whose
  // first digits would read as 12. 181 and -90.5 lie just outside the ranges, while -180 and 90
  // are the limits themselves and still count as valid.
  const Case cases[] = {{"116.39", "39.9", true},  {"nan", "39.9", false}, {"116.39", "inf", false},
                        {"12abc", "39.9", false},  {"181", "39.9", false}, {"116.39", "-90.5", false},
                        {"", "39.9", false},       {"-180", "90", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.longitude) + ", " + c.latitude);
    const std::string expected = c.ok ? "" : "10014";
    const Fields where = {{"longitude", c.longitude}, {"latitude", c.latitude}};
    // A user of their own: one place after another would be a jump.
    EXPECT_EQ(call("POST", "/recommend/location/add", where, freshUser()).code(), expected);
    // Groups and feeds are all made by 20001, although the valid cases lie far apart: the
    // coordinates of a group or feed are checked for form and range, but not against where the
    // user was before.
    Fields group = where;
    group.insert(group.end(), {{"name", "Hikers"}, {"cat1", "2"}, {"cat2", "1"}});
    EXPECT_EQ(call("POST", "/group/create", group, "20001").code(), expected);
    Fields feed = where;
    feed.emplace_back("text", "here");
    EXPECT_EQ(call("POST", "/groups/statuses/update", feed, "20001").code(), expected);
  }
}

// --- Positions, phone search and union keys ----------------------------------

constexpr double kMetresPerDegree = geo::kEarthRadiusMetres * std::numbers::pi / 180;

// `north` and `east` metres from `from`.
geo::Coordinate offset(geo::Coordinate from, double north, double east) {
  // North to south a degree has the same length everywhere; east to west it shrinks with the
  // cosine of the latitude. At 30.26 degrees that is about 0.86, so 1000 m east is more degrees
  // than 1000 m north. The flat approximation suits the short distances used here, but not places
  // at the poles, where the cosine is zero.
  return {from.latitude + north / kMetresPerDegree,
          from.longitude + east / (kMetresPerDegree * std::cos(from.latitude * std::numbers::pi / 180))};
}

// Seven decimals are about a centimetre on the ground, so turning a position into request text
// does not move it noticeably. std::to_string would stop at six.
std::string degrees(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7f", v);
  return buffer;
}

Fields where(geo::Coordinate at) { return {{"latitude", degrees(at.latitude)}, {"longitude", degrees(at.longitude)}}; }

// Far from the demo world's people: only the users a test places are near.
constexpr geo::Coordinate kLakeside{30.2590, 120.1388};

// Adds helpers for people nearby and for movement. Asking for people nearby also claims a position
// for the asker, so the order of the calls and the time between them are part of each test.
class PositionRulesTest : public AccessRulesTest {
 protected:
  // People nearby asked by `uid` from `at`; the distance told of `other`, -1
  // when not listed.
  int64_t distanceOf(const std::string& uid, geo::Coordinate at, const std::string& other, std::string* code = nullptr) {
    Reply reply = call("GET", "/recommend/users/nearby", where(at), uid);
    if (code) *code = reply.code();
    // A refused request has no users and so gives -1, the same as "not listed"; callers that need
    // to tell the two apart pass `code`. Someone listed without a distance gives -2, which no
    // expected value equals.
    for (const auto& u : reply.result().value("users", json::array()))
      if (u.value("id", "") == other) return u.value("distance", int64_t(-2));
    return -1;
  }
  // What the list tells of someone at `b` to a caller at `a`.
  static int64_t told(geo::Coordinate a, geo::Coordinate b) { return toldDistanceMetres(cellDistanceMetres(a, b)); }
  // Moves `uid`'s claimed position to `to` no faster than a person travels.
  void travel(geo::Coordinate& from, geo::Coordinate to) {
    // Moves the clock, not the user: the position changes only when the caller then sends a
    // request from `to`. The time is rounded up, with a second added, so that rounding cannot make
    // the trip look too fast. At about 278 m/s (1000 km an hour), 100 m takes 0.36 s, rounded up
    // to 1, so the clock moves 2 s.
    env_.advance(std::ceil(geo::distanceMetres(from, to) / kMaxTravelMetresPerSecond) + 1);
    from = to;
  }
};

TEST_F(PositionRulesTest, APositionIsTakenOnlyWhereAPersonCouldHaveTravelled) {
  const std::string ann = freshUser(), cat = freshUser();
  // This request also stores Ann's position, which Cat's later answers are measured against. Cat
  // has none yet and so is not listed.
  ASSERT_EQ(distanceOf(ann, kLakeside, cat), -1);
  const geo::Coordinate near = offset(kLakeside, 400, 0);
  ASSERT_EQ(distanceOf(cat, near, ann), told(near, kLakeside)) << "a first position is taken as it comes";

  // Cat claims Beijing a minute later: refused by every route that takes a
  // position, and people nearby is still told from where Cat is.
  env_.advance(60);
  // More than 1000 km from the lakeside, claimed after 60 seconds.
  const geo::Coordinate beijing{39.9948, 116.4640};
  std::string code;
  EXPECT_EQ(distanceOf(cat, beijing, ann, &code), -1);
  EXPECT_EQ(code, "10014");
  EXPECT_EQ(call("POST", "/recommend/location/add", where(beijing), cat).code(), "10014");
  Fields hold = where(beijing);
  hold.insert(hold.end(), {{"id", cat}, {"type", "0"}});
  EXPECT_EQ(call("GET", "/recommend/realtime/start", hold, cat).code(), "10014");
  // Sent without coordinates, so the answer comes from the position on record. Ann at the head of
  // the list shows that none of the three refused claims replaced it.
  EXPECT_EQ(call("GET", "/recommend/users/nearby", {}, cat).result()["users"][0].value("id", ""), ann)
      << "the stored position stands";

  // A fix's jitter at once is answered from the stored position, and steps
  // within it never add up to a walk.
  ASSERT_EQ(distanceOf(cat, near, ann), told(near, kLakeside));
  // No time has passed, yet 60 m is accepted as jitter. The distance told is still the one from
  // `near`, which shows that the new claim was not stored.
  EXPECT_EQ(distanceOf(cat, offset(near, 0, 60), ann, &code), told(near, kLakeside));
  EXPECT_EQ(code, "");
  // Only 60 m from the previous claim, but 120 m from the stored position, and that is what
  // counts. If accepted jitter moved the stored position, small steps could add up to any distance
  // without time passing.
  EXPECT_EQ(distanceOf(cat, offset(near, 0, 120), ann, &code), -1);
  EXPECT_EQ(code, "10014");

  // A person's speed reaches it: an hour gets Cat 1000 km.
  env_.advance(3600);
  // The position does move once time allows: the expected distance is now measured from the new
  // place, 3000 m to the east.
  EXPECT_EQ(distanceOf(cat, offset(near, 0, 3000), ann), told(offset(near, 0, 3000), kLakeside));
  env_.advance(3600);
  EXPECT_EQ(call("POST", "/recommend/location/add", where(offset(kLakeside, 800000, 0)), cat).code(), "");
}

// The attack: a caller walks (at a person's speed) over a grid of places
// around someone listed and collects the distance told from each. Whatever
// solver reads the answers, every position that would have given the same
// answers stays possible; those positions span the size of a position cell,
// so no solution is better than about 100 m.
TEST_F(PositionRulesTest, NoSetOfAnswersSolvesAPositionToBetterThanAHundredMetres) {
  const std::string ann = freshUser(), cat = freshUser();
  // A place that does not fall on the lakeside constant or on a round offset from it; Ann's
  // request below stores it.
  const geo::Coordinate truth = offset(kLakeside, 37, -61);
  ASSERT_EQ(distanceOf(ann, truth, cat), -1);

  // A place asked from, and the distance told there, with -1 for "not listed". A missing entry is
  // information as well and is used in the fit below.
  struct Answer {
    geo::Coordinate from;
    int64_t told;
  };
  std::vector<Answer> answers;
  geo::Coordinate at = offset(truth, -1300, -1300);
  // 27 steps each way give 729 answers, from a square of 2.6 km around the truth.
  for (double north = -1300; north <= 1300; north += 100) {
    for (double east = -1300; east <= 1300; east += 100) {
      const geo::Coordinate probe = offset(truth, north, east);
      // Must come before the request, or the step of 100 m, or the 2.6 km back at the start of a
      // new row, would be refused as a jump.
      travel(at, probe);
      std::string code;
      const int64_t told = distanceOf(cat, probe, ann, &code);
      // A refusal would also come back as -1 and be taken for "not listed", spoiling the fit, so
      // the test stops at once.
      ASSERT_EQ(code, "") << north << ", " << east;
      answers.push_back({probe, told});
    }
  }
  for (const auto& a : answers)
    if (a.told >= 0) EXPECT_EQ(a.told, told(a.from, truth)) << "the distance between the two cells";

  // Three answers, solved as a trilateration does: the circles' radical
  // lines (planar metres around the truth's area).
  auto local = [&](geo::Coordinate c) {
    return std::pair{(c.latitude - kLakeside.latitude) * kMetresPerDegree,
                     (c.longitude - kLakeside.longitude) * kMetresPerDegree *
                         std::cos(kLakeside.latitude * std::numbers::pi / 180)};
  };
  std::vector<Answer> inner;
  for (const auto& a : answers)
    if (a.told >= 0 && a.told <= 1000) inner.push_back(a);
  ASSERT_GE(inner.size(), 3u);
  // The southernmost, westernmost and easternmost places told 1 km or less.
  auto most = [&](auto better) { return *std::min_element(inner.begin(), inner.end(), better); };
  const Answer trio[3] = {
      most([](const Answer& a, const Answer& b) { return a.from.latitude < b.from.latitude; }),
      most([](const Answer& a, const Answer& b) { return a.from.longitude < b.from.longitude; }),
      most([](const Answer& a, const Answer& b) { return a.from.longitude > b.from.longitude; })};
  const auto [y1, x1] = local(trio[0].from);
  const auto [y2, x2] = local(trio[1].from);
  const auto [y3, x3] = local(trio[2].from);
  // Subtracting the first circle's equation from another's removes the squares of the unknowns and
  // leaves a straight line: 2(x2-x1)X + 2(y2-y1)Y = rhs2 - rhs1. Two such lines meet in the
  // solution.
  auto rhs = [&](const Answer& a, double x, double y) { return x * x + y * y - double(a.told) * double(a.told); };
  const double a11 = 2 * (x2 - x1), a12 = 2 * (y2 - y1), b1 = rhs(trio[1], x2, y2) - rhs(trio[0], x1, y1);
  const double a21 = 2 * (x3 - x1), a22 = 2 * (y3 - y1), b2 = rhs(trio[2], x3, y3) - rhs(trio[0], x1, y1);
  const double det = a11 * a22 - a12 * a21;
  // Zero would mean that the three places lie on one line, so that the two lines do not meet in a
  // single point; the division below needs this check.
  ASSERT_NE(det, 0);
  const double solvedX = (b1 * a22 - a12 * b2) / det, solvedY = (a11 * b2 - a21 * b1) / det;
  const auto [ty, tx] = local(truth);
  // Only printed at the end, not tested: how far off this solution lands depends on which three
  // places were chosen.
  const double trilaterated = std::hypot(solvedX - tx, solvedY - ty);

  // Every answer at once, read by a solver that knows how the service tells
  // distances: the places consistent with all of them, on a 10 m grid.
  double south = 1e9, north = -1e9, west = 1e9, east = -1e9, worst = 0;
  size_t consistent = 0;
  // Tries 121 by 121 candidate positions within 600 m of the truth.
  for (double dy = -600; dy <= 600; dy += 10) {
    for (double dx = -600; dx <= 600; dx += 10) {
      const geo::Coordinate candidate = offset(truth, dy, dx);
      const bool fits = std::all_of(answers.begin(), answers.end(), [&](const Answer& a) {
        const double metres = cellDistanceMetres(a.from, candidate);
        // Repeats how the service answers: beyond 5000 m the person is not listed, otherwise the
        // distance is derived from the cells. It has to follow the service's own rule, or even the
        // truth would not fit.
        const int64_t told = metres > 5000 ? -1 : toldDistanceMetres(metres);
        return told == a.told;
      });
      if (!fits) continue;
      ++consistent;
      south = std::min(south, dy), north = std::max(north, dy), west = std::min(west, dx), east = std::max(east, dx);
      worst = std::max(worst, std::hypot(dx, dy));
    }
  }
  // The truth is itself a grid point, at offset zero, so a count of zero would mean that the model
  // above does not match the service.
  ASSERT_GT(consistent, 0u) << "the truth itself fits";
  // Ten is added because each grid point stands for a square of 10 m: fits from -90 to 100 span
  // 190 m between points but cover 200 m.
  EXPECT_GE(north - south + 10, 200) << "north to south";
  EXPECT_GE(east - west + 10, 200) << "west to east";
  // At least one position that fits every answer lies 100 m or more from the truth, so the answers
  // cannot rule out an error of that size.
  EXPECT_GE(worst, 100);
  std::printf("position attack: %zu answers; three trilaterated %.0f m off; the answers fit a %.0f m by %.0f m area\n",
              answers.size(), trilaterated, north - south + 10, east - west + 10);
}

TEST_F(PositionRulesTest, TheRadarMatchesByPositionCellsAndLimitsRestarts) {
  const std::string ann = freshUser(), cat = freshUser();
  auto start = [&](const std::string& uid, geo::Coordinate at) {
    Fields fields = where(at);
    fields.insert(fields.end(), {{"id", uid}, {"type", "0"}});
    return call("GET", "/recommend/realtime/start", fields, uid);
  };
  auto end = [&](const std::string& uid) {
    return call("GET", "/recommend/realtime/end", {{"id", uid}, {"type", "0"}}, uid).code();
  };
  ASSERT_EQ(start(ann, kLakeside).code(), "");
  // Cat, in Beijing, claims a place beside Ann: a jump.
  ASSERT_EQ(start(cat, {39.9948, 116.4640}).code(), "");
  // Letting go ends the hold but not the memory of where Cat was; the claim a second later is
  // still judged against Beijing.
  ASSERT_EQ(end(cat), "");
  env_.advance(1);
  EXPECT_EQ(start(cat, offset(kLakeside, 500, 0)).code(), "10014");

  // Holding and letting go over and over is a loop, not a person.
  const std::string bob = freshUser();
  ASSERT_EQ(end(ann), "");
  // Ten starts in a minute pass, each closed again with an end, and the eleventh gets 10034. Bob
  // is a new user and does not move, so the position rule cannot be the cause.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(start(bob, kLakeside).code(), "") << i;
    ASSERT_EQ(end(bob), "");
  }
  EXPECT_EQ(start(bob, kLakeside).code(), "10034");
  env_.advance(60);
  // Bob's hold is left open here, so that he is the one match Ann finds when she starts 300 m
  // away.
  Reply again = start(bob, kLakeside);
  EXPECT_EQ(again.code(), "");
  // Ann, holding again within the hold distance (by cells), is matched.
  ASSERT_EQ(start(ann, offset(kLakeside, 0, 300)).result().value("matches", -1), 1);
}

TEST_F(PositionRulesTest, APhoneFindsOnlyThoseWhoAllowItAndNoFasterThanAPersonTypes) {
  // Three spellings of one number, with country code, dashes or spaces. Each has to find the user,
  // and each has to stop finding them once the setting is off.
  const char* formats[] = {"13800000002", "+86 138-0000-0002", "138 0000 0002"};
  // Each call is one search by 20003 and counts towards the limits tested below, so adding a call
  // here changes the sums further down.
  auto found = [&](const std::string& key) {
    Reply reply = call("GET", "/search/data", {{"type", "user"}, {"key", key}}, "20003");
    EXPECT_EQ(reply.code(), "") << reply.text;
    std::vector<std::string> ids;
    for (const auto& u : reply.result().value("result", json::array())) ids.push_back(u.value("id", ""));
    return ids;
  };
  for (const char* key : formats) EXPECT_EQ(found(key), std::vector<std::string>{"20002"}) << key;
  ASSERT_EQ(call("POST", "/users/update/privacy", {{"allow_address_book_match", "0"}}, "20002").code(), "");
  for (const char* key : formats) EXPECT_TRUE(found(key).empty()) << key;
  EXPECT_EQ(found("20002"), std::vector<std::string>{"20002"}) << "the account id is no phone number";

  // Ten a minute, then refused until the minute has passed; a hundred a day.
  env_.advance(60);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(found("1390000" + std::to_string(1000 + i)).size(), 0u);
  EXPECT_EQ(call("GET", "/search/data", {{"type", "user"}, {"key", "13900001010"}}, "20003").code(), "10034");
  EXPECT_EQ(call("GET", "/search/data", {{"type", "user"}, {"key", "13900001010"}}, "20004").code(), "")
      << "another caller has a share of their own";
  // Searches answered so far: ten just now, three spellings before and three after the setting
  // changed, and one by account id, 10 + 3 * 2 + 1 = 17. The refused one is left out, and the loop
  // adds the 83 still missing from a hundred.
  int day = 10 + int(std::size(formats)) * 2 + 1;
  while (day < 100) {
    // Ten searches for each minute that passes, so the minute limit does not interfere on the way
    // to the day's limit.
    env_.advance(60);
    for (int i = 0; i < 10 && day < 100; ++i, ++day)
      ASSERT_EQ(call("GET", "/search/data", {{"type", "user"}, {"key", "20001"}}, "20003").code(), "") << day;
  }
  // With a new minute begun, the refusal can come from the day's limit alone.
  env_.advance(60);
  EXPECT_EQ(call("GET", "/search/data", {{"type", "user"}, {"key", "20001"}}, "20003").code(), "10034")
      << "the day's hundred";
}

TEST_F(PositionRulesTest, AGroupJoinsAUnionOnlyThroughItsApplication) {
  const std::string openUnion = "300801", privateUnion = "300802";
  store().putGroup({openUnion, "20006", {{"name", "Open union"}, {"cat1", 2}, {"cat2", 1}}, 0});
  store().putGroup({privateUnion, "20006", {{"name", "Private union"}, {"cat1", 1}, {"cat2", 1}}, 0});
  // Fees the group makes up for itself; they must not be taken over along with the parentId.
  const json fees = json::array({{{"feeId", "made.up"}, {"name", "free"}, {"price", "0"}, {"valid", 1200}}});
  auto propsOf = [&](const std::string& gid) { return groupProps(*store().group(gid)); };
  for (const std::string& unionId : {openUnion, privateUnion}) {
    SCOPED_TRACE(unionId);
    // Two keys that may not be set this way together with an ordinary one, "plugins", which must
    // still be saved.
    const json joining = {{"parentId", unionId}, {"fees", fees}, {"plugins", {"vote"}}};
    // The request succeeds although its union keys are ignored, so the code proves nothing by
    // itself; the checks on the union's children and on the stored props do.
    EXPECT_EQ(call("POST", "/group/update_props", {{"gid", kPublic}, {"props", joining.dump()}}, "20001").code(), "");
    EXPECT_EQ(call("POST", "/group/update_basic", {{"gid", kPublic}, {"props", joining.dump()}}, "20001").code(), "");
    // A new group is tried as well, since its props arrive with the creation and not through an
    // update.
    Reply made = call("POST", "/group/create",
                      {{"name", "Sneaky"}, {"cat1", "1"}, {"cat2", "0"}, {"props", joining.dump()}}, "20004");
    ASSERT_EQ(made.code(), "") << made.text;
    EXPECT_TRUE(unionChildGroupIds(store(), unionId).empty());
    EXPECT_FALSE(propsOf(made.result().value("gid", "")).contains("parentId"));
  }
  EXPECT_EQ(propsOf(kPublic), json({{"plugins", {"vote"}}})) << "the group's own keys are kept";

  // A member group cannot leave by props either, nor change its union's fees.
  store().updateGroup(kPublic, {{"props", json({{"parentId", openUnion}}).dump()}});
  // The store was just used to make the group a member of the open union directly. Two ways out
  // are tried: null, which removes an ordinary key, and the id of another union. Both routes
  // answer success and the parent stays as it was.
  for (const json& leaving : {json({{"parentId", nullptr}}), json({{"parentId", privateUnion}})}) {
    EXPECT_EQ(call("POST", "/group/update_props", {{"gid", kPublic}, {"props", leaving.dump()}}, "20001").code(), "");
    EXPECT_EQ(call("POST", "/group/update_basic", {{"gid", kPublic}, {"props", leaving.dump()}}, "20001").code(), "");
    EXPECT_EQ(unionParentOf(*store().group(kPublic)), openUnion);
  }
  // One member group, the one set through the store: neither the groups created above nor the
  // attempts to leave changed the count.
  EXPECT_EQ(unionGroupCount(store(), openUnion), 1u);
}

}  // namespace access_rules_test
}  // namespace parlix::service
