/*
 * Lays out a notice row whose base class supplies the name, text, button and indicator. The
 * constructor widens the button, adds an avatar and a source line, and starts with action and
 * indicator both off.
 */
#include "chat/NewFriendRecCell.h"

#include "Utils/KRRoundImageView.h"
#include "platform/ui/ImageView.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace parlix {

NewFriendRecCell::NewFriendRecCell(std::string reuseIdentifier)
    : KRPersonNoticeCell(std::move(reuseIdentifier)) {
  makePersonViews(76, 24);
  // "加为好友" beside its plus sign needs more than the notices' usual button.
  actionBtn->setFrame(ui::Rect(232, 24, 78, 28));
  // The indicator ends at x 228, 4 points left of the button at 232, and shares its vertical
  // centre of 38.
  actionIndicator->setFrame(ui::Rect(208, 28, 20, 20));
  auto content = contentView();
  roundAvatar = std::make_shared<KRRoundImageView>(ui::Rect(10, 10, 50, 50));
  sourceLabel = std::make_shared<ui::Label>(ui::Rect(68, 52, 160, 14));
  sourceLabel->setFont(ui::Font::systemFont(11));
  sourceLabel->setTextColor(ui::Color::lightGray());
  // makePersonViews has to run first, because the shared views are placed here together with the
  // row's own.
  for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{roundAvatar, recBtnbg, nameLabel, desLabel, sourceLabel, actionBtn, actionIndicator})
    content->addSubview(v);
  setBShowAction(false);
  setBShowDealingAction(false);
}

void NewFriendRecCell::registerInterface() { registerCell<NewFriendRecCell>(); }

std::shared_ptr<NewFriendRecCell> NewFriendRecCell::loadFromInterface() { return loadCell<NewFriendRecCell>(); }

std::vector<ui::ImageView*> NewFriendRecCell::loadingImageViews() const {
  // Without an avatar the list still holds one entry, a null pointer, so a caller has to check it.
  return {roundAvatar ? roundAvatar->imageView().get() : nullptr};
}

}  // namespace parlix
