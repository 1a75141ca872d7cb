// The chat screen's history pages from the local service: the special-
// attention view of a group pages in only the followed member's messages,
// and a shielded group with unread messages opens on its history. The
// viewer's own store holds none of that history, so every row shown came
// from a page of the service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/ChatViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "service/ApiServer.h"
#include "service/Gateway.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace chat_view_controller_modes_e2e_test {

constexpr const char* kAccountA = "13900000081";
constexpr const char* kUidA = "30081";
constexpr const char* kAccountX = "13900000082";
constexpr const char* kUidX = "30082";
constexpr const char* kAccountC = "13900000083";
constexpr const char* kUidC = "30083";

class ChatModesEndToEndTest : public test::ChatServiceTest {
 protected:
  void start(const std::string& name, bool shielded) {
    startWithAccounts(name,
                      {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountX, "pass-x", kUidX, "Xavier"},
                       {kAccountC, "pass-c", kUidC, "Carol"}},
                      [this](service::ServiceStore& store) {
                        groupId_ = store.createGroup(kUidA, {{"name", "Team"}});
                        ASSERT_TRUE(store.addMember(groupId_, kUidX));
                        ASSERT_TRUE(store.addMember(groupId_, kUidC));
                      });
    if (HasFatalFailure()) return;
    if (shielded) host_->gateway().setGroupShielded(kUidA, groupId_, true);
  }

  std::string peer() const { return "G" + groupId_; }
  std::string folder() const { return std::string(kUidA) + "-grou-G$" + groupId_ + "$1"; }

  // A member's message in the viewer's group folder, as the channel keeps it.
  void deliverFrom(const std::string& from, const std::string& text) {
    wire::Meta item = service::test::typedTextItem("", text);
    item.set_content(text);
    item.set_from(from);
    item.set_to(peer());
    host_->gateway().deliverItem(folder(), kUidA, item);
  }

  void signInA() {
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  size_t storedRows() {
    constexpr int64_t kNewest = KRMsgDataBase::kMaxTimeOrId;
    return manager_->msgDataBase()->getMessages(peer(), kNewest, kNewest, 1000, false).size();
  }

  std::vector<std::string> rowTexts() {
    std::vector<std::string> out;
    for (const auto& m : chat->allMessages) out.push_back(m->msgBody().value_or("?"));
    return out;
  }
  static std::vector<std::string> texts(const std::string& prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  }
  // Every row is a distinct service item (no row shown twice).
  void expectDistinctServerIds() {
    std::set<std::string> ids;
    for (const auto& m : chat->allMessages) {
      ASSERT_TRUE(m->serMsgId()) << m->msgBody().value_or("");
      EXPECT_TRUE(ids.insert(*m->serMsgId()).second) << "shown twice: " << *m->serMsgId();
    }
  }
  // Waits until a history page has come in (the screen may page again).
  bool waitPageDone(size_t rows) {
    return waitTicking([&] { return chat->canLoadHistoryMessage && chat->allMessages.size() == rows; });
  }
  size_t historyRequests() { return host_->api().requestCount("/getHistoryMessage"); }
  // Pages up once more: the service has nothing older, which ends the paging
  // (a page or a failure would allow the next one again), so that a further
  // pull asks nothing.
  void expectPagingEnds() {
    const size_t asked = historyRequests();
    const size_t rows = chat->allMessages.size();
    chat->getLocalMessage();
    ASSERT_TRUE(waitTicking([&] { return historyRequests() == asked + 1; }));
    tickFor(1);
    EXPECT_FALSE(chat->canLoadHistoryMessage);
    chat->getLocalMessage();
    env_.runUntilIdle();
    EXPECT_EQ(historyRequests(), asked + 1);
    EXPECT_EQ(chat->allMessages.size(), rows);
  }

  std::string groupId_;
};

TEST_F(ChatModesEndToEndTest, AttentionViewPagesOnlyTheFollowedMembersMessagesFromTheService) {
  ASSERT_NO_FATAL_FAILURE(start("modes-attention", false));
  // Xavier's 25 messages among Carol's, written while Alice was away.
  constexpr int kFollowed = 25;
  for (int i = 0; i < kFollowed; ++i) {
    deliverFrom(kUidX, "x" + std::to_string(i));
    deliverFrom(kUidC, "c" + std::to_string(i));
  }
  ASSERT_NO_FATAL_FAILURE(signInA());
  // Alice keeps an eye on Xavier (through the service's own route).
  call([&](int32_t tag) {
    return engine_->updateGroupAttentionListMembersWithGroupId(groupId_, {kUidX}, {}, tag, nullptr);
  });
  // The sign-in delivered the folder; the viewer's store forgets it so that
  // only the service can answer.
  ASSERT_TRUE(waitTicking([&] { return storedRows() == size_t(2 * kFollowed); })) << storedRows();
  ASSERT_TRUE(manager_->msgDataBase()->deleteSomeOneMessage(peer(), false));

  chat = ChatViewController::make(peer(), std::string("Team"), std::nullopt, 2);
  showOnStack(chat);
  EXPECT_TRUE(chat->toolbarContainerView->isHidden());
  // The list comes from the service; the first page 0.3 s after it is set.
  ASSERT_TRUE(waitTicking([&] { return !chat->attentionUids.empty(); }));
  EXPECT_EQ(chat->attentionUids, std::vector<std::string>{kUidX});
  ASSERT_TRUE(waitPageDone(20)) << ::testing::PrintToString(rowTexts());
  driver.settle();
  EXPECT_EQ(rowTexts(), texts("x", 5, 25)) << "the newest 20 of the followed member, oldest first";
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 20);
  for (const auto& m : chat->allMessages) EXPECT_EQ(m->senderUserId, kUidX) << m->msgBody().value_or("");
  EXPECT_TRUE(chat->allMessages.back()->showTime);

  // Paging up brings the older 5 above, keeping the rows already shown.
  auto firstShown = chat->allMessages.front();
  chat->getLocalMessage();
  ASSERT_TRUE(waitPageDone(25)) << ::testing::PrintToString(rowTexts());
  driver.settle();
  EXPECT_EQ(rowTexts(), texts("x", 0, 25));
  EXPECT_EQ(chat->allMessages[5], firstShown);
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 25);
  ASSERT_NO_FATAL_FAILURE(expectDistinctServerIds());

  auto asked = host_->api().lastRequest("/getHistoryMessage");
  ASSERT_TRUE(asked);
  EXPECT_TRUE(std::find(asked->queryItems.begin(), asked->queryItems.end(),
                        std::pair<std::string, std::string>("follow", kUidX)) != asked->queryItems.end())
      << asked->query;

  ASSERT_NO_FATAL_FAILURE(expectPagingEnds());
  EXPECT_EQ(storedRows(), 0u) << "the attention view keeps nothing in the store";
}

TEST_F(ChatModesEndToEndTest, ShieldedGroupWithUnreadMessagesOpensOnItsHistoryFromTheService) {
  ASSERT_NO_FATAL_FAILURE(start("modes-shielded", true));
  constexpr int kWritten = 25;
  for (int i = 0; i < kWritten; ++i) deliverFrom(i % 2 ? kUidC : kUidX, "m" + std::to_string(i));
  ASSERT_NO_FATAL_FAILURE(signInA());
  // A shielded group is only counted at sign-in: its items stay on the service.
  std::shared_ptr<KRConversationInfo> conversation;
  ASSERT_TRUE(waitTicking([&] {
    conversation = manager_->getConversationByUserId(peer());
    return conversation && conversation->unreadedNum == kWritten;
  }));
  EXPECT_EQ(storedRows(), 0u);
  conversation->setMsgNotifyType(KRConversationInfo::kNotifyShielded);

  // Opened without running the push animation, so that mock time stands at
  // the opening.
  driver.setSettlesAnimations(false);
  openChat(peer(), std::string("Team"));
  driver.setSettlesAnimations(true);
  EXPECT_EQ(chat->shieldMsgUnreadCount, kWritten);
  // The history is asked for 0.3 s after opening (the request clears the flag).
  // (The stored page is read off the main queue: real time passes meanwhile,
  // mock time stands.)
  env_.advance(0.29);
  for (int i = 0; i < 10; ++i) {
    ::usleep(10000);
    env_.runUntilIdle();
  }
  EXPECT_TRUE(chat->allMessages.empty());
  EXPECT_TRUE(chat->canLoadHistoryMessage) << "not asked yet";
  env_.advance(0.02);
  EXPECT_TRUE(waitTicking([&] { return !chat->canLoadHistoryMessage || !chat->allMessages.empty(); }))
      << "asked";
  ASSERT_TRUE(waitPageDone(20)) << ::testing::PrintToString(rowTexts());
  driver.settle();
  EXPECT_EQ(rowTexts(), texts("m", 5, 25));
  EXPECT_EQ(chat->shieldMsgUnreadCount, 0) << "receiving starts again after the page";
  EXPECT_EQ(conversation->latestMsg() ? conversation->latestMsg()->msgBody() : std::nullopt,
            std::optional<std::string>("m24"));
  ASSERT_NO_FATAL_FAILURE(expectDistinctServerIds());

  // Receiving again starts after the page: nothing of it comes a second time,
  // and a new message appends once.
  deliverFrom(kUidX, "live");
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() >= 21; })) << ::testing::PrintToString(rowTexts());
  env_.advance(1);
  EXPECT_EQ(chat->allMessages.size(), 21u) << ::testing::PrintToString(rowTexts());
  EXPECT_EQ(chat->allMessages.back()->msgBody(), std::optional<std::string>("live"));
  EXPECT_EQ(storedRows(), 21u) << "the page is kept in the store with the new message";

  // Paging up: the stored page has nothing older, so the service is asked.
  chat->getLocalMessage();
  ASSERT_TRUE(waitPageDone(26)) << ::testing::PrintToString(rowTexts());
  driver.settle();
  std::vector<std::string> all = texts("m", 0, 25);
  all.push_back("live");
  EXPECT_EQ(rowTexts(), all);
  ASSERT_NO_FATAL_FAILURE(expectDistinctServerIds());

  expectPagingEnds();
}

}  // namespace
}  // namespace parlix
