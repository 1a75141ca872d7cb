/*
 * Drives a real connection over an in-memory gateway and checks what it reports to the session,
 * what it writes and which hosts it tries. The recording session and SIP bridge log the calls they
 * receive as short texts in order, so a test compares whole sequences and not single effects. The
 * fixture wires these parts together; a test then acts on the connection or sends bytes from the
 * gateway, lets the task environment run, and reads the records. Nothing may be checked before
 * that run, because the connection does its work on its own queue. The settings, state and
 * statistics singletons are shared by the whole process, so they are purged around each test.
 */
#include "sdk/Network/HttpConnection.h"

#include <gtest/gtest.h>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Library/Metrova/Tallyhub.h"
#include "sdk/Network/Message/ControlMessages.h"
#include "sdk/Network/test/MemoryTransport.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix {
namespace http_connection_test {

using Calls = std::vector<std::string>;

// Copies the bytes unchanged, so a reply without content shows as an empty argument, as in
// "doManageGroup(GM-10003,)".
std::string text(const base::Data& d) { return std::string(d.begin(), d.end()); }
// Gives "domain:code", or "none" without an error. The description is left out, so tests of the
// error text read authErrors instead.
std::string errorText(const std::optional<base::Error>& e) {
  return e ? e->domain + ":" + std::to_string(e->code) : std::string("none");
}

// Records every call the connection makes, in order.
class RecordingSession : public SessionManager {
 public:
  using SessionManager::SessionManager;
  // Calls in the order they arrived, which is what most expectations are about; tests clear it to
  // leave out earlier steps.
  Calls calls;
  // Holds only changes that went through changeState. A state set directly on StateManager leaves
  // no entry here, which lets a test prepare a state without disturbing what it checks.
  std::vector<int> states;
  // The full errors of failed sign-ins, kept because the text in calls drops the description. A
  // sign-in ended without an error adds nothing.
  std::vector<base::Error> authErrors;
  // The answer of getEnterGroups; it stays without a value until a test sets it.
  std::optional<std::vector<std::string>> enteredGroups;
  // Null until the matching callback stores a map, so a reported empty map can be told from no
  // report at all.
  nlohmann::json userCounts, groupCounts, blockCounts;
  int keepAlivesSent = 0;

  // Also runs the session's own change, because tests read StateManager afterwards to see that the
  // state really took effect.
  void changeState(int state) override {
    states.push_back(state);
    SessionManager::changeState(state);
  }
  // The callbacks from here on are logged without running the session's own handling, so a reply
  // has no further effect that could add calls of its own to the record.
  void doKeepAlive(std::optional<base::Error> e) override { calls.push_back("doKeepAlive(" + errorText(e) + ")"); }
  void doPreClose(std::optional<base::Error> e) override { calls.push_back("doPreClose(" + errorText(e) + ")"); }
  void doClose(std::optional<base::Error> e) override { calls.push_back("doClose(" + errorText(e) + ")"); }
  void doLogout(std::optional<base::Error> e) override { calls.push_back("doLogout(" + errorText(e) + ")"); }
  void doAuthWithError(std::optional<base::Error> e) override {
    calls.push_back("doAuthWithError(" + errorText(e) + ")");
    if (e) authErrors.push_back(*e);
  }
  void doConnected() override { calls.push_back("doConnected"); }
  void doDisconnection(std::optional<base::Error> e) override {
    calls.push_back("doDisconnection(" + errorText(e) + ")");
  }
  void doCreateGroup(const base::Data& c, const std::string& id) override {
    calls.push_back("doCreateGroup(" + id + "," + text(c) + ")");
  }
  void doManageGroup(const base::Data& c, const std::string& id) override {
    calls.push_back("doManageGroup(" + id + "," + text(c) + ")");
  }
  void doNoticeCallback(const base::Data& c) override { calls.push_back("doNoticeCallback(" + text(c) + ")"); }
  void doCallbackApp(const std::string& id, const base::Data& c) override {
    calls.push_back("doCallbackApp(" + id + "," + text(c) + ")");
  }
  void addSyncKey(const std::string& key, const std::string& folder) override {
    calls.push_back("addSyncKey(" + key + "," + folder + ")");
  }
  // Logs the folder and the number of items, not the items: "doSyncContentFlow(1001-conv-2002,1)"
  // is a reply with one change.
  void doSyncContentFlow(const wire::SyncResp& r) override {
    calls.push_back("doSyncContentFlow(" + r.folderid() + "," + std::to_string(r.serverchanges_size()) + ")");
  }
  // Counted apart from calls, so an empty or unreadable sync reply leaves the call list empty and
  // has to be checked through this counter.
  int syncFailures = 0;
  void folderSyncFailed() override { ++syncFailures; }
  // Names the first folder of the notice only, or nothing when the list is empty; reading entry 0
  // of an empty list would be out of range.
  void onProcessNotice(const wire::GetItemUnreadResp& n) override {
    calls.push_back("onProcessNotice(" + (n.unread_size() ? n.unread(0).folderid() : std::string()) + ")");
  }
  void onProcessGetFileData(const wire::FileData& f) override {
    calls.push_back("onProcessGetFileData(" + f.fid() + "," + std::to_string(f.slice_size()) + ")");
  }
  void onReceiveConfeneceCallback(const base::Data& c) override {
    calls.push_back("onReceiveConfeneceCallback(" + text(c) + ")");
  }
  void conferenceExpiredRoomID(const std::string& id, const std::string& key) override {
    calls.push_back("conferenceExpiredRoomID(" + id + "," + key + ")");
  }
  // The sign-in ends here, as the session's own does: its timer goes.
  void processUnreadMsgAfterLogin() override {
    calls.push_back("processUnreadMsgAfterLogin");
    // Left armed, the sign-in timer could still fire when a test moves the clock on, and would add
    // a failed sign-in to the record.
    releaseTimer(std::to_string(kLoginTag));
  }
  void processUnreadMsg(const std::string& f) override { calls.push_back("processUnreadMsg(" + f + ")"); }
  void onRecvUnreadNumber(const nlohmann::json& u, const nlohmann::json& g) override {
    calls.push_back("onRecvUnreadNumber");
    userCounts = u;
    groupCounts = g;
  }
  void onRecvUnreadNumberWithBlockGroup(const nlohmann::json& b) override {
    calls.push_back("onRecvUnreadNumberWithBlockGroup");
    blockCounts = b;
  }
  // The connection asks this to decide whether a shielded group is fetched or only counted.
  std::optional<std::vector<std::string>> getEnterGroups() override { return enteredGroups; }
  void onReceiveSocketWriteTag(long tag) override {
    calls.push_back("onReceiveSocketWriteTag(" + std::to_string(tag) + ")");
  }
  void doWriteTimeoutCallback(long tag) override {
    calls.push_back("doWriteTimeoutCallback(" + std::to_string(tag) + ")");
  }
  // Logs the error along with the tag, so a test can tell a write that had no socket from one that
  // timed out, which arrives through doWriteTimeoutCallback.
  void doWriteFailedCallback(long tag, const base::Error& error) override {
    calls.push_back("doWriteFailedCallback(" + std::to_string(tag) + ", " + error.domain + ":" +
                    std::to_string(error.code) + ")");
  }
  // Counts the heartbeat and then runs the session's own sending, so that a real packet reaches
  // the gateway and its time-out runs as well.
  void sendKeepAlive(double timeout) override {
    ++keepAlivesSent;
    SessionManager::sendKeepAlive(timeout);
  }
};

// Takes the place of the SIP bridge through the session's context, so tests can see which signals
// reach it and that other packets do not.
class RecordingSip : public SIPManager {
 public:
  Calls calls;
  // The time is logged too, since the connection supplies it and the packet does not carry it.
  void recvSIPMessage(const base::Data& c, int64_t time) override {
    calls.push_back("recvSIPMessage(" + text(c) + "," + std::to_string(time) + ")");
  }
  void recvSIPMessageCallback(const base::Data& c) override {
    calls.push_back("recvSIPMessageCallback(" + text(c) + ")");
  }
};

// Leaves the content field unset when none is given. That differs from an empty string, which sets
// the field to zero bytes, and the tests use both forms.
wire::FenroPacket packet(int32_t sort, const std::string& callbackId, const std::optional<std::string>& content = {}) {
  wire::FenroPacket p;
  p.set_sort(sort);
  p.set_callbackid(callbackId);
  if (content) p.set_content(*content);
  return p;
}

// Carries the sort and callback id of the handshake request, 1 and "01". An accepted reply puts
// its JSON in the content; a refusal puts the server's text in the message field.
wire::FenroPacket handshakeReply(int code, const std::string& contentOrMessage) {
  wire::FenroPacket p = packet(1, "01");
  p.set_code(code);
  if (code == 200)
    p.set_content(contentOrMessage);
  else
    p.set_message(contentOrMessage);
  return p;
}

// The values differ from those the tests seed beforehand, so each can be traced to its setting:
// "T1" becomes the token "MAuth T1", and pieceSize 4096 becomes piecesize().
const nlohmann::json kAccepted = {{"token", "T1"},
                                  {"refreshToken", "R1"},
                                  {"userId", "1001"},
                                  {"conf", {{"pieceSize", 4096}, {"missTimeout", 40}}},
                                  {"systemTime", 1700000000},
                                  {"userInfo", {{"name", "Ann"}}}};

// Builds a connection with its session and gateway for each test. Two tests call SetUp again
// inside their loops to give each case fresh objects.
class HttpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The singletons go first, so that the new session and connection start without a token,
    // network state or counters left by earlier work.
    CoreManager::purgeSharedInstance();
    StateManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    DeploymentSettings::reset();
    // Platform 1 gets three hosts and platform 2 gets one. With the second port unused, a sign-in
    // where all hosts refuse therefore makes exactly three attempts.
    DeploymentSettings::overrideForTests(
        {{"gateway", {{"port", 9090}, {"secondPort", 8080}}},
         {"platforms",
          {{"1", {{"gatewayHosts", {"gw-a", "gw-b", "gw-c"}}}}, {"2", {{"gatewayHosts", {"test-gw"}}}}}}});
    gateway_ = test::MemoryGateway::make();
    sip_ = std::make_shared<RecordingSip>();
    session_ = std::make_shared<RecordingSession>(SdkContext::withSip(sip_));
    // The queue and the host list are left to their defaults, so the tests also cover reading the
    // gateway hosts from the deployment settings above.
    HttpConnection::Dependencies deps;
    deps.session = session_;
    deps.transportFactory = gateway_->factory();
    // Replaces the real probe, so reconnect tests touch no network and can check which host was
    // asked for.
    deps.ping = [this](const std::string& host) { pings_.push_back(host); };
    connection_ = HttpConnection::make(std::move(deps));
    // The session owns the connection while the connection holds the session weakly; without this
    // step the session could not send its keep-alives through it.
    session_->setClient(connection_);
  }

  void TearDown() override {
    // The connection and its session go before the singletons they work with are purged, so
    // nothing they do while being released lands in a fresh instance.
    connection_.reset();
    session_.reset();
    DeploymentSettings::reset();
    CoreManager::purgeSharedInstance();
    StateManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
  }

  // Signs in with a token and lets the gateway accept the handshake.
  void signIn() {
    // A failed ASSERT leaves only this helper and not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop there as well. It may be called again on the same
    // connection, which then signs in anew.
    connection_->startWithToken("tok", "ref", false, 20);
    env_.runUntilIdle();
    ASSERT_TRUE(gateway_->isConnected());
    gateway_->sendPacket(handshakeReply(200, kAccepted.dump()));
    env_.runUntilIdle();
    ASSERT_TRUE(connection_->isConnected());
    // Drops what the sign-in itself recorded, so later expectations list only what the test
    // caused. The gateway's list of attempts is kept.
    session_->calls.clear();
    session_->states.clear();
    gateway_->clearWrites();
  }

  // The packet is handled only while the environment runs, so the records are complete when this
  // returns.
  void deliver(const wire::FenroPacket& p) {
    gateway_->sendPacket(p);
    env_.runUntilIdle();
  }

  static std::map<std::string, std::string> handshakeHeaders(const wire::FenroPacket& p, std::string* username) {
    wire::HandShake hs;
    EXPECT_TRUE(hs.ParseFromString(p.content()));
    std::map<std::string, std::string> h;
    for (const auto& header : hs.header()) h[header.name()] = header.value();
    if (username) *username = hs.has_username() ? hs.username() : "<none>";
    return h;
  }

  // Declared first and so destroyed last: the members below may still need the queues and the
  // clock while they are released.
  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<test::MemoryGateway> gateway_;
  std::shared_ptr<RecordingSession> session_;
  std::shared_ptr<RecordingSip> sip_;
  std::shared_ptr<HttpConnection> connection_;
  // Hosts the connection probed, in order. SetUp does not clear it, and a test object starts with
  // it empty.
  std::vector<std::string> pings_;
};

// --- The packet reader's routing ------------------------------------------------------

TEST_F(HttpConnectionTest, RoutesRepliesAndPushesToTheSession) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // Real serialized messages are needed here, because the connection parses the content of sort
  // 257 before it hands it on.
  wire::FileData file;
  file.set_fid("fid-1");
  file.add_slice()->set_index(1);
  wire::GetItemUnreadResp notice;
  notice.add_unread()->set_folderid("u-conv-p1");

  // An empty expected list means that the packet is dropped without a report, not that it is left
  // unchecked.
  struct Case {
    const char* name;
    wire::FenroPacket packet;
    Calls expected;
  };
  // Sort and callback id choose the handler together. Sort 257 shows it: with no callback id it is
  // an unread notice, with "12" a file reply, and with "10007" an app reply.
  const Case cases[] = {
      {"keep-alive", packet(4, "20"), {"doKeepAlive(none)"}},
      {"pre-close", packet(5, "23"), {"doPreClose(none)"}},
      {"group create", packet(32, "GC-10001", "folder"), {"doCreateGroup(GC-10001,folder)"}},
      {"group manage", packet(33, "GM-10002", "set"), {"doManageGroup(GM-10002,set)"}},
      {"group members, empty", packet(34, "GM-10003"), {"doManageGroup(GM-10003,)"}},
      {"notice push", packet(276, "", "{\"type\":1}"), {"doNoticeCallback({\"type\":1})"}},
      {"notice with a callback id is no push", packet(276, "NT-1", "x"), {}},
      {"unread push", packet(257, "", notice.SerializeAsString()), {"onProcessNotice(u-conv-p1)"}},
      {"empty push of sort 257", packet(257, ""), {}},
      {"get-file reply", packet(257, "12", file.SerializeAsString()), {"onProcessGetFileData(fid-1,1)"}},
      {"app reply 257", packet(257, "10007", "a"), {"doCallbackApp(10007,a)"}},
      {"app reply 305", packet(305, "10008", "b"), {"doCallbackApp(10008,b)"}},
      {"app reply 321", packet(321, "10009", "c"), {"doCallbackApp(10009,c)"}},
      {"app reply 353", packet(353, "10010", "d"), {"doCallbackApp(10010,d)"}},
      {"app reply 388", packet(388, "10011", ""), {"doCallbackApp(10011,)"}},
      {"unknown sort", packet(999, "10012", "e"), {}},
      {"conference push", packet(772, "", "{\"cmd\":8}"), {"onReceiveConfeneceCallback({\"cmd\":8})"}},
      {"conference reply", packet(0, "26", "{\"cmd\":1}"), {"onReceiveConfeneceCallback({\"cmd\":1})"}},
  };
  // One sign-in serves all the cases, so no packet in the table may close the connection. The
  // check at the end of each round names the case that does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_->calls.clear();
    deliver(c.packet);
    EXPECT_EQ(session_->calls, c.expected);
    EXPECT_TRUE(gateway_->isConnected());
  }
  // None of these sorts is a SIP signal, so the bridge must have received nothing over the whole
  // table.
  EXPECT_TRUE(sip_->calls.empty());
}

// A SIP reply goes to the bridge whole, whatever it holds, and is also searched for an expired
// room for the session. A failure in the second step must not cost the bridge its reply.
TEST_F(HttpConnectionTest, SipSignalsGoToTheBridgeAndExpiredRoomsToTheSession) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // The expected text is built before the packet is sent, so it matches only while the clock gives
  // the same whole number at delivery.
  const int64_t now = int64_t(base::Clock::now());
  struct Case {
    const char* name;
    wire::FenroPacket packet;
    Calls sip;
    Calls session;
  };
  // Two rooms that differ only in the type of the id: "r1" is reported to the session, while the
  // number 7 is passed over without an error.
  const std::string expired = R"({"room":{"id":"r1","key":"k1"}})";
  const std::string numericRoom = R"({"room":{"id":7,"key":"k1"}})";
  const Case cases[] = {
      {"pushed signal", packet(769, "", "INVITE"), {"recvSIPMessage(INVITE," + std::to_string(now) + ")"}, {}},
      {"empty signal", packet(769, ""), {}, {}},
      {"reply with an expired room", packet(769, "24", expired), {"recvSIPMessageCallback(" + expired + ")"},
       {"conferenceExpiredRoomID(r1,k1)"}},
      {"reply without a room", packet(769, "24", "{\"ok\":1}"), {"recvSIPMessageCallback({\"ok\":1})"}, {}},
      {"room id not text", packet(769, "24", numericRoom), {"recvSIPMessageCallback(" + numericRoom + ")"}, {}},
      {"reply that is no JSON", packet(769, "24", "{"), {"recvSIPMessageCallback({)"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sip_->calls.clear();
    session_->calls.clear();
    deliver(c.packet);
    EXPECT_EQ(sip_->calls, c.sip);
    EXPECT_EQ(session_->calls, c.session);
  }
}

// The heartbeat reply renews the session token under the handshake's field;
// a reply without a usable one keeps the token.
TEST_F(HttpConnectionTest, HeartbeatReplyRenewsTheSessionToken) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // The reply carried "T1"; the prefix is added when it is stored. The cases below start from this
  // value.
  ASSERT_EQ(CoreManager::sharedInstance().token(), std::optional<std::string>("MAuth T1"));
  // The cases share one connection and build on each other: the replies that must keep "MAuth T1"
  // come first, and the one that replaces it has to stay last.
  const struct {
    const char* name;
    std::optional<std::string> content;
    const char* token;
  } cases[] = {
      {"no content", std::nullopt, "MAuth T1"},
      {"no token", R"({"ok":1})", "MAuth T1"},
      {"not JSON", "{", "MAuth T1"},
      {"empty token", R"({"token":""})", "MAuth T1"},
      {"token not text", R"({"token":5})", "MAuth T1"},
      {"new token", R"({"token":"T2"})", "MAuth T2"},
  };
  for (const auto& c : cases) {
    deliver(packet(4, "20", c.content));
    EXPECT_EQ(CoreManager::sharedInstance().token(), std::optional<std::string>(c.token)) << c.name;
    // The keep-alive is reported even when its token was unusable. Only the last call is read
    // because the record is not cleared between the cases.
    EXPECT_EQ(session_->calls.back(), "doKeepAlive(none)") << c.name;
  }
}

// The log-upload client is released with the connection (which its
// session owns).
TEST_F(HttpConnectionTest, LogUploadClientGoesWithTheConnection) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  auto during = Tallyhub::sharedInstancePtr();
  // A weak reference, so that watching the connection does not keep it alive.
  std::weak_ptr<HttpConnection> connection = connection_;
  // The fixture and the session both hold the connection, so both references have to go before it
  // can be released.
  connection_.reset();
  session_.reset();
  ASSERT_TRUE(connection.expired());
  // Runs what is still queued before the shared instance is asked for again; getting a different
  // one shows that the first was let go.
  env_.runUntilIdle();
  EXPECT_NE(Tallyhub::sharedInstancePtr(), during);
}

// After either reply the connection closes the socket itself. This counts as a disconnection
// without an error, and packets already read behind the reply are ignored.
TEST_F(HttpConnectionTest, CloseAndLogoutRepliesCloseTheSocket) {
  struct Case {
    wire::FenroPacket packet;
    std::string handler;
  };
  const Case cases[] = {{packet(6, "19"), "doClose(none)"}, {packet(400, "22"), "doLogout(none)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    // Each case ends with a closed socket, so the next one has to sign in again.
    ASSERT_NO_FATAL_FAILURE(signIn());
    // A packet behind the reply in the same read is not handled any more.
    base::Data bytes = framePacket(c.packet);
    base::Data after = framePacket(packet(4, "20"));
    bytes.insert(bytes.end(), after.begin(), after.end());
    // Sent in one piece, so the reader already holds the second packet when the first makes it
    // close the socket; in two sends the second might not be read at all.
    gateway_->send(bytes);
    env_.runUntilIdle();
    // The handler comes before the disconnection, so the session learns that it asked for the
    // close before it sees the socket go. A missing "doKeepAlive" shows the second packet was
    // ignored.
    EXPECT_EQ(session_->calls, (Calls{c.handler, "doDisconnection(none)"}));
    EXPECT_FALSE(gateway_->isConnected());
    EXPECT_FALSE(connection_->isConnected());
    EXPECT_EQ(StateManager::sharedInstance().state(), 1);
  }
}

// The state returns to 2 only when state 3 was entered since the last reset and the state is not 2
// already. An empty reply ends the receiving state too, though it has no items to hand on.
TEST_F(HttpConnectionTest, SyncReplyStoresTheKeyAndEndsTheReceivingState) {
  wire::SyncResp sync;
  sync.set_folderid("1001-conv-2002");
  sync.set_nextkey("k-9");
  sync.add_serverchanges()->set_index("1");
  // The session takes the reply's key itself, once its items are kept.
  const Calls handled = {"doSyncContentFlow(1001-conv-2002,1)"};

  struct Case {
    const char* name;
    bool withContent;
    std::vector<int> statesBefore;  // set on StateManager before the reply
    Calls expected;
    std::vector<int> changes;
  };
  // In the third case the states 3 and then 4 leave "received" set while connecting, so the reply
  // changes the state to 2. In the fourth, state 3 was not entered, so nothing changes.
  const Case cases[] = {
      {"receiving", true, {2, 3}, handled, {2}},
      {"receiving, empty reply", false, {2, 3}, {}, {2}},
      {"received before, now connecting", true, {3, 4}, handled, {2}},
      {"connected, never received", true, {2}, handled, {}},
      {"received and connected", true, {3, 2}, handled, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Clears the "received" mark left by the sign-in or the case before. The states are set on
    // StateManager directly, so they do not show up among the recorded changes.
    StateManager::sharedInstance().resetState();
    for (int s : c.statesBefore) StateManager::sharedInstance().setState(s);
    deliver(packet(2, "07", c.withContent ? std::optional(sync.SerializeAsString()) : std::nullopt));
    EXPECT_EQ(session_->calls, c.expected);
    EXPECT_EQ(session_->states, c.changes);
  }
}

// --- The unread list -------------------------------------------------------------------

TEST_F(HttpConnectionTest, UnreadListSplitsUsersGroupsAndShieldedGroups) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // "g2" is a plain group and "g4" a shielded one, so both effects of having entered a group are
  // covered.
  session_->enteredGroups = std::vector<std::string>{"g2", "g4"};
  // With state 4 in place, a wrong change to "connected" would be recorded; starting from 2 it
  // could go unnoticed.
  StateManager::sharedInstance().setState(4);
  struct Entry {
    const char* folder;
    int num;
    int time;
    const char* type;
  };
  // The part after the last dash names a user or subscription, and the part between the dollar
  // signs names a group: "u-conv-p1" counts under "p1" and "u-grou-G$g1$1" under "g1".
  const Entry entries[] = {
      {"u-conv-p1", 3, 100, ""},
      {"u-grou-G$g1$1", 2, 101, ""},        // plain group
      {"u-grou-G$g2$1", 4, 102, ""},        // entered: processed twice
      {"u-grou-G$g3$1", 5, 103, "shield"},  // shielded, not entered: counted only
      {"u-grou-G$g4$1", 1, 104, "shield"},  // shielded but entered: fetched
      {"u-sub-s1", 6, 105, ""},
      {"u-pub-p9", 7, 106, ""},
      {"u-conv-p0", 0, 107, ""},            // nothing unread: ignored
      {"u-grou-broken", 8, 108, "shield"},  // no group id
      {"u-root", 2, 109, ""},               // processed, in no map
  };
  wire::GetItemUnreadResp list;
  for (const auto& e : entries) {
    auto* u = list.add_unread();
    u->set_folderid(e.folder);
    u->set_num(e.num);
    u->set_time(e.time);
    // Leaves the type unset for ordinary folders instead of sending it empty.
    if (*e.type) u->set_type(e.type);
  }
  deliver(packet(3, "13", list.SerializeAsString()));

  // Folders are processed in list order, and both count reports follow after the last one. "g3"
  // and the broken group are missing because shielded groups are only counted, and "u-conv-p0"
  // because it has no unread items.
  EXPECT_EQ(session_->calls, (Calls{"processUnreadMsg(u-conv-p1)", "processUnreadMsg(u-grou-G$g1$1)",
                                    "processUnreadMsg(u-grou-G$g2$1)", "processUnreadMsg(u-grou-G$g2$1)",
                                    "processUnreadMsg(u-grou-G$g4$1)", "processUnreadMsg(u-sub-s1)",
                                    "processUnreadMsg(u-pub-p9)", "processUnreadMsg(u-root)", "onRecvUnreadNumber",
                                    "onRecvUnreadNumberWithBlockGroup"}));
  auto entry = [](int num, int time) { return nlohmann::json{{"num", num}, {"time", time}}; };
  EXPECT_EQ(session_->userCounts, (nlohmann::json{{"p1", entry(3, 100)}, {"s1", entry(6, 105)}, {"p9", entry(7, 106)}}));
  EXPECT_EQ(session_->groupCounts,
            (nlohmann::json{{"g1", entry(2, 101)}, {"g2", entry(4, 102)}, {"g4", entry(1, 104)}}));
  // A shielded folder without a readable group id is still counted, under the key "0". "g4" is
  // shielded too but was entered, so it is found among the ordinary groups instead.
  EXPECT_EQ(session_->blockCounts, (nlohmann::json{{"g3", entry(5, 103)}, {"0", entry(8, 108)}}));
  // The counts have to stay JSON numbers, not texts.
  EXPECT_TRUE(session_->userCounts["p1"]["num"].is_number());
  EXPECT_TRUE(session_->states.empty()) << "items are coming: no state change here";
}

// With nothing to fetch, no later step would end the connecting state, so the connection reports
// empty counts and moves to state 2 itself, unless it is there already.
TEST_F(HttpConnectionTest, NothingUnreadReportsEmptyMapsAndConnects) {
  wire::GetItemUnreadResp zeros;
  // A folder with zero unread items has to count as nothing, just like a reply without content.
  auto* u = zeros.add_unread();
  u->set_folderid("u-conv-p1");
  u->set_num(0);
  struct Case {
    const char* name;
    std::optional<std::string> content;
    int stateBefore;
    std::vector<int> changes;
  };
  const Case cases[] = {
      {"no content while connecting", std::nullopt, 4, {2}},
      {"only empty folders while disconnected", zeros.SerializeAsString(), 1, {2}},
      {"no content while connected", std::nullopt, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Set to null, so that the empty objects checked below can only come from this round's
    // reports.
    session_->userCounts = session_->groupCounts = session_->blockCounts = nullptr;
    StateManager::sharedInstance().setState(c.stateBefore);
    deliver(packet(3, "13", c.content));
    EXPECT_EQ(session_->calls, (Calls{"onRecvUnreadNumber", "onRecvUnreadNumberWithBlockGroup"}));
    EXPECT_EQ(session_->userCounts, nlohmann::json::object());
    EXPECT_EQ(session_->groupCounts, nlohmann::json::object());
    EXPECT_EQ(session_->blockCounts, nlohmann::json::object());
    EXPECT_EQ(session_->states, c.changes);
  }
}

// --- Bad input ------------------------------------------------------------------------------

TEST_F(HttpConnectionTest, UnparsablePacketsAreDroppedAndTheConnectionKept) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // Each 0xFF says that another byte of the number follows, so the first field's tag has no end
  // and parsing must fail. The frame around it is sound, which keeps the stream readable.
  const base::Data garbageBody = {0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    base::Data frame;
  };
  // Each frame is well formed and fails one level further in: the first as a packet, the others in
  // the content that their handler parses.
  const Case cases[] = {
      {"packet", frameBody(garbageBody)},
      {"sync reply content", framePacket(packet(2, "07", "\xFF\xFF\xFF"))},
      {"unread list content", framePacket(packet(3, "13", "\xFF\xFF\xFF"))},
      {"unread push content", framePacket(packet(257, "", "\xFF\xFF\xFF"))},
      {"get-file content", framePacket(packet(257, "12", "\xFF\xFF\xFF"))},
      {"handshake content", framePacket(handshakeReply(200, "not json"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_->calls.clear();
    gateway_->send(c.frame);
    env_.runUntilIdle();
    // An unreadable sync reply is counted in syncFailures and not in the calls, so the list is
    // empty for that case too.
    EXPECT_EQ(session_->calls, Calls{});
    EXPECT_TRUE(gateway_->isConnected());
    deliver(packet(4, "20"));
    EXPECT_EQ(session_->calls, Calls{"doKeepAlive(none)"}) << "later packets are still read";
  }
}

// Unlike an unreadable packet, a broken frame leaves no way to find where the next one starts, so
// the connection has to be given up.
TEST_F(HttpConnectionTest, BrokenFrameStreamTakesTheDisconnectPath) {
  struct Case {
    const char* name;
    base::Data bytes;
    int code;
  };
  const Case cases[] = {
      {"bad marker", {0x07, 0x00, 0, 0, 0, 1, 0x08}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(signIn());
    // The packet before the broken bytes is still handled.
    base::Data bytes = framePacket(packet(4, "20"));
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    gateway_->send(bytes);
    env_.runUntilIdle();
    // The stream error's own domain and code reach the session, so it can tell this from a socket
    // failure.
    EXPECT_EQ(session_->calls,
              (Calls{"doKeepAlive(none)", "doDisconnection(FenroStreamErrorDomain:" + std::to_string(c.code) + ")"}));
    EXPECT_EQ(session_->states, std::vector<int>{1});
    EXPECT_FALSE(gateway_->isConnected()) << "the socket is closed";
    EXPECT_FALSE(session_->isConnected);
    EXPECT_FALSE(connection_->isHeartbeatRunning());
  }
}

// A frame over the limit is passed over as it arrives: a sync reply's
// folder is confirmed past its items (its key stored, a sync from it asked
// for), anything else is dropped, and the connection goes on. Dropping the
// channel instead would bring the same frame back at every reconnect.
TEST_F(HttpConnectionTest, AFrameOverTheLimitIsPassedOverAndTheConnectionKept) {
  // Seventeen items of 1 MiB make 17,825,792 bytes of text alone. The folder and key are small
  // fields beside them, and are all the connection needs to move past the items.
  auto largeSync = [](const std::string& folderId, const std::string& key) {
    wire::SyncResp resp;
    resp.set_folderid(folderId);
    resp.set_nextkey(key);
    for (int i = 0; i < 17; ++i) resp.add_serverchanges()->set_content(std::string(1024 * 1024, 'x'));
    return packet(2, "07", resp.SerializeAsString());
  };
  wire::FenroPacket largePush = packet(769, "", std::string(kMaxFrameBodySize + 1, 's'));
  wire::FenroPacket unreadable = largeSync("1001-conv-2002", "9");
  // The extra byte in front spoils the content from its start, so neither folder nor key can be
  // read and only a failed sync can be reported.
  unreadable.set_content("\xff" + unreadable.content());
  const struct {
    const char* name;
    wire::FenroPacket frame;
    Calls expected;
    int syncFailures;
  } cases[] = {
      {"a sync reply", largeSync("1001-conv-2002", "9"),
       {"addSyncKey(9,1001-conv-2002)", "doSyncContentFlow(1001-conv-2002,0)", "processUnreadMsg(1001-conv-2002)",
        "doKeepAlive(none)"},
       0},
      {"a sync reply whose head does not read", unreadable, {"doKeepAlive(none)"}, 1},
      {"a push", largePush, {"doKeepAlive(none)"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(signIn());
    session_->syncFailures = 0;
    base::Data bytes = framePacket(c.frame);
    // Guards the test itself: if the limit were raised above these sizes, the frames would take
    // the ordinary path.
    ASSERT_GT(bytes.size(), kMaxFrameBodySize);
    const auto after = framePacket(packet(4, "20"));
    bytes.insert(bytes.end(), after.begin(), after.end());
    // Sent in pieces of 1 MiB, so the frame has to be passed over across many reads. The sync
    // reply needs 18 of them, and the last also holds the keep-alive behind it.
    for (size_t at = 0; at < bytes.size(); at += 1024 * 1024) {
      const size_t end = std::min(bytes.size(), at + 1024 * 1024);
      gateway_->send(base::Data(bytes.begin() + long(at), bytes.begin() + long(end)));
    }
    env_.runUntilIdle();
    EXPECT_EQ(session_->calls, c.expected);
    EXPECT_EQ(session_->syncFailures, c.syncFailures);
    EXPECT_TRUE(gateway_->isConnected()) << "the channel was dropped";
    EXPECT_TRUE(connection_->isConnected());
  }
}

// --- Host list ------------------------------------------------------------------------------

TEST_F(HttpConnectionTest, FirstHostRefusesSecondAccepts) {
  gateway_->refuse("gw-a");
  connection_->startWithToken("tok", "ref", false, 20);
  env_.runUntilIdle();
  using Attempt = std::pair<std::string, uint16_t>;
  // A host that refuses is tried once, and the next one follows on the same port.
  EXPECT_EQ(gateway_->attempts(), (std::vector<Attempt>{{"gw-a", 9090}, {"gw-b", 9090}}));
  EXPECT_EQ(connection_->host(), "gw-b");
  // Sign-in start, one per attempt, and the connected socket.
  EXPECT_EQ(session_->states, (std::vector<int>{4, 4, 4, 4}));
  EXPECT_EQ(session_->calls, Calls{}) << "a refused host is no disconnection";
  // The host list phase ends as soon as a socket connects, while the sign-in lasts until the
  // handshake is answered.
  EXPECT_FALSE(connection_->isTryingHosts());
  EXPECT_TRUE(connection_->isSigningIn());
  auto written = gateway_->writtenPackets();
  // Only the accepted socket gets a handshake; the refused host must not have caused a second one.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].sort(), 1);
  EXPECT_EQ(written[0].callbackid(), "01");
}

// On Wi-Fi the second port of a host comes before the next host. Otherwise, and when the network
// state is unknown, the connection goes straight to the next host.
TEST_F(HttpConnectionTest, SecondPortOnlyOnWiFi) {
  using Attempt = std::pair<std::string, uint16_t>;
  struct Case {
    std::optional<std::string> netState;
    std::vector<Attempt> attempts;
  };
  const Case cases[] = {
      {"WiFi", {{"gw-a", 9090}, {"gw-a", 8080}}},
      {"WWAN", {{"gw-a", 9090}, {"gw-b", 9090}}},
      {std::nullopt, {{"gw-a", 9090}, {"gw-b", 9090}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.netState.value_or("nil"));
    // A fresh gateway starts with an empty list of attempts, and purging the settings removes the
    // network state of the case before. The refusal below has to be set again for the same reason.
    SetUp();
    CoreManager::sharedInstance().setNetState(c.netState);
    // Refuses one port only, so that port 8080 of the same host can accept.
    gateway_->refuse("gw-a", 9090);
    connection_->startWithToken("tok", "ref", false, 20);
    env_.runUntilIdle();
    EXPECT_EQ(gateway_->attempts(), c.attempts);
    EXPECT_TRUE(gateway_->isConnected());
  }
}

// The platform has to be set before the start, because the start builds the host list.
TEST_F(HttpConnectionTest, TheTestPlatformUsesItsOwnHosts) {
  CoreManager::sharedInstance().setPlatform(2);
  connection_->startWithToken("tok", "ref", false, 20);
  env_.runUntilIdle();
  ASSERT_FALSE(gateway_->attempts().empty());
  EXPECT_EQ(gateway_->attempts()[0].first, "test-gw");
}

// Running out of hosts during a sign-in ends the sign-in with error 31 and turns retrying off, so
// the user gets an answer and no attempts go on behind it.
TEST_F(HttpConnectionTest, EveryHostRefusingDuringSignInEndsTheSignIn) {
  gateway_->refuseEverything();
  // Set to values the failure has to change: retrying goes from on to off, and the count from 3 to
  // 0.
  session_->isRetry = true;
  session_->retryConnectTimes = 3;
  connection_->startWithUsername("alice", "secret", true, 20);
  env_.runUntilIdle();
  EXPECT_EQ(gateway_->attempts().size(), 3u);
  EXPECT_EQ(session_->calls, Calls{"doAuthWithError(YondaErrorDomain:31)"});
  ASSERT_EQ(session_->authErrors.size(), 1u);
  EXPECT_EQ(session_->authErrors[0].description, "network disconnected");
  EXPECT_EQ(session_->states.back(), 1);
  EXPECT_EQ(StateManager::sharedInstance().state(), 1);
  EXPECT_FALSE(session_->isRetry);
  EXPECT_EQ(session_->retryConnectTimes, 0);
  EXPECT_FALSE(connection_->isSigningIn());
  EXPECT_FALSE(connection_->isTryingHosts());
}

// Without a sign-in in progress the same failure is a disconnection with error 35. Retrying is
// turned on, so the session can plan further attempts.
TEST_F(HttpConnectionTest, EveryHostRefusingOutsideSignInIsADisconnection) {
  gateway_->refuseEverything();
  session_->isRetry = false;
  session_->retryConnectTimes = 2;
  // No host list is in progress here, so this call starts one from the first host without any
  // sign-in.
  connection_->startWithServer();
  env_.runUntilIdle();
  EXPECT_EQ(gateway_->attempts().size(), 3u);
  EXPECT_EQ(session_->calls, Calls{"doDisconnection(YondaErrorDomain:35)"});
  EXPECT_EQ(session_->states.back(), 1);
  EXPECT_TRUE(session_->isRetry);
  EXPECT_EQ(session_->retryConnectTimes, 0);
}

// --- Handshake -------------------------------------------------------------------------------

TEST_F(HttpConnectionTest, PasswordSignInSendsTheAccountAndAnEncryptedPassword) {
  // A key pair made for this test lets it decrypt what the connection sent; only the public half
  // goes into the settings.
  auto keys = CredentialCipher::generateKeyPair(1024);
  ASSERT_TRUE(keys);
  DeploymentSettings::overrideForTests({{"credentials", {{"rsaPublicKeyPem", keys->publicPem}}}});
  CoreManager::sharedInstance().setClientLanguage("EN");
  connection_->startWithUsername("alice", "s3cret", false, 20);
  env_.runUntilIdle();
  auto written = gateway_->writtenPackets();
  ASSERT_EQ(written.size(), 1u);
  std::string username;
  auto headers = handshakeHeaders(written[0], &username);
  EXPECT_EQ(username, "alice");
  EXPECT_EQ(headers["Accept-Language"], "EN");
  EXPECT_EQ(headers["Refresh-Token"], "");
  EXPECT_NE(headers["Authorization"], "s3cret");
  // Decrypting shows that the header holds the password and not just something different from it,
  // which the check above alone would allow.
  EXPECT_EQ(CredentialCipher::decrypt(headers["Authorization"], keys->privatePem), std::optional<std::string>("s3cret"));
  EXPECT_EQ(session_->calls, Calls{}) << "the handshake write is not reported";
}

// The account stays unset, not empty, and the access token gets its prefix on the way out. Only
// the refresh token goes out as given.
TEST_F(HttpConnectionTest, TokenSignInSendsTheTokens) {
  connection_->startWithToken("tok", "ref", false, 20);
  env_.runUntilIdle();
  auto written = gateway_->writtenPackets();
  ASSERT_EQ(written.size(), 1u);
  std::string username;
  auto headers = handshakeHeaders(written[0], &username);
  EXPECT_EQ(username, "<none>");
  EXPECT_EQ(headers["Authorization"], "MAuth tok");
  EXPECT_EQ(headers["Refresh-Token"], "ref");
}

TEST_F(HttpConnectionTest, AcceptedSignInStoresTheSessionAndStartsTheHeartbeat) {
  connection_->startWithToken("tok", "ref", false, 20);
  env_.runUntilIdle();
  gateway_->sendPacket(handshakeReply(200, kAccepted.dump()));
  env_.runUntilIdle();

  CoreManager& settings = CoreManager::sharedInstance();
  // The first group of checks covers what the reply's JSON left in the settings, the next what the
  // session and connection report about themselves.
  EXPECT_EQ(settings.token(), std::optional<std::string>("MAuth T1"));
  EXPECT_EQ(settings.userId(), std::optional<std::string>("1001"));
  EXPECT_EQ(settings.piecesize(), 4096u);
  EXPECT_EQ(settings.missTimeout(), 40);
  EXPECT_EQ(settings.serverTime(), 1700000000);
  EXPECT_EQ(settings.userInfo(), (nlohmann::json{{"name", "Ann"}}));
  EXPECT_TRUE(session_->isConnected);
  EXPECT_TRUE(connection_->isConnected());
  EXPECT_FALSE(connection_->isSigningIn());
  EXPECT_EQ(session_->calls, (Calls{"doConnected", "processUnreadMsgAfterLogin"}));
  // The session has the account before anything is sent for it.
  EXPECT_EQ(session_->userId(), "1001");
  EXPECT_EQ(session_->contactFolder(), "1001-conv-contact");
  EXPECT_EQ(session_->rootFolder(), "1001-root");
  EXPECT_TRUE(session_->isRunning);
  EXPECT_TRUE(connection_->isHeartbeatRunning());

  gateway_->clearWrites();
  session_->calls.clear();
  // The heartbeat interval is 240 s, so 239 s must bring nothing and one second more the first
  // keep-alive.
  env_.advance(239);
  EXPECT_EQ(session_->keepAlivesSent, 0);
  env_.advance(1);
  EXPECT_EQ(session_->keepAlivesSent, 1);
  // The first keep-alive's time-out of 20 s ends within this step, at 260 s, well before the
  // second one is sent at 480 s. That gives the order of calls expected below.
  env_.advance(240);
  EXPECT_EQ(session_->keepAlivesSent, 2);
  auto written = gateway_->writtenPackets();
  ASSERT_EQ(written.size(), 2u);
  for (const auto& p : written) {
    EXPECT_EQ(p.sort(), 4);
    EXPECT_EQ(p.callbackid(), "20");
  }
  EXPECT_EQ(gateway_->writes()[0].tag, SessionManager::kKeepAliveTag);
  // Each keep-alive carries its own time-out: unanswered, it ends with 32.
  EXPECT_EQ(session_->calls,
            (Calls{"onReceiveSocketWriteTag(-2)", "doKeepAlive(YondaErrorDomain:32)", "onReceiveSocketWriteTag(-2)"}));
  env_.advance(HttpConnection::kKeepAliveTimeout);
  EXPECT_EQ(session_->calls.back(), "doKeepAlive(YondaErrorDomain:32)");
  session_->calls.clear();

  // The heartbeat stops with the connection.
  gateway_->drop();
  env_.runUntilIdle();
  EXPECT_FALSE(connection_->isHeartbeatRunning());
  // Two whole intervals pass, so a timer still running would have added two more keep-alives.
  env_.advance(480);
  EXPECT_EQ(session_->keepAlivesSent, 2);
}

// Calls the session directly, with no gateway involved. Fields that are missing, null or of the
// wrong type keep the present setting.
TEST_F(HttpConnectionTest, ServiceConfigTakesOnlyWhatIsPresent) {
  struct Case {
    const char* name;
    nlohmann::json config;
    uint32_t piecesize;
    int missTimeout;
    int serverTime;
    nlohmann::json userInfo;
  };
  // Two cases go beyond copying: a slice size of 0 is replaced by 51200, and numbers sent as text
  // are converted, so "2048" becomes 2048. A bad "conf" does not stop "userInfo" from being taken.
  const Case cases[] = {
      {"everything", kAccepted, 4096, 40, 1700000000, {{"name", "Ann"}}},
      {"nothing", nlohmann::json::object(), 1111, 11, 22, {{"kept", true}}},
      {"nulls", {{"conf", {{"pieceSize", nullptr}}}, {"systemTime", nullptr}, {"userInfo", nullptr}}, 1111, 11, 22,
       {{"kept", true}}},
      {"zero slice size", {{"conf", {{"pieceSize", 0}}}}, 51200, 11, 22, {{"kept", true}}},
      {"numbers as text", {{"conf", {{"pieceSize", "2048"}, {"missTimeout", "30"}}}, {"systemTime", "5"}}, 2048, 30,
       5, {{"kept", true}}},
      {"conf not an object", {{"conf", 3}, {"userInfo", {{"a", 1}}}}, 1111, 11, 22, {{"a", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoreManager& settings = CoreManager::sharedInstance();
    // Seeded with values that no case sends, so a kept setting is easy to tell from an overwritten
    // one.
    settings.setPiecesize(1111);
    settings.setMissTimeout(11);
    settings.setServerTime(22);
    settings.setUserInfo({{"kept", true}});
    session_->getServiceConfig(c.config);
    EXPECT_EQ(settings.piecesize(), c.piecesize);
    EXPECT_EQ(settings.missTimeout(), c.missTimeout);
    EXPECT_EQ(settings.serverTime(), c.serverTime);
    EXPECT_EQ(settings.userInfo(), c.userInfo);
  }
}

TEST_F(HttpConnectionTest, RefusedHandshakesEndTheSignInWithTheServersText) {
  struct Case {
    int code;
    int yondaCode;
  };
  // Codes 600 and 601 have errors of their own, 14 and 15; the other codes here share error 16.
  // The server's text becomes the description in each case.
  const Case cases[] = {{600, 14}, {601, 15}, {902, 16}, {903, 16}, {401, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A new session per case, so that authErrors holds one entry and no token from elsewhere can
    // be present.
    SetUp();
    connection_->startWithUsername("alice", "wrong", false, 20);
    env_.runUntilIdle();
    gateway_->sendPacket(handshakeReply(c.code, "refused " + std::to_string(c.code)));
    env_.runUntilIdle();
    ASSERT_EQ(session_->authErrors.size(), 1u);
    EXPECT_EQ(session_->authErrors[0].domain, "YondaErrorDomain");
    EXPECT_EQ(session_->authErrors[0].code, c.yondaCode);
    EXPECT_EQ(session_->authErrors[0].description, "refused " + std::to_string(c.code));
    EXPECT_FALSE(CoreManager::sharedInstance().token());
    EXPECT_FALSE(session_->isConnected);
    EXPECT_FALSE(connection_->isHeartbeatRunning());
    // The gateway closing afterwards does not end the sign-in a second time.
    gateway_->drop();
    env_.runUntilIdle();
    EXPECT_EQ(session_->authErrors.size(), 1u);
    // The later drop is still reported as a disconnection, which shows that the check above did
    // not pass just because nothing arrived.
    EXPECT_EQ(session_->calls.back(), "doDisconnection(SocketErrorDomain:5)");
  }
}

// --- Losing the connection and reconnecting ---------------------------------------------------

TEST_F(HttpConnectionTest, PeerDroppingMidFrameDuringSignIn) {
  session_->isRetry = true;
  connection_->startWithToken("tok", "ref", true, 20);
  env_.runUntilIdle();
  base::Data frame = framePacket(handshakeReply(200, kAccepted.dump()));
  // Ten bytes leave the frame incomplete, so the reader keeps waiting and the sign-in is still
  // open when the peer goes.
  gateway_->send(base::Data(frame.begin(), frame.begin() + 10));
  env_.runUntilIdle();
  gateway_->drop();
  env_.runUntilIdle();
  // The session hears of the disconnection first and of the failed sign-in second, with error 31
  // and not the socket's own error.
  EXPECT_EQ(session_->calls, (Calls{"doDisconnection(SocketErrorDomain:5)", "doAuthWithError(YondaErrorDomain:31)"}));
  EXPECT_EQ(session_->authErrors[0].description, "network disconnected");
  EXPECT_EQ(session_->states.back(), 1);
  EXPECT_FALSE(session_->isRetry);
  EXPECT_FALSE(connection_->isSigningIn());
  EXPECT_FALSE(connection_->isConnected());
  EXPECT_FALSE(CoreManager::sharedInstance().token()) << "half a reply is no reply";
}

// With no sign-in in progress, a drop is only a disconnection: no sign-in error is reported and
// retrying stays as it was.
TEST_F(HttpConnectionTest, PeerDroppingAnEstablishedConnection) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  session_->isRetry = true;
  gateway_->drop();
  env_.runUntilIdle();
  EXPECT_EQ(session_->calls, Calls{"doDisconnection(SocketErrorDomain:5)"});
  EXPECT_EQ(session_->states, std::vector<int>{1});
  EXPECT_TRUE(session_->isRetry) << "only a sign-in turns retrying off";
  EXPECT_FALSE(session_->isConnected);
  EXPECT_FALSE(connection_->isHeartbeatRunning());
}

// A reconnect reuses the last host and the credentials of the last start. Once accepted, it asks
// for the unread list itself instead of running the session's steps after a sign-in.
TEST_F(HttpConnectionTest, ReconnectProbesConnectsAgainAndAsksForUnreadItems) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  connection_->retryConnection();
  env_.runUntilIdle();
  EXPECT_EQ(pings_, std::vector<std::string>{"gw-a"});
  // State 1 is for the dropped socket, the first 4 for the new attempt and the second 4 for the
  // connected socket.
  EXPECT_EQ(session_->states, (std::vector<int>{1, 4, 4}));
  EXPECT_EQ(session_->calls, Calls{}) << "the dropped socket reports nothing";
  ASSERT_GE(gateway_->attempts().size(), 2u);
  EXPECT_EQ(gateway_->attempts().back(), (std::pair<std::string, uint16_t>{"gw-a", 9090}));
  auto written = gateway_->writtenPackets();
  ASSERT_EQ(written.size(), 1u);
  // The handshake carries "tok" from the start and not "T1", which the first reply had put into
  // the settings.
  EXPECT_EQ(handshakeHeaders(written[0], nullptr)["Authorization"], "MAuth tok");

  gateway_->clearWrites();
  gateway_->sendPacket(handshakeReply(200, kAccepted.dump()));
  env_.runUntilIdle();
  // The request for the unread list goes out under the connection's own tag, so its write adds no
  // call here.
  EXPECT_EQ(session_->calls, Calls{"doConnected"});
  written = gateway_->writtenPackets();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].sort(), 3);
  EXPECT_EQ(written[0].callbackid(), "13");
}

TEST_F(HttpConnectionTest, ReconnectThatCannotStartIsADisconnection) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // The attempt fails before a socket exists, so the states below lack the second 4 that a
  // connected socket would bring.
  gateway_->failImmediately(true);
  connection_->retryConnection();
  env_.runUntilIdle();
  EXPECT_EQ(session_->calls, Calls{"doDisconnection(SocketErrorDomain:8)"});
  EXPECT_EQ(session_->states, (std::vector<int>{1, 4}));
  EXPECT_FALSE(session_->isConnected);
}

// With "gw-a" refusing, the sign-in ends up on "gw-b". The reconnect has to probe and use that
// host and must not start again at the top of the list.
TEST_F(HttpConnectionTest, ReconnectAfterAFailedHostGoesToTheLastHost) {
  gateway_->refuse("gw-a");
  ASSERT_NO_FATAL_FAILURE(signIn());
  connection_->retryConnection();
  env_.runUntilIdle();
  EXPECT_EQ(pings_, std::vector<std::string>{"gw-b"});
  EXPECT_EQ(gateway_->attempts().back().first, "gw-b");
}

// --- Writes ------------------------------------------------------------------------------------

TEST_F(HttpConnectionTest, WriteTagsReachTheSessionExceptTheConnectionsOwn) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // The three tags cover an ordinary request, the connection's own writes, and 0, which is
  // reported like any other tag even though it looks like "no tag".
  connection_->sendData(KeepAliveMessage().messageData(), 5, 77);
  connection_->sendData(KeepAliveMessage().messageData(), 5, HttpConnection::kUnreportedWriteTag);
  connection_->sendData(KeepAliveMessage().messageData(), 5, 0);
  env_.runUntilIdle();
  EXPECT_EQ(session_->calls, (Calls{"onReceiveSocketWriteTag(77)", "onReceiveSocketWriteTag(0)"}));
  EXPECT_EQ(gateway_->writes().size(), 3u);
}

// No start came before, so there is no socket. The request must fail at once with error 31 and not
// wait for its timer, while the connection's own write ends without a report.
TEST_F(HttpConnectionTest, AWriteWithoutASocketFailsItsRequestAtOnceAsDisconnected) {
  connection_->sendData(KeepAliveMessage().messageData(), 5, 77);
  connection_->sendData(KeepAliveMessage().messageData(), 5, HttpConnection::kUnreportedWriteTag);
  env_.runUntilIdle();
  EXPECT_EQ(session_->calls, (Calls{"doWriteFailedCallback(77, YondaErrorDomain:31)"}));
  EXPECT_TRUE(gateway_->writes().empty());
}

TEST_F(HttpConnectionTest, WriteTimeOutIsReportedThenTheConnectionCloses) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // The gateway stays connected but finishes no write, so only the write's own time-out of 5 s can
  // end it.
  gateway_->stallWrites(true);
  connection_->sendData(KeepAliveMessage().messageData(), 5, 1234);
  // Just short of the 5 s; the step of 0.2 s below goes past it.
  env_.advance(4.9);
  EXPECT_EQ(session_->calls, Calls{});
  env_.advance(0.2);
  // The request that timed out is named first, so the session can end it with its own error before
  // the disconnection ends the others.
  EXPECT_EQ(session_->calls, (Calls{"doWriteTimeoutCallback(1234)", "doDisconnection(SocketErrorDomain:4)"}));
  EXPECT_EQ(session_->states, std::vector<int>{1});
  EXPECT_FALSE(session_->isConnected);
  EXPECT_FALSE(connection_->isConnected());
}

// Bytes are counted as they pass the socket, frame headers included, whether or not they complete
// a packet.
TEST_F(HttpConnectionTest, CountsTheBytesWrittenAndRead) {
  AnalysisManager& stats = AnalysisManager::sharedInstance();
  connection_->sendData(KeepAliveMessage().messageData(), 5, 1);
  env_.runUntilIdle();
  EXPECT_EQ(stats.chatRequestBytes(), 0) << "nothing written without a socket";

  connection_->startWithToken("tok", "ref", false, 20);
  env_.runUntilIdle();
  ASSERT_EQ(gateway_->writes().size(), 1u);
  EXPECT_EQ(stats.chatRequestBytes(), int64_t(gateway_->writes()[0].bytes.size()));

  base::Data reply = framePacket(handshakeReply(200, kAccepted.dump()));
  base::Data keepAlive = framePacket(packet(4, "20"));
  // Splits the reply after 3 bytes, so no packet is complete after the first read. The total must
  // still equal the whole reply plus the keep-alive, with nothing counted twice.
  gateway_->send(base::Data(reply.begin(), reply.begin() + 3));
  env_.runUntilIdle();
  gateway_->send(base::Data(reply.begin() + 3, reply.end()));
  env_.runUntilIdle();
  gateway_->send(keepAlive);
  env_.runUntilIdle();
  EXPECT_EQ(stats.chatResponseBytes(), int64_t(reply.size() + keepAlive.size()));
  // Gateway traffic has counters of its own and must not show up among the API requests.
  EXPECT_EQ(stats.apiRequestBytes(), 0);
}

}  // namespace
}  // namespace parlix
