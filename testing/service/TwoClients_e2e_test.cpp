// Two SDK instances signed in to the local gateway over loopback TCP, talking
// to each other through the facade as the application does.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testing/service/ServiceTestSupport.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/InnerAnalysis.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "testing/service/Gateway.h"

namespace parlix {
namespace {

using service::Gateway;

using service::test::suitePrivateKey;

// Runs two SDK instances, alice (uid 101) and bob (uid 102), against a gateway living in the same
// process, and checks what each client's delegate hears. The gateway starts first, because its
// port and public key go into the deployment settings that the clients use. Every recorded
// callback becomes one text line in that client's Recorder; tests wait by counting lines with a
// prefix, then compare the exact lines. Each test signs in through signInBoth, and TearDown takes
// the clients down before the gateway and the process-wide instances.
std::string text(const base::Data& d) { return std::string(d.begin(), d.end()); }
base::Data bytes(std::string_view s) { return base::Data(s.begin(), s.end()); }

// What one client's delegate heard, in order. Callbacks arrive on the SDK's
// queues, so every access takes the lock.
class Recorder {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // Hands out a copy, so a caller can print or walk it without the lock while callbacks go on
  // appending.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Matches by prefix and not by whole word: "sent 2" would count "sent 20 ok id" as well, so a
  // prefix has to be long enough to tell the lines apart.
  size_t count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.starts_with(prefix);
    return n;
  }
  // Keeps the order of arrival, so comparing the result with a literal vector checks order and
  // number along with the text.
  std::vector<std::string> matching(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Keeps the number alone; domain and description are dropped. An error with code 404 reads "404",
// an empty optional "ok".
std::string codeOf(const std::optional<base::Error>& e) { return e ? std::to_string(e->code) : "ok"; }

// The callbacks hold the Recorder by reference, so it must outlive the delegate and whatever still
// calls it. In the fixture the recorders are declared before the clients and are therefore
// destroyed after them.
std::shared_ptr<YondaSDKDelegate> recordingDelegate(Recorder& r) {
  auto d = std::make_shared<YondaSDKDelegate>();
  d->onyondaAuth = [&r](YondaSDK*, const nlohmann::json&, const YondaSDKDelegate::Err& e) {
    r.add("auth " + codeOf(e));
  };
  d->onDisconnect = [&r](YondaSDK*, const YondaSDKDelegate::Err& e) { r.add("disconnect " + codeOf(e)); };
  d->onSendMsg = [&r](YondaSDK*, int32_t tag, int32_t, const YondaSDKDelegate::OptText& id,
                      const YondaSDKDelegate::Err& e) {
    // Reads like "sent 7 ok id". Just the presence of an id is noted, so a test need not know its
    // value; a missing id and an empty one both give "no-id".
    r.add("sent " + std::to_string(tag) + " " + codeOf(e) + (id && !id->empty() ? " id" : " no-id"));
  };
  d->onTimeout = [&r](YondaSDK*, int32_t tag, const base::Error& e) {
    r.add("timeout " + std::to_string(tag) + " " + std::to_string(e.code));
  };
  d->onRecvMsg = [&r](YondaSDK*, const std::string& messageId, const std::string& from, const std::string& to,
                      int32_t type, int32_t, const base::Data& content, const base::Data& ext,
                      const YondaSDKDelegate::Err&) {
    // An id leaves no trace here unless it is empty, so a line without the " no-id" ending shows
    // that one came. With an empty ext the line ends in "ext " and that trailing space belongs to
    // the expected text.
    r.add("recv " + from + ">" + to + " type " + std::to_string(type) + " " + text(content) + " ext " + text(ext) +
          (messageId.empty() ? " no-id" : ""));
  };
  d->onRecvVoice = [&r](YondaSDK*, const std::string&, const std::string& from, const std::string& to,
                        const std::string& spanId, int32_t sequenceNo, int32_t, const base::Data& content,
                        const base::Data&, const YondaSDKDelegate::Err&) {
    r.add("voice " + from + ">" + to + " " + spanId + " #" + std::to_string(sequenceNo) + " " + text(content));
  };
  d->onFileProgress = [&r](YondaSDK*, int32_t tag, uint32_t index, uint32_t limit, const YondaSDKDelegate::Err& e) {
    r.add("progress " + std::to_string(tag) + " " + std::to_string(index) + "/" + std::to_string(limit) + " " +
          codeOf(e));
  };
  d->onGetFile = [&r](YondaSDK*, const std::string& fileId, int32_t tag, const YondaSDKDelegate::Err& e) {
    r.add("file " + fileId + " " + std::to_string(tag) + " " + codeOf(e));
  };
  d->onReceiveConfeneceCallback = [&r](YondaSDK*, int32_t type, const YondaSDKDelegate::OptText& from,
                                       const YondaSDKDelegate::OptText& group, const YondaSDKDelegate::OptText& room,
                                       const YondaSDKDelegate::OptText& key, const YondaSDKDelegate::Users& users,
                                       const YondaSDKDelegate::OptText&, const YondaSDKDelegate::OptText&,
                                       const YondaSDKDelegate::Err& e) {
    // Absent optionals are written as "-", which keeps them apart from values that are present but
    // empty.
    std::string line = "conference " + std::to_string(type) + " from " + from.value_or("-") + " group " +
                       group.value_or("-") + " room " + room.value_or("-") + " key " + key.value_or("-") + " " +
                       codeOf(e);
    // Added only when the callback carries a user list, so an empty list still shows while a
    // missing one leaves the line without "users".
    if (users) line += " users " + ::testing::PrintToString(*users);
    r.add(line);
  };
  return d;
}

class TwoClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(suitePrivateKey().empty());
    // Done before the test as well as after it, so that shared instances made earlier in the
    // process don't carry over into this one.
    resetSingletons();
    // Port 0 asks for any free port; the one actually taken is read back through gateway_->port()
    // just below.
    startGateway(0);
    // Can't move above startGateway, since the port is known only once it listens. Both gateway
    // ports name the same listener, and the public key belongs to the private key the gateway was
    // given.
    DeploymentSettings::overrideForTests(
        {{"gateway", {{"port", gateway_->port()}, {"secondPort", gateway_->port()}}},
         {"platforms", {{"1", {{"gatewayHosts", {"127.0.0.1"}}}}, {"2", {{"gatewayHosts", {"127.0.0.1"}}}}}},
         {"credentials", {{"rsaPublicKeyPem", gateway_->publicKeyPem()}}}});
    alice_ = makeClient("alice", aliceHeard_);
    bob_ = makeClient("bob", bobHeard_);
  }

  void TearDown() override {
    // Either pointer is null when SetUp stopped early, hence the check.
    for (auto& c : {alice_, bob_})
      if (c) c->unInityonda();
    // Work queued by the shutdown gets to run while the client objects still exist.
    env_.runUntilIdle();
    alice_.reset();
    bob_.reset();
    if (gateway_) gateway_->stop();
    gateway_.reset();
    // An empty task used as a barrier: the call returns once the I/O thread has run it, so the
    // final drain and the purge come after what was queued there before.
    net::IoThread::runSync([] {});
    env_.runUntilIdle();
    resetSingletons();
  }

  // Serves the first start with port 0 and a restart on a known port. A restart builds a new
  // Gateway with the same key and accounts, so the settings and credentials the clients already
  // hold stay valid.
  void startGateway(uint16_t port) {
    service::GatewayOptions options;
    options.privateKeyPem = suitePrivateKey();
    options.port = port;
    gateway_ = Gateway::make(options);
    gateway_->addAccount("alice", "secret-a", "101");
    gateway_->addAccount("bob", "secret-b", "102");
    auto error = gateway_->start();
    ASSERT_FALSE(error) << error->description;
  }

  static void resetSingletons() {
    DeploymentSettings::reset();
    CoreManager::purgeSharedInstance();
    StateManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    InnerAnalysis::purgeSharedInstance();
  }

  std::shared_ptr<YondaSDK> makeClient(const std::string& name, Recorder& heard) {
    YondaSDK::Options options;
    options.transportFactory = makeTcpChannelTransport;
    options.sipManager = std::make_shared<SIPManager>();
    options.ping = [](const std::string&) {};
    // With the watch off, the reachability of the machine running the test has no say in when a
    // client connects.
    options.watchReachability = false;
    auto sdk = YondaSDK::make(options);
    // A folder per account keeps the two clients' files apart; the download test finds its result
    // under "/bob".
    std::string folder = sandbox_.root() + "/" + name;
    EXPECT_TRUE(base::file::createDirectories(folder));
    base::Error error;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be used
    // in a function that returns one.
    EXPECT_TRUE(sdk->init(folder, 1, "test", "client-1", "2.4.0", "EN", recordingDelegate(heard), &error))
        << error.description;
    return sdk;
  }

  // Returns false if the condition doesn't come true within the limit, so callers wrap it in
  // ASSERT_TRUE and stop there instead of comparing half-finished recordings.
  bool waitFor(const std::function<bool()>& done) { return env_.runUntil(done, 10.0); }

  void signInBoth(bool onBackGround = false) {
    // One after the other: the signed-in uid passes through the process-wide
    // settings.
    ASSERT_TRUE(alice_->yondaLogin("alice", "secret-a", onBackGround, 10, nullptr));
    // Waits for both signs, since the running state and the recorded callback need not appear at
    // the same moment.
    ASSERT_TRUE(waitFor([&] { return alice_->isRunning() && aliceHeard_.count("auth") > 0; }));
    ASSERT_TRUE(bob_->yondaLogin("bob", "secret-b", onBackGround, 10, nullptr));
    ASSERT_TRUE(waitFor([&] { return bob_->isRunning() && bobHeard_.count("auth") > 0; }));
    // Compares the whole list, so a second auth callback would fail here as well as an error code.
    EXPECT_EQ(aliceHeard_.matching("auth"), std::vector<std::string>{"auth ok"});
    EXPECT_EQ(bobHeard_.matching("auth"), std::vector<std::string>{"auth ok"});
    // These are the uids startGateway registered for the names; the tests address messages by uid,
    // not by account name.
    EXPECT_EQ(alice_->userId(), "101");
    EXPECT_EQ(bob_->userId(), "102");
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<Gateway> gateway_;
  Recorder aliceHeard_, bobHeard_;
  std::shared_ptr<YondaSDK> alice_, bob_;
};

TEST_F(TwoClientsTest, TextsArriveOnceAndInOrderAndTheSenderGetsEachConfirmation) {
  signInBoth();
  base::Error error;
  // The 7 returns to alice as the tag in "sent 7 ok id", and the 1 reaches bob as "type 1". Bob's
  // reply below uses 3 and 17 in the same places.
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("hello bob"), {}, 7, 1, 10, &error))
      << error.description;
  // Both ends must be done before the next send, so the second message starts from a settled
  // state.
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 1 && aliceHeard_.count("sent") == 1; }));
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("second"), {}, 8, 1, 10, &error));
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 2 && aliceHeard_.count("sent") == 2; }));
  ASSERT_TRUE(bob_->yondaSendMsg("101", bytes("hi alice"), {}, 3, 17, 10, &error));
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("recv") == 1 && bobHeard_.count("sent") == 1; }));
  // Lets anything still queued arrive, so that a duplicate delivery or confirmation shows up in
  // the exact comparisons.
  env_.runUntilIdle();

  EXPECT_EQ(bobHeard_.matching("recv"),
            (std::vector<std::string>{"recv 101>102 type 1 hello bob ext ", "recv 101>102 type 1 second ext "}));
  EXPECT_EQ(aliceHeard_.matching("recv"), (std::vector<std::string>{"recv 102>101 type 17 hi alice ext "}));
  EXPECT_EQ(aliceHeard_.matching("sent"), (std::vector<std::string>{"sent 7 ok id", "sent 8 ok id"}));
  EXPECT_EQ(bobHeard_.matching("sent"), (std::vector<std::string>{"sent 3 ok id"}));
  EXPECT_EQ(aliceHeard_.count("timeout"), 0u);
}

TEST_F(TwoClientsTest, VoicePiecesOfASpanArriveOnceAndInOrder) {
  signInBoth();
  // Made once and used for all four pieces; bob must see the same span id on each.
  const std::string span = alice_->getVoiceSpanId("102");
  struct Piece {
    // The last piece carries -1 where 4 would follow, and it must still arrive behind piece 3.
    int32_t sequenceNo;
    const char* audio;
  } pieces[] = {{1, "aa"}, {2, "bb"}, {3, "cc"}, {-1, "end"}};
  // Counts up from 20, giving the four sends tags 20 to 23, which the confirmations must repeat in
  // that order.
  int32_t tag = 20;
  for (const auto& p : pieces) {
    base::Error error;
    ASSERT_TRUE(alice_->yondaSendVoice("102", span, p.sequenceNo, bytes(p.audio), std::nullopt, tag++, 10, &error))
        << error.description;
  }
  // The pieces go out without waiting in between, so this one wait covers them all; if it fails,
  // both recordings are printed.
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("voice") == 4 && aliceHeard_.count("sent") == 4; }))
      << ::testing::PrintToString(aliceHeard_.lines()) << "\n" << ::testing::PrintToString(bobHeard_.lines());
  env_.runUntilIdle();
  std::vector<std::string> expected;
  for (const auto& p : pieces)
    expected.push_back("voice 101>102 " + span + " #" + std::to_string(p.sequenceNo) + " " + p.audio);
  EXPECT_EQ(bobHeard_.matching("voice"), expected);
  EXPECT_EQ(aliceHeard_.matching("sent"),
            (std::vector<std::string>{"sent 20 ok id", "sent 21 ok id", "sent 22 ok id", "sent 23 ok id"}));
  EXPECT_EQ(aliceHeard_.count("voice"), 0u) << "the sender's own pieces came back";
}

TEST_F(TwoClientsTest, BothReconnectAfterTheGatewayComesBack) {
  signInBoth(/*onBackGround=*/true);
  // Read before the stop, because the clients' settings name this port and the new gateway has to
  // listen on it again.
  const uint16_t port = gateway_->port();
  gateway_->stop();
  ASSERT_TRUE(waitFor([&] { return !alice_->isRunning() && !bob_->isRunning(); }));
  // Nothing listens: the first attempts fail and the clients keep backing off.
  env_.advance(30);
  EXPECT_FALSE(alice_->isRunning());

  startGateway(port);
  // The pauses between attempts pass on the environment's clock, so this wait has to move that
  // clock forward, which waitFor is not asked to do.
  ASSERT_TRUE(env_.runUntilAdvancing([&] { return alice_->isRunning() && bob_->isRunning(); }, 120, 15))
      << ::testing::PrintToString(aliceHeard_.lines());
  base::Error error;
  // A running state alone wouldn't show that the new connection carries messages, so one is sent
  // across and must arrive exactly once.
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("back again"), {}, 11, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 1 && aliceHeard_.count("sent") == 1; }));
  EXPECT_EQ(bobHeard_.matching("recv"), std::vector<std::string>{"recv 101>102 type 1 back again ext "});
}

TEST_F(TwoClientsTest, CloseAndLogoutCancelAScheduledReconnect) {
  signInBoth(/*onBackGround=*/true);
  const uint16_t port = gateway_->port();
  gateway_->stop();
  // Waits for the scheduled reconnect and not merely for the lost connection; otherwise there
  // might be nothing yet to cancel.
  ASSERT_TRUE(waitFor([&] {
    return alice_->session()->isReconnectScheduled() && bob_->session()->isReconnectScheduled();
  }));
  // One client closes and the other logs out, so both ways of ending a session are covered in one
  // run.
  alice_->yondaClose(5);
  bob_->yondaLogout(5);
  EXPECT_FALSE(alice_->session()->isReconnectScheduled());
  EXPECT_FALSE(bob_->session()->isReconnectScheduled());

  // With a gateway listening again, a reconnect that had survived would succeed and be noticed
  // below.
  startGateway(port);
  env_.advance(120);
  // The condition never holds, so the loop runs for the full 0.3.
  env_.runUntil([] { return false; }, 0.3);  // room for any connection attempt to show up
  EXPECT_FALSE(alice_->isRunning());
  EXPECT_FALSE(bob_->isRunning());
  // Also catches a client that connected without getting as far as running.
  EXPECT_EQ(gateway_->openConnectionCount(), 0u);
}

TEST_F(TwoClientsTest, SlicedDownloadReportsProgressAndWritesTheFile) {
  signInBoth();
  base::Data content;
  // Makes 10123 bytes. The pattern repeats every 256 bytes, which doesn't divide the slice size:
  // slice 0 starts with 0 and slice 1 with 7000 mod 256 = 88, so slices written in the wrong place
  // change the file.
  for (int i = 0; i < 10 * 1000 + 123; ++i) content.push_back(uint8_t(i * 7));
  const uint32_t piece = 1000;  // 11 slices: more than one batch
  gateway_->putFile("f-42", content, int(piece));
  base::Error error;
  ASSERT_TRUE(bob_->yondaGetFile("f-42", content.size(), piece, 31, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("file") == 1; })) << ::testing::PrintToString(bobHeard_.lines());
  env_.runUntilIdle();
  EXPECT_EQ(bobHeard_.matching("file"), std::vector<std::string>{"file f-42 31 ok"});
  auto progress = bobHeard_.matching("progress");
  ASSERT_FALSE(progress.empty());
  // Only the last report is fixed, at 11 of 11: ten full slices and one of 123 bytes. How many
  // reports come before it is left open.
  EXPECT_EQ(progress.back(), "progress 31 11/11 ok");
  // Compared as an optional, so a file that is missing fails the check just as wrong bytes do.
  EXPECT_EQ(base::file::readData(sandbox_.root() + "/bob/f-42"), std::optional<base::Data>(content));
}

TEST_F(TwoClientsTest, ConferenceCommandsWithoutUsersAreRefused) {
  signInBoth();
  struct Op {
    const char* name;
    std::function<bool(base::Error*)> call;
  } ops[] = {
      {"invite", [&](base::Error* e) { return alice_->yondaConferenceInviteUsers({}, "77", "r1", "k1", e); }},
      {"kick", [&](base::Error* e) { return alice_->yondaConferenceKickUsers({}, "r1", e); }},
      {"mute", [&](base::Error* e) { return alice_->yondaConferenceMuteUsers({}, "r1", e); }},
      {"unmute", [&](base::Error* e) { return alice_->yondaConferenceUnmuteUsers({}, "r1", e); }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    // A fresh error for each command, so a code left by the one before can't make this one pass.
    base::Error e;
    EXPECT_FALSE(op.call(&e));
    EXPECT_EQ(e.code, kYondaErrorMissingArgument);
  }
  EXPECT_EQ(aliceHeard_.count("conference"), 0u);
}

TEST_F(TwoClientsTest, ConferenceRoomInvitationAndMembers) {
  signInBoth();
  base::Error e;
  // In this test's lines, type 1 is the answer to the room request, 2 comes to the inviter, 3 to
  // the invited user and 7 answers a member query.
  ASSERT_TRUE(alice_->yondaConferenceRequestRoomWithGroupID("77", "101", &e)) << e.description;
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("conference 1") == 1; }));
  EXPECT_EQ(aliceHeard_.matching("conference 1"),
            std::vector<std::string>{"conference 1 from 101 group 77 room room-1 key key-room-1 ok"});

  ASSERT_TRUE(alice_->yondaConferenceInviteUsers({"102"}, "77", "room-1", "key-room-1", &e)) << e.description;
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("conference 3") == 1 && aliceHeard_.count("conference 2"); }));
  // Matches on "conference" without a type, so any other conference callback to bob up to here
  // would fail the comparison.
  EXPECT_EQ(bobHeard_.matching("conference"),
            std::vector<std::string>{"conference 3 from 101 group 77 room room-1 key key-room-1 ok"});

  // The member list leaves out the asking user; an unknown room is an error.
  ASSERT_TRUE(bob_->yondaConferenceFetchUsersinRoom("room-1", "77", &e));
  ASSERT_TRUE(bob_->yondaConferenceFetchUsersinRoom("room-9", "77", &e));
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("conference 7") == 2; }));
  // The answers must come in the order of the requests. The one for room-9 has neither group, room
  // nor users, just the code 404.
  EXPECT_EQ(bobHeard_.matching("conference 7"),
            (std::vector<std::string>{"conference 7 from 102 group 77 room room-1 key - ok users { \"101\" }",
                                      "conference 7 from 102 group - room - key - 404"}));
}

TEST_F(TwoClientsTest, RequestWhileDisconnectedFailsWith31) {
  signInBoth();
  gateway_->stop();
  // Waits for the disconnect line too, so the loss of the connection has been fully reported
  // before the send is tried.
  ASSERT_TRUE(waitFor([&] { return !alice_->isRunning() && aliceHeard_.count("disconnect") > 0; }));
  base::Error error;
  // The refusal comes back from the call itself, through the return value and the error, and not
  // later through the delegate.
  EXPECT_FALSE(alice_->yondaSendMsg("102", bytes("lost?"), {}, 9, 1, 10, &error));
  EXPECT_EQ(error.domain, kYondaErrorDomain);
  EXPECT_EQ(error.code, kYondaErrorDisconnected);
  env_.runUntilIdle();
  EXPECT_EQ(aliceHeard_.count("sent"), 0u);  // nothing was pending, nothing is reported
}

}  // namespace
}  // namespace parlix
