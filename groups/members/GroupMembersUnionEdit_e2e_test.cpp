// A union's member list against the local service, as its owner uses it:
// the members across its groups, the edit mode with its bottom bar, the last
// manager dismissed to the top of the members, managers appointed through the
// union member picker, and a VIP union whose bar mutes instead of removing.
#include <gtest/gtest.h>

#include <set>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "groups/members/GroupMembersManViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "Utils/KRSearchBar.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/base/Json.h"
#include "service/ApiServer.h"
#include "service/GroupGags.h"
#include "testing/FeatureScreens.h"
#include "testing/ui/ScrollDriver.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_members_union_edit_e2e_test {

using nlohmann::json;
using List = GroupMembersManViewController;

constexpr const char* kOwner = "13800000071";
constexpr const char* kOwnerUid = "20071";
constexpr const char* kLinUid = "20072";
constexpr const char* kKaiUid = "20073";
constexpr const char* kBobUid = "20074";

class GroupMembersUnionEditTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("unionedit",
                      {{kOwner, "pass-o", kOwnerUid, "阿明"},
                       {"13800000072", "pass-l", kLinUid, "小林"},
                       {"13800000073", "pass-k", kKaiUid, "Kai"},
                       {"13800000074", "pass-b", kBobUid, "Bob"}},
                      [this](service::ServiceStore& store) {
                        store.updateUser(kOwnerUid, {{"nickname", "阿明"}});
                        store.updateUser(kLinUid, {{"nickname", "小林"}});
                        store.updateUser(kKaiUid, {{"nickname", "Kai"}});
                        store.updateUser(kBobUid, {{"nickname", "Bob"}});
                        store.putUser("20075", {{"nickname", "张伟"}, {"name", "张伟"}});
                        union_ = store.createGroup(kOwnerUid, {{"name", "骑行联盟"}, {"cat1", 1}, {"cat2", 1}});
                        vipUnion_ = store.createGroup(kOwnerUid,
                                                      {{"name", "会员联盟"}, {"cat1", 1}, {"cat2", 1}, {"needPay", 1}});
                        for (const std::string& gid : {union_, vipUnion_}) {
                          for (const char* uid : {kLinUid, kKaiUid}) {
                            store.addMember(gid, uid);
                            store.setRole(gid, uid, service::ServiceStore::kRoleAdmin);
                          }
                          store.addMember(gid, kBobUid);
                        }
                        // A group of the union brings its own member.
                        const std::string child = store.createGroup(
                            kBobUid, {{"name", "周末骑"}, {"cat1", 1}, {"props", json{{"parentId", union_}}.dump()}});
                        store.addMember(child, "20075");
                      });
    if (HasFatalFailure()) return;
    showSignedIn(kOwner, "pass-o", kOwnerUid);
  }

  std::shared_ptr<List> open(const std::string& gid, int needPay = 0) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupInfoByDic({{"gid", gid}, {"role", 4}, {"cat1", 1}, {"cat2", 1}, {"needPay", needPay}});
    auto list = std::dynamic_pointer_cast<List>(KRScreenFactories::make(KRScreenFactories::kGroupMembersMan, args));
    EXPECT_TRUE(list);
    if (!list) return nullptr;
    nav_->pushViewController(list, false);
    driver_.settle();
    return list;
  }
  static std::vector<std::string> uids(const List::Section& section) {
    std::vector<std::string> out;
    for (const auto& m : section) out.push_back(m->uid.value_or("?"));
    return out;
  }
  // Taps the row of `uid` in the main table, as a finger on the row's middle,
  // once the member list has stopped loading: its reply reloads the table,
  // and a reload takes the touch from a row (a person waits for the spinner).
  bool tapRow(const std::shared_ptr<List>& list, const std::string& uid) {
    if (!list->loadingIndicator) return false;
    if (!waitTicking([&] { return !list->loadingIndicator->isAnimating(); })) return false;
    for (int s = 0; s < list->numberOfSectionsInTableView(*list->tableView); ++s)
      for (int r = 0; r < list->tableViewNumberOfRowsInSection(*list->tableView, s); ++r)
        if (list->memberAt(ui::IndexPath::forRow(r, s))->uid == uid) {
          list->tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(r, s), ui::TableViewScrollPosition::Middle,
                                                  false);
          driver_.settle();
          auto cell = list->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(r, s));
          const bool tapped = cell && driver_.tap(cell);
          // The table holds a touch a moment before it counts as a tap.
          env_.advance(0.3);
          driver_.settle();
          return tapped;
        }
    return false;
  }
  // The title bar's "管理", once the members' roles show the owner may edit
  // (rows of lower roles carry a "管理" of their own, so the text alone is ambiguous).
  bool tapManage(const std::shared_ptr<List>& list) {
    if (!waitTicking([&] { return list->titleNavBarRightBtn && !list->titleNavBarRightBtn->isHidden(); })) return false;
    const bool tapped = driver_.tap(list->titleNavBarRightBtn);
    driver_.settle();
    return tapped;
  }
  int storedRole(const std::string& gid, const std::string& uid) {
    auto member = host_->store().member(gid, uid);
    return member ? member->role : -100;
  }

  std::string union_, vipUnion_;
};

TEST_F(GroupMembersUnionEditTest, TheOwnerDismissesTheLastManagerWhoMovesToTheTopOfTheMembers) {
  auto list = open(union_);
  ASSERT_TRUE(list);
  // The members across the union: Bob (in the union and owning its group) once, and the group's member.
  ASSERT_TRUE(waitTicking([&] { return list->unionGroupMembers.size() == 2; })) << list->unionGroupMembers.size();
  ASSERT_TRUE(waitTicking([&] { return list->members.size() == 2 && list->members[1].size() == 2; }));
  EXPECT_EQ(list->numberOfSectionsInTableView(*list->tableView), 3);
  EXPECT_TRUE(driver_.isShowing("盟管理员"));
  ASSERT_TRUE(driver_.isShowing("管理"));
  EXPECT_FALSE(driver_.isShowing("取消管理员")) << "no bar before the edit mode";

  ASSERT_TRUE(tapManage(list));
  EXPECT_TRUE(list->bEditMode);
  EXPECT_TRUE(driver_.isShowing("完成"));
  for (const char* button : {"设置管理员", "取消管理员", "移出群组"}) EXPECT_TRUE(driver_.isShowing(button)) << button;
  EXPECT_LE(list->tableView->frame().maxY(), list->bottomNavView->frame().y()) << "the bar does not cover the list";

  // Nothing ticked: told so, nothing sent.
  ASSERT_TRUE(driver_.tap("取消管理员"));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("还没选择成员哦"));
  env_.advance(1);
  driver_.settle();

  // Only the managers can be ticked: only their rows show the circle.
  auto circleShown = [&](int section, int row) {
    auto cell = std::dynamic_pointer_cast<GroupMemberCell>(
        list->tableViewCellForRowAtIndexPath(*list->tableView, ui::IndexPath::forRow(row, section)));
    return cell && !cell->checkImageView->isHidden();
  };
  EXPECT_FALSE(circleShown(0, 0)) << "the owner";
  EXPECT_TRUE(circleShown(1, 0));
  EXPECT_FALSE(circleShown(2, 0)) << "a union member";
  // A tick on each manager in turn.
  ASSERT_TRUE(tapRow(list, kLinUid));
  EXPECT_EQ(uids(list->selectedMembers), std::vector<std::string>{kLinUid});
  uitest::keepScreenshot(driver_, "union-members-edit");
  ASSERT_TRUE(driver_.tap("取消管理员"));
  ASSERT_TRUE(waitTicking([&] { return storedRole(union_, kLinUid) == service::ServiceStore::kRoleMember; }));
  ASSERT_TRUE(waitTicking([&] { return list->selectedMembers.empty(); }));
  EXPECT_EQ(uids(list->members[1]), std::vector<std::string>{kKaiUid});
  EXPECT_EQ(uids(list->unionGroupMembers).front(), kLinUid);
  EXPECT_TRUE(list->bEditMode) << "a dismissal keeps the edit mode";
  env_.advance(3);
  driver_.settle();

  ASSERT_TRUE(tapRow(list, kKaiUid));
  ASSERT_TRUE(driver_.tap("取消管理员"));
  ASSERT_TRUE(waitTicking([&] { return storedRole(union_, kKaiUid) == service::ServiceStore::kRoleMember; }));
  ASSERT_TRUE(waitTicking([&] { return list->members[1].empty(); }));
  ASSERT_FALSE(list->unionGroupMembers.empty());
  EXPECT_EQ(uids(list->unionGroupMembers).front(), kKaiUid);
  EXPECT_EQ(list->unionGroupMembers.front()->role, 1);
  env_.advance(3);
  driver_.settle();
  uitest::keepScreenshot(driver_, "union-members-last-manager-dismissed");

  ASSERT_TRUE(driver_.tap("完成"));
  driver_.settle();
  EXPECT_FALSE(list->bEditMode);

  // Searching the union's members goes to the service at the search key.
  list->tableView->setContentOffset(ui::Point{0, 0}, false);
  driver_.settle();
  ASSERT_TRUE(driver_.tap(list->searchBar));
  ASSERT_TRUE(driver_.typeText("张"));
  driver_.settle();
  EXPECT_TRUE(list->searchGroups.empty()) << "nothing filtered before the search key";
  ASSERT_TRUE(driver_.pressReturn());
  ASSERT_TRUE(waitTicking([&] { return list->searchGroups.size() == 1; }));
  EXPECT_EQ(uids(list->searchGroups), std::vector<std::string>{"20075"});
  EXPECT_TRUE(list->noResultTipLabel->isHidden());
  EXPECT_FALSE(driver_.isShowing("取消管理员"));
  list->cancelButtonClicked(*list->searchBar2);
  env_.advance(0.3);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("管理")) << "the title bar is back";
}

// The picker itself is tested with the unions feature; here it is the real
// one, reached from the edit mode's bar.
TEST_F(GroupMembersUnionEditTest, ManagersAppointedThroughThePickerJoinTheManagersAndLeaveTheMembers) {
  test::installUnionsScreensForFlow();
  auto list = open(union_);
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->unionGroupMembers.size() == 2; }));
  ASSERT_TRUE(tapManage(list));
  ASSERT_TRUE(driver_.tap("设置管理员"));
  driver_.settle();
  auto picker = nav_->topViewController();
  ASSERT_TRUE(picker && picker->className() == "UnionMemberSearchViewController")
      << (picker ? picker->className() : "none");
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("Bob") && driver_.isShowing("张伟"); }));
  env_.advance(1);
  driver_.settle();
  // Bob is in the union; 张伟 only in one of its groups, and appointed all the same.
  for (const char* name : {"Bob", "张伟"}) {
    ASSERT_TRUE(driver_.tap(name)) << name;
    env_.advance(0.3);
    driver_.settle();
  }
  ASSERT_TRUE(driver_.tap("确定"));
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() == list; }));
  EXPECT_EQ(storedRole(union_, kBobUid), service::ServiceStore::kRoleAdmin);
  EXPECT_EQ(storedRole(union_, "20075"), service::ServiceStore::kRoleAdmin);
  EXPECT_FALSE(list->bEditMode) << "the picker's answer ends the edit mode";
  const auto managers = uids(list->members[1]);
  const auto rest = uids(list->unionGroupMembers);
  for (const std::string uid : {kBobUid, "20075"}) {
    EXPECT_NE(std::find(managers.begin(), managers.end(), uid), managers.end()) << uid;
    EXPECT_EQ(std::find(rest.begin(), rest.end(), uid), rest.end()) << uid;
  }
}

TEST_F(GroupMembersUnionEditTest, AVipUnionsBarMutesTheTickedManagerWhoseGroupItemsAreThenRefused) {
  auto list = open(vipUnion_, 1);
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->members.size() == 2 && list->members[1].size() == 2; }));
  ASSERT_TRUE(tapManage(list));
  EXPECT_TRUE(driver_.isShowing("禁止发言"));
  EXPECT_FALSE(driver_.isShowing("移出群组"));
  ASSERT_TRUE(tapRow(list, kKaiUid));
  uitest::keepScreenshot(driver_, "union-members-vip-edit");
  ASSERT_TRUE(driver_.tap("禁止发言"));
  ASSERT_TRUE(waitTicking([&] { return service::isGagged(host_->store(), vipUnion_, kKaiUid); }));
  ASSERT_TRUE(waitTicking([&] { return !list->bEditMode; })) << "muting ends the edit mode";
  EXPECT_TRUE(host_->store().member(vipUnion_, kKaiUid)) << "muted, not removed";
  EXPECT_EQ(uids(list->members[1]).size(), 2u) << "the list keeps a muted manager";
}

// The union search pages 20 results at a time through the result footer; the
// footer follows the member pages' rule.
TEST_F(GroupMembersUnionEditTest, UnionSearchResultsPageThroughTheFooter) {
  auto& store = host_->store();
  const std::string riders =
      store.createGroup(kKaiUid, {{"name", "夜骑"}, {"cat1", 1}, {"props", json{{"parentId", union_}}.dump()}});
  for (int i = 0; i < 25; ++i) {
    const std::string uid = std::to_string(21000 + i);
    const std::string name = "骑手" + std::to_string(10 + i);
    store.putUser(uid, {{"nickname", name}, {"name", name}});
    store.addMember(riders, uid);
  }
  auto list = open(union_);
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitTicking([&] { return list->unionGroupMembers.size() >= 20; }));
  ASSERT_TRUE(driver_.tap(list->searchBar));
  env_.advance(0.3);
  ASSERT_TRUE(driver_.typeText("骑手"));
  ASSERT_TRUE(driver_.pressReturn());
  ASSERT_TRUE(waitTicking([&] { return list->searchGroups.size() == 20; })) << list->searchGroups.size();
  EXPECT_EQ(list->searchNextCursor, 2);
  ASSERT_TRUE(list->searchMoreBtn);
  EXPECT_EQ(list->searchTableView->tableFooterView(), list->searchMoreBtn);
  // Dragged to the end of the results, where the footer waits.
  ASSERT_TRUE(uitest::ScrollDriver(driver_).scrollBy(list->searchTableView, ui::Point{0, 5000}));
  EXPECT_TRUE(driver_.isShowing("加载更多"));
  uitest::keepScreenshot(driver_, "union-members-search-more");
  // The service holds its answer, so the footer is looked at while the page
  // is on its way, whenever the answer would have come.
  auto& api = host_->api();
  const size_t searches = api.requestCount("/search/data");
  api.stall("GET", "/search/data");
  ASSERT_TRUE(driver_.tap(list->searchMoreBtn));
  ASSERT_TRUE(waitTicking([&] { return api.requestCount("/search/data") == searches + 1; }));
  EXPECT_FALSE(list->searchMoreBtn->isEnabled()) << "one request at a time";
  api.release();
  ASSERT_TRUE(waitTicking([&] { return list->searchGroups.size() == 25; })) << list->searchGroups.size();
  EXPECT_EQ(list->searchNextCursor, -1);
  EXPECT_NE(list->searchTableView->tableFooterView(), list->searchMoreBtn) << "the last page ends the footer";
  std::set<std::string> found;
  for (const auto& m : list->searchGroups) found.insert(m->uid.value_or("?"));
  EXPECT_EQ(found.size(), 25u) << "the second page holds the rest, nobody twice";

  // The footer's states, reply by reply.
  auto reply = [](int results, int64_t cursor) {
    json users = json::array();
    for (int i = 0; i < results; ++i) users.push_back({{"id", std::to_string(30000 + i)}, {"nickname", "骑手"}});
    return json{{"apistatus", 1}, {"result", {{"result", users}, {"nextCursor", cursor}}}};
  };
  const json failed = {{"apistatus", 0}, {"result", {{"error_code", "20706"}, {"error", "不是群成员"}}}};
  struct Case {
    const char* what;
    std::optional<json> reply;
    bool append;
    size_t listed;
    bool footer;
  };
  const Case cases[] = {
      {"a full first page with more", reply(20, 2), false, 20, true},
      {"a full first page, the last", reply(20, -1), false, 20, false},
      {"a short first page with more", reply(19, 2), false, 19, false},
      {"a next page added", reply(5, 3), true, 24, true},
      {"a failed next page keeps the list and the footer", failed, true, 24, true},
      {"no reply at all", std::nullopt, true, 24, true},
      {"an empty first page without a cursor", json{{"apistatus", 1}, {"result", {{"result", json::array()}}}}, false, 0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    list->parseUnionSearchPage(c.reply, c.append);
    EXPECT_EQ(list->searchGroups.size(), c.listed);
    EXPECT_EQ(list->searchTableView->tableFooterView() == list->searchMoreBtn, c.footer);
    EXPECT_TRUE(list->searchMoreBtn->isEnabled());
    env_.advance(3);
    driver_.settle();
  }
  // The end of the pages sends nothing and drops the footer.
  for (int64_t end : {int64_t(-1), int64_t(0)}) {
    list->parseUnionSearchPage(reply(20, 2), false);
    list->searchNextCursor = end;
    list->loadMoreSearchAction(list->searchMoreBtn.get());
    env_.advance(1);
    driver_.settle();
    EXPECT_EQ(list->searchGroups.size(), 20u);
    EXPECT_NE(list->searchTableView->tableFooterView(), list->searchMoreBtn) << end;
  }
}

}  // namespace group_members_union_edit_e2e_test
}  // namespace parlix
