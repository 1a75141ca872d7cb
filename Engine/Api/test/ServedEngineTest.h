#pragma once
// A test fixture: the engine over the real SDK, signed in to the local
// gateway, with every host the engine talks to (the short-request API host,
// the image, push and history hosts, the engine's API hosts and the Weibo
// hosts) pointed at one local API service. Mock time; real network waits.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Engine/KorvaleEngine.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/ApiServer.h"
#include "service/Gateway.h"
#include "testing/SdkTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::test {

class ServedEngineTest : public EngineTestBase {
 protected:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "secret-a";
  static constexpr const char* kUid = "10001";

  void SetUp() override {
    ASSERT_FALSE(service::test::suitePrivateKey().empty());
    EngineTestBase::SetUp();
    service::GatewayOptions options;
    options.privateKeyPem = service::test::suitePrivateKey();
    gateway_ = service::Gateway::make(options);
    gateway_->addAccount(kUser, kPassword, kUid, {{"id", kUid}, {"nickname", "Alice"}});
    auto error = gateway_->start();
    ASSERT_FALSE(error) << error->description;
    ASSERT_TRUE(api_.start());
    beforeEngineStarts();

    const std::string base = api_.baseUrl();
    const nlohmann::json platform = {
        {"gatewayHosts", {"127.0.0.1"}}, {"apiBaseUrl", base},         {"engineApiBaseUrl", base},
        {"apiBaseUrlWithPort", base},    {"pushHost", base.substr(7)}, {"imageBaseUrl", base},
        {"historyBaseUrl", base},        {"upgradeBaseUrl", base},     {"analysisHost", "127.0.0.1:9"},
        {"logHost", "127.0.0.1:9"}};
    DeploymentSettings::overrideForTests(
        service::test::localGatewaySettings(gateway_->port(), gateway_->publicKeyPem()));
    DeploymentSettings::overrideForTests({{"platforms", {{"1", platform}, {"2", platform}}},
                                          {"weibo", {{"apiBaseUrl", base}, {"uploadBaseUrl", base}}}});

    KorvaleEngine::Options engineOptions;
    engineOptions.sdkFactory = [this] {
      YondaSDK::Options o = service::test::quietSdkOptions();
      o.transportFactory = makeTcpChannelTransport;
      return makeSdk(std::move(o));
    };
    engineOptions.internetReachable = [] { return true; };
    engineOptions.fetchGlobalConfigOnInit = false;
    engineOptions.setUpLogging = false;
    adjustEngineOptions(engineOptions);
    engine_ = KorvaleEngine::make(engineOptions);
    KorvaleEngine::setSharedInstanceForTesting(engine_);
  }

  void TearDown() override {
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    releaseEngine();
    if (gateway_) gateway_->stop();
    api_.stop();
    finishIo();
  }

  // Hooks for fixtures that need the service answering before the engine
  // starts, or other engine options.
  virtual void beforeEngineStarts() {}
  virtual void adjustEngineOptions(KorvaleEngine::Options&) {}

  // Runs the queues until `done` holds, for at most 10 s of real time.
  bool waitFor(const std::function<bool()>& done) { return env_.runUntil(done, 10.0); }

  void signIn() {
    base::Error error;
    ASSERT_TRUE(engine_->loginYondaWithAccount(kUser, kPassword, &error)) << error.description;
    ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
    ASSERT_EQ(engine_->uid(), kUid);
  }

  std::shared_ptr<service::Gateway> gateway_;
  service::ApiServer api_;
};

}  // namespace parlix::test
