/*
 * Builds a list row in code and fills it with one user's picture and name. make registers the
 * builder and then loads a cell through it; the constructor alone leaves both views null, which
 * setUserInfo allows for.
 */
#include "feeds/FeedLikeCell.h"

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRRoundImageView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace parlix {

FeedLikeCell::FeedLikeCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {}

void FeedLikeCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  // Leaves a builder already registered under this name in place, which also makes the call in
  // every make harmless to repeat.
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto cell = std::make_shared<FeedLikeCell>();
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    auto content = cell->contentView();
    // The 32-high avatar sits at y 6, leaving 6 below it in the 44-high row; it ends at x 42, so
    // the name at 52 starts 10 further on.
    cell->avatarView = std::make_shared<KRRoundImageView>(ui::Rect(10, 6, 32, 32));
    content->addSubview(cell->avatarView);
    cell->userNameLabel = std::make_shared<ui::Label>(ui::Rect(52, 11, 250, 22));
    cell->userNameLabel->setFont(ui::Font::systemFont(15));
    cell->userNameLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
    cell->userNameLabel->setBackgroundColor(ui::Color::clear());
    cell->userNameLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    content->addSubview(cell->userNameLabel);
    return cell;
  });
}

std::shared_ptr<FeedLikeCell> FeedLikeCell::make() {
  registerInterface();
  return ui::loadInterface<FeedLikeCell>(kInterfaceName);
}

void FeedLikeCell::setUserInfo(const std::shared_ptr<KRUserInfo>& user) {
  // The text is written for a null user too, so a reused cell does not keep the name of its
  // previous row.
  if (userNameLabel) userNameLabel->setText(user ? user->nickName().value_or("") : std::string());
  auto image = avatarView ? avatarView->imageView() : nullptr;
  if (!image) return;
  KRImageLoader::shared().setImage(image, user ? user->smallAvatarUrl().value_or("") : std::string(),
                                   ui::Image::named(kAvatarPlaceholder));
}

}  // namespace parlix
