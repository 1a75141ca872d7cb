/*
 * Drives a SessionManager against an in-memory gateway on simulated time and checks what it
 * writes, what its delegate hears and which pending entries are left. The fixture joins session,
 * connection and gateway and starts from fresh singletons. A test makes a request, lets env_ run
 * the queues or advance the clock, and answers through the gateway or by calling the session's
 * reply method. Callbacks become text lines in calls_, states go to states_ and write
 * confirmations to prebacks_. Queued work shows only after env_ has run, so the order of steps
 * matters.
 */
#include "sdk/Core/Manager/SessionManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/InnerAnalysis.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/HttpConnection.h"
#include "sdk/Network/test/MemoryTransport.h"
#include "sdk/proto/Fenro.pb.h"
#include "testing/LocalHosts.h"

namespace parlix {
namespace session_manager_test {

using Calls = std::vector<std::string>;

// "nil" stands for success, so a confirmed message reads "sendmsg 105 1700000000 m-1 nil" and one
// that failed on writing "sendmsg 108 0 - 34".
std::string err(const std::optional<base::Error>& e) { return e ? std::to_string(e->code) : std::string("nil"); }

// A delegate that records every callback as one line.
// Write confirmations go to their own list: every send raises one.
std::shared_ptr<YondaSDKDelegate> recordingDelegate(Calls& calls, std::vector<int>& states,
                                                    std::vector<int>& prebacks) {
  // The callbacks hold references to the three lists, so the lists must outlive each session that
  // uses the delegate; TearDown drops the session before the fixture's members go.
  auto d = std::make_shared<YondaSDKDelegate>();
  d->onForward = [&calls](YondaSDK*, int32_t tag, int32_t time, const YondaSDKDelegate::OptText& id,
                          const YondaSDKDelegate::Err& e) {
    // Tag, time, message id and error, in that order, with "-" for a missing id. onSendMsg and
    // onSendFile write the same form.
    calls.push_back("forward " + std::to_string(tag) + " " + std::to_string(time) + " " + id.value_or("-") + " " +
                    err(e));
  };
  d->onSendPreBack = [&prebacks](YondaSDK*, int32_t tag) { prebacks.push_back(tag); };
  d->onyondaAuth = [&calls](YondaSDK*, const nlohmann::json&, const YondaSDKDelegate::Err& e) {
    calls.push_back("auth " + err(e));
  };
  d->onConnected = [&calls](YondaSDK*) { calls.push_back("connected"); };
  d->onDisconnect = [&calls](YondaSDK*, const YondaSDKDelegate::Err& e) { calls.push_back("disconnect " + err(e)); };
  d->onConnectState = [&states](YondaSDK*, int32_t s) { states.push_back(s); };
  d->onClose = [&calls](YondaSDK*, const YondaSDKDelegate::Err& e) { calls.push_back("close " + err(e)); };
  d->onLogout = [&calls](YondaSDK*, const YondaSDKDelegate::Err& e) { calls.push_back("logout " + err(e)); };
  d->onKeepAlive = [&calls](YondaSDK*, const YondaSDKDelegate::Err& e) { calls.push_back("keepalive " + err(e)); };
  d->onPreClose = [&calls](YondaSDK*, const YondaSDKDelegate::Err& e) { calls.push_back("preclose " + err(e)); };
  d->onSendMsg = [&calls](YondaSDK*, int32_t tag, int32_t time, const YondaSDKDelegate::OptText& id,
                          const YondaSDKDelegate::Err& e) {
    calls.push_back("sendmsg " + std::to_string(tag) + " " + std::to_string(time) + " " + id.value_or("-") + " " +
                    err(e));
  };
  d->onSendFile = [&calls](YondaSDK*, int32_t tag, int32_t time, const YondaSDKDelegate::OptText& id,
                           const YondaSDKDelegate::Err& e) {
    calls.push_back("sendfile " + std::to_string(tag) + " " + std::to_string(time) + " " + id.value_or("-") + " " +
                    err(e));
  };
  d->onTimeout = [&calls](YondaSDK*, int32_t tag, const base::Error& e) {
    calls.push_back("timeout " + std::to_string(tag) + " " + std::to_string(e.code));
  };
  // The error is not recorded here, nor for the two group callbacks below.
  d->onFileProgress = [&calls](YondaSDK*, int32_t tag, uint32_t index, uint32_t limit, const YondaSDKDelegate::Err&) {
    calls.push_back("progress " + std::to_string(tag) + " " + std::to_string(index) + "/" + std::to_string(limit));
  };
  d->onGetFile = [&calls](YondaSDK*, const std::string& fid, int32_t tag, const YondaSDKDelegate::Err& e) {
    calls.push_back("getfile " + fid + " " + std::to_string(tag) + " " + err(e));
  };
  d->onAppService = [&calls](YondaSDK*, int32_t tag, const YondaSDKDelegate::OptData&,
                             const YondaSDKDelegate::Err& e) {
    calls.push_back("app " + std::to_string(tag) + " " + err(e));
  };
  d->onCreateGroup = [&calls](YondaSDK*, const YondaSDKDelegate::OptData& c, int32_t tag,
                              const YondaSDKDelegate::Err&) {
    calls.push_back("creategroup " + (c ? std::string(c->begin(), c->end()) : std::string("-")) + " " +
                    std::to_string(tag));
  };
  d->onManageGroup = [&calls](YondaSDK*, const YondaSDKDelegate::OptData& c, int32_t tag,
                              const YondaSDKDelegate::Err&) {
    calls.push_back("managegroup " + (c ? std::string(c->begin(), c->end()) : std::string("-")) + " " +
                    std::to_string(tag));
  };
  return d;
}

// Signs in user 1001, the id the fixture sets too; folder ids in the tests begin with it.
wire::FenroPacket handshakeAccepted() {
  wire::FenroPacket p;
  p.set_sort(1);
  p.set_callbackid("01");
  p.set_code(200);
  p.set_content(nlohmann::json{{"token", "T"}, {"userId", "1001"}, {"userInfo", {{"name", "Ann"}}}}.dump());
  return p;
}

// Each test gets its own sandbox, gateway, session and connection. The singletons are shared by
// the whole process, which is why they are purged on both sides of a test.
class SessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreManager::purgeSharedInstance();
    StateManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    InnerAnalysis::purgeSharedInstance();
    DeploymentSettings::reset();
    // Statistics the session starts go to a closed local port.
    test::pointHostsAtAClosedPort();
    DeploymentSettings::overrideForTests(
        {{"gateway", {{"port", 9090}, {"secondPort", 8080}}},
         {"platforms", {{"1", {{"gatewayHosts", {"gw-a"}}}}, {"2", {{"gatewayHosts", {"gw-t"}}}}}}});
    cacheDir_ = sandbox_.root() + "/cache";
    std::filesystem::create_directories(cacheDir_);
    gateway_ = test::MemoryGateway::make();
    session_ = std::make_shared<SessionManager>(SdkContext::withSip(std::make_shared<SIPManager>()));
    // Session and connection refer to each other: the connection gets the session here, and
    // setClient gives the session its connection. initWithCachePath comes after that because it
    // needs the connection's queue.
    HttpConnection::Dependencies deps;
    deps.session = session_;
    deps.transportFactory = gateway_->factory();
    // A ping is how the tests see a reconnect attempt; it is counted and goes nowhere.
    deps.ping = [this](const std::string&) { ++pings_; };
    connection_ = HttpConnection::make(std::move(deps));
    session_->setClient(connection_);
    session_->initWithCachePath(cacheDir_, connection_->queue(), nullptr);
    session_->setDelegate(recordingDelegate(calls_, states_, prebacks_));
    session_->setUserInfo("1001");
  }

  void TearDown() override {
    connection_.reset();
    session_.reset();
    // Runs what is still queued after the session has been let go and before the singletons are
    // purged, so leftover tasks do not reach into the next test.
    env_.runUntilIdle();
    DeploymentSettings::reset();
    CoreManager::purgeSharedInstance();
    StateManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    InnerAnalysis::purgeSharedInstance();
  }

  // Signs in with a token; the gateway accepts the handshake.
  void signIn() {
    // The ASSERTs leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE. At the
    // end calls_, states_ and the writes are cleared, but not prebacks_.
    connection_->startWithToken("tok", "ref", true, 20);
    env_.runUntilIdle();
    ASSERT_TRUE(gateway_->isConnected());
    gateway_->sendPacket(handshakeAccepted());
    env_.runUntilIdle();
    ASSERT_TRUE(session_->isConnected.load());
    calls_.clear();
    states_.clear();
    gateway_->clearWrites();
  }

  // The last written packet and its tag.
  wire::FenroPacket lastPacket() {
    auto packets = gateway_->writtenPackets();
    EXPECT_FALSE(packets.empty());
    return packets.empty() ? wire::FenroPacket() : packets.back();
  }

  // An empty result means that the request names no slices, which asks for the whole file.
  std::vector<int32_t> requestedSlices(const wire::FenroPacket& p) {
    wire::FileData data;
    EXPECT_TRUE(data.ParseFromString(p.content()));
    std::vector<int32_t> out;
    for (const auto& s : data.slice()) out.push_back(s.index());
    return out;
  }

  // Sends a message, each to its own peer so that no sync of the folder is
  // running, and returns its item index (the write tag).
  std::string sendMessage(long tag, double timeout) {
    // Exactly one write is expected: tag 105 goes to "peer105", whose folder is idle, so nothing
    // waits and the last write is this one.
    size_t before = gateway_->writes().size();
    session_->sendMessage("peer" + std::to_string(tag), 1, tag, base::Data{'h', 'i'}, {}, timeout);
    env_.runUntilIdle();
    EXPECT_EQ(gateway_->writes().size(), before + 1);
    return std::to_string(gateway_->writes().back().tag);
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::string cacheDir_;
  std::shared_ptr<test::MemoryGateway> gateway_;
  std::shared_ptr<SessionManager> session_;
  std::shared_ptr<HttpConnection> connection_;
  Calls calls_;
  std::vector<int> states_;
  std::vector<int> prebacks_;
  // Reconnect attempts since SetUp. signIn does not reset it, so some tests compare with an
  // earlier value.
  int pings_ = 0;
};

// --- Indexes and timers ---------------------------------------------------------

TEST_F(SessionManagerTest, UuidIncreasesAndTimersAreKeyedByTagText) {
  // The counter is shared by the process, so the test checks the step between two calls and the
  // lower bound, not an exact value.
  unsigned long a = SessionManager::uuid();
  unsigned long b = SessionManager::uuid();
  EXPECT_GT(a, SessionManager::kFirstUuid);
  EXPECT_EQ(b, a + 1);

  // A time-out of zero or less starts no timer, and a tag without a timer is not live.
  session_->setupTimerWithTimeout(0, 7);
  session_->setupTimerWithTimeout(-1, 8);
  EXPECT_FALSE(session_->isLive("7"));
  EXPECT_FALSE(session_->isLive("8"));
  session_->setupTimerWithTimeout(3, 9);
  EXPECT_TRUE(session_->isLive("9"));
  session_->releaseTimer("9");
  EXPECT_FALSE(session_->isLive("9"));
  // Well past the 3 seconds, so a timer that was still running would have fired.
  env_.advance(10);
  EXPECT_TRUE(calls_.empty()) << "a released timer does not fire";
}

// --- Time-outs of the session's own requests --------------------------------------

TEST_F(SessionManagerTest, SessionRequestTimeoutsReportTheirCallbackAndLateRepliesAreDropped) {
  // The requests differ only in the pair of methods and the callback line, so member pointers let
  // one loop check all four.
  struct Case {
    const char* name;
    void (SessionManager::*send)(double);
    void (SessionManager::*reply)(std::optional<base::Error>);
    const char* onTimeout;
  };
  // Keep-alive and close report a time-out through their own callback, while logout and pre-close
  // go through onTimeout with the tags -4 and -5. The error is 32 for all.
  const Case cases[] = {
      {"keep-alive", &SessionManager::sendKeepAlive, &SessionManager::doKeepAlive, "keepalive 32"},
      {"close", &SessionManager::sendClose, &SessionManager::doClose, "close 32"},
      {"logout", &SessionManager::sendLogout, &SessionManager::doLogout, "timeout -4 32"},
      {"pre-close", &SessionManager::sendPreClose, &SessionManager::doPreClose, "timeout -5 32"},
  };
  ASSERT_NO_FATAL_FAILURE(signIn());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    (session_.get()->*c.send)(5);
    env_.runUntilIdle();
    // 4.9 seconds are still inside the 5; another 0.2 pass the limit.
    env_.advance(4.9);
    EXPECT_TRUE(calls_.empty());
    env_.advance(0.2);
    EXPECT_EQ(calls_, Calls{c.onTimeout});
    (session_.get()->*c.reply)(std::nullopt);
    EXPECT_EQ(calls_, Calls{c.onTimeout}) << "a reply after the time-out is dropped";
  }
}

TEST_F(SessionManagerTest, KeepAliveReplyInTimeEndsTheRequestOnce) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  session_->sendKeepAlive(20);
  env_.runUntilIdle();
  EXPECT_EQ(gateway_->writes().back().tag, SessionManager::kKeepAliveTag);
  gateway_->sendPacket([] {
    wire::FenroPacket p;
    p.set_sort(4);
    p.set_callbackid("20");
    return p;
  }());
  env_.runUntilIdle();
  // 30 seconds are more than the 20 of the request: a timer still running would add a "keepalive
  // 32" line.
  env_.advance(30);
  EXPECT_EQ(calls_, Calls{"keepalive nil"});
}

TEST_F(SessionManagerTest, LoginTimeoutDisconnectsAndReportsSignInError) {
  // With retrying off the time-out ends in a plain disconnection, so states_ and pings_ show
  // nothing of a new attempt.
  session_->isRetry = false;
  session_->setupTimerWithTimeout(5, SessionManager::kLoginTag);
  env_.advance(5);
  // The sign-in error and the stored state are there at once; the state callback is queued and
  // shows only after runUntilIdle.
  EXPECT_EQ(calls_, Calls{"auth 32"});
  EXPECT_EQ(StateManager::sharedInstance().state(), StateManager::kStateDisconnected);
  env_.runUntilIdle();
  EXPECT_EQ(states_, std::vector<int>{1});
  EXPECT_EQ(pings_, 0) << "no reconnect while retrying is off";
}

// --- Sends, confirmations and their time-outs -----------------------------------------

TEST_F(SessionManagerTest, MessageConfirmedInTimeIsReportedWithWriteConfirmation) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  std::string index = sendMessage(105, 10);
  EXPECT_EQ(session_->tagForIndex(index), "105");
  // The write tag is the item index: its write confirmation names the caller's tag.
  EXPECT_EQ(prebacks_, std::vector<int>{105});
  session_->onReceiveSocketWriteTag(424242);  // nobody's write
  EXPECT_EQ(prebacks_, std::vector<int>{105});
  // The confirmation removes the entry and its timer. The second one with the same index finds no
  // entry, and the 20 seconds that follow bring no time-out for the 10-second request.
  session_->doCallbackFlow(index, 1700000000, "m-1");
  session_->doCallbackFlow(index, 1700000000, "m-1");  // a second confirmation finds nothing
  env_.advance(20);
  EXPECT_EQ(calls_, (Calls{"sendmsg 105 1700000000 m-1 nil"}));
  EXPECT_FALSE(session_->tagForIndex(index));
}

TEST_F(SessionManagerTest, MessageConfirmedAfterTimeoutIsDroppedAndItsEntryRemoved) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  std::string index = sendMessage(106, 3);
  // The time-out reports the message but leaves its entry, so the late confirmation can be
  // recognised and dropped rather than reported as a second result.
  env_.advance(3);
  EXPECT_EQ(calls_, Calls{"timeout 106 32"});
  EXPECT_TRUE(session_->tagForIndex(index)) << "the entry stays until the late reply";
  session_->doCallbackFlow(index, 1, "late");
  EXPECT_EQ(calls_, Calls{"timeout 106 32"});
  EXPECT_FALSE(session_->tagForIndex(index));

  // Sent without a time-out: never live, so never reported.
  std::string untimed = sendMessage(107, 0);
  session_->doCallbackFlow(untimed, 1, "x");
  EXPECT_EQ(calls_, Calls{"timeout 106 32"});
}

// Request timers fire on the main queue and hand the time-out to the
// connection queue; an operation that ends requests elsewhere is counted.
TEST_F(SessionManagerTest, TimeoutsEndOnTheConnectionQueueAndOffQueueCallsAreCounted) {
  // setQueueChecksForTesting returns the setting it replaces, which the last line puts back. The
  // count is not reset, so the checks compare with the value before.
  const bool checks = SessionManager::setQueueChecksForTesting(true);
  ASSERT_NO_FATAL_FAILURE(signIn());
  const size_t before = SessionManager::queueViolationsForTesting();

  sendMessage(108, 3);
  env_.advance(3);
  EXPECT_EQ(calls_, Calls{"timeout 108 32"});
  EXPECT_EQ(SessionManager::queueViolationsForTesting(), before) << "the time-out ran on the connection queue";

  // The same call on the connection queue is not counted. 4242 belongs to no request, so only the
  // place it runs in matters.
  connection_->queue()->async([this] { session_->doTimeout(4242); });
  env_.runUntilIdle();
  EXPECT_EQ(SessionManager::queueViolationsForTesting(), before);

  session_->doTimeout(4242);  // from the test thread, no queue's task
  EXPECT_EQ(SessionManager::queueViolationsForTesting(), before + 1);
  session_->onReceiveSocketWriteTag(4242);
  EXPECT_EQ(SessionManager::queueViolationsForTesting(), before + 2);

  SessionManager::setQueueChecksForTesting(false);
  session_->doTimeout(4242);
  EXPECT_EQ(SessionManager::queueViolationsForTesting(), before + 2) << "checks off: nothing counted";
  SessionManager::setQueueChecksForTesting(checks);
}

TEST_F(SessionManagerTest, WriteTimeoutFailsTheMessageOrTheAppServiceRequest) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  std::string index = sendMessage(108, 10);
  // A failed write ends the request with 34, under time 0 and without a message id. The index
  // alone decides whether a message or an app-service request fails, and 99 matches neither.
  session_->doWriteTimeoutCallback(std::stol(index));
  session_->sendAppService(R"({"q":1})", 109, 10);
  env_.runUntilIdle();
  long appIndex = gateway_->writes().back().tag;
  session_->doWriteTimeoutCallback(appIndex);
  session_->doWriteTimeoutCallback(99);  // nobody's write
  env_.runUntilIdle();
  EXPECT_EQ(calls_, (Calls{"sendmsg 108 0 - 34", "app 109 34"}));
  EXPECT_EQ(session_->pendingCounts().tags, 0u);
  EXPECT_EQ(session_->pendingCounts().apps, 0u);
}

TEST_F(SessionManagerTest, GroupRepliesFindTheirTagsWithoutTimers) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  session_->createGroup("friends", 201, 10);
  env_.runUntilIdle();
  std::string createIndex = std::to_string(gateway_->writes().back().tag);
  EXPECT_EQ(lastPacket().callbackid(), "GC-" + createIndex);
  EXPECT_FALSE(session_->isLive("201")) << "group operations start no timer";

  wire::FolderCreateResp created;
  // The reply names the folder, and the callback gets the group id cut out of it, 77.
  created.set_folderid("1001-grou-G$77$1");
  std::string bytes = created.SerializeAsString();
  session_->doCreateGroup(base::Data(bytes.begin(), bytes.end()), "GC-" + createIndex);
  // The entry outlives the first reply, so the second still finds tag 201; without data the
  // callback gets none, shown as "-".
  session_->doCreateGroup({}, "GC-" + createIndex);

  session_->manageGroup("77", "a,b", 1, 202, 10);
  session_->manageGroup("77", "c", 2, 203, 10);
  env_.runUntilIdle();
  auto writes = gateway_->writes();
  // Of the two writes the earlier belongs to tag 202 and the later to 203.
  std::string i1 = std::to_string(writes[writes.size() - 2].tag), i2 = std::to_string(writes.back().tag);
  wire::MetaSet set;
  // The entries come in reverse and one has an unknown index, to show that each finds its tag by
  // its own index: i2 gives 203, i1 gives 202 and "0" gives tag 0. The callback id, "GM-ignored",
  // plays no part.
  for (auto [index, content] : {std::pair{i2, "second"}, std::pair{i1, "first"}, std::pair{std::string("0"), "x"}}) {
    auto* m = set.add_metalist();
    m->set_index(index);
    m->set_content(content);
  }
  std::string setBytes = set.SerializeAsString();
  session_->doManageGroup(base::Data(setBytes.begin(), setBytes.end()), "GM-ignored");
  // Without entries in the reply the index is taken from the callback id instead.
  session_->doManageGroup({}, "GM-" + i1);
  env_.runUntilIdle();
  EXPECT_EQ(calls_, (Calls{"creategroup 77 201", "creategroup - 201", "managegroup second 203",
                           "managegroup first 202", "managegroup x 0", "managegroup - 202"}));
  EXPECT_EQ(session_->getTagWithGroupPrefix("GC-", std::nullopt), 0);
}

TEST_F(SessionManagerTest, FileUploadGoesInSlicesAndEndsByConfirmationOrWriteTimeout) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // 10 bytes in pieces of 4 make slices of 4, 4 and 2 bytes, so with the description there are
  // four writes.
  CoreManager::sharedInstance().setPiecesize(4);
  const std::string path = sandbox_.root() + "/photo.jpg";
  std::ofstream(path, std::ios::binary) << "0123456789";
  EXPECT_FALSE(session_->sendFile(sandbox_.root() + "/missing.jpg", "fid0", "2002", 3, {}, {}, 1000, 10));

  ASSERT_TRUE(session_->sendFile(path, "fid1", "2002", 3, {}, {}, 1001, 10));
  env_.runUntilIdle();
  auto packets = gateway_->writtenPackets();
  ASSERT_EQ(packets.size(), 4u) << "the description and three slices";
  EXPECT_EQ(packets[0].callbackid(), "14");
  std::string joined;
  for (size_t i = 1; i < packets.size(); ++i) {
    wire::FileData data;
    ASSERT_TRUE(data.ParseFromString(packets[i].content()));
    ASSERT_EQ(data.slice_size(), 1);
    EXPECT_EQ(data.slice(0).index(), int(i));
    EXPECT_EQ(data.slice(0).limit(), 3);
    joined += data.slice(0).data();
  }
  EXPECT_EQ(joined, "0123456789");
  EXPECT_EQ(prebacks_, (std::vector<int>{1001, 1001, 1001, 1001})) << "every write names the caller's tag";
  // The confirmation comes under the file id, not under a write index; afterwards neither the File
  // entry nor any write entry is left.
  session_->doCallbackFlow("fid1", 5, "m-9");
  env_.runUntilIdle();
  EXPECT_EQ(calls_, (Calls{"progress 1001 1/3", "progress 1001 2/3", "progress 1001 3/3", "sendfile 1001 5 m-9 nil"}))
      << "each slice written is reported as progress";
  EXPECT_EQ(session_->pendingCounts().uuidByFile, 0u) << "the ended upload's writes are forgotten";
  EXPECT_FALSE(session_->fileTagFor("fid1"));
  EXPECT_EQ(session_->pendingCounts().files, 0u);

  // A slice whose write times out fails the upload with 34.
  calls_.clear();
  gateway_->clearWrites();
  ASSERT_TRUE(session_->sendFile(path, "fid2", "2002", 3, {}, {}, 1002, 10));
  env_.runUntilIdle();
  // writes()[0] is the description, so [2] is slice 2. The gateway had already confirmed all
  // writes, which is why three progress lines come before the failure.
  session_->doWriteTimeoutCallback(gateway_->writes()[2].tag);
  env_.runUntilIdle();
  EXPECT_EQ(calls_, (Calls{"progress 1002 1/3", "progress 1002 2/3", "progress 1002 3/3", "sendfile 1002 0 - 34"}));
  EXPECT_FALSE(session_->fileTagFor("fid2"));

  // Forwards end by the confirmation under their file id.
  calls_.clear();
  // The piece size 0 asks for the configured one. The request has no write entries; its fid alone
  // leads the confirmation to tag 1003.
  session_->forwardFile("fid3", "2002", 3, 10, {}, {}, 0, 1003, 10);
  env_.runUntilIdle();
  EXPECT_EQ(lastPacket().callbackid(), "16");
  session_->doCallbackFlow("fid3", 6, "m-10");
  env_.runUntilIdle();
  EXPECT_EQ(calls_, Calls{"forward 1003 6 m-10 nil"});
  EXPECT_EQ(session_->pendingCounts().forwards, 0u);
}

TEST_F(SessionManagerTest, ChatItemsGoToTheirFolderWithTheExtensionAsExtContent) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // Each row sends one item and gives what must stand in it. The rows use the tags 501 to 505 in
  // order, as the loop counts tag up by one for each row.
  struct Case {
    const char* name;
    std::function<void()> send;
    std::string folder;
    std::string to;
    int type;
    std::string ext;  // empty: no extension on the wire
    std::string spanId;
    int32_t sequenceNo;
  } cases[] = {
      {"message", [&] { session_->sendMessage("2002", 17, 501, {'b'}, {'{', '}'}, 10); }, "1001-conv-2002", "2002", 17,
       "{}", "", 0},
      {"message without ext", [&] { session_->sendMessage("2003", 1, 502, {'b'}, {}, 10); }, "1001-conv-2003", "2003",
       1, "", "", 0},
      {"group message", [&] { session_->sendGroupMessage("42", 1, 503, {'b'}, {'x'}, 10); }, "1001-grou-G$42$1", "42",
       1, "x", "", 0},
      {"voice", [&] { session_->sendVoice("2004", {'a'}, {'v'}, "s1", 2, 504, 10); }, "1001-conv-2004", "2004", 2, "v",
       "s1", 2},
      {"group voice", [&] { session_->sendGroupVoice("43", {'a'}, {}, "s2", -1, 505, 10); }, "1001-grou-G$43$1", "43",
       2, "", "s2", -1},
  };
  long tag = 501;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own peer or group, so no item waits for a sync of an earlier row.
    gateway_->clearWrites();
    c.send();
    env_.runUntilIdle();
    wire::FenroPacket p = lastPacket();
    wire::SyncReq req;
    // A chat item is no packet of its own: it travels in clientchanges of a sync request for its
    // folder.
    ASSERT_TRUE(req.ParseFromString(p.content()));
    EXPECT_EQ(req.folderid(), c.folder);
    ASSERT_EQ(req.clientchanges_size(), 1);
    const wire::Meta& item = req.clientchanges(0);
    EXPECT_EQ(item.to(), c.to);
    EXPECT_EQ(item.from(), "1001");
    EXPECT_EQ(uint8_t(item.type()[0]), c.type);
    EXPECT_EQ(item.spanid(), c.spanId);
    EXPECT_EQ(item.sequenceno(), c.sequenceNo);
    // Checked for absence rather than for empty text, since an item without an extension must not
    // carry the field.
    if (c.ext.empty()) {
      EXPECT_FALSE(item.has_contentext());
    } else {
      wire::ExtContent ext;
      ASSERT_TRUE(ext.ParseFromString(item.contentext()));
      EXPECT_EQ(ext.content(), c.ext);
    }
    EXPECT_EQ(std::to_string(gateway_->writes().back().tag), item.index()) << "written under its item index";
    EXPECT_EQ(session_->tagForIndex(item.index()), std::optional<std::string>(std::to_string(tag++)));
  }
}

TEST_F(SessionManagerTest, NoticesAndTheUnreadNumberAreWrittenAsJson) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  session_->sendNotice("2002", 1001, "");
  session_->sendUnreadNumber(1, 7, 88);
  env_.runUntilIdle();
  auto packets = gateway_->writtenPackets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].sort(), 276);
  EXPECT_TRUE(packets[0].callbackid().starts_with("NT-"));
  EXPECT_EQ(nlohmann::json::parse(packets[0].content()),
            (nlohmann::json{{"from", "1001"}, {"to", "2002"}, {"type", 1001}, {"content", ""}}));
  EXPECT_EQ(packets[1].sort(), 277);
  EXPECT_TRUE(packets[1].callbackid().starts_with("UN-"));
  // num is written as text, "7", while type and tag stay numbers.
  EXPECT_EQ(nlohmann::json::parse(packets[1].content()), (nlohmann::json{{"type", 1}, {"num", "7"}, {"tag", 88}}));
  EXPECT_TRUE(prebacks_.empty()) << "no caller waits for a notice";
}

TEST_F(SessionManagerTest, EnteredGroupsSyncFromTheStoredKeyOrTheGivenMessage) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // No value before the first entry is different from an empty list after the last exit.
  EXPECT_EQ(session_->getEnterGroups(), std::nullopt);
  // Group 42 has no key, so it syncs from the message id m-77. Group 43 has key 9, so m-78 is
  // ignored, as m-79 is for 42, which by then has m-77 as its key.
  session_->syncBlockGroup("42", "m-77");
  session_->addSyncKey("9", "1001-grou-G$43$1");
  session_->syncBlockGroup("43", "m-78");
  session_->syncBlockGroup("42", "m-79");  // entered once
  env_.runUntilIdle();
  EXPECT_EQ(session_->getEnterGroups(), (std::optional<std::vector<std::string>>({"42", "43"})));
  auto packets = gateway_->writtenPackets();
  ASSERT_GE(packets.size(), 2u);
  std::vector<std::string> syncs;
  for (const auto& p : packets) {
    wire::SyncReq req;
    ASSERT_TRUE(req.ParseFromString(p.content()));
    syncs.push_back(req.folderid() + "@" + req.synckey());
  }
  EXPECT_EQ(syncs[0], "1001-grou-G$42$1@m-77");
  EXPECT_EQ(syncs[1], "1001-grou-G$43$1@9");
  session_->exitBlockGroup("42");
  EXPECT_EQ(session_->getEnterGroups(), (std::optional<std::vector<std::string>>({"43"})));
}

// The session here has neither cache path nor connection queue; setupTimerWithTimeout must work
// all the same. The test needs no fixture and so makes its own TaskEnvironment before the session.
TEST(SessionManagerTimerTest, RequestTimersRunWithoutACachePath) {
  base::test::TaskEnvironment env;
  auto session = std::make_shared<SessionManager>();
  std::vector<std::string> seen;
  auto d = std::make_shared<YondaSDKDelegate>();
  d->onTimeout = [&](YondaSDK*, int32_t tag, const base::Error& e) {
    seen.push_back(std::to_string(tag) + " " + std::to_string(e.code));
  };
  session->setDelegate(d);
  session->setupTimerWithTimeout(5, 12);
  EXPECT_TRUE(session->isLive("12"));
  env.advance(4.9);
  EXPECT_TRUE(seen.empty());
  env.advance(0.2);
  EXPECT_EQ(seen, std::vector<std::string>{"12 32"});
  EXPECT_FALSE(session->isLive("12"));
}

// Three forwards are open at once, so that a loss which ended only the first would show. Each
// fails with 31, and no forward entry is left.
TEST_F(SessionManagerTest, DisconnectionFailsEveryPendingForward) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  session_->isRetry = false;
  for (long tag : {1101, 1102, 1103}) session_->forwardFile("f" + std::to_string(tag), "2002", 3, 10, {}, {}, 0, tag, 10);
  env_.runUntilIdle();
  calls_.clear();
  gateway_->drop();
  env_.runUntilIdle();
  // The first line is the disconnection itself, whose error is not checked here, so it is left
  // out.
  EXPECT_EQ(std::vector<std::string>(calls_.begin() + 1, calls_.end()),
            (Calls{"forward 1101 0 - 31", "forward 1102 0 - 31", "forward 1103 0 - 31"}));
  EXPECT_EQ(session_->pendingCounts().forwards, 0u);
}

// --- Disconnection and reconnect ----------------------------------------------------------

TEST_F(SessionManagerTest, DisconnectionFailsEveryLiveRequestAndClearsTheTables) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  session_->isRetry = false;
  // Stands for a sign-in under way: its timer must live through the disconnection, which ends the
  // other requests.
  session_->setupTimerWithTimeout(30, SessionManager::kLoginTag);
  sendMessage(301, 10);
  // This message times out before the connection drops, so its entry is still there but no longer
  // live. The drop must clear it without a second report.
  sendMessage(302, 2);
  session_->sendAppService("{}", 303, 10);
  session_->getFile("f1", 1000, 304, 10);
  env_.runUntilIdle();
  // Two seconds end only message 302; the others have 10 seconds or more.
  env_.advance(2);
  ASSERT_EQ(calls_, Calls{"timeout 302 32"});
  calls_.clear();

  gateway_->drop();
  env_.runUntilIdle();
  // The message's result comes straight from the connection queue; the
  // others are queued on the callback queue in order.
  ASSERT_EQ(calls_.size(), 4u) << ::testing::PrintToString(calls_);
  EXPECT_EQ(calls_[0], "sendmsg 301 0 - 31") << "the message that had timed out is not reported again";
  EXPECT_EQ(calls_[1].rfind("disconnect ", 0), 0u);
  EXPECT_EQ(calls_[2], "app 303 31");
  EXPECT_EQ(calls_[3], "sendfile 304 0 - 31") << "downloads fail through the send-file result";
  auto counts = session_->pendingCounts();
  EXPECT_EQ(counts.tags, 0u);
  EXPECT_EQ(counts.apps, 0u);
  EXPECT_EQ(counts.fileTags, 0u);
  EXPECT_EQ(counts.files, 0u);
  EXPECT_EQ(counts.noticeSyncs, 0u);
  EXPECT_TRUE(session_->isLive("-1")) << "a pending sign-in ends by its own reply or time-out";
  EXPECT_FALSE(session_->isReconnectScheduled());
  env_.advance(60);
  EXPECT_EQ(pings_, 0);
}

TEST_F(SessionManagerTest, ReconnectBacksOffAndSuccessResetsTheSequence) {
  // The argument is the count of attempts so far. The waits are 4, 8 and 10 seconds, then 15 for
  // the later counts tried here and for -1.
  EXPECT_EQ(SessionManager::reconnectDelay(0), 4);
  EXPECT_EQ(SessionManager::reconnectDelay(1), 8);
  EXPECT_EQ(SessionManager::reconnectDelay(2), 10);
  for (int n : {3, 4, 50, -1}) EXPECT_EQ(SessionManager::reconnectDelay(n), 15) << n;

  ASSERT_NO_FATAL_FAILURE(signIn());
  // failImmediately makes each new attempt fail at once, so every ping also plans the next one and
  // the whole sequence runs without further steps.
  gateway_->failImmediately(true);
  gateway_->drop();
  env_.runUntilIdle();
  // Each attempt fails at once and plans the next: 4, 8, 10, then every 15 s.
  const double waits[] = {4, 8, 10, 15, 15};
  int expected = 0;
  for (double wait : waits) {
    // Stopping 0.01 seconds early and then going the rest checks that the ping comes neither early
    // nor late.
    env_.advance(wait - 0.01);
    EXPECT_EQ(pings_, expected) << "too early, wait " << wait;
    env_.advance(0.01);
    EXPECT_EQ(pings_, ++expected) << "wait " << wait;
  }
  // Six fits one count for the drop and one for each of the five failed attempts.
  EXPECT_EQ(session_->retryConnectTimes.load(), 6);

  // The next attempt connects; the handshake resets the count.
  gateway_->failImmediately(false);
  env_.advance(15);
  ASSERT_TRUE(gateway_->isConnected());
  gateway_->sendPacket(handshakeAccepted());
  env_.runUntilIdle();
  EXPECT_EQ(session_->retryConnectTimes.load(), 0);
  int before = pings_;
  gateway_->failImmediately(true);
  gateway_->drop();
  env_.runUntilIdle();
  env_.advance(3.99);
  EXPECT_EQ(pings_, before);
  env_.advance(0.01);
  EXPECT_EQ(pings_, before + 1) << "after a success the first wait is 4 s again";
}

TEST_F(SessionManagerTest, NoReconnectFiresAfterClosePreCloseOrLogout) {
  // Four ways of ending the session on purpose. Each is tried while a reconnect is already
  // planned, so it must cancel that plan and not just prevent a new one.
  struct Case {
    const char* name;
    std::function<void(SessionManager&)> stop;
  };
  const Case cases[] = {
      {"close", [](SessionManager& s) { s.sendClose(5); }},
      {"pre-close", [](SessionManager& s) { s.sendPreClose(5); }},
      {"logout", [](SessionManager& s) { s.sendLogout(5); }},
      {"logout reply", [](SessionManager& s) { s.doLogout(std::nullopt); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(signIn());
    gateway_->drop();
    env_.runUntilIdle();
    ASSERT_TRUE(session_->isReconnectScheduled());
    c.stop(*session_);
    env_.runUntilIdle();
    EXPECT_FALSE(session_->isReconnectScheduled());
    int before = pings_;
    // Far longer than the longest wait of 15 seconds, so a plan that survived would show as a
    // ping.
    env_.advance(120);
    EXPECT_EQ(pings_, before);
    EXPECT_FALSE(session_->isRetry.load()) << "retrying stays off";
    EXPECT_EQ(session_->retryConnectTimes.load(), 0);
    // Turned on again for the next row, whose drop must plan a reconnect.
    session_->isRetry = true;
  }
}

TEST_F(SessionManagerTest, AttemptAfterAnotherRoadReconnectedDoesNothing) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  gateway_->drop();
  env_.runUntilIdle();
  session_->isConnected = true;  // connected again by another road
  // 4 seconds is the first wait, so the planned attempt does run. It finds the session connected,
  // sends no ping and the retry count is back at 0.
  env_.advance(4);
  EXPECT_EQ(pings_, 0);
  EXPECT_EQ(session_->retryConnectTimes.load(), 0);
  EXPECT_TRUE(session_->isRetry.load());
}

TEST_F(SessionManagerTest, ReachabilityReconnectsOnlyWhileRunning) {
  // Reachability while not running must be ignored: no ping follows.
  session_->isRunning = false;
  session_->setIsReachability(true);
  EXPECT_EQ(pings_, 0);
  session_->isRunning = true;
  session_->isRetry = false;
  // Set to values that a fresh start must undo: retrying comes on again and the count goes from 3
  // to 0. The ping is seen without running the queues, as the call makes it directly.
  session_->retryConnectTimes = 3;
  session_->setIsReachability(true);
  EXPECT_EQ(pings_, 1);
  EXPECT_TRUE(session_->isRetry.load());
  EXPECT_EQ(session_->retryConnectTimes.load(), 0);
  session_->isConnected = true;
  // Losing reachability marks the session as not connected and the state as disconnected in the
  // same call.
  session_->setIsReachability(false);
  EXPECT_FALSE(session_->isConnected.load());
  EXPECT_EQ(StateManager::sharedInstance().state(), StateManager::kStateDisconnected);
}

// --- Connection state and unread folders ------------------------------------------------

TEST_F(SessionManagerTest, ChangeStateReportsEveryChangeInOrderOnTheCallbackQueue) {
  // Repeating a state is deliberate: 4 is reported twice, as changeState does not skip equal
  // states.
  session_->changeState(4);
  session_->changeState(4);
  session_->changeState(2);
  EXPECT_EQ(StateManager::sharedInstance().state(), 2) << "stored at once";
  EXPECT_TRUE(states_.empty()) << "reported asynchronously";
  env_.runUntilIdle();
  EXPECT_EQ(states_, (std::vector<int>{4, 4, 2}));

  // A delegate without onConnectState must not stop the state from being stored; states_ stays at
  // three entries.
  session_->setDelegate(std::make_shared<YondaSDKDelegate>());  // no onConnectState
  session_->changeState(1);
  env_.runUntilIdle();
  EXPECT_EQ(StateManager::sharedInstance().state(), 1);
  EXPECT_EQ(states_.size(), 3u);
}

TEST_F(SessionManagerTest, UnreadFoldersShowReceivingOnceAndReturnToConnected) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  ASSERT_EQ(StateManager::sharedInstance().state(), StateManager::kStateConnected);
  // The first folder has key k7, so its sync goes from there and the state returns to connected in
  // the same call. The second has no key and starts from "0"; it shows no second receiving.
  session_->addSyncKey("k7", "1001-conv-7");
  // A folder with a known key: 3, then 2 at once.
  session_->processUnreadMsg("1001-conv-7");
  // Another folder after the same reset: no second 3.
  session_->processUnreadMsg("1001-conv-8");
  env_.runUntilIdle();
  EXPECT_EQ(states_, (std::vector<int>{3, 2}));
  auto packets = gateway_->writtenPackets();
  ASSERT_EQ(packets.size(), 2u);
  wire::SyncReq first, second;
  ASSERT_TRUE(first.ParseFromString(packets[0].content()));
  ASSERT_TRUE(second.ParseFromString(packets[1].content()));
  EXPECT_EQ(first.synckey(), "k7");
  EXPECT_EQ(second.folderid(), "1001-conv-8");
  EXPECT_EQ(second.synckey(), "0");

  // After a reset the next unread folder shows 3 again.
  states_.clear();
  // The reset is seen as 1 and 2; folder 9 has no key, so the state stays at 3 and does not return
  // to 2 in this call.
  session_->changeState(1);
  session_->changeState(2);
  session_->processUnreadMsg("1001-conv-9");
  env_.runUntilIdle();
  EXPECT_EQ(states_, (std::vector<int>{1, 2, 3}));
}

TEST_F(SessionManagerTest, UnreadNoticeDuringARunningSyncSyncsOnceMoreAfterTheReply) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  const std::string folder = "1001-conv-5";
  session_->addSyncKey("k1", folder);
  // The first call starts the sync and sets the mark "0". The next two both set it to "1", so
  // however many notices come, one more sync is owed.
  session_->processUnreadMsg(folder);
  session_->processUnreadMsg(folder);
  session_->processUnreadMsg(folder);
  env_.runUntilIdle();
  EXPECT_EQ(gateway_->writtenPackets().size(), 1u) << "one sync at a time per folder";
  EXPECT_EQ(session_->noticeSyncMark(folder), "1");

  // The reply stores the next key; the wanted sync goes from there.
  wire::SyncResp reply;
  reply.set_folderid(folder);
  reply.set_nextkey("k2");
  session_->addSyncKey("k2", folder);
  // The mark was "1", so the reply starts the second sync from k2 and the mark is "0" again. The
  // same reply once more finds "0", clears the mark and writes nothing.
  session_->doSyncContentFlow(reply);
  env_.runUntilIdle();
  auto packets = gateway_->writtenPackets();
  ASSERT_EQ(packets.size(), 2u);
  wire::SyncReq again;
  ASSERT_TRUE(again.ParseFromString(packets[1].content()));
  EXPECT_EQ(again.synckey(), "k2");
  EXPECT_EQ(session_->noticeSyncMark(folder), "0");
  session_->doSyncContentFlow(reply);
  EXPECT_FALSE(session_->noticeSyncMark(folder));
  EXPECT_EQ(gateway_->writtenPackets().size(), 2u);
}

TEST_F(SessionManagerTest, SendsWaitForTheRunningSyncOfTheirFolderAndAStaleSyncStopsHolding) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  const std::string folder = "1001-conv-2002";
  session_->addSyncKey("k1", folder);
  session_->processUnreadMsg(folder);
  env_.runUntilIdle();
  ASSERT_EQ(gateway_->writes().size(), 1u);
  // Both messages go to the folder being synced, so sendItem queues them and the count of writes
  // stays 1.
  session_->sendMessage("2002", 1, 901, base::Data{'a'}, {}, 30);
  session_->sendMessage("2002", 1, 902, base::Data{'b'}, {}, 30);
  env_.runUntilIdle();
  EXPECT_EQ(gateway_->writes().size(), 1u) << "two syncs of one folder would both carry the same new items";
  EXPECT_EQ(session_->pendingCounts().sendMetas, 2u);

  wire::SyncResp reply;
  reply.set_folderid(folder);
  reply.set_nextkey("k2");
  session_->doSyncContentFlow(reply);
  env_.runUntilIdle();
  ASSERT_EQ(gateway_->writes().size(), 2u);
  wire::SyncReq queued;
  ASSERT_TRUE(queued.ParseFromString(gateway_->writtenPackets()[1].content()));
  EXPECT_EQ(queued.synckey(), "k2");
  ASSERT_EQ(queued.clientchanges_size(), 2);
  EXPECT_EQ(queued.clientchanges(0).content(), "a");
  EXPECT_EQ(queued.clientchanges(1).content(), "b");
  // Two items share one write, and it carries the index of the first.
  EXPECT_EQ(std::to_string(gateway_->writes()[1].tag), queued.clientchanges(0).index());
  EXPECT_EQ(session_->pendingCounts().sendMetas, 0u);

  // That sync's reply never comes: after a while the folder is not held.
  env_.advance(SessionManager::kStaleFolderSync);
  session_->processUnreadMsg(folder);
  env_.runUntilIdle();
  EXPECT_EQ(gateway_->writes().size(), 3u);
}

// Code and content are optional, so a reply can be built with either one missing; none of the
// fields set here names the folder, which only readable content can do.
wire::FenroPacket syncReplyPacket(std::optional<int> code, std::optional<std::string> content) {
  wire::FenroPacket p;
  p.set_sort(2);
  p.set_callbackid("07");
  if (code) p.set_code(*code);
  if (content) p.set_content(*content);
  return p;
}

// Every form a folder sync can end in lets the folder go: a send to it
// afterwards is written at once and ends once, with its confirmation.
TEST_F(SessionManagerTest, EveryFormOfSyncReplyLetsTheFolderGo) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  // The first three replies give no readable folder id, so the session has to match them to the
  // oldest sync in flight. The fourth sends nothing and lets the stale check end the sync.
  const std::vector<Case> cases = {
      {"refused", [this] { gateway_->sendPacket(syncReplyPacket(403, std::nullopt)); }},
      {"empty", [this] { gateway_->sendPacket(syncReplyPacket(200, std::nullopt)); }},
      {"malformed", [this] { gateway_->sendPacket(syncReplyPacket(200, "\xFF\xFF\xFF")); }},
      {"no reply", [this] { env_.advance(SessionManager::kStaleFolderSync); }},
  };
  ASSERT_NO_FATAL_FAILURE(signIn());
  int peer = 3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string to = std::to_string(++peer);
    const std::string folder = "1001-conv-" + to;
    session_->addSyncKey("k1", folder);
    session_->processUnreadMsg(folder);
    env_.runUntilIdle();
    ASSERT_EQ(session_->noticeSyncMark(folder), "0");
    c.end();
    env_.runUntilIdle();
    EXPECT_FALSE(session_->noticeSyncMark(folder));

    calls_.clear();
    gateway_->clearWrites();
    session_->sendMessage(to, 1, 950, base::Data{'x'}, {}, 10);
    env_.runUntilIdle();
    auto packets = gateway_->writtenPackets();
    ASSERT_EQ(packets.size(), 1u) << "the send is written at once";
    wire::SyncReq written;
    ASSERT_TRUE(written.ParseFromString(packets[0].content()));
    ASSERT_EQ(written.clientchanges_size(), 1);

    wire::SyncResp confirm;
    confirm.set_folderid(folder);
    confirm.set_nextkey("k2");
    // The confirmation is tied to the message by the item's index; its content becomes the message
    // id m-1 and its time the reported time.
    auto* item = confirm.add_clientchanges();
    item->set_index(written.clientchanges(0).index());
    item->set_time(1700000000);
    item->set_content("m-1");
    gateway_->sendPacket(syncReplyPacket(200, confirm.SerializeAsString()));
    // Longer than the 10-second time-out, so a timer that was not released would add a line.
    env_.advance(30);
    EXPECT_EQ(calls_, Calls{"sendmsg 950 1700000000 m-1 nil"});
    EXPECT_FALSE(session_->noticeSyncMark(folder));
  }
}

// A send that waited for its folder and failed with its time-out is never
// written afterwards: it ended failed, so it must not also go out.
TEST_F(SessionManagerTest, QueuedSendThatTimedOutIsNotWrittenWhenTheFolderGoes) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  const std::string folder = "1001-conv-2002";
  session_->addSyncKey("k1", folder);
  session_->processUnreadMsg(folder);
  env_.runUntilIdle();
  // The folder is still syncing from k1, so the message is queued and its 3 seconds run out while
  // it waits.
  session_->sendMessage("2002", 1, 903, base::Data{'q'}, {}, 3);
  env_.runUntilIdle();
  ASSERT_EQ(gateway_->writes().size(), 1u);
  env_.advance(3);
  EXPECT_EQ(calls_, Calls{"timeout 903 32"});

  // The refused sync ends with the mark "1", so a further sync goes out; the message must not be
  // in it, as its time-out took it off the queue.
  gateway_->sendPacket(syncReplyPacket(403, std::nullopt));
  env_.advance(30);
  for (const auto& p : gateway_->writtenPackets()) {
    wire::SyncReq req;
    if (req.ParseFromString(p.content()))
      for (const auto& item : req.clientchanges()) EXPECT_NE(item.content(), "q");
  }
  EXPECT_EQ(calls_, Calls{"timeout 903 32"});
  EXPECT_EQ(session_->pendingCounts().sendMetas, 0u);
}

// --- Downloads -----------------------------------------------------------------------------

TEST_F(SessionManagerTest, DownloadRequestsAreWholeOrInBatchesBySliceCount) {
  // The file is asked for whole or in batches, depending on how many slices its length makes:
  // 256000 / 51200 is exactly 5, and one byte more makes 6.
  struct Case {
    uint64_t length;
    uint32_t pieceSize;
    uint32_t index;
    std::vector<int32_t> slices;  // empty: the whole file
  };
  std::vector<int32_t> fifty;
  for (int i = 1; i <= 50; ++i) fifty.push_back(i);
  const Case cases[] = {
      {256000, 51200, 1, {}},          // exactly 5 slices
      {256001, 51200, 1, {1, 2}},      // 6 slices, batches of 2
      {51200 * 600, 51200, 1, fifty},  // 600 slices, batches capped at 50
      {256001, 0, 1, {1, 2}},          // 0: the configured size
      {512000, 51200, 4, {4, 5}},      // exact multiple, from index 4
  };
  ASSERT_NO_FATAL_FAILURE(signIn());
  long tag = 400;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    gateway_->clearWrites();
    session_->getFile("f" + std::to_string(tag), c.length, c.pieceSize, tag, c.index, 10);
    env_.runUntilIdle();
    ASSERT_EQ(gateway_->writes().size(), 1u);
    // Unlike uploads, a download request is written under the caller's own tag.
    EXPECT_EQ(gateway_->writes()[0].tag, tag);
    auto p = lastPacket();
    EXPECT_EQ(p.callbackid(), "12");
    EXPECT_EQ(requestedSlices(p), c.slices);
    EXPECT_TRUE(session_->isLive(std::to_string(tag)));
    ++tag;
  }
  gateway_->clearWrites();
  session_->getFile("whole", 999999999, 500, 10);
  env_.runUntilIdle();
  EXPECT_TRUE(requestedSlices(lastPacket()).empty()) << "the whole-file form ignores the length";
}

// Keeps the order given, so a test can let slices arrive out of order.
wire::FileData slices(const std::string& fid, std::initializer_list<std::pair<int32_t, std::string>> items) {
  wire::FileData data;
  data.set_fid(fid);
  for (const auto& [index, bytes] : items) {
    auto* s = data.add_slice();
    s->set_index(index);
    s->set_data(bytes);
  }
  return data;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SessionManagerTest, SlicedDownloadWritesBatchesReportsProgressAndEnds) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  CoreManager::sharedInstance().setPiecesize(4);
  // 22 bytes in slices of 4: 6 slices, batches of 2.
  session_->getFile("pic", 22, 0, 601, 1, 30);
  env_.runUntilIdle();
  EXPECT_EQ(requestedSlices(lastPacket()), (std::vector<int32_t>{1, 2}));
  gateway_->clearWrites();

  // The full batch is answered with a request for the next two slices, and the progress line for
  // it is 2/6.
  session_->onProcessGetFileData(slices("pic", {{1, "AAAA"}, {2, "BBBB"}}));
  env_.runUntilIdle();
  ASSERT_EQ(gateway_->writes().size(), 1u);
  EXPECT_EQ(gateway_->writes()[0].tag, 0) << "follow-up slices use write tag 0";
  EXPECT_EQ(gateway_->writes()[0].timeout, SessionManager::kSliceRequestTimeout);
  EXPECT_EQ(requestedSlices(lastPacket()), (std::vector<int32_t>{3, 4}));

  // Slice 4 comes before slice 3, yet each goes to its own place, (index - 1) * 4: slice 3 at byte
  // 8, slice 4 at 12. Slice 6 holds the last 2 of the 22 bytes.
  session_->onProcessGetFileData(slices("pic", {{4, "DDDD"}, {3, "CCCC"}}));
  session_->onProcessGetFileData(slices("pic", {{6, "FF"}, {5, "EEEE"}}));
  env_.runUntilIdle();
  EXPECT_EQ(calls_, (Calls{"progress 601 2/6", "progress 601 4/6", "progress 601 6/6", "getfile pic 601 nil"}));
  EXPECT_EQ(readFile(cacheDir_ + "/pic"), "AAAABBBBCCCCDDDDEEEEFF");
  EXPECT_FALSE(session_->fileTagFor("pic"));
  EXPECT_FALSE(session_->downloadRecord("pic"));
  EXPECT_FALSE(session_->isLive("601"));
}

TEST_F(SessionManagerTest, WholeFileDownloadWritesEverySlice) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  CoreManager::sharedInstance().setPiecesize(3);
  session_->getFile("doc", 0, 602, 30);
  env_.runUntilIdle();
  // All slices come in one reply and in mixed order: with pieces of 3, slice 2 goes to byte 3 and
  // slice 3 to byte 6. No progress line is expected here.
  session_->onProcessGetFileData(slices("doc", {{2, "def"}, {1, "abc"}, {3, "g"}}));
  env_.runUntilIdle();
  EXPECT_EQ(calls_, Calls{"getfile doc 602 nil"});
  EXPECT_EQ(readFile(cacheDir_ + "/doc"), "abcdefg");
}

TEST_F(SessionManagerTest, MalformedFileRepliesFailTheDownloadAndWriteNothingOutside) {
  struct Case {
    const char* name;
    std::string fid;
    wire::FileData reply;
  };
  CoreManager::sharedInstance().setPiecesize(4);
  // The length is 22 bytes in pieces of 4, so the last slice, 6, starts at byte 20 and has room
  // for 2 bytes, not 100. Slice 2000000 would start at byte 7999996.
  const Case cases[] = {
      {"no slices", "e1", slices("e1", {})},
      {"path in the file id", "../x", slices("../x", {{1, "AAAA"}})},
      {"slice index 0", "e2", slices("e2", {{0, "AAAA"}})},
      {"negative index", "e3", slices("e3", {{-3, "AAAA"}})},
      {"offset beyond the length", "e4", slices("e4", {{2000000, "AAAA"}})},
      {"slice longer than the file", "e5", slices("e5", {{6, std::string(100, 'Z')}})},
  };
  ASSERT_NO_FATAL_FAILURE(signIn());
  long tag = 700;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    session_->getFile(c.fid, 22, 0, tag, 1, 30);
    env_.runUntilIdle();
    session_->onProcessGetFileData(c.reply);
    env_.runUntilIdle();
    EXPECT_EQ(calls_, Calls{"getfile " + c.fid + " " + std::to_string(tag) + " 23"});
    ++tag;
  }
  // "../x" taken from the cache folder is this path, so no file may be here.
  EXPECT_FALSE(std::filesystem::exists(sandbox_.root() + "/x"));
  for (const char* fid : {"e2", "e3", "e4", "e5"})
    EXPECT_FALSE(std::filesystem::exists(cacheDir_ + "/" + fid)) << fid << ": nothing written";
}

TEST_F(SessionManagerTest, UnwritableCacheFolderFailsWithError25) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // Set again to a folder whose parent does not exist, so the file cannot be created when the
  // slice comes. The request itself still goes out.
  session_->initWithCachePath(cacheDir_ + "/missing/deeper", connection_->queue(), nullptr);
  session_->getFile("g", 10, 801, 30);
  env_.runUntilIdle();
  session_->onProcessGetFileData(slices("g", {{1, "x"}}));
  env_.runUntilIdle();
  EXPECT_EQ(calls_, Calls{"getfile g 801 25"});
}

// --- Conferences -----------------------------------------------------------------------------

TEST_F(SessionManagerTest, ConferenceCommandsAreWrittenAsCommandPackets) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  session_->conferenceRequestRoomWithGroupID("g1");
  session_->conferenceInviteUsers({"u1", "u2"}, "g1", "r1", "k1");
  session_->conferenceFetchUsersinRoom("r1", "g1");
  session_->conferenceKickUsers({"u1"}, "r1");
  session_->conferenceMuteUsers({"u2"}, "r1");
  session_->conferenceUnmuteUsers({"u2"}, "r1");
  env_.runUntilIdle();
  auto packets = gateway_->writtenPackets();
  ASSERT_EQ(packets.size(), 6u);
  // In the order of the calls above; fetching the users is 7 and comes third.
  const int commands[] = {1, 2, 7, 4, 5, 6};
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].callbackid(), "26");
    EXPECT_EQ(gateway_->writes()[i].timeout, SessionManager::kConferenceTimeout);
    auto command = nlohmann::json::parse(packets[i].content());
    EXPECT_EQ(command["cmd"], commands[i]);
    EXPECT_EQ(command["from"], "1001");
  }
  EXPECT_EQ(nlohmann::json::parse(packets[1].content())["users"], (nlohmann::json{"u1", "u2"}));
}

TEST_F(SessionManagerTest, ConferencePacketsRaiseTheirCallbacksAndBadOnesAreDropped) {
  // A delegate of its own, as the recording one has no conference callbacks.
  Calls seen;
  auto d = std::make_shared<YondaSDKDelegate>();
  d->onReceiveConfeneceCallback = [&seen](YondaSDK*, int32_t type, const YondaSDKDelegate::OptText& from,
                                          const YondaSDKDelegate::OptText& group,
                                          const YondaSDKDelegate::OptText& room, const YondaSDKDelegate::OptText& key,
                                          const YondaSDKDelegate::Users& users,
                                          const YondaSDKDelegate::OptText& start, const YondaSDKDelegate::OptText&,
                                          const YondaSDKDelegate::Err& e) {
    std::string line = "cb " + std::to_string(type) + " " + from.value_or("-") + " " + group.value_or("-") + " " +
                       room.value_or("-") + " " + key.value_or("-") + " " + start.value_or("-") + " " + err(e);
    // Users follow the error, so "nil u1 5" is a success with two users.
    if (users)
      for (const auto& u : *users) line += " " + u;
    seen.push_back(line);
  };
  d->conferenceMutedWith = [&seen](const std::string& room, const std::string& group, const std::string& from,
                                   const std::vector<std::string>& users) {
    seen.push_back("muted " + room + " " + group + " " + from + " " + std::to_string(users.size()));
  };
  d->conferenceWillbeEndWith = [&seen](const std::string& room, const std::string&, int32_t intime) {
    seen.push_back("ending " + room + " " + std::to_string(intime));
  };
  session_->setDelegate(d);
  // The session's own id is me; the third row lists me among the users and the callback leaves it
  // out.
  session_->setUserInfo("me");
  struct Case {
    std::string packet;
    const char* expected;  // nullptr: dropped
  };
  // cmd may be a number or text, as in "3", and code 200 becomes no error while 403 is passed on.
  // In the last row users and roomid have the wrong type: they count as missing and the packet is
  // still reported. JSON that does not parse, a list at the top or an unknown type raises nothing.
  const Case cases[] = {
      {R"({"cmd":1,"code":"200","roomid":"r1","key":"k1","starttime":"10","endtime":"20"})", "cb 1 - - r1 k1 10 nil"},
      {R"({"cmd":"3","from":"u9","groupid":"g1","roomid":"r1","key":"k1"})", "cb 3 u9 g1 r1 k1 - nil"},
      {R"({"cmd":7,"roomid":"r1","users":["me","u1",5]})", "cb 7 - - r1 - - nil u1 5"},
      {R"({"cmd":1,"code":"403"})", "cb 1 - - - - - 403"},
      {R"({"cmd":8,"type":2,"roomid":"r1","groupid":"g1","from":"u3","users":["u4","u5"]})", "muted r1 g1 u3 2"},
      {R"({"cmd":8,"type":6,"roomid":"r1","intime":"30"})", "ending r1 30"},
      {R"({"cmd":8,"type":99})", nullptr},
      {R"({"cmd":{"x":1}})", nullptr},
      {R"(["cmd",1])", nullptr},
      {"{\"cmd\":1", nullptr},
      {"", nullptr},
      {R"({"cmd":1,"users":"not a list","roomid":[1]})", "cb 1 - - - - - nil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet);
    seen.clear();
    session_->onReceiveConfeneceCallback(base::Data(c.packet.begin(), c.packet.end()));
    env_.runUntilIdle();
    if (c.expected)
      EXPECT_EQ(seen, Calls{c.expected});
    else
      EXPECT_TRUE(seen.empty());
  }
}

}  // namespace
}  // namespace parlix
