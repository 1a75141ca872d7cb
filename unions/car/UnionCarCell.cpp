/*
 * Builds a table row from a text label and two thin lines, and fits the lines to the row's place
 * in the table. A cell is constructed first and given its subviews in a second step, so it is
 * usable only after both. Each time a row is asked for, text and lines are set afresh, so a reused
 * cell keeps nothing from its earlier row.
 */
#include "unions/car/UnionCarCell.h"

#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix {

UnionCarCell::UnionCarCell(std::string identifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(identifier)) {}

std::shared_ptr<UnionCarCell> UnionCarCell::make(std::string_view identifier) {
  // The constructor is protected, which std::make_shared could not reach, hence the plain new
  // inside a member.
  std::shared_ptr<UnionCarCell> cell(new UnionCarCell(std::string(identifier)));
  cell->build();
  return cell;
}

void UnionCarCell::build() {
  setFrame(ui::Rect(0, 0, kFullLineWidth, kRowHeight));
  setBackgroundColor(ui::Color::whiteColor());
  setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
  auto content = contentView();
  itemNameLabel = std::make_shared<ui::Label>(ui::Rect(15, 0, 260, kRowHeight));
  itemNameLabel->setFont(ui::Font::systemFont(16));
  itemNameLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  itemNameLabel->setBackgroundColor(ui::Color::clear());
  content->addSubview(itemNameLabel);
  const ui::Color line = ui::Color::rgb255(221, 221, 221);
  topline = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kFullLineWidth, 0.5));
  topline->setBackgroundColor(line);
  topline->setHidden(true);
  addSubview(topline);
  // The line's top is at 43.5, so its 0.5 height ends on the row's bottom edge. Inset, it runs
  // from 11 to 328, the same right end as the full-width line.
  sepline = std::make_shared<ui::ImageView>(ui::Rect(kInsetLineX, kRowHeight - 0.5, kInsetLineWidth, 0.5));
  sepline->setBackgroundColor(line);
  addSubview(sepline);
}

void UnionCarCell::setbottomLineWithType(int type) {
  // Before build() there is no line to adjust. Afterwards only x and width change, so the line
  // stays at the bottom edge.
  if (!sepline) return;
  ui::Rect frame = sepline->frame();
  if (type == 0) {
    frame.origin.x = kInsetLineX;
    frame.size.width = kInsetLineWidth;
  } else if (type == 1) {
    frame.origin.x = 0;
    frame.size.width = kFullLineWidth;
  } else {
    return;
  }
  sepline->setFrame(frame);
}

std::shared_ptr<UnionCarCell> UnionCarCell::forRow(ui::TableView& table, std::string_view identifier,
                                                   std::string_view text, int row, int count,
                                                   const std::function<std::shared_ptr<UnionCarCell>()>& make) {
  // The cast gives null both for an empty reuse queue and for a queued cell of another class;
  // either way a new cell is made. A custom `make` must return a built cell, because its label and
  // top line are used unchecked below.
  auto cell = std::dynamic_pointer_cast<UnionCarCell>(table.dequeueReusableCell(std::string(identifier)));
  if (!cell) cell = make ? make() : UnionCarCell::make(identifier);
  cell->itemNameLabel->setText(std::string(text));
  cell->topline->setHidden(row != 0);
  // With `count` 3, rows 0 and 1 get the inset line and row 2 the full one. A single row is both
  // first and last, so it shows the top line and a full bottom line.
  cell->setbottomLineWithType(row == count - 1 ? 1 : 0);
  return cell;
}

}  // namespace parlix
