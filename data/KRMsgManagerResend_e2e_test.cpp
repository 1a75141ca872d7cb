// Own messages whose sends did not get through, over the real SDK and the
// local gateway: a confirmation lost with the channel, a client killed with
// messages pending and started again on its sandbox, and a stream of sends
// while the gateway cuts connections mid-frame. The peer ends with every
// message exactly once and the sender with every message sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "data/test/MsgManagerServiceTest.h"
#include "data/test/QueuedPicture.h"
#include "testing/ChildProcess.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace kr_msg_manager_resend_e2e_test {

constexpr const char* kAccountA = "13900000021";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30021";
constexpr const char* kAccountB = "13900000022";
constexpr const char* kPasswordB = "pass-b";
constexpr const char* kUidB = "30022";

using test::ChildProcess;

class ResendEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("resend", {{kAccountA, kPasswordA, kUidA, "A"}, {kAccountB, kPasswordB, kUidB, "B"}});
  }

  service::Gateway& gateway() { return host_->gateway(); }

  // As the application does when it finds its channel down: reconnection
  // turned on, and a first attempt at once.
  void reconnectAfterTheCut() {
    ASSERT_TRUE(waitFor([&] { return !engine_->isConnected(); }));
    engine_->ruZoduInstance()->yondaReconnect();
  }

  void signInAs(const char* account, const char* password, const char* uid) {
    ASSERT_NO_FATAL_FAILURE(signIn(account, password, uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  // Signs the in-process client out and in again as B.
  void switchToB() {
    manager_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
    LocalServiceTest::startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    signInAs(kAccountB, kPasswordB, kUidB);
  }

  // Bodies of the peer's texts in `manager_`'s store, with their counts.
  std::map<std::string, int> bodiesFrom(const std::string& peer, bool own) {
    std::map<std::string, int> bodies;
    auto store = manager_->msgDataBase();
    if (!store) return bodies;
    for (const auto& m : store->getMessages(peer, KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 100000,
                                            false))
      if (m->isSender == own && m->msgType != KRMsgType::kPicture) ++bodies[m->msgBody().value_or("")];
    return bodies;
  }

  // The file ids of the pictures received from `peer`, with their counts.
  std::map<std::string, int> picturesFrom(const std::string& peer) {
    std::map<std::string, int> files;
    auto store = manager_->msgDataBase();
    if (!store) return files;
    for (const auto& m : store->getMessages(peer, KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 100000,
                                            false)) {
      if (m->isSender || m->msgType != KRMsgType::kPicture) continue;
      auto body = nlohmann::json::parse(m->msgBody().value_or(""), nullptr, false);
      ++files[body.is_object() ? body.value("fileid", std::string()) : std::string()];
    }
    return files;
  }

  // A picture of files written under the message's id, queued for sending.
  std::shared_ptr<KRMsgItemInfo> sendPicture(const std::shared_ptr<KRConversationInfo>& conversation,
                                             const std::string& peerUid, int n) {
    auto msg = test::queuePictureFromFiles(*manager_, conversation, peerUid, n);
    EXPECT_TRUE(msg) << "picture files not written";
    return msg;
  }

  // B receives every text once: `expected` bodies, none twice; and
  // `pictures` pictures, each file once.
  void expectBHoldsEachOnce(const std::vector<std::string>& expected, size_t pictures = 0) {
    ASSERT_NO_FATAL_FAILURE(switchToB());
    ASSERT_TRUE(waitTicking(
        [&] { return bodiesFrom(kUidA, false).size() >= expected.size() && picturesFrom(kUidA).size() >= pictures; }))
        << "B holds " << bodiesFrom(kUidA, false).size() << " of " << expected.size() << " texts and "
        << picturesFrom(kUidA).size() << " of " << pictures << " pictures";
    tickFor(3);  // copies that would come late
    auto bodies = bodiesFrom(kUidA, false);
    EXPECT_EQ(bodies.size(), expected.size());
    for (const auto& body : expected) EXPECT_EQ(bodies[body], 1) << body;
    auto files = picturesFrom(kUidA);
    EXPECT_EQ(files.size(), pictures);
    for (const auto& [file, count] : files) {
      EXPECT_FALSE(file.empty());
      EXPECT_EQ(count, 1) << file;
    }
  }

};

// The service stores and delivers a message, the confirmation is lost with
// the connection: the sender ends with the message sent, stored once.
TEST_F(ResendEndToEndTest, LostConfirmationEndsSentAndStoredOnce) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, kPasswordA, kUidA));
  auto conversation = manager_->getAndCreateConversationByUserId(kUidB);
  gateway().setHoldSendConfirmations(true);
  auto msg = manager_->sendTextMsgWithBody("lost", conversation);
  const std::string folderB = std::string(kUidB) + "-conv-" + kUidA;
  ASSERT_TRUE(waitFor([&] { return gateway().heldConfirmationCount() == 1; }));
  EXPECT_EQ(gateway().folderItems(folderB).size(), 1u) << "stored and delivered";
  gateway().dropHeldConfirmations();
  gateway().setHoldSendConfirmations(false);
  gateway().dropConnectionsMidFrame();
  ASSERT_NO_FATAL_FAILURE(reconnectAfterTheCut());

  ASSERT_TRUE(waitTicking([&] { return msg->sent(); })) << "status " << msg->msgStatus;
  tickFor(3);  // the own item the folder sync hands back
  EXPECT_EQ(msg->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_TRUE(msg->serMsgId());
  EXPECT_TRUE(manager_->sendingMsgs().empty());
  EXPECT_EQ(manager_->reSendEntryFor(msg->msgId), nullptr);
  auto own = bodiesFrom(kUidB, true);
  EXPECT_EQ(own, (std::map<std::string, int>{{"lost", 1}}));
  auto stored = manager_->msgDataBase()->getMessage(msg->msgId);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->sent());

  expectBHoldsEachOnce({"lost"});
}

// Ten texts whose confirmations are held back (delivered all the same), the
// gateway stopped, thirty texts and three pictures sent offline, the client
// killed: started again on its sandbox it sends everything, and B holds each
// message once, as does the service.
TEST_F(ResendEndToEndTest, KilledClientSendsEverythingOnceAfterRestart) {
  const std::string keyFile = dataDir_ + "/gateway.pem";
  {
    std::ofstream key(keyFile);
    key << gateway().publicKeyPem();
  }
  const std::vector<std::string> args = {PARLIX_RESEND_KILL_CLIENT,
                                         "--sandbox", dataDir_ + "/sandbox-a",
                                         "--port", std::to_string(gateway().port()),
                                         "--key-file", keyFile,
                                         "--api", host_->apiBaseUrl(),
                                         "--account", kAccountA,
                                         "--password", kPasswordA,
                                         "--uid", kUidA,
                                         "--peer", kUidB};
  const std::string folderB = std::string(kUidB) + "-conv-" + kUidA;
  auto pump = [this] { env_.runUntil([] { return false; }, 0.005); };
  gateway().setHoldSendConfirmations(true);
  {
    ChildProcess a;
    ASSERT_TRUE(a.start(args));
    ASSERT_EQ(a.readLine(30, pump), "ready");
    a.sendLine("send held 10");
    ASSERT_EQ(a.readLine(30, pump), "sent 10");
    // One sync of a folder is in flight at a time: the nine queued behind
    // the first held reply go out once the SDK stops waiting for it (15 s).
    env_.runUntil([&] { return gateway().folderItems(folderB).size() >= 10; }, 40);
    ASSERT_EQ(gateway().folderItems(folderB).size(), 10u) << "delivered while their confirmations are held";

    gateway().stop();
    a.sendLine("await-disconnect");
    ASSERT_EQ(a.readLine(30, pump), "disconnected");
    a.sendLine("send offline 30");
    ASSERT_EQ(a.readLine(30, pump), "sent 30");
    a.sendLine("pictures 3");
    ASSERT_EQ(a.readLine(30, pump), "sent 3");
    a.kill();
  }
  gateway().dropHeldConfirmations();
  gateway().setHoldSendConfirmations(false);
  ASSERT_FALSE(gateway().start());
  {
    ChildProcess a;
    ASSERT_TRUE(a.start(args));
    ASSERT_EQ(a.readLine(30, pump), "ready");
    a.sendLine("await-sent 43");
    EXPECT_EQ(a.readLine(70, pump), "all-sent 43 rows 43 waiting 0");
    a.sendLine("quit");
  }
  // The ten resent after the restart were taken as the messages the service
  // had kept: each is in both folders once.
  EXPECT_EQ(gateway().folderItems(folderB).size(), 43u);
  EXPECT_EQ(gateway().folderItems(std::string(kUidA) + "-conv-" + kUidB).size(), 43u);

  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) expected.push_back("held-" + std::to_string(i));
  for (int i = 0; i < 30; ++i) expected.push_back("offline-" + std::to_string(i));
  expectBHoldsEachOnce(expected, 3);
}

// A stream of texts and pictures while the gateway cuts every connection
// mid-frame several times: nothing is lost or doubled at B, everything ends sent at A.
TEST_F(ResendEndToEndTest, StreamThroughConnectionsCutMidFrame) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kAccountA, kPasswordA, kUidA));
  auto conversation = manager_->getAndCreateConversationByUserId(kUidB);
  std::vector<std::string> expected;
  std::vector<std::shared_ptr<KRMsgItemInfo>> sent;
  for (int batch = 0; batch < 10; ++batch) {
    for (int i = 0; i < 20; ++i) {
      expected.push_back("s-" + std::to_string(batch) + "-" + std::to_string(i));
      sent.push_back(manager_->sendTextMsgWithBody(expected.back(), conversation));
    }
    if (batch % 2 == 0) sent.push_back(sendPicture(conversation, kUidB, batch));
    env_.runUntil([] { return false; }, 0.05);
    if (batch % 2 == 1) {
      gateway().dropConnectionsMidFrame();
      if (batch == 1) reconnectAfterTheCut();  // later cuts: the SDK retries by itself
    }
    env_.advance(0.1);
  }
  const bool allSent = waitTicking(
      [&] {
        return manager_->sendingMsgs().empty() &&
               std::all_of(sent.begin(), sent.end(), [](const auto& m) { return m->sent(); });
      });
  size_t done = std::count_if(sent.begin(), sent.end(), [](const auto& m) { return m->sent(); });
  size_t withEntry = 0, underWay = 0;
  for (const auto& m : manager_->sendingMsgs()) {
    withEntry += manager_->reSendEntryFor(m->msgId) != nullptr;
    underWay += manager_->isReSending(std::to_string(m->msgId));
  }
  std::string unsent;
  for (const auto& m : sent)
    if (!m->sent()) unsent += " " + m->msgBody().value_or("") + ":" + std::to_string(m->msgStatus);
  ASSERT_TRUE(allSent) << unsent << "; " << done << " of " << sent.size() << " sent, " << manager_->sendingMsgs().size()
                       << " waiting, " << withEntry << " with entries, " << underWay << " under way";
  for (const auto& m : sent) EXPECT_EQ(m->msgStatus & KRMsgManager::kStatusFailed, 0);
  auto own = bodiesFrom(kUidB, true);
  EXPECT_EQ(own.size(), expected.size());
  for (const auto& [body, count] : own) EXPECT_EQ(count, 1) << body;

  expectBHoldsEachOnce(expected, 5);
}

}  // namespace
}  // namespace parlix
