#pragma once
// End-to-end tests of the message manager: the local service on a data
// folder of its own, seeded with named accounts, and a client whose message
// manager is the process's shared one.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/KRAudioSendDelegate.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix::test {

// A screen sending one new voice message: its id, and nothing resent or
// cancelled.
class VoiceSendingScreen : public KRAudioSendDelegate {
 public:
  uint64_t audioSendMsgID() override { return voiceId; }
  void removeCanceledAudioMsg(uint64_t) override {}
  bool isResendingAudio(const std::string&) override { return false; }
  nlohmann::json audioResendingDict(const std::string&) override { return nlohmann::json(); }
  void removeResendingAudioInfo(const std::string&) override {}
  void audioRecordEnd() override {}

  uint64_t voiceId = 0;
};

class MsgManagerServiceTest : public LocalServiceTest {
 protected:
  struct Account {
    std::string account;
    std::string password;
    std::string uid;
    std::string name;
  };

  // Starts the service with `accounts`, lets `seed` add to its store, then
  // starts the client. `name` names the data folder.
  void startWithAccounts(const std::string& name, const std::vector<Account>& accounts,
                         const std::function<void(service::ServiceStore&)>& seed = {}) {
    dataDir_ = (std::filesystem::temp_directory_path() / ("parlix-" + name + "-e2e-XXXXXX")).string();
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    service::ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    options.gateway.recordPackets = recordPackets_;
    if (adjustService_) adjustService_(options);
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    auto& store = host_->store();
    for (const auto& a : accounts) {
      store.putAccount({a.account, a.password, a.uid});
      store.updateUser(a.uid, {{"name", a.name}});
    }
    if (seed) seed(store);
    LocalServiceTest::startClient();
    manager_ = KRMsgManager::shareInstancePtr();
  }

  void TearDown() override {
    KRMsgManager::installStoreAlert(nullptr);
    manager_.reset();
    if (engine_) engine_->logout();
    env_.runUntilIdle();
    KRMsgManager::purgeSharedInstance();
    LocalServiceTest::TearDown();
    base::file::remove(dataDir_);
  }

  // From now on, what the manager tells the person of its store goes to storeAlerts_.
  void recordStoreAlerts() {
    KRMsgManager::installStoreAlert([this](const std::string& message) { storeAlerts_.push_back(message); });
  }

  std::string dataDir_;
  std::shared_ptr<KRMsgManager> manager_;
  std::vector<std::string> storeAlerts_;
  // Set before startWithAccounts to read the gateway's received() packets.
  bool recordPackets_ = false;
  // Set before startWithAccounts to change the service's options.
  std::function<void(service::ServiceHostOptions&)> adjustService_;
};

}  // namespace parlix::test
