// The container's brief page: its rows for each kind of group, and on a
// signed-in client against the local service, rows that wait for the role,
// a manager's rename, and refused edits that put back what they changed.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "data/KRGroupsManager.h"
#include "groups/container/KRGroupBriefVc.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_group_brief_vc_e2e_test {

using nlohmann::json;
using Brief = KRGroupBriefVc;
using Kind = Brief::RowKind;

// Fills the record through the same dictionary parser that the page uses for update replies.
std::shared_ptr<KRGroupInfo> groupFrom(const json& dict) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(dict);
  return group;
}

TEST(KRGroupBriefRows, RowsFollowTheKindOfGroupAndTheRole) {
  struct Case {
    const char* what;
    json dict;
    int role;
    std::vector<std::string> labels;
    bool editArrows;
  };
  // The roles lie on both sides of the manager limit: 3 and 4 show edit arrows, 1 and 2 do not. A
  // cat2 of 1 makes the group a union here, which changes the word in the labels and removes the
  // level row, even where cat1 is 2.
  const Case cases[] = {
      {"public group with a place", {{"gid", "1"}, {"cat1", 2}, {"geo", {{"address", "香山"}}}}, 4,
       {"群名称", "群地点", "群简介", "群等级", "创建日", "分享群名片"}, true},
      {"public group without a place", {{"gid", "1"}, {"cat1", 2}}, 3,
       {"群名称", "群简介", "群等级", "创建日", "分享群名片"}, true},
      {"private group", {{"gid", "1"}, {"cat1", 1}}, 2, {"群名称", "群简介", "创建日", "分享群名片"}, false},
      {"union with a place", {{"gid", "1"}, {"cat1", 2}, {"cat2", 1}, {"geo", {{"address", "奥森"}}}}, 1,
       {"盟名称", "盟地点", "盟简介", "创建日", "分享盟名片"}, false},
      // The card row stays: counting rows apart from building them lost it here.
      {"private union", {{"gid", "1"}, {"cat1", 1}, {"cat2", 1}}, 4, {"盟名称", "盟简介", "创建日", "分享盟名片"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rows = Brief::rowsFor(*groupFrom(c.dict), c.role);
    std::vector<std::string> labels;
    for (const auto& row : rows) labels.push_back(row.label);
    // Comparing the whole list checks the order and the absence of rows as well as their texts.
    EXPECT_EQ(labels, c.labels);
    // The name is the first row in every case, so front is enough to find it.
    EXPECT_EQ(rows.front().arrow, c.editArrows) << "name";
    for (const auto& row : rows) {
      if (row.kind == Kind::Intro) EXPECT_EQ(row.arrow, c.editArrows) << "introduction";
      if (row.kind == Kind::Created) EXPECT_FALSE(row.arrow);
    }
  }
  const auto level = Brief::rowsFor(*groupFrom({{"gid", "1"}, {"cat1", 2}, {"level", 0}, {"maxMembers", 500}}), 1);
  // Without an address the level row is at index 2, after name and introduction. The stored level
  // 0 is shown as 1.
  EXPECT_EQ(level[2].value, "1级（成员上限500人）");
}

constexpr const char* kAccountA = "13800000071";
constexpr const char* kUidA = "20071";
constexpr const char* kAccountB = "13800000072";
constexpr const char* kUidB = "20072";

// Signs in the second account, an admin but not the creator of the group, on a blank host page.
// Each test then builds its own brief page inside that host.
class KRGroupBriefEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("groupbrief", {{kAccountA, "pass-a", kUidA, "阿明"}, {kAccountB, "pass-b", kUidB, "小林"}},
                      [this](service::ServiceStore& store) {
                        // The first account creates the group; the second has to be a member
                        // before it is given the admin role.
                        gid_ = store.createGroup(kUidA, {{"name", "夜跑"}, {"cat1", 2}, {"intra", "周三晚上"}});
                        store.addMember(gid_, kUidB);
                        store.setRole(gid_, kUidB, service::ServiceStore::kRoleAdmin);
                      });
    // A fatal failure inside the helper ends only the helper, so it is checked here before signing
    // in.
    if (HasFatalFailure()) return;
    host_page_ = std::make_shared<ui::ViewController>();
    showSignedIn(kAccountB, "pass-b", kUidB, host_page_);
  }

  // The page as a container holds it: its view inside the host's, told the
  // group's record.
  std::shared_ptr<Brief> showPage() {
    auto page = Brief::make();
    // The owner is set first, so nav() finds the host's navigation; the page itself is never
    // pushed.
    page->setOwnerViewController(host_page_);
    host_page_->view()->addSubview(page->view());
    page->view()->setFrame(host_page_->view()->bounds());
    // This record belongs to the page alone. Its address is not among the fields the group was
    // created with in the service, so the place row comes from here.
    page->refreshGroupInfo(groupFrom({{"gid", gid_},
                                      {"name", "夜跑"},
                                      {"cat1", 2},
                                      {"maxMembers", 200},
                                      {"intra", "周三晚上"},
                                      {"geo", {{"address", "奥森"}, {"latitude", 40.0}, {"longitude", 116.4}}},
                                      {"creadate", "Sat Mar 02 12:00:00 +0800 2024"}}));
    return page;
  }
  // Gives null when the table has no cell for the row or the cell is of another type.
  std::shared_ptr<ChatSettingCell> rowCell(const std::shared_ptr<Brief>& page, int row) {
    return std::dynamic_pointer_cast<ChatSettingCell>(page->briefTable->cellForRowAtIndexPath({0, row}));
  }
  // Reads the service's own store and not the page, which shows whether an edit really arrived. A
  // missing group gives an empty string.
  std::string stored(const std::string& key) {
    auto group = host_->store().group(gid_);
    return group ? base::json::stringForKey(group->info, key) : std::string();
  }

  std::string gid_;
  uitest::UIDriver driver_{env_};
  std::shared_ptr<ui::ViewController> host_page_;
};

TEST_F(KRGroupBriefEndToEndTest, RowsWaitForTheRoleThenAManagerRenames) {
  auto page = showPage();
  ASSERT_TRUE(page);
  // Until the role is known no row takes a tap.
  EXPECT_FALSE(page->bGotMyRole);
  // Asks the data source directly, before the role reply has been waited for, so the cell is
  // filled with bGotMyRole still false.
  auto early = std::dynamic_pointer_cast<ChatSettingCell>(
      page->tableViewCellForRowAtIndexPath(*page->briefTable, {0, 0}));
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->SettingBg->isUserInteractionEnabled());
  ASSERT_TRUE(waitTicking([&] { return page->bGotMyRole; }));
  // The cell is fetched again, as the reload after the reply is what opens it.
  EXPECT_TRUE(rowCell(page, 0)->SettingBg->isUserInteractionEnabled());
  EXPECT_EQ(page->myRole, 3);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("群地点"));
  EXPECT_TRUE(driver_.isShowing("奥森"));
  uitest::keepScreenshot(driver_, "group-brief-manager");

  // A tap on the background control takes the same way as a user's: handler, row lookup, selection
  // and then perform.
  ASSERT_TRUE(driver_.tap(rowCell(page, 0)->SettingBg));
  driver_.settle();
  auto input = std::dynamic_pointer_cast<KRInputViewController>(nav_->topViewController());
  ASSERT_TRUE(input) << "the editor opens on the host's navigation";
  // The editor's title says "群组" where the row label says only "群".
  EXPECT_EQ(input->titleText(), "群组名称");
  input->inputTextView->setText("夜骑");
  input->confirmAction(nullptr);
  driver_.settle();
  // The page shows the new name before any answer, so the wait is on the store, which changes only
  // when the request is handled.
  ASSERT_TRUE(waitTicking([&] { return stored("name") == "夜骑"; }));
  EXPECT_EQ(page->curGroupInfo->name(), "夜骑");
}

TEST_F(KRGroupBriefEndToEndTest, RefusedEditsPutBackWhatTheyChanged) {
  auto page = showPage();
  ASSERT_TRUE(waitTicking([&] { return page->bGotMyRole; }));
  driver_.settle();
  // Demoted in the service only: the page has already learned that the user is a manager and still
  // sends the edit, which the service then refuses.
  host_->store().setRole(gid_, kUidB, service::ServiceStore::kRoleMember);

  // Stands in for editGroupInfo, which would set the tag while opening the editor; 1 is the
  // introduction.
  page->editTag = 1;
  page->inputViewControllerWithText("周四晚上");
  EXPECT_EQ(page->curGroupInfo->intra(), "周四晚上") << "shown at once";
  // The service's message takes the place of "%@" in the failure text.
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("更新群组信息失败 没有管理权限,请重试"); }));
  EXPECT_EQ(page->curGroupInfo->intra(), "周三晚上");
  // The rollback touches only the edited field.
  EXPECT_EQ(page->curGroupInfo->name(), "夜跑");

  // A refused place goes back as well.
  page->locationSelectWithLong(116.3, 39.9, std::string("颐和园"), std::nullopt, std::nullopt);
  // The picked address is in the record before the reply, so the wait that follows sees a real
  // change back.
  EXPECT_EQ(page->curGroupInfo->address, "颐和园");
  ASSERT_TRUE(waitTicking([&] { return page->curGroupInfo->address == "奥森"; }));
  // The refused introduction never reached the store.
  EXPECT_EQ(stored("intra"), "周三晚上");
}

}  // namespace kr_group_brief_vc_e2e_test
}  // namespace parlix
