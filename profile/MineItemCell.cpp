/*
 * Lays out one icon-and-title row in fixed coordinates for a width of 320 and leaves title, icon
 * and line visibility to the table's data source. The constructor starts with the top line hidden
 * and the inset bottom line, and a reused cell keeps whatever its last row set.
 */
#include "profile/MineItemCell.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace mine_item_cell {
const ui::Color kLineColor = ui::Color::rgb255(220, 220, 220);
}

MineItemCell::MineItemCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  setFrame(ui::Rect(0, 0, 320, kHeight));
  setBackgroundColor(ui::Color::whiteColor());
  auto content = contentView();
  // Centred in the row height: 9.5 + 25 + 9.5 = 44.
  avatarImg = std::make_shared<ui::ImageView>(ui::Rect(15, 9.5, 25, 25));
  content->addSubview(avatarImg);
  titleLabel = std::make_shared<ui::Label>(ui::Rect(59, 12, 200, 20));
  titleLabel->setFont(ui::Font::systemFont(16));
  content->addSubview(titleLabel);
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(290, 15, 9, 14));
  arrow->setImage(ui::Image::named("s_n_setting_arrow"));
  content->addSubview(arrow);
  topline = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 0.5));
  topline->setBackgroundColor(mine_item_cell::kLineColor);
  topline->setHidden(true);
  content->addSubview(topline);
  // Starts at x 59, the title's left edge, and runs to 328, past the row's width of 320.
  sepline = std::make_shared<ui::View>(ui::Rect(59, 43, 269, 1));
  sepline->setBackgroundColor(mine_item_cell::kLineColor);
  content->addSubview(sepline);
}

void MineItemCell::setbottomLineWithType(int type) {
  if (type == kInsetLine) sepline->setFrame(ui::Rect(59, 43, 269, 1));
  if (type == kFullWidthLine) sepline->setFrame(ui::Rect(-4, 43.5, 328, 1));
}

}  // namespace parlix
