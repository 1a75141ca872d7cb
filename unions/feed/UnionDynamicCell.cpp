#include "unions/feed/UnionDynamicCell.h"

#include "platform/ui/Label.h"

namespace parlix {
namespace union_dynamic_cell {
constexpr double kWidth = 320;
constexpr double kInset = 15;
constexpr ui::Color kLine = ui::Color::rgb255(220, 220, 220);
}  // namespace union_dynamic_cell

std::shared_ptr<UnionDynamicCell> UnionDynamicCell::make() {
  namespace udc = union_dynamic_cell;
  auto cell = std::make_shared<UnionDynamicCell>();
  cell->setFrame(ui::Rect(0, 0, udc::kWidth, kHeight));
  cell->contentView()->setBackgroundColor(ui::Color::whiteColor());
  cell->itemNameLabel = std::make_shared<ui::Label>(ui::Rect(udc::kInset, 0, udc::kWidth - 2 * udc::kInset, kHeight));
  cell->itemNameLabel->setFont(ui::Font::systemFont(16));
  cell->itemNameLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  cell->contentView()->addSubview(cell->itemNameLabel);
  cell->topline = std::make_shared<ui::View>(ui::Rect(0, 0, udc::kWidth, 0.5));
  cell->topline->setBackgroundColor(udc::kLine);
  cell->topline->setHidden(true);
  cell->contentView()->addSubview(cell->topline);
  cell->sepline = std::make_shared<ui::View>(ui::Rect(udc::kInset, kHeight - 0.5, udc::kWidth - udc::kInset, 0.5));
  cell->sepline->setBackgroundColor(udc::kLine);
  cell->contentView()->addSubview(cell->sepline);
  return cell;
}

void UnionDynamicCell::setbottomLineWithType(int type) {
  namespace udc = union_dynamic_cell;
  const double x = type == 1 ? 0 : udc::kInset;
  sepline->setFrame(ui::Rect(x, kHeight - 0.5, udc::kWidth - x, 0.5));
}

}  // namespace parlix
