// The chat screen over a message store whose disk stops taking writes (full,
// or read-only): a text whose row can't be stored is not sent, shows the
// failure mark, the person is told the cause once, and once the disk takes
// writes again the mark's resend stores and delivers it.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/ChatViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/RefusingStoreDisk.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertView.h"
#include "service/Gateway.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace chat_store_refuses_writes_e2e_test {

constexpr const char* kAccountA = "13900000071";
constexpr const char* kUidA = "30071";
constexpr const char* kAccountB = "13900000072";
constexpr const char* kUidB = "30072";

struct Refusal {
  const char* name;
  test::RefusingStoreDisk::Refusal refusal;
  std::string_view alert;
};

class ChatStoreRefusesWritesTest : public test::ChatServiceTest, public ::testing::WithParamInterface<Refusal> {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    ui::AlertView::removeAllSilently();
    KRMsgManager::installStoreAlert([](const std::string& message) { utils::KRUIUtils::showAlertWithMsg(message); });
    startWithAccounts("chat-store", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}},
                      [this](service::ServiceStore& store) {
                        groupId_ = store.createGroup(kUidA, {{"name", "Team"}});
                        ASSERT_TRUE(store.addMember(groupId_, kUidB));
                      });
  }
  void TearDown() override {
    ChatServiceTest::TearDown();
    ui::AlertView::removeAllSilently();
  }

  void send(const std::string& text) {
    ASSERT_TRUE(driver.tap(chat->growingTextView));
    ASSERT_TRUE(driver.typeText(text));
    ASSERT_TRUE(driver.pressReturn());
    env_.runUntilIdle();
    driver.settle();
  }
  std::shared_ptr<MyChatMsgCell> mineAt(int row) {
    chat->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<MyChatMsgCell>(chat->tableView->cellForRowAtIndexPath({0, row}));
  }
  std::vector<std::string> alertMessages() {
    std::vector<std::string> out;
    for (const auto& alert : ui::AlertView::visibleAlerts()) out.push_back(alert->message());
    return out;
  }
  // What the service delivered to B in the group, oldest first.
  std::vector<std::string> deliveredToB() {
    std::vector<std::string> out;
    for (const auto& item : host_->gateway().folderItems(std::string(kUidB) + "-grou-G$" + groupId_ + "$1"))
      out.push_back(item.content());
    return out;
  }

  // Lives longer than the store, which the fixture's tear-down closes.
  test::RefusingStoreDisk disk_;
  std::string groupId_;
};

TEST_P(ChatStoreRefusesWritesTest, ATextTheStoreCannotHoldIsNotSentShowsFailedAndIsResentLater) {
  const Refusal& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  openChat("G" + groupId_, "Team");

  disk_.refuse(c.refusal);
  ASSERT_NO_FATAL_FAILURE(send("存不下的第一条"));
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 1; }));
  driver.settle();
  auto first = chat->allMessages[0];
  EXPECT_NE(first->msgStatus & KRMsgManager::kStatusFailed, 0);
  auto mine = mineAt(0);
  ASSERT_TRUE(mine);
  EXPECT_FALSE(mine->sendfailBtn->isHidden());
  EXPECT_TRUE(mine->sendingIndicator->isHidden());
  EXPECT_EQ(alertMessages(), std::vector<std::string>{std::string(c.alert)});
  EXPECT_GT(disk_.refusedWrites(), 0);
  uitest::keepScreenshot(driver, std::string("chat_store_refused_") + c.name);
  ASSERT_TRUE(driver.tapAlertButton(utils::KRUIUtils::kAlertOk));

  // The cause is told once; each text that can't be stored shows failed.
  ASSERT_NO_FATAL_FAILURE(send("存不下的第二条"));
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 2; }));
  driver.settle();
  EXPECT_NE(chat->allMessages[1]->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_TRUE(alertMessages().empty());
  // Nothing went out: B gets nothing while A has nothing stored.
  tickFor(2);
  EXPECT_TRUE(deliveredToB().empty());
  EXPECT_FALSE(manager_->msgDataBase()->getMessage(first->msgId));

  // The disk takes writes again: the mark's resend stores and delivers it.
  disk_.refuse(test::RefusingStoreDisk::Refusal::kNone);
  mine = mineAt(0);
  ASSERT_TRUE(mine);
  ASSERT_TRUE(driver.tap(mine->sendfailBtn));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  ASSERT_TRUE(waitTicking([&] { return deliveredToB().size() == 1; }));
  EXPECT_NE(deliveredToB()[0].find("存不下的第一条"), std::string::npos) << deliveredToB()[0];
  ASSERT_TRUE(waitTicking([&] {
    auto stored = manager_->msgDataBase()->getMessage(first->msgId);
    return stored && (stored->msgStatus & KRMsgItemInfo::kStatusSent) != 0;
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Disks, ChatStoreRefusesWritesTest,
    ::testing::Values(Refusal{"full", test::RefusingStoreDisk::Refusal::kFull, KRMsgManager::kDiskFullAlert},
                      Refusal{"read_only", test::RefusingStoreDisk::Refusal::kReadOnly,
                              KRMsgManager::kNoWriteAccessAlert}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace chat_store_refuses_writes_e2e_test
}  // namespace parlix
