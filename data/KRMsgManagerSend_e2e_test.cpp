// A text sent with the message manager over a real channel to the local
// service ends sent, with the server's id and time, and leaves the sending list.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "data/test/MsgManagerServiceTest.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace kr_msg_manager_send_e2e_test {

constexpr const char* kAccountA = "13900000011";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "30011";
constexpr const char* kUidB = "30012";

class MsgSendEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("send", {{kAccountA, kPasswordA, kUidA, "A"}, {"13900000012", "pass-b", kUidB, "B"}});
  }

};

TEST_F(MsgSendEndToEndTest, TextToAPeerEndsSentWithServerIdAndTime) {
  ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, kPasswordA, kUidA));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; })) << "the manager logs in with the engine";

  auto conversation = manager_->getAndCreateConversationByUserId(kUidB);
  auto msg = manager_->sendTextMsgWithBody("hello B", conversation);
  ASSERT_TRUE(msg);
  ASSERT_TRUE(waitFor([&] { return (msg->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0; }))
      << "status " << msg->msgStatus;

  EXPECT_EQ(msg->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_NE(msg->msgStatus & KRMsgManager::kStatusSent, 0);
  ASSERT_TRUE(msg->serMsgId());
  EXPECT_FALSE(msg->serMsgId()->empty());
  EXPECT_GT(msg->createTime, 0u);
  EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId), nullptr);
  EXPECT_EQ(manager_->reSendEntryFor(msg->msgId), nullptr);
  auto stored = manager_->msgDataBase()->getMessage(msg->msgId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->serMsgId(), msg->serMsgId());
  EXPECT_EQ(stored->createTime, msg->createTime);
  EXPECT_TRUE(stored->sent());
}

// The account's store can't be made (its folder can't be written): a text
// is neither stored nor sent, shows failed, and the person is told the
// cause once.
TEST_F(MsgSendEndToEndTest, WithoutAStoreATextIsNotSentShowsFailedAndTheCauseIsToldOnce) {
  recordStoreAlerts();
  // A file where the store's folder would go.
  const std::string account = base::Sandbox::documentsPath() + "/accounts/" + kUidA;
  ASSERT_TRUE(base::file::createDirectories(account));
  ASSERT_TRUE(base::file::writeAtomically(account + "/DB", std::string_view("not a folder")));
  ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, kPasswordA, kUidA));
  ASSERT_FALSE(manager_->isLogout());
  ASSERT_EQ(manager_->msgDataBase(), nullptr);

  auto conversation = manager_->getAndCreateConversationByUserId(kUidB);
  auto first = manager_->sendTextMsgWithBody("nowhere to keep this", conversation);
  auto second = manager_->sendTextMsgWithBody("nor this", conversation);
  ASSERT_TRUE(first && second);
  for (const auto& msg : {first, second}) {
    EXPECT_NE(msg->msgStatus & KRMsgManager::kStatusFailed, 0);
    EXPECT_EQ(manager_->getSendingMsgByTag(msg->msgId), nullptr);
  }
  EXPECT_EQ(storeAlerts_, std::vector<std::string>{std::string(KRMsgManager::kNoWriteAccessAlert)});
  tickFor(2);
  EXPECT_TRUE(host_->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA).empty());
}

}  // namespace
}  // namespace parlix
