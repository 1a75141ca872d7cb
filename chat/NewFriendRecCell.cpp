#include "chat/NewFriendRecCell.h"

#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRRoundImageView.h"
#include "platform/ui/ImageView.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

NewFriendRecCell::NewFriendRecCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, 320, 76));
  auto content = contentView();
  content->setFrame(ui::Rect(0, 0, 320, 76));
  roundAvatar = std::make_shared<KRRoundImageView>(ui::Rect(10, 10, 50, 50));
  sourceLabel = std::make_shared<ui::Label>(ui::Rect(68, 52, 160, 14));
  sourceLabel->setFont(ui::Font::systemFont(11));
  sourceLabel->setTextColor(ui::Color::lightGray());
  recBtnbg = std::make_shared<ui::Button>(ui::Rect(10, 10, 50, 50));
  nameLabel = std::make_shared<ui::Label>(ui::Rect(68, 10, 160, 20));
  nameLabel->setFont(ui::Font::boldSystemFont(15));
  nameLabel->setAdjustsFontSizeToFitWidth(true);
  nameLabel->setMinimumFontSize(11);
  desLabel = std::make_shared<ui::Label>(ui::Rect(68, 32, 160, 18));
  desLabel->setFont(ui::Font::systemFont(14));
  actionBtn = std::make_shared<ui::Button>(ui::Rect(246, 24, 64, 28));
  actionBtn->setFont(ui::Font::systemFont(13));
  actionIndicator = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
  actionIndicator->setFrame(ui::Rect(216, 28, 20, 20));
  actionIndicator->setHidesWhenStopped(true);
  for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{roundAvatar, recBtnbg, nameLabel, desLabel, sourceLabel, actionBtn, actionIndicator})
    content->addSubview(v);
  setBShowAction(false);
  setBShowDealingAction(false);
}

void NewFriendRecCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] { return std::make_shared<NewFriendRecCell>(); });
}

std::shared_ptr<NewFriendRecCell> NewFriendRecCell::loadFromInterface() {
  registerInterface();
  return ui::loadInterface<NewFriendRecCell>(kInterfaceName);
}

void NewFriendRecCell::setBShowAction(bool v) {
  bShowAction_ = v;
  actionBtn->setHidden(!v);
}

void NewFriendRecCell::setBShowDealingAction(bool v) {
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

void NewFriendRecCell::prepareForReuse() {
  ui::TableViewCell::prepareForReuse();
  auto& loader = KRImageLoader::shared();
  if (auto v = roundAvatar ? roundAvatar->imageView() : nullptr) loader.cancel(*v);
}

}  // namespace parlix
