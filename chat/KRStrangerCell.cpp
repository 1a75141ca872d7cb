#include "chat/KRStrangerCell.h"

#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRRoundImageView.h"
#include "platform/ui/ImageView.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

KRStrangerCell::KRStrangerCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, 320, 87));
  auto content = contentView();
  content->setFrame(ui::Rect(0, 0, 320, 87));
  roundAvatar = std::make_shared<ui::ImageView>(ui::Rect(10, 10, 50, 50));
  sepline = std::make_shared<ui::ImageView>(ui::Rect(11, 86, 309, 1));
  sepline->setBackgroundColor(ui::Color::rgb255(220, 220, 220));
  recBtnbg = std::make_shared<ui::Button>(ui::Rect(10, 10, 50, 50));
  nameLabel = std::make_shared<ui::Label>(ui::Rect(68, 10, 160, 20));
  nameLabel->setFont(ui::Font::boldSystemFont(15));
  nameLabel->setAdjustsFontSizeToFitWidth(true);
  nameLabel->setMinimumFontSize(11);
  desLabel = std::make_shared<ui::Label>(ui::Rect(68, 32, 160, 18));
  desLabel->setFont(ui::Font::systemFont(14));
  actionBtn = std::make_shared<ui::Button>(ui::Rect(246, 29, 64, 28));
  actionBtn->setFont(ui::Font::systemFont(13));
  actionIndicator = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
  actionIndicator->setFrame(ui::Rect(216, 33, 20, 20));
  actionIndicator->setHidesWhenStopped(true);
  for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{roundAvatar, recBtnbg, nameLabel, desLabel, actionBtn, actionIndicator, sepline})
    content->addSubview(v);
  setBShowAction(false);
  setBShowDealingAction(false);
}

void KRStrangerCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] { return std::make_shared<KRStrangerCell>(); });
}

std::shared_ptr<KRStrangerCell> KRStrangerCell::loadFromInterface() {
  registerInterface();
  return ui::loadInterface<KRStrangerCell>(kInterfaceName);
}

void KRStrangerCell::setBShowAction(bool v) {
  bShowAction_ = v;
  actionBtn->setHidden(!v);
}

void KRStrangerCell::setBShowDealingAction(bool v) {
  bShowDealingAction_ = v;
  actionBtn->setEnabled(!v);
  if (v) {
    actionIndicator->setHidden(false);
    actionIndicator->startAnimating();
  } else {
    actionIndicator->stopAnimating();
    actionIndicator->setHidden(true);
  }
}

void KRStrangerCell::prepareForReuse() {
  ui::TableViewCell::prepareForReuse();
  auto& loader = KRImageLoader::shared();
  if (roundAvatar) loader.cancel(*roundAvatar);
}

}  // namespace parlix
