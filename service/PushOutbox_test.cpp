// Pushes of what reaches a user who is away: the subscription's window in the
// service's time zone, sender and text or neither, the group push modes and
// the offline-notification black list, nothing while the channel is live, a
// log without texts, and shielded marks across a restart. A whole local
// service on mock time, channel clients on raw frames.

#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <map>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/PushOutbox.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/RawChannel.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace push_outbox_test {

using nlohmann::json;
using wire::FenroPacket;

constexpr const char* kAnn = "30001";
constexpr const char* kBob = "30002";
constexpr const char* kCat = "30003";
constexpr const char* kCrew = "700";    // Ann's push mode left as it is
constexpr const char* kQuiet = "701";   // Ann: undisturb
constexpr const char* kFolded = "702";  // Ann: shielded
// UTC+8 in seconds: 09:00 in this zone is 01:00 UTC.
constexpr int64_t kZone = 8 * 3600;

// Gives each test its own service on a fresh directory, with three accounts and three groups.
// Sessions and channels are opened on first use and kept by uid, so a user counts as away until a
// test calls channelOf() or sends a text as that user.
class PushOutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the X's in place, so dataDir_ holds the real path afterwards.
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-push-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    json accounts = json::array();
    for (auto [uid, name] : {std::pair{kAnn, "Ann"}, std::pair{kBob, "Bob"}, std::pair{kCat, "Cat"}}) {
      accounts.push_back({{"username", std::string("u") + uid}, {"password", "pw"}, {"uid", uid},
                          {"userInfo", {{"name", name}}}});
    }
    options_.world = {{"accounts", accounts}};
    // Kept in options_ so that restartService() starts the next host on the same data.
    options_.dataDir = dataDir_;
    options_.gateway.privateKeyPem = test::suitePrivateKey();
    options_.gateway.pushUtcOffsetSeconds = kZone;
    base::Error error;
    host_ = ServiceHost::start(options_, &error);
    ASSERT_TRUE(host_) << error.description;
    // Ann and Cat are put in every group with no push mode set; tests that need undisturb or
    // shielded set it through the API.
    for (auto [gid, name] : {std::pair{kCrew, "Crew"}, std::pair{kQuiet, "Quiet"}, std::pair{kFolded, "Folded"}}) {
      host_->store().putGroup({gid, kBob, {{"name", name}, {"cat1", 1}}, 0}, {kAnn, kCat});
    }
  }

  void TearDown() override {
    // Clients and channel are dropped before the host they are connected to.
    clients_.clear();
    channel_.clear();
    host_.reset();
    // An empty task is run on the I/O thread once the host is gone, and only then is the data
    // directory removed.
    net::IoThread::runSync([] {});
    base::file::remove(dataDir_);
  }

  // Clears the clients so that channelOf() connects to the new host's port. tokens_ is kept, so a
  // token opened before the restart is used again after it.
  void restartService() {
    clients_.clear();
    channel_.clear();
    host_.reset();
    base::Error error;
    host_ = ServiceHost::start(options_, &error);
    ASSERT_TRUE(host_) << error.description;
  }

  // The wall clock at `hour`:`minute` of a day in the service's zone.
  void setLocalTime(int hour, int minute = 0) {
    // Local midnight comes eight hours before UTC midnight, hence the subtraction; this counts on
    // kDefaultWallStart being a midnight in UTC. Hour 9 gives 01:00 UTC, which hourNow() turns
    // back into 9. Every call counts from the same day, so a smaller hour moves the clock back.
    const double dayStart = base::test::TaskEnvironment::kDefaultWallStart + 24 * 3600 - double(kZone);
    env_.setWallClock(dayStart + hour * 3600 + minute * 60);
  }

  std::string tokenOf(const std::string& uid) {
    auto& token = tokens_[uid];
    // An empty entry means no session yet; later calls for the same uid share the first token.
    if (token.empty()) token = host_->store().openSession(uid).token;
    return token;
  }

  json call(std::string_view method, const std::string& path, const httplib::Params& params, const std::string& uid) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(10, 0);
    httplib::Headers headers{{"Authorization", "MAuth " + tokenOf(uid)}};
    // Every method other than "GET" is sent as a POST.
    auto r = method == "GET" ? c.Get(path, params, headers) : c.Post(path, headers, params);
    EXPECT_TRUE(r) << path;
    // A failed request or a body that does not parse yields a null json; the failed request is
    // also recorded as a test failure above.
    return r ? base::json::parse(r->body).value_or(json()) : json();
  }

  // The assertion inside only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well. Calling it again for the same user changes the settings in place, which
  // several tests rely on.
  void subscribe(const std::string& uid, int start, int end, int dataType) {
    json reply = call("POST", "/push/ios/subscribe/create",
                      {{"device_token", "token-" + uid}, {"start_time", std::to_string(start)},
                       {"end_time", std::to_string(end)}, {"data_type", std::to_string(dataType)}},
                      uid);
    ASSERT_EQ(reply.value("code", ""), "200") << reply.dump();
  }

  // Sent with the member's own token: the mode belongs to one member of the group, not to the
  // group as a whole.
  void setRemind(const std::string& uid, const std::string& gid, const std::string& mode) {
    json reply = call("POST", "/groupuser/update_extend", {{"gid", gid}, {"uid", uid}, {"remind", mode}}, uid);
    ASSERT_EQ(reply.value("apistatus", 0), 1) << reply.dump();
  }

  // Connects and shakes hands on first use, then returns the same client. Some tests call it just
  // for that effect, to make a user live. The reference holds until disconnect() or
  // restartService() drops the client.
  test::RawClient& channelOf(const std::string& uid) {
    auto& client = clients_[uid];
    if (!client) {
      client = channel_.connect(host_->gatewayPort());
      auto hs = test::handshakeWith({{"Authorization", "MAuth " + tokenOf(uid)}});
      EXPECT_EQ(channel_.roundTrip(*client, test::rawRequest(1, "01", hs.SerializeAsString())).code(), kCodeAccepted);
    }
    return *client;
  }

  void disconnect(const std::string& uid) {
    auto it = clients_.find(uid);
    ASSERT_NE(it, clients_.end());
    it->second->socket->disconnect();
    clients_.erase(it);
    // Waits for the gateway to notice the closed socket. Until then the user still counts as
    // connected, and a text sent at once might not be pushed.
    ASSERT_TRUE(env_.runUntil([&] { return !host_->gateway().isUserConnected(uid); }, 5.0));
  }

  // A text from `from` to a user, or to a group as "G$<gid>$1".
  void sendText(const std::string& from, const std::string& to, const std::string& text) {
    // Bob to Ann gives "30002-conv-30001"; Bob to Crew gives "30002-grou-G$700$1".
    const std::string folder = to.starts_with("G$") ? from + "-grou-" + to : from + "-conv-" + to;
    wire::SyncReq req;
    req.set_folderid(folder);
    req.set_synckey("0");
    wire::Meta* item = req.add_clientchanges();
    // The counter runs across all senders in a test, so no two items share an index.
    item->set_index("c" + std::to_string(++sent_));
    item->set_type(std::string(1, '\x01'));
    item->set_content(text);
    // Sending connects the sender, who is then no longer away. The tests read the outbox as soon
    // as this returns, so the push must have been made before the gateway's reply.
    EXPECT_EQ(channel_.roundTrip(channelOf(from), test::rawRequest(2, "07", req.SerializeAsString())).code(),
              kCodeAccepted);
  }
  static std::string group(const std::string& gid) { return "G$" + gid + "$1"; }

  // Ann's pushes as "<token> <data type> <alert>".
  std::vector<std::string> pushesOf(const std::string& uid) {
    std::vector<std::string> out;
    for (const auto& p : host_->gateway().pushOutbox().pushesTo(uid))
      out.push_back(p.deviceToken + " " + std::to_string(p.dataType) + " " + p.alert);
    return out;
  }

  std::string dataDir_;
  ServiceHostOptions options_;
  base::test::TaskEnvironment env_;
  base::QueuePtr clientQueue_ = base::SerialQueue::make("pushClient");
  // Built from env_ and clientQueue_, so it has to be declared after both: members are initialised
  // in order of declaration.
  test::RawChannel channel_{env_, clientQueue_};
  std::unique_ptr<ServiceHost> host_;
  std::map<std::string, std::string> tokens_;
  std::map<std::string, std::shared_ptr<test::RawClient>> clients_;
  int sent_ = 0;
};

TEST(PushWindowTest, HourInWindow) {
  // The first rows try both edges of a plain window and of one that wraps. {24, 0} takes the
  // wrapping branch, yet no hour is at least 24 or below 0, so it is empty, as is {5, 5}. The last
  // rows show that one -1 is enough to open the window.
  struct Case {
    int64_t start, end, hour;
    bool in;
  } cases[] = {
      {8, 22, 9, true},    {8, 22, 8, true},    {8, 22, 21, true},  {8, 22, 22, false}, {8, 22, 7, false},
      {22, 8, 23, true},   {22, 8, 0, true},    {22, 8, 7, true},   {22, 8, 8, false},  {22, 8, 21, false},
      {0, 24, 0, true},    {0, 24, 23, true},   {24, 0, 12, false}, {5, 5, 5, false},   {-1, -1, 3, true},
      {-1, 8, 20, true},   {8, -1, 2, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isInPushWindow(c.start, c.end, c.hour), c.in) << "[" << c.start << ", " << c.end << ") at " << c.hour;
  }
  // -2 and 25 lie just outside the accepted values, -1 and 24 on their edges.
  for (int64_t bound : {-2, 25, 100}) EXPECT_FALSE(isPushWindowBound(bound)) << bound;
  for (int64_t bound : {-1, 0, 24}) EXPECT_TRUE(isPushWindowBound(bound)) << bound;
}

// A typed body gives up its inner text, and one without text falls back to the general label. For
// voice and picture items the content must not show up in the alert.
TEST(PushWindowTest, WhatAPushSaysOfAnItem) {
  EXPECT_EQ(pushTextOf(1, "hello"), "hello");
  EXPECT_EQ(pushTextOf(1, R"({"id":1,"body":{"text":"typed hello"}})"), "typed hello");
  EXPECT_EQ(pushTextOf(1, R"({"id":10003,"body":{"card":"x"}})"), "[消息]");
  EXPECT_EQ(pushTextOf(2, "fid"), "[语音]");
  EXPECT_EQ(pushTextOf(4, "fid"), "[图片]");
}

// Quiet 22:00-08:00 on the phone is a push window of [8, 22) at the service,
// read in the service's own zone.
TEST_F(PushOutboxTest, TheWindowIsReadInTheServicesZone) {
  ASSERT_NO_FATAL_FAILURE(subscribe(kAnn, 8, 22, 63));
  // 23:30 is hour 23, past the exclusive end of 22; minutes play no part in the check.
  setLocalTime(23, 30);
  sendText(kBob, kAnn, "late");
  EXPECT_EQ(pushesOf(kAnn), std::vector<std::string>{});
  setLocalTime(9, 0);
  sendText(kBob, kAnn, "morning");
  EXPECT_EQ(pushesOf(kAnn), std::vector<std::string>{"token-30001 63 Bob: morning"});

  // The same instant at UTC is 01:00: outside the window.
  host_->gateway().pushOutbox().setUtcOffset(0);
  sendText(kBob, kAnn, "utc");
  // Still one push: only the offset changed, so "utc" must have been dropped by the window.
  EXPECT_EQ(pushesOf(kAnn).size(), 1u);

  // A whole-day window, and none at all.
  host_->gateway().pushOutbox().setUtcOffset(kZone);
  // The last minute of the day is still hour 23, which [0, 24) has to include.
  setLocalTime(23, 59);
  ASSERT_NO_FATAL_FAILURE(subscribe(kAnn, 0, 24, 63));
  sendText(kBob, kAnn, "whole day");
  ASSERT_NO_FATAL_FAILURE(subscribe(kAnn, -1, -1, 63));
  setLocalTime(3, 0);
  sendText(kBob, kAnn, "any hour");
  EXPECT_EQ(pushesOf(kAnn), (std::vector<std::string>{"token-30001 63 Bob: morning", "token-30001 63 Bob: whole day",
                                                      "token-30001 63 Bob: any hour"}));
  // Without a subscription nothing is pushed.
  EXPECT_EQ(call("POST", "/push/ios/subscribe/delete", {}, kAnn).value("code", ""), "200");
  // With the subscription deleted, offer() stops at its first check, so the count stays at three.
  sendText(kBob, kAnn, "unsubscribed");
  EXPECT_EQ(pushesOf(kAnn).size(), 3u);
}

// Sends the same three items under each data type: a one-to-one text, a group text and a notice.
// The notice has a sender but no group, so its alert reads like a one-to-one message.
TEST_F(PushOutboxTest, DetailsShowSenderAndTextOrNeither) {
  setLocalTime(12);
  struct Case {
    int dataType;
    std::vector<std::string> alerts;
  } cases[] = {
      {63, {"Bob: see you", "Bob(Crew): all hands", "Cat: wants to follow"}},
      {0, {std::string(kPlainPushAlert), std::string(kPlainPushAlert), std::string(kPlainPushAlert)}},
  };
  // Pushes pile up across the cases, so this marks where the current one begins: the second case
  // looks at entries 3 to 5.
  size_t before = 0;
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(subscribe(kAnn, -1, -1, c.dataType));
    sendText(kBob, kAnn, "see you");
    sendText(kBob, group(kCrew), "all hands");
    host_->gateway().notifyUser(kAnn, {{"from", kCat}, {"type", 3}, {"content", "wants to follow"}});
    auto pushes = host_->gateway().pushOutbox().pushesTo(kAnn);
    ASSERT_EQ(pushes.size(), before + 3) << "data type " << c.dataType;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(pushes[before + i].alert, c.alerts[i]) << "data type " << c.dataType;
      EXPECT_EQ(pushes[before + i].dataType, c.dataType);
    }
    // The group id stays on the push even when the alert hides the group's name.
    EXPECT_EQ(pushes[before + 1].groupId, kCrew);
    before = pushes.size();
  }
}

TEST_F(PushOutboxTest, NothingIsPushedWhileTheChannelIsLive) {
  setLocalTime(12);
  ASSERT_NO_FATAL_FAILURE(subscribe(kAnn, -1, -1, 63));
  // Called only to bring Ann online; the returned client is not needed.
  channelOf(kAnn);
  sendText(kBob, kAnn, "you are here");
  sendText(kBob, group(kCrew), "all here");
  host_->gateway().notifyUser(kAnn, {{"from", kCat}, {"type", 3}, {"content", "live"}});
  EXPECT_EQ(pushesOf(kAnn), std::vector<std::string>{});

  ASSERT_NO_FATAL_FAILURE(disconnect(kAnn));
  sendText(kBob, kAnn, "gone");
  // Exactly one push also shows that the items sent while Ann was live were not held back and
  // pushed later.
  EXPECT_EQ(pushesOf(kAnn), std::vector<std::string>{"token-30001 63 Bob: gone"});
}

// The outbox keeps the latest pushes, however many went out.
TEST_F(PushOutboxTest, TheOutboxKeepsOnlyTheLatestPushes) {
  setLocalTime(12);
  ASSERT_NO_FATAL_FAILURE(subscribe(kAnn, -1, -1, 63));
  PushOutbox& outbox = host_->gateway().pushOutbox();
  // Offers straight to the outbox, as 10005 trips through the gateway are not needed here. With
  // room for 10000, n0 to n4 fall out at the front, leaving n5 first and n10004 last.
  for (size_t i = 0; i < PushOutbox::kKeptPushes + 5; ++i)
    ASSERT_TRUE(outbox.offer({.recipient = kAnn, .sender = kBob, .text = "n" + std::to_string(i)}));
  const auto kept = outbox.pushes();
  ASSERT_EQ(kept.size(), PushOutbox::kKeptPushes);
  EXPECT_EQ(kept.front().alert, "Bob: n5");
  EXPECT_EQ(kept.back().alert, "Bob: n" + std::to_string(PushOutbox::kKeptPushes + 4));
}

// Every message of a group left to remind, one of an undisturbed group until
// Ann is back, none of a shielded one; peers on the offline-notification
// black list push nothing.
TEST_F(PushOutboxTest, GroupModesAndTheNotificationBlackList) {
  setLocalTime(12);
  ASSERT_NO_FATAL_FAILURE(subscribe(kAnn, -1, -1, 63));
  ASSERT_NO_FATAL_FAILURE(setRemind(kAnn, kQuiet, "undisturb"));
  ASSERT_NO_FATAL_FAILURE(setRemind(kAnn, kFolded, "shielded"));
  // Of six texts three are pushed: both from Crew, the first from Quiet, none from Folded. Cat's
  // "two" in Quiet is dropped although Bob sent "one", because the mark belongs to the group and
  // not to the sender.
  for (const char* gid : {kCrew, kQuiet, kFolded}) {
    sendText(kBob, group(gid), "one");
    sendText(kCat, group(gid), "two");
  }
  EXPECT_EQ(pushesOf(kAnn), (std::vector<std::string>{"token-30001 63 Bob(Crew): one", "token-30001 63 Cat(Crew): two",
                                                      "token-30001 63 Bob(Quiet): one"}));

  // Back on the channel and away again: the undisturbed group pushes once more.
  channelOf(kAnn);
  // Ann's connection has to clear her marks, or "three" would be dropped just like "four".
  ASSERT_NO_FATAL_FAILURE(disconnect(kAnn));
  sendText(kBob, group(kQuiet), "three");
  sendText(kBob, group(kQuiet), "four");
  ASSERT_EQ(pushesOf(kAnn).size(), 4u);
  EXPECT_EQ(pushesOf(kAnn).back(), "token-30001 63 Bob(Quiet): three");

  // Set back to remind, the folded group pushes every message.
  ASSERT_NO_FATAL_FAILURE(setRemind(kAnn, kFolded, "remind"));
  sendText(kBob, group(kFolded), "unfolded");
  EXPECT_EQ(pushesOf(kAnn).back(), "token-30001 63 Bob(Folded): unfolded");

  // The group has to end up on the black list as "G700", the key offer() looks up; under a bare
  // "700" its texts would still be pushed.
  for (auto [type, peer] : {std::pair{"single", kBob}, std::pair{"group", kCrew}}) {
    json added = call("GET", "/push/ios/offlinenotice/blackmember/add", {{"type", type}, {"sender_id", peer}}, kAnn);
    ASSERT_EQ(added.value("apistatus", 0), 1) << added.dump();
  }
  const size_t before = pushesOf(kAnn).size();
  sendText(kBob, kAnn, "blocked");
  // Cat sends this one because she is not blocked herself, so only the group's entry can stop it.
  sendText(kCat, group(kCrew), "blocked group");
  EXPECT_EQ(pushesOf(kAnn).size(), before);
  // Blocking Crew must not silence its members in their own chats with Ann.
  sendText(kCat, kAnn, "still pushed");
  EXPECT_EQ(pushesOf(kAnn).back(), "token-30001 63 Cat: still pushed");
}

TEST_F(PushOutboxTest, TheLogRecordsEachPushWithoutItsText) {
  setLocalTime(12);
  ASSERT_NO_FATAL_FAILURE(subscribe(kAnn, -1, -1, 63));
  base::Log::addCaptureSink();
  // Emptied right before the texts, so that only lines from the two sends are counted.
  base::Log::clearCaptured();
  sendText(kBob, kAnn, "secret words 4711");
  sendText(kBob, group(kCrew), "group secret 4712");
  const auto lines = base::Log::capturedLines();
  base::Log::removeCaptureSink();
  // Makes sure that both pushes went out; otherwise a log without their words would prove nothing.
  ASSERT_EQ(pushesOf(kAnn).size(), 2u);
  int pushLines = 0;
  for (const auto& line : lines) {
    // Picks out the line offer() writes for each push, by its prefix and the recipient's uid.
    if (line.find("push:") != std::string::npos && line.find(kAnn) != std::string::npos) ++pushLines;
    // Checks every captured line, not just those of the outbox: no part of the service may log the
    // words or the sender's name.
    EXPECT_EQ(line.find("4711"), std::string::npos) << line;
    EXPECT_EQ(line.find("4712"), std::string::npos) << line;
    EXPECT_EQ(line.find("Bob"), std::string::npos) << line;
  }
  EXPECT_EQ(pushLines, 2);
}

// The gateway's shielded marks are the members' stored push modes: after a
// restart the group is still folded in the unread list and pushes nothing.
TEST_F(PushOutboxTest, ARestartKeepsShieldedMarks) {
  setLocalTime(12);
  ASSERT_NO_FATAL_FAILURE(subscribe(kAnn, -1, -1, 63));
  ASSERT_NO_FATAL_FAILURE(setRemind(kAnn, kFolded, "shielded"));
  ASSERT_NO_FATAL_FAILURE(restartService());
  // Folded must stay silent, while the Crew text shows that the subscription outlived the restart
  // too. Without it, an empty outbox could just mean a lost subscription.
  sendText(kBob, group(kFolded), "after the restart");
  sendText(kBob, group(kCrew), "crew after the restart");
  EXPECT_EQ(pushesOf(kAnn), std::vector<std::string>{"token-30001 63 Bob(Crew): crew after the restart"});

  // Ann connects only now: had she been live earlier, neither text would have been offered as a
  // push.
  FenroPacket reply = channel_.roundTrip(channelOf(kAnn), test::rawRequest(3, "13"));
  wire::GetItemUnreadResp unread;
  ASSERT_TRUE(unread.ParseFromString(reply.content()));
  std::map<std::string, std::string> typeByFolder;
  for (const auto& u : unread.unread()) typeByFolder[u.folderid()] = u.type();
  // Folders are named from the reader's side, so they begin with Ann's uid and not with Bob's, who
  // sent the texts.
  EXPECT_EQ(typeByFolder[std::string(kAnn) + "-grou-G$" + kFolded + "$1"], "shield");
  EXPECT_EQ(typeByFolder[std::string(kAnn) + "-grou-G$" + kCrew + "$1"], "");
}

}  // namespace push_outbox_test
}  // namespace parlix::service
