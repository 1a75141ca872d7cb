// History paging against the local service: 120 stored messages are walked
// back page by page from the store; a stored page whose server ids leave a
// gap before the rows shown gives way to the service's page; the end of the
// history leaves no indicator spinning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/ChatViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRMsgDataBase.h"
#include "platform/ui/ActivityIndicator.h"
#include "service/ApiServer.h"
#include "service/Gateway.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace history_paging_e2e_test {

constexpr const char* kAccountA = "13900000093";
constexpr const char* kUidA = "30093";
constexpr const char* kAccountB = "13900000094";
constexpr const char* kUidB = "30094";
constexpr int kOld = 20;
constexpr int kNew = 100;

class HistoryPagingEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("history-paging",
                      {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"}});
  }
  void deliver(const std::string& text) {
    wire::Meta item = service::test::typedTextItem("", text);
    item.set_content(text);
    item.set_from(kUidB);
    item.set_to(kUidA);
    host_->gateway().deliverItem(std::string(kUidA) + "-conv-" + kUidB, kUidA, item);
  }
  std::vector<std::shared_ptr<KRMsgItemInfo>> storedRows() {
    constexpr int64_t kNewest = KRMsgDataBase::kMaxTimeOrId;
    return manager_->msgDataBase()->getMessages(kUidB, kNewest, kNewest, 1000, false);
  }
  size_t historyRequests() { return host_->api().requestCount("/getHistoryMessage"); }
  bool indicatorShown() const { return chat->loadMsgActivity && chat->loadMsgActivity->superview(); }
  // One pull at the top, and the wait for its page.
  void pull(size_t expectRows) {
    chat->getLocalMessage();
    ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == expectRows && !indicatorShown(); }))
        << chat->allMessages.size();
  }
};

TEST_F(HistoryPagingEndToEndTest, WalksTheStoreBackReplacesAGappedPageAndEndsWithoutAnIndicator) {
  // The service's ids jump from 12xx… to 14xx… between the old and the new messages.
  (void)host_->store().nextCounter("message", 1200000000);
  for (int i = 0; i < kOld; ++i) deliver("old" + std::to_string(i));
  (void)host_->store().nextCounter("message", 1400000000);
  for (int i = 0; i < kNew; ++i) deliver("new" + std::to_string(i));
  ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
  ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() && storedRows().size() == size_t(kOld + kNew); }));
  // The old messages were stored under another sequence (an earlier sync),
  // so their ids are checked against the rows above them.
  std::vector<std::shared_ptr<KRMsgItemInfo>> old;
  for (const auto& m : storedRows())
    if (m->msgBody().value_or("").starts_with("old")) {
      m->setMsgSequece(m->msgSequece() + 1);
      old.push_back(m);
    }
  ASSERT_EQ(old.size(), size_t(kOld));
  ASSERT_TRUE(manager_->msgDataBase()->updateMessages(old));

  openChat(kUidB, std::string("Bob"));
  ASSERT_EQ(chat->allMessages.size(), 20u);
  for (size_t rows = 40; rows <= size_t(kNew); rows += 20) pull(rows);
  EXPECT_EQ(historyRequests(), 0u) << "continuous stored pages never ask the service";
  EXPECT_EQ(*chat->allMessages.front()->msgBody(), "new0");

  ASSERT_NO_FATAL_FAILURE(pull(kOld + kNew));
  EXPECT_EQ(historyRequests(), 1u) << "the gapped page came from the service";
  EXPECT_EQ(*chat->allMessages.front()->msgBody(), "old0");

  // Nothing older: the service says so once, and paging ends.
  chat->getLocalMessage();
  ASSERT_TRUE(waitTicking([&] { return historyRequests() == 2 && !indicatorShown() && !chat->canLoadHistoryMessage; }));
  chat->getLocalMessage();
  env_.runUntilIdle();
  EXPECT_FALSE(indicatorShown());
  EXPECT_EQ(historyRequests(), 2u);
  EXPECT_EQ(chat->allMessages.size(), size_t(kOld + kNew));
}

}  // namespace history_paging_e2e_test
}  // namespace parlix
