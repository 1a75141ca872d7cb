/*
 * Builds a notice row in code on a fixed 320 by 106 layout and switches its parts on and off
 * through a few flags. The constructor makes the views, stacks them from back to front and then
 * runs the setters, so flags and views start in agreement. Several setters write the hidden state
 * of the same views, so the order in which a row calls them matters.
 */
#include "Utils/Views/KRSysMsgCell.h"

#include "Utils/KRRoundImageView.h"
#include "platform/ui/ImageView.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace parlix {

KRSysMsgCell::KRSysMsgCell(std::string reuseIdentifier)
    : KRNoticeActionCell(std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, kWidth, 106));
  auto content = contentView();
  content->setFrame(ui::Rect(0, 0, kWidth, 106));
  content->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  bkBtn = std::make_shared<ui::Button>(ui::Rect(0, 0, kWidth, 106));
  bkBtn->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // The background button spans the whole row but takes no touches itself.
  bkBtn->setUserInteractionEnabled(false);
  roundAvatar = std::make_shared<KRRoundImageView>(ui::Rect(10, 10, 40, 40));
  roundAvatarBtn = std::make_shared<ui::Button>(ui::Rect(10, 10, 40, 40));
  titleLabel = std::make_shared<ui::Label>(ui::Rect(58, 8, 190, 20));
  titleLabel->setFont(ui::Font::boldSystemFont(15));
  titleLabel->setAdjustsFontSizeToFitWidth(true);
  titleLabel->setMinimumFontSize(11);
  detailInfo = std::make_shared<ui::Label>(ui::Rect(58, 30, 175, 17));
  detailInfo->setFont(ui::Font::systemFont(14));
  // Zero lifts the line limit, but the frame is one line high, so longer text needs a taller label
  // and row.
  detailInfo->setNumberOfLines(0);
  timeLabel = std::make_shared<ui::Label>(ui::Rect(58, 49, 180, 15));
  timeLabel->setFont(ui::Font::systemFont(11));
  timeLabel->setTextColor(ui::Color::lightGray());
  // The icon has the same origin as the time label; a row that shows it has to move the text aside
  // to avoid an overlap.
  iconTemp = std::make_shared<ui::ImageView>(ui::Rect(58, 49, 12, 12));
  iconTemp->setImage(ui::Image::named("s_meal_place_icon"));
  iconTemp->setHidden(true);
  rectAvatar = std::make_shared<ui::ImageView>(ui::Rect(258, 10, 52, 52));
  rectAvatarBtn = std::make_shared<ui::Button>(ui::Rect(258, 10, 52, 52));
  // This has to come before the lines that use actionBtn and actionIndicator, which the
  // constructor does not make itself.
  makeActionViews(68);
  // The flexible top margin makes the button, its indicator and the separator keep their distance
  // from the bottom when the row grows.
  actionBtn->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  actionIndicator->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  sepLine = std::make_shared<ui::ImageView>(ui::Rect(11, 105, kWidth - 11, 1));
  sepLine->setBackgroundColor(ui::Color::rgb255(220, 220, 220));
  sepLine->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  // Later views lie in front, so each avatar's button must follow its picture.
  for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{
           bkBtn, roundAvatar, roundAvatarBtn, titleLabel, detailInfo, timeLabel, iconTemp, rectAvatar,
           rectAvatarBtn, actionBtn, actionIndicator, sepLine})
    content->addSubview(v);
  setBShowAction(false);
  setBShowRightAvatar(false);
  setBShowActionIndicator(false);
}

void KRSysMsgCell::registerInterface() { registerCell<KRSysMsgCell>(); }

std::shared_ptr<KRSysMsgCell> KRSysMsgCell::loadFromInterface() { return loadCell<KRSysMsgCell>(); }

// Hides the left avatar's button as well, though the avatar picture itself stays. Passing false
// shows the right picture and the action button again, so setBShowRightAvatar has to be called
// afterwards if the picture should stay hidden.
void KRSysMsgCell::setBHideRightBottom(bool v) {
  bHideRightBottom_ = v;
  roundAvatarBtn->setHidden(v);
  rectAvatarBtn->setHidden(v);
  rectAvatar->setHidden(v);
  actionBtn->setHidden(v);
}

void KRSysMsgCell::setBShowRightAvatar(bool v) {
  bShowRightAvatar_ = v;
  rectAvatar->setHidden(!v);
  rectAvatarBtn->setHidden(!v);
}

void KRSysMsgCell::setBShowActionIndicator(bool v) {
  bShowActionIndicator_ = v;
  showActionIndicator(v);
}

// The pointers are borrowed from the cell, and an entry is null when its view is missing.
std::vector<ui::ImageView*> KRSysMsgCell::loadingImageViews() const {
  return {roundAvatar ? roundAvatar->imageView().get() : nullptr, rectAvatar.get()};
}

}  // namespace parlix
