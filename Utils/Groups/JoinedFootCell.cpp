/*
 * Builds a bare, unselectable strip in the same grey as the group rows, with no subview of its
 * own.
 */
#include "Utils/Groups/JoinedFootCell.h"

#include "platform/ui/Color.h"

namespace parlix {

JoinedFootCell::JoinedFootCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, 320, kHeight));
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundColor(ui::Color::rgb255(242, 242, 242));
}

}  // namespace parlix
