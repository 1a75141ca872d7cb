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
#include "Utils/Contacts/AddContactsMixedCell.h"
#include "Utils/Contacts/ContactItemMainCell.h"
#include "contacts/FrequentWeiboFriends.h"
#include "data/WbUserInfo.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/AuthCodes.h"
#include "service/ApiServer.h"
#include "service/InviteRoutes.h"
#include "platform/ui/Button.h"
#include "contacts/test/ContactsServiceTest.h"
#include "testing/FeatureScreens.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix::test {
namespace contact_main_view_controller_e2e_test {

// Puts the screen into a five-root tab bar and finds its rows by name or uid. A test may prepare
// the store or the contacts first, but has to call open() before it uses the screen or a lookup.
class ContactMainViewControllerTest : public ContactsServiceTest {
 protected:
  // The tab as the fourth root of the tab bar, selected.
  void open() {
    // Both members are made anew here; until then they are null, and the helpers below dereference
    // screen unchecked.
    screen = std::make_shared<ContactMainViewController>();
    tab = std::make_shared<KRTabBarViewController>();
    // The screen's place in this list, index 3, has to agree with kTabIndex, since the selection
    // below and the badge test find the tab by that constant.
    tab->viewControllers = {std::make_shared<ui::ViewController>(), std::make_shared<ui::ViewController>(),
                            std::make_shared<ui::ViewController>(), screen, std::make_shared<ui::ViewController>()};
    showInNavigation(tab);
    tab->tabBar()->selectIndex(ContactMainViewController::kTabIndex);
    driver.settle();
    // A fatal assertion only leaves this helper, so callers wrap open() in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would run on with a view that never loaded.
    ASSERT_TRUE(screen->isViewLoaded());
  }
  // The names of each section, in order.
  std::vector<std::vector<std::string>> sections() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& list : screen->indexAllContacts) {
      out.emplace_back();
      // A user without a nickname counts as an empty string instead of being skipped, so the
      // number of rows stays true.
      for (const auto& u : list) out.back().push_back(u->nickName().value_or(""));
    }
    return out;
  }
  // The row of a listed name, scrolled into view.
  std::shared_ptr<ContactItemMainCell> cellOf(const std::string& name) {
    // Searches section by section and takes the first match, so a name used twice gives the upper
    // row. The result is null when nobody has the name or the row's cell is of another type;
    // callers assert on it.
    auto table = screen->contactsTableView;
    for (size_t s = 0; s < screen->indexAllContacts.size(); ++s)
      for (size_t r = 0; r < screen->indexAllContacts[s].size(); ++r) {
        if (screen->indexAllContacts[s][r]->nickName() != name) continue;
        const ui::IndexPath path{int(s), int(r)};
        // The scroll is not animated and the layout is forced, so the row is already in place when
        // its cell is asked for on the next line.
        table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::None, false);
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<ContactItemMainCell>(table->cellForRowAtIndexPath(path));
      }
    return nullptr;
  }
  // Searches by uid, which stays the same when a remark changes the shown name. A miss records a
  // non-fatal failure and returns a default path, so the calling test still runs on.
  ui::IndexPath pathOf(const std::string& uid) const {
    for (size_t s = 0; s < screen->indexAllContacts.size(); ++s)
      for (size_t r = 0; r < screen->indexAllContacts[s].size(); ++r)
        if (screen->indexAllContacts[s][r]->uid == uid) return {int(s), int(r)};
    ADD_FAILURE() << uid << " is not listed";
    return {};
  }
  // Waits on the screen's own list and not on the manager's: the sorted list reaches the screen
  // later, through the main queue, so the manager's count can be right while the screen is still
  // behind.
  bool waitListed(size_t n) {
    return waitFor([&] { return screen->allContacts.size() == n; });
  }

  std::shared_ptr<ContactMainViewController> screen;
  std::shared_ptr<KRTabBarViewController> tab;
};

TEST_F(ContactMainViewControllerTest, ListsTheStoredFollowingsUnderTheirLettersWithOtherLast) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(driver.isShowing("通讯录(5)"));
  // Each of the five followings has a section to itself. Chinese names go by their pinyin, so "李四"
  // stands under L, and "9号", which starts with a digit, falls under "#".
  EXPECT_EQ(screen->allIndexKeys, (std::vector<std::string>{"A", "B", "L", "Z", "#"}));
  EXPECT_EQ(sections(), (std::vector<std::vector<std::string>>{{"alice"}, {"Bob"}, {"李四"}, {"张三"}, {"9号"}}));
  // The index has one entry more than there are sections, because the search symbol comes first.
  // Every letter's place in the index is therefore its section number plus one.
  EXPECT_EQ(screen->contactsTableView->sectionIndexTitles(),
            (std::vector<std::string>{"{search}", "A", "B", "L", "Z", "#"}));
  // The mark shows exactly for followings who do not follow back, and the
  // name then stops short of it.
  struct Row {
    const char* name;
    bool marked;
  };
  // Two followings with the mark and two without, so a mark that is always shown or always hidden
  // fails.
  for (const Row& row : {Row{"张三", false}, Row{"alice", false}, Row{"李四", true}, Row{"9号", true}}) {
    SCOPED_TRACE(row.name);
    auto cell = cellOf(row.name);
    ASSERT_TRUE(cell);
    // The frames compared below are only settled once the cell has been laid out.
    cell->layoutIfNeeded();
    EXPECT_EQ(!cell->waitforConfirmImageView->isHidden(), row.marked);
    if (row.marked) EXPECT_LE(cell->nameLabel->frame().maxX(), cell->waitforConfirmImageView->frame().minX());
  }
  // cellOf() has scrolled the table. An offset of minus the top inset is its resting position,
  // which brings the entries above the letter sections back into view.
  screen->contactsTableView->setContentOffset({0, -screen->contactsTableView->contentInset().top});
  driver.settle();
  for (const char* entry : {"新的朋友", "我的群组", "我的联盟"}) EXPECT_TRUE(driver.isShowing(entry)) << entry;
  screenshot("contacts_tab");

  // The index's search symbol changes no section; a letter goes to its section.
  EXPECT_EQ(screen->tableViewSectionForSectionIndexTitle(*screen->contactsTableView, "{search}", 0), -1);
  // "L" is entry 3 of the index, counting from the search symbol at 0, and section 2 of the table,
  // after A and B.
  EXPECT_EQ(screen->tableViewSectionForSectionIndexTitle(*screen->contactsTableView, "L", 3), 2);
}

TEST_F(ContactMainViewControllerTest, NobodyFollowedLeavesOneBlankSectionAndAForeignUpdateChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(open());
  // An update for a record object the list does not hold (same uid, other
  // object) changes nothing.
  auto stranger = std::make_shared<KRUserInfo>();
  // The uid belongs to the only following under Z. Had the update been taken over by uid, that row
  // would have moved to A and the key Z would be gone.
  stranger->setUserInfoByJsonDic({{"id", "20002"}, {"name", "Aaron"}});
  screen->contactsManagerUpdated(stranger);
  EXPECT_EQ(screen->allIndexKeys, (std::vector<std::string>{"A", "B", "L", "Z", "#"}));

  // The loop runs over a copy, because every delFollowingContact() changes the list that
  // getContacts() reports.
  for (const auto& u : std::vector<std::shared_ptr<KRUserInfo>>(contacts_->getContacts())) contacts_->delFollowingContact(u);
  ASSERT_TRUE(waitListed(0));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("通讯录(0)"));
  // With no contacts the table still reports one section, empty and without a letter, which is why
  // its header below has neither picture nor label.
  EXPECT_EQ(screen->contactsTableView->numberOfSections(), 1);
  EXPECT_EQ(screen->contactsTableView->numberOfRowsInSection(0), 0);
  EXPECT_EQ(screen->contactsTableView->sectionIndexTitles(), std::vector<std::string>{"{search}"});
  EXPECT_TRUE(screen->tableViewViewForHeaderInSection(*screen->contactsTableView, 0)->subviews().empty())
      << "a plain header";
}

TEST_F(ContactMainViewControllerTest, AFollowMadeElsewhereShowsWithoutARefresh) {
  ASSERT_NO_FATAL_FAILURE(open());
  // The follow is made at the service first and then told to the manager, without calling the
  // screen. The list can only grow to six through the manager's own notice.
  auto followed = call([&](int32_t tag) { return engine_->addFollowingWithUid("20007", tag, nullptr); });
  ASSERT_TRUE(followed.reply);
  auto wang = std::make_shared<KRUserInfo>();
  wang->setUserInfoByJsonDic({{"id", "20007"}, {"name", "王五"}});
  contacts_->addFollowingContact(wang);
  ASSERT_TRUE(waitListed(6));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("通讯录(6)"));
  // The new name brings a new letter, which has to be placed between L and Z and not at the end.
  EXPECT_EQ(screen->allIndexKeys, (std::vector<std::string>{"A", "B", "L", "W", "Z", "#"}));
}

TEST_F(ContactMainViewControllerTest, ASwipeUnfollowsAtTheServiceAndARefusedOneComesBack) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto me = engine_->userInfo();
  ASSERT_TRUE(me);
  // Kept as a plain number, since the user's count changes during the test.
  const int before = me->friendsCount;

  // Calls the table's commit method directly, the step that follows a swipe and a tap on delete.
  screen->tableViewCommitEditingStyle(*screen->contactsTableView, ui::TableViewCellEditingStyle::Delete,
                                      pathOf("20006"));
  ASSERT_TRUE(waitListed(4));
  EXPECT_EQ(engine_->userInfo()->friendsCount, before - 1);
  // The list and the count change on the client first; the service learns of the unfollow by a
  // request, so its store has to be waited for.
  EXPECT_TRUE(waitFor([&] { return !host_->store().isFollowing(kMe, "20006"); }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("通讯录(4)"));
  EXPECT_FALSE(driver.isShowing("Bob"));

  // The service is gone: the unfollow is refused, so the row, the count and
  // the following come back, and the user hears why.
  stopService();
  screen->tableViewCommitEditingStyle(*screen->contactsTableView, ui::TableViewCellEditingStyle::Delete,
                                      pathOf("20005"));
  // Gone at once; the refusal may come back before the list is drawn without it.
  EXPECT_FALSE(contacts_->getContactByUserId("20005"));
  // The list already had four rows before this second swipe, so the size alone could be met at
  // once. The alert is what shows that the refusal has arrived.
  ASSERT_TRUE(waitFor([&] { return screen->allContacts.size() == 4 && !alertMessages().empty(); }));
  driver.settle();
  EXPECT_TRUE(contacts_->getContactByUserId("20005"));
  // Only the refused unfollow is undone. From a count of 5, the first swipe gives 4, the second 3,
  // and the refusal brings it back to 4, which is before - 1.
  EXPECT_EQ(engine_->userInfo()->friendsCount, before - 1);
  EXPECT_TRUE(driver.isShowing("李四"));
  EXPECT_TRUE(driver.isShowing("通讯录(4)"));
}

TEST_F(ContactMainViewControllerTest, TheNewFriendsBadgeShowsOnTheEntryAndTheTabItem) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto& messages = KRMsgManager::shareInstance();
  // The badge follows the conversation with uid "4". It is inserted only if it is missing, so that
  // the manager does not get a second one for the same uid.
  auto notices = messages.getConversationByUserId("4");
  if (!notices) {
    notices = KRConversationInfo::initWithUser("4", "新的朋友");
    messages.insertConversation(notices);
  }
  auto itemBadge = tab->tabBar()->items().at(ContactMainViewController::kTabIndex)->badgeView;
  // A number above 99 is cut to "99+", a small one is shown as it is, and zero hides the badge.
  // Zero comes last so that the check after the loop starts from a hidden badge.
  struct Case {
    int unread;
    const char* shown;  // "" hidden
  } cases[] = {{150, "99+"}, {7, "7"}, {0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unread);
    notices->unreadedNum = c.unread;
    // The count is set before the call, because the screen is handed the conversation and not a
    // number.
    screen->conversationUnreadedNumChange(notices);
    for (const auto& badge : {screen->badgeView, itemBadge}) {
      EXPECT_EQ(badge->isHidden(), std::string(c.shown).empty());
      // The text is compared only while the badge shows; a hidden one may keep its former text.
      if (!badge->isHidden()) EXPECT_EQ(badge->text(), c.shown);
    }
    if (c.unread == 150) screenshot("contacts_tab_badge");
  }
  // Another conversation's count is not the new friends'.
  auto other = KRConversationInfo::initWithUser("20002", "张三");
  other->unreadedNum = 3;
  // Three unread messages would bring the badge up if the screen did not look at whose
  // conversation it is.
  screen->conversationUnreadedNumChange(other);
  EXPECT_TRUE(screen->badgeView->isHidden());
}

// The tab's search overlay.
using ContactsSearchTest = ContactMainViewControllerTest;

TEST_F(ContactsSearchTest, FindsByNamePinyinInitialsAndARemarkedContactsOwnName) {
  // The remark is set before the screen opens, so the first list already carries it and nickName()
  // gives "Boss" in the results below.
  contacts_->getContactByUserId("20006")->setMark("Boss");
  ASSERT_NO_FATAL_FAILURE(open());
  // The overlay's controller is checked only after this tap, which is what opens the search and
  // puts the cursor in its own search bar.
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(screen->searchBar)));
  ASSERT_TRUE(screen->contactsSearchVc);
  auto search = screen->contactsSearchVc;
  ASSERT_TRUE(search->searchBar->isFirstResponder());
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& u : search->results) out.push_back(u->nickName().value_or(""));
    return out;
  };
  // "li" finds two people in two ways: it is contained in the name "alice" and in the pinyin of
  // "李四". The expected names are in list order, so the order of the results is checked too.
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
    // Typing adds to what the field holds: without the clearing, the second case would search for
    // "zsZHANG". The field is focused again so that it receives the typed text.
    search->searchBar->setText("");
    search->searchBar->becomeFirstResponder();
    driver.typeText(c.text);
    driver.settle();
    EXPECT_EQ(names(), c.found);
    // The no-result text has to show exactly when nothing is expected, so a text left over from
    // the case before would fail here.
    EXPECT_EQ(search->noResultTipLabel->isHidden(), !c.found.empty());
    if (std::string(c.text) == "zs") screenshot("contacts_search");
  }
  // Blanks only: neither the list nor the no-result text.
  search->searchBar->setText("   ");
  // The text was set by code and not typed, so the search is started by hand.
  search->doSearchAction();
  EXPECT_TRUE(search->tableView->isHidden());
  EXPECT_TRUE(search->noResultTipLabel->isHidden());

  // A result opens the profile on the tab's stack; Cancel closes the overlay.
  search->searchBar->setText("zs");
  search->doSearchAction();
  // "zs" has a single match, so row 0 is the contact whose uid is expected on the profile.
  search->tableViewDidSelectRowAtIndexPath(*search->tableView, {0, 0});
  driver.settle();
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->className(), "PersonalProfileViewController");
  EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kProfile)->uid, "20002");
  // The profile is popped first, so that Cancel acts on the overlay while the tab is in front
  // again.
  nav->popViewController(false);
  driver.settle();
  search->cancelButtonClicked(*search->searchBar);
  driver.settle();
  EXPECT_FALSE(search->view()->superview());
  EXPECT_FALSE(driver.isShowing(ContactsSearchViewController::kNoResultText));
}

TEST_F(ContactsSearchTest, AnotherTabEndsTheSearchSoTheTabComesBackWhole) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(screen->searchBar)));
  // The local pointer keeps the overlay alive for the later check, even if the screen lets go of
  // it when the tab changes.
  auto search = screen->contactsSearchVc;
  ASSERT_TRUE(search && search->view()->superview());
  // Index 1 is one of the empty roots, so nothing but the change of tab can end the search.
  ASSERT_TRUE(driver.tap(tab->tabBar()->items().at(1)));
  driver.settle();
  ASSERT_TRUE(driver.tap(tab->tabBar()->items().at(ContactMainViewController::kTabIndex)));
  driver.settle();
  EXPECT_FALSE(search->view()->superview()) << "no search left behind without its keyboard";
  ASSERT_TRUE(screen->titleNavBar);
  EXPECT_FALSE(screen->titleNavBar->isHidden());
  // A second tap has to reach the bar, which it could not do under an overlay that was still
  // there.
  EXPECT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(screen->searchBar))) << "and it opens again";
}

TEST_F(ContactMainViewControllerTest, EntriesOpenTheirScreens) {
  ASSERT_NO_FATAL_FAILURE(open());
  // The last column tells whether the pushed screen hides the tab bar; both group entries keep it.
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
    // Two entries open the same class, so the class name cannot tell them apart; the group type
    // passed along does.
    if (std::string(c.tap) == "我的联盟") EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kMineGroup)->groupType, 1);
    // The next entry can be tapped only when the tab is in front again.
    nav->popToRootViewController(false);
    driver.settle();
  }
}

// A public account among the followings opens its conversation settings, not
// a profile page.
class ContactsTabPublicAccountTest : public ContactMainViewControllerTest {
 protected:
  // Adds only the account. Following it is left to the test, since the expected count of six
  // depends on it.
  void addToWorld(nlohmann::json& world) override {
    world["accounts"].push_back(account("13800000030", "3000", "Fenro小助手"));
  }
};

TEST_F(ContactsTabPublicAccountTest, APublicAccountOpensItsConversationSettings) {
  installProfileScreensForFlow();
  // Written straight into the service's store, so the client knows nothing of it until the refresh
  // below. Waiting for six followings before open() lets the screen start with the public account
  // in its list.
  ASSERT_TRUE(host_->store().follow(kMe, "3000"));
  contacts_->refreshContactsWithFinish(nullptr);
  ASSERT_TRUE(waitFor([&] { return contacts_->getContacts().size() == 6; }));
  ASSERT_NO_FATAL_FAILURE(open());
  auto cell = cellOf("Fenro小助手");
  ASSERT_TRUE(cell);
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(cell)));
  driver.settle();
  ASSERT_TRUE(topPlaceholder());
  EXPECT_EQ(topPlaceholder()->className(), "SingleChatSetNvc");
  auto args = topPlaceholder()->args(KRScreenFactories::kSingleChatSet);
  // The settings screen gets the user object itself, so it is checked for presence before its uid
  // is read.
  ASSERT_TRUE(args && args->userInfo);
  EXPECT_EQ(args->userInfo->uid, "3000");
  nav->popViewController(false);
  driver.settle();
  // The cell is looked up again by name, and the same tap on an ordinary row has to lead to the
  // profile. This shows that the choice is made per user.
  cell = cellOf("李四");
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(cell)));
  driver.settle();
  EXPECT_EQ(nav->topViewController()->className(), "PersonalProfileViewController") << "an ordinary user";
}

// The user's Weibo account has three frequent friends without an account.
class ContactsTabWeiboModeTest : public ContactMainViewControllerTest {
 protected:
  // The friends hang on the Weibo uid "wbme", which SetUp() binds to the signed-in user; with
  // another uid there the list would not be found.
  void addToWorld(nlohmann::json& world) override {
    world["weiboFriends"] = {{{"wb_uid", "wbme"},
                              {"friends",
                               {{{"wb_uid", "wb30"}, {"name", "老友"}},
                                {{"wb_uid", "wb31"}, {"name", "同学"}},
                                {{"wb_uid", "wb32"}, {"name", "Amy"}}}}}};
  }
  void SetUp() override {
    ContactMainViewControllerTest::SetUp();
    // A fatal failure in the base SetUp() only returns from that call, and the lines below need
    // the host and the engine it prepares.
    if (HasFatalFailure()) return;
    // Sends the client's Weibo requests to the local service.
    DeploymentSettings::overrideForTests({{"weibo", {{"apiBaseUrl", host_->apiBaseUrl()}}}});
    // The token has to be the same in all three calls: the service grants it for "wbme", ties it
    // to the user, and the client sends it.
    service::WeiboUsers::grantToken(host_->store(), "wb-token-me", "wbme");
    service::WeiboUsers::bind(host_->store(), kMe, "wbme", "wb-token-me", "");
    engine_->setWbToken(std::string("wb-token-me"));
  }
  // Weibo mode has a single section, so a row number is enough. The row is scrolled in first, as
  // in cellOf().
  std::shared_ptr<AddContactsMixedCell> weiboRow(int row) {
    screen->contactsTableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::None, false);
    screen->contactsTableView->layoutIfNeeded();
    return std::dynamic_pointer_cast<AddContactsMixedCell>(screen->contactsTableView->cellForRowAtIndexPath({0, row}));
  }
  // One entry per recorded invitation, so a friend invited twice may appear twice.
  std::vector<std::string> invitedTargets() {
    std::vector<std::string> out;
    for (const auto& i : service::invitationsSentBy(host_->store(), kMe)) out.push_back(i.target);
    return out;
  }
};

TEST_F(ContactsTabWeiboModeTest, WithNobodyFollowedTheTabOffersTheFrequentWeiboFriendsToInvite) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_FALSE(screen->showWeiboContacts());
  EXPECT_TRUE(host_->api().requests("/weiboport/friendships/recently_contacts").empty())
      << "asked only while nobody is followed";

  // The followings go elsewhere; the refresh leaves none.
  for (const auto& p : people())
    if (p.followed) host_->store().unfollow(kMe, p.uid);
  // The unfollows were made in the store behind the client's back; the pull to refresh is what
  // lets the screen see an empty list and turn to the Weibo friends.
  screen->dropViewDidBeginRefreshing();
  ASSERT_TRUE(waitFor([&] { return screen->showWeiboContacts(); }));
  driver.settle();
  auto table = screen->contactsTableView;
  EXPECT_TRUE(driver.isShowing("通讯录(0)"));
  EXPECT_EQ(table->numberOfSections(), 1);
  ASSERT_EQ(table->numberOfRowsInSection(0), 3);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(weiboRow(i)->nameLabel->text());
  // Sorted by pinyin: Amy, then lao, then tong. The rows therefore differ from the order in which
  // the service's world lists them, and row 1 is "wb30".
  EXPECT_EQ(names, (std::vector<std::string>{"Amy", "老友", "同学"})) << "pinyin order";
  EXPECT_TRUE(driver.isShowing("常联系的微博好友(3)"));
  EXPECT_TRUE(table->sectionIndexTitles().empty());
  EXPECT_FALSE(screen->tableViewCanEditRowAtIndexPath(*table, {0, 0})) << "no swipe to delete";
  // The first row carries the invitation banner above its friend and is 96 points taller than the
  // others, 157 against 61.
  EXPECT_DOUBLE_EQ(screen->tableViewHeightForRowAtIndexPath(*table, {0, 0}), 157);
  EXPECT_DOUBLE_EQ(screen->tableViewHeightForRowAtIndexPath(*table, {0, 1}), 61);
  EXPECT_TRUE(weiboRow(0)->contentView()->viewWithTag(ContactMainViewController::kWeiboBannerTag)) << "the banner";
  EXPECT_FALSE(weiboRow(1)->contentView()->viewWithTag(ContactMainViewController::kWeiboBannerTag));
  table->setContentOffset({0, -table->contentInset().top});
  driver.settle();
  screenshot("contacts_tab_weibo");

  // A row's button invites its one friend, then "一键邀请" all of them.
  ASSERT_TRUE(driver.tap(weiboRow(1)->actionBtn));
  // Rows and wbRecentlyContacts share one order, so index 1 is the friend whose button was tapped.
  // The flag is set once the service has answered.
  ASSERT_TRUE(waitFor([&] { return screen->weiboFriends->wbRecentlyContacts[1]->invited; }));
  driver.settle();
  EXPECT_EQ(weiboRow(1)->actionBtn->currentTitle(), "已邀请");
  EXPECT_EQ(weiboRow(0)->actionBtn->currentTitle(), "邀请");
  EXPECT_EQ(invitedTargets(), std::vector<std::string>{"wb30"});
  // The button for inviting everyone sits at the top of the table, so the table goes back there
  // before the tap.
  table->setContentOffset({0, -table->contentInset().top});
  driver.settle();
  ASSERT_TRUE(driver.tap(ContactMainViewController::kOneKeyInviteTitle));
  // Index 0 was still uninvited after the first request, so its flag can only come from the second
  // one.
  ASSERT_TRUE(waitFor([&] { return screen->weiboFriends->wbRecentlyContacts[0]->invited; }));
  driver.settle();
  // One request for the single row and one for everyone; a request per friend would have made
  // four.
  EXPECT_EQ(host_->api().requests("/invite/friend/by_weibo").size(), 2u) << "all three in one request";
  auto targets = invitedTargets();
  // "wb30" was invited alone and then again with the others, so it may be recorded twice. unique()
  // removes only neighbouring repeats, hence the sort before it.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"wb30", "wb31", "wb32"}));
  EXPECT_TRUE(alertMessages().empty());

  // Selecting a Weibo row opens nothing.
  screen->tableViewDidSelectRowAtIndexPath(*table, {0, 2});
  driver.settle();
  EXPECT_EQ(nav->topViewController(), tab);
}

TEST_F(ContactsTabWeiboModeTest, ARefusedInvitationNamesTheOneFriendOrNobody) {
  for (const auto& p : people())
    if (p.followed) host_->store().unfollow(kMe, p.uid);
  // The followings are emptied before the screen opens, so here it enters Weibo mode from its
  // first list and not through a refresh.
  contacts_->refreshContactsWithFinish(nullptr);
  ASSERT_TRUE(waitFor([&] { return contacts_->getContacts().empty(); }));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(waitFor([&] { return screen->showWeiboContacts(); }));
  driver.settle();
  // The service refuses an invitation without Weibo uids.
  for (const auto& f : screen->weiboFriends->wbRecentlyContacts) f->uid = "";
  const struct {
    const char* what;
    bool all;
    // The service's reason follows the comma, so only the beginning is compared. A single
    // invitation names its friend, while one for everyone names nobody.
    const char* prefix;
  } cases[] = {{"one friend", false, "邀请(Amy)失败,"}, {"everyone", true, "邀请失败,"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.all) {
      screen->oneKeyInviteAction();
    } else {
      ASSERT_TRUE(driver.tap(weiboRow(0)->actionBtn));
    }
    ASSERT_TRUE(waitFor([&] { return !alertMessages().empty(); }));
    EXPECT_EQ(alertMessages().at(0).rfind(c.prefix, 0), 0u) << alertMessages().at(0);
    EXPECT_FALSE(screen->weiboFriends->wbRecentlyContacts[0]->invited);
    // An alert left open would satisfy the next round's wait at once, and the old message would be
    // compared with the new prefix.
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    driver.settle();
  }
  EXPECT_TRUE(invitedTargets().empty());
}

}  // namespace contact_main_view_controller_e2e_test
}  // namespace parlix::test
