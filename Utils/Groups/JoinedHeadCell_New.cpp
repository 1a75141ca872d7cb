/*
 * Builds a section head as a white card with an icon, a title, a spinner and an arrow, then lets
 * two independent setters fill it. setShowType picks the title and icon, and setArrowDirect picks
 * the arrow and also supplies the card's background. Both remember the number they were given
 * before checking it, so the getters report values for which nothing was drawn.
 */
#include "Utils/Groups/JoinedHeadCell_New.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace joined_head_cell_new {
constexpr double kWidth = 320;
}  // namespace joined_head_cell_new

JoinedHeadCell_New::JoinedHeadCell_New(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, joined_head_cell_new::kWidth, kHeight));
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundColor(ui::Color::rgb255(242, 242, 242));
  auto content = contentView();
  joinedHeadBk = std::make_shared<ui::ImageView>(ui::Rect(0, 0, joined_head_cell_new::kWidth, kHeight));
  content->addSubview(joinedHeadBk);
  headBgBtn = ui::Button::withType(ui::ButtonType::Custom);
  // Starts 4 points down but ends at the cell's lower edge (4 + 40 = 44), so the card meets the
  // row below and keeps a grey gap above.
  headBgBtn->setFrame(ui::Rect(6, 4, joined_head_cell_new::kWidth - 12, kHeight - 4));
  content->addSubview(headBgBtn);
  // Icon, spinner and arrow are all centred at y 24, the middle of the card: 14 + 10 here, 17 + 7
  // for the arrow.
  joinedHeaderIcon = std::make_shared<ui::ImageView>(ui::Rect(16, 14, 20, 20));
  joinedHeaderIcon->setUserInteractionEnabled(false);
  content->addSubview(joinedHeaderIcon);
  headLabel = std::make_shared<ui::Label>(ui::Rect(44, 4, 180, kHeight - 4));
  headLabel->setFont(ui::Font::systemFont(15));
  headLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  headLabel->setBackgroundColor(ui::Color::clear());
  // The title and the pictures on the card take no touches, which leaves taps on them to headBgBtn
  // underneath.
  headLabel->setUserInteractionEnabled(false);
  content->addSubview(headLabel);
  loadingIndicator = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
  loadingIndicator->setFrame(ui::Rect(joined_head_cell_new::kWidth - 70, 14, 20, 20));
  content->addSubview(loadingIndicator);
  joinedHeadAccesory = std::make_shared<ui::ImageView>(ui::Rect(joined_head_cell_new::kWidth - 36, 17, 14, 14));
  joinedHeadAccesory->setContentMode(ui::ContentMode::Center);
  joinedHeadAccesory->setUserInteractionEnabled(false);
  content->addSubview(joinedHeadAccesory);
}

void JoinedHeadCell_New::setShowType(int type) {
  showType_ = type;
  // Has to come before the choices below, whose last branch would otherwise treat every other
  // number as kind 2.
  if (type < 0 || type > 2) return;
  headLabel->setText(std::string(type == 0 ? kNewsTitle : type == 1 ? kJoinedTitle : kSocialTitle));
  joinedHeaderIcon->setImage(ui::Image::named(type == 0 ? kNewsIcon : type == 1 ? kJoinedIcon : kSocialIcon));
}

void JoinedHeadCell_New::setArrowDirect(int direction) {
  arrowDirect_ = direction;
  if (direction != 0 && direction != 1) return;
  joinedHeadAccesory->setImage(ui::Image::named(direction == 1 ? kArrowUp : kArrowRight));
  headBgBtn->setBackgroundImage(ui::Image::named(kBackground));
}

}  // namespace parlix
