// The search laid over a chat: cancelling closes a chat opened for the
// search alone, and leaves a normal chat open.
#include <gtest/gtest.h>

#include "chat/KRChatMsgSearchViewController.h"
#include "chat/test/ChatScreenTest.h"
#include "platform/ui/SearchBar.h"

namespace parlix::test {
namespace chat_view_controller_search_test {

class ChatSearchCancel : public ChatScreenTest {};

TEST_F(ChatSearchCancel, CancelClosesOnlyAChatOpenedForTheSearch) {
  for (int viewType : {3, 0}) {
    SCOPED_TRACE(viewType);
    open("20002", "Peer", viewType);
    if (viewType == 0) chat->beginSearchChatMSgWithSendedString(std::nullopt);
    env_.advance(0.5);
    driver.settle();
    auto search = chat->chatMsgSearchVc;
    ASSERT_TRUE(search && search->searchBar);
    ASSERT_TRUE(driver.tap(search->searchBar->cancelButton()));
    env_.advance(0.5);
    driver.settle();
    EXPECT_EQ(nav->topViewController() == chat, viewType == 0);
    EXPECT_FALSE(chat->chatMsgSearchVc);
    nav->popToRootViewController(false);
    driver.settle();
  }
}

}  // namespace chat_view_controller_search_test
}  // namespace parlix::test
