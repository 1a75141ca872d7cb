// The chat while the channel is down, against the local service: the line
// under the name says so, as the conversation list's title does; a text
// written meanwhile spins until it has waited the send time-out, then shows
// the failed mark; once the channel is back the mark's resend reaches the
// peer once, and nothing went out before it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRMsgManager.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "service/Gateway.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace chat_link_state_e2e_test {

constexpr const char* kAccountA = "13900000191";
constexpr const char* kUidA = "30191";
constexpr const char* kAccountB = "13900000192";
constexpr const char* kUidB = "30192";
constexpr const char* kText = "written while cut off";

class ChatLinkStateEndToEndTest : public ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("chat-link", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}});
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  // Mock time moves on in steps of `step` while the network answers, up to
  // `seconds` of it.
  bool advanceUntil(const std::function<bool()>& done, double seconds, double step = 0.25) {
    for (double t = 0; t < seconds; t += step) {
      if (done()) return true;
      env_.advance(step);
      env_.runUntil([] { return false; }, 0.005);
    }
    return done();
  }

  // How often Bob's folder of his chat with Alice holds the text.
  int bobsCopies() const {
    int n = 0;
    for (const auto& item : host_->gateway().folderItems(std::string(kUidB) + "-conv-" + kUidA))
      if (item.content() == kText) ++n;
    return n;
  }

  std::shared_ptr<KRMsgItemInfo> row(uint64_t id) {
    const int i = chat->getMsgIndexFor(id);
    return i < 0 ? nullptr : chat->allMessages[static_cast<size_t>(i)];
  }
  std::shared_ptr<MyChatMsgCell> cell(uint64_t id) {
    driver.settle();
    return std::dynamic_pointer_cast<MyChatMsgCell>(
        chat->tableView->cellForRowAtIndexPath({0, chat->getMsgIndexFor(id)}));
  }
};

TEST_F(ChatLinkStateEndToEndTest, TheChatSaysTheChannelIsDownAndAWaitingTextFailsThenItsResendGoesOut) {
  openChat(kUidB, "Bob");
  auto line = chat->linkStateLabel;
  ASSERT_TRUE(line);
  ASSERT_TRUE(waitTicking([&] { return line->isHidden(); })) << "connected: " << line->text();
  EXPECT_FALSE(driver.isShowing("未连接"));

  host_->gateway().stop();
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing("未连接"); })) << line->text();
  EXPECT_EQ(chat->titleLabel->text(), "Bob");

  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText(kText));
  ASSERT_TRUE(driver.pressReturn());
  driver.settle();
  ASSERT_FALSE(chat->allMessages.empty());
  const uint64_t id = chat->allMessages.back()->msgId;
  ASSERT_EQ(row(id)->msgBody().value_or(""), kText);
  auto mine = cell(id);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->sendingIndicator->isAnimating());
  EXPECT_TRUE(mine->sendfailBtn->isHidden());
  uitest::keepScreenshot(driver, "chat-not-connected");

  // The SDK tries the closed port on its back-off meanwhile; the text waits.
  advanceUntil([] { return false; }, KRMsgManager::kSendTimeout - 2, 1.0);
  EXPECT_EQ(row(id)->msgStatus & KRMsgManager::kStatusFailed, 0) << "still within the time-out";
  EXPECT_TRUE(cell(id)->sendfailBtn->isHidden());
  ASSERT_TRUE(advanceUntil([&] { return (row(id)->msgStatus & KRMsgManager::kStatusFailed) != 0; }, 4))
      << "status " << row(id)->msgStatus;
  mine = cell(id);
  ASSERT_TRUE(mine);
  EXPECT_FALSE(mine->sendfailBtn->isHidden());
  EXPECT_FALSE(mine->sendingIndicator->isAnimating());
  uitest::keepScreenshot(driver, "chat-text-failed");

  // The channel comes back by itself: the line goes, the failed text stays
  // for the person.
  ASSERT_FALSE(host_->gateway().start());
  ASSERT_TRUE(advanceUntil([&] { return engine_->connectState() == 2 && line->isHidden(); }, 40))
      << "state " << engine_->connectState() << " line " << line->text();
  advanceUntil([] { return false; }, 1);
  EXPECT_NE(row(id)->msgStatus & KRMsgManager::kStatusFailed, 0);
  EXPECT_EQ(bobsCopies(), 0) << "a failed text is not sent behind the person's back";

  mine = cell(id);
  ASSERT_TRUE(mine && !mine->sendfailBtn->isHidden());
  ASSERT_TRUE(driver.tap(mine->sendfailBtn));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  ASSERT_TRUE(waitTicking([&] {
    auto m = row(id);
    return m && (m->msgStatus & KRMsgManager::kStatusSent) && !(m->msgStatus & KRMsgManager::kStatusFailed);
  })) << "status " << row(id)->msgStatus;
  EXPECT_TRUE(cell(id)->sendfailBtn->isHidden());
  EXPECT_EQ(bobsCopies(), 1);
}

}  // namespace chat_link_state_e2e_test
}  // namespace parlix::test
