// The member list on a signed-in client against the local service, used as
// a person uses it: opened from a group, sorted from its sheet, a member's
// profile opened from a row, and a group that hides its members.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "data/KRGroupsManager.h"
#include "groups/test/GroupScreensTest.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "platform/base/Clock.h"
#include "groups/members/GroupMembersManViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_members_man_e2e_test {

using nlohmann::json;
using List = GroupMembersManViewController;

// The sign-in number differs from the uid: the number and password go to the sign-in, while the
// uid is what the store, the rows and the assertions use.
constexpr const char* kOwner = "13800000061";
constexpr const char* kOwnerUid = "20061";
constexpr const char* kAdminUid = "20062";
constexpr const char* kMemberUid = "20063";

// Each test starts from a freshly seeded service with two groups, signed in as kOwner. In group_
// that user is the owner, and in closed_ an ordinary member, so one sign-in covers both views of
// the list.
class GroupMembersManEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    // The seeding callback captures this because it stores the new group ids in group_ and
    // closed_, which the tests read later.
    startWithAccounts("groupmembers",
                      {{kOwner, "pass-o", kOwnerUid, "阿明"},
                       {"13800000062", "pass-a", kAdminUid, "小林"},
                       {"13800000063", "pass-m", kMemberUid, "Bob"}},
                      [this](service::ServiceStore& store) {
                        store.updateUser(kOwnerUid, {{"nickname", "阿明"}});
                        store.updateUser(kAdminUid, {{"nickname", "小林"}});
                        store.updateUser(kMemberUid, {{"nickname", "Bob"}, {"description", "周末骑车"}});
                        // These three exist only as user records, with no password, since nobody
                        // signs in as them. Their nicknames spread the letter index: 安娜 falls
                        // under A, 张伟 under Z and 8号 under #, with Bob supplying B.
                        const char* more[][2] = {{"20064", "张伟"}, {"20065", "安娜"}, {"20066", "8号"}};
                        for (const auto& m : more) store.putUser(m[0], {{"nickname", m[1]}, {"name", m[1]}});
                        // The creator is the owner, so adding the administrator, Bob and the three
                        // extra users makes six members, the number the tests wait for in the
                        // title.
                        group_ = store.createGroup(kOwnerUid, {{"name", "骑行队"}, {"cat1", 2}});
                        store.addMember(group_, kAdminUid);
                        store.setRole(group_, kAdminUid, service::ServiceStore::kRoleAdmin);
                        for (const char* uid : {kMemberUid, "20064", "20065", "20066"}) store.addMember(group_, uid);
                        // Created by kAdminUid, so that the signed-in user is a plain member here.
                        // The settings are a JSON string, and open() passes the same key in the
                        // group info it builds.
                        closed_ = store.createGroup(kAdminUid,
                                                   {{"name", "内部群"}, {"cat1", 1}, {"settings", R"({"MEMBER_R_ROLE":3})"}});
                        store.addMember(closed_, kOwnerUid);
                        store.addMember(closed_, kMemberUid);
                      });
    // A fatal assertion inside startWithAccounts leaves only that helper, so SetUp has to check
    // for it before it signs in.
    if (HasFatalFailure()) return;
    showSignedIn(kOwner, "pass-o", kOwnerUid);
  }

  // Builds the screen through the factory, as the app would, and pushes it. The role and settings
  // come from the caller and are not looked up on the service, so they must agree with the
  // seeding. It does not wait for the members: callers check for null and then wait on the title.
  std::shared_ptr<List> open(const std::string& gid, int role, const json& settings = json::object()) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupInfoByDic({{"gid", gid}, {"role", role}, {"settings", settings.dump()}});
    auto list = std::dynamic_pointer_cast<List>(KRScreenFactories::make(KRScreenFactories::kGroupMembersMan, args));
    EXPECT_TRUE(list) << "the real list is registered";
    if (!list) return nullptr;
    nav_->pushViewController(list, false);
    driver_.settle();
    return list;
  }
  // A section that does not exist gives an empty list, and a member without a uid gives "?", so a
  // wrong layout shows up as a failed comparison and not as a crash.
  std::vector<std::string> uidsIn(const std::shared_ptr<List>& list, size_t section) {
    std::vector<std::string> out;
    if (section < list->members.size())
      for (const auto& m : list->members[section]) out.push_back(m->uid.value_or("?"));
    return out;
  }

  std::string group_, closed_;
};

TEST_F(GroupMembersManEndToEndTest, TheOwnerSeesManagersAndLettersSortsByJoinTimeAndOpensAProfile) {
  // Role 4 is the one for which memberSheetItems offers the administrator entry.
  auto list = open(group_, 4);
  ASSERT_TRUE(list);
  // The count in the title shows that the members have arrived. The checks below read the sections
  // directly and would fail on a list still loading.
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(6)"; })) << list->title();
  EXPECT_EQ(uidsIn(list, 0), (std::vector<std::string>{kOwnerUid, kAdminUid}));
  // Only the letter sections are in the index. The managers fill section 0 and have no letter.
  EXPECT_EQ(list->indexGroupMembers, (std::vector<std::string>{"A", "B", "Z", "#"}));
  EXPECT_EQ(list->sectionIndexTitlesForTableView(*list->tableView), list->indexGroupMembers);
  // Index position 1 leads to section 2, because the managers' section comes before the letters: A
  // is section 1, B is 2, Z is 3 and # is 4.
  EXPECT_EQ(list->tableViewSectionForSectionIndexTitle(*list->tableView, "B", 1), 2);
  EXPECT_EQ(list->tableViewHeightForHeaderInSection(*list->tableView, 1), 48) << "the title and the first letter";
  EXPECT_EQ(list->headerTexts(1), (std::pair<std::string, std::string>{"群组成员", "A"}));
  // The group title appears only above the first letter section; the later ones carry just their
  // letter.
  EXPECT_EQ(list->headerTexts(4), (std::pair<std::string, std::string>{"", "#"}));
  EXPECT_TRUE(driver_.isShowing("群组管理员"));
  EXPECT_TRUE(driver_.isShowing("群主"));
  EXPECT_TRUE(driver_.isShowing("管理员"));
  // The owner manages the administrator; nobody manages the owner.
  auto adminRow = std::dynamic_pointer_cast<GroupMemberCell>(list->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
  auto ownerRow = std::dynamic_pointer_cast<GroupMemberCell>(list->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(adminRow && ownerRow);
  EXPECT_FALSE(adminRow->actionBtn->isHidden());
  EXPECT_TRUE(ownerRow->actionBtn->isHidden());
  // Section 2 is the letter B, and Bob is its only member. He is also the only user seeded with a
  // description, which the signature line shows.
  auto bobRow = std::dynamic_pointer_cast<GroupMemberCell>(list->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 2)));
  ASSERT_TRUE(bobRow);
  EXPECT_EQ(bobRow->signatureLabel->text(), "周末骑车") << "no speech yet: the member's own line";
  uitest::keepScreenshot(driver_, "group-members-by-nickname");

  ASSERT_TRUE(driver_.tap("排序"));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("按昵称排序 √"));
  ASSERT_TRUE(driver_.tapActionSheetButton("按入群时间排序"));
  // The nickname sort has five sections, the managers and four letters. Waiting for two as well as
  // for the end of sorting proves that the list was rebuilt and not just that no sort is running.
  ASSERT_TRUE(waitTicking([&] { return !list->isSorting() && list->members.size() == 2; }));
  EXPECT_TRUE(list->indexGroupMembers.empty()) << "no index outside the nickname sort";
  // Six members less the two managers, now in one section without letters.
  EXPECT_EQ(list->members[1].size(), 4u);
  // The same header measured 48 under the nickname sort, where it also held a letter.
  EXPECT_EQ(list->tableViewHeightForHeaderInSection(*list->tableView, 1), 24);
  driver_.settle();
  auto firstRow = std::dynamic_pointer_cast<GroupMemberCell>(list->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1)));
  ASSERT_TRUE(firstRow);
  // A result of 0 from rfind with start position 0 means the text begins with the prefix; the time
  // after it depends on the run and is not compared.
  EXPECT_EQ(firstRow->signatureLabel->text().rfind("入群时间：", 0), 0u) << firstRow->signatureLabel->text();
  uitest::keepScreenshot(driver_, "group-members-by-join-time");

  ASSERT_TRUE(driver_.tap("Bob"));
  driver_.settle();
  // The profile is a placeholder screen that keeps the arguments it was made with, so the test can
  // check what the list passed on: whose profile it is and the group it was opened from.
  auto profile = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(profile && profile->args(KRScreenFactories::kProfile));
  EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->uid, kMemberUid);
  EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->sourceType, "group");
  EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->sourceValue, group_);
}

TEST_F(GroupMembersManEndToEndTest, TypingFiltersTheMembersByNameOrInitialsAndCancelRestoresTheList) {
  auto list = open(group_, 4);
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(6)"; }));
  ASSERT_TRUE(list->searchBar && list->searchBar2);
  // The tap lands on the bar in the table header, but the focus goes to searchBar2, the overlay's
  // own bar, which receives the text typed below.
  ASSERT_TRUE(driver_.tap(list->searchBar));
  EXPECT_FALSE(list->searchBar->isFirstResponder()) << "the header's bar only opens the overlay";
  EXPECT_TRUE(list->searchBar2->isFirstResponder());
  // The overlay's animation follows the test clock, so the clock is moved by its full length
  // before the screen is inspected.
  env_.advance(FriendsSearchOverlay::kDuration);
  driver_.settle();
  EXPECT_TRUE(list->searchTableView->isHidden()) << "no text, no results";
  EXPECT_EQ(list->searchMaskVew->alpha(), FriendsSearchOverlay::kMaskAlpha);
  ASSERT_TRUE(driver_.typeText("zw"));
  driver_.settle();
  EXPECT_FALSE(list->searchTableView->isHidden());
  EXPECT_EQ(list->searchMaskVew->alpha(), 0) << "the results need no dimming";
  ASSERT_EQ(list->searchGroups.size(), 1u) << "the initials of 张伟";
  EXPECT_EQ(list->searchGroups[0]->uid, "20064");
  EXPECT_TRUE(driver_.isShowing("取消"));
  uitest::keepScreenshot(driver_, "group-members-search");
  ASSERT_TRUE(driver_.tap(list->searchTableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))));
  driver_.settle();
  auto profile = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(profile && profile->args(KRScreenFactories::kProfile));
  EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->uid, "20064");
  // Going back to the same list keeps its overlay open, so the next searches set the text without
  // opening it again.
  nav_->popToViewController(list, false);
  driver_.settle();

  list->searchBar2->setText("nobody");
  driver_.settle();
  EXPECT_TRUE(list->searchGroups.empty());
  EXPECT_TRUE(driver_.isShowing("没有找到相关成员"));
  // Clearing the text dims the list again and keeps the overlay.
  list->searchBar2->setText("");
  driver_.settle();
  EXPECT_TRUE(list->searchTableView->isHidden());
  EXPECT_EQ(list->searchMaskVew->alpha(), FriendsSearchOverlay::kMaskAlpha);
  EXPECT_FALSE(driver_.isShowing("没有找到相关成员"));
  EXPECT_TRUE(list->searchOverlay->isOpen());
  // Lower case finds Bob, so the match ignores case.
  list->searchBar2->setText("bob");
  driver_.settle();
  ASSERT_EQ(list->searchGroups.size(), 1u);
  // Calls the search bar's delegate method directly. The overlay closes only once its animation
  // has run, hence the clock step before the checks.
  list->cancelButtonClicked(*list->searchBar2);
  env_.advance(FriendsSearchOverlay::kDuration);
  driver_.settle();
  EXPECT_FALSE(list->searchOverlay->isOpen());
  EXPECT_TRUE(list->searchGroups.empty()) << "the results go with the overlay";
  EXPECT_TRUE(driver_.isShowing("Bob"));
}

// The overlay slides the title bar away and dims the list in 0.3 s, and
// brings both back on cancel; a tap on the mask cancels only without results.
TEST_F(GroupMembersManEndToEndTest, TheSearchOverlayAnimatesInAndOut) {
  auto list = open(group_, 4);
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(6)"; }));
  auto bar = list->titleNavBar;
  ASSERT_TRUE(bar);
  // Measured before the overlay opens, since these positions are what the closing animation has to
  // restore.
  const ui::Rect barAtRest = bar->frame();
  const double tableTop = list->tableView->frame().y();
  const double statusBar = utils::KRUIUtils::getDelYPos();
  const double screenHeight = list->view()->bounds().height();
  // Kept in a local so that its frame can be checked after the search has been cancelled.
  auto container = list->searchOverlay->searchContainerView;

  // As a touch on the header's bar starts it; the animation's end state is
  // in place at once and it ends 0.3 s later.
  EXPECT_FALSE(list->searchBar->becomeFirstResponder()) << "the header's bar never edits";
  // No time has been advanced since the animation began, so what remains is its whole length.
  EXPECT_NEAR(ui::View::animationsEndTime() - base::Clock::uptime(), FriendsSearchOverlay::kDuration, 1e-6);
  EXPECT_EQ(bar->frame().y(), -barAtRest.height()) << "the title bar leaves upwards";
  EXPECT_EQ(container->frame(), ui::Rect(0, statusBar, list->view()->bounds().width(), screenHeight));
  EXPECT_EQ(list->tableView->contentInset().top, statusBar);
  EXPECT_EQ(list->searchMaskVew->alpha(), FriendsSearchOverlay::kMaskAlpha);
  env_.advance(FriendsSearchOverlay::kDuration);
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-members-search-open");

  // With results on screen the mask is covered and a tap there does nothing.
  ASSERT_TRUE(driver_.typeText("an"));
  driver_.settle();
  // The overlay must stay open here because the typed text has put results over the mask.
  list->searchOverlay->cancleSearch();
  EXPECT_TRUE(list->searchOverlay->isOpen());

  list->searchBar2->setText("");
  driver_.settle();
  list->searchOverlay->cancleSearch();  // what a tap on the mask does
  EXPECT_EQ(bar->frame(), barAtRest) << "the title bar comes back";
  // Opening placed the container at the status bar's height; cancelling moves it back down to just
  // below the title bar.
  EXPECT_EQ(container->frame().y(), barAtRest.height());
  EXPECT_EQ(list->searchMaskVew->alpha(), 0);
  // Cancelling puts the frames and the mask in their end state at once, but the overlay counts as
  // open until the clock reaches the end of the animation.
  EXPECT_TRUE(list->searchOverlay->isOpen()) << "removed when the animation ends";
  env_.advance(FriendsSearchOverlay::kDuration);
  driver_.settle();
  EXPECT_FALSE(list->searchOverlay->isOpen());
  EXPECT_EQ(list->tableView->frame().y(), tableTop);
  EXPECT_FALSE(list->searchBar2->isFirstResponder());
}

TEST_F(GroupMembersManEndToEndTest, TheOwnerAppointsAttendsAndRemovesThroughTheMemberSheet) {
  auto list = open(group_, 4);
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(6)"; }));
  // Searches the sections anew on each call, because a role change or a removal moves rows. It
  // scrolls the row into view and settles before asking for its cell. The result is null when the
  // uid is not listed.
  auto rowOf = [&](const std::string& uid) -> std::shared_ptr<GroupMemberCell> {
    for (int s = 0; s < list->numberOfSectionsInTableView(*list->tableView); ++s)
      for (int r = 0; r < list->tableViewNumberOfRowsInSection(*list->tableView, s); ++r)
        if (list->memberAt(ui::IndexPath::forRow(r, s))->uid == uid) {
          list->tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(r, s), ui::TableViewScrollPosition::Middle,
                                                  false);
          driver_.settle();
          return std::dynamic_pointer_cast<GroupMemberCell>(
              list->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(r, s)));
        }
    return nullptr;
  };
  // Special attention, kept where the groups manager keeps it.
  auto bob = rowOf(kMemberUid);
  ASSERT_TRUE(bob);
  ASSERT_TRUE(driver_.tap(bob->actionBtn));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("设为管理员"));
  uitest::keepScreenshot(driver_, "group-members-sheet");
  ASSERT_TRUE(driver_.tapActionSheetButton("特别关心"));
  // The attention list changes only when the service has answered, so the test waits for it and
  // does not check straight after the tap.
  ASSERT_TRUE(waitTicking([&] { return list->isMyAttentionUser(kMemberUid); }));
  // The manager keeps the uids as one comma-separated string; with a single entry that string is
  // just the uid.
  EXPECT_EQ(KRGroupsManager::shareInstance().getAttentionsByGroupId(group_), kMemberUid);
  EXPECT_TRUE(driver_.isShowing("添加关注成功"));
  env_.advance(3);  // the tip goes
  driver_.settle();

  // Appointing: the service holds the role and the list moves Bob up.
  bob = rowOf(kMemberUid);
  ASSERT_TRUE(driver_.tap(bob->actionBtn));
  driver_.settle();
  // The entry now offers the opposite action, because the sheet is built from the current
  // attention list each time it opens.
  EXPECT_TRUE(driver_.isShowing("取消关心"));
  ASSERT_TRUE(driver_.tapActionSheetButton("设为管理员"));
  // The owner and the administrator were there already, so a third entry in section 0 is Bob.
  ASSERT_TRUE(waitTicking([&] { return uidsIn(list, 0).size() == 3; }));
  EXPECT_EQ(host_->store().member(group_, kMemberUid)->role, service::ServiceStore::kRoleAdmin);
  env_.advance(3);
  driver_.settle();

  // Removing: gone on the service and from the list.
  auto anna = rowOf("20065");
  ASSERT_TRUE(anna);
  ASSERT_TRUE(driver_.tap(anna->actionBtn));
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton("移出群组"));
  driver_.settle();
  ASSERT_TRUE(driver_.tapAlertButton("确定")) << "removing asks first";
  // Six members less 安娜. The store is checked next, so the removal is proved on both sides.
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(5)"; })) << list->title();
  EXPECT_FALSE(host_->store().member(group_, "20065"));
  EXPECT_FALSE(driver_.isShowing("安娜"));

  // Reopened, the attention is still there.
  nav_->popToRootViewController(false);
  driver_.settle();
  auto again = open(group_, 4);
  ASSERT_TRUE(again);
  // This is a new controller with an attention list of its own. It can be checked without waiting
  // because getAttentionInGroups takes the string kept by KRGroupsManager and sends no request
  // when there is one.
  EXPECT_TRUE(again->isMyAttentionUser(kMemberUid));
}

TEST_F(GroupMembersManEndToEndTest, AGroupHidingItsMembersShowsOnlyItsManagersAndNoSort) {
  // Role 1 matches the seeding: the signed-in user was added to closed_ as an ordinary member.
  // With MEMBER_R_ROLE at 3, that role may not see the other members.
  auto list = open(closed_, 1, json{{"MEMBER_R_ROLE", 3}});
  ASSERT_TRUE(list);
  // The group has three members, but the title counts only the one that is shown, its creator.
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(1)"; })) << list->title();
  EXPECT_EQ(list->numberOfSectionsInTableView(*list->tableView), 1);
  EXPECT_EQ(uidsIn(list, 0), (std::vector<std::string>{kAdminUid}));
  EXPECT_TRUE(list->indexGroupMembers.empty());
  EXPECT_TRUE(driver_.isShowing("群组管理员"));
  EXPECT_FALSE(driver_.isShowing("排序"));
  EXPECT_FALSE(driver_.isShowing("Bob"));
  uitest::keepScreenshot(driver_, "group-members-hidden");
}

}  // namespace group_members_man_e2e_test
}  // namespace parlix
