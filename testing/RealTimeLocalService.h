#pragma once
// The local service and one signed-in client on the real queues: no mock
// time, so work handed to the global queue runs on its own threads while the
// test thread runs the main queue. Every wait is bounded. Header-only, for
// tests that must show a hand-off between threads end to end.
//
//   test::RealTimeLocalService local;
//   local.start(world);                       // service up, settings point at it
//   local.signIn("13800000001", "pass", "20001");
//   local.runMainUntil([&] { return ...; }, 10);
//   local.stopService(); local.startServiceAgain();   // away and back

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/Dispatch.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/IoThread.h"
#include "platform/sys/TextCache.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/ServiceHost.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::test {

class RealTimeLocalService {
 public:
  RealTimeLocalService() {
    service::test::resetSdkSingletons();
    EngineServices::resetForTesting();
  }
  ~RealTimeLocalService() { stop(); }
  RealTimeLocalService(const RealTimeLocalService&) = delete;
  RealTimeLocalService& operator=(const RealTimeLocalService&) = delete;

  // Runs the main queue on this thread for at most `seconds`, or until `done`.
  static bool runMainUntil(const std::function<bool()>& done, double seconds) {
    return base::MainQueue::shared().runFor(seconds, done);
  }

  // Starts the service with `options` and a client engine over TCP. Fails the
  // test when the service cannot start.
  void start(service::ServiceHostOptions options) {
    ASSERT_FALSE(service::test::suitePrivateKey().empty());
    options.gateway.privateKeyPem = service::test::suitePrivateKey();
    service::test::noConnectionTimeOuts(options.gateway);
    serviceOptions = options;
    base::Error error;
    host = service::ServiceHost::start(std::move(options), &error);
    ASSERT_TRUE(host) << error.description;
    pointSettingsAtLocalService(host->gatewayPort(), host->gateway().publicKeyPem(), host->apiBaseUrl());
    KorvaleEngine::Options engineOptions;
    engineOptions.sdkFactory = [this] {
      YondaSDK::Options o = service::test::quietSdkOptions();
      o.transportFactory = makeTcpChannelTransport;
      sdk = YondaSDK::make(std::move(o));
      return sdk;
    };
    engineOptions.internetReachable = [] { return true; };
    engineOptions.fetchGlobalConfigOnInit = false;
    engineOptions.setUpLogging = false;
    engine = KorvaleEngine::make(engineOptions);
    KorvaleEngine::setSharedInstanceForTesting(engine);
  }

  // The service goes away (its connections end); startServiceAgain() brings
  // it back on the same ports and data folder, which start() must have
  // named. The client is left to itself.
  void stopService() {
    ASSERT_TRUE(host);
    ASSERT_FALSE(serviceOptions.dataDir.empty()) << "a service comes back only on a data folder of its own";
    serviceOptions.gatewayPort = host->gatewayPort();
    serviceOptions.apiPort = host->apiPort();
    serviceOptions.statsPort = host->statsPort();
    host.reset();
  }
  void startServiceAgain() {
    ASSERT_FALSE(host);
    base::Error error;
    host = service::ServiceHost::start(serviceOptions, &error);
    ASSERT_TRUE(host) << error.description;
  }

  void signIn(const std::string& account, const std::string& password, const std::string& uid) {
    base::Error error;
    ASSERT_TRUE(engine->loginYondaWithAccount(account, password, &error)) << error.description;
    ASSERT_TRUE(runMainUntil([&] { return engine->isAuthed(); }, 10));
    ASSERT_EQ(engine->uid(), uid);
  }

  // Signs out, closes the client, then the service, and lets the I/O
  // thread finish. Callers drop their own managers first.
  void stop() {
    if (engine) engine->logout();
    runMainUntil(nullptr, 0.3);
    engine.reset();
    KorvaleEngine::purgeSharedInstance();
    if (sdk) sdk->unInityonda();
    runMainUntil(nullptr, 0.2);
    sdk.reset();
    host.reset();
    net::IoThread::runSync([] {});
    runMainUntil(nullptr, 0.1);
    service::test::resetSdkSingletons();
    EngineServices::resetForTesting();
    sys::TextCache::purgeSharedInstance();
  }

  base::test::ScopedSandbox sandbox;
  std::unique_ptr<service::ServiceHost> host;
  // What start() was given, with the ports once stopService() has read them.
  service::ServiceHostOptions serviceOptions;
  std::shared_ptr<YondaSDK> sdk;
  std::shared_ptr<KorvaleEngine> engine;
};

}  // namespace parlix::test
