// The chat screen on the real queues (no mock time): received messages are
// saved on the manager's background queue and handed to the open screen on
// the main queue; a send's result from the SDK's thread reaches its row.
#include <gtest/gtest.h>

#include <thread>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "chat/ChatViewController.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace chat_view_controller_threads_test {

// The test body plays the main thread: work posted to the main queue runs only while runFor pumps
// it, so each step that should change the screen is followed by a pump with a time limit. Three
// messages come in, one goes out, and the result of the send is then reported from another thread.
TEST(ChatViewControllerThreadsTest, ReceivedAndSentMessagesReachTheOpenScreenOnTheMainQueue) {
  // Declared first, so it is destroyed last, after the screen, the navigation controller and the
  // window.
  test::RealQueueAccount account;
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();
  auto chat = ChatViewController::make("20002", std::string("Peer"), std::nullopt);
  auto nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
  auto window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController(chat, false);
  base::MainQueue::shared().runFor(0.2);

  auto conversation = manager->getAndCreateConversationByUserId("20002");
  // Sender and peer are the same user, as in a one-to-one chat where the other side writes. Each
  // message gets its own id and a time one second after the one before.
  for (int i = 0; i < 3; ++i) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = manager->getMsgId();
    m->peerUserId = "20002";
    m->senderUserId = "20002";
    m->msgType = KRMsgType::kText;
    m->setMsgBody("from the peer " + std::to_string(i));
    m->createTime = 1700000000 + i;
    manager->handleNewMsg(m, conversation);
  }
  manager->doHandleNewMsg();
  // Bounded: fails instead of hanging when the rows never arrive.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return chat->allMessages.size() == 3; }));
  EXPECT_EQ(chat->tableView->numberOfRowsInSection(0), static_cast<int>(chat->allMessages.size()));

  auto sent = manager->sendTextMsgWithBody("to the peer", conversation);
  ASSERT_TRUE(sent);
  // This is an assertion that stops the test, because the steps below read the last message and
  // row 3, which need the fourth message to be there.
  ASSERT_TRUE(base::MainQueue::shared().runFor(10, [&] { return chat->allMessages.size() == 4; }));
  // The engine reports a send by tag, not by message, so the tag must be derived from the id of
  // the message just sent.
  auto tag = static_cast<int32_t>(KRMsgManager::tagForMsgId(sent->msgId));
  std::thread sdkThread([engine = account.engine, tag] {
    engine->onSendMsg(nullptr, tag, 1700000123, std::string("1-2-42"), std::nullopt);
  });
  // After the join the callback has returned, but what it posted to the main queue may still be
  // waiting, hence the pumps that follow.
  sdkThread.join();
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] {
    return (chat->allMessages.back()->msgStatus & KRMsgItemInfo::kStatusSent) != 0;
  }));
  // Layout is forced first so that the table has a cell to return. Rows count from zero, so the
  // sent message after three received ones is row 3; a null result just means another try.
  auto sentRow = [&] {
    chat->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<MyChatMsgCell>(chat->tableView->cellForRowAtIndexPath({0, 3}));
  };
  EXPECT_TRUE(base::MainQueue::shared().runFor(5, [&] {
    auto row = sentRow();
    return row && row->sendingIndicator->isHidden();
  }));
  EXPECT_FALSE(manager->msgIsInReSendQueue(sent));

  // The screen is taken down and the queue pumped once more while the account still exists, so
  // late work does not outlive it.
  nav->popViewController(false);
  window->setRootViewController(nullptr);
  base::MainQueue::shared().runFor(0.1);
}

}  // namespace
}  // namespace parlix
