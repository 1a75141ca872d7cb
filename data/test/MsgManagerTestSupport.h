#pragma once
// Set-ups for the message manager's tests: on mock time with the account
// "10001" signed in and the shared manager logged in, and on real queues
// (no mock time) for what crosses threads. Header-only, for tests.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/KRMessageListener.h"
#include "data/KRMsgManager.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix::test {

// Records what the manager tells it; says it is a chat screen when asked to.
class RecordingMsgListener : public KRMessageListener {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

  explicit RecordingMsgListener(bool chatScreen = false) : chatScreen_(chatScreen) {}
  bool isChatScreen() const override { return chatScreen_; }
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& c) override {
    for (const auto& m : msgs) added.push_back({m, c});
  }
  void msgsUpdated(const std::vector<MsgPtr>& msgs, const ConversationPtr& c) override {
    for (const auto& m : msgs) updated.push_back({m, c, m->msgStatus});
  }
  void conversationUpdate(const ConversationPtr& c) override { conversationUpdates.push_back(c); }
  void conversationUnreadedNumChange(const ConversationPtr& c) override { unreadChanges.push_back(c); }

  struct Added {
    MsgPtr msg;
    ConversationPtr conversation;
  };
  struct Updated {
    MsgPtr msg;
    ConversationPtr conversation;
    int32_t status;
  };
  std::vector<Added> added;
  std::vector<Updated> updated;
  std::vector<ConversationPtr> conversationUpdates;
  std::vector<ConversationPtr> unreadChanges;

 private:
  bool chatScreen_;
};

// A group record made from its dictionary.
inline std::shared_ptr<KRGroupInfo> groupFromDic(const nlohmann::json& dict) {
  auto g = std::make_shared<KRGroupInfo>();
  g->setGroupInfoByDic(dict);
  return g;
}

// Mock time; the engine signed in as "10001" (no channel); `manager_` is the
// shared message manager, logged in. TearDown logs it out and forgets it.
class LoggedInMsgManagerTest : public EngineTest {
 protected:
  static constexpr const char* kUid = "10001";

  void SetUp() override {
    EngineTest::SetUp();
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    engine_->setUid(kUid);
    manager_ = KRMsgManager::shareInstancePtr();
    manager_->login();
  }

  void TearDown() override {
    manager_->logout();
    manager_.reset();
    KRMsgManager::purgeSharedInstance();
    env_.runUntilIdle();
    EngineTest::TearDown();
  }

  std::shared_ptr<KRMsgManager> manager_;
};

// For a test on the real queues: a temporary sandbox and an offline engine
// signed in as `uid`, shared. The test sets `manager` when it makes one; at
// the end of the scope the manager is logged out and both shared instances
// are forgotten, also when the test stopped early.
// An offline engine for tests on real threads, made the shared engine with
// `uid` signed in: the network counts as reachable and its short requests are
// recorded into `sent` (under `sentMutex` when one is given).
inline std::shared_ptr<KorvaleEngine> makeRecordingOfflineEngine(std::vector<KorvaleEngine::ShortRequest>& sent,
                                                                 std::mutex* sentMutex = nullptr,
                                                                 const std::string& uid = "10001") {
  EngineServices::resetForTesting();
  auto options = KorvaleEngine::Options::offline();
  options.shortRequestSender = [&sent, sentMutex](const KorvaleEngine::ShortRequest& r, base::Error*) {
    std::unique_lock<std::mutex> lock;
    if (sentMutex) lock = std::unique_lock(*sentMutex);
    sent.push_back(r);
    return true;
  };
  options.internetReachable = [] { return true; };
  auto engine = KorvaleEngine::make(options);
  KorvaleEngine::setSharedInstanceForTesting(engine);
  engine->setUid(uid);
  return engine;
}

struct RealQueueAccount {
  explicit RealQueueAccount(const std::string& uid = "10001") {
    EngineServices::resetForTesting();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid(uid);
  }

  ~RealQueueAccount() {
    if (manager) manager->logout();
    manager.reset();
    KRMsgManager::purgeSharedInstance();
    KorvaleEngine::purgeSharedInstance();
    EngineServices::resetForTesting();
  }

  RealQueueAccount(const RealQueueAccount&) = delete;
  RealQueueAccount& operator=(const RealQueueAccount&) = delete;

  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<KRMsgManager> manager;
};

}  // namespace parlix::test
