// Adding friends to a group on a signed-in client against the local service:
// the owner reaches the add-friends screen from the group's page and invites a
// mutual follower, who then sees the invitation on the group's page, accepts
// and appears in the owner's member list; a refused invitation and a reply
// arriving under another screen leave the friend unmarked.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Contacts/AddContactsMixedCell.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "data/KRContactsManager.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/invite/AddGroupMemViewController.h"
#include "groups/invite/KRInviteFriendVc.h"
#include "groups/members/GroupMembersManViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace add_group_mem_e2e_test {

using nlohmann::json;
using Screen = AddGroupMemViewController;

// One account per role in the lists: the owner who invites, a mutual follower, someone who does
// not follow back, a member, and a mutual follower whose name starts with a digit.
constexpr const char* kOwner = "20081";
constexpr const char* kFriend = "20082";
constexpr const char* kOneWay = "20083";
constexpr const char* kMember = "20084";
constexpr const char* kDigits = "20085";

// Each test starts with a fresh service holding five accounts and one group, with the owner signed
// in. The helpers return null when a step fails or times out, so the tests assert on the result
// before using it.
class AddGroupMemEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("addgroupmem",
                      {{"13800000081", "pass", kOwner, "阿明"},
                       {"13800000082", "pass", kFriend, "小林"},
                       {"13800000083", "pass", kOneWay, "Carl"},
                       {"13800000084", "pass", kMember, "安娜"},
                       {"13800000085", "pass", kDigits, "9号"}},
                      [this](service::ServiceStore& store) {
                        // The owner follows all four, and all but Carl follow back. That leaves
                        // him out for being one-way and 安娜 for being a member.
                        for (const char* uid : {kFriend, kOneWay, kMember, kDigits}) {
                          store.follow(kOwner, uid);
                          if (std::string(uid) != kOneWay) store.follow(uid, kOwner);
                        }
                        group_ = store.createGroup(kOwner, {{"name", "读书会"}, {"cat1", 1}});
                        store.addMember(group_, kMember);
                      });
    // A fatal failure inside the helper only returns from the helper, so this stops the set-up
    // from signing in without a service.
    if (HasFatalFailure()) return;
    // Set before signing in, because the member list that `openAddFriends` waits for is fetched
    // live on Wi-Fi.
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    signInAs("13800000081", kOwner);
  }
  // The fixture's pointer to the contacts goes before the base class stops the client, and the
  // shared instance is purged after it, so the next test starts with neither.
  void TearDown() override {
    net::Reachability::setTestStatus(std::nullopt);
    contacts_.reset();
    GroupScreensTest::TearDown();
    KRContactsManager::purgeSharedInstance();
  }

  // The contacts manager is taken before signing in, so that it exists when the account's
  // followings arrive.
  void signInAs(const std::string& account, const std::string& uid) {
    contacts_ = KRContactsManager::shareInstancePtr();
    showSignedIn(account, "pass", uid);
  }
  void switchTo(const std::string& account, const std::string& uid) {
    // The contacts are the signed-out account's until the client stops.
    contacts_.reset();
    // The client stops before the old contacts are purged, and the new manager is made only after
    // that, so one account's followings cannot appear under the next.
    stopClient();
    KRContactsManager::purgeSharedInstance();
    contacts_ = KRContactsManager::shareInstancePtr();
    switchAccount(account, "pass", uid);
  }

  template <class T>
  std::shared_ptr<T> top() {
    // Gives null when another kind of screen is on top, which lets callers use it to ask whether a
    // screen has arrived.
    return std::dynamic_pointer_cast<T>(nav_->topViewController());
  }
  // The page starts with nothing but the group's id, so seeing the expected name proves that the
  // group's details were loaded.
  std::shared_ptr<GroupHomePageViewController> openHome(const std::string& gid, const std::string& name) {
    KRScreenFactories::GroupHomeArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupId(gid);
    auto page = std::dynamic_pointer_cast<GroupHomePageViewController>(
        KRScreenFactories::make(KRScreenFactories::kGroupHome, args));
    if (!page) return nullptr;
    nav_->pushViewController(page, false);
    driver_.settle();
    if (!waitTicking([&] { return page->groupInfo()->name() == name; })) return nullptr;
    driver_.settle();
    return page;
  }
  // The add-friends screen, reached as a person reaches it from the page.
  std::shared_ptr<Screen> openAddFriends(const std::string& gid, const std::string& name) {
    // The add-friends screen reads the contacts once, when it loads. Going on before all four
    // followings are there would leave it with a short list for good.
    if (!waitTicking([&] { return contacts_->getContacts().size() == 4; })) return nullptr;
    if (!openHome(gid, name)) return nullptr;
    if (!driver_.tap("邀请新成员")) return nullptr;
    driver_.settle();
    auto invite = top<KRInviteFriendVc>();
    if (!invite) return nullptr;
    // The member list comes live on Wi-Fi; the friends screen leaves members out.
    if (!waitTicking([&] { return invite->groupMembers().size() >= 2; })) return nullptr;
    uitest::keepScreenshot(driver_, "group-invite-entries");
    if (!driver_.tap("邀请Fenro好友")) return nullptr;
    if (!waitTicking([&] { return top<Screen>() != nullptr; })) return nullptr;
    driver_.settle();
    return top<Screen>();
  }
  // Finds a row by uid rather than by position. Reloads may put a user into another cell, so the
  // tests call this again after each change instead of keeping the old pointer.
  std::shared_ptr<AddContactsMixedCell> rowOf(ui::TableView& table, const std::string& uid) {
    for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
      auto cell = std::dynamic_pointer_cast<AddContactsMixedCell>(table.cellForRowAtIndexPath({0, r}));
      if (cell && cell->userInfo() && cell->userInfo()->uid == uid) return cell;
    }
    return nullptr;
  }
  // Asks the service's database directly, so the check does not depend on what the client shows.
  // `executeStep` is true when a matching row exists.
  bool invitationStored(const std::string& gid, const std::string& uid) {
    return host_->store().with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "SELECT 1 FROM group_invitations WHERE gid = ? AND uid = ?");
      s.bind(1, gid);
      s.bind(2, uid);
      return s.executeStep();
    });
  }

  std::shared_ptr<KRContactsManager> contacts_;
  std::string group_;
};

// Follows one invitation through both accounts: sent by the owner, accepted by the friend, then
// seen in the owner's member list.
TEST_F(AddGroupMemEndToEndTest, AnInvitedFriendAcceptsOnTheGroupsPageAndJoinsTheOwnersList) {
  auto screen = openAddFriends(group_, "读书会");
  ASSERT_TRUE(screen);
  std::vector<std::string> listed;
  for (const auto& u : screen->allContacts) listed.push_back(u->uid.value_or("?"));
  // 小林 sorts under X and 9号 comes after the letters. Carl and 安娜 are missing.
  EXPECT_EQ(listed, (std::vector<std::string>{kFriend, kDigits}))
      << "no one-way following, no member; a name without a letter last";
  EXPECT_TRUE(driver_.isShowing("Fenro联系人(2)"));
  // The index has an entry only for initials that occur, with the search entry first and "#" for
  // names without a letter.
  EXPECT_EQ(screen->characterIndexMap.titles, (std::vector<std::string>{"{search}", "X", "#"}));
  uitest::keepScreenshot(driver_, "group-add-friends");

  auto row = rowOf(*screen->tableView, kFriend);
  ASSERT_TRUE(row);
  // The service holds the answer so the waiting row can be seen.
  host_->api().stall("POST", "/group/invite");
  ASSERT_TRUE(driver_.tap(row->actionBtn));
  // Fetched again because the tap reloaded the row.
  row = rowOf(*screen->tableView, kFriend);
  EXPECT_TRUE(row->IndicatorView->isAnimating()) << "the row spins while the invitation is under way";
  EXPECT_TRUE(row->actionBtn->isHidden() && !row->actionBtn->isEnabled())
      << "no second invitation while the first waits";
  host_->api().release();
  // The entry is removed when the reply is handled, so an empty map means the answer has arrived.
  ASSERT_TRUE(waitTicking([&] { return screen->tagAndInfoDic.empty(); }));
  driver_.settle();
  row = rowOf(*screen->tableView, kFriend);
  EXPECT_EQ(row->actionBtn->currentTitle(), "已添加");
  EXPECT_FALSE(row->actionBtn->isEnabled());
  EXPECT_TRUE(invitationStored(group_, kFriend));
  uitest::keepScreenshot(driver_, "group-add-friends-invited");

  // The friend's client hears of it and the group's page offers to accept.
  ASSERT_NO_FATAL_FAILURE(switchTo("13800000082", kFriend));
  // The invitation has to reach the friend's client before the page is opened, as the page's
  // button depends on it. The stored value is the uid of the person who invited.
  ASSERT_TRUE(waitTicking([&] { return manager_->groupInviteMe(group_).has_value(); }));
  EXPECT_EQ(manager_->groupInviteMe(group_), kOwner);
  auto page = openHome(group_, "读书会");
  ASSERT_TRUE(page);
  ASSERT_TRUE(driver_.isShowing("同意加入"));
  uitest::keepScreenshot(driver_, "group-home-invited");
  ASSERT_TRUE(driver_.tap("同意加入"));
  // A private group asks for a note first, as for an application.
  ASSERT_TRUE(driver_.isShowing("申请入群附言"));
  ASSERT_TRUE(driver_.tapAlertButton("提交"));
  // Waits on the service's own record, so the switch back to the owner cannot happen before the
  // friend has joined.
  ASSERT_TRUE(waitTicking([&] { return host_->store().member(group_, kFriend).has_value(); }));

  // Back on the owner's client the friend is a member.
  ASSERT_NO_FATAL_FAILURE(switchTo("13800000081", kOwner));
  KRScreenFactories::GroupArgs args;
  args.groupInfo = std::make_shared<KRGroupInfo>();
  args.groupInfo->setGroupId(group_);
  auto list = std::dynamic_pointer_cast<GroupMembersManViewController>(
      KRScreenFactories::make(KRScreenFactories::kGroupMembersMan, args));
  ASSERT_TRUE(list);
  nav_->pushViewController(list, false);
  // The three are the owner, 安娜 and now 小林. The title changes only once the list has loaded, so it
  // is waited for.
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(3)"; })) << list->title();
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("小林"));
}

// Covers the two ways a reply leaves a friend unmarked: the service refuses, or the reply finds
// another screen in front.
TEST_F(AddGroupMemEndToEndTest, ARefusalIsToldAndAReplyUnderAnotherScreenMarksNobody) {
  auto screen = openAddFriends(group_, "读书会");
  ASSERT_TRUE(screen);
  // The friend joined by another way while the list was open: the service refuses.
  ASSERT_TRUE(host_->store().addMember(group_, kFriend));
  // The open list was built before the friend joined and is not rebuilt, so the row is still there
  // to tap.
  ASSERT_TRUE(driver_.tap(rowOf(*screen->tableView, kFriend)->actionBtn));
  ASSERT_TRUE(waitTicking([&] { return screen->tagAndInfoDic.empty(); }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("你已经在小组之中")) << driver_.dump();
  uitest::keepScreenshot(driver_, "group-add-friends-refused");
  auto row = rowOf(*screen->tableView, kFriend);
  // After a refusal the row is back to its first state and the friend can be invited again.
  EXPECT_EQ(row->actionBtn->currentTitle(), "添加");
  EXPECT_TRUE(row->actionBtn->isEnabled());
  EXPECT_FALSE(invitationStored(group_, kFriend));
  tickFor(4);  // the tip goes

  // A reply that arrives while a profile is on top only ends the spinner.
  host_->api().stall("POST", "/group/invite");
  ASSERT_TRUE(driver_.tap(rowOf(*screen->tableView, kDigits)->actionBtn));
  // Any other controller on top will do, since the screen only compares the top one with itself.
  // It is pushed while the answer is held back, so the reply is certain to find the screen
  // covered.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return screen->tagAndInfoDic.empty(); }));
  // Returning runs `viewWillAppear`, whose reload ends the spinner that the covered screen did not
  // redraw.
  nav_->popViewController(false);
  driver_.settle();
  row = rowOf(*screen->tableView, kDigits);
  EXPECT_EQ(row->actionBtn->currentTitle(), "添加");
  EXPECT_FALSE(row->IndicatorView->isAnimating());
  // The error tip is skipped under another screen too, so none may be waiting on return.
  EXPECT_FALSE(driver_.isShowing("你已经在小组之中"));
}

// Invites from the search results, where the cell is not in the main table and is found only by
// the second lookup.
TEST_F(AddGroupMemEndToEndTest, AFriendInvitedFromTheSearchIsMarkedInBothLists) {
  auto screen = openAddFriends(group_, "读书会");
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver_.tap(screen->search->searchBar));
  driver_.settle();
  ASSERT_TRUE(screen->search->isOpen());
  // The letters are the initials of xiao lin; 9号 does not match them.
  ASSERT_TRUE(driver_.typeText("xl"));
  driver_.settle();
  ASSERT_EQ(screen->filteredListContent.size(), 1u) << "found by the initials of its pinyin";
  auto found = rowOf(*screen->search->searchTableView, kFriend);
  ASSERT_TRUE(found);
  ASSERT_TRUE(driver_.tap(found->actionBtn));
  ASSERT_TRUE(waitTicking([&] { return screen->tagAndInfoDic.empty(); }));
  driver_.settle();
  EXPECT_EQ(rowOf(*screen->search->searchTableView, kFriend)->actionBtn->currentTitle(), "已添加");
  uitest::keepScreenshot(driver_, "group-add-friends-search");
  ASSERT_TRUE(driver_.tap("取消"));
  driver_.settle();
  // No second request was made for this list. It shows the mark because both lists hold the same
  // user record.
  EXPECT_EQ(rowOf(*screen->tableView, kFriend)->actionBtn->currentTitle(), "已添加");
  EXPECT_TRUE(invitationStored(group_, kFriend));
}

}  // namespace add_group_mem_e2e_test
}  // namespace parlix
