// Automatic reconnection as the application drives it through the facade: a
// channel lost while signed in is tried again with the back-off, and the
// events that end the wish for a channel (sign-out, close, pre-close, a
// refused sign-in, a sign-out notice) leave a lost channel down.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/Message/PacketSorts.h"
#include "sdk/Network/test/MemoryTransport.h"
#include "testing/LocalHosts.h"

namespace parlix {
namespace yonda_sdk_reconnect_test {

wire::FenroPacket reply(std::string_view callbackId, int code, const std::string& content = {}) {
  wire::FenroPacket p;
  p.set_sort(1);
  p.set_callbackid(std::string(callbackId));
  p.set_code(code);
  if (!content.empty()) p.set_content(content);
  return p;
}

wire::FenroPacket handshakeAccepted() {
  return reply(kCallbackHandShake, 200, nlohmann::json{{"token", "T"}, {"userId", "1001"}}.dump());
}

wire::FenroPacket notice(int type) {
  wire::FenroPacket p;
  p.set_sort(276);
  p.set_callbackid("");
  p.set_content(nlohmann::json{{"from", "7100"}, {"type", type}, {"content", "bye"}}.dump());
  return p;
}

class YondaSDKReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeploymentSettings::reset();
    test::pointHostsAtAClosedPort();
    DeploymentSettings::overrideForTests({{"gateway", {{"port", 9090}, {"secondPort", 0}}}});
    gateway_ = test::MemoryGateway::make();
    attempts_ = 0;
    connected_ = 0;
    YondaSDK::Options options;
    options.watchReachability = false;
    options.sipManager = std::make_shared<SIPManager>();
    options.transportFactory = gateway_->factory();
    options.gatewayHosts = [] { return std::vector<std::string>{"gw-a"}; };
    options.ping = [this](const std::string&) { ++attempts_; };
    // Every delay at its middle: the cases count the attempts on exact times.
    options.reconnectJitter = [] { return 0.0; };
    sdk_ = YondaSDK::make(options);
    auto delegate = std::make_shared<YondaSDKDelegate>();
    delegate->onConnected = [this](YondaSDK*) { ++connected_; };
    ASSERT_TRUE(sdk_->init(sandbox_.root(), 1, "test", "client-1", "2.4.0", "EN", delegate, nullptr));
  }

  void TearDown() override {
    sdk_->unInityonda();
    sdk_.reset();
    env_.runUntilIdle();
    DeploymentSettings::reset();
  }

  // Signs in with a token as the application does (`onBackGround` false in
  // the foreground); the gateway answers the handshake with `answer`.
  void signIn(bool onBackGround, const wire::FenroPacket& answer = handshakeAccepted()) {
    ASSERT_TRUE(sdk_->yondaLoginWithToken("tok", "ref", onBackGround, 20, nullptr));
    env_.runUntilIdle();
    ASSERT_TRUE(gateway_->isConnected());
    deliver(answer);
  }

  void deliver(const wire::FenroPacket& p) {
    gateway_->sendPacket(p);
    env_.runUntilIdle();
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<test::MemoryGateway> gateway_;
  std::shared_ptr<YondaSDK> sdk_;
  int attempts_ = 0;  // reconnect attempts (each probes the host first)
  int connected_ = 0;
};

// The gateway ending the connection (end of file) and a broken one alike,
// after a sign-in in the foreground or in the background.
TEST_F(YondaSDKReconnectTest, AChannelLostWhileSignedInIsTriedAgainAfter4_8_10ThenEvery15Seconds) {
  struct Case {
    const char* name;
    bool onBackGround;
    std::optional<base::Error> loss;
  };
  const Case cases[] = {
      {"foreground, closed by the gateway", false, std::nullopt},
      {"foreground, broken", false, test::MemoryGateway::closedByPeer()},
      {"background, closed by the gateway", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    signIn(c.onBackGround);
    ASSERT_TRUE(sdk_->isRunning());
    ASSERT_EQ(connected_, 1);

    gateway_->failImmediately(true);
    gateway_->drop(c.loss);
    env_.runUntilIdle();
    EXPECT_TRUE(sdk_->session()->isReconnectScheduled());
    int expected = 0;
    for (double wait : {4.0, 8.0, 10.0, 15.0, 15.0}) {
      env_.advance(wait - 0.01);
      EXPECT_EQ(attempts_, expected) << "too early, wait " << wait;
      env_.advance(0.01);
      EXPECT_EQ(attempts_, ++expected) << "wait " << wait;
    }

    // The service is back: the next attempt signs in again without any call
    // from the application.
    gateway_->failImmediately(false);
    env_.advance(15);
    ASSERT_TRUE(gateway_->isConnected());
    deliver(handshakeAccepted());
    EXPECT_TRUE(sdk_->isRunning());
    EXPECT_EQ(connected_, 2);
    EXPECT_EQ(sdk_->session()->retryConnectTimes.load(), 0);
  }
}

// What happened before the connection is lost decides whether it is tried
// again.
TEST_F(YondaSDKReconnectTest, OnlyASignedInForegroundClientTriesALostChannelAgain) {
  struct Case {
    const char* name;
    std::function<void()> before;
    bool retried;
  };
  auto signedIn = [&](std::function<void()> then) {
    return [this, then] {
      signIn(false);
      then();
    };
  };
  const Case cases[] = {
      {"signed in in the foreground", [&] { signIn(false); }, true},
      {"signed in in the background", [&] { signIn(true); }, true},
      {"an ordinary notice", signedIn([&] { deliver(notice(1001)); }), true},
      {"signed out", signedIn([&] {
         sdk_->yondaLogout(10);
         deliver(reply(kCallbackLogout, 200));
       }),
       false},
      {"closed in the background", signedIn([&] {
         sdk_->yondaClose(10);
         deliver(reply(kCallbackClose, 200));
       }),
       false},
      {"half-closed in the background", signedIn([&] {
         sdk_->yondaPreClose(10);
         deliver(reply(kCallbackPreClose, 200));
       }),
       false},
      {"back in the foreground after the half-close", signedIn([&] {
         sdk_->yondaPreClose(10);
         deliver(reply(kCallbackPreClose, 200));
         sdk_->yondaKeepAlive(10);
         deliver(reply(kCallbackKeepAlive, 200));
       }),
       true},
      {"signed in elsewhere", signedIn([&] { deliver(notice(2)); }), false},
      {"signed out by the service", signedIn([&] { deliver(notice(3)); }), false},
      {"sign-in in the background refused", [&] { signIn(true, reply(kCallbackHandShake, 902)); }, false},
      {"reconnect refused", signedIn([&] {
         gateway_->drop();
         env_.advance(4);
         ASSERT_TRUE(gateway_->isConnected());
         deliver(reply(kCallbackHandShake, 903));
       }),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.before();
    const int before = attempts_;
    gateway_->drop();
    env_.runUntilIdle();
    EXPECT_EQ(sdk_->session()->isReconnectScheduled(), c.retried);
    env_.advance(120);
    if (c.retried)
      EXPECT_GT(attempts_, before);
    else
      EXPECT_EQ(attempts_, before);
  }
}

// Signed in elsewhere, or signed out by the service: the session ends as a
// sign-out ends it, so a keep-alive of the application coming back, the
// network coming back and the facade's reconnect all leave the channel down.
TEST_F(YondaSDKReconnectTest, ASignOutNoticeEndsTheSessionSoNothingDialsBackIn) {
  for (int type : {2, 3}) {
    SCOPED_TRACE(type);
    TearDown();
    SetUp();
    signIn(false);
    deliver(notice(type));
    EXPECT_FALSE(sdk_->isRunning());
    const int before = attempts_;
    sdk_->yondaKeepAlive(10);
    gateway_->drop();
    env_.runUntilIdle();
    sdk_->session()->setIsReachability(true);
    sdk_->yondaReconnect();
    env_.advance(120);
    EXPECT_EQ(attempts_, before);
    EXPECT_FALSE(gateway_->isConnected());
    EXPECT_FALSE(sdk_->session()->isReconnectScheduled());
    EXPECT_FALSE(sdk_->session()->isRetry.load());
  }
}

}  // namespace yonda_sdk_reconnect_test
}  // namespace parlix
