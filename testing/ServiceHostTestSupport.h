#pragma once
// End-to-end tests against the local service: the engine over the real SDK
// reaches a gateway on 127.0.0.1 over TCP, and every plain HTTP host of the
// engine is one local API service. Header-only, for tests.
//
// Typical use:
//
//   class MyEndToEndTest : public test::LocalServiceTest {
//    protected:
//     void SetUp() override {
//       LocalServiceTest::SetUp();
//       service::ServiceHostOptions options;
//       options.world = {{"accounts", ...}};   // or ServiceHost::readWorld(...)
//       startService(std::move(options));      // host_ up, settings point at it
//       startClient();                         // engine_ over a TCP channel
//     }
//   };
//   TEST_F(MyEndToEndTest, X) {
//     signIn("13800000001", "pass", "20001");
//     auto d = call([&](int32_t tag) { return engine_->addFollowingWithUid("20002", tag, nullptr); });
//     EXPECT_EQ(d.result()..., ...);
//   }
//
// TearDown signs out, closes the client and the service and waits for the
// I/O thread; a subclass with managers of its own drops them after calling it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "platform/base/Error.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/ServiceHost.h"
#include "testing/LocalHosts.h"
#include "testing/SdkTestSupport.h"
#include "testing/ServiceTestSupport.h"
#include "testing/Waiting.h"

namespace parlix::test {

// Points both platforms at a local gateway (its port and public key) and at
// the local API service `apiBase`.
inline void pointSettingsAtLocalService(uint16_t gatewayPort, const std::string& gatewayPublicKeyPem,
                                        const std::string& apiBase) {
  DeploymentSettings::overrideForTests(service::test::localGatewaySettings(gatewayPort, gatewayPublicKeyPem));
  const nlohmann::json platform = localPlatformHosts(apiBase);
  DeploymentSettings::overrideForTests({{"platforms", {{"1", platform}, {"2", platform}}}});
}

// What a completion block delivered for one call.
struct Delivered {
  int calls = 0;
  std::optional<nlohmann::json> reply;
  std::optional<base::Error> error;
  // The reply's "result" (null when none).
  nlohmann::json result() const { return reply ? reply->value("result", nlohmann::json()) : nlohmann::json(); }
};

class LocalServiceTest : public EngineTestBase {
 protected:
  void SetUp() override {
    // Generated once per program, before any clock runs.
    ASSERT_FALSE(service::test::suitePrivateKey().empty());
    EngineTestBase::SetUp();
  }

  void TearDown() override {
    stopClient();
    stopService();
  }

  // Starts `host_` with `options` (the suite's gateway key filled in) and
  // points the deployment settings at it. Fails the test when it cannot start.
  void startService(service::ServiceHostOptions options) {
    options.gateway.privateKeyPem = service::test::suitePrivateKey();
    service::test::noConnectionTimeOuts(options.gateway);
    base::Error error;
    host_ = service::ServiceHost::start(std::move(options), &error);
    ASSERT_TRUE(host_) << error.description;
    pointSettingsAtLocalService(host_->gatewayPort(), host_->gateway().publicKeyPem(), host_->apiBaseUrl());
  }

  // Stops the service (after the client) and lets the I/O thread finish.
  // The settings go back to the shipped hosts with the singletons, so they
  // are pointed at a closed local port: a client still running fails at once
  // there instead of asking a name server for a host that is not ours.
  void stopService() {
    host_.reset();
    finishIo();
    pointHostsAtAClosedPort();
  }

  // Engine options for a client of the local service: the real SDK over a TCP
  // channel, the network always reachable, no global config, no logging.
  KorvaleEngine::Options channelEngineOptions() {
    KorvaleEngine::Options options;
    options.sdkFactory = [this] {
      YondaSDK::Options o = service::test::quietSdkOptions();
      o.transportFactory = makeTcpChannelTransport;
      return makeSdk(std::move(o));
    };
    options.internetReachable = [] { return true; };
    options.fetchGlobalConfigOnInit = false;
    options.setUpLogging = false;
    return options;
  }

  // Makes `engine_` (also the shared engine) from `options`.
  void startClient(const KorvaleEngine::Options& options) {
    engine_ = KorvaleEngine::make(options);
    KorvaleEngine::setSharedInstanceForTesting(engine_);
  }
  void startClient() { startClient(channelEngineOptions()); }

  // Signs out and closes the engine and its SDK instances.
  void stopClient() {
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    releaseEngine();
  }

  // Runs the queues until `done` holds, for at most 10 s of real time.
  bool waitFor(const std::function<bool()>& done) { return env_.runUntil(done, 10.0); }
  // As waitFor, with mock time moving on meanwhile (timers, time-outs, tips
  // that go) under the one rule of testing/Waiting.h.
  bool waitTicking(const std::function<bool()>& done) { return test::waitTicking(env_, done); }
  // Moves mock time on by `mockSeconds` while the service answers.
  void tickFor(double mockSeconds) { test::tickFor(env_, mockSeconds); }

  // Signs in over the channel and waits until the engine is authed as `uid`.
  void signIn(const std::string& account, const std::string& password, const std::string& uid) {
    base::Error error;
    ASSERT_TRUE(engine_->loginYondaWithAccount(account, password, &error)) << error.description;
    ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
    ASSERT_EQ(engine_->uid(), uid);
  }

  // Runs `operation` with a fresh tag and waits for that tag's block (sent,
  // delivered once): what came, an error reply or not.
  Delivered answer(const std::function<bool(int32_t)>& operation) {
    Delivered d;
    const int32_t tag = engine_->getConnectTag();
    engine_->addOnAppServiceBlock(
        [&d](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
          ++d.calls;
          d.reply = reply;
          d.error = error;
        },
        tag);
    EXPECT_TRUE(operation(tag));
    EXPECT_TRUE(waitFor([&] { return d.calls == 1; }));
    return d;
  }

  // As answer(), and expects it to have succeeded (no error, no error reply).
  Delivered call(const std::function<bool(int32_t)>& operation) {
    Delivered d = answer(operation);
    EXPECT_FALSE(d.error);
    EXPECT_FALSE(KorvaleEngine::getErrorMsgWithReponseDic(d.reply)) << (d.reply ? d.reply->dump() : "no reply");
    return d;
  }

  std::unique_ptr<service::ServiceHost> host_;
};

}  // namespace parlix::test
