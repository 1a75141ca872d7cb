// From the contacts tab to a group's chat on the demo world, across the
// features the way the application wires them: "我的群组", a search for the
// hiking group, its page, and its chat with the group's history.
#include <gtest/gtest.h>

#include <memory>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "chat/KRChatSetup.h"
#include "contacts/ContactMainViewController.h"
#include "contacts/KRContactsSetup.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/mine/MineGroupViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/net/Reachability.h"
#include "Utils/KRTabBarView.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace my_groups_to_chat_e2e_test {

// The demo world's first account and its hiking group.
constexpr const char* kAccount = "13800000001";
constexpr const char* kPassword = "demo-pass-1";
constexpr const char* kUid = "20001";
constexpr const char* kHikingGroup = "300001";

// Fixture that runs the real contacts and chat screens against a service loaded with the demo
// world. SetUp leaves the account signed in with the contacts tab selected, so a test starts by
// tapping there; `top<T>()` then tells which screen the navigation has reached.
class MyGroupsToChatTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    // Has to be set before `startWithAccounts`, which is given no accounts of its own: the world
    // file supplies them. A failed ASSERT in here returns from the lambda alone; the
    // ASSERT_NO_FATAL_FAILURE around the start is what ends SetUp.
    adjustService_ = [](service::ServiceHostOptions& options) {
      base::Error error;
      ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SOURCE_DIR "/service/demo-world.json", options, &error))
          << error.description;
    };
    ASSERT_NO_FATAL_FAILURE(startWithAccounts("mygroupschat", {}));
    installContactsScreens();
    installChatScreens();
    contacts_ = std::make_shared<ContactMainViewController>();
    tabs_ = std::make_shared<KRTabBarViewController>();
    // The contacts screen sits at index 3 and has to match `kTabIndex`, selected below; the other
    // four tabs are empty placeholders that only hold the positions.
    tabs_->viewControllers = {std::make_shared<ui::ViewController>(), std::make_shared<ui::ViewController>(),
                              std::make_shared<ui::ViewController>(), contacts_,
                              std::make_shared<ui::ViewController>()};
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccount, kPassword, kUid, tabs_));
    tabs_->tabBar()->selectIndex(ContactMainViewController::kTabIndex);
    driver_.settle();
  }
  // The test's own references to the screens go before the base tears down, and the forced network
  // status is lifted last.
  void TearDown() override {
    tabs_.reset();
    contacts_.reset();
    GroupScreensTest::TearDown();
    net::Reachability::setTestStatus(std::nullopt);
  }

  // Null when the top screen is of another type, so it serves both as a wait condition and as a
  // check.
  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(nav_->topViewController());
  }

  std::shared_ptr<ContactMainViewController> contacts_;
  std::shared_ptr<KRTabBarViewController> tabs_;
};

TEST_F(MyGroupsToChatTest, MyGroupsFromTheContactsTabFindsTheHikingGroupBySearchAndEntersItsChat) {
  ASSERT_TRUE(driver_.tap(MineGroupViewController::kGroupsTitle));
  ASSERT_TRUE(waitTicking([&] { return top<MineGroupViewController>() != nullptr; }));
  auto mine = top<MineGroupViewController>();
  // The joined groups may arrive after the screen opened.
  ASSERT_TRUE(waitTicking([&] { return !mine->secretGroups.empty(); }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("创建的群组(1)"));

  // `typeText` names no target, so the search bar is tapped first to take the input.
  ASSERT_TRUE(driver_.tap(mine->searchBar));
  driver_.settle();
  ASSERT_TRUE(driver_.typeText("爬山"));
  driver_.settle();
  // ASSERT, not EXPECT: the next line reads element 0.
  ASSERT_EQ(mine->searchGroups.size(), 1u);
  EXPECT_EQ(mine->searchGroups[0]->groupId(), kHikingGroup);
  uitest::keepScreenshot(driver_, "my-groups-hiking-found");
  // The row comes from the search results' own table, where the single match is section 0, row 0.
  auto row = mine->searchTableView->cellForRowAtIndexPath(ui::IndexPath{0, 0});
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver_.tap(row));
  driver_.settle();

  auto page = top<GroupHomePageViewController>();
  ASSERT_TRUE(page);
  // Settling inside the condition lets the page lay out again on each try, until the enter button
  // shows.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing(GroupHomePageViewController::kEnterChat);
  }));
  ASSERT_TRUE(driver_.tap(GroupHomePageViewController::kEnterChat));
  // Compared by class name, so the test needs no chat screen type.
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "ChatViewController"; }));
  // The chat can be on top before its messages are shown, hence a second wait for a line of the
  // history.
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return driver_.isShowing("这周六香山，七点南门见");
  })) << "the group's history shows";
  EXPECT_TRUE(driver_.isShowing("周末爬山群"));
  uitest::keepScreenshot(driver_, "my-groups-hiking-chat");
}

}  // namespace my_groups_to_chat_e2e_test
}  // namespace parlix
