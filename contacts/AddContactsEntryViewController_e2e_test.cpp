// The add-friends entry against the local service: the search refuses an
// empty text and the own number however written, and hands any other number
// to the user search, which finds the account; the rows open their screens.

#include "contacts/AddContactsEntryViewController.h"

#include <gtest/gtest.h>

#include "Utils/KRSearchBar.h"
#include "contacts/KRContactsSetup.h"
#include "contacts/SearchFriendsResultViewController.h"
#include "contacts/test/ContactsServiceTest.h"
#include "platform/av/CaptureDevice.h"

namespace parlix::test {
namespace add_contacts_entry_view_controller_e2e_test {

class AddContactsEntryTest : public ContactsServiceTest {
 protected:
  void SetUp() override {
    ContactsServiceTest::SetUp();
    installContactsScreens();
    showInNavigation(std::make_shared<ui::ViewController>());
    auto made = KRScreenFactories::make(KRScreenFactories::kAddContactsEntry);
    screen = std::dynamic_pointer_cast<AddContactsEntryViewController>(made);
    ASSERT_TRUE(screen) << "the real entry is registered for its kind";
    nav->pushViewController(screen, false);
    driver.settle();
  }
  void TearDown() override {
    av::CaptureDevice::resetForTesting();
    ContactsServiceTest::TearDown();
  }
  void dismissAlerts() {
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    driver.settle();
  }

  std::shared_ptr<AddContactsEntryViewController> screen;
};

TEST_F(AddContactsEntryTest, TheSearchRefusesEmptyAndOwnNumbersAndFindsOthersHoweverWritten) {
  for (const char* row : {"搜索手机号或Fenro号", "添加微博互粉", "添加通讯联系人", "扫描二维码", "加入群组", "创建群组", "雷达加人"})
    EXPECT_TRUE(driver.isShowing(row)) << row;
  screenshot("add_contacts_entry");
  const struct {
    const char* text;
    const char* alert;
  } refused[] = {{"", "号码不能为空"}, {"+86 138 0000 0001", "您找的是您自己！"}, {"20001", "您找的是您自己！"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    screen->searchView->setText(c.text);
    screen->searchButtonClicked(*screen->searchView);
    driver.settle();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{c.alert});
    EXPECT_EQ(nav->topViewController(), screen);
    dismissAlerts();
  }
  screen->searchView->setText("138 0000 0007");
  screen->searchButtonClicked(*screen->searchView);
  driver.settle();
  auto results = std::dynamic_pointer_cast<SearchFriendsResultViewController>(nav->topViewController());
  ASSERT_TRUE(results);
  EXPECT_EQ(results->searchText(), "138 0000 0007");
  results->searchButtonClicked(*results->searchView);
  ASSERT_TRUE(waitFor([&] { return !results->usersInfo.empty(); }));
  driver.settle();
  EXPECT_EQ(results->usersInfo[0]->uid, "20007");
  EXPECT_TRUE(driver.isShowing("王五"));
}

TEST_F(AddContactsEntryTest, RowsOpenTheirScreensAndAnUnboundWeiboAsksToBind) {
  av::CaptureDevice::resetForTesting();
  const struct {
    const char* row;
    const char* screen;
    bool hidesTabBar;
  } cases[] = {
      {"添加通讯联系人", "MyPbFriendsViewController", false},
      {"加入群组", "ContactJoinGroupViewController", false},
      {"创建群组", "SetGroupNameVc", true},
      {"雷达加人", "KRRadarScanVc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(driver.tap(c.row));
    driver.settle();
    auto top = nav->topViewController();
    ASSERT_NE(top, screen);
    EXPECT_EQ(top->className(), c.screen);
    EXPECT_EQ(top->hidesBottomBarWhenPushed(), c.hidesTabBar);
    if (std::string(c.row) == "创建群组")
      EXPECT_EQ(topPlaceholder()->args(KRScreenFactories::kSetGroupName)->highGroupType, 0);
    dismissAlerts();
    nav->popToViewController(screen, false);
    driver.settle();
  }
  ASSERT_TRUE(driver.tap("添加微博互粉"));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"你还没有绑定微博，是否绑定?"});
  dismissAlerts();
  EXPECT_EQ(nav->topViewController(), screen);
  // Bound: the friends screen opens at once.
  engine_->userInfo()->wbUid = "wb-20001";
  ASSERT_TRUE(driver.tap("添加微博互粉"));
  driver.settle();
  EXPECT_EQ(nav->topViewController()->className(), "MyWbFriendsViewController");
}

}  // namespace add_contacts_entry_view_controller_e2e_test
}  // namespace parlix::test
