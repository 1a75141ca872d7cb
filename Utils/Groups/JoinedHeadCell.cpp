/*
 * Builds a grey, unselectable strip holding one small label, which starts without text for the
 * list to fill in.
 */
#include "Utils/Groups/JoinedHeadCell.h"

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace parlix {

JoinedHeadCell::JoinedHeadCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, 320, kHeight));
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundColor(ui::Color::rgb255(242, 242, 242));
  // Leaves 12 points free on each side: 12 + 296 + 12 = 320.
  headLabel = std::make_shared<ui::Label>(ui::Rect(12, 0, 296, kHeight));
  headLabel->setFont(ui::Font::systemFont(13));
  headLabel->setTextColor(ui::Color::rgb255(128, 128, 128));
  headLabel->setBackgroundColor(ui::Color::clear());
  contentView()->addSubview(headLabel);
}

}  // namespace parlix
