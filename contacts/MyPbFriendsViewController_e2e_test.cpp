// The phone-book friends screen against the local service: the phone book is
// matched with the accounts, the list shows the accounts to follow, the
// entries without an account and the followed accounts last; "添加" follows
// through the service; the address book's access decides whether it matches.

#include "contacts/MyPbFriendsViewController.h"

#include <gtest/gtest.h>

#include "contacts/AddContactsMixedCell.h"
#include "contacts/KRContactsSetup.h"
#include "contacts/test/ContactsServiceTest.h"
#include "data/KRPbMatchManager.h"
#include "data/PbUserInfo.h"
#include "platform/social/AddressBook.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace parlix::test {
namespace my_pb_friends_view_controller_e2e_test {

class MyPbFriendsTest : public ContactsServiceTest {
 protected:
  void SetUp() override {
    social::AddressBook::shared().resetForTesting();
    ContactsServiceTest::SetUp();
    if (HasFatalFailure()) return;
    installContactsScreens();
    showInNavigation(std::make_shared<ui::ViewController>());
  }
  void TearDown() override {
    dismissAlerts();
    ContactsServiceTest::TearDown();
    KRPbMatchManager::purgeSharedInstance();
    social::AddressBook::shared().resetForTesting();
  }

  // Six people: an account not yet followed, a followed one, the first
  // account's number again, two strangers and one without a name.
  static void fillPhoneBook() {
    auto& book = social::AddressBook::shared();
    book.addPerson({0, "五", "王", {"+86 138 0000 0007"}, {}, {}});
    book.addPerson({0, "四", "李", {"13800000005"}, {}, {}});
    book.addPerson({0, "小王", std::nullopt, {"138-0000-0007"}, {}, {}});
    book.addPerson({0, "六", "赵", {"13900000003"}, {}, {}});
    book.addPerson({0, "晨", "陈", {"13900000001"}, {}, {}});
    book.addPerson({0, std::nullopt, std::nullopt, {"13900000002"}, {}, {}});
  }

  void open() {
    auto made = KRScreenFactories::make(KRScreenFactories::kMyPbFriends);
    screen = std::dynamic_pointer_cast<MyPbFriendsViewController>(made);
    ASSERT_TRUE(screen) << "the real screen is registered for its kind";
    nav->pushViewController(screen, false);
    driver.settle();
  }

  void dismissAlerts() {
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    driver.settle();
  }

  bool matchAllowedAtService() const { return host_->store().user(kMe)->value("allow_address_book_match", false); }

  // Name line and button title of every shown row, top to bottom.
  std::vector<std::pair<std::string, std::string>> rows() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < screen->tableView->numberOfRowsInSection(0); ++i) {
      auto cell = std::dynamic_pointer_cast<AddContactsMixedCell>(
          screen->tableView->cellForRowAtIndexPath(ui::IndexPath{0, i}));
      if (!cell) cell = std::dynamic_pointer_cast<AddContactsMixedCell>(
          screen->tableViewCellForRowAtIndexPath(*screen->tableView, ui::IndexPath{0, i}));
      out.emplace_back(cell->nameLabel->text(), cell->actionBtn->isHidden() ? "…" : cell->actionBtn->currentTitle());
    }
    return out;
  }

  std::shared_ptr<MyPbFriendsViewController> screen;
};

using Rows = std::vector<std::pair<std::string, std::string>>;

TEST_F(MyPbFriendsTest, APhoneBookOfSixGivesTheThreePartListAndAddFollowsThroughTheService) {
  fillPhoneBook();
  open();
  ASSERT_EQ(alertMessages(), std::vector<std::string>{std::string(MyPbFriendsViewController::kMatchOffQuestion)});
  ASSERT_TRUE(driver.tapAlertButton("开启"));
  ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("我的通讯录好友"));
  EXPECT_TRUE(matchAllowedAtService());
  // The repeated number went with its account; the nameless entry shows its number.
  const Rows expected = {{"王五", "添加"}, {"陈晨", "邀请"}, {"赵六", "邀请"}, {"13900000002", "邀请"}, {"李四", "已添加"}};
  EXPECT_EQ(rows(), expected);
  screenshot("my_pb_friends");

  ASSERT_TRUE(driver.tap("添加"));
  EXPECT_EQ(rows()[0].second, "…") << "the row spins while the follow is under way";
  ASSERT_TRUE(waitFor([&] { return host_->store().isFollowing(kMe, "20007"); }));
  ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty(); }));
  driver.settle();
  const Rows followed = {{"王五", "已添加"}, {"陈晨", "邀请"}, {"赵六", "邀请"}, {"13900000002", "邀请"}, {"李四", "已添加"}};
  EXPECT_EQ(rows(), followed) << "a new following keeps its place";
  EXPECT_TRUE(contacts_->getContactByUserId("20007"));
  EXPECT_TRUE(alertMessages().empty());

  // This device cannot send text messages.
  ASSERT_TRUE(driver.tap(driver.findAll("邀请").at(0)));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{std::string(MyPbFriendsViewController::kNoSmsText)});
  EXPECT_EQ(ui::AlertView::visibleAlerts().at(0)->title(), "邀请好友");
  dismissAlerts();

  // An account's row opens its profile; an entry's row opens nothing.
  ASSERT_TRUE(driver.tap("13900000002"));
  driver.settle();
  EXPECT_EQ(nav->topViewController(), screen);
  ASSERT_TRUE(driver.tap("李四"));
  driver.settle();
  ASSERT_TRUE(topPlaceholder());
  auto profile = topPlaceholder()->args(KRScreenFactories::kProfile);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->uid, "20005");
  EXPECT_EQ(profile->sourceType, "contact");
}

TEST_F(MyPbFriendsTest, ARefusedFollowIsToldAndTheRowKeepsItsAddButton) {
  fillPhoneBook();
  open();
  ASSERT_TRUE(driver.tapAlertButton("开启"));
  ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
  driver.settle();
  ASSERT_TRUE(host_->store().addToBlacklist("20007", kMe));
  ASSERT_TRUE(driver.tap("添加"));
  ASSERT_TRUE(waitFor([&] { return !alertMessages().empty(); }));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"添加(王五)失败,你在用户黑名单中，添加失败"});
  EXPECT_TRUE(screen->tagAndInfoDic.empty());
  EXPECT_EQ(rows().at(0), (std::pair<std::string, std::string>{"王五", "添加"}));
  EXPECT_FALSE(host_->store().isFollowing(kMe, "20007"));
  EXPECT_FALSE(contacts_->getContactByUserId("20007"));
}

TEST_F(MyPbFriendsTest, TheAddressBooksAccessDecidesWhetherTheMatchRuns) {
  const struct {
    const char* what;
    social::AddressBookAuthorization status;
    bool answer;  // to a request while not determined
    bool matches;
    bool askedToSwitchOn;  // only until the first match switched matching on
  } cases[] = {
      {"asked and granted", social::AddressBookAuthorization::NotDetermined, true, true, true},
      {"asked and refused", social::AddressBookAuthorization::NotDetermined, false, false, false},
      {"denied before", social::AddressBookAuthorization::Denied, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& book = social::AddressBook::shared();
    book.resetForTesting();
    book.addPerson({0, "晨", "陈", {"13900000001"}, {}, {}});
    book.setAuthorizationStatus(c.status);
    book.setRequestAnswer(c.answer);
    open();
    EXPECT_EQ(driver.isShowing(MyPbFriendsViewController::kMatchOffQuestion), c.askedToSwitchOn);
    if (c.askedToSwitchOn) ASSERT_TRUE(driver.tapAlertButton("开启"));
    if (c.matches) {
      ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
      EXPECT_TRUE(alertMessages().empty());
    } else {
      ASSERT_TRUE(waitFor([&] { return !alertMessages().empty(); }));
      EXPECT_EQ(alertMessages(), std::vector<std::string>{std::string(MyPbFriendsViewController::kNoAccessText)});
      EXPECT_TRUE(screen->mixedContacts.empty());
    }
    dismissAlerts();
    nav->popViewController(false);
    driver.settle();
  }
}

TEST_F(MyPbFriendsTest, DecliningToSwitchMatchingOnLeavesTheScreenEmpty) {
  fillPhoneBook();
  open();
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  env_.runUntilIdle();
  EXPECT_TRUE(screen->mixedContacts.empty());
  EXPECT_FALSE(matchAllowedAtService());
  EXPECT_EQ(nav->topViewController(), screen);
}

}  // namespace my_pb_friends_view_controller_e2e_test
}  // namespace parlix::test
