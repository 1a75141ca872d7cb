/*
 * Lays out a table row 87 high with an avatar, texts, an action button and a bottom line, and
 * offers class-level calls to register and load it.
 */
#include "chat/KRStrangerCell.h"

#include "Utils/KRRoundImageView.h"
#include "platform/ui/ImageView.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace parlix {

KRStrangerCell::KRStrangerCell(std::string reuseIdentifier)
    : KRPersonNoticeCell(std::move(reuseIdentifier)) {
  makePersonViews(87, 29);
  auto content = contentView();
  roundAvatar = std::make_shared<ui::ImageView>(ui::Rect(10, 10, 50, 50));
  // The line closes the row: it starts at 86 and is 1 high, ending at the 87 given to
  // makePersonViews(), and 11 + 309 reaches x = 320.
  sepline = std::make_shared<ui::ImageView>(ui::Rect(11, 86, 309, 1));
  sepline->setBackgroundColor(ui::Color::rgb255(220, 220, 220));
  for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{roundAvatar, recBtnbg, nameLabel, desLabel, actionBtn, actionIndicator, sepline})
    content->addSubview(v);
  setBShowAction(false);
  setBShowDealingAction(false);
}

void KRStrangerCell::registerInterface() { registerCell<KRStrangerCell>(); }

std::shared_ptr<KRStrangerCell> KRStrangerCell::loadFromInterface() { return loadCell<KRStrangerCell>(); }

std::vector<ui::ImageView*> KRStrangerCell::loadingImageViews() const {
  return {roundAvatar.get()};
}

}  // namespace parlix
