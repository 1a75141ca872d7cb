// The history search on the real queues (no mock time): the store is read on
// a background queue and the pages reach the screen on the main queue, in
// order, without gaps or repeats; a page that arrives after the screen has
// gone is dropped.
#include <gtest/gtest.h>

#include "Engine/Model/KRMsgItemInfo.h"
#include "chat/KRChatMsgSearchViewController.h"
#include "data/KRMsgDataBase.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/SearchBar.h"

namespace parlix {
namespace kr_chat_msg_search_threads_test {

TEST(ChatSearchThreadsTest, PagesArriveOnTheMainQueueInOrder) {
  test::RealQueueAccount account;
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();
  ASSERT_TRUE(manager->msgDataBase());
  std::vector<std::shared_ptr<KRMsgItemInfo>> msgs;
  for (int i = 1; i <= 75; ++i) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = manager->getMsgId();
    m->peerUserId = "20002";
    m->senderUserId = "20002";
    m->msgType = KRMsgType::kText;
    m->setMsgBody("needle " + std::to_string(i));
    m->createTime = 1700000000 + i;
    msgs.push_back(m);
  }
  ASSERT_TRUE(manager->msgDataBase()->saveMessages(msgs));

  auto screen = std::make_shared<KRChatMsgSearchViewController>();
  screen->peerId = "20002";
  screen->conversation = manager->getAndCreateConversationByUserId("20002");
  (void)screen->view();
  screen->searchBar->setText("needle");
  screen->doSearchAction();
  EXPECT_TRUE(screen->searchedChatMsgArr.empty()) << "the store answers later, on the main queue";
  // Bounded: fails instead of hanging when a page never arrives.
  ASSERT_TRUE(base::MainQueue::shared().runFor(10, [&] { return screen->searchedChatMsgArr.size() == 50; }));
  screen->findMoreAction();
  ASSERT_TRUE(base::MainQueue::shared().runFor(10, [&] { return screen->searchedChatMsgArr.size() == 75; }));
  EXPECT_TRUE(screen->findMoreBtn->isEnabled());
  EXPECT_FALSE(screen->nextMsgInfo);
  for (size_t i = 0; i < 75; ++i)
    EXPECT_EQ(screen->searchedChatMsgArr[i]->msgBody(), std::optional<std::string>("needle " + std::to_string(75 - i)));

  // A search whose screen is gone by the time the store answers does nothing.
  std::weak_ptr<KRChatMsgSearchViewController> weak = screen;
  screen->doSearchAction();
  screen.reset();
  EXPECT_TRUE(weak.expired());
  base::MainQueue::shared().runFor(0.3);
}

}  // namespace
}  // namespace parlix
