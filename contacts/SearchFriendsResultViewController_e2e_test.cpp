// The user search against the local service: a number written differently
// from the account's still finds it, the own number is refused however it is
// written, a miss says so, and a result opens the profile to follow from.

#include "contacts/SearchFriendsResultViewController.h"

#include <gtest/gtest.h>

#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/KRTabBarView.h"
#include "contacts/ContactMainViewController.h"
#include "contacts/test/ContactsServiceTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/PullToRefreshView.h"
#include "testing/FeatureScreens.h"

namespace parlix::test {
namespace search_friends_result_view_controller_e2e_test {

// Holds the screen under test and drives it through its own field and delegate methods. Results
// are read from usersInfo and messages from the visible alerts. Both can outlive a search, so a
// test empties them before the next one.
class SearchFriendsResultTest : public ContactsServiceTest {
 protected:
  void open(const std::string& text) {
    screen = std::make_shared<SearchFriendsResultViewController>();
    screen->setSearchText(text);
    showInNavigation(std::make_shared<ui::ViewController>());
    nav->pushViewController(screen, false);
    driver.settle();
  }
  // Types a new query and presses Search; waits for the reply when one is due.
  void search(const std::string& text, bool expectReply = true) {
    // typeText() is given no field, so the focus decides where the keys go, and the last query
    // must not be left in it.
    screen->searchView->setText("");
    screen->searchView->becomeFirstResponder();
    driver.typeText(text);
    screen->searchButtonClicked(*screen->searchView);
    // Either a user or an alert ends the wait, so leftovers of an earlier search would end it at
    // once. The ASSERT returns from this helper alone; callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    if (expectReply) ASSERT_TRUE(waitFor([&] { return !screen->usersInfo.empty() || !alertMessages().empty(); }));
    driver.settle();
  }
  std::vector<std::string> uids() const {
    std::vector<std::string> out;
    for (const auto& u : screen->usersInfo) out.push_back(u->uid.value_or(""));
    return out;
  }
  void dismissAlerts() {
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    driver.settle();
  }

  std::shared_ptr<SearchFriendsResultViewController> screen;
};

TEST_F(SearchFriendsResultTest, FindsByNumberOrIdHoweverWrittenAndRefusesTheOwnNumber) {
  open("");
  EXPECT_TRUE(screen->searchView->isFirstResponder());
  // The fixture numbers the accounts from 13800000002 for 20002 up to 13800000007 for 20007, so
  // "+86 138 0000 0007" has to lose its prefix and spaces to match. 20001 with 13800000001 is the
  // signed-in user. `sent` tells search() whether a reply is due.
  const struct {
    const char* text;
    std::vector<std::string> found;
    const char* alert;  // "" none
    bool sent;
  } cases[] = {
      {"+86 138 0000 0007", {"20007"}, "", true},
      {"138-0000-0002", {"20002"}, "", true},
      {"20003", {"20003"}, "", true},
      {"13900000000", {}, "无法找到该用户，请检查输入是否正确后再试", true},
      {"+86 13800000001", {}, "您找的是你自己！", false},
      {"20001", {}, "您找的是你自己！", false},
      {"   ", {}, "号码不能为空", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Without this the wait in search() could pass on the last case's users, and a refused case
    // could still list them.
    screen->usersInfo.clear();
    ASSERT_NO_FATAL_FAILURE(search(c.text, c.sent));
    EXPECT_EQ(uids(), c.found);
    if (std::string(c.alert).empty()) EXPECT_TRUE(alertMessages().empty());
    else EXPECT_EQ(alertMessages(), std::vector<std::string>{c.alert});
    if (std::string(c.text) == "13900000000") screenshot("user_search_not_found");
    dismissAlerts();
    if (!c.found.empty()) EXPECT_TRUE(driver.isShowing(screen->usersInfo[0]->nickName().value_or("")));
  }
  screen->usersInfo.clear();
  ASSERT_NO_FATAL_FAILURE(search("+86 138 0000 0007"));
  screenshot("user_search_result");
  EXPECT_FALSE(screen->loadMore->isShown()) << "one page: the cursor is -1";
  screen->tableViewDidSelectRowAtIndexPath(*screen->tableView, {0, 0});
  driver.settle();
  // SetUp() reset the screen factories, so the profile comes up as a placeholder that keeps its
  // arguments for the checks below.
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->className(), "PersonalProfileViewController");
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kProfile)->uid, "20007");
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kProfile)->sourceType, "friend_find");
}

TEST_F(SearchFriendsResultTest, AResultOpensItsProfileWhoseFollowReachesTheServiceAndTheTab) {
  installProfileScreensForFlow();
  auto contactsTab = std::make_shared<ContactMainViewController>();
  auto tab = std::make_shared<KRTabBarViewController>();
  // Contacts is fourth of the five tabs, the place kTabIndex has to select below.
  tab->viewControllers = {std::make_shared<ui::ViewController>(), std::make_shared<ui::ViewController>(),
                          std::make_shared<ui::ViewController>(), contactsTab,
                          std::make_shared<ui::ViewController>()};
  showInNavigation(tab);
  tab->tabBar()->selectIndex(ContactMainViewController::kTabIndex);
  driver.settle();
  // The five that people() marks as followed, 20002 to 20006; 20007 is the one left to add.
  ASSERT_TRUE(waitFor([&] { return contactsTab->allContacts.size() == 5; }));
  screen = std::make_shared<SearchFriendsResultViewController>();
  screen->setSearchText("");
  nav->pushViewController(screen, false);
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(search("+86 138 0000 0007"));
  ASSERT_TRUE(driver.tap("王五"));
  driver.settle();
  ASSERT_EQ(nav->topViewController()->className(), "PersonalProfileViewController");
  ASSERT_TRUE(waitFor([&] { return driver.isShowing("王五") && driver.isShowing("添加到联系人"); }))
      << "loaded by its uid";
  // Kept so that the later comparison is with a live object: a new screen cannot have its address.
  auto page = nav->topViewController();
  screenshot("profile_not_followed");

  // Adding asks for a greeting first; sending it follows.
  ASSERT_TRUE(driver.tap("添加到联系人"));
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  // The service's own store is asked first, then the page, then the tab: they learn of the follow
  // at different times, hence a wait for each.
  ASSERT_TRUE(waitFor([&] { return host_->store().isFollowing(kMe, "20007"); }));
  ASSERT_TRUE(waitFor([&] { return driver.isShowing("聊天"); }));
  screenshot("profile_followed");
  EXPECT_TRUE(alertMessages().empty());
  ASSERT_TRUE(waitFor([&] { return contactsTab->allContacts.size() == 6; })) << "the tab lists the new following";

  // Deleting from the page takes the following back off the service and the
  // tab, and leaves the page.
  driver.settle();
  ASSERT_TRUE(driver.tap("更多"));
  driver.settle();
  ASSERT_TRUE(driver.tapActionSheetButton("删除好友"));
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  ASSERT_TRUE(waitFor([&] { return !host_->store().isFollowing(kMe, "20007"); }));
  ASSERT_TRUE(waitFor([&] { return contactsTab->allContacts.size() == 5 && nav->topViewController() != page; }));

  // Refused: the page keeps its button and says why.
  ASSERT_TRUE(host_->store().addToBlacklist("20007", kMe));
  driver.settle();
  // The deletion left the result list on top, so the same row can be tapped again.
  ASSERT_TRUE(driver.tap("王五"));
  driver.settle();
  ASSERT_TRUE(waitFor([&] { return driver.isShowing("添加到联系人"); }));
  ASSERT_TRUE(driver.tap("添加到联系人"));
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  ASSERT_TRUE(waitFor([&] { return !alertMessages().empty(); }));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"你在用户黑名单中，添加失败"});
  dismissAlerts();
  EXPECT_TRUE(driver.isShowing("添加到联系人"));
  EXPECT_FALSE(contacts_->getContactByUserId("20007"));
}

// 0 and -1 end the paging; so does a cursor the 32-bit page cannot carry,
// which would otherwise wrap into another page.
TEST_F(SearchFriendsResultTest, ACursorOfZeroMinusOneOrBeyondAPageAsksForNothingMore) {
  open("20003");
  screen->usersInfo.clear();
  ASSERT_NO_FATAL_FAILURE(search("20003"));
  ASSERT_EQ(uids(), std::vector<std::string>{"20003"});
  // The last cursor is 8589934592, whose low 32 bits are all 0; cut to 32 bits it would become 0.
  for (int64_t cursor : {int64_t(0), int64_t(-1), int64_t(1) << 33}) {
    SCOPED_TRACE(cursor);
    screen->nextCursor = cursor;
    // Shown by hand, so that finding it hidden afterwards proves loadMoreData() did it.
    screen->loadMore->setShown(true);
    screen->loadMoreData();
    // Lets a request, had one been made, run its course before the list is checked.
    env_.runUntilIdle();
    EXPECT_FALSE(screen->loadMore->isShown());
    EXPECT_EQ(uids(), std::vector<std::string>{"20003"}) << "nothing was asked for";
  }
}

}  // namespace search_friends_result_view_controller_e2e_test
}  // namespace parlix::test
