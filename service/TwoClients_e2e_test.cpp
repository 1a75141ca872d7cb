// SDK instances (two, four for a group) signed in to the local gateway over loopback TCP, talking
// to each other through the facade as the application does.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/ServiceTestSupport.h"
#include "platform/base/Base64.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "platform/net/UdpSocket.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "service/Gateway.h"
#include "service/ServiceStore.h"
#include "testing/SdkTestSupport.h"
#include "testing/LocalHosts.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace two_clients_e2e_test {

using service::Gateway;

using service::test::noConnectionTimeOuts;
using service::test::suitePrivateKey;

// Runs whole sign-in, messaging, file, conference, group and SIP scenarios against a gateway
// living in the test process. The fixture starts the gateway, points the client settings at its
// port and key, and makes clients whose delegates turn each callback into one line of text in a
// Recorder. A test issues requests, waits until the expected number of lines with a given prefix
// has arrived, and then compares the lines exactly, so order, duplicates and error codes are
// checked together. Because a wait ends as soon as its condition holds, tests drain the task
// environment before they claim that nothing more arrived.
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
  // Hands out a copy made under the lock, so a test can walk or print the lines while callbacks
  // keep adding new ones.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // A plain prefix match, so a short prefix takes in longer event names: "sent" also counts
  // "sentfile 41 ok id", and "recv" also counts "recvfile". "voice" does not count "groupvoice",
  // since the match starts at the first character. Choose prefixes with that in mind when adding a
  // new kind of line.
  size_t count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.starts_with(prefix);
    return n;
  }
  // Keeps arrival order and follows the same prefix rule as count(), so comparing the result with
  // a list checks number, order and text in one go.
  std::vector<std::string> matching(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }

 private:
  // Mutable because the const readers have to lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Drops the error's domain and description: no error gives "ok", an error with code 404 gives
// "404". A test that cares about the domain has to look at the error itself.
std::string codeOf(const std::optional<base::Error>& e) { return e ? std::to_string(e->code) : "ok"; }

// {"id": {"num": n, ...}} as "id:n,id:n" in key order.
std::string countsOf(const nlohmann::json& counts) {
  // For {"101": {"num": 2}} the result is "101:2". An entry without "num" shows up as -1 instead
  // of being skipped, and an empty object gives "-", so that neither case can be mistaken for a
  // real count.
  std::string out;
  for (const auto& [id, entry] : counts.items()) {
    if (!out.empty()) out += ",";
    out += id + ":" + std::to_string(entry.value("num", -1));
  }
  return out.empty() ? "-" : out;
}

// The lambdas hold the recorder by reference, so it must outlive every client that was given this
// delegate. The exact wording of each line is what the tests compare with; a change to a format
// here has to be made in the expected strings as well.
std::shared_ptr<YondaSDKDelegate> recordingDelegate(Recorder& r) {
  auto d = std::make_shared<YondaSDKDelegate>();
  d->onyondaAuth = [&r](YondaSDK*, const nlohmann::json&, const YondaSDKDelegate::Err& e) {
    r.add("auth " + codeOf(e));
  };
  d->onDisconnect = [&r](YondaSDK*, const YondaSDKDelegate::Err& e) { r.add("disconnect " + codeOf(e)); };
  // Used for plain texts, voice pieces and group items alike; the tag tells them apart. The
  // message id is not known in advance, so the line records just whether a non-empty one came:
  // "sent 7 ok id" for a confirmation, "sent 70 <code> no-id" for a refusal.
  d->onSendMsg = [&r](YondaSDK*, int32_t tag, int32_t, const YondaSDKDelegate::OptText& id,
                      const YondaSDKDelegate::Err& e) {
    r.add("sent " + std::to_string(tag) + " " + codeOf(e) + (id && !id->empty() ? " id" : " no-id"));
  };
  d->onSendPreBack = [&r](YondaSDK*, int32_t tag) { r.add("presend " + std::to_string(tag)); };
  d->onTimeout = [&r](YondaSDK*, int32_t tag, const base::Error& e) {
    r.add("timeout " + std::to_string(tag) + " " + std::to_string(e.code));
  };
  // The extension comes last, so a message without one ends in "ext " with a trailing space, which
  // the expected strings must keep. " no-id" is added just when the message id is empty, so an
  // expected line without it also checks that an id was delivered.
  d->onRecvMsg = [&r](YondaSDK*, const std::string& messageId, const std::string& from, const std::string& to,
                      int32_t type, int32_t, const base::Data& content, const base::Data& ext,
                      const YondaSDKDelegate::Err&) {
    r.add("recv " + from + ">" + to + " type " + std::to_string(type) + " " + text(content) + " ext " + text(ext) +
          (messageId.empty() ? " no-id" : ""));
  };
  d->onRecvVoice = [&r](YondaSDK*, const std::string&, const std::string& from, const std::string& to,
                        const std::string& spanId, int32_t sequenceNo, int32_t, const base::Data& content,
                        const base::Data&, const YondaSDKDelegate::Err&) {
    r.add("voice " + from + ">" + to + " " + spanId + " #" + std::to_string(sequenceNo) + " " + text(content));
  };
  // Written as index/limit, for instance "progress 42 2/6 ok" when two of six slices are done.
  // Uploads and downloads share this callback, and the tag says which transfer is meant.
  d->onFileProgress = [&r](YondaSDK*, int32_t tag, uint32_t index, uint32_t limit, const YondaSDKDelegate::Err& e) {
    r.add("progress " + std::to_string(tag) + " " + std::to_string(index) + "/" + std::to_string(limit) + " " +
          codeOf(e));
  };
  d->onGetFile = [&r](YondaSDK*, const std::string& fileId, int32_t tag, const YondaSDKDelegate::Err& e) {
    r.add("file " + fileId + " " + std::to_string(tag) + " " + codeOf(e));
  };
  // An absent field prints as "-", so it can be told from a field that is present but empty. The
  // user list is added after the error code, and just when one was passed, which gives lines such
  // as "... key - ok users { \"101\" }" for a member list and a bare "... key - 404" for a
  // failure.
  d->onReceiveConfeneceCallback = [&r](YondaSDK*, int32_t type, const YondaSDKDelegate::OptText& from,
                                       const YondaSDKDelegate::OptText& group, const YondaSDKDelegate::OptText& room,
                                       const YondaSDKDelegate::OptText& key, const YondaSDKDelegate::Users& users,
                                       const YondaSDKDelegate::OptText&, const YondaSDKDelegate::OptText&,
                                       const YondaSDKDelegate::Err& e) {
    std::string line = "conference " + std::to_string(type) + " from " + from.value_or("-") + " group " +
                       group.value_or("-") + " room " + room.value_or("-") + " key " + key.value_or("-") + " " +
                       codeOf(e);
    if (users) line += " users " + ::testing::PrintToString(*users);
    r.add(line);
  };
  d->onRecvGroupMsg = [&r](YondaSDK*, const std::string&, const std::string& groupId, const std::string& from,
                           int32_t type, int32_t, const base::Data& content, const base::Data& ext,
                           const YondaSDKDelegate::Err&) {
    r.add("groupmsg " + groupId + " " + from + " type " + std::to_string(type) + " " + text(content) + " ext " +
          text(ext));
  };
  d->onRecvGroupVoice = [&r](YondaSDK*, const std::string&, const std::string& groupId, const std::string& from,
                             const std::string& spanId, int32_t sequenceNo, int32_t, const base::Data& content,
                             const base::Data&, const YondaSDKDelegate::Err&) {
    r.add("groupvoice " + groupId + " " + from + " " + spanId + " #" + std::to_string(sequenceNo) + " " +
          text(content));
  };
  // A kind of its own, but its name begins with "sent": a test that uploads a file and also counts
  // "sent" lines would count this one too.
  d->onSendFile = [&r](YondaSDK*, int32_t tag, int32_t, const YondaSDKDelegate::OptText& id,
                       const YondaSDKDelegate::Err& e) {
    r.add("sentfile " + std::to_string(tag) + " " + codeOf(e) + (id && !id->empty() ? " id" : " no-id"));
  };
  d->onForward = [&r](YondaSDK*, int32_t tag, int32_t, const YondaSDKDelegate::OptText& id,
                      const YondaSDKDelegate::Err& e) {
    r.add("forwarded " + std::to_string(tag) + " " + codeOf(e) + (id && !id->empty() ? " id" : " no-id"));
  };
  d->onRecvFile = [&r](YondaSDK*, const std::string&, const std::string& from, const std::string& to, int32_t type,
                       int32_t, const std::string& fileId, const base::Data& thumbnail, const base::Data& ext,
                       uint64_t length, uint32_t pieceSize, const YondaSDKDelegate::Err&) {
    r.add("recvfile " + fileId + " " + from + ">" + to + " type " + std::to_string(type) + " length " +
          std::to_string(length) + " piece " + std::to_string(pieceSize) + " thumb " + text(thumbnail) + " ext " +
          text(ext));
  };
  // Shorter than the line for a file from a single peer: thumbnail, extension and piece size are
  // left out, so a group file test can't check them through the recorder.
  d->onRecvGroupFile = [&r](YondaSDK*, const std::string&, const std::string& groupId, const std::string& from,
                            int32_t type, int32_t, const std::string& fileId, const base::Data&, const base::Data&,
                            uint64_t length, uint32_t, const YondaSDKDelegate::Err&) {
    r.add("groupfile " + groupId + " " + fileId + " " + from + " type " + std::to_string(type) + " length " +
          std::to_string(length));
  };
  // The quotes make empty content visible, as in "notice 102 1000 ''".
  d->onRecvNoticeMessage = [&r](YondaSDK*, const std::string& from, int32_t type, const std::string& content) {
    r.add("notice " + from + " " + std::to_string(type) + " '" + content + "'");
  };
  d->onRecvUnreadNumberUserGroup = [&r](YondaSDK*, const nlohmann::json& users, const nlohmann::json& groups) {
    r.add("unread users " + countsOf(users) + " groups " + countsOf(groups));
  };
  d->onRecvUnreadNumberBlockGroup = [&r](YondaSDK*, const nlohmann::json& groups) {
    r.add("unread shielded " + countsOf(groups));
  };
  d->missCallFromUser = [&r](const std::string& from, int64_t time) {
    r.add("misscall " + from + " " + std::to_string(time));
  };
  // The error is not recorded. A reply without content is written as "-", and that is how a test
  // sees that a request was not carried out. The same holds for the manage callback below.
  d->onCreateGroup = [&r](YondaSDK*, const YondaSDKDelegate::OptData& content, int32_t tag,
                          const YondaSDKDelegate::Err&) {
    r.add("created " + std::to_string(tag) + " " + (content ? text(*content) : std::string("-")));
  };
  d->onManageGroup = [&r](YondaSDK*, const YondaSDKDelegate::OptData& content, int32_t tag,
                          const YondaSDKDelegate::Err&) {
    r.add("managed " + std::to_string(tag) + " " + (content ? text(*content) : std::string("-")));
  };
  // Called once for each member, so a group of three produces three lines, and a test waits for
  // that count, not for one list.
  d->onGetGroupMembers = [&r](YondaSDK*, const std::string& groupId, const std::string& uid,
                              const YondaSDKDelegate::Err&) { r.add("member " + groupId + " " + uid); };
  return d;
}

class TwoClientsTest : public ::testing::Test {
 protected:
  // The order matters. The gateway starts first on port 0, which lets the system pick a free port,
  // because the settings need the actual port and public key. The settings must be in place before
  // the clients are made. The helper's ASSERT leaves just the helper, so ASSERT_NO_FATAL_FAILURE
  // is needed to stop here when the start fails.
  void SetUp() override {
    ASSERT_FALSE(suitePrivateKey().empty());
    service::test::resetSdkSingletons();
    ASSERT_NO_FATAL_FAILURE(startGateway(0));
    DeploymentSettings::overrideForTests(
        service::test::localGatewaySettings(gateway_->port(), gateway_->publicKeyPem()));
    // Nothing but the gateway is reached: every other host is a closed local
    // port, never a name to look up.
    parlix::test::pointHostsAtAClosedPort();
    alice_ = makeClient("alice", aliceHeard_);
    bob_ = makeClient("bob", bobHeard_);
  }

  // Also runs when SetUp stopped halfway, hence the null checks; Carol and Dave are null in any
  // test that did not make them. The clients are shut down and released while the gateway still
  // exists, then the gateway is stopped, and the singletons are reset last so that the next test
  // starts afresh.
  void TearDown() override {
    for (auto& c : {alice_, bob_, carol_, dave_})
      if (c) c->unInityonda();
    env_.runUntilIdle();
    alice_.reset();
    bob_.reset();
    carol_.reset();
    dave_.reset();
    if (gateway_) gateway_->stop();
    gateway_.reset();
    // Waits for an empty task on the I/O thread, so that this thread does not run ahead of the
    // work that stopping the gateway left there. The drain after it then picks up what that work
    // posted back.
    net::IoThread::runSync([] {});
    env_.runUntilIdle();
    service::test::resetSdkSingletons();
  }

  // Makes a new Gateway each time, with the same key and the same four accounts. The fixed key
  // matters for tests that start a second gateway: the clients keep the settings made in SetUp, so
  // the new one must present the same public key on the same port. Port 0 picks a free one. The
  // last argument of each account is the user id the tests see, so "alice" signs in as 101. The
  // function returns void because ASSERT needs that.
  void startGateway(uint16_t port) {
    service::GatewayOptions options;
    options.privateKeyPem = suitePrivateKey();
    options.port = port;
    noConnectionTimeOuts(options);
    gateway_ = Gateway::make(options);
    gateway_->addAccount("alice", "secret-a", "101");
    gateway_->addAccount("bob", "secret-b", "102");
    gateway_->addAccount("carol", "secret-c", "103");
    gateway_->addAccount("dave", "secret-d", "104");
    auto error = gateway_->start();
    ASSERT_FALSE(error) << error->description;
  }

  // `sip` replaces the client's own tunnel.
  std::shared_ptr<YondaSDK> makeClient(const std::string& name, Recorder& heard,
                                       std::shared_ptr<SIPManager> sip = nullptr) {
    // The name picks the client's folder and its entry in sips_, not the account: "bob-2" can sign
    // in as bob. Names must differ within a test, or two clients would share a folder and the
    // later tunnel would replace the earlier one in the map. Failures are reported with EXPECT
    // because ASSERT can't be used in a function that returns a value. The client comes back
    // initialised but not signed in.
    YondaSDK::Options options = service::test::separateSdkOptions();
    options.transportFactory = makeTcpChannelTransport;
    if (sip) {
      // Both are set together, so the SDK and its context work with the same tunnel object and not
      // with two different ones.
      options.sipManager = sip;
      options.context = SdkContext::make(sip);
    }
    sips_[name] = options.sipManager;
    auto sdk = YondaSDK::make(options);
    std::string folder = sandbox_.root() + "/" + name;
    EXPECT_TRUE(base::file::createDirectories(folder));
    base::Error error;
    EXPECT_TRUE(sdk->init(folder, 1, "test", "client-1", "2.4.0", "EN", recordingDelegate(heard), &error))
        << error.description;
    return sdk;
  }

  // Returns false when the limit passes, so callers wrap it in ASSERT_TRUE. It returns at the
  // first moment the condition holds; a duplicate that comes a little later is missed unless the
  // test calls runUntilIdle() before comparing.
  bool waitFor(const std::function<bool()>& done) { return env_.runUntil(done, 10.0); }

  // Alice is completely signed in before Bob starts, so Bob's sign-in is the later one, which the
  // token test relies on. Comparing the whole list with a single "auth ok" also catches a second
  // sign-in callback. The recorders must not hold an "auth" line beforehand, or the wait would be
  // satisfied too early.
  void signInBoth(bool onBackGround = false) {
    ASSERT_TRUE(alice_->yondaLogin("alice", "secret-a", onBackGround, 10, nullptr));
    ASSERT_TRUE(waitFor([&] { return alice_->isRunning() && aliceHeard_.count("auth") > 0; }));
    ASSERT_TRUE(bob_->yondaLogin("bob", "secret-b", onBackGround, 10, nullptr));
    ASSERT_TRUE(waitFor([&] { return bob_->isRunning() && bobHeard_.count("auth") > 0; }));
    EXPECT_EQ(aliceHeard_.matching("auth"), std::vector<std::string>{"auth ok"});
    EXPECT_EQ(bobHeard_.matching("auth"), std::vector<std::string>{"auth ok"});
    EXPECT_EQ(alice_->userId(), "101");
    EXPECT_EQ(bob_->userId(), "102");
  }

  // Signs one client in and waits for its sign-in result.
  void signIn(const std::shared_ptr<YondaSDK>& sdk, Recorder& heard, const std::string& name,
              const std::string& password) {
    // Works once per recorder: a second sign-in with the same recorder would find the old "auth"
    // line, stop waiting at once and then fail on a list with two entries. Tests that sign a
    // client in again call yondaLogin themselves.
    ASSERT_TRUE(sdk->yondaLogin(name, password, false, 10, nullptr));
    ASSERT_TRUE(waitFor([&] { return sdk->isRunning() && heard.count("auth") > 0; }));
    ASSERT_EQ(heard.matching("auth"), std::vector<std::string>{"auth ok"});
  }

  // Carol and Dave join Alice and Bob, all four signed in.
  void signInFour() {
    // The last sign-in needs no wrapper since nothing follows it; callers wrap signInFour() itself
    // to stop on its failure.
    ASSERT_NO_FATAL_FAILURE(signInBoth());
    carol_ = makeClient("carol", carolHeard_);
    dave_ = makeClient("dave", daveHeard_);
    ASSERT_NO_FATAL_FAILURE(signIn(carol_, carolHeard_, "carol", "secret-c"));
    signIn(dave_, daveHeard_, "dave", "secret-d");
  }

  // Members are destroyed in reverse order, so the task environment, declared first, goes last and
  // is still there while everything else is torn down.
  base::test::TaskEnvironment env_;
  std::map<std::string, std::shared_ptr<SIPManager>> sips_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<Gateway> gateway_;
  // Declared ahead of the clients and so destroyed after them, as the delegates write to these
  // recorders by reference.
  Recorder aliceHeard_, bobHeard_, carolHeard_, daveHeard_;
  std::shared_ptr<YondaSDK> alice_, bob_, carol_, dave_;
};

// Each client keeps the token and the user id of its own sign-in, whoever
// signed in last: a client's token signs a third client in as that user.
TEST_F(TwoClientsTest, EachClientKeepsTheTokenAndUserIdOfItsOwnSignIn) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());  // Bob signs in last
  // Both tokens are read after Bob's sign-in. If the clients shared their session data, Alice's
  // would have been overwritten by now and the two tokens would be equal.
  const std::optional<std::string> aliceToken = alice_->yondaGetMAuth(), bobToken = bob_->yondaGetMAuth();
  ASSERT_TRUE(aliceToken && bobToken);
  EXPECT_NE(*aliceToken, *bobToken);
  EXPECT_EQ(alice_->context().coreManager().userId(), std::optional<std::string>("101"));
  EXPECT_EQ(bob_->context().coreManager().userId(), std::optional<std::string>("102"));

  carol_ = makeClient("carol", carolHeard_);
  // The folder is Carol's but no account name is given, so the user id checked below, 101, can
  // come from nowhere but Alice's token.
  ASSERT_TRUE(carol_->yondaLoginWithToken(*aliceToken, "", false, 10, nullptr));
  ASSERT_TRUE(waitFor([&] { return carolHeard_.count("auth") > 0; }));
  EXPECT_EQ(carolHeard_.matching("auth"), std::vector<std::string>{"auth ok"});
  EXPECT_EQ(carol_->userId(), "101");
}

TEST_F(TwoClientsTest, TextsArriveOnceAndInOrderAndTheSenderGetsEachConfirmation) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  base::Error error;
  // Of the numbers, 7 is the tag that returns in Alice's "sent 7 ok id" and 1 is the type that Bob
  // sees in "type 1". Bob's answer further down uses type 17 to show that the type is carried
  // across and not fixed.
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("hello bob"), {}, 7, 1, 10, &error))
      << error.description;
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 1 && aliceHeard_.count("sent") == 1; }));
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("second"), {}, 8, 1, 10, &error));
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 2 && aliceHeard_.count("sent") == 2; }));
  ASSERT_TRUE(bob_->yondaSendMsg("101", bytes("hi alice"), {}, 3, 17, 10, &error));
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("recv") == 1 && bobHeard_.count("sent") == 1; }));
  // The waits ended with the last expected line; this gives a repeated message or confirmation the
  // chance to arrive before the lists are compared.
  env_.runUntilIdle();

  EXPECT_EQ(bobHeard_.matching("recv"),
            (std::vector<std::string>{"recv 101>102 type 1 hello bob ext ", "recv 101>102 type 1 second ext "}));
  EXPECT_EQ(aliceHeard_.matching("recv"), (std::vector<std::string>{"recv 102>101 type 17 hi alice ext "}));
  EXPECT_EQ(aliceHeard_.matching("sent"), (std::vector<std::string>{"sent 7 ok id", "sent 8 ok id"}));
  EXPECT_EQ(bobHeard_.matching("sent"), (std::vector<std::string>{"sent 3 ok id"}));
  EXPECT_EQ(aliceHeard_.count("timeout"), 0u);
}

TEST_F(TwoClientsTest, VoicePiecesOfASpanArriveOnceAndInOrder) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  const std::string span = alice_->getVoiceSpanId("102");
  struct Piece {
    int32_t sequenceNo;
    const char* audio;
  } pieces[] = {{1, "aa"}, {2, "bb"}, {3, "cc"}, {-1, "end"}};
  int32_t tag = 20;
  // All four pieces go out without waiting in between, so their order is tested while several are
  // under way. They use tags 20 to 23, and the last piece has sequence number -1, which must
  // arrive last and unchanged.
  for (const auto& p : pieces) {
    base::Error error;
    ASSERT_TRUE(alice_->yondaSendVoice("102", span, p.sequenceNo, bytes(p.audio), std::nullopt, tag++, 10, &error))
        << error.description;
  }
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
  ASSERT_NO_FATAL_FAILURE(signInBoth(/*onBackGround=*/true));
  // Read before the stop, because startGateway() replaces gateway_. The clients' settings still
  // name this port, so the new gateway has to listen there to be found.
  const uint16_t port = gateway_->port();
  gateway_->stop();
  ASSERT_TRUE(waitFor([&] { return !alice_->isRunning() && !bob_->isRunning(); }));
  // Nothing listens: the first attempts fail and the clients keep backing off.
  env_.advance(30);
  EXPECT_FALSE(alice_->isRunning());

  ASSERT_NO_FATAL_FAILURE(startGateway(port));
  // Nobody calls yondaLogin again: the clients must come back by themselves. Their retries wait on
  // a back-off, so the test clock is moved along while waiting. The message afterwards shows that
  // the connection is signed in and usable, not merely open.
  ASSERT_TRUE(env_.runUntilAdvancing([&] { return alice_->isRunning() && bob_->isRunning(); }, 120, 15))
      << ::testing::PrintToString(aliceHeard_.lines());
  base::Error error;
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("back again"), {}, 11, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 1 && aliceHeard_.count("sent") == 1; }));
  EXPECT_EQ(bobHeard_.matching("recv"), std::vector<std::string>{"recv 101>102 type 1 back again ext "});
}

// A peer that is not signed in: the sender hears the pre-send notice, then
// the confirmation with the server's id, and the item waits in the peer's
// folder until the peer signs in.
TEST_F(TwoClientsTest, ASendToAnOfflinePeerIsPreSentThenConfirmedAndWaits) {
  ASSERT_NO_FATAL_FAILURE(signIn(alice_, aliceHeard_, "alice", "secret-a"));
  base::Error error;
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("are you there?"), {}, 5, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("sent") == 1; }));
  env_.runUntilIdle();
  const auto lines = aliceHeard_.lines();
  // Gives the position of a line, or the length of the list when it is missing. A missing "presend
  // 5" therefore gets the largest possible position and fails the comparison below.
  auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_EQ(aliceHeard_.matching("presend"), std::vector<std::string>{"presend 5"});
  EXPECT_LT(at("presend 5"), at("sent 5 ok id")) << ::testing::PrintToString(lines);
  // The folder name puts the owner first and the other side second: 102's conversation with 101.
  // The item is already there while Bob has never signed in during this test.
  EXPECT_EQ(gateway_->folderItems("102-conv-101").size(), 1u);

  ASSERT_NO_FATAL_FAILURE(signIn(bob_, bobHeard_, "bob", "secret-b"));
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 1; }));
  EXPECT_EQ(bobHeard_.matching("recv"), std::vector<std::string>{"recv 101>102 type 1 are you there? ext "});
}

// The same gateway stopped and started again: it listens on its old port with
// its folders kept, the signed-in client comes back by itself, and a client
// that was away gets what was filed for it before and after the restart, once.
TEST_F(TwoClientsTest, AGatewayStartedAgainKeepsItsPortAndTheItemsFiledMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(signInBoth(/*onBackGround=*/true));
  // Bob is closed, not just cut off, so he stays away through the restart and both messages have
  // to wait for him in the folder.
  bob_->yondaClose(5);
  ASSERT_TRUE(waitFor([&] { return !bob_->isRunning(); }));
  base::Error error;
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("before the restart"), {}, 1, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("sent") == 1; }));

  const uint16_t port = gateway_->port();
  const std::string key = gateway_->publicKeyPem();
  gateway_->stop();
  ASSERT_TRUE(waitFor([&] { return !alice_->isRunning(); }));
  EXPECT_EQ(gateway_->openConnectionCount(), 0u);
  // The same Gateway object is started again, unlike startGateway(), which would make a new one
  // with empty folders. The port and key are compared because Alice's settings still hold the old
  // values.
  auto restarted = gateway_->start();
  ASSERT_FALSE(restarted) << restarted->description;
  EXPECT_EQ(gateway_->port(), port);
  EXPECT_EQ(gateway_->publicKeyPem(), key);

  ASSERT_TRUE(env_.runUntilAdvancing([&] { return alice_->isRunning(); }, 120, 15))
      << ::testing::PrintToString(aliceHeard_.lines());
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("after the restart"), {}, 2, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("sent") == 2; }));

  // signIn() can't be used here, since Bob's recorder already holds the "auth" line of his first
  // sign-in.
  ASSERT_TRUE(bob_->yondaLogin("bob", "secret-b", false, 10, nullptr));
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 2; })) << ::testing::PrintToString(bobHeard_.lines());
  env_.runUntilIdle();
  EXPECT_EQ(bobHeard_.matching("recv"), (std::vector<std::string>{"recv 101>102 type 1 before the restart ext ",
                                                                   "recv 101>102 type 1 after the restart ext "}));
  EXPECT_EQ(aliceHeard_.matching("sent"), (std::vector<std::string>{"sent 1 ok id", "sent 2 ok id"}));
  // Both items are still in the folder after Bob received them: delivery does not remove them.
  // That he got each just once therefore isn't due to the folder having been emptied.
  EXPECT_EQ(gateway_->folderItems("102-conv-101").size(), 2u);
}

TEST_F(TwoClientsTest, CloseAndLogoutCancelAScheduledReconnect) {
  ASSERT_NO_FATAL_FAILURE(signInBoth(/*onBackGround=*/true));
  const uint16_t port = gateway_->port();
  gateway_->stop();
  // Waits until a retry is really scheduled on both sides; closing any earlier would leave nothing
  // to cancel and prove nothing.
  ASSERT_TRUE(waitFor([&] {
    return alice_->session()->isReconnectScheduled() && bob_->session()->isReconnectScheduled();
  }));
  alice_->yondaClose(5);
  bob_->yondaLogout(5);
  // Checked straight after the calls, without running the environment, so the cancellation must
  // have happened by the time they return.
  EXPECT_FALSE(alice_->session()->isReconnectScheduled());
  EXPECT_FALSE(bob_->session()->isReconnectScheduled());

  // With a gateway listening on the old port again, a retry that survived would succeed and show
  // up as an open connection, where a closed port would hide it.
  ASSERT_NO_FATAL_FAILURE(startGateway(port));
  env_.advance(120);
  // The condition is never true, so this runs for its full limit. Moving the test clock fires
  // timers, but a connection over a real socket also needs real time.
  env_.runUntil([] { return false; }, 0.3);  // room for any connection attempt to show up
  EXPECT_FALSE(alice_->isRunning());
  EXPECT_FALSE(bob_->isRunning());
  EXPECT_EQ(gateway_->openConnectionCount(), 0u);
}

TEST_F(TwoClientsTest, SlicedDownloadReportsProgressAndWritesTheFile) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  base::Data content;
  // 10123 bytes make ten slices of 1000 and one of 123. The pattern repeats every 256 bytes, and
  // 1000 is no multiple of 256, so slices begin with different values: the first with 0, the
  // second with 7000 mod 256 = 88. Slices written in the wrong place would change the file.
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
  // Just the last progress line is fixed here, as the number of lines before it depends on how
  // slices are grouped into batches.
  EXPECT_EQ(progress.back(), "progress 31 11/11 ok");
  // The download lands in the client's own folder under the file id.
  EXPECT_EQ(base::file::readData(sandbox_.root() + "/bob/f-42"), std::optional<base::Data>(content));
}

TEST_F(TwoClientsTest, ConferenceCommandsWithoutUsersAreRefused) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  struct Op {
    const char* name;
    // Takes the error pointer as an argument so that the loop can give each call a fresh error; a
    // code left over from the call before can't pass for this one's.
    std::function<bool(base::Error*)> call;
  } ops[] = {
      {"invite", [&](base::Error* e) { return alice_->yondaConferenceInviteUsers({}, "77", "r1", "k1", e); }},
      {"kick", [&](base::Error* e) { return alice_->yondaConferenceKickUsers({}, "r1", e); }},
      {"mute", [&](base::Error* e) { return alice_->yondaConferenceMuteUsers({}, "r1", e); }},
      {"unmute", [&](base::Error* e) { return alice_->yondaConferenceUnmuteUsers({}, "r1", e); }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    base::Error e;
    // The refusal is immediate: the call returns false with the code filled in, and no conference
    // callback follows.
    EXPECT_FALSE(op.call(&e));
    EXPECT_EQ(e.code, kYondaErrorMissingArgument);
  }
  EXPECT_EQ(aliceHeard_.count("conference"), 0u);
}

TEST_F(TwoClientsTest, ConferenceRoomInvitationAndMembers) {
  gateway_->addGroup("77", {"101", "102"});
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  base::Error e;
  // The room and its key are made up on the other side and come back in the type 1 callback, so
  // the test has to cut them out of the recorded line before it can use them.
  ASSERT_TRUE(alice_->yondaConferenceRequestRoomWithGroupID("77", "101", &e)) << e.description;
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("conference 1") == 1; }));
  const std::string opened = aliceHeard_.matching("conference 1").front();
  const std::string prefix = "conference 1 from 101 group 77 room ";
  ASSERT_TRUE(opened.starts_with(prefix) && opened.ends_with(" ok")) << opened;
  // The search starts behind the prefix of 36 characters. With room "5" the text " key " is found
  // at 37, so the room is the one character from 36.
  const size_t keyAt = opened.find(" key ", prefix.size());
  ASSERT_NE(keyAt, std::string::npos);
  const std::string room = opened.substr(prefix.size(), keyAt - prefix.size());
  EXPECT_TRUE(!room.empty() && room.find_first_not_of("0123456789") == std::string::npos)
      << room << ": the SIP tunnel reads room ids as digits";
  // Skips the 5 characters of " key " and leaves off the 3 of " ok". For room "5" and a
  // 32-character key the line is 77 long, and 77 - 37 - 5 - 3 = 32.
  const std::string key = opened.substr(keyAt + 5, opened.size() - keyAt - 5 - 3);
  EXPECT_EQ(key.size(), 32u) << "a random key";

  ASSERT_TRUE(alice_->yondaConferenceInviteUsers({"102"}, "77", room, key, &e)) << e.description;
  // One invitation gives two callbacks: type 3 for the invited user, and type 2 for the one who
  // invited.
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("conference 3") == 1 && aliceHeard_.count("conference 2"); }));
  EXPECT_EQ(bobHeard_.matching("conference"),
            std::vector<std::string>{"conference 3 from 101 group 77 room " + room + " key " + key + " ok"});

  // The member list leaves out the asking user; an unknown room is an error.
  ASSERT_TRUE(bob_->yondaConferenceFetchUsersinRoom(room, "77", &e));
  // Both requests are accepted at the call; the unknown room shows up later as a callback with
  // code 404, in the order the requests were made.
  ASSERT_TRUE(bob_->yondaConferenceFetchUsersinRoom("9", "77", &e));
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("conference 7") == 2; }));
  EXPECT_EQ(bobHeard_.matching("conference 7"),
            (std::vector<std::string>{"conference 7 from 102 group 77 room " + room + " key - ok users { \"101\" }",
                                      "conference 7 from 102 group - room - key - 404"}));
}

// What one user may not do to another: send a sign-out, or reach them from
// their black list.
TEST_F(TwoClientsTest, ASignOutNoticeFromAUserIsRefusedAndStaysUnheard) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  base::Error error;
  // Returns true because the notice could be sent. The refusal is not reported to Alice here; it
  // shows only in what Bob does not hear.
  ASSERT_TRUE(alice_->yondaSendNoticeMessage("102", 2, "signed out", &error)) << error.description;
  ASSERT_TRUE(alice_->yondaSendNoticeMessage("102", 1001, "", &error)) << error.description;
  // A notice Bob does hear, from his own second client, marks that the
  // refused ones had their time to arrive.
  carol_ = makeClient("bob-2", carolHeard_);
  ASSERT_NO_FATAL_FAILURE(signIn(carol_, carolHeard_, "bob", "secret-b"));
  ASSERT_TRUE(carol_->yondaSendNoticeMessage("102", 1000, "", &error)) << error.description;
  // Waits for at least one notice and not exactly one, so that a notice that should have been
  // refused leads to a failed comparison showing its text, not to a wait that runs out.
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("notice") >= 1; }));
  env_.runUntilIdle();
  EXPECT_EQ(bobHeard_.matching("notice"), std::vector<std::string>{"notice 102 1000 ''"});
  // Had the sign-out notice taken effect, Bob would no longer be running, whatever his recorder
  // says.
  EXPECT_TRUE(bob_->isRunning());
}

TEST_F(TwoClientsTest, ABlackListedSendersTextNeverArrives) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  // The owner of the list comes first and the blocked user second.
  gateway_->store()->addToBlacklist("102", "101");  // Bob black-lists Alice
  base::Error error;
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("let me in"), {}, 1, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("sent") == 1; }));
  EXPECT_EQ(aliceHeard_.matching("sent"), std::vector<std::string>{"sent 1 ok id"}) << "the sender is not told";
  // The black list is one-way: Bob still reaches Alice, and Alice's text never comes.
  ASSERT_TRUE(bob_->yondaSendMsg("101", bytes("no"), {}, 2, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("recv") == 1; }));
  env_.runUntilIdle();
  EXPECT_EQ(bobHeard_.count("recv"), 0u);
  // Checks the sender of each item and does not require an empty folder. The text must not even be
  // filed, or Bob would receive it at a later sign-in.
  for (const auto& item : gateway_->folderItems("102-conv-101")) EXPECT_NE(item.from(), "101");
}

TEST_F(TwoClientsTest, RequestWhileDisconnectedFailsWith31) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  gateway_->stop();
  // Waits for the callback as well as the state, so that the failure below is that of a client
  // which already knows it is disconnected.
  ASSERT_TRUE(waitFor([&] { return !alice_->isRunning() && aliceHeard_.count("disconnect") > 0; }));
  base::Error error;
  EXPECT_FALSE(alice_->yondaSendMsg("102", bytes("lost?"), {}, 9, 1, 10, &error));
  // The domain is compared too, as a code has a meaning just within its domain. The failure comes
  // from the call itself, through its return value and error, and not through onSendMsg.
  EXPECT_EQ(error.domain, kYondaErrorDomain);
  EXPECT_EQ(error.code, kYondaErrorDisconnected);
  env_.runUntilIdle();
  EXPECT_EQ(aliceHeard_.count("sent"), 0u);  // nothing was pending, nothing is reported
}

TEST_F(TwoClientsTest, AnExtensionArrivesAsItWasSent) {
  gateway_->addGroup("77", {"101", "102"});
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  // Compared as text on arrival, so an extension that was parsed and written out again with other
  // spacing or key order would fail, even with the same meaning.
  const std::string ext = R"({"atUsers":["102"],"font":12})";
  base::Error error;
  ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("with ext"), bytes(ext), 5, 17, 10, &error)) << error.description;
  ASSERT_TRUE(alice_->yondaSendGroupMsg("77", bytes("group ext"), bytes(ext), 6, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 1 && bobHeard_.count("groupmsg") == 1; }))
      << ::testing::PrintToString(bobHeard_.lines());
  EXPECT_EQ(bobHeard_.matching("recv"), std::vector<std::string>{"recv 101>102 type 17 with ext ext " + ext});
  EXPECT_EQ(bobHeard_.matching("groupmsg"), std::vector<std::string>{"groupmsg 77 101 type 1 group ext ext " + ext});
}

TEST_F(TwoClientsTest, GroupMessagesReachEveryOtherMemberOnceAndInOrder) {
  gateway_->addGroup("77", {"101", "102", "103", "104"});
  ASSERT_NO_FATAL_FAILURE(signInFour());
  const char* texts[] = {"one", "two", "three"};
  int32_t tag = 60;
  for (const char* t : texts) {
    base::Error error;
    ASSERT_TRUE(alice_->yondaSendGroupMsg("77", bytes(t), {}, tag++, 1, 10, &error)) << error.description;
  }
  ASSERT_TRUE(waitFor([&] {
    // Waits for the sender's confirmations and all three receivers at once, since nothing fixes
    // which of them finishes first.
    return aliceHeard_.count("sent") == 3 && bobHeard_.count("groupmsg") == 3 && carolHeard_.count("groupmsg") == 3 &&
           daveHeard_.count("groupmsg") == 3;
  })) << ::testing::PrintToString(daveHeard_.lines());
  env_.runUntilIdle();
  const std::vector<std::string> expected = {"groupmsg 77 101 type 1 one ext ", "groupmsg 77 101 type 1 two ext ",
                                             "groupmsg 77 101 type 1 three ext "};
  for (Recorder* member : {&bobHeard_, &carolHeard_, &daveHeard_}) EXPECT_EQ(member->matching("groupmsg"), expected);
  EXPECT_EQ(aliceHeard_.matching("sent"), (std::vector<std::string>{"sent 60 ok id", "sent 61 ok id", "sent 62 ok id"}));
  EXPECT_EQ(aliceHeard_.count("groupmsg"), 0u) << "the sender's own items came back";

  // Someone outside the group cannot post to it, and is told at once.
  gateway_->addGroup("78", {"102"});
  base::Error error;
  // The call succeeds because the request can be sent; the refusal arrives afterwards as the
  // confirmation of tag 70. The time-out is 2, shorter than the advance below.
  ASSERT_TRUE(alice_->yondaSendGroupMsg("78", bytes("intruder"), {}, 70, 1, 2, &error));
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("sent 70") == 1; }));
  EXPECT_EQ(aliceHeard_.matching("sent 70"), std::vector<std::string>{"sent 70 " + std::to_string(kYondaErrorRefused) + " no-id"});
  // Moves the clock beyond the request's time-out of 2. If the refusal had not ended the request,
  // a "timeout 70" line would follow.
  env_.advance(5);
  EXPECT_EQ(aliceHeard_.count("timeout 70"), 0u);
  EXPECT_EQ(bobHeard_.count("groupmsg 78"), 0u);
}

TEST_F(TwoClientsTest, GroupVoicePiecesArriveInOrderWithTheirSpan) {
  gateway_->addGroup("77", {"101", "102"});
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  // The span is asked for with the group's id here, where the one-to-one test uses the peer's id.
  // It must reach the receiver unchanged, as it is what ties the pieces together.
  const std::string span = alice_->getVoiceSpanId("77");
  struct Piece {
    int32_t sequenceNo;
    const char* audio;
  } pieces[] = {{1, "a1"}, {2, "a2"}, {-1, "end"}};
  int32_t tag = 80;
  for (const auto& p : pieces) {
    base::Error error;
    ASSERT_TRUE(alice_->yondaSendGroupVoice("77", span, p.sequenceNo, bytes(p.audio), std::nullopt, tag++, 10, &error))
        << error.description;
  }
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("groupvoice") == 3 && aliceHeard_.count("sent") == 3; }));
  env_.runUntilIdle();
  std::vector<std::string> expected;
  for (const auto& p : pieces)
    expected.push_back("groupvoice 77 101 " + span + " #" + std::to_string(p.sequenceNo) + " " + p.audio);
  EXPECT_EQ(bobHeard_.matching("groupvoice"), expected);
}

TEST_F(TwoClientsTest, UploadedFileReportsProgressAndThePeerDownloadsItInSlices) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  // Six slices of the gateway's 51200 bytes: the download goes in batches.
  base::Data content;
  // 51200 is a multiple of 256, so i * 13 alone would give every full slice the same bytes and
  // swapped slices would go unnoticed. i >> 9 grows by 100 from one slice to the next, so the six
  // begin with 0, 100, 200, 44, 144 and 244.
  for (int i = 0; i < 5 * 51200 + 123; ++i) content.push_back(uint8_t(i * 13 + (i >> 9)));
  const std::string path = sandbox_.root() + "/photo.bin";
  const std::string nail = sandbox_.root() + "/thumb.jpg";
  ASSERT_TRUE(base::file::writeAtomically(path, content));
  ASSERT_TRUE(base::file::writeAtomically(nail, std::string_view("tiny-thumb")));
  base::Error error;
  // The file id is returned by the call itself, before the upload is confirmed. It is the id Bob
  // sees and downloads by.
  auto fid = alice_->yondaSendFileWithThumbnail("102", path, nail, bytes(R"({"w":4})"), 41, 4, 10, &error);
  ASSERT_TRUE(fid) << error.description;
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("sentfile") == 1 && bobHeard_.count("recvfile") == 1; }))
      << ::testing::PrintToString(aliceHeard_.lines());
  env_.runUntilIdle();
  EXPECT_EQ(aliceHeard_.matching("sentfile"), std::vector<std::string>{"sentfile 41 ok id"});
  std::vector<std::string> progress;
  // 256123 bytes are five full slices and one of 123. The upload reports each slice, while the
  // download further down reports after every second one: 2/6, 4/6, 6/6.
  for (int i = 1; i <= 6; ++i) progress.push_back("progress 41 " + std::to_string(i) + "/6 ok");
  EXPECT_EQ(aliceHeard_.matching("progress"), progress);
  EXPECT_EQ(bobHeard_.matching("recvfile"),
            std::vector<std::string>{"recvfile " + *fid + " 101>102 type 4 length " + std::to_string(content.size()) +
                                     " piece 51200 thumb tiny-thumb ext {\"w\":4}"});

  // Passes 0 as the piece size, and the progress still counts six, which matches the gateway's own
  // slice size.
  ASSERT_TRUE(bob_->yondaGetFile(*fid, content.size(), 0, 42, 1, 10, &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("file ") == 1; })) << ::testing::PrintToString(bobHeard_.lines());
  env_.runUntilIdle();
  EXPECT_EQ(bobHeard_.matching("file "), std::vector<std::string>{"file " + *fid + " 42 ok"});
  EXPECT_EQ(bobHeard_.matching("progress"), (std::vector<std::string>{"progress 42 2/6 ok", "progress 42 4/6 ok",
                                                                         "progress 42 6/6 ok"}));
  EXPECT_EQ(base::file::readData(sandbox_.root() + "/bob/" + *fid), std::optional<base::Data>(content));

  // The stored file forwards to someone else without a new upload.
  gateway_->addGroup("77", {"101", "102"});
  // The group item carries the same file id as the first message, which shows that the stored file
  // is used again. Bob is the one other member, so one "groupfile" line is expected.
  ASSERT_TRUE(alice_->yondaForwardGroupFileWithThumbnail("77", *fid, path, "", {}, 43, 4, content.size(), 0, 10,
                                                         &error))
      << error.description;
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("forwarded") == 1 && bobHeard_.count("groupfile") == 1; }));
  EXPECT_EQ(bobHeard_.matching("groupfile"),
            std::vector<std::string>{"groupfile 77 " + *fid + " 101 type 4 length " + std::to_string(content.size())});
}

// A read notice tells the reader's other clients which conversation was read;
// the peer and the group's members never hear it (it would clear their badges).
TEST_F(TwoClientsTest, ReadNoticesReachTheReadersOtherClientsNamingTheConversationAndTheBadgeReachesTheService) {
  gateway_->addGroup("77", {"101", "102"});
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  carol_ = makeClient("alice-2", carolHeard_);  // Alice's second client
  ASSERT_NO_FATAL_FAILURE(signIn(carol_, carolHeard_, "alice", "secret-a"));
  base::Error error;
  // Type 1001 names a conversation with a user and 1002 one with a group. Bob's type 100 notice to
  // the group is accepted by the call as well, but it appears in none of the three recorders.
  ASSERT_TRUE(alice_->yondaSendNoticeMessage("102", 1001, "", &error)) << error.description;
  ASSERT_TRUE(alice_->yondaSendNoticeMessage("77", 1002, "read", &error)) << error.description;
  ASSERT_TRUE(bob_->yondaSendNoticeMessage("77", 100, "", &error)) << error.description;
  ASSERT_TRUE(waitFor([&] { return carolHeard_.count("notice") == 2; }))
      << ::testing::PrintToString(carolHeard_.lines());
  env_.runUntilIdle();
  // Content and target must be kept, as the other client learns from them which conversation was
  // read. The client that sent the notices hears nothing back.
  EXPECT_EQ(carolHeard_.matching("notice"),
            (std::vector<std::string>{"notice 102 1001 ''", "notice 77 1002 'read'"}));
  EXPECT_EQ(aliceHeard_.count("notice"), 0u);
  EXPECT_EQ(bobHeard_.count("notice"), 0u) << ::testing::PrintToString(bobHeard_.lines());

  ASSERT_TRUE(bob_->yondaSetUnreadNumber(5, 90, &error)) << error.description;
  // Asks the gateway directly, since the number has to end up there under Bob's user id. It is
  // repeated until the value appears because the request is still on its way when the call
  // returns.
  ASSERT_TRUE(waitFor([&] { return gateway_->unreadNumberOf("102") == std::optional<int32_t>(5); }));
}

TEST_F(TwoClientsTest, UnreadNumbersAfterSignInCountConversationsGroupsAndShieldedGroups) {
  gateway_->addGroup("77", {"101", "102"});
  gateway_->addGroup("78", {"101", "102"});
  // Bob, user 102, shields group 78; this is his own setting and does not affect Alice, who posts
  // to it as usual.
  gateway_->setGroupShielded("102", "78", true);
  ASSERT_NO_FATAL_FAILURE(signIn(alice_, aliceHeard_, "alice", "secret-a"));
  base::Error error;
  for (int32_t tag : {1, 2}) ASSERT_TRUE(alice_->yondaSendMsg("102", bytes("m" + std::to_string(tag)), {}, tag, 1, 10, &error));
  ASSERT_TRUE(alice_->yondaSendGroupMsg("77", bytes("g77"), {}, 3, 1, 10, &error));
  ASSERT_TRUE(alice_->yondaSendGroupMsg("78", bytes("g78"), {}, 4, 1, 10, &error));
  // All four items have to be filed before Bob signs in; one that came later would be missing from
  // his counts.
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("sent") == 4; }));

  ASSERT_NO_FATAL_FAILURE(signIn(bob_, bobHeard_, "bob", "secret-b"));
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("recv") == 2 && bobHeard_.count("groupmsg") == 1; }));
  env_.runUntilIdle();
  // Two messages from 101 count as 2 under one conversation. The shielded group has its own
  // callback and is left out of the first line.
  EXPECT_EQ(bobHeard_.matching("unread"),
            (std::vector<std::string>{"unread users 101:2 groups 77:1", "unread shielded 78:1"}));
  EXPECT_EQ(bobHeard_.matching("groupmsg"), std::vector<std::string>{"groupmsg 77 101 type 1 g77 ext "})
      << "a shielded group is only counted";

  // Opening the shielded group's chat fetches its items.
  EXPECT_EQ(bob_->getEnterGroups(), std::nullopt);
  // The group counts as entered as soon as the call returns; its item arrives later, hence the
  // wait.
  bob_->syncBlockGroup("78", "");
  EXPECT_EQ(bob_->getEnterGroups(), std::optional<std::vector<std::string>>({"78"}));
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("groupmsg 78") == 1; }));
  bob_->exitBlockGroup("78");
  // After leaving, the list is present but empty, which is different from the absent value before
  // the first group was opened.
  EXPECT_EQ(bob_->getEnterGroups(), std::optional<std::vector<std::string>>(std::vector<std::string>{}));
}

TEST_F(TwoClientsTest, AnInvitationThatWaitedPastTheTimeoutIsAMissedCall) {
  // Read once and kept, so that the expected line names the same second even if the clock moves on
  // during the test.
  const int32_t now = int32_t(base::Clock::now());
  // Dated 100 seconds back, which is past the time an invitation stays open. The report must carry
  // this time of the call, not the time of the sign-in.
  gateway_->addCallInvitation("101", "102", now - 100);
  ASSERT_NO_FATAL_FAILURE(signIn(bob_, bobHeard_, "bob", "secret-b"));
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("misscall") == 1; })) << ::testing::PrintToString(bobHeard_.lines());
  EXPECT_EQ(bobHeard_.matching("misscall"), std::vector<std::string>{"misscall 101 " + std::to_string(now - 100)});
}

TEST_F(TwoClientsTest, AMissedCallIsReportedOnlyByTheCalleesClient) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  const int32_t now = int32_t(base::Clock::now());
  // Both sides are online and the invitation is already too old when it is filed. Alice, the
  // caller, takes part in it too, so her client has to recognise that the missed call is not hers.
  gateway_->addCallInvitation("101", "102", now - 100);
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("misscall") == 1; })) << ::testing::PrintToString(bobHeard_.lines());
  env_.runUntilIdle();
  EXPECT_EQ(aliceHeard_.count("misscall"), 0u);
}

// Stands in for one client's SIP core: a UDP socket whose port the client's
// tunnel delivers to, and which sends its own texts to the tunnel.
struct FakeCore {
  // Binds to a free port and installs the handler before telling the SDK where to deliver, so no
  // early text is lost. The handler holds this object's address: it must not be copied or moved,
  // and the destructor closes the socket before the members go. The client must already be
  // initialised, as its tunnel port is read once here.
  explicit FakeCore(YondaSDK& sdk) : tunnelPort(uint16_t(sdk.getyondaPort())) {
    socket = net::UdpSocket::make(base::SerialQueue::make("sipCore"));
    EXPECT_FALSE(socket->bind("127.0.0.1", 0));
    // Each datagram becomes one entry, so a SIP text is compared as a whole.
    socket->onReceive([this](base::Data d, std::string, uint16_t) { heard.emplace_back(d.begin(), d.end()); });
    sdk.setSipMediaPort(socket->localPort());
  }
  ~FakeCore() { socket->close(); }
  void send(const std::string& sip) { socket->sendTo(bytes(sip), "127.0.0.1", tunnelPort); }

  uint16_t tunnelPort;
  std::shared_ptr<net::UdpSocket> socket;
  std::vector<std::string> heard;
};

// The smallest text these tests need: a first line, From, To and an empty body. SIP ends each
// header with CR LF and the headers with a blank line, so the closing "\r\n\r\n" must stay.
std::string sipText(const std::string& firstLine, const std::string& from, const std::string& to) {
  return firstLine + "\r\nFrom: <sip:" + from + "@sip.parlix.example>;tag=a\r\nTo: <sip:" + to +
         "@sip.parlix.example>\r\nContent-Length: 0\r\n\r\n";
}

TEST_F(TwoClientsTest, SipTextsCrossTheGatewayBetweenTheTwoCoresUnderTheSendersOwnName) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  FakeCore aliceCore(*alice_), bobCore(*bob_);
  const std::string invite = sipText("INVITE sip:102@sip.parlix.example SIP/2.0", "101", "102");
  aliceCore.send(invite);
  ASSERT_TRUE(waitFor([&] { return bobCore.heard.size() == 1; }));
  EXPECT_EQ(bobCore.heard[0], invite);
  // A SIP answer keeps the From and To of its request. So Bob's ringing still reads from 101 to
  // 102, although Bob is the one who sends it, and his tunnel must let it through.
  const std::string ringing = sipText("SIP/2.0 180 Ringing", "101", "102");
  bobCore.send(ringing);
  ASSERT_TRUE(waitFor([&] { return aliceCore.heard.size() == 1; }));
  EXPECT_EQ(aliceCore.heard[0], ringing);
  // Alice's text that claims to be between Bob and user 103 reaches Bob under
  // her uid, and his tunnel drops it; her next text still arrives.
  aliceCore.send(sipText("INVITE sip:103@sip.parlix.example SIP/2.0", "102", "103"));
  // Sent right behind the text that will be dropped. Its arrival marks that the earlier one had
  // its turn, and shows that the drop did not block the tunnel.
  const std::string bye = sipText("BYE sip:102@sip.parlix.example SIP/2.0", "101", "102");
  aliceCore.send(bye);
  ASSERT_TRUE(waitFor([&] { return bobCore.heard.size() >= 2; }));
  env_.runUntilIdle();
  EXPECT_EQ(bobCore.heard, (std::vector<std::string>{invite, bye}));
  // Every text was acknowledged to its sender.
  auto acks = [this](const std::string& name) {
    // Counts the entries of the client's tunnel that are marked as callbacks. The name must be one
    // given to makeClient(), as the map would otherwise create an empty pointer.
    size_t n = 0;
    for (const auto& r : sips_[name]->received()) n += r.isCallback;
    return n;
  };
  // Alice sent three texts, the two that arrived and the one Bob's tunnel dropped; Bob sent one.
  // The dropped text is acknowledged as well, so her count is 3 and not 2.
  EXPECT_TRUE(waitFor([&] { return acks("alice") == 3 && acks("bob") == 1; }));
}

// A tunnel that writes whatever signal it is given.
class RawSignals : public SIPManager {
 public:
  using SIPManager::sendSignal;
};

TEST_F(TwoClientsTest, TheGatewayNamesTheSenderOfASignalWhateverItClaims) {
  auto raw = std::make_shared<RawSignals>();
  // The client from SetUp is shut down and replaced before anyone signs in. Her recorder can be
  // used again because it holds no "auth" line yet.
  alice_->unInityonda();
  alice_ = makeClient("alice-raw", aliceHeard_, raw);
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  FakeCore bobCore(*bob_);
  auto signal = [](const std::string& from, const std::string& sip) {
    // Builds by hand the JSON that a tunnel would otherwise write, with the SIP text in base64, so
    // that the sender named outside can differ from the one in the text.
    return nlohmann::json{{"from", from}, {"to", "102"}, {"isInvite", "0"}, {"isconference", 0},
                          {"content", base::base64::encode(base::ByteView(sip))}}
        .dump();
  };
  // Alice claims to be user 103 in the signal and in the text: Bob's tunnel
  // hears it from 101 and drops it; her own text arrives.
  const std::string forged = sipText("BYE sip:102@sip.parlix.example SIP/2.0", "103", "102");
  const std::string own = sipText("BYE sip:102@sip.parlix.example SIP/2.0", "101", "102");
  // Both signals claim 103 outside and differ in the From of the text. Since the gateway puts 101
  // in its place, the text from 103 no longer matches and is dropped, and the one from 101 passes.
  // If the claim were kept, it would be the other way round.
  raw->sendSignal(signal("103", forged));
  raw->sendSignal(signal("103", own));
  ASSERT_TRUE(waitFor([&] { return !bobCore.heard.empty(); }));
  env_.runUntilIdle();
  EXPECT_EQ(bobCore.heard, std::vector<std::string>{own});
}

TEST_F(TwoClientsTest, GroupsAreCreatedFilledAndListed) {
  ASSERT_NO_FATAL_FAILURE(signInBoth());
  alice_->session()->createGroup("hikers", 51, 10);
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("created") == 1; }));
  const std::string line = aliceHeard_.matching("created").front();
  // Takes all that follows "created 51 ", which is the reply's content, here the new group's id.
  const std::string groupId = line.substr(std::string("created 51 ").size());
  ASSERT_FALSE(groupId.empty()) << line;
  // Operation 1 adds the users in the comma-separated list, and 2, used below, removes them.
  // Carol, user 103, is added although she is not signed in. The creator is a member without being
  // named.
  alice_->session()->manageGroup(groupId, "102,103", 1, 52, 10);
  ASSERT_TRUE(waitFor([&] { return aliceHeard_.count("managed 52") == 1; }));
  EXPECT_EQ(gateway_->groupMembers(groupId), std::optional<std::vector<std::string>>({"101", "102", "103"}));
  // Only the owner removes others.
  bob_->session()->manageGroup(groupId, "103", 2, 53, 10);
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("managed 53") == 1; }));
  // The refusal arrives as an ordinary callback without content, recorded as "-". The member count
  // after it confirms that nothing was changed.
  EXPECT_EQ(bobHeard_.matching("managed"), std::vector<std::string>{"managed 53 -"});
  EXPECT_EQ(gateway_->groupMembers(groupId)->size(), 3u);

  bob_->session()->getGroupMembers(groupId, 54, 10);
  // The list comes as one callback per member. Bob, who asks, is included, unlike in the
  // conference member list.
  ASSERT_TRUE(waitFor([&] { return bobHeard_.count("member") == 3; })) << ::testing::PrintToString(bobHeard_.lines());
  EXPECT_EQ(bobHeard_.matching("member"), (std::vector<std::string>{"member " + groupId + " 101",
                                                                     "member " + groupId + " 102",
                                                                     "member " + groupId + " 103"}));
}

}  // namespace
}  // namespace parlix
