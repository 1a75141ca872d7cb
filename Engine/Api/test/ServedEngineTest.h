#pragma once
// A test fixture: the engine over the real SDK, signed in to the local
// gateway, with every host the engine talks to (the short-request API host,
// the image, push and history hosts, the engine's API hosts and the Weibo
// hosts) pointed at one local API service. Mock time; real network waits.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "platform/sys/TextCache.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/AnalysisManager.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/InnerAnalysis.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Network/ChannelTransport.h"
#include "testing/service/ApiServer.h"
#include "testing/service/Gateway.h"
#include "testing/service/ServiceTestSupport.h"

namespace parlix::test {

class ServedEngineTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "secret-a";
  static constexpr const char* kUid = "10001";

  void SetUp() override {
    ASSERT_FALSE(service::test::suitePrivateKey().empty());
    resetSingletons();
    service::GatewayOptions options;
    options.privateKeyPem = service::test::suitePrivateKey();
    gateway_ = service::Gateway::make(options);
    gateway_->addAccount(kUser, kPassword, kUid, {{"id", kUid}, {"nickname", "Alice"}});
    auto error = gateway_->start();
    ASSERT_FALSE(error) << error->description;
    ASSERT_TRUE(api_.start());

    const std::string base = api_.baseUrl();
    const nlohmann::json platform = {
        {"gatewayHosts", {"127.0.0.1"}}, {"apiBaseUrl", base},         {"engineApiBaseUrl", base},
        {"apiBaseUrlWithPort", base},    {"pushHost", base.substr(7)}, {"imageBaseUrl", base},
        {"historyBaseUrl", base},        {"upgradeBaseUrl", base},     {"analysisHost", "127.0.0.1:9"},
        {"logHost", "127.0.0.1:9"}};
    DeploymentSettings::overrideForTests(
        {{"gateway", {{"port", gateway_->port()}, {"secondPort", gateway_->port()}}},
         {"platforms", {{"1", platform}, {"2", platform}}},
         {"credentials", {{"rsaPublicKeyPem", gateway_->publicKeyPem()}}},
         {"weibo", {{"apiBaseUrl", base}, {"uploadBaseUrl", base}}}});

    KorvaleEngine::Options engineOptions;
    engineOptions.sdkFactory = [this] {
      YondaSDK::Options o;
      o.transportFactory = makeTcpChannelTransport;
      o.sipManager = std::make_shared<SIPManager>();
      o.ping = [](const std::string&) {};
      o.watchReachability = false;
      auto sdk = YondaSDK::make(o);
      sdks_.push_back(sdk);
      return sdk;
    };
    engineOptions.internetReachable = [] { return true; };
    engineOptions.fetchGlobalConfigOnInit = false;
    engineOptions.setUpLogging = false;
    engine_ = KorvaleEngine::make(engineOptions);
    KorvaleEngine::setSharedInstance(engine_);
  }

  void TearDown() override {
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    KorvaleEngine::purgeSharedInstance();
    engine_.reset();
    for (auto& sdk : sdks_) sdk->unInityonda();
    env_.runUntilIdle();
    sdks_.clear();
    if (gateway_) gateway_->stop();
    api_.stop();
    net::IoThread::runSync([] {});
    env_.runUntilIdle();
    resetSingletons();
  }

  static void resetSingletons() {
    DeploymentSettings::reset();
    EngineServices::reset();
    sys::TextCache::purgeSharedInstance();
    CoreManager::purgeSharedInstance();
    StateManager::purgeSharedInstance();
    AnalysisManager::purgeSharedInstance();
    InnerAnalysis::purgeSharedInstance();
  }

  // Runs the queues until `done` holds, for at most 10 s of real time.
  bool waitFor(const std::function<bool()>& done) { return env_.runUntil(done, 10.0); }

  void signIn() {
    base::Error error;
    ASSERT_TRUE(engine_->loginYondaWithAccount(kUser, kPassword, &error)) << error.description;
    ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
    ASSERT_EQ(engine_->uid(), kUid);
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<service::Gateway> gateway_;
  service::ApiServer api_;
  std::vector<std::shared_ptr<YondaSDK>> sdks_;
  std::shared_ptr<KorvaleEngine> engine_;
};

}  // namespace parlix::test
