/*
 * Lays out and fills a fixed-size card for one union. make() creates the view and then runs
 * build(), which creates the picture and the four labels that setUnion() writes to. A card made
 * any other way has null subviews, so setUnion() must only follow make().
 */
#include "nearby/groups/KRSelectUnionGridCellView.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRRoundImageView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_select_union_grid_cell_view {
// The picture's width, equal to the card's. Its height is 120, and the counts start at 122.
constexpr double kPictureSide = 151;
constexpr std::string_view kPlaceholder = "group_avatar_default";
}  // namespace kr_select_union_grid_cell_view

std::shared_ptr<KRSelectUnionGridCellView> KRSelectUnionGridCellView::make() {
  auto card = std::make_shared<KRSelectUnionGridCellView>();
  card->build();
  return card;
}

void KRSelectUnionGridCellView::build() {
  namespace k = kr_select_union_grid_cell_view;
  setFrame({0, 0, kWidth, kHeight});
  setBackgroundColor(ui::Color::whiteColor());
  groupImageView = std::make_shared<KRRoundImageView>(ui::Rect(0, 0, k::kPictureSide, 120));
  addSubview(groupImageView);
  // The card's picture is square: the round view's inner picture loses its corners.
  if (auto inner = groupImageView->imageView()) inner->layer().cornerRadius = 0;

  // Creates a label, adds it to the card and returns it for its field.
  auto label = [&](ui::Rect frame, double size) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(ui::Font::systemFont(size));
    addSubview(l);
    return l;
  };
  const ui::Color counts = ui::Color::rgb255(99, 99, 99).withAlpha(0.6);
  memberLabel = label({6, 122, 60, 18}, 12);
  memberLabel->setTextColor(counts);
  // 151 - 66 = 85, and 85 + 60 = 145, which leaves 6 points on the right to match the left.
  feedLabel = label({kWidth - 66, 122, 60, 18}, 12);
  feedLabel->setTextColor(counts);
  feedLabel->setTextAlignment(ui::TextAlignment::Right);
  titleLabel = label({6, 140, kWidth - 12, 20}, 15);
  titleLabel->setTextColor(ui::Color::darkGray());
  contextLabel = label({6, 160, kWidth - 12, 32}, 12);
  contextLabel->setNumberOfLines(2);
  contextLabel->setTextColor(ui::Color::gray());
}

void KRSelectUnionGridCellView::setUnion(const KRGroupInfo& group) {
  auto placeholder = ui::Image::named(kr_select_union_grid_cell_view::kPlaceholder);
  const std::string avatar = group.avatarUrl().value_or("");
  if (auto picture = groupImageView->imageView()) {
    // Setting the placeholder here matters when a card is filled again, or the previous union's
    // picture would stay.
    if (avatar.empty()) {
      picture->setImage(placeholder);
    } else {
      KRImageLoader::shared().setImage(picture, avatar, placeholder);
    }
  }
  memberLabel->setText(std::to_string(group.memberCount));
  feedLabel->setText(std::to_string(group.feedCount));
  titleLabel->setText(group.name().value_or(""));
  contextLabel->setText(group.intra().value_or(""));
}

}  // namespace parlix
