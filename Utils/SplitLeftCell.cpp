/*
 * Makes a row from a builder registered under an interface name, then fills it with a picture and
 * a text. Loading registers the builder first, so callers need no set-up step, and the builder is
 * what creates the subviews the fill method works on.
 */
#include "Utils/SplitLeftCell.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

SplitLeftCell::SplitLeftCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void SplitLeftCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Makes repeated calls harmless: a builder already held under this name stays as it is.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<SplitLeftCell>();
    cell->setFrame(ui::Rect(0, 0, 320, 50));
    auto content = cell->contentView();
    content->setFrame(ui::Rect(0, 0, 320, 50));
    cell->avatarBgView = std::make_shared<ui::ImageView>(ui::Rect(10, 5, 40, 40));
    // Sits 2 points inside the 40-point background on every side: 10 + 2, 5 + 2 and 40 - 4.
    cell->avatarImageView = std::make_shared<ui::ImageView>(ui::Rect(12, 7, 36, 36));
    cell->iconView = std::make_shared<ui::ImageView>(ui::Rect(15, 12, 26, 26));
    cell->showTextLabel = std::make_shared<ui::Label>(ui::Rect(58, 15, 240, 20));
    cell->showTextLabel->setFont(ui::Font::systemFont(16));
    content->addSubview(cell->avatarBgView);
    content->addSubview(cell->avatarImageView);
    content->addSubview(cell->iconView);
    content->addSubview(cell->showTextLabel);
    return cell;
  });
}

std::shared_ptr<SplitLeftCell> SplitLeftCell::loadFromInterface() {
  registerInterface();
  return ui::loadInterface<SplitLeftCell>(kInterfaceName);
}

void SplitLeftCell::setValueWithImage(std::shared_ptr<const ui::Image> image, std::string text) {
  // The constructor alone creates no subviews, so each may be null here.
  if (avatarImageView) avatarImageView->setHidden(true);
  if (avatarBgView) avatarBgView->setHidden(true);
  if (iconView) {
    iconView->setHidden(false);
    iconView->setImage(std::move(image));
  }
  if (showTextLabel) showTextLabel->setText(std::move(text));
}

}  // namespace parlix
