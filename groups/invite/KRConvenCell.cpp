/*
 * Builds a fixed-layout list row with an avatar, a name and a choice button, and makes it
 * available by name through the shared interface registry. Loading a row registers its builder
 * first, so a caller needs no set-up step.
 */
#include "groups/invite/KRConvenCell.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

KRConvenCell::KRConvenCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  // Laid out for the list's 70-point rows.
  setFrame(ui::Rect(0, 0, 320, 70));
  auto content = contentView();
  content->setFrame(ui::Rect(0, 0, 320, 70));
  avatarImg = std::make_shared<ui::ImageView>(ui::Rect(12, 10, 50, 50));
  avatarImg->layer().cornerRadius = 3;
  // Without clipping the rounded corners would not cut the picture.
  avatarImg->setClipsToBounds(true);
  nameLabel = std::make_shared<ui::Label>(ui::Rect(74, 25, 190, 20));
  nameLabel->setFont(ui::Font::systemFont(16));
  chooseBtn = std::make_shared<ui::Button>(ui::Rect(270, 16, 38, 38));
  chooseBtn->setImage(ui::Image::named("s_choose_bg"));
  content->addSubview(avatarImg);
  content->addSubview(nameLabel);
  content->addSubview(chooseBtn);
}

void KRConvenCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Repeated loads come through here, so a builder already present under the name is kept.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] { return std::make_shared<KRConvenCell>(); });
}

std::shared_ptr<KRConvenCell> KRConvenCell::loadFromInterface() {
  registerInterface();
  return ui::loadInterface<KRConvenCell>(kInterfaceName);
}

}  // namespace parlix
