#pragma once
// Test fixtures for the engine: mock time, a temporary sandbox, real but
// unconnected SDK instances, short requests recorded instead of sent, and
// reachability and the current pages under the test's control. Header-only,
// for tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Common/KRUIUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "platform/sys/TextCache.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/YondaSDK.h"
#include "testing/SdkTestSupport.h"

namespace parlix::test {

// A completion block's calls.
struct BlockCall {
  int32_t tag = 0;
  std::optional<nlohmann::json> reply;
  std::optional<base::Error> error;
};

// What every engine test has around its engine: mock time, a temporary
// sandbox, clean singletons, and the SDK instances it made, closed at the end.
class EngineTestBase : public ::testing::Test {
 protected:
  void SetUp() override { resetSingletons(); }

  void TearDown() override {
    releaseEngine();
    finishIo();
  }

  static void resetSingletons() {
    service::test::resetSdkSingletons();
    EngineServices::resetForTesting();
    sys::TextCache::purgeSharedInstance();
  }

  std::shared_ptr<YondaSDK> makeSdk(YondaSDK::Options options = service::test::quietSdkOptions()) {
    auto sdk = YondaSDK::make(std::move(options));
    sdks_.push_back(sdk);
    return sdk;
  }

  // Engine options over unconnected SDK instances whose short requests are
  // recorded into `sent` instead of sent; the network is reachable, no global
  // config is fetched and logging stays as it is.
  KorvaleEngine::Options recordingEngineOptions(std::vector<KorvaleEngine::ShortRequest>& sent) {
    KorvaleEngine::Options options;
    options.sdkFactory = [this] { return makeSdk(); };
    options.shortRequestSender = [&sent](const KorvaleEngine::ShortRequest& r, base::Error*) {
      sent.push_back(r);
      return true;
    };
    options.internetReachable = [] { return true; };
    options.fetchGlobalConfigOnInit = false;
    options.setUpLogging = false;
    return options;
  }

  // Drops the engine (also as the shared one) and closes the SDK instances.
  void releaseEngine() {
    engine_.reset();
    KorvaleEngine::purgeSharedInstance();
    for (auto& sdk : sdks_) sdk->unInityonda();
    env_.runUntilIdle();
    sdks_.clear();
  }

  // Lets the I/O thread finish its work, then forgets the singletons.
  void finishIo() {
    net::IoThread::runSync([] {});
    env_.runUntilIdle();
    resetSingletons();
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::vector<std::shared_ptr<YondaSDK>> sdks_;
  std::shared_ptr<KorvaleEngine> engine_;
};

class EngineTest : public EngineTestBase {
 protected:
  void SetUp() override {
    EngineTestBase::SetUp();
    KRUIUtils::setCurrentPageProvider([this] { return pages_; });
    // Nothing here reaches a real host or asks for a name: every host is
    // port 9 (closed) on its own loopback address, one per platform and
    // setting, so a URL still tells which setting it came from.
    DeploymentSettings::overrideForTests(
        {{"gateway", {{"port", 9}, {"secondPort", 9}}},
         {"platforms",
          {{"1",
            {{"gatewayHosts", {"127.0.0.1"}},
             {"imageBaseUrl", "http://127.0.1.1:9"},
             {"pushHost", "127.0.1.2:9"},
             {"apiBaseUrlWithPort", "http://127.0.1.3:9"},
             {"engineApiBaseUrl", "http://127.0.1.4:9"},
             {"historyBaseUrl", "http://127.0.1.5:9"},
             {"upgradeBaseUrl", "http://127.0.1.6:9"},
             {"analysisHost", "127.0.0.1:9"},
             {"logHost", "127.0.0.1:9"}}},
           {"2",
            {{"gatewayHosts", {"127.0.0.1"}},
             {"imageBaseUrl", "http://127.0.2.1:9"},
             {"pushHost", "127.0.2.2:9"},
             {"apiBaseUrlWithPort", "http://127.0.2.3:9"},
             {"engineApiBaseUrl", "http://127.0.2.4:9"},
             {"historyBaseUrl", "http://127.0.2.5:9"},
             {"upgradeBaseUrl", "http://127.0.2.6:9"},
             {"analysisHost", "127.0.0.1:9"},
             {"logHost", "127.0.0.1:9"}}}}}});
    engine_ = makeEngine();
    // The records read the shared engine.
    KorvaleEngine::setSharedInstanceForTesting(engine_);
  }

  void TearDown() override {
    releaseEngine();
    KRUIUtils::setCurrentPageProvider(nullptr);
    finishIo();
  }

  std::shared_ptr<KorvaleEngine> makeEngine() {
    KorvaleEngine::Options options = recordingEngineOptions(sent_);
    options.internetReachable = [this] { return reachable_; };
    return KorvaleEngine::make(options);
  }

  // A block that records its calls into `calls`.
  KRCompletionBlock recorder(std::vector<BlockCall>& calls) {
    return [&calls](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& e) {
      calls.push_back({tag, reply, e});
    };
  }

  // The user id the SDK reports after a handshake.
  void setSdkUserId(const std::string& uid) { engine_->ruZoduInstance()->session()->setUserInfo(uid); }

  std::vector<KorvaleEngine::ShortRequest> sent_;
  bool reachable_ = true;
  KRUIUtils::PageNames pages_;
};

}  // namespace parlix::test
