/*
 * Lays out the place row in code and registers it under the interface name, from which make loads
 * a new row on each call. The views start without text, and whoever shows the row fills them.
 */
#include "Utils/Views/LocationInfoCell.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

LocationInfoCell::LocationInfoCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void LocationInfoCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // A layout registered earlier under this name is kept.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<LocationInfoCell>();
    cell->setFrame(ui::Rect(0, 0, 320, 60));
    auto content = cell->contentView();
    cell->titleLabel = std::make_shared<ui::Label>(ui::Rect(15, 10, 220, 20));
    cell->titleLabel->setFont(ui::Font::systemFont(16));
    content->addSubview(cell->titleLabel);
    cell->detailLabel = std::make_shared<ui::Label>(ui::Rect(15, 32, 220, 18));
    cell->detailLabel->setFont(ui::Font::systemFont(13));
    cell->detailLabel->setTextColor(ui::Color::gray());
    content->addSubview(cell->detailLabel);
    // Starts at 240, clear of the title, which ends at 235, and ends at 290, just before the mark
    // at 292.
    cell->distanceLabel = std::make_shared<ui::Label>(ui::Rect(240, 10, 50, 20));
    cell->distanceLabel->setFont(ui::Font::systemFont(12));
    cell->distanceLabel->setTextColor(ui::Color::gray());
    cell->distanceLabel->setTextAlignment(ui::TextAlignment::Right);
    content->addSubview(cell->distanceLabel);
    cell->chooseImgView = std::make_shared<ui::ImageView>(ui::Rect(292, 22, 16, 16));
    cell->chooseImgView->setImage(ui::Image::named("location_choose"));
    // Hidden until the row is the chosen one. Nothing here resets it on reuse, so the code that
    // fills a row has to set it both ways.
    cell->chooseImgView->setHidden(true);
    content->addSubview(cell->chooseImgView);
    return cell;
  });
}

std::shared_ptr<LocationInfoCell> LocationInfoCell::make() {
  registerInterface();
  return ui::loadInterface<LocationInfoCell>(kInterfaceName);
}

}  // namespace parlix
