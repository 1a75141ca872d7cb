// Setting rows: separator lines by the row's place, the right-hand
// controls, which setters stop the row taking taps, the pressed colour.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/ChatSettingCell.h"
#include "Utils/KRBadgeView.h"
#include "Utils/SplitLeftCell.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace parlix {
namespace chat_setting_cell_test {

class ChatSettingCellTest : public test::UtilsViewTest {
 protected:
  // Puts the row into root as well as returning it, so that simulated taps can find it. Rows used
  // together need different y values at least 50 apart.
  std::shared_ptr<ChatSettingCell> row(double y, std::string title) {
    auto cell = ChatSettingCell::loadFromInterface();
    cell->setFrame(ui::Rect(0, y, 320, 50));
    cell->settingLabel->setText(std::move(title));
    root->addSubview(cell);
    return cell;
  }
};

TEST_F(ChatSettingCellTest, RowPlacesDrawTheirSeparatorLines) {
  struct Case {
    int type;
    double topX;
    bool bottomShown;
  };
  // The types are the only, first, middle and last row of a block. A line at 0 opens a block at
  // its edge; one at 22 starts under the title and divides two rows.
  const Case cases[] = {{-1, 0, true}, {0, 0, false}, {1, 22, false}, {2, 22, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto cell = row(0, "通知");
    // Hidden beforehand, so the later check proves that setCellType shows the line rather than
    // finding it shown.
    cell->topSep->setHidden(true);
    cell->setCellType(c.type);
    EXPECT_EQ(cell->cellType(), c.type);
    EXPECT_FALSE(cell->topSep->isHidden());
    EXPECT_EQ(cell->topSep->frame().x(), c.topX);
    EXPECT_EQ(cell->topSep->frame().width(), 330);
    EXPECT_EQ(cell->topSep->frame().y(), 0);
    EXPECT_EQ(cell->botSep->isHidden(), !c.bottomShown);
    EXPECT_EQ(cell->SettingBg->frame().size, (ui::Size{340, 50}));
    EXPECT_EQ(cell->cellRightLabel->frame().height(), 20);
  }
  // Any other place keeps the top line where it was and hides the bottom one.
  auto cell = row(0, "其他");
  // A frame that none of the known places would produce (their x is 0 or 22, their width 330), so
  // any rewrite would be noticed.
  cell->topSep->setFrame(ui::Rect(7, 0, 100, 1));
  cell->setCellType(5);
  EXPECT_EQ(cell->topSep->frame(), ui::Rect(7, 0, 100, 1));
  EXPECT_FALSE(cell->topSep->isHidden());
  EXPECT_TRUE(cell->botSep->isHidden());

  // With a frame the row button takes its origin and height, 340 wide.
  cell->setCellType(2, ui::Rect(0, 5, 100, 44));
  EXPECT_EQ(cell->SettingBg->frame(), ui::Rect(0, 5, 340, 44));
}

TEST_F(ChatSettingCellTest, SwitchRowsIgnoreTapsOnTheRowAndArrowRowsTakeThem) {
  auto switchRow = row(0, "声音");
  auto arrowRow = row(60, "隐私");
  int switchTaps = 0, arrowTaps = 0;
  switchRow->SettingBg->addAction([&] { ++switchTaps; }, ui::ControlEvent::TouchUpInside);
  arrowRow->SettingBg->addAction([&] { ++arrowTaps; }, ui::ControlEvent::TouchUpInside);
  // The builder leaves this label hidden. Showing it first makes the later check mean that
  // setBShowSwitch hid it, and the same goes for the arrow row.
  switchRow->cellRightLabel->setHidden(false);
  switchRow->setBShowSwitch(true);
  arrowRow->cellRightLabel->setHidden(false);
  arrowRow->setBShowSwitch(false);

  EXPECT_FALSE(switchRow->settingSwitch->isHidden());
  EXPECT_TRUE(switchRow->settingDisClosure->isHidden());
  EXPECT_TRUE(switchRow->cellRightLabel->isHidden());
  EXPECT_TRUE(arrowRow->settingSwitch->isHidden());
  EXPECT_FALSE(arrowRow->settingDisClosure->isHidden());
  EXPECT_TRUE(arrowRow->cellRightLabel->isHidden());

  // A finger on the middle of each row.
  ASSERT_TRUE(driver.tap(switchRow->SettingBg));
  ASSERT_TRUE(driver.tap(arrowRow->SettingBg));
  EXPECT_EQ(switchTaps, 0);
  EXPECT_EQ(arrowTaps, 1);
  // The switch itself still flips.
  ASSERT_TRUE(driver.tap(switchRow->settingSwitch));
  EXPECT_TRUE(switchRow->settingSwitch->isOn());
}

TEST_F(ChatSettingCellTest, WhichSettersStopTheRowTakingTaps) {
  // The expected booleans say what is visible or active after the one setter call, not what was
  // passed to it.
  struct Case {
    std::string name;
    std::function<void(ChatSettingCell&)> set;
    bool takesTaps;
    bool arrow, toggle, rightLabel;
  };
  // setBHideRightCtl leaves the value label alone in both directions, while setBShowSwitch hides
  // it in both. The "show right controls" row expects arrow and switch together, since that setter
  // gives them one state.
  const Case cases[] = {
      {"show switch", [](ChatSettingCell& c) { c.setBShowSwitch(true); }, false, false, true, false},
      {"no switch", [](ChatSettingCell& c) { c.setBShowSwitch(false); }, true, true, false, false},
      {"hide right controls", [](ChatSettingCell& c) { c.setBHideRightCtl(true); }, false, false, false, true},
      {"show right controls", [](ChatSettingCell& c) { c.setBHideRightCtl(false); }, true, true, true, true},
      {"hide all", [](ChatSettingCell& c) { c.setBHideAll(true); }, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cell for every case: the setters overwrite the same states, so a shared one would
    // carry the previous case's result along.
    auto cell = row(0, "行");
    cell->cellRightLabel->setHidden(false);
    c.set(*cell);
    EXPECT_EQ(cell->SettingBg->isUserInteractionEnabled(), c.takesTaps);
    EXPECT_EQ(!cell->settingDisClosure->isHidden(), c.arrow);
    EXPECT_EQ(!cell->settingSwitch->isHidden(), c.toggle);
    EXPECT_EQ(!cell->cellRightLabel->isHidden(), c.rightLabel);
    // All cases put their row at y = 0; removing it keeps them from piling up in root.
    cell->removeFromSuperview();
  }
}

TEST_F(ChatSettingCellTest, NewFeatureBadgeAndPressedColourByLook) {
  auto cell = row(0, "表情");
  cell->setBShowNewFeature(true);
  EXPECT_FALSE(cell->featureIcon->isHidden());
  EXPECT_EQ(cell->featureIcon->text(), "新") << "no English word on the screen";
  cell->setBShowNewFeature(false);
  EXPECT_TRUE(cell->featureIcon->isHidden());

  struct Case {
    std::string version;
    ui::Color pressed;
  };
  for (const Case& c : {Case{"7.0", ui::Color::rgb255(199, 199, 199)}, Case{"6.1", ui::Color::rgb255(10, 96, 254)}}) {
    SCOPED_TRACE(c.version);
    // The version has to be set before setCellType, because the pressed image is made during that
    // call and does not follow later changes. The same cell serves both versions, which also shows
    // that the image is replaced.
    setSystemVersion(c.version);
    cell->setCellType(0);
    auto image = cell->SettingBg->backgroundImageForState(ui::ControlState::Highlighted);
    ASSERT_TRUE(image);
    // The image is one pixel of plain colour, so the pixel at 0, 0 tells all of it.
    ui::Color px = image->pixelAt(0, 0);
    EXPECT_NEAR(px.red, c.pressed.red, 0.01);
    EXPECT_NEAR(px.green, c.pressed.green, 0.01);
    EXPECT_NEAR(px.blue, c.pressed.blue, 0.01);
  }
}

TEST_F(ChatSettingCellTest, HeaderInfoAndSplitRowsComeFromTheirInterfaceFiles) {
  auto header = ui::loadInterface<SettingHeaderCell>(SettingHeaderCell::kInterfaceName);
  ASSERT_TRUE(header);
  // These outlets are filled by the header's own builder and stay null in an ordinary row, so they
  // show which builder ran.
  EXPECT_TRUE(header->avatarImg && header->nameLabel && header->uidLabel && header->hSettingBg);
  EXPECT_EQ(header->reuseIdentifier(), "SettingHeaderCell");
  auto info = ui::loadInterface<SettingInfoCell>(SettingInfoCell::kInterfaceName);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->settingLabel && info->cellRightLabel);
  EXPECT_EQ(ChatSettingCell::loadFromInterface()->reuseIdentifier(), "ChatSettingCell");

  auto split = SplitLeftCell::loadFromInterface();
  ASSERT_TRUE(split);
  // Giving an image switches the cell to its icon: the icon view appears, and both the avatar and
  // its background must be hidden.
  split->setValueWithImage(ui::Image::named("s_n_icon_group"), "我的群组");
  EXPECT_TRUE(split->avatarImageView->isHidden());
  EXPECT_TRUE(split->avatarBgView->isHidden());
  EXPECT_FALSE(split->iconView->isHidden());
  EXPECT_EQ(split->iconView->image()->name(), "s_n_icon_group");
  EXPECT_EQ(split->showTextLabel->text(), "我的群组");
}

}  // namespace
}  // namespace parlix
