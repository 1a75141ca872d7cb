/*
 * Lays out three fixed tiles per table row and fills them from a list of groups. The constructor
 * builds the tiles hidden, setGroupsInfo() reveals as many as it has groups for, and
 * layoutSubviews() attaches the taps, since a weak pointer to the cell cannot be had during
 * construction. A tap is turned back into a slot by comparing the touched view with the tiles, and
 * the slot goes to the weakly held delegate.
 */
#include "Utils/Groups/HotGroupItemCell.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRRoundImageView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace hot_group_item_cell {
constexpr double kWidth = 320;
constexpr double kAvatarSide = 50;
// The avatar ends at 12 + 50 = 62, so the band starts 10 points below it and fills the remaining
// 43 of the tile's 115.
constexpr double kBandTop = 72;

std::shared_ptr<ui::Label> tileLabel(ui::Rect frame, const ui::Font& font) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(font);
  label->setTextColor(ui::Color::whiteColor());
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clear());
  return label;
}
}  // namespace hot_group_item_cell

HotGroupItemCell::HotGroupItemCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, hot_group_item_cell::kWidth, kHeight));
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  // Centres the tiles: (320 - 276 - 16) / 2 = 14, which puts them at x 14, 114 and 214, with the
  // last ending at 306.
  const double left = (hot_group_item_cell::kWidth - kSlots * kTileWidth - (kSlots - 1) * kTileGap) / 2;
  for (int i = 0; i < kSlots; ++i) {
    auto tile = std::make_shared<ui::View>(
        ui::Rect(left + i * (kTileWidth + kTileGap), (kHeight - kTileHeight) / 2, kTileWidth, kTileHeight));
    tile->setBackgroundColor(ui::Color::rgb255(96, 125, 139));
    bkImageView[i] = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kTileWidth, kTileHeight));
    bkImageView[i]->setContentMode(ui::ContentMode::ScaleAspectFill);
    // Aspect fill scales a picture past the view's edges when the proportions differ, so the
    // excess has to be clipped.
    bkImageView[i]->setClipsToBounds(true);
    tile->addSubview(bkImageView[i]);
    // A shade under the texts keeps them readable on any background picture.
    auto band = std::make_shared<ui::View>(ui::Rect(0, hot_group_item_cell::kBandTop, kTileWidth, kTileHeight - hot_group_item_cell::kBandTop));
    band->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.35));
    tile->addSubview(band);
    avatarView[i] = std::make_shared<KRRoundImageView>(ui::Rect((kTileWidth - hot_group_item_cell::kAvatarSide) / 2, 12, hot_group_item_cell::kAvatarSide, hot_group_item_cell::kAvatarSide));
    tile->addSubview(avatarView[i]);
    nameLabel[i] = hot_group_item_cell::tileLabel(ui::Rect(4, hot_group_item_cell::kBandTop + 3, kTileWidth - 8, 18), ui::Font::boldSystemFont(13));
    tile->addSubview(nameLabel[i]);
    memberCountLabel[i] = hot_group_item_cell::tileLabel(ui::Rect(4, hot_group_item_cell::kBandTop + 22, kTileWidth - 8, 16), ui::Font::systemFont(11));
    tile->addSubview(memberCountLabel[i]);
    // Hidden until a group fills it, so a row without data shows no empty tiles.
    tile->setHidden(true);
    groupContainer[i] = tile;
    contentView()->addSubview(tile);
  }
}

void HotGroupItemCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  std::weak_ptr<HotGroupItemCell> weak = sharedAs<HotGroupItemCell>();
  for (const auto& tile : groupContainer) {
    tile->layer().cornerRadius = kTileCornerRadius;
    tile->setClipsToBounds(true);
    // Layout can run many times for one row; without this check each pass would add another
    // recognizer and one tap would be reported repeatedly.
    if (!tile->gestureRecognizers().empty()) continue;
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(weak, [weak](ui::GestureRecognizer& recognizer) {
      if (recognizer.state() != ui::GestureRecognizerState::Recognized) return;
      if (auto self = weak.lock()) self->groupTapAction(recognizer);
    });
    tile->addGestureRecognizer(tap);
  }
}

void HotGroupItemCell::setGroupsInfo(std::vector<std::shared_ptr<KRGroupInfo>> groups) {
  // Hides all slots first, so a shorter list leaves no tiles over from the last one.
  for (const auto& tile : groupContainer) tile->setHidden(true);
  auto& loader = KRImageLoader::shared();
  int slot = 0;
  for (const auto& group : groups) {
    if (slot == kSlots) break;
    // A null entry takes no slot, and the next group moves up into its place.
    if (!group) continue;
    groupContainer[slot]->setHidden(false);
    loader.setImage(avatarView[slot]->imageView(), group->smallAvatarUrl().value_or(""),
                    ui::Image::named(kAvatarPlaceholder));
    memberCountLabel[slot]->setText(std::to_string(group->memberCount));
    nameLabel[slot]->setText(group->name().value_or(""));
    loader.setImage(bkImageView[slot], group->bgAvatarUrl().value_or(""), ui::Image::named(kBackgroundPlaceholder));
    ++slot;
  }
  // Moved only after the loop, which still reads the list. All entries are kept, including those
  // beyond the third.
  groupsInfo_ = std::move(groups);
}

void HotGroupItemCell::groupTapAction(const ui::GestureRecognizer& recognizer) {
  // Stays 0 when the recognizer's view is none of the tiles.
  int index = 0;
  auto tapped = recognizer.view();
  for (int i = 0; i < kSlots; ++i)
    if (tapped == groupContainer[i]) index = i;
  if (auto d = delegate.lock()) d->hotGroupItemCell(*this, index);
}

}  // namespace parlix
