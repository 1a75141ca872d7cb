// The chat screen open on a signed-in client against the local service:
// what the user sends goes from sending to sent in its row, and what the
// other account sends appends with its headers and names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "testing/ui/Screenshots.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "chat/ChatViewController.h"
#include "chat/test/ChatServiceTest.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "service/Gateway.h"
#include "testing/ServiceTestSupport.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace chat_view_controller_e2e_test {

// Sign-in goes by account number, while the store, folders and item senders go by uid, so each
// pair must stay together as SetUp registers it.
constexpr const char* kAccountA = "13900000061";
constexpr const char* kUidA = "30061";
constexpr const char* kAccountB = "13900000062";
constexpr const char* kUidB = "30062";
constexpr const char* kAccountC = "13900000063";
constexpr const char* kUidC = "30063";

// Starts the local service with three accounts and one group but signs nobody in. Each test does
// that itself, so a test can deliver items before the client connects.
class ChatEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("chat", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"},
                               {kAccountC, "pass-c", kUidC, "Carol"}},
                      [this](service::ServiceStore& store) {
                        // The tests build the group's peer id and folder from this id, so it has
                        // to be kept when the store is filled.
                        groupId_ = store.createGroup(kUidA, {{"name", "Team"}});
                        ASSERT_TRUE(store.addMember(groupId_, kUidB));
                        ASSERT_TRUE(store.addMember(groupId_, kUidC));
                      });
  }
  // Waits for the message database as well as the sign-in. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE because a failed ASSERT here returns from this helper only.
  void signInA() {
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  void open(const std::string& peer, const std::string& name) { openChat(peer, name); }

  // Hands the item straight to the gateway, so the other accounts need no client of their own. The
  // recipient is written into the item and also passed to the delivery; for a group it is "G" plus
  // the group id, not a uid.
  void deliverFrom(const std::string& from, const std::string& folder, const std::string& toUid,
                   const std::string& text) {
    wire::Meta item = service::test::typedTextItem("", text);
    item.set_content(text);
    item.set_from(from);
    item.set_to(toUid);
    host_->gateway().deliverItem(folder, toUid, item);
  }

  // Lays the table out first so that the cell reflects the current rows. The result is null when
  // the row has no cell of this class.
  std::shared_ptr<ChatMsgBaseCell> cellAt(int row) {
    chat->tableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<ChatMsgBaseCell>(chat->tableView->cellForRowAtIndexPath({0, row}));
  }

  std::string groupId_;
};

TEST_F(ChatEndToEndTest, SentRowGoesFromSendingToSentAndRepliesAppend) {
  ASSERT_NO_FATAL_FAILURE(signInA());
  open(kUidB, "Bob");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("hello Bob"));
  ASSERT_TRUE(driver.pressReturn());
  // The queued work runs before the interface settles, so the row already exists when the count is
  // checked.
  env_.runUntilIdle();
  driver.settle();
  ASSERT_EQ(chat->allMessages.size(), 1u);
  auto sent = chat->allMessages[0];
  EXPECT_TRUE(sent->isSender);
  // How far the send got by now depends on the network; the end state is fixed.
  ASSERT_TRUE(waitTicking([&] { return (sent->msgStatus & KRMsgItemInfo::kStatusSent) != 0; }));
  driver.settle();
  // The cell is fetched only after the status change has settled, and the cast proves that the row
  // is drawn as the user's own message.
  auto mine = std::dynamic_pointer_cast<MyChatMsgCell>(cellAt(0));
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->sendingIndicator->isHidden());
  EXPECT_TRUE(mine->sendfailBtn->isHidden());

  // The folder is named from Alice's side, her uid first: "30061-conv-30062".
  deliverFrom(kUidB, std::string(kUidA) + "-conv-" + kUidB, kUidA, "hi Alice");
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 2; }));
  driver.settle();
  auto received = chat->allMessages[1];
  EXPECT_FALSE(received->isSender);
  EXPECT_EQ(received->msgBody(), std::optional<std::string>("hi Alice"));
  auto other = std::dynamic_pointer_cast<OthersChatMsgCell>(cellAt(1));
  ASSERT_TRUE(other);
  // The message model was checked above; this looks at the label inside the bubble, so a row that
  // is stored but drawn wrongly also fails.
  auto label = std::dynamic_pointer_cast<ui::Label>(other->msgContainerView->viewWithTag(100));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "hi Alice");
}

TEST_F(ChatEndToEndTest, GroupChatWithSeveralRunsShowsNamesAndIsPhotographed) {
  // The other members wrote while Alice was away; their items come with her sign-in.
  const std::string peer = "G" + groupId_;
  // The group folder also starts with the reader's uid, and both senders deliver to this one
  // folder.
  const std::string folder = std::string(kUidA) + "-grou-G$" + groupId_ + "$1";
  // The order matters: Bob, Bob, Carol makes two runs, which the name checks at the end rely on.
  deliverFrom(kUidB, folder, peer, "大家好，我是 Bob。");
  deliverFrom(kUidB, folder, peer, "今天下午三点开会，记得带上材料。");
  deliverFrom(kUidC, folder, peer, "收到 [微笑]");
  ASSERT_NO_FATAL_FAILURE(signInA());
  open(peer, "Team");
  ASSERT_TRUE(waitTicking([&] { return chat->allMessages.size() == 3; })) << chat->allMessages.size();
  driver.settle();
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("好的，我准时到。"));
  ASSERT_TRUE(driver.pressReturn());
  // The size is tested first, so index 3 is read only once the fourth message exists.
  ASSERT_TRUE(waitTicking([&] {
    return chat->allMessages.size() == 4 && (chat->allMessages[3]->msgStatus & KRMsgItemInfo::kStatusSent) != 0;
  }));
  driver.settle();
  // Ending the edit puts the keyboard away, and settling lets the layout finish before the rows
  // are read and the picture is taken.
  chat->view()->endEditing(true);
  driver.settle();
  EXPECT_TRUE(chat->allMessages[0]->showTime);
  // Rows 0 and 2 open a run and carry a name; row 1 continues Bob's run and has none.
  EXPECT_TRUE(cellAt(0)->msgContainerView->viewWithTag(ChatViewController::kTagNameLabel));
  EXPECT_FALSE(cellAt(1)->msgContainerView->viewWithTag(ChatViewController::kTagNameLabel));
  EXPECT_TRUE(cellAt(2)->msgContainerView->viewWithTag(ChatViewController::kTagNameLabel));

  uitest::keepScreenshot(driver, "chat_group_runs");
}

}  // namespace
}  // namespace parlix
