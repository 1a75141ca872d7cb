// The contacts tab against the local service: the stored follows become the
// A–Z list, the search overlay filters them, a swipe unfollows at the
// service, and a refused unfollow is undone on screen.

#include "contacts/ContactMainViewController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Model/KRConversationInfo.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "contacts/ContactItemMainCell.h"
#include "contacts/test/ContactsServiceTest.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix::test {
namespace contact_main_view_controller_e2e_test {

class ContactMainViewControllerTest : public ContactsServiceTest {
 protected:
  // The tab as the fourth root of the tab bar, selected.
  void open() {
    screen = std::make_shared<ContactMainViewController>();
    tab = std::make_shared<KRTabBarViewController>();
    tab->viewControllers = {std::make_shared<ui::ViewController>(), std::make_shared<ui::ViewController>(),
                            std::make_shared<ui::ViewController>(), screen, std::make_shared<ui::ViewController>()};
    showInNavigation(tab);
    tab->tabBar()->selectIndex(ContactMainViewController::kTabIndex);
    driver.settle();
    ASSERT_TRUE(screen->isViewLoaded());
  }
  // The names of each section, in order.
  std::vector<std::vector<std::string>> sections() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& list : screen->indexAllContacts) {
      out.emplace_back();
      for (const auto& u : list) out.back().push_back(u->nickName().value_or(""));
    }
    return out;
  }
  // The row of a listed name, scrolled into view.
  std::shared_ptr<ContactItemMainCell> cellOf(const std::string& name) {
    auto table = screen->contactsTableView;
    for (size_t s = 0; s < screen->indexAllContacts.size(); ++s)
      for (size_t r = 0; r < screen->indexAllContacts[s].size(); ++r) {
        if (screen->indexAllContacts[s][r]->nickName() != name) continue;
        const ui::IndexPath path{int(s), int(r)};
        table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::None, false);
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<ContactItemMainCell>(table->cellForRowAtIndexPath(path));
      }
    return nullptr;
  }
  ui::IndexPath pathOf(const std::string& uid) const {
    for (size_t s = 0; s < screen->indexAllContacts.size(); ++s)
      for (size_t r = 0; r < screen->indexAllContacts[s].size(); ++r)
        if (screen->indexAllContacts[s][r]->uid == uid) return {int(s), int(r)};
    ADD_FAILURE() << uid << " is not listed";
    return {};
  }
  bool waitListed(size_t n) {
    return waitFor([&] { return screen->allContacts.size() == n; });
  }

  std::shared_ptr<ContactMainViewController> screen;
  std::shared_ptr<KRTabBarViewController> tab;
};

TEST_F(ContactMainViewControllerTest, ListsTheStoredFollowingsUnderTheirLettersWithOtherLast) {
  open();
  EXPECT_TRUE(driver.isShowing("通讯录(5)"));
  EXPECT_EQ(screen->allIndexKeys, (std::vector<std::string>{"A", "B", "L", "Z", "#"}));
  EXPECT_EQ(sections(), (std::vector<std::vector<std::string>>{{"alice"}, {"Bob"}, {"李四"}, {"张三"}, {"9号"}}));
  EXPECT_EQ(screen->contactsTableView->sectionIndexTitles(),
            (std::vector<std::string>{"{search}", "A", "B", "L", "Z", "#"}));
  // The mark shows exactly for followings who do not follow back, and the
  // name then stops short of it.
  struct Row {
    const char* name;
    bool marked;
  };
  for (const Row& row : {Row{"张三", false}, Row{"alice", false}, Row{"李四", true}, Row{"9号", true}}) {
    SCOPED_TRACE(row.name);
    auto cell = cellOf(row.name);
    ASSERT_TRUE(cell);
    cell->layoutIfNeeded();
    EXPECT_EQ(!cell->waitforConfirmImageView->isHidden(), row.marked);
    if (row.marked) EXPECT_LE(cell->nameLabel->frame().maxX(), cell->waitforConfirmImageView->frame().minX());
  }
  screen->contactsTableView->setContentOffset({0, -screen->contactsTableView->contentInset().top});
  driver.settle();
  for (const char* entry : {"新的朋友", "我的群组", "我的联盟"}) EXPECT_TRUE(driver.isShowing(entry)) << entry;
  screenshot("contacts_tab");

  // The index's search symbol changes no section; a letter goes to its section.
  EXPECT_EQ(screen->tableViewSectionForSectionIndexTitle(*screen->contactsTableView, "{search}", 0), -1);
  EXPECT_EQ(screen->tableViewSectionForSectionIndexTitle(*screen->contactsTableView, "L", 3), 2);
}

TEST_F(ContactMainViewControllerTest, NobodyFollowedLeavesOneBlankSectionAndAForeignUpdateChangesNothing) {
  open();
  // An update for a record object the list does not hold (same uid, other
  // object) changes nothing.
  auto stranger = std::make_shared<KRUserInfo>();
  stranger->setUserInfoByJsonDic({{"id", "20002"}, {"name", "Aaron"}});
  screen->contactsManagerUpdated(stranger);
  EXPECT_EQ(screen->allIndexKeys, (std::vector<std::string>{"A", "B", "L", "Z", "#"}));

  for (const auto& u : std::vector<std::shared_ptr<KRUserInfo>>(contacts_->getContacts())) contacts_->delFollowingContact(u);
  ASSERT_TRUE(waitListed(0));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("通讯录(0)"));
  EXPECT_EQ(screen->contactsTableView->numberOfSections(), 1);
  EXPECT_EQ(screen->contactsTableView->numberOfRowsInSection(0), 0);
  EXPECT_EQ(screen->contactsTableView->sectionIndexTitles(), std::vector<std::string>{"{search}"});
  EXPECT_TRUE(screen->tableViewViewForHeaderInSection(*screen->contactsTableView, 0)->subviews().empty())
      << "a plain header";
}

TEST_F(ContactMainViewControllerTest, AFollowMadeElsewhereShowsWithoutARefresh) {
  open();
  auto followed = call([&](int32_t tag) { return engine_->addFollowingWithUid("20007", tag, nullptr); });
  ASSERT_TRUE(followed.reply);
  auto wang = std::make_shared<KRUserInfo>();
  wang->setUserInfoByJsonDic({{"id", "20007"}, {"name", "王五"}});
  contacts_->addFollowingContact(wang);
  ASSERT_TRUE(waitListed(6));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("通讯录(6)"));
  EXPECT_EQ(screen->allIndexKeys, (std::vector<std::string>{"A", "B", "L", "W", "Z", "#"}));
}

TEST_F(ContactMainViewControllerTest, ASwipeUnfollowsAtTheServiceAndARefusedOneComesBack) {
  open();
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  const int before = me->friendsCount;

  screen->tableViewCommitEditingStyle(*screen->contactsTableView, ui::TableViewCellEditingStyle::Delete,
                                      pathOf("20006"));
  ASSERT_TRUE(waitListed(4));
  EXPECT_EQ(engine_->userInfo()->friendsCount, before - 1);
  EXPECT_TRUE(waitFor([&] { return !host_->store().isFollowing(kMe, "20006"); }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("通讯录(4)"));
  EXPECT_FALSE(driver.isShowing("Bob"));

  // The service is gone: the unfollow is refused, so the row, the count and
  // the following come back, and the user hears why.
  stopService();
  screen->tableViewCommitEditingStyle(*screen->contactsTableView, ui::TableViewCellEditingStyle::Delete,
                                      pathOf("20005"));
  ASSERT_TRUE(waitListed(3));
  ASSERT_TRUE(waitFor([&] { return screen->allContacts.size() == 4 && !alertMessages().empty(); }));
  driver.settle();
  EXPECT_TRUE(contacts_->getContactByUserId("20005"));
  EXPECT_EQ(engine_->userInfo()->friendsCount, before - 1);
  EXPECT_TRUE(driver.isShowing("李四"));
  EXPECT_TRUE(driver.isShowing("通讯录(4)"));
}

TEST_F(ContactMainViewControllerTest, TheNewFriendsBadgeShowsOnTheEntryAndTheTabItem) {
  open();
  auto& messages = KRMsgManager::shareInstance();
  auto notices = messages.getConversationByUserId("4");
  if (!notices) {
    notices = KRConversationInfo::initWithUser("4", "新的朋友");
    messages.insertConversation(notices);
  }
  auto itemBadge = tab->tabBar()->items().at(ContactMainViewController::kTabIndex)->badgeView;
  struct Case {
    int unread;
    const char* shown;  // "" hidden
  } cases[] = {{150, "99+"}, {7, "7"}, {0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unread);
    notices->unreadedNum = c.unread;
    screen->conversationUnreadedNumChange(notices);
    for (const auto& badge : {screen->badgeView, itemBadge}) {
      EXPECT_EQ(badge->isHidden(), std::string(c.shown).empty());
      if (!badge->isHidden()) EXPECT_EQ(badge->text(), c.shown);
    }
    if (c.unread == 150) screenshot("contacts_tab_badge");
  }
  // Another conversation's count is not the new friends'.
  auto other = KRConversationInfo::initWithUser("20002", "张三");
  other->unreadedNum = 3;
  screen->conversationUnreadedNumChange(other);
  EXPECT_TRUE(screen->badgeView->isHidden());
}

TEST_F(ContactMainViewControllerTest, TheSearchFindsByNamePinyinInitialsAndARemarkedContactsOwnName) {
  contacts_->getContactByUserId("20006")->setMark("Boss");
  open();
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(screen->searchBar)));
  ASSERT_TRUE(screen->contactsSearchVc);
  auto search = screen->contactsSearchVc;
  ASSERT_TRUE(search->searchBar->isFirstResponder());
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& u : search->results) out.push_back(u->nickName().value_or(""));
    return out;
  };
  const struct {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"zs", {"张三"}},       // initials
      {"ZHANG", {"张三"}},    // contained pinyin, any case
      {"boss", {"Boss"}},     // the remark
      {"bob", {"Boss"}},      // a remarked contact's own nickname
      {"li", {"alice", "李四"}},
      {"nobody", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    search->searchBar->setText("");
    search->searchBar->becomeFirstResponder();
    driver.typeText(c.text);
    driver.settle();
    EXPECT_EQ(names(), c.found);
    EXPECT_EQ(search->noResultTipLabel->isHidden(), !c.found.empty());
    if (std::string(c.text) == "zs") screenshot("contacts_search");
  }
  // Blanks only: neither the list nor the no-result text.
  search->searchBar->setText("   ");
  search->doSearchAction();
  EXPECT_TRUE(search->tableView->isHidden());
  EXPECT_TRUE(search->noResultTipLabel->isHidden());

  // A result opens the profile on the tab's stack; Cancel closes the overlay.
  search->searchBar->setText("zs");
  search->doSearchAction();
  search->tableViewDidSelectRowAtIndexPath(*search->tableView, {0, 0});
  driver.settle();
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->className(), "PersonalProfileViewController");
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kProfile)->uid, "20002");
  nav->popViewController(false);
  driver.settle();
  search->cancelButtonClicked(*search->searchBar);
  driver.settle();
  EXPECT_FALSE(search->view()->superview());
  EXPECT_FALSE(driver.isShowing(ContactsSearchViewController::kNoResultText));
}

TEST_F(ContactMainViewControllerTest, EntriesOpenTheirScreens) {
  open();
  const struct {
    const char* tap;
    const char* screen;
    bool hidesTabBar;
  } cases[] = {
      {"添加", "AddContactsEntryViewController", true},
      {"新的朋友", "KRSysNotifyVc", true},
      {"我的群组", "MineGroupViewController", false},
      {"我的联盟", "MineGroupViewController", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tap);
    ASSERT_TRUE(driver.tap(c.tap));
    driver.settle();
    ASSERT_TRUE(topPlaceholder());
    EXPECT_EQ(topPlaceholder()->className(), c.screen);
    EXPECT_EQ(topPlaceholder()->hidesBottomBarWhenPushed(), c.hidesTabBar);
    if (std::string(c.tap) == "新的朋友") EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kSysNotify)->uid, "4");
    if (std::string(c.tap) == "我的联盟") EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kMineGroup)->groupType, 1);
    nav->popToRootViewController(false);
    driver.settle();
  }
}

}  // namespace contact_main_view_controller_e2e_test
}  // namespace parlix::test
