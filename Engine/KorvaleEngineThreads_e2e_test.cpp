// The engine over the real SDK on real threads (no mock time): the SDK's
// callback queue hands received items to the main thread while the main
// thread itself waits on that queue, as the SDK's request time-outs do.
// Everything here is bounded: a wait that does not end fails the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/IoThread.h"
#include "platform/sys/TextCache.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/Gateway.h"
#include "service/ServiceStore.h"
#include "testing/SdkTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace korvale_engine_threads_e2e_test {

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "secret-a";
constexpr const char* kUid = "10001";
constexpr const char* kPeer = "10002";
constexpr int kItemCount = 60;
constexpr auto kHopLimit = std::chrono::seconds(3);

// What the SDK does when a request times out on the main queue: it waits for
// the callback queue. Bounded here, so a deadlock shows as a failed wait
// instead of a frozen test program.
bool hopOnto(const base::QueuePtr& queue) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  queue->async([done] { done->set_value(); });
  return future.wait_for(kHopLimit) == std::future_status::ready;
}

class TextListener : public KorvaleEngineListener {
 public:
  explicit TextListener(std::function<base::QueuePtr()> callbackQueue) : callbackQueue_(std::move(callbackQueue)) {}

  void onRecvMsg(YondaSDK*, const std::string&, const std::string& fromUid, const std::string&, int32_t, int32_t,
                 const base::Data& content, const base::Data&, const Err&) override {
    EXPECT_TRUE(base::isMainThread());
    if (fromUid != kPeer) return;
    auto body = base::json::parse(base::stringFromData(content));
    texts.push_back(body ? (*body)["body"].value("text", "") : "?");
    // While the callback queue is still handing items over, the main thread
    // waits on it, as a time-out firing now would.
    if (texts.size() == 1) hopsDone.push_back(hopOnto(callbackQueue_()));
  }

  std::vector<std::string> texts;
  std::vector<bool> hopsDone;

 private:
  std::function<base::QueuePtr()> callbackQueue_;
};

class EngineRealThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service::test::suitePrivateKey().empty());
    service::test::resetSdkSingletons();
    EngineServices::resetForTesting();
    service::GatewayOptions options;
    options.privateKeyPem = service::test::suitePrivateKey();
    gateway_ = service::Gateway::make(options);
    gateway_->addAccount(kUser, kPassword, kUid, {{"id", kUid}, {"nickname", "Alice"}});
    gateway_->store()->putUser(kPeer, {{"nickname", "Bob"}});
    ASSERT_FALSE(gateway_->start());
    DeploymentSettings::overrideForTests(
        service::test::localGatewaySettings(gateway_->port(), gateway_->publicKeyPem()));

    KorvaleEngine::Options engineOptions = KorvaleEngine::Options::offline();
    engineOptions.sdkFactory = [this] {
      YondaSDK::Options o = service::test::quietSdkOptions();
      o.transportFactory = makeTcpChannelTransport;
      sdk_ = YondaSDK::make(std::move(o));
      return sdk_;
    };
    engineOptions.internetReachable = [] { return true; };
    engine_ = KorvaleEngine::make(engineOptions);
  }

  void TearDown() override {
    if (engine_) engine_->logout();
    runMainFor(0.2);
    engine_.reset();
    if (sdk_) sdk_->unInityonda();
    runMainFor(0.2);
    sdk_.reset();
    if (gateway_) gateway_->stop();
    net::IoThread::runSync([] {});
    runMainFor(0.1);
    service::test::resetSdkSingletons();
    EngineServices::resetForTesting();
    sys::TextCache::purgeSharedInstance();
  }

  static bool runMainFor(double seconds, const std::function<bool()>& done = nullptr) {
    return base::MainQueue::shared().runFor(seconds, done);
  }

  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<service::Gateway> gateway_;
  std::shared_ptr<YondaSDK> sdk_;
  std::shared_ptr<KorvaleEngine> engine_;
};

TEST_F(EngineRealThreadsTest, ReceivedItemsReachListenersInOrderWhileTheMainThreadWaitsOnTheCallbackQueue) {
  // The session the SDK signs in with owns the callback queue.
  auto callbackQueue = [this] { return sdk_->session()->serverCallbackQueue(); };
  auto listener = std::make_shared<TextListener>(callbackQueue);
  engine_->addNoTagYondaDelegate(listener);

  // Items waiting for the user: the sign-in lists the folder and the SDK
  // fetches and hands them over, one after another, on its own threads.
  std::vector<std::string> expected;
  for (int i = 0; i < kItemCount; ++i) {
    wire::Meta item = service::test::typedTextItem("", "item " + std::to_string(i));
    item.set_from(kPeer);
    item.set_to(kUid);
    gateway_->addItem(std::string(kUid) + "-conv-" + kPeer, item);
    expected.push_back("item " + std::to_string(i));
  }
  base::Error error;
  ASSERT_TRUE(engine_->loginYondaWithAccount(kUser, kPassword, &error)) << error.description;

  // The main loop runs while the items come in, and between its turns the
  // main thread keeps waiting on the callback queue.
  std::vector<bool> loopHops;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (listener->texts.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    runMainFor(0.01);
    loopHops.push_back(hopOnto(callbackQueue()));
  }

  EXPECT_TRUE(engine_->isAuthed());
  EXPECT_EQ(listener->texts, expected);
  ASSERT_EQ(listener->hopsDone.size(), 1u);
  EXPECT_TRUE(listener->hopsDone[0]) << "the callback queue waited for the main thread while it waited for it";
  EXPECT_EQ(std::count(loopHops.begin(), loopHops.end(), false), 0);
}

}  // namespace
}  // namespace parlix
