// History paging on the real queues: the stored page is read off the main
// thread while the main thread goes on taking messages in, and the page is
// checked against the rows as they are when it arrives.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/ChatViewController.h"
#include "chat/test/RealQueueChatScreen.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/ActivityIndicator.h"

namespace parlix {
namespace history_paging_threads_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

MsgPtr stored(uint64_t localId, uint64_t time, uint64_t serverNumber) {
  auto m = std::make_shared<KRMsgItemInfo>();
  m->msgId = localId;
  m->peerUserId = "20002";
  m->senderUserId = "20002";
  m->msgType = KRMsgType::kText;
  m->setMsgBody("m" + std::to_string(localId));
  m->createTime = time;
  m->setSerMsgId("1-2-" + std::to_string(serverNumber));
  m->msgStatus = KRMsgItemInfo::kStatusRead;
  return m;
}

TEST(HistoryPagingThreadsTest, APageReadWhileMessagesComeInShowsEachMessageOnce) {
  test::RealQueueAccount account;
  account.manager = KRMsgManager::shareInstancePtr();
  account.manager->login();
  std::vector<MsgPtr> all;
  for (int i = 0; i < 40; ++i) all.push_back(stored(7000 + i, 1700000000 + i, 1000 + i));
  ASSERT_TRUE(account.manager->msgDataBase()->saveMessages(all));

  auto chat = ChatViewController::make("20002", std::string("Peer"), std::nullopt);
  std::promise<std::thread::id> readOn;
  auto readThread = readOn.get_future();
  std::promise<void> release;
  auto released = release.get_future().share();
  chat->pageReadForTesting = [&readOn, released] {
    readOn.set_value(std::this_thread::get_id());
    released.wait_for(std::chrono::seconds(10));
  };
  test::RealQueueChatScreen screen(chat);
  ASSERT_EQ(chat->allMessages.size(), 20u);

  chat->getLocalMessage();
  // Bounded: fails instead of hanging when the read never starts.
  ASSERT_EQ(readThread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(readThread.get(), std::this_thread::get_id());
  // While the page is being read: a second record of one of its messages
  // comes in at the bottom, and a new message besides.
  auto late = stored(9000, 1700000100, 1005);
  auto fresh = stored(9001, 1700000101, 2000);
  ASSERT_TRUE(account.manager->msgDataBase()->saveMessages({late, fresh}));
  chat->msgsAdded({late, fresh}, chat->conversation());
  ASSERT_EQ(chat->allMessages.size(), 22u);
  release.set_value();

  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return chat->allMessages.size() == 41; }));
  int copies = 0;
  for (const auto& m : chat->allMessages) copies += m->serMsgId() == std::optional<std::string>("1-2-1005");
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(chat->getMsgIndexFor(7005), -1) << "the page's record gave way to the shown one";
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), 41);
  EXPECT_FALSE(chat->loadMsgActivity && chat->loadMsgActivity->superview());
}

}  // namespace history_paging_threads_test
}  // namespace parlix
