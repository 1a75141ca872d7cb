// Moderation across the clients of three accounts on the local service, one
// signed in after the other as on their phones: the owner appoints an
// administrator, who removes a member through the member sheet, and the
// member's client loses the group; a member's forged removal of the owner is
// refused and told.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "data/KRGroupsManager.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "groups/members/GroupMembersManViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/ui/Button.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace group_members_moderation_e2e_test {

using nlohmann::json;
using List = GroupMembersManViewController;

// Each test runs on one seeded group of three and checks both ends: what the screen shows and what
// the service's store holds. An account has to be signed in before the member list is opened,
// because the list is pushed on that session's navigation controller. From the opened list a
// helper finds a person's record and cell by uid, and the test then acts on that row. Requests are
// answered later, so the tests poll the store, the title or the client's group data before they go
// on.
constexpr const char* kOwner = "20101";
constexpr const char* kAdmin = "20102";
constexpr const char* kMember = "20103";

// The login name is derived from the uid, so the two never need to be kept in step by hand:
// "20101" signs in as "13800020101".
std::string accountOf(const std::string& uid) { return "138000" + uid; }

class GroupMembersModerationEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("moderation",
                      {{accountOf(kOwner), "pass", kOwner, "阿明"},
                       {accountOf(kAdmin), "pass", kAdmin, "小林"},
                       {accountOf(kMember), "pass", kMember, "Bob"}},
                      [this](service::ServiceStore& store) {
                        // Copies each seeded name into the nickname as well. The accounts must
                        // already be in the store at this point, since user(uid) is dereferenced.
                        for (const char* uid : {kOwner, kAdmin, kMember})
                          store.updateUser(uid, {{"nickname", store.user(uid)->value("name", "")}});
                        // The creator counts as a member, so with the two added below the group
                        // has three, the number open() waits for.
                        group_ = store.createGroup(kOwner, {{"name", "骑行队"}, {"cat1", 1}});
                        store.addMember(group_, kAdmin);
                        store.addMember(group_, kMember);
                      });
  }

  // The first sign-in of a test has no navigation controller yet and shows the signed-in app;
  // later ones switch the account in place.
  void signInAs(const std::string& uid) {
    if (nav_) {
      ASSERT_NO_FATAL_FAILURE(switchAccount(accountOf(uid), "pass", uid));
    } else {
      showSignedIn(accountOf(uid), "pass", uid);
    }
  }
  // `role` is what the group info claims for the viewer: the tests pass 4 for the owner, 3 for the
  // administrator and 1 for the plain member. It waits for a title counting three, so it returns
  // null for a group that has already lost someone.
  std::shared_ptr<List> open(int role) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupInfoByDic({{"gid", group_}, {"role", role}});
    auto list = std::dynamic_pointer_cast<List>(KRScreenFactories::make(KRScreenFactories::kGroupMembersMan, args));
    if (!list) return nullptr;
    nav_->pushViewController(list, false);
    driver_.settle();
    if (!waitTicking([&] { return list->title() == "群组成员(3)"; })) return nullptr;
    driver_.settle();
    return list;
  }
  // The listed record of `uid`, its row scrolled into view.
  std::pair<std::shared_ptr<KRGroupMemberInfo>, std::shared_ptr<GroupMemberCell>> rowOf(List& list,
                                                                                       const std::string& uid) {
    for (int s = 0; s < list.numberOfSectionsInTableView(*list.tableView); ++s)
      for (int r = 0; r < list.tableViewNumberOfRowsInSection(*list.tableView, s); ++r) {
        auto path = ui::IndexPath::forRow(r, s);
        auto member = list.memberAt(path);
        if (!member || member->uid != uid) continue;
        list.tableView->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        driver_.settle();
        // The cell is fetched after the scroll has settled. The cast gives null for a cell of
        // another class, so callers assert the half of the pair they use.
        return {member, std::dynamic_pointer_cast<GroupMemberCell>(list.tableView->cellForRowAtIndexPath(path))};
      }
    // Both halves are null for an unlisted uid, which lets the forged removal test use this as a
    // membership check.
    return {};
  }

  std::string group_;
};

TEST_F(GroupMembersModerationEndToEndTest, AnAppointedAdministratorRemovesTheMemberWhoseClientLosesTheGroup) {
  // The member's phone knows the group before anything happens.
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  // Without this wait the null check at the end could pass for a client that had never loaded the
  // group.
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(group_) != nullptr; }));

  ASSERT_NO_FATAL_FAILURE(signInAs(kOwner));
  auto list = open(4);
  ASSERT_TRUE(list);
  auto admin = rowOf(*list, kAdmin).second;
  ASSERT_TRUE(admin);
  ASSERT_TRUE(driver_.tap(admin->actionBtn));
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton(List::kSetManager));
  // The tap only starts the request. The role has to be stored before the administrator signs in,
  // or the removal would be tried without the right to it.
  ASSERT_TRUE(waitTicking([&] {
    auto m = host_->store().member(group_, kAdmin);
    return m && m->role == service::ServiceStore::kRoleAdmin;
  }));

  ASSERT_NO_FATAL_FAILURE(signInAs(kAdmin));
  list = open(3);
  ASSERT_TRUE(list);
  auto member = rowOf(*list, kMember).second;
  ASSERT_TRUE(member);
  ASSERT_TRUE(driver_.tap(member->actionBtn));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(List::kSetManager)) << "only the owner appoints";
  uitest::keepScreenshot(driver_, "group-members-admin-sheet");
  // Removing asks first; "取消" keeps the member.
  ASSERT_TRUE(driver_.tapActionSheetButton(List::kRemove));
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing(std::string(List::kRemoveQuestion))) << driver_.dump();
  uitest::keepScreenshot(driver_, "group-members-remove-asks");
  ASSERT_TRUE(driver_.tapAlertButton(std::string(List::kCancel)));
  // Half a second of running time gives a removal sent by mistake the chance to reach the store
  // before the check.
  tickFor(0.5);
  EXPECT_TRUE(host_->store().member(group_, kMember)) << "kept after 取消";
  ASSERT_TRUE(driver_.tap(member->actionBtn));
  driver_.settle();
  ASSERT_TRUE(driver_.tapActionSheetButton(List::kRemove));
  driver_.settle();
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The title going from 3 to 2 shows that the administrator's own list has followed; the store is
  // checked separately below.
  ASSERT_TRUE(waitTicking([&] { return list->title() == "群组成员(2)"; })) << list->title();
  EXPECT_FALSE(host_->store().member(group_, kMember));

  // Back on the member's phone the group is gone.
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(group_) == nullptr; }));
}

TEST_F(GroupMembersModerationEndToEndTest, AMembersForgedRemovalOfTheOwnerIsRefusedAndTold) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto list = open(1);
  ASSERT_TRUE(list);
  // Only the record is needed here, as no button of the row is tapped.
  auto owner = rowOf(*list, kOwner).first;
  ASSERT_TRUE(owner);
  // The sheet never offers it; the request is made as a forged client would.
  list->kickMemberAction(owner);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("没有管理权限"); })) << driver_.dump();
  uitest::keepScreenshot(driver_, "group-members-forged-removal");
  EXPECT_TRUE(host_->store().member(group_, kOwner));
  // A refused removal must leave the list as it was, so both the count and the owner's row are
  // checked.
  EXPECT_EQ(list->title(), "群组成员(3)") << "the list keeps everyone";
  EXPECT_TRUE(rowOf(*list, kOwner).first);
}

}  // namespace group_members_moderation_e2e_test
}  // namespace parlix
