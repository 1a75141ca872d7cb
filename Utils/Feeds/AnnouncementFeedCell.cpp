/*
 * Builds the row in code and registers it as a named interface. make() registers the builder
 * before it loads by that name, so callers need no setup. The label is created by the builder, not
 * the constructor, so a cell constructed directly has a null anouncementTextLabel.
 */
#include "Utils/Feeds/AnnouncementFeedCell.h"

#include "Utils/Text/KRExpressionLabel.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/InterfaceRegistry.h"

namespace parlix {

AnnouncementFeedCell::AnnouncementFeedCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void AnnouncementFeedCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // make() comes through here each time; a builder already registered under the name is kept.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<AnnouncementFeedCell>();
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    cell->setBackgroundColor(ui::Color::rgb255(255, 248, 225));
    // Centred in the row: 11 + 20 + 11 is the height of 42, and 12 + 296 + 12 the width of 320.
    cell->anouncementTextLabel = std::make_shared<KRExpressionLabel>(ui::Rect(12, 11, 296, 20));
    cell->anouncementTextLabel->setFont(ui::Font::systemFont(14));
    cell->anouncementTextLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
    cell->anouncementTextLabel->setBackgroundColor(ui::Color::clear());
    cell->contentView()->addSubview(cell->anouncementTextLabel);
    return cell;
  });
}

std::shared_ptr<AnnouncementFeedCell> AnnouncementFeedCell::make() {
  registerInterface();
  return ui::loadInterface<AnnouncementFeedCell>(kInterfaceName);
}

}  // namespace parlix
