/*
 * Builds settings rows in code and registers the builders under interface names, so that loading a
 * name gives a row with its outlets filled. The shared builder lays out the common row, and the
 * header and info builders then adjust its result. Afterwards a row is shaped by setters: the
 * place in its block picks the separator lines and the pressed colour, others choose what shows at
 * the right and whether the row button takes taps. These setters write the same hidden and
 * interaction states, so the later call wins. Outlets are null in a cell constructed directly,
 * hence the checks before use.
 */
#include "Utils/ChatSettingCell.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/KRBadgeView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace parlix {

namespace chat_setting_cell {

constexpr double kRowWidth = 320;
constexpr double kRowHeight = 50;

std::shared_ptr<ui::ImageView> line(const ui::Rect& frame) { return ChatSettingCell::separatorLine(frame); }

// The common row; the header and info rows add their own views.
template <class Cell>
std::shared_ptr<Cell> buildRow(std::string reuseIdentifier) {
  // Cell must be constructible from a string and have the outlets of ChatSettingCell, which the
  // rest of this function fills.
  auto cell = std::make_shared<Cell>(std::move(reuseIdentifier));
  cell->setFrame(ui::Rect(0, 0, kRowWidth, kRowHeight));
  cell->contentView()->setFrame(ui::Rect(0, 0, kRowWidth, kRowHeight));

  auto container = std::make_shared<ui::View>(ui::Rect(0, 0, kRowWidth, kRowHeight));
  // The container follows its parent's size, so the header builder can grow the content view to 80
  // without resizing the container itself.
  container->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  container->setBackgroundColor(ui::Color::whiteColor());
  cell->contentView()->addSubview(container);
  cell->settingContainer = container;

  // Added first and so lowest: the views added later are drawn over the button, and those meant to
  // let taps through must have their interaction turned off.
  auto bg = std::make_shared<ui::Button>(ui::Rect(0, 0, kRowWidth, kRowHeight));
  bg->setBackgroundImage(ui::Image::withColor(ui::Color::whiteColor(), {1, 1}));
  container->addSubview(bg);
  cell->SettingBg = bg;

  auto top = line(ui::Rect(0, 0, 330, 0.5));
  container->addSubview(top);
  cell->topSep = top;
  // Its top is at 50 - 0.5 = 49.5, so the line ends exactly on the lower edge of the row.
  auto bottom = line(ui::Rect(0, kRowHeight - 0.5, 330, 0.5));
  container->addSubview(bottom);
  cell->botSep = bottom;

  auto title = std::make_shared<ui::Label>(ui::Rect(22, 15, 180, 20));
  title->setFont(ui::Font::systemFont(16));
  // The title lies over the row button; if it took touches, a tap on the text would not reach the
  // button.
  title->setUserInteractionEnabled(false);
  container->addSubview(title);
  cell->settingLabel = title;

  auto badge = std::make_shared<KRBadgeView>(ui::Rect(200, 15, 30, 20));
  badge->setHidden(true);
  badge->setUserInteractionEnabled(false);
  container->addSubview(badge);
  cell->featureIcon = badge;

  // Ends at x = 140 + 142 = 282, the same right edge as the avatar (246 + 36), which leaves 8
  // before the arrow at 290.
  auto right = std::make_shared<ui::Label>(ui::Rect(140, 15, 142, 20));
  right->setFont(ui::Font::systemFont(14));
  right->setTextColor(ui::Color::gray());
  right->setTextAlignment(ui::TextAlignment::Right);
  right->setHidden(true);
  right->setUserInteractionEnabled(false);
  container->addSubview(right);
  cell->cellRightLabel = right;

  auto avatar = std::make_shared<ui::ImageView>(ui::Rect(246, 7, 36, 36));
  avatar->setHidden(true);
  container->addSubview(avatar);
  cell->cellRightAvatar = avatar;

  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(290, 18, 9, 14));
  arrow->setImage(ui::Image::named("s_n_setting_arrow"));
  container->addSubview(arrow);
  cell->settingDisClosure = arrow;

  // Covers x from 251 to 302 and so the arrow's place at 290 to 299; setBShowSwitch shows one and
  // hides the other.
  auto toggle = std::make_shared<ui::Switch>(ui::Rect(251, 10, 51, 31));
  toggle->setHidden(true);
  container->addSubview(toggle);
  cell->settingSwitch = toggle;
  return cell;
}

}  // namespace chat_setting_cell

// The cell's outlets and operations under the configurator's names.
class ChatSettingCell::SettingInterface : public KRSettingCellInterface {
 public:
  // Holds a plain reference to the cell. The cell owns this object through settingInterface_, so
  // the reference stays valid, but callers must not keep the interface longer than the cell.
  explicit SettingInterface(ChatSettingCell& cell) : cell_(cell) {}
  void setBShowSwitch(bool show) override { cell_.setBShowSwitch(show); }
  bool bShowSwitch() const override { return cell_.bShowSwitch(); }
  std::shared_ptr<ui::Label> settingLabel() const override { return cell_.settingLabel; }
  std::shared_ptr<ui::Label> cellRightLabel() const override { return cell_.cellRightLabel; }
  std::shared_ptr<ui::ImageView> cellRightAvatar() const override { return cell_.cellRightAvatar; }
  std::shared_ptr<ui::Switch> settingSwitch() const override { return cell_.settingSwitch; }
  std::shared_ptr<ui::View> settingContainer() const override { return cell_.settingContainer; }
  std::shared_ptr<ui::View> SettingBg() const override { return cell_.SettingBg; }
  void setCellType(int type) override { cell_.setCellType(type); }
  void setCellTypeWithFrame(int type, const ui::Rect& frame) override { cell_.setCellType(type, frame); }

 private:
  ChatSettingCell& cell_;
};

std::shared_ptr<ui::ImageView> ChatSettingCell::separatorLine(const ui::Rect& frame) {
  auto v = std::make_shared<ui::ImageView>(frame);
  v->setImage(ui::Image::withColor(ui::Color::rgb255(220, 220, 220), {1, 1}));
  return v;
}

ChatSettingCell::ChatSettingCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// Defined here because destroying the unique_ptr member needs the complete SettingInterface, which
// the header just declares.
ChatSettingCell::~ChatSettingCell() = default;

KRSettingCellInterface& ChatSettingCell::settingCellInterface() {
  // Made on first use and kept, so later calls return the same object.
  if (!settingInterface_) settingInterface_ = std::make_unique<SettingInterface>(*this);
  return *settingInterface_;
}

void ChatSettingCell::registerInterfaces() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Every name is checked by itself: a builder registered earlier under one of them is kept, and
  // repeated calls change nothing.
  if (!registry.has(kInterfaceName)) {
    registry.registerBuilder(std::string(kInterfaceName),
                             [] { return chat_setting_cell::buildRow<ChatSettingCell>(std::string(kReuseIdentifier)); });
  }
  if (!registry.has(SettingHeaderCell::kInterfaceName)) {
    registry.registerBuilder(std::string(SettingHeaderCell::kInterfaceName), [] {
      auto cell = chat_setting_cell::buildRow<SettingHeaderCell>(std::string(SettingHeaderCell::kInterfaceName));
      // The common builder made a row 50 high; cell, content view, button and bottom line (80 -
      // 0.5 = 79.5) all have to move to 80 together.
      cell->setFrame(ui::Rect(0, 0, chat_setting_cell::kRowWidth, 80));
      cell->contentView()->setFrame(ui::Rect(0, 0, chat_setting_cell::kRowWidth, 80));
      cell->SettingBg->setFrame(ui::Rect(0, 0, chat_setting_cell::kRowWidth, 80));
      cell->botSep->setFrame(ui::Rect(0, 79.5, 330, 0.5));
      cell->settingLabel->setHidden(true);
      auto headerBg = std::make_shared<ui::Button>(ui::Rect(0, 0, chat_setting_cell::kRowWidth, 80));
      headerBg->setUserInteractionEnabled(false);
      // Inserted directly above the row button so that it stays below the lines and labels already
      // there; adding it at the end would cover them. Its interaction is off, which leaves taps to
      // SettingBg.
      cell->settingContainer->insertSubviewAbove(headerBg, cell->SettingBg);
      cell->hSettingBg = headerBg;
      auto avatar = std::make_shared<ui::ImageView>(ui::Rect(15, 10, 60, 60));
      cell->settingContainer->addSubview(avatar);
      cell->avatarImg = avatar;
      auto name = std::make_shared<ui::Label>(ui::Rect(88, 18, 190, 22));
      name->setFont(ui::Font::boldSystemFont(17));
      cell->settingContainer->addSubview(name);
      cell->nameLabel = name;
      auto uid = std::make_shared<ui::Label>(ui::Rect(88, 44, 190, 18));
      uid->setFont(ui::Font::systemFont(13));
      uid->setTextColor(ui::Color::gray());
      cell->settingContainer->addSubview(uid);
      cell->uidLabel = uid;
      // 33 + 14 / 2 = 40 centres the arrow in the 80 high row.
      cell->settingDisClosure->setFrame(ui::Rect(290, 33, 9, 14));
      return cell;
    });
  }
  if (!registry.has(SettingInfoCell::kInterfaceName)) {
    registry.registerBuilder(std::string(SettingInfoCell::kInterfaceName), [] {
      auto cell = chat_setting_cell::buildRow<SettingInfoCell>(std::string(SettingInfoCell::kInterfaceName));
      // The info row starts with its value label shown and no arrow. A later setBShowSwitch call
      // hides the label again, whichever value it is given.
      cell->cellRightLabel->setHidden(false);
      cell->settingDisClosure->setHidden(true);
      return cell;
    });
  }
}

std::shared_ptr<ChatSettingCell> ChatSettingCell::loadFromInterface() {
  // Registering first lets the load find its builder even when nothing else has registered the
  // names.
  registerInterfaces();
  return ui::loadInterface<ChatSettingCell>(kInterfaceName);
}

void ChatSettingCell::setCellType(int type) {
  if (SettingBg) {
    ui::Rect f = SettingBg->frame();
    // Origin kept, size fixed at 340 x 50. A row of another height, such as the header, needs the
    // overload with a frame.
    SettingBg->setFrame(ui::Rect(f.x(), f.y(), 340, 50));
  }
  if (cellRightLabel) {
    ui::Rect f = cellRightLabel->frame();
    cellRightLabel->setFrame(ui::Rect(f.x(), f.y(), f.width(), 20));
  }
  cellType_ = type;
  resetBg(type);
}

void ChatSettingCell::setCellType(int type, const ui::Rect& frame) {
  // The width of the given rectangle is ignored. Cell frame, right label and bottom line are left
  // as they were.
  if (SettingBg) SettingBg->setFrame(ui::Rect(frame.x(), frame.y(), 340, frame.height()));
  cellType_ = type;
  resetBg(type);
}

void ChatSettingCell::resetBg(int type) {
  // Starts from top line shown and bottom line hidden, so a reused cell loses its former place. In
  // a block of rows 0, 1, 2 the top lines start at 0, 22 and 22 and the last row adds the bottom
  // line: every border is drawn once, with inner ones indented to the title.
  if (topSep) topSep->setHidden(false);
  if (botSep) botSep->setHidden(true);
  auto placeTop = [&](double x) {
    if (!topSep) return;
    ui::Rect f = topSep->frame();
    topSep->setFrame(ui::Rect(x, f.y(), 330, f.height()));
  };
  switch (type) {
    case kOnlyRow:
      placeTop(0);
      if (botSep) botSep->setHidden(false);
      break;
    case kFirstRow:
      placeTop(0);
      break;
    case kMiddleRow:
      placeTop(22);
      break;
    case kLastRow:
      placeTop(22);
      if (botSep) botSep->setHidden(false);
      break;
    // An unknown place keeps the top line's frame, shown, and no bottom line.
    default:
      break;
  }
  if (SettingBg) {
    // Chosen anew on each call, so a changed system look reaches an existing row the next time its
    // type is set.
    ui::Color pressed = KRCommonUtils::isUpperSDK() ? ui::Color::rgb255(199, 199, 199) : ui::Color::rgb255(10, 96, 254);
    SettingBg->setBackgroundImage(ui::Image::withColor(pressed, {1, 1}), ui::ControlState::Highlighted);
  }
}

void ChatSettingCell::setBShowSwitch(bool show) {
  // The value label and avatar are hidden for both values of show; a caller that wants either must
  // unhide it after this call.
  if (cellRightLabel) cellRightLabel->setHidden(true);
  if (cellRightAvatar) cellRightAvatar->setHidden(true);
  bShowSwitch_ = show;
  if (settingDisClosure) settingDisClosure->setHidden(show);
  if (settingSwitch) settingSwitch->setHidden(!show);
  if (SettingBg) SettingBg->setUserInteractionEnabled(!show);
}

void ChatSettingCell::setBHideRightCtl(bool hide) {
  bHideRightCtl_ = hide;
  // Arrow and switch get the same state, so passing false shows both; a following setBShowSwitch
  // picks one. The value label is not touched.
  if (settingDisClosure) settingDisClosure->setHidden(hide);
  if (settingSwitch) settingSwitch->setHidden(hide);
  if (SettingBg) SettingBg->setUserInteractionEnabled(!hide);
}

void ChatSettingCell::setBHideAll(bool hide) {
  bHideAll_ = hide;
  // Works one way: passing false stores the flag and brings nothing back, so a reused row needs
  // the other setters to show its controls again.
  if (!hide) return;
  if (settingDisClosure) settingDisClosure->setHidden(true);
  if (settingSwitch) settingSwitch->setHidden(true);
  if (cellRightLabel) cellRightLabel->setHidden(true);
  if (SettingBg) SettingBg->setUserInteractionEnabled(false);
}

void ChatSettingCell::setBShowNewFeature(bool show) {
  bShowNewFeature_ = show;
  // The flag is stored even when there is no badge to show it on.
  if (!featureIcon) return;
  if (show) featureIcon->setText(std::string(kNewFeatureMark));
  featureIcon->setHidden(!show);
}

}  // namespace parlix
