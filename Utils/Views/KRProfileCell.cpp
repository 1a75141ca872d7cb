/*
 * Builds the profile row in code and registers that builder under an interface name, so that
 * make() gets its rows through the registry. A row from this builder starts with its top line
 * hidden and its bottom line inset. setbottomLineWithType then moves the bottom line, measuring
 * the row as it is at the time of the call.
 */
#include "Utils/Views/KRProfileCell.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_profile_cell {
constexpr double kWidth = 320;
const ui::Color kLineColor = ui::Color::rgb255(220, 220, 220);

std::shared_ptr<ui::View> line(double y) {
  auto v = std::make_shared<ui::View>(ui::Rect(0, y, kWidth, 0.5));
  v->setBackgroundColor(kLineColor);
  v->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  return v;
}
}  // namespace kr_profile_cell

KRProfileCell::KRProfileCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void KRProfileCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // A layout registered earlier under this name wins, and repeated make() calls register nothing
  // new.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    using namespace kr_profile_cell;
    auto cell = std::make_shared<KRProfileCell>();
    cell->setFrame(ui::Rect(0, 0, kWidth, kHeight));
    cell->setBackgroundColor(ui::Color::whiteColor());
    auto content = cell->contentView();
    cell->nameLabel = std::make_shared<ui::Label>(ui::Rect(kLineInset, 12, 100, 20));
    cell->nameLabel->setFont(ui::Font::systemFont(16));
    content->addSubview(cell->nameLabel);
    cell->textLabel1 = std::make_shared<ui::Label>(ui::Rect(120, 12, 160, 20));
    cell->textLabel1->setFont(ui::Font::systemFont(14));
    cell->textLabel1->setTextColor(ui::Color::gray());
    cell->textLabel1->setTextAlignment(ui::TextAlignment::Right);
    content->addSubview(cell->textLabel1);
    cell->rightArrow = std::make_shared<ui::ImageView>(ui::Rect(kWidth - 30, 15, 9, 14));
    cell->rightArrow->setImage(ui::Image::named("s_n_setting_arrow"));
    cell->rightArrow->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    content->addSubview(cell->rightArrow);
    cell->topline = line(0);
    cell->topline->setHidden(true);
    content->addSubview(cell->topline);
    cell->bottomline = line(kHeight - 0.5);
    content->addSubview(cell->bottomline);
    // Has to come after setFrame and after bottomline is created, since it reads the row's bounds
    // and does nothing without the line.
    cell->setbottomLineWithType(kInsetLine);
    return cell;
  });
}

std::shared_ptr<KRProfileCell> KRProfileCell::make() {
  registerInterface();
  return ui::loadInterface<KRProfileCell>(kInterfaceName);
}

void KRProfileCell::setbottomLineWithType(int type) {
  // Another layout registered under the same name may have no bottom line.
  if (!bottomline || (type != kInsetLine && type != kFullWidthLine)) return;
  const double left = type == kFullWidthLine ? 0 : kLineInset;
  const ui::Rect row = bounds();
  // In a 375x44 row the inset line gets x 15, y 43.5 and width 360; the full one gets x 0 and
  // width 375.
  bottomline->setFrame(ui::Rect(left, row.height() - 0.5, row.width() - left, 0.5));
}

}  // namespace parlix
