// The group and union management settings on mock time: rows per kind, who
// may change which row, the values and paths a change sends, and the one-way
// privacy change.
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/ChatSettingCell.h"
#include "chat/TeamManagerVc.h"
#include "chat/test/GroupChatScreenTest.h"
#include "Utils/Common/KRScreenFactories.h"
#include "platform/ui/Switch.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace team_manager_vc_test {

using nlohmann::json;

// Each test brings the screen up with open(), reads it with rows() or acts on it with tapRow(),
// and calls close() before it opens another.
class TeamManagerVcTest : public test::GroupChatScreenTest {
 protected:
  // Wraps a result in the reply envelope the tests answer requests with; apistatus 1 stands for
  // success.
  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }

  // Shows the settings of group 900 for a user with the given role and answers the screen's
  // settings request. In these tests cat1 is 2 for a public group and 1 for a private one, cat2 is
  // 1 for a union, and role is 1 for a member, 3 for an administrator and 4 for the owner.
  void open(int cat1, int cat2, int role, json settings) {
    auto group = test::groupFromDic({{"gid", "900"}, {"name", "周末徒步群"}, {"cat1", cat1}, {"cat2", cat2}});
    auto mine = std::make_shared<KRGroupMemberInfo>();
    mine->uid = kUid;
    mine->role = role;
    screen = TeamManagerVc::make(group, mine);
    window = ui::Window::make();
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(screen, false);
    // The pushed screen has to load and ask for its settings before the next line has a request to
    // answer.
    driver.settle();
    answerLast("/group/settings", ok(settings));
  }
  // Lets go of the navigation stack and the window, then runs what is still queued. The fixture's
  // screen pointer stays set until the next open() replaces it.
  void close() {
    nav.reset();
    window.reset();
    driver.settle();
  }

  // Each row as "title=right text", read-only rows marked "(ro)".
  std::string rows() {
    std::string out;
    auto table = screen->teamSetTable;
    for (int s = 0; s < table->numberOfSections(); ++s) {
      if (s) out += " | ";
      for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
        // The table hands out cells only for rows on display, so each row is scrolled into view
        // and laid out before its cell is read.
        table->scrollToRowAtIndexPath({s, r}, ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<ChatSettingCell>(table->cellForRowAtIndexPath({s, r}));
        // A row of another cell class adds no text, not even a separator.
        if (!cell) continue;
        if (r) out += ", ";
        out += cell->settingLabel->text();
        // A switch row says it is read-only through the switch's enabled state, and any other row
        // through its background, which stops taking touches. So an approval row that is on but
        // locked reads "新成员加入需要审核=on(ro)".
        if (cell->bShowSwitch()) {
          out += cell->settingSwitch->isOn() ? "=on" : "=off";
          if (!cell->settingSwitch->isEnabled()) out += "(ro)";
          continue;
        }
        out += "=" + cell->cellRightLabel->text();
        if (!cell->SettingBg->isUserInteractionEnabled()) out += "(ro)";
      }
    }
    return out;
  }

  // Taps the row titled `title` where a person would: its background.
  bool tapRow(const std::string& title) {
    // Titles must match exactly and the first match is tapped. The result is false when no row has
    // the title or when the tap itself fails.
    auto table = screen->teamSetTable;
    for (int sec = 0; sec < table->numberOfSections(); ++sec) {
      for (int r = 0; r < table->numberOfRowsInSection(sec); ++r) {
        table->scrollToRowAtIndexPath({sec, r}, ui::TableViewScrollPosition::Middle, false);
        // The scroll has to finish first, or the tap would aim at a place the cell is leaving.
        driver.settle();
        auto cell = std::dynamic_pointer_cast<ChatSettingCell>(table->cellForRowAtIndexPath({sec, r}));
        if (cell && cell->settingLabel->text() == title) return driver.tap(cell->SettingBg);
      }
    }
    return false;
  }

  // Set by open(); the tests also read its groupInfo to see what a reply changed.
  std::shared_ptr<TeamManagerVc> screen;
};

// The whole text of the table is compared, so a missing, added or moved row fails the case just as
// a wrong value or a wrong "(ro)" does.
TEST_F(TeamManagerVcTest, RowsShowTheSettingsAndWhoMayChangeThem) {
  // One set of values serves the three plain groups. 3 reads 群主和管理员, 4 reads 仅群主, and 0 reads 所有人
  // for comments but leaves the chat row's text empty. 活动发布权限 has no key here and shows 所有成员.
  const json settings = {{"INVITE_ROLE", 3},        {"APPLY_ROLE", "yes"},   {"CHAT_ROLE", 0},
                         {"STATUS_W_ROLE", 4},      {"STATUS_COMMENT_ROLE", 0}, {"MEMBER_R_ROLE", 2},
                         {"STATUS_R_ROLE", 3}};
  // The expected text is in the format of rows(). Between the cases the kind decides which rows
  // exist: the private group lacks the two 查看 rows, and 移除联盟群组 is there only for the public
  // unions.
  struct Case {
    const char* name;
    int cat1, cat2, role;
    json settings;
    std::string rows;
  } cases[] = {
      {"public group, member", 2, 0, 1, settings,
       "邀请权限=群主和管理员(ro), 新成员加入需要审核=on(ro) | 聊天发言权限=(ro), 动态发布权限=仅群主(ro), "
       "评论发布权限=所有人(ro), 活动发布权限=所有成员(ro), 查看群成员权限=所有成员(ro), 查看群动态权限=群主和管理员(ro) "
       "| 群隐私=公开"},
      {"public group, administrator", 2, 0, 3, settings,
       "邀请权限=群主和管理员, 新成员加入需要审核=on | 聊天发言权限=, 动态发布权限=仅群主(ro), 评论发布权限=所有人, "
       "活动发布权限=所有成员(ro), 查看群成员权限=所有成员, 查看群动态权限=群主和管理员 | 群隐私=公开"},
      {"private group, owner", 1, 0, 4, settings,
       "邀请权限=群主和管理员, 新成员加入需要审核=on | 聊天发言权限=, 动态发布权限=仅群主, 评论发布权限=所有人, "
       "活动发布权限=所有成员 | 群隐私=私密(ro)"},
      {"private union without approval model, administrator", 1, 1, 3, json{{"INVITE_ROLE", 1}},
       "邀请权限=所有成员, 新成员加入审核=, 邮件验证设置= | 动态发布权限=(ro), 评论发布权限=所有人, 活动发布权限=所有成员(ro) "
       "| 创建联盟群组=盟主和管理员 | 联盟直通车="},
      {"public union, owner", 2, 1, 4, json{{"APPROVE_MODEL", "user"}, {"GROUP_REMOVE_ROLE", 4}},
       "邀请权限= | 动态发布权限=, 评论发布权限=所有人, 活动发布权限=所有成员, 查看盟成员权限=所有人, 查看盟动态权限=所有人 "
       "| 创建联盟群组=所有成员, 移除联盟群组=仅盟主 | 联盟直通车="},
      // The through-train is for roles at least the union's "WRITE_TO_GROUP" (3 when it says nothing).
      {"public union, member", 2, 1, 1, json{{"APPROVE_MODEL", "user"}},
       "邀请权限=(ro) | 动态发布权限=(ro), 评论发布权限=所有人(ro), 活动发布权限=所有成员(ro), 查看盟成员权限=所有人(ro), "
       "查看盟动态权限=所有人(ro) | 创建联盟群组=所有成员(ro), 移除联盟群组=盟主和管理员(ro)"},
      {"public union, administrator below the through-train's role", 2, 1, 3, json{{"WRITE_TO_GROUP", 4}},
       "邀请权限= | 动态发布权限=(ro), 评论发布权限=所有人, 活动发布权限=所有成员(ro), 查看盟成员权限=所有人, "
       "查看盟动态权限=所有人 | 创建联盟群组=所有成员, 移除联盟群组=盟主和管理员(ro)"},
      {"public union, member let through", 2, 1, 1, json{{"WRITE_TO_GROUP", 1}},
       "邀请权限=(ro) | 动态发布权限=(ro), 评论发布权限=所有人(ro), 活动发布权限=所有成员(ro), 查看盟成员权限=所有人(ro), "
       "查看盟动态权限=所有人(ro) | 创建联盟群组=所有成员(ro), 移除联盟群组=盟主和管理员(ro) | 联盟直通车="},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed ASSERT inside open() leaves only open(); this wrapper ends the test as well, so
    // rows() never reads a screen that did not come up.
    ASSERT_NO_FATAL_FAILURE(open(c.cat1, c.cat2, c.role, c.settings));
    EXPECT_EQ(rows(), c.rows);
    close();
  }
}

// The sheet's buttons by row and kind, and what the choice sends where.
TEST_F(TeamManagerVcTest, AChoiceSendsItsValueToItsPath) {
  // row is the title to tap and button the choice on its sheet; sent is the "key=value" piece
  // looked for in the request's parameters. The two union group rows go to a path of their own,
  // the others to the group's.
  struct Case {
    const char* name;
    int cat1, cat2;
    std::string row, button;
    std::string path, sent;  // empty path: nothing sent
  } cases[] = {
      {"chat", 1, 0, "聊天发言权限", "群主和管理员", "/group/update_settings", "chat=3"},
      {"comment in a public group", 2, 0, "评论发布权限", "所有人", "/group/update_settings", "statuscommit=0"},
      {"invite in a union stays plain", 2, 1, "邀请权限", "所有成员", "/group/update_settings", "invite=1"},
      {"union group creation", 2, 1, "创建联盟群组", "盟主和管理员", "/group/group_union/update_settings", "group_create=3"},
      {"union group removal", 2, 1, "移除联盟群组", "仅盟主", "/group/group_union/update_settings", "group_remove=4"},
      {"approval by e-mail", 1, 1, "新成员加入审核", "邮件验证", "/group/update_settings", "approve_model=email"},
      {"cancel", 1, 0, "聊天发言权限", "取消", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the requests of the case before, so that the count of one below speaks for this
    // choice alone.
    sent_.clear();
    // The owner's role is used because the rows tapped here are open to the owner, while some of
    // them are read-only for lower roles.
    ASSERT_NO_FATAL_FAILURE(open(c.cat1, c.cat2, 4, json{{"INVITE_ROLE", 1}}));
    ASSERT_TRUE(tapRow(c.row));
    driver.settle();
    ASSERT_TRUE(driver.tapActionSheetButton(c.button));
    driver.settle();
    if (c.path.empty()) {
      // The cancelled row is the chat row, whose choices go to this path in the first case, so an
      // empty list here means the cancel sent nothing.
      EXPECT_TRUE(requestsTo("/group/update_settings").empty());
    } else {
      auto sent = requestsTo(c.path);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_NE(sent[0].params.find(c.sent), std::string::npos) << sent[0].params;
      // The request must also name the group, 900 as open() built it.
      EXPECT_NE(sent[0].params.find("gid=900"), std::string::npos) << sent[0].params;
      // The reply's settings replace the shown ones.
      ASSERT_NO_FATAL_FAILURE(answerLast(c.path, ok({{"CHAT_ROLE", 3}, {"INVITE_ROLE", 1}})));
      // The objects are compared whole, so the group must hold exactly the reply's two keys,
      // although it was opened with INVITE_ROLE alone.
      EXPECT_EQ(screen->groupInfo->groupSetting, (json{{"CHAT_ROLE", 3}, {"INVITE_ROLE", 1}}));
    }
    close();
  }
}

// An administrator and then the owner tap the same row. The administrator's row is not marked
// read-only, so the refusal comes as an alert after the tap.
TEST_F(TeamManagerVcTest, OnlyTheOwnerMakesAPublicGroupPrivateAndOnlyOnce) {
  ASSERT_NO_FATAL_FAILURE(open(2, 0, 3, json{{"INVITE_ROLE", 1}}));
  ASSERT_TRUE(tapRow("群隐私"));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("您没有足够的权限更改群隐私设置！"));
  // The alert is dismissed before close(), so it is not left over the owner's screen.
  ASSERT_TRUE(driver.tapAlertButton("知道了"));
  close();

  ASSERT_NO_FATAL_FAILURE(open(2, 0, 4, json{{"INVITE_ROLE", 1}}));
  ASSERT_TRUE(tapRow("群隐私"));
  driver.settle();
  // Two alerts follow each other, both with a 继续 button. The settle between the taps brings up the
  // second one, which names the group, and only its button leads to the request checked below.
  ASSERT_TRUE(driver.tapAlertButton("继续"));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("将 周末徒步群 更改为私密群"));
  ASSERT_TRUE(driver.tapAlertButton("继续"));
  driver.settle();
  auto sent = requestsTo("/group/update_basic");
  ASSERT_EQ(sent.size(), 1u);
  // cat1=1 is the private kind, the same value the reply confirms and the group ends with.
  EXPECT_NE(sent[0].params.find("cat1=1"), std::string::npos) << sent[0].params;
  ASSERT_NO_FATAL_FAILURE(answerLast("/group/update_basic", ok({{"gid", "900"}, {"cat1", 1}})));
  EXPECT_EQ(screen->groupInfo->cat1(), KRGroupInfo::kCatPrivateGroup);
  // The same screen is read again: the row has changed from 公开 to 私密 and no longer takes touches,
  // even for the owner.
  EXPECT_NE(rows().find("群隐私=私密(ro)"), std::string::npos) << "no way back";
  uitest::keepScreenshot(driver, "team_manager_private_group");
}

// The union's through-train row opens the menu with the union.
TEST_F(TeamManagerVcTest, TheThroughTrainRowOpensTheUnionsMenu) {
  // The settings have no "WRITE_TO_GROUP", so the needed role is 3 and this administrator just
  // reaches it; a member would have no such row to tap.
  ASSERT_NO_FATAL_FAILURE(open(2, 1, 3, json{{"APPROVE_MODEL", "user"}}));
  uitest::keepScreenshot(driver, "team_manager_union_car_row");
  ASSERT_TRUE(tapRow("联盟直通车"));
  driver.settle();
  // The menu is a placeholder screen here, which keeps the class name and the arguments it was
  // opened with, so both can be checked without the real menu.
  auto menu = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->className(), "UnionCarViewController");
  auto args = menu->args(KRScreenFactories::kUnionCar);
  ASSERT_TRUE(args);
  // The menu must get the group this screen holds.
  EXPECT_EQ(args->groupInfo, screen->groupInfo);
  close();
}

}  // namespace team_manager_vc_test
}  // namespace parlix
