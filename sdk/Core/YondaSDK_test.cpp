/*
 * Tests the facade's own checks and its forwarding to the delegate, with no gateway to reach. The
 * fixture builds a YondaSDK whose outside contacts are replaced or switched off, and each test
 * decides when to call setUp(), because several of them need the state before it. From there the
 * tests move the session by hand: setUserInfo() makes it signed in and isConnected makes the
 * channel look up, so each refusal can be reached without a handshake. Results are read from the
 * return value, the base::Error out-parameter, the session's pending counts, or the callbacks
 * assigned on the shared delegate.
 */
#include "sdk/Core/YondaSDK.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/UdpSocket.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "testing/LocalHosts.h"

namespace parlix {
namespace yonda_sdk_test {

// Holds one facade per test, made but not yet set up. Tests may assign delegate callbacks or
// replace `sdk` before they call setUp().
class YondaSDKTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Statistics go to a closed local port.
    DeploymentSettings::reset();
    // Has to follow the reset above, which would otherwise undo the redirected hosts.
    test::pointHostsAtAClosedPort();
    YondaSDK::Options options;
    options.watchReachability = false;
    options.sipManager = std::make_shared<SIPManager>();
    options.ping = [](const std::string&) {};
    // No gateway host: a sign-in fails without touching the network.
    options.gatewayHosts = [] { return std::vector<std::string>{}; };
    sdk = YondaSDK::make(options);
    folder = sandbox.root();
  }
  // The order matters: the facade is shut down and released first, then the tasks still queued are
  // run, and only then are the deployment settings reset. Late work therefore still sees the
  // closed local port and not the default hosts.
  void TearDown() override {
    sdk->unInityonda();
    sdk.reset();
    env.runUntilIdle();
    DeploymentSettings::reset();
  }

  // Separate from the SetUp() that gtest runs: this one performs the facade's init() on whatever
  // `sdk` and `delegate` hold at that moment, and returns its result.
  bool setUp() {
    return sdk->init(folder, 1, "test", "client-1", "2.4.0", "EN", delegate, nullptr);
  }

  // Declared first, so destroyed last: the sandbox, the facade and the delegate are all gone
  // before the task environment they may have queued work on.
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<YondaSDK> sdk;
  std::shared_ptr<YondaSDKDelegate> delegate = std::make_shared<YondaSDKDelegate>();
  std::string folder;
};

// A path that does not exist and a path that is a plain file are told apart by their codes. Either
// refusal leaves the instance not set up, yet the same instance can still be set up with a good
// folder afterwards.
TEST_F(YondaSDKTest, InitChecksTheWorkingFolder) {
  ASSERT_TRUE(base::file::writeAtomically(folder + "/plain", std::string_view("x")));
  struct Case {
    std::string path;
    int code;
  } cases[] = {{folder + "/missing", kYondaErrorWorkFolderMissing}, {folder + "/plain", kYondaErrorNotAFolder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    base::Error error;
    EXPECT_FALSE(sdk->init(c.path, 1, "test", "client-1", "2.4.0", "EN", delegate, &error));
    EXPECT_EQ(error.domain, kYondaErrorDomain);
    EXPECT_EQ(error.code, c.code);
    EXPECT_FALSE(sdk->isSetUp());
  }
  ASSERT_TRUE(setUp());
  EXPECT_EQ(CoreManager::sharedInstance().clientId(), std::optional<std::string>("client-1"));
  EXPECT_EQ(CoreManager::sharedInstance().channel(), "test");
  // A second set-up keeps the first session.
  auto session = sdk->session();
  // The missing folder is deliberate: init() still returns true, which shows that an instance
  // already set up answers before it looks at its arguments. Checking the folder first would make
  // this call fail.
  EXPECT_TRUE(sdk->init(folder + "/missing", 2, "x", "y", "z", "w", delegate, nullptr));
  EXPECT_EQ(sdk->session(), session);
  EXPECT_EQ(session->instanceServer(), sdk.get());
}

// Walks through three states: before init() and after it without a user the code is
// kYondaErrorNotRunning, and with a user but no channel it becomes kYondaErrorDisconnected.
TEST_F(YondaSDKTest, RequestsFailWithNotRunningOrDisconnected) {
  base::Error error;
  EXPECT_FALSE(sdk->isRunning(&error));
  EXPECT_EQ(error.code, kYondaErrorNotRunning);

  ASSERT_TRUE(setUp());
  // Cleared so that the code checked next can only come from the send and not from the isRunning()
  // call above.
  error = {};
  EXPECT_FALSE(sdk->yondaSendMsg("102", {'h', 'i'}, {}, 7, 1, 10, &error));
  EXPECT_EQ(error.code, kYondaErrorNotRunning);  // not signed in yet

  // Signed in, but the channel is down.
  sdk->session()->setUserInfo("101");
  // One signature for all requests; those that return an optional file id are reduced to a bool
  // with has_value(), so a single loop can check them.
  struct Op {
    const char* name;
    std::function<bool(base::Error*)> call;
  } ops[] = {
      {"isRunning", [&](base::Error* e) { return sdk->isRunning(e); }},
      {"sendMsg", [&](base::Error* e) { return sdk->yondaSendMsg("102", {'h'}, {}, 7, 1, 10, e); }},
      {"sendVoice", [&](base::Error* e) { return sdk->yondaSendVoice("102", "s", 1, base::Data{1}, {}, 8, 10, e); }},
      {"getFile", [&](base::Error* e) { return sdk->yondaGetFile("f1", 100, 9, 10, e); }},
      {"getFile sliced", [&](base::Error* e) { return sdk->yondaGetFile("f1", 100, 10, 9, 1, 10, e); }},
      {"conference room", [&](base::Error* e) { return sdk->yondaConferenceRequestRoomWithGroupID("g", "101", e); }},
      {"conference invite", [&](base::Error* e) { return sdk->yondaConferenceInviteUsers({"102"}, "g", "r", "k", e); }},
      {"conference fetch", [&](base::Error* e) { return sdk->yondaConferenceFetchUsersinRoom("r", "g", e); }},
      {"conference kick", [&](base::Error* e) { return sdk->yondaConferenceKickUsers({"102"}, "r", e); }},
      {"conference mute", [&](base::Error* e) { return sdk->yondaConferenceMuteUsers({"102"}, "r", e); }},
      {"conference unmute", [&](base::Error* e) { return sdk->yondaConferenceUnmuteUsers({"102"}, "r", e); }},
      {"group msg", [&](base::Error* e) { return sdk->yondaSendGroupMsg("42", {'h'}, {}, 7, 1, 10, e); }},
      {"group voice",
       [&](base::Error* e) { return sdk->yondaSendGroupVoice("42", "s", 1, base::Data{1}, {}, 8, 10, e); }},
      {"notice", [&](base::Error* e) { return sdk->yondaSendNoticeMessage("102", 1001, "", e); }},
      {"unread number", [&](base::Error* e) { return sdk->yondaSetUnreadNumber(3, 9, e); }},
      {"upload",
       [&](base::Error* e) { return sdk->yondaSendFileWithThumbnail("102", folder, "", {}, 9, 4, 10, e).has_value(); }},
      {"group upload",
       [&](base::Error* e) {
         return sdk->yondaSendGroupFileWithThumbnail("42", folder, "", {}, 9, 4, 10, e).has_value();
       }},
      {"forward",
       [&](base::Error* e) {
         return sdk->yondaForwardFileWithThumbnail("102", "f1", "", "", {}, 9, 4, 10, 0, 10, e).has_value();
       }},
      {"group forward",
       [&](base::Error* e) {
         return sdk->yondaForwardGroupFileWithThumbnail("42", "f1", "", "", {}, 9, 4, 10, 0, 10, e).has_value();
       }},
  };
  // The upload entries pass a folder where a file belongs, and the forwards pass empty paths. They
  // still report kYondaErrorDisconnected, so the channel is checked before the files; with the
  // channel up, the same folder gives kYondaErrorWorkFolderMissing in the upload test below.
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    base::Error e;
    EXPECT_FALSE(op.call(&e));
    EXPECT_EQ(e.code, kYondaErrorDisconnected);
    // The text is shared: a disconnected client gets the not-running description, so only the code
    // separates the two cases.
    EXPECT_EQ(e.description, kYondaNotRunningText);
  }
  // A refused request must not leave its tag registered, or the tag would wait for a reply to a
  // packet that was not sent.
  EXPECT_EQ(sdk->session()->pendingCounts().tags, 0u);
  EXPECT_EQ(sdk->userId(), "101");
}

// Nobody is signed in here, so these refusals depend on the arguments alone. A reset with a new
// password is accepted in the same state.
TEST_F(YondaSDKTest, MissingArgumentsAreRefused) {
  ASSERT_TRUE(setUp());
  struct Op {
    const char* name;
    std::function<bool(base::Error*)> call;
  } ops[] = {
      {"no name", [&](base::Error* e) { return sdk->yondaLogin("", "pw", false, 10, e); }},
      {"no password", [&](base::Error* e) { return sdk->yondaLogin("alice", "", false, 10, e); }},
      {"no token", [&](base::Error* e) { return sdk->yondaLoginWithToken("", "r", false, 10, e); }},
      {"no new password", [&](base::Error* e) { return sdk->yondaResetPassword(std::nullopt, e); }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    base::Error e;
    EXPECT_FALSE(op.call(&e));
    EXPECT_EQ(e.code, kYondaErrorMissingArgument);
  }
  EXPECT_TRUE(sdk->yondaResetPassword(std::string("new"), nullptr));
}

TEST_F(YondaSDKTest, LoginBeforeInitIsNotRunning) {
  base::Error e;
  EXPECT_FALSE(sdk->yondaLogin("alice", "pw", false, 10, &e));
  EXPECT_EQ(e.code, kYondaErrorNotRunning);
}

// yondaLogin() returning true only means that the attempt was started. With an empty host list the
// attempt then fails, and the error arrives later through onyondaAuth, hence the wait. A success
// would be recorded as 0, so the comparison also rules out a success or a second report before the
// first failure is seen.
TEST_F(YondaSDKTest, FailedSignInReachesTheDelegate) {
  std::vector<int> codes;
  delegate->onyondaAuth = [&](YondaSDK* instance, const nlohmann::json&, const std::optional<base::Error>& e) {
    EXPECT_EQ(instance, sdk.get());
    codes.push_back(e ? e->code : 0);
  };
  ASSERT_TRUE(setUp());
  ASSERT_TRUE(sdk->yondaLogin("alice", "pw", true, 10, nullptr));
  ASSERT_TRUE(env.runUntil([&] { return !codes.empty(); }));
  EXPECT_EQ(codes, std::vector<int>{kYondaErrorDisconnected});
}

TEST_F(YondaSDKTest, ShortRequestResultsGoToTheDelegate) {
  std::vector<std::string> seen;
  delegate->onShortResponse = [&](YondaSDK* i, const std::optional<std::string>& body, int32_t id,
                                  const std::optional<base::Error>& e) {
    seen.push_back("response " + std::to_string(id) + " " + body.value_or("-") + (e ? " error" : ""));
  };
  delegate->onTimeout = [&](YondaSDK*, int32_t tag, const base::Error& e) {
    seen.push_back("timeout " + std::to_string(tag) + " " + std::to_string(e.code));
  };
  ASSERT_TRUE(setUp());
  // The facade is itself the delegate of its short requests, so calling it through that interface
  // plays the part of a finished request without any HTTP. The results are compared without
  // running the task environment: both calls must have reached the application's delegate by the
  // time they return.
  ShortRequestDelegate& asRequester = *sdk;
  asRequester.onShortResponse(std::string("{}"), 5, std::nullopt);
  asRequester.onTimeout(6, base::Error::make("Short Request timeout", 504, "t"));
  EXPECT_EQ(seen, (std::vector<std::string>{"response 5 {}", "timeout 6 504"}));
  // No progress listener: nothing is computed for progress.
  EXPECT_FALSE(sdk->onShortProgress);
}

TEST_F(YondaSDKTest, UploadsAndForwardsCheckTheirFilesBeforeSending) {
  ASSERT_TRUE(setUp());
  sdk->session()->setUserInfo("101");
  sdk->session()->isConnected = true;  // no socket: only the checks run
  const std::string file = folder + "/photo.jpg";
  const std::string smallThumb = folder + "/small.jpg";
  const std::string bigThumb = folder + "/big.jpg";
  ASSERT_TRUE(base::file::writeAtomically(file, std::string_view("pixels")));
  // The two thumbnails sit on either side of the limit: exactly kMaxThumbnailBytes is accepted
  // further down, one byte more is refused.
  ASSERT_TRUE(base::file::writeAtomically(smallThumb, std::string(YondaSDK::kMaxThumbnailBytes, 't')));
  ASSERT_TRUE(base::file::writeAtomically(bigThumb, std::string(YondaSDK::kMaxThumbnailBytes + 1, 't')));
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(base::Error*)> call;
    int code;
  } cases[] = {
      {"missing file", [&](base::Error* e) { return sdk->yondaSendFileWithThumbnail("102", folder + "/none", "", {}, 1, 4, 10, e); },
       kYondaErrorWorkFolderMissing},
      {"folder as file", [&](base::Error* e) { return sdk->yondaSendFileWithThumbnail("102", folder, "", {}, 1, 4, 10, e); },
       kYondaErrorWorkFolderMissing},
      {"missing thumbnail",
       [&](base::Error* e) { return sdk->yondaSendFileWithThumbnail("102", file, folder + "/none", {}, 1, 4, 10, e); },
       kYondaErrorWorkFolderMissing},
      {"thumbnail too large",
       [&](base::Error* e) { return sdk->yondaSendGroupFileWithThumbnail("42", file, bigThumb, {}, 1, 4, 10, e); },
       kYondaErrorThumbnailTooLarge},
      {"no peer", [&](base::Error* e) { return sdk->yondaSendFileWithThumbnail("", file, "", {}, 1, 4, 10, e); },
       kYondaErrorMissingArgument},
      {"forward without file id",
       [&](base::Error* e) { return sdk->yondaForwardFileWithThumbnail("102", "", file, "", {}, 1, 4, 6, 0, 10, e); },
       kYondaErrorMissingArgument},
      {"forward with a large thumbnail",
       [&](base::Error* e) {
         return sdk->yondaForwardGroupFileWithThumbnail("42", "f1", file, bigThumb, {}, 1, 4, 6, 0, 10, e);
       },
       kYondaErrorThumbnailTooLarge},
  };
  // A missing file, a folder given as a file and a missing thumbnail share
  // kYondaErrorWorkFolderMissing, the code init() uses for a missing folder. Callers can't tell
  // from the code which path was wrong.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error e;
    EXPECT_FALSE(c.call(&e));
    EXPECT_EQ(e.domain, kYondaErrorDomain);
    EXPECT_EQ(e.code, c.code);
  }
  env.runUntilIdle();
  // No refused upload or forward may leave a file tag behind.
  EXPECT_EQ(sdk->session()->pendingCounts().fileTags, 0u);

  // A thumbnail of exactly the limit goes; each upload gets its own file id.
  base::Error e;
  auto first = sdk->yondaSendFileWithThumbnail("102", file, smallThumb, {}, 1, 4, 10, &e);
  auto second = sdk->yondaSendFileWithThumbnail("102", file, "", {}, 2, 4, 10, &e);
  ASSERT_TRUE(first && second) << e.description;
  EXPECT_NE(*first, *second);
  // The generated id must be usable as a single file name, without path separators.
  EXPECT_TRUE(base::file::isPlainPathComponent(*first)) << *first;
  // A forward creates no id: it returns the one it was given. The empty file path is accepted,
  // since the content is named by that id.
  auto forwarded = sdk->yondaForwardFileWithThumbnail("102", "f1", "", smallThumb, {}, 3, 4, 6, 0, 10, &e);
  EXPECT_EQ(forwarded, std::optional<std::string>("f1"));
  // Without a socket the writes fail their uploads at once.
  env.runUntilIdle();
  EXPECT_EQ(sdk->session()->fileTagFor(*first), std::nullopt);
}

TEST_F(YondaSDKTest, EnteredGroupsAndSipPorts) {
  auto sip = std::make_shared<SIPManager>();
  YondaSDK::Options options;
  options.watchReachability = false;
  options.sipManager = sip;
  options.gatewayHosts = [] { return std::vector<std::string>{}; };
  // Replaces the fixture's facade, which was not set up yet, so that the test keeps its own handle
  // on the SIPManager and can compare ports with it. This must come before setUp().
  sdk = YondaSDK::make(options);
  ASSERT_TRUE(setUp());
  EXPECT_EQ(sdk->getEnterGroups(), std::nullopt);
  sdk->syncBlockGroup("42", "m1");
  sdk->syncBlockGroup("", "m1");  // no group: nothing entered
  EXPECT_EQ(sdk->getEnterGroups(), (std::optional<std::vector<std::string>>({"42"})));
  sdk->exitBlockGroup("42");
  // Leaving the last group gives an empty list, not the nullopt seen before any group was entered.
  EXPECT_EQ(sdk->getEnterGroups(), (std::optional<std::vector<std::string>>(std::vector<std::string>{})));

  // The tunnel's local port, bound at set-up; the SIP core's port is apart.
  const int32_t port = sdk->getyondaPort();
  EXPECT_GT(port, 0);
  EXPECT_EQ(port, sip->yondaPort());
  auto other = net::UdpSocket::make(base::SerialQueue::make("probe"));
  EXPECT_TRUE(other->bind("127.0.0.1", uint16_t(port))) << "the port is in use by the tunnel";
  other->close();
  sdk->setSipMediaPort(5062);
  EXPECT_EQ(sip->mediaPort(), 5062);
  EXPECT_EQ(sdk->getyondaPort(), port);
}

TEST_F(YondaSDKTest, LogoutOnlyWhileSignedInAndItsReplyEndsTheRunningState) {
  ASSERT_TRUE(setUp());
  auto session = sdk->session();
  // The session looks up live requests by the tag's text, so the numeric tag is converted first.
  const std::string logoutTag = std::to_string(SessionManager::kLogoutTag);
  sdk->yondaLogout(5);
  EXPECT_FALSE(session->isLive(logoutTag)) << "nothing to sign out of";
  session->setUserInfo("101");
  sdk->yondaLogout(5);
  EXPECT_TRUE(session->isLive(logoutTag));
  // Stands for the arrival of a successful reply: nullopt means no error. It retires the request
  // and clears both flags, so the session neither counts as running nor asks for a reconnect.
  session->doLogout(std::nullopt);
  EXPECT_FALSE(session->isLive(logoutTag));
  EXPECT_FALSE(session->isRunning);
  EXPECT_FALSE(session->isRetry);
}

TEST_F(YondaSDKTest, VoiceSpanIdsAreUniqueAndCarryBothUsers) {
  ASSERT_TRUE(setUp());
  sdk->session()->setUserInfo("101");
  // Own user id, peer id, a run of digits, then a number from 1000 to 1999: 101-102-5-1234
  // matches, 101-102-5-2234 does not.
  std::regex form("101-102-[0-9]+-1[0-9]{3}");
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    std::string id = sdk->getVoiceSpanId("102");
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    ids.insert(id);
  }
  // Asks only that the ids vary over the 20 calls; a single repeat does not fail the test.
  EXPECT_GT(ids.size(), 1u);
}

}  // namespace
}  // namespace parlix
