// The local service goes away and comes back on the same ports and data
// folder while two clients are signed in in the foreground, on the real
// queues: both are back by themselves, and a text written while the service
// was away is delivered once, without any call from the application.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <stdlib.h>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/ChannelTransport.h"
#include "service/ServiceStore.h"
#include "testing/RealTimeLocalService.h"
#include "testing/SdkTestSupport.h"

namespace parlix {
namespace kr_msg_manager_reconnect_e2e_test {

constexpr const char* kAccountA = "13900000041";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30041";
constexpr const char* kAccountB = "13900000042";
constexpr const char* kPasswordB = "pass-b";
constexpr const char* kUidB = "30042";

// What the second client heard; its callbacks come on the SDK's queues.
struct Heard {
  std::mutex mutex;
  bool authed = false;
  std::vector<std::string> texts;  // bodies received from A
  int connects = 0;

  bool heardText(const std::string& needle) {
    std::lock_guard lock(mutex);
    for (const auto& t : texts)
      if (t.find(needle) != std::string::npos) return true;
    return false;
  }
  size_t textCount() {
    std::lock_guard lock(mutex);
    return texts.size();
  }
};

class ReconnectAfterServiceRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-reconnect-e2e-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    service::ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    local_.start(std::move(options));
    ASSERT_TRUE(local_.host);
    auto& store = local_.host->store();
    store.putAccount({kAccountA, kPasswordA, kUidA});
    store.putAccount({kAccountB, kPasswordB, kUidB});
    manager_ = KRMsgManager::shareInstancePtr();
  }

  void TearDown() override {
    if (other_) other_->unInityonda();
    test::RealTimeLocalService::runMainUntil(nullptr, 0.2);
    other_.reset();
    manager_.reset();
    KRMsgManager::purgeSharedInstance();
    local_.stop();
    base::file::remove(dataDir_);
  }

  // B: the facade alone, signed in in the foreground as the application does.
  void signInOther() {
    auto delegate = std::make_shared<YondaSDKDelegate>();
    delegate->onyondaAuth = [heard = heard_](YondaSDK*, const nlohmann::json&, const YondaSDKDelegate::Err& e) {
      std::lock_guard lock(heard->mutex);
      heard->authed = !e;
    };
    delegate->onConnected = [heard = heard_](YondaSDK*) {
      std::lock_guard lock(heard->mutex);
      ++heard->connects;
    };
    delegate->onRecvMsg = [heard = heard_](YondaSDK*, const std::string&, const std::string& from,
                                           const std::string&, int32_t, int32_t, const base::Data& content,
                                           const base::Data&, const YondaSDKDelegate::Err&) {
      if (from != kUidA) return;
      std::lock_guard lock(heard->mutex);
      heard->texts.emplace_back(content.begin(), content.end());
    };
    YondaSDK::Options options = service::test::separateSdkOptions();
    options.transportFactory = makeTcpChannelTransport;
    other_ = YondaSDK::make(options);
    const std::string folder = local_.sandbox.root() + "/other";
    ASSERT_TRUE(base::file::createDirectories(folder));
    base::Error error;
    ASSERT_TRUE(other_->init(folder, 1, "test", "client-2", "2.4.0", "CN", delegate, &error)) << error.description;
    ASSERT_TRUE(other_->yondaLogin(kAccountB, kPasswordB, /*onBackGround=*/false, 10, nullptr));
    ASSERT_TRUE(test::RealTimeLocalService::runMainUntil(
        [&] {
          std::lock_guard lock(heard_->mutex);
          return heard_->authed;
        },
        10));
  }

  int otherConnects() {
    std::lock_guard lock(heard_->mutex);
    return heard_->connects;
  }

  std::string dataDir_;
  test::RealTimeLocalService local_;
  std::shared_ptr<KRMsgManager> manager_;
  std::shared_ptr<YondaSDK> other_;
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(ReconnectAfterServiceRestartTest, BothClientsComeBackAndTheTextThatWaitedIsDelivered) {
  local_.signIn(kAccountA, kPasswordA, kUidA);
  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return manager_->msgDataBase() != nullptr; }, 10));
  signInOther();
  auto& engine = *local_.engine;
  auto conversation = manager_->getAndCreateConversationByUserId(kUidB);
  auto before = manager_->sendTextMsgWithBody("before the service went away", conversation);
  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil(
      [&] { return before->sent() && heard_->heardText("before the service went away"); }, 10));
  const int otherConnectsBefore = otherConnects();

  local_.stopService();
  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return !engine.isConnected() && !other_->isRunning(); },
                                                        10));
  // Written while nothing listens: it waits for the channel.
  auto waited = manager_->sendTextMsgWithBody("written while the service was away", conversation);
  test::RealTimeLocalService::runMainUntil(nullptr, 0.2);
  EXPECT_FALSE(waited->sent());

  local_.startServiceAgain();
  // The first attempt comes 4 s after the loss; a few more seconds for a
  // loaded machine.
  EXPECT_TRUE(test::RealTimeLocalService::runMainUntil(
      [&] { return engine.isConnected() && other_->isRunning() && otherConnects() > otherConnectsBefore; }, 30))
      << "A connected " << engine.isConnected() << ", B running " << other_->isRunning();
  EXPECT_TRUE(test::RealTimeLocalService::runMainUntil(
      [&] { return waited->sent() && heard_->heardText("written while the service was away"); }, 15))
      << "status " << waited->msgStatus;
  test::RealTimeLocalService::runMainUntil(nullptr, 1);  // a copy that would come late
  EXPECT_EQ(heard_->textCount(), 2u);
  EXPECT_TRUE(manager_->sendingMsgs().empty());
}

// With the service away, a text fails once it has waited the send time-out
// (shortened here) on the main queue while the SDK's threads try to get
// back; the walk of the next connection leaves it alone, and the person's
// resend is delivered once.
TEST_F(ReconnectAfterServiceRestartTest, ATextWaitingPastTheTimeOutFailsAndItsResendIsDeliveredOnce) {
  local_.signIn(kAccountA, kPasswordA, kUidA);
  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return manager_->msgDataBase() != nullptr; }, 10));
  signInOther();
  auto& engine = *local_.engine;
  auto conversation = manager_->getAndCreateConversationByUserId(kUidB);
  constexpr double kWait = 1.5;
  manager_->setSendWaitTimeoutForTesting(kWait);

  local_.stopService();
  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return !engine.isConnected(); }, 10));
  // Read before the send: the manager starts the wait inside it.
  const double written = base::Clock::uptime();
  auto waited = manager_->sendTextMsgWithBody("waited past its time-out", conversation);
  auto failed = [&] { return (waited->msgStatus & KRMsgManager::kStatusFailed) != 0; };
  test::RealTimeLocalService::runMainUntil(failed, kWait / 2);
  EXPECT_FALSE(failed()) << "within its time-out";
  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil(failed, 10)) << "status " << waited->msgStatus;
  EXPECT_GE(base::Clock::uptime() - written, kWait);
  EXPECT_EQ(manager_->getSendingMsgByTag(waited->msgId), nullptr);
  EXPECT_NE(manager_->msgDataBase()->getMessage(waited->msgId)->msgStatus & KRMsgManager::kStatusFailed, 0);

  local_.startServiceAgain();
  ASSERT_TRUE(test::RealTimeLocalService::runMainUntil([&] { return engine.isConnected() && other_->isRunning(); }, 30));
  test::RealTimeLocalService::runMainUntil(nullptr, 1);  // what the walk would send
  EXPECT_TRUE(failed());
  EXPECT_FALSE(heard_->heardText("waited past its time-out"));

  waited->msgStatus &= ~KRMsgManager::kStatusFailed;
  manager_->sendTextMsgWithMsg(waited, conversation, KRMsgType::kText);
  EXPECT_TRUE(test::RealTimeLocalService::runMainUntil(
      [&] { return waited->sent() && heard_->heardText("waited past its time-out"); }, 15))
      << "status " << waited->msgStatus;
  test::RealTimeLocalService::runMainUntil(nullptr, 1);  // a copy that would come late
  EXPECT_EQ(heard_->textCount(), 1u);
  EXPECT_FALSE(failed());
}

}  // namespace kr_msg_manager_reconnect_e2e_test
}  // namespace parlix
