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
#include "groups/members/GroupMemberCell.h"
#include "Utils/KRSearchBar.h"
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

constexpr const char* kOwner = "13800000061";
constexpr const char* kOwnerUid = "20061";
constexpr const char* kAdminUid = "20062";
constexpr const char* kMemberUid = "20063";

class GroupMembersManEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("groupmembers",
                      {{kOwner, "pass-o", kOwnerUid, "阿明"},
                       {"13800000062", "pass-a", kAdminUid, "小林"},
                       {"13800000063", "pass-m", kMemberUid, "Bob"}},
                      [this](service::ServiceStore& store) {
                        store.updateUser(kOwnerUid, {{"nickname", "阿明"}});
                        store.updateUser(kAdminUid, {{"nickname", "小林"}});
                        store.updateUser(kMemberUid, {{"nickname", "Bob"}, {"description", "周末骑车"}});
                        const char* more[][2] = {{"20064", "张伟"}, {"20065", "安娜"}, {"20066", "8号"}};
                        for (const auto& m : more) store.putUser(m[0], {{"nickname", m[1]}, {"name", m[1]}});
                        group_ = store.createGroup(kOwnerUid, {{"name", "骑行队"}, {"cat1", 2}});
                        store.addMember(group_, kAdminUid);
                        store.setRole(group_, kAdminUid, service::ServiceStore::kRoleAdmin);
                        for (const char* uid : {kMemberUid, "20064", "20065", "20066"}) store.addMember(group_, uid);
                        closed_ = store.createGroup(kAdminUid,
                                                   {{"name", "内部群"}, {"cat1", 1}, {"settings", R"({"MEMBER_R_ROLE":3})"}});
                        store.addMember(closed_, kOwnerUid);
                        store.addMember(closed_, kMemberUid);
                      });
    showSignedIn(kOwner, "pass-o", kOwnerUid);
  }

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
  std::vector<std::string> uidsIn(const std::shared_ptr<List>& list, size_t section) {
    std::vector<std::string> out;
    if (section < list->members.size())
      for (const auto& m : list->members[section]) out.push_back(m->uid.value_or("?"));
    return out;
  }

  std::string group_, closed_;
};

TEST_F(GroupMembersManEndToEndTest, TheOwnerSeesManagersAndLettersSortsByJoinTimeAndOpensAProfile) {
  auto list = open(group_, 4);
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(6)"; })) << list->title();
  EXPECT_EQ(uidsIn(list, 0), (std::vector<std::string>{kOwnerUid, kAdminUid}));
  EXPECT_EQ(list->indexGroupMembers, (std::vector<std::string>{"A", "B", "Z", "#"}));
  EXPECT_EQ(list->sectionIndexTitlesForTableView(*list->tableView), list->indexGroupMembers);
  EXPECT_EQ(list->tableViewSectionForSectionIndexTitle(*list->tableView, "B", 1), 2);
  EXPECT_EQ(list->tableViewHeightForHeaderInSection(*list->tableView, 1), 48) << "the title and the first letter";
  EXPECT_EQ(list->headerTexts(1), (std::pair<std::string, std::string>{"群组成员", "A"}));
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
  auto bobRow = std::dynamic_pointer_cast<GroupMemberCell>(list->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 2)));
  ASSERT_TRUE(bobRow);
  EXPECT_EQ(bobRow->signatureLabel->text(), "周末骑车") << "no speech yet: the member's own line";
  uitest::keepScreenshot(driver_, "group-members-by-nickname");

  ASSERT_TRUE(driver_.tap("排序"));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("按昵称排序 √"));
  ASSERT_TRUE(driver_.tapActionSheetButton("按入群时间排序"));
  ASSERT_TRUE(waitTicking([&] { return !list->isSorting() && list->members.size() == 2; }));
  EXPECT_TRUE(list->indexGroupMembers.empty()) << "no index outside the nickname sort";
  EXPECT_EQ(list->members[1].size(), 4u);
  EXPECT_EQ(list->tableViewHeightForHeaderInSection(*list->tableView, 1), 24);
  driver_.settle();
  auto firstRow = std::dynamic_pointer_cast<GroupMemberCell>(list->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1)));
  ASSERT_TRUE(firstRow);
  EXPECT_EQ(firstRow->signatureLabel->text().rfind("入群时间：", 0), 0u) << firstRow->signatureLabel->text();
  uitest::keepScreenshot(driver_, "group-members-by-join-time");

  ASSERT_TRUE(driver_.tap("Bob"));
  driver_.settle();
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
  ASSERT_TRUE(list->searchBar);
  ASSERT_TRUE(driver_.tap(list->searchBar));
  ASSERT_TRUE(driver_.typeText("zw"));
  driver_.settle();
  EXPECT_FALSE(list->searchTableView->isHidden());
  ASSERT_EQ(list->searchGroups.size(), 1u) << "the initials of 张伟";
  EXPECT_EQ(list->searchGroups[0]->uid, "20064");
  EXPECT_TRUE(driver_.isShowing("取消"));
  uitest::keepScreenshot(driver_, "group-members-search");
  ASSERT_TRUE(driver_.tap(list->searchTableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))));
  driver_.settle();
  auto profile = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(profile && profile->args(KRScreenFactories::kProfile));
  EXPECT_EQ(profile->args(KRScreenFactories::kProfile)->uid, "20064");
  nav_->popToViewController(list, false);
  driver_.settle();

  list->searchBar->setText("nobody");
  driver_.settle();
  EXPECT_TRUE(list->searchGroups.empty());
  EXPECT_TRUE(driver_.isShowing("没有找到相关成员"));
  list->cancelButtonClicked(*list->searchBar);
  driver_.settle();
  EXPECT_TRUE(list->searchTableView->isHidden());
  EXPECT_TRUE(driver_.isShowing("Bob"));
}

TEST_F(GroupMembersManEndToEndTest, TheOwnerAppointsAttendsAndRemovesThroughTheMemberSheet) {
  auto list = open(group_, 4);
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(6)"; }));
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
  ASSERT_TRUE(waitTicking([&] { return list->isMyAttentionUser(kMemberUid); }));
  EXPECT_EQ(KRGroupsManager::shareInstance().getAttentionsByGroupId(group_), kMemberUid);
  EXPECT_TRUE(driver_.isShowing("添加关注成功"));
  env_.advance(3);  // the tip goes
  driver_.settle();

  // Appointing: the service holds the role and the list moves Bob up.
  bob = rowOf(kMemberUid);
  ASSERT_TRUE(driver_.tap(bob->actionBtn));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("取消关心"));
  ASSERT_TRUE(driver_.tapActionSheetButton("设为管理员"));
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
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(5)"; })) << list->title();
  EXPECT_FALSE(host_->store().member(group_, "20065"));
  EXPECT_FALSE(driver_.isShowing("安娜"));

  // Reopened, the attention is still there.
  nav_->popToRootViewController(false);
  driver_.settle();
  auto again = open(group_, 4);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isMyAttentionUser(kMemberUid));
}

TEST_F(GroupMembersManEndToEndTest, AGroupHidingItsMembersShowsOnlyItsManagersAndNoSort) {
  auto list = open(closed_, 1, json{{"MEMBER_R_ROLE", 3}});
  ASSERT_TRUE(list);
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
