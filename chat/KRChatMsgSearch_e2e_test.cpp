// The chat-history search on a signed-in client against the local service:
// the group's member list comes live from the service (and from the reply
// cache afterwards), a member's name finds that member's messages, 120
// matches page in as 50, 49 and 21 rows, and a chosen row opens the chat at it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRSearchBar.h"
#include "chat/ChatViewController.h"
#include "chat/KRChatMsgSearchViewController.h"
#include "chat/KRChatSearchManageVc.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "chat/test/ChatServiceTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "service/Gateway.h"
#include "testing/ServiceTestSupport.h"
#include "testing/ui/ScrollDriver.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_chat_msg_search_e2e_test {

constexpr const char* kAccountA = "13900000071";
constexpr const char* kUidA = "30071";
constexpr const char* kAccountB = "13900000072";
constexpr const char* kUidB = "30072";
constexpr const char* kAccountC = "13900000073";
constexpr const char* kUidC = "30073";

// Fixture with one group of three accounts, in which Alice is the signed-in client and the other
// two only send. The screen is built by the test, not here, so it stays null until then.
class ChatSearchEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    startWithAccounts("chatsearch", {{kAccountA, "pass-a", kUidA, "Alice"}, {kAccountB, "pass-b", kUidB, "Bob"},
                                     {kAccountC, "pass-c", kUidC, "Carol"}},
                      [this](service::ServiceStore& store) {
                        // The store assigns the group id, so it is kept for building folder names
                        // and peer ids later. Alice, as creator, counts as a member alongside the
                        // two added below, giving the three the test waits for.
                        groupId_ = store.createGroup(kUidA, {{"name", "Team"}});
                        ASSERT_TRUE(store.addMember(groupId_, kUidB));
                        ASSERT_TRUE(store.addMember(groupId_, kUidC));
                      });
  }
  void TearDown() override {
    screen.reset();
    ChatServiceTest::TearDown();
  }

  // Puts a message straight into Alice's folder for the group, whoever the sender is. With group
  // id 7 the folder is "30071-grou-G$7$1" and the peer is "G7". No sender has to sign in.
  void deliverFrom(const std::string& from, const std::string& text) {
    const std::string folder = std::string(kUidA) + "-grou-G$" + groupId_ + "$1";
    wire::Meta item = service::test::typedTextItem("", text);
    item.set_content(text);
    item.set_from(from);
    item.set_to("G" + groupId_);
    host_->gateway().deliverItem(folder, "G" + groupId_, item);
  }

  // The limit of 500 lies well above the 123 messages delivered, so the count is not cut short.
  size_t storedCount() {
    return manager_->getLocalLatestMessagesForUserId("G" + groupId_, 500).size();
  }

  // Reads the pointer afresh on each call and may return null before a search has been opened, so
  // callers check it before the first dereference.
  std::shared_ptr<KRChatMsgSearchViewController> search() const { return screen->chatMsgSearchVc; }

  std::string groupId_;
  std::shared_ptr<KRChatSearchManageVc> screen;
};

TEST_F(ChatSearchEndToEndTest, MemberNamePagesFiftyFortyNineTwentyOneAndOpensTheChosenMessage) {
  // Bob's 120 messages and a few of Carol's wait for Alice's sign-in.
  for (int i = 1; i <= 120; ++i) deliverFrom(kUidB, "report " + std::to_string(i));
  // Sent after Bob's, so these are the newest in the group: if the sender filter let them through,
  // "noise 3" would head the results instead of "report 120".
  for (int i = 1; i <= 3; ++i) deliverFrom(kUidC, "noise " + std::to_string(i));
  ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
  ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  // 120 + 3 = 123. Searching before all are stored would make the page sizes depend on timing.
  ASSERT_TRUE(waitTicking([&] { return storedCount() == 123; })) << storedCount();

  auto group = std::make_shared<KRGroupInfo>();
  // The gid is passed as a number, so groupId_ must be numeric or std::stoll throws; the peer id
  // keeps the "G" prefix.
  group->setGroupInfoByDic({{"gid", std::stoll(groupId_)}, {"name", "Team"}, {"cat1", 1}});
  manager_->setLocalGroupsCat({group});
  screen = std::make_shared<KRChatSearchManageVc>();
  screen->peerId = "G" + groupId_;
  screen->conversation = manager_->getAndCreateConversationByUserId(screen->peerId);
  screen->groupInfo = group;
  showOnStack(screen);

  // The member list is asked of the service (nothing cached yet).
  ASSERT_TRUE(driver.tap(screen->searchBar->searchField()));
  driver.settle();
  ASSERT_TRUE(search());
  // The list must be complete before typing, because the name "Bob" is turned into a uid through
  // it.
  ASSERT_TRUE(waitTicking([&] { return search()->groupMembers.size() == 3; })) << search()->groupMembers.size();

  ASSERT_TRUE(driver.tap(search()->searchBar->searchField()));
  ASSERT_TRUE(driver.typeText("Bob"));
  ASSERT_TRUE(driver.pressReturn());
  ASSERT_TRUE(waitTicking([&] { return !search()->searchedChatMsgArr.empty(); }));
  driver.settle();
  // The bodies read "report N" and never contain "Bob", so the hits come from the sender, not from
  // matching text.
  EXPECT_EQ(search()->searchSenderUid, std::optional<std::string>(kUidB));
  EXPECT_EQ(search()->searchedChatMsgArr.size(), 50u);
  EXPECT_EQ(search()->tableView->tableFooterView(), search()->footView);

  std::vector<size_t> pages{search()->searchedChatMsgArr.size()};
  for (int page = 0; page < 2; ++page) {
    // The array accumulates pages, so each page's size is the growth since this value: 99 - 50 =
    // 49, then 120 - 99 = 21.
    const size_t before = search()->searchedChatMsgArr.size();
    // Scrolling by the whole content height reaches the footer, where the button must be visible
    // to be tapped.
    uitest::ScrollDriver(driver).scrollBy(search()->tableView, {0, search()->tableView->contentSize().height});
    driver.settle();
    ASSERT_TRUE(driver.tap(search()->findMoreBtn));
    ASSERT_TRUE(waitTicking([&] { return search()->searchedChatMsgArr.size() > before; }));
    driver.settle();
    pages.push_back(search()->searchedChatMsgArr.size() - before);
  }
  EXPECT_EQ(pages, (std::vector<size_t>{50, 49, 21}));
  EXPECT_FALSE(search()->tableView->tableFooterView());
  // Each of Bob's messages once, newest first.
  std::set<std::string> bodies;
  for (const auto& m : search()->searchedChatMsgArr) {
    EXPECT_EQ(m->senderUserId, std::optional<std::string>(kUidB));
    bodies.insert(m->msgBody().value_or(""));
  }
  // A set hides repeats, but the pages also add up to 120, so 120 distinct bodies means no row
  // appears twice.
  EXPECT_EQ(bodies.size(), 120u);
  EXPECT_EQ(search()->searchedChatMsgArr.front()->msgBody(), std::optional<std::string>("report 120"));

  // Row 60 (on the second page) opens the chat at that message.
  auto chosen = search()->searchedChatMsgArr[60];
  // Rows count from zero: the first page fills 0 to 49 and the second 50 to 98, so 60 is a row
  // that only paging could load.
  uitest::ScrollDriver scroll(driver);
  ASSERT_TRUE(scroll.tapRow(search()->tableView, ui::IndexPath{0, 60}));
  driver.settle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->chatViewType(), 1);
  EXPECT_EQ(chat->peerId, "G" + groupId_);
  EXPECT_EQ(chat->searchResultMsgItem, chosen);
  bool shown = false;
  // Compares ids rather than pointers, so a separate object for the same message still counts.
  for (const auto& m : chat->allMessages) shown = shown || m->msgId == chosen->msgId;
  EXPECT_TRUE(shown);

  // Back and searching again: the member list now comes from the reply cache.
  nav->popViewController(false);
  driver.settle();
  ASSERT_TRUE(driver.tap(search()->searchBar->cancelButton()));
  driver.settle();
  // Makes the two sources differ: a fresh answer would now list two members, while the kept reply
  // still lists three.
  ASSERT_TRUE(host_->store().removeMember(groupId_, kUidC));
  ASSERT_TRUE(driver.tap(screen->searchBar->searchField()));
  ASSERT_TRUE(waitTicking([&] { return search() && search()->groupMembers.size() == 3; }))
      << "the kept reply, not the service's new list";
}

}  // namespace
}  // namespace parlix
