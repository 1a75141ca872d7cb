/*
 * Builds a fixed-size grid cell in two stages. The constructor creates and places four child views
 * without attaching them, and the builder that load registers adds them to the item. An item made
 * without load therefore has no picture, name or badge in its view tree.
 */
#include "Utils/Views/KRChatSetGridView.h"

#include "Utils/KRBadgeView.h"
#include "Utils/KRRoundImageView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

KRChatSetGridView::KRChatSetGridView() : ui::View(ui::Rect(0, 0, kWidth, kHeight)) {
  setBackgroundColor(ui::Color::clear());
  avatarImgView = std::make_shared<KRRoundImageView>(ui::Rect((kWidth - kPictureSide) / 2, 0, kPictureSide, kPictureSide));
  nameLabel = std::make_shared<ui::Label>(ui::Rect(0, kPictureSide + 5, kWidth, 18));
  nameLabel->setTextAlignment(ui::TextAlignment::Center);
  nameLabel->setFont(ui::Font::systemFont(13));
  nameLabel->setBackgroundColor(ui::Color::clear());
  // This is 60, from (65 + 55) / 2. The badge then spans x 48 to 68, running 3 points past the
  // item's own width, and the dot spans 55 to 65, centred on the picture's right edge.
  const double pictureRight = (kWidth + kPictureSide) / 2;
  badgeView = std::make_shared<KRBadgeView>(ui::Rect(pictureRight - 12, -6, 20, 20));
  badgeView->setHidden(true);
  badgeImageView = std::make_shared<ui::ImageView>(ui::Rect(pictureRight - kDotSide / 2, -kDotSide / 2 + 2, kDotSide, kDotSide));
  badgeImageView->setImage(ui::Image::named(kDotImageName));
  badgeImageView->setHidden(true);
}

std::shared_ptr<KRChatSetGridView> KRChatSetGridView::load() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (!registry.has(kInterfaceName)) {
    registry.registerBuilder(std::string(kInterfaceName), [] {
      auto item = std::make_shared<KRChatSetGridView>();
      item->addSubview(item->avatarImgView);
      item->addSubview(item->nameLabel);
      item->addSubview(item->badgeView);
      item->addSubview(item->badgeImageView);
      return item;
    });
  }
  return ui::loadInterface<KRChatSetGridView>(kInterfaceName);
}

}  // namespace parlix
