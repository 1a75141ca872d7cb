// The through-train's permission allotment against the local service, made
// directly as nothing opens it yet: the union's managers only, the stored
// list first and the service's after it, a failed live list keeping the
// stored one, and the taps on a row and on an avatar.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "Utils/KRRoundBtnView.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/ui/ImageView.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"
#include "unions/KRUnionsSetup.h"
#include "unions/car/UnionCarRoleAllotViewController.h"
#include "unions/manage/UnionGroupsManageViewController.h"

namespace parlix {
namespace union_car_role_allot_e2e_test {

using nlohmann::json;
using Screen = UnionCarRoleAllotViewController;
using Ids = std::vector<std::string>;

// The owner creates both unions, Lin and Kai are made managers of one of them, and Bob joins both
// as a plain member. The screen should therefore list Lin and Kai at most.
constexpr const char* kOwner = "13800000291";
constexpr const char* kOwnerUid = "20291";
constexpr const char* kLinUid = "20292";
constexpr const char* kKaiUid = "20293";
constexpr const char* kBobUid = "20294";
constexpr const char* kListPath = "/groupuser/list";

Ids uids(const std::vector<Screen::Member>& members) {
  Ids out;
  // A member without a uid shows up as "?" in the comparison, so it fails there instead of being
  // overlooked.
  for (const auto& m : members) out.push_back(m->uid.value_or("?"));
  return out;
}

// Prepares the accounts and unions, signs the owner in and records each profile the screen asks
// for. Tests open the screen with open(), or with visitOnce() when they need a stored list for a
// later visit.
class UnionCarRoleAllotTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    GroupScreensTest::SetUp();
    startWithAccounts("unionallot",
                      {{kOwner, "pass-o", kOwnerUid, "阿明"},
                       {"13800000292", "pass-l", kLinUid, "小林"},
                       {"13800000293", "pass-k", kKaiUid, "Kai"},
                       {"13800000294", "pass-b", kBobUid, "Bob"}},
                      [this](service::ServiceStore& store) {
                        store.updateUser(kLinUid, {{"nickname", "小林"}});
                        store.updateUser(kKaiUid, {{"nickname", "Kai"}});
                        store.updateUser(kBobUid, {{"nickname", "Bob"}});
                        union_ = store.createGroup(kOwnerUid, {{"name", "京郊联盟"}, {"cat1", 2}, {"cat2", 1}});
                        empty_ = store.createGroup(kOwnerUid, {{"name", "空联盟"}, {"cat1", 2}, {"cat2", 1}});
                        // Only union_ gets managers; empty_ keeps just its owner and Bob, for the
                        // case where the filter leaves nothing.
                        for (const char* uid : {kLinUid, kKaiUid})
                          store.addMember(union_, uid, service::ServiceStore::kRoleAdmin);
                        for (const std::string& gid : {union_, empty_}) store.addMember(gid, kBobUid);
                        // The parentId in props, itself JSON kept as text, ties this group to the
                        // union, so the union has a member group.
                        store.createGroup(kLinUid, {{"name", "登山群"}, {"cat1", 2},
                                                    {"props", json{{"parentId", union_}}.dump()}});
                      });
    // A fatal failure inside startWithAccounts ends only that helper, so setup has to stop here by
    // itself.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kOwner, "pass-o", kOwnerUid));
    installUnionsScreens();
    // This factory keeps the arguments and returns a plain controller, so the tests can check what
    // was passed on without building a real profile.
    KRScreenFactories::registerFactory(KRScreenFactories::kProfile,
                                       [this](const KRScreenFactories::ProfileArgs& args) -> ui::ViewControllerPtr {
                                         profiles_.push_back(args);
                                         return std::make_shared<ui::ViewController>();
                                       });
  }

  std::shared_ptr<Screen> open(const std::string& gid) {
    auto screen = Screen::make();
    auto info = std::make_shared<KRGroupInfo>();
    // Role 4 and cat2 of 1 describe the owner's view of a union; the screen reads the gid for its
    // requests and cat2 for the profile's source.
    info->setGroupInfoByDic({{"gid", gid}, {"role", 4}, {"cat1", 2}, {"cat2", 1}});
    screen->setGroupInfo(info);
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  // Opened, left once the service's list is in (stored for the next time).
  void visitOnce(const std::string& gid, size_t managers) {
    auto screen = open(gid);
    // Both conditions are needed on a repeated visit: the right number of rows could come from the
    // stored list alone, and the request count rises before the reply has been read.
    ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kListPath) > asked_ && screen->members.size() == managers; }));
    asked_ = host_->api().requestCount(kListPath);
    nav_->popViewController(false);
    driver_.settle();
  }

  std::vector<KRScreenFactories::ProfileArgs> profiles_;
  std::string union_, empty_;
  size_t asked_ = 0;
};

// The first visit stores a list with both managers. Kai then loses his role and the service is
// stalled, so the second visit shows the stored pair until the release lets the live list replace
// it with Lin alone.
TEST_F(UnionCarRoleAllotTest, TheStoredManagersShowFirstAndTheServicesReplaceThem) {
  ASSERT_NO_FATAL_FAILURE(visitOnce(union_, 2));
  // Kai is dismissed meanwhile; the stored list still has him.
  host_->store().setRole(union_, kKaiUid, service::ServiceStore::kRoleMember);
  auto& api = host_->api();
  // Holding the reply back gives the test a steady moment in which only the stored list can be on
  // screen.
  api.stall("GET", kListPath);
  auto screen = open(union_);
  // Waiting until the request has arrived shows that the live list is really pending while the
  // stored one is checked.
  ASSERT_TRUE(waitTicking([&] { return api.requestCount(kListPath) > asked_; }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("权限分配"));
  EXPECT_EQ(uids(screen->members), (Ids{kLinUid, kKaiUid})) << "the stored list, managers only";
  EXPECT_TRUE(driver_.isShowing("小林"));
  uitest::keepScreenshot(driver_, "union-allot-from-cache");
  api.release();
  ASSERT_TRUE(waitTicking([&] { return screen->members.size() == 1; }));
  driver_.settle();
  EXPECT_EQ(uids(screen->members), Ids{kLinUid});
  EXPECT_FALSE(driver_.isShowing("Kai"));
  EXPECT_FALSE(driver_.isShowing("Bob")) << "a plain member";
  // Asking the data source directly returns a cell whose settings can be read without relying on
  // what the table has laid out. The tap further down needs the cell that is actually on screen.
  auto cell = std::dynamic_pointer_cast<GroupMemberCell>(
      screen->tableViewCellForRowAtIndexPath(*screen->tableView, ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->checkImageView->isHidden());
  EXPECT_TRUE(cell->isUnionGroup);
  EXPECT_EQ(cell->groupId, union_);
  uitest::keepScreenshot(driver_, "union-allot-live");

  // The avatar opens the manager's profile as a union's.
  auto shown = std::dynamic_pointer_cast<GroupMemberCell>(screen->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(shown);
  ASSERT_TRUE(driver_.tap(shown->avatarView));
  driver_.settle();
  ASSERT_EQ(profiles_.size(), 1u);
  EXPECT_EQ(profiles_[0].uid, kLinUid);
  EXPECT_EQ(profiles_[0].sourceType, "uni_group");
  EXPECT_EQ(profiles_[0].sourceValue, union_);
  // The avatar pushed the recording profile on top; it has to go before the row can be tapped.
  nav_->popViewController(false);
  driver_.settle();

  // The row opens the union's group picker in its allotment mode; its answer goes nowhere.
  ASSERT_TRUE(driver_.tap("小林"));
  env_.advance(0.5);
  driver_.settle();
  auto picker = std::dynamic_pointer_cast<UnionGroupsManageViewController>(nav_->topViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->comesType, UnionGroupsManageViewController::kAllotMode);
  EXPECT_EQ(picker->unionId, union_);
  ASSERT_TRUE(picker->sendrMsgToUnionCallBack);
  const size_t depth = nav_->viewControllers().size();
  // Handing two group ids to the picker's callback must neither open nor close a screen, so the
  // stack's depth stays the same.
  picker->sendrMsgToUnionCallBack({"1", "2"});
  EXPECT_EQ(nav_->viewControllers().size(), depth);
  nav_->popViewController(false);
  driver_.settle();
  // The screen can be left.
  ASSERT_TRUE(driver_.tap(screen->titleNavBarLeftButton));
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() != screen; }));
}

// Covers the ways the list can stay as it is: a union with no managers, a live reply that fails
// after a stored list was shown, and a stored reply that does not exist.
TEST_F(UnionCarRoleAllotTest, AUnionWithoutManagersListsNobodyAndAFailedListKeepsTheStoredOne) {
  auto none = open(empty_);
  // An empty list looks the same before and after loading, so the test waits for the request and
  // then lets another second pass for the reply to be handled.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kListPath) > 0; }));
  env_.advance(1);
  driver_.settle();
  EXPECT_TRUE(none->members.empty()) << "the owner and a member are not managers";
  nav_->popViewController(false);
  driver_.settle();

  // asked_ is still 0 although the empty union's list was already requested, so here it is the
  // count of two managers that does the waiting. Nothing is stored for this union yet, so they
  // must come from the service.
  ASSERT_NO_FATAL_FAILURE(visitOnce(union_, 2));
  // The error reply is set only after visitOnce, which needed a good one to fill the store.
  host_->api().setReply("GET", kListPath,
                        {{"apistatus", 0}, {"result", {{"error_code", "20706"}, {"error", "不是群成员"}}}});
  auto screen = open(union_);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("不是群成员"); }));
  EXPECT_TRUE(driver_.isShowing("提示"));
  EXPECT_EQ(uids(screen->members), (Ids{kLinUid, kKaiUid})) << "the stored list stays";
  ASSERT_TRUE(driver_.tapAlertButton("确定"));

  // Entries that are not managers' records are skipped.
  const json reply = {{"apistatus", 1},
                      {"result",
                       {{"roles", json::array({json{{"id", "1"}, {"role", 3}}, json("20292"), json{{"id", "2"}, {"role", 4}},
                                               json{{"id", "3"}, {"role", 1}}, json{{"id", "4"}, {"role", "3"}}})}}}};
  // Of the five entries, id 1 with role 3 and id 4 with role "3" are kept, as numeric text counts
  // like a number. The bare text, the owner's role 4 and the plain role 1 are dropped.
  screen->parseMembers(reply, false);
  EXPECT_EQ(uids(screen->members), (Ids{"1", "4"}));
  // A missing stored reply returns before the list is cleared and raises no alert.
  screen->parseMembers(std::nullopt, true);
  EXPECT_EQ(uids(screen->members), (Ids{"1", "4"})) << "no stored reply changes nothing";
}

}  // namespace union_car_role_allot_e2e_test
}  // namespace parlix
