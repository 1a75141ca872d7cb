// A settings table built from row descriptions: what each row shows, its
// height, and what tapping it does, with the screen's operations named in
// the rows.

#include "Utils/Views/KRCellCommonCfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/Views/test/KRTestSettingCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextLayout.h"
#include "testing/ui/ScrollDriver.h"

namespace parlix::test {
namespace kr_cell_common_cfg_test {

using ::testing::ElementsAre;
using Answer = KRCellOperations::Answer;

// Long enough to wrap at a width of 180; the table test asserts that before it relies on it.
const char* kLongIntro = "周末一起去爬山的朋友们在这里集合，每周六早上八点出发，请大家准时到达集合地点并带好饮用水和午餐";

// Repeats the configurator's private measurement with the numbers written out, so a change of its
// font size or width can show up as a failed height.
double measured(const std::string& text) {
  return ui::TextLayout::sizeWithFont(text, ui::Font::systemFont(14), ui::Size{180, 1e9}, ui::LineBreakMode::WordWrap)
      .height;
}

// A group settings screen described row by row.
class GroupSettings : public KRSuperViewController,
                      public KRCellOperationsOwner,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate {
 public:
  // The table is filled here rather than in viewDidLoad, so the rows exist while the operations
  // they name do not; the last test depends on that gap.
  GroupSettings() {
    auto& cfg = KRCellCommonCfg::shareInstance();
    table["s0"]["r0"] = cfg.settingModuleWithRightAvatar("群头像", "group_avatar", "changeAvatar", 0);
    // Has both a stored text and an operation: the row shows the operation's text once the view is
    // loaded, and the stored one before.
    table["s0"]["r1"] = cfg.settingModuleWith("群名称", "爬山小组", "groupNameText", false, 2, false, "editName", 1);
    // No operation and no action, but arrangeCell is on, so this is the row that grows with its
    // text.
    table["s0"]["r2"] = cfg.settingModuleWith("群介绍", kLongIntro, "", false, 0, true, "", 2);
    table["s1"]["r0"] = cfg.settingModuleWithSwitch("消息免打扰", 301, "quietState", 0);
    table["s1"]["r1"] = cfg.settingModuleWithSwitch("置顶聊天", 302, "", 1);
    // The stored text is empty and force_show is off, which gives the row height 0 whatever
    // noticeText answers.
    table["s1"]["r2"] = cfg.settingModuleWith("群公告", "", "noticeText", false, 0, false, "", 2);
    table["s2"]["r0"] = cfg.settingModuleLabelCfg("清空聊天记录", "styleClearRow", "clearHistory", -1);
    // Not a section key; lookups by "s" and "r" names pass it by.
    table["keptByTheScreen"] = 7;
  }
  std::string className() const override { return "GroupSettings"; }

  void viewDidLoad() override {
    KRSuperViewController::viewDidLoad();
    tableView = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Grouped);
    auto self = std::static_pointer_cast<GroupSettings>(ui::ViewController::self());
    tableView->setDataSource(self);
    tableView->setDelegate(self);
    view()->insertSubview(tableView, 0);
    setContentInsetForScrollView(tableView);
    // Takes the cell so the test can check which one was handed over; the pointers are compared,
    // not followed.
    cellOperations.setWithCell("groupNameText", [this](ui::TableViewCell& cell) -> Answer {
      cellsAsked.push_back(&cell);
      return std::string("周末爬山群");
    });
    // Reads quiet at call time, so a test can flip the field and configure again.
    cellOperations.set("quietState", [this]() -> Answer { return quiet; });
    cellOperations.set("noticeText", []() -> Answer { return std::string("明天下雨取消"); });
    cellOperations.set("styleClearRow", [this]() -> Answer {
      ++styled;
      return {};
    });
    // These two are named actions, not cell operations, so taps on their rows take the first
    // branch of handleResponseAt.
    actions().set("editName", [this] { tapped.push_back("editName"); });
    actions().set("clearHistory", [this] { tapped.push_back("clearHistory"); });
  }
  void initNormalTitleNavBarSubviews() override { setTitle("群设置"); }

  int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
  // Must agree with the table: three rows in s0 and s1, one in s2.
  int tableViewNumberOfRowsInSection(ui::TableView&, int section) override { return section == 2 ? 1 : 3; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override {
    // A fresh cell for each call, so nothing left by another row can hide a missing write.
    auto cell = KRTestSettingCell::make();
    KRCellCommonCfg::shareInstance().configCell(cell, ip, table, self());
    return cell;
  }
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    return KRCellCommonCfg::shareInstance().heightForCommonTableCellAt(ip, table);
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override {
    KRCellCommonCfg::shareInstance().handleResponseAt(ip, table, self());
    tv.deselectRowAtIndexPath(ip, false);
  }

  nlohmann::json table = nlohmann::json::object();
  std::shared_ptr<ui::TableView> tableView;
  bool quiet = true;
  int styled = 0;
  std::vector<ui::TableViewCell*> cellsAsked;
  std::vector<std::string> tapped;
};

class KRCellCommonCfgTest : public ShellScreenTest {
 protected:
  void SetUp() override { showInNavigation(settings); }
  std::shared_ptr<KRTestSettingCell> cellAt(int s, int r) {
    return std::dynamic_pointer_cast<KRTestSettingCell>(settings->tableView->cellForRowAtIndexPath({s, r}));
  }
  std::shared_ptr<GroupSettings> settings = std::make_shared<GroupSettings>();
};

TEST_F(KRCellCommonCfgTest, ASettingsTableShowsWhatItsRowsDescribe) {
  uitest::ScrollDriver scroller(driver);
  EXPECT_TRUE(driver.isShowing("群设置"));
  // Texts from the screen win over the stored ones; the operation got the cell.
  auto name = cellAt(0, 1);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->settingLabel()->text(), "群名称");
  EXPECT_EQ(name->cellRightLabel()->text(), "周末爬山群");
  EXPECT_FALSE(name->cellRightLabel()->isHidden());
  EXPECT_EQ(name->cellRightLabel()->textAlignment(), ui::TextAlignment::Right);
  EXPECT_EQ(name->cellRightLabel()->numberOfLines(), 0);
  EXPECT_EQ(name->cellType, 1);
  EXPECT_FALSE(settings->cellsAsked.empty());
  // The table may ask for this row more than once, so the cell on show is compared with the last
  // one recorded.
  EXPECT_EQ(settings->cellsAsked.back(), name.get());
  // The picture row.
  auto avatar = cellAt(0, 0);
  EXPECT_FALSE(avatar->cellRightAvatar()->isHidden());
  ASSERT_TRUE(avatar->cellRightAvatar()->image());
  // The long introduction grows its row and its label.
  auto intro = cellAt(0, 2);
  double t = measured(kLongIntro);
  // Guards the sums below, which hold only for a text taller than one line of 20.
  ASSERT_GT(t, 20);
  // calcuHeight4Content rounds the row height down, while the frame from arrangeCell keeps the
  // fraction, hence floor here and not in the frame check below.
  EXPECT_EQ(settings->tableView->rectForRowAtIndexPath({0, 2}).height(), std::floor(t - 20 + 44));
  EXPECT_DOUBLE_EQ(intro->cellRightLabel()->frame().height(), t);
  ASSERT_TRUE(intro->fittedFrame);
  EXPECT_EQ(*intro->fittedFrame, ui::Rect(0, 0, 320, t - 20 + 44));
  EXPECT_EQ(intro->SettingBg()->frame(), *intro->fittedFrame);
  EXPECT_EQ(intro->cellType, 2);
  // Switch rows: the state from the screen, or the switch left alone.
  auto quiet = cellAt(1, 0);
  EXPECT_TRUE(quiet->bShowSwitch());
  EXPECT_EQ(quiet->settingSwitch()->tag(), 301);
  EXPECT_TRUE(quiet->settingSwitch()->isOn());
  // This row has no rightLabel, and configCell can show that label but not hide it, so the hidden
  // state comes from the new cell.
  EXPECT_TRUE(quiet->cellRightLabel()->isHidden());
  // A notice row with no stored text is hidden even though the screen has one.
  EXPECT_EQ(settings->tableView->rectForRowAtIndexPath({1, 2}).height(), 0);
  // The label row's own operation styled it, without the cell.
  EXPECT_GE(settings->styled, 1);
  screenshot("settings-table-from-rows");

  // Tapping rows performs their named actions; rows without one do nothing.
  ASSERT_TRUE(scroller.tapRow(settings->tableView, ui::IndexPath(0, 1)));
  // This row's action is empty, so the tap adds nothing to the list checked at the end.
  ASSERT_TRUE(scroller.tapRow(settings->tableView, ui::IndexPath(0, 2)));
  ASSERT_TRUE(scroller.tapRow(settings->tableView, ui::IndexPath(2, 0)));
  EXPECT_THAT(settings->tapped, ElementsAre("editName", "clearHistory"));
}

TEST(KRCellCommonCfgHeightTest, RowHeightsFollowTheStoredTexts) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  auto& cfg = KRCellCommonCfg::shareInstance();
  double t = measured(kLongIntro);
  struct Case {
    const char* name;
    nlohmann::json row;
    double height;
  };
  // Covers the ways out of heightForCommonTableCellAt: no rightLabel, empty text, forced empty
  // text, and fitting on or off. "supplies" needs no operation behind it, since heights are worked
  // out without an owner.
  const Case cases[] = {
      {"label row", cfg.settingModuleLabelCfg("a", "", "", 0), 44},
      {"switch row", cfg.settingModuleWithSwitch("a", 1, "", 0), 44},
      {"picture row", cfg.settingModuleWithRightAvatar("a", "x", "", 0), 44},
      {"empty text hides the row", cfg.settingModuleWith("a", "", "supplies", false, 0, false, "", 0), 0},
      {"empty text shown when forced", cfg.settingModuleWith("a", "", "", true, 0, true, "", 0), 44},
      {"one line", cfg.settingModuleWith("a", "短", "", false, 0, true, "", 0), 44},
      {"long text, fitted", cfg.settingModuleWith("a", kLongIntro, "", false, 0, true, "", 0), std::floor(t - 20 + 44)},
      {"long text, not fitted", cfg.settingModuleWith("a", kLongIntro, "", false, 0, false, "", 0), 44},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    nlohmann::json table = {{"s0", {{"r0", tc.row}}}};
    EXPECT_EQ(cfg.heightForCommonTableCellAt({0, 0}, table), tc.height);
  }
  nlohmann::json table = {{"s0", {{"r0", cfg.settingModuleLabelCfg("a", "", "", 0)}}}};
  // A missing row counts as 44, unlike an empty unforced text, which gives 0.
  EXPECT_EQ(cfg.heightForCommonTableCellAt({0, 3}, table), 44) << "a missing row";
  EXPECT_EQ(cfg.heightForCommonTableCellAt({4, 0}, table), 44) << "a missing section";
  // The height is both input and output; a one-line text must leave the 44 untouched.
  int height = 44;
  cfg.calcuHeight4Content("短", &height);
  EXPECT_EQ(height, 44);
}

TEST(KRCellCommonCfgConfigTest, MissingRowsAndMissingOperationsLeaveTheCellAlone) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  auto& cfg = KRCellCommonCfg::shareInstance();
  auto owner = std::make_shared<GroupSettings>();
  auto cell = KRTestSettingCell::make();
  cell->settingLabel()->setText("old");
  // Starting from 5 and an old text shows that a missing row is written with defaults, not
  // skipped.
  cell->cellType = 5;
  cfg.configCell(cell, {9, 9}, owner->table, owner);
  EXPECT_EQ(cell->settingLabel()->text(), "");
  EXPECT_FALSE(cell->bShowSwitch());
  EXPECT_EQ(cell->cellType, 0);
  // No row is found, so this must return before it reaches the owner.
  cfg.handleResponseAt({9, 9}, owner->table, owner);

  // The owner's view is not loaded: none of its operations exist yet, so a
  // switch keeps its state and texts come from the row.
  cell->settingSwitch()->setOn(true);
  // quietState is unknown until viewDidLoad runs, so setOn is not called and the switch set above
  // stays on.
  cfg.configCell(cell, {1, 0}, owner->table, owner);
  EXPECT_TRUE(cell->settingSwitch()->isOn());
  cfg.configCell(cell, {0, 1}, owner->table, owner);
  EXPECT_EQ(cell->cellRightLabel()->text(), "爬山小组");
  // Without an owner the stored text is used, just as with an unknown operation.
  cfg.configCell(cell, {0, 1}, owner->table, nullptr);
  EXPECT_EQ(cell->cellRightLabel()->text(), "爬山小组");
  // A switch operation that answers NO turns it off.
  owner->view();
  owner->quiet = false;
  // Asking for the view above ran viewDidLoad and registered quietState; its false now reaches a
  // switch that was still on.
  cfg.configCell(cell, {1, 0}, owner->table, owner);
  EXPECT_FALSE(cell->settingSwitch()->isOn());
}

}  // namespace
}  // namespace parlix::test
