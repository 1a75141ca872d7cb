// The receive pipeline on real threads while the channel breaks: a stream of
// items reaches the message manager while the gateway cuts the connection in
// the middle of frames and is once stopped and started again. Every item must
// end stored once and announced once. Every wait is bounded.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Services/EngineServices.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/IoThread.h"
#include "platform/sys/TextCache.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/Gateway.h"
#include "testing/SdkTestSupport.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace kr_msg_manager_receive_faults_e2e_test {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "bob";
constexpr const char* kPassword = "secret-b";
constexpr const char* kUid = "30032";
constexpr const char* kPeers[] = {"40001", "40002", "40003", "40004", "40005"};
constexpr int kItemCount = 500;
constexpr int64_t kNewest = std::numeric_limits<int64_t>::max();

// Counts, per server id, how often the listeners were told of it. Main thread only.
class CountingListener : public KRMessageListener {
 public:
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr&) override {
    for (const auto& m : msgs) {
      ++heard[m->serMsgId().value_or("")];
      ++total;
    }
  }
  std::map<std::string, int> heard;
  std::atomic<int> total{0};
};

class MsgReceiveFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service::test::suitePrivateKey().empty());
    service::test::resetSdkSingletons();
    EngineServices::resetForTesting();
    service::GatewayOptions options;
    options.privateKeyPem = service::test::suitePrivateKey();
    gateway_ = service::Gateway::make(options);
    gateway_->addAccount(kUser, kPassword, kUid, {{"id", kUid}, {"nickname", "Bob"}});
    ASSERT_FALSE(gateway_->start());
    // Nothing but the gateway is reached: every other host is a closed local port.
    test::pointSettingsAtLocalService(gateway_->port(), gateway_->publicKeyPem(), "http://127.0.0.1:9");

    KorvaleEngine::Options engineOptions = KorvaleEngine::Options::offline();
    engineOptions.sdkFactory = [this] {
      YondaSDK::Options o = service::test::quietSdkOptions();
      o.transportFactory = makeTcpChannelTransport;
      sdk_ = YondaSDK::make(std::move(o));
      return sdk_;
    };
    engineOptions.internetReachable = [] { return true; };
    // Profile fetches of new peers stay in the process.
    engineOptions.shortRequestSender = [](const KorvaleEngine::ShortRequest&, base::Error*) { return true; };
    engine_ = KorvaleEngine::make(engineOptions);
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    manager_ = KRMsgManager::shareInstancePtr();
  }

  void TearDown() override {
    if (engine_) engine_->logout();
    runMainFor(0.3);
    if (manager_) manager_->logout();
    manager_.reset();
    KRMsgManager::purgeSharedInstance();
    engine_.reset();
    KorvaleEngine::purgeSharedInstance();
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
  std::shared_ptr<KRMsgManager> manager_;
};

// Item `i` of the stream: a text from one of the peers; every other one
// carries the sender's message identity, as a client sends it.
wire::Meta streamItem(int i) {
  const std::string peer = kPeers[i % std::size(kPeers)];
  wire::Meta item = service::test::typedTextItem("", "item " + std::to_string(i));
  item.set_from(peer);
  item.set_to(kUid);
  if (i % 2 == 0) {
    wire::ExtContent ext;
    ext.set_content(json({{"message_iden", peer + "_" + kUid + "_" + std::to_string(1000000 + i)}}).dump());
    item.set_contentext(ext.SerializeAsString());
  }
  return item;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Sign-ins and losses of the channel, as the engine tells them (main thread).
class ConnectionCounter : public KorvaleEngineListener {
 public:
  void onConnected(YondaSDK*) override { ++connects; }
  void onDisconnect(YondaSDK*, const Err&) override { ++disconnects; }
  std::atomic<int> connects{0};
  std::atomic<int> disconnects{0};
};

TEST_F(MsgReceiveFaultsTest, AStreamCutMidFrameAndAGatewayRestartEndsStoredAndAnnouncedOnceEach) {
  auto connection = std::make_shared<ConnectionCounter>();
  engine_->addNoTagYondaDelegate(connection);
  base::Error error;
  // Signed in with automatic reconnection on, as after a start in the background.
  ASSERT_TRUE(engine_->loginYondaWithAccount(kUser, kPassword, /*onBackGround=*/true, &error))
      << error.description;
  ASSERT_TRUE(runMainFor(15, [&] { return engine_->isAuthed() && manager_->msgDataBase() != nullptr; }));
  auto listener = std::make_shared<CountingListener>();
  manager_->addMessageListener(listener);

  // The gateway side runs on its own thread: a steady stream of items, with
  // the faults struck at fixed points of it. The main thread keeps the main
  // queue turning until every item was heard or the time is up.
  std::atomic<int> delivered{0};
  auto deliver = [&](int count) {
    for (int n = 0; n < count && delivered < kItemCount; ++n) {
      const int i = delivered.load();
      const wire::Meta item = streamItem(i);
      gateway_->deliverItem(std::string(kUid) + "-conv-" + item.from(), kUid, item);
      delivered = i + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  auto reconnected = [&](int before) {
    return waitUntil([&] { return connection->connects > before; }, std::chrono::seconds(30));
  };
  std::vector<std::string> steps;
  auto feeder = std::async(std::launch::async, [&] {
    for (int cut = 0; cut < 3; ++cut) {
      deliver(70);
      // Cut while the client is still fetching what was just listed.
      const int before = connection->connects;
      gateway_->dropConnectionsMidFrame();
      deliver(10);
      if (!reconnected(before)) return steps.push_back("no reconnect after cut " + std::to_string(cut)), false;
    }
    // A spell in which every reply breaks off half-way.
    int before = connection->connects;
    const int lost = connection->disconnects;
    gateway_->setCutRepliesMidFrame(true);
    deliver(60);
    if (!waitUntil([&] { return connection->disconnects > lost; }, std::chrono::seconds(10)))
      steps.push_back("no reply was cut");
    gateway_->setCutRepliesMidFrame(false);
    if (!reconnected(before)) return steps.push_back("no reconnect after cut replies"), false;
    // Stopped and started again on the same port, with items arriving in between.
    deliver(40);
    before = connection->connects;
    gateway_->stop();
    deliver(40);
    if (auto failed = gateway_->start()) return steps.push_back("restart: " + failed->description), false;
    if (!reconnected(before)) return steps.push_back("no reconnect after restart"), false;
    deliver(kItemCount);
    return true;
  });

  const auto deadline = Clock::now() + std::chrono::seconds(100);
  while (Clock::now() < deadline) {
    runMainFor(0.05);
    if (feeder.wait_for(std::chrono::seconds(0)) == std::future_status::ready && listener->total >= kItemCount) break;
  }
  // Whatever a late duplicate would do, it does within a quiet spell or two.
  runMainFor(1.5);
  ASSERT_EQ(feeder.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the gateway side hangs";
  ASSERT_TRUE(feeder.get()) << ::testing::PrintToString(steps);
  ASSERT_EQ(delivered.load(), kItemCount);

  std::vector<std::string> heardTwice;
  for (const auto& [id, n] : listener->heard)
    if (n != 1) heardTwice.push_back(id + " x" + std::to_string(n));
  EXPECT_TRUE(heardTwice.empty()) << ::testing::PrintToString(heardTwice);
  EXPECT_EQ(listener->heard.size(), static_cast<size_t>(kItemCount));

  std::map<std::string, int> storedTexts;
  size_t rows = 0;
  for (const char* peer : kPeers) {
    for (const auto& m : manager_->msgDataBase()->getMessages(peer, kNewest, kNewest, 10000, false)) {
      ++rows;
      auto body = json::parse(m->msgBody().value_or(""), nullptr, false);
      ++storedTexts[body.is_object() ? body["body"].value("text", "?") : "?"];
    }
  }
  EXPECT_EQ(rows, static_cast<size_t>(kItemCount));
  std::vector<std::string> wrong;
  for (int i = 0; i < kItemCount; ++i) {
    const std::string text = "item " + std::to_string(i);
    if (storedTexts[text] != 1) wrong.push_back(text + " x" + std::to_string(storedTexts[text]));
  }
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
}  // namespace parlix
