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
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/ApiServer.h"
#include "service/Gateway.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix::test {

class ServedEngineTest : public LocalServiceTest {
 protected:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "secret-a";
  static constexpr const char* kUid = "10001";

  void SetUp() override {
    LocalServiceTest::SetUp();
    service::GatewayOptions options;
    options.privateKeyPem = service::test::suitePrivateKey();
    gateway_ = service::Gateway::make(options);
    gateway_->addAccount(kUser, kPassword, kUid, {{"id", kUid}, {"nickname", "Alice"}});
    auto error = gateway_->start();
    ASSERT_FALSE(error) << error->description;
    ASSERT_TRUE(api_.start());
    beforeEngineStarts();

    const std::string base = api_.baseUrl();
    pointSettingsAtLocalService(gateway_->port(), gateway_->publicKeyPem(), base);
    DeploymentSettings::overrideForTests({{"weibo", {{"apiBaseUrl", base}, {"uploadBaseUrl", base}}}});

    KorvaleEngine::Options engineOptions = channelEngineOptions();
    adjustEngineOptions(engineOptions);
    startClient(engineOptions);
  }

  void TearDown() override {
    stopClient();
    if (gateway_) gateway_->stop();
    api_.stop();
    stopService();
  }

  // Hooks for fixtures that need the service answering before the engine
  // starts, or other engine options.
  virtual void beforeEngineStarts() {}
  virtual void adjustEngineOptions(KorvaleEngine::Options&) {}

  void signIn() { LocalServiceTest::signIn(kUser, kPassword, kUid); }

  std::shared_ptr<service::Gateway> gateway_;
  service::ApiServer api_;
};

}  // namespace parlix::test
