/*
 * Builds one fixed-layout row out of stacked views and then switches parts of it on and off. The
 * static factory creates every subview, so a cell made by the bare constructor has null view
 * pointers and must not be configured. After that the type setters size the background and place
 * the separators, while the two visibility setters decide what the right side shows. The
 * visibility setters overwrite each other's hidden flags, so the last call wins.
 */
#include "meals/CreateActivityItemCell.h"

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/ViewBuilders.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace parlix {
namespace create_activity_item_cell {

constexpr double kRowHeight = 44;
constexpr ui::Color kSeparator = ui::Color::rgb255(220, 220, 220);

std::shared_ptr<ui::View> separator(double y) {
  auto v = std::make_shared<ui::View>(ui::Rect(0, y, CreateActivityItemCell::kSeparatorWidth, 0.5));
  v->setBackgroundColor(kSeparator);
  return v;
}

}  // namespace create_activity_item_cell

namespace caic = create_activity_item_cell;

CreateActivityItemCell::CreateActivityItemCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kIdentifier)) {}

std::shared_ptr<CreateActivityItemCell> CreateActivityItemCell::make() {
  auto cell = std::make_shared<CreateActivityItemCell>();
  cell->setFrame(ui::Rect(0, 0, 320, caic::kRowHeight));
  auto content = cell->contentView();
  // Subviews stack in the order they are added: the background button goes in first, so the
  // labels, mark, switch and separators draw over it.
  cell->settingContainer = std::make_shared<ui::View>(ui::Rect(0, 0, 320, caic::kRowHeight));
  content->addSubview(cell->settingContainer);
  cell->SettingBg = ui::Button::withType(ui::ButtonType::Custom);
  cell->SettingBg->setFrame(ui::Rect(0, 0, kBackgroundWidth, caic::kRowHeight));
  cell->SettingBg->setBackgroundImage(utils::KRUIUtils::createImageWithColor(ui::Color::whiteColor()));
  cell->settingContainer->addSubview(cell->SettingBg);
  cell->settingLabel = views::label(ui::Rect(15, 12, 180, 20), 16, ui::Color::rgb255(51, 51, 51));
  cell->settingContainer->addSubview(cell->settingLabel);
  cell->cellRightLabel = views::label(ui::Rect(100, 12, 190, 20), 15, ui::Color::rgb255(120, 120, 120));
  cell->cellRightLabel->setTextAlignment(ui::TextAlignment::Left);
  cell->settingContainer->addSubview(cell->cellRightLabel);
  cell->settingDisClosure = std::make_shared<ui::ImageView>(ui::Rect(295, 15, 9, 14));
  cell->settingDisClosure->setImage(ui::Image::named(kDisclosure));
  cell->settingContainer->addSubview(cell->settingDisClosure);
  // The switch spans x 256 to 307 and the right label x 100 to 290, so the two overlap and should
  // not be visible together.
  cell->settingSwitch = std::make_shared<ui::Switch>(ui::Rect(256, 6, 51, 31));
  cell->settingContainer->addSubview(cell->settingSwitch);
  cell->topSep = caic::separator(0);
  cell->settingContainer->addSubview(cell->topSep);
  cell->botSep = caic::separator(caic::kRowHeight - 0.5);
  cell->settingContainer->addSubview(cell->botSep);
  return cell;
}

// Keeps the background's origin but makes it 50 points high, 6 more than the 44-point row.
void CreateActivityItemCell::setCellType(int type) {
  ui::Rect bg = SettingBg->frame();
  bg.size = ui::Size{kBackgroundWidth, 50};
  SettingBg->setFrame(bg);
  ui::Rect right = cellRightLabel->frame();
  right.size.height = 20;
  cellRightLabel->setFrame(right);
  cellType_ = type;
  resetBg(type);
}

// Takes the origin and height from the frame; its width is ignored in favour of kBackgroundWidth.
void CreateActivityItemCell::setCellType(int type, const ui::Rect& frame) {
  SettingBg->setFrame(ui::Rect(frame.x(), frame.y(), kBackgroundWidth, frame.height()));
  cellType_ = type;
  resetBg(type);
}

// Applies the look only and does not store the type, so cellType() changes through the setters
// alone.
void CreateActivityItemCell::resetBg(int type) {
  // Starts from a known state, since a reused cell may still show the bottom line of its earlier
  // type.
  topSep->setHidden(false);
  botSep->setHidden(true);
  double topX = 0;
  switch (type) {
    case 1: topX = 22; break;
    case 2:
      topX = 22;
      botSep->setHidden(false);
      break;
    case -1: botSep->setHidden(false); break;
    default: break;
  }
  // Even indented, the line runs from 22 to 352 and so still reaches the right edge of a 320-point
  // row.
  topSep->setFrame(ui::Rect(topX, 0, kSeparatorWidth, topSep->frame().height()));
  const bool modern = ui::Device::currentDevice().systemMajorVersion() >= 7;
  SettingBg->setBackgroundImage(utils::KRUIUtils::createImageWithColor(modern ? kPressedFrom7 : kPressedBefore7),
                                ui::ControlState::Highlighted);
}

void CreateActivityItemCell::setBShowSwitch(bool show) {
  bShowSwitch_ = show;
  // A caller that wants the right text must unhide it after this call.
  cellRightLabel->setHidden(true);
  settingSwitch->setHidden(!show);
  settingDisClosure->setHidden(show);
  SettingBg->setUserInteractionEnabled(!show);
}

void CreateActivityItemCell::setBHideAll(bool hide) {
  bHideAll_ = hide;
  // Passing false only records the flag and brings nothing back; setBShowSwitch has to restore the
  // parts.
  if (!hide) return;
  settingDisClosure->setHidden(true);
  settingSwitch->setHidden(true);
  cellRightLabel->setHidden(true);
  SettingBg->setUserInteractionEnabled(false);
}

}  // namespace parlix
