/*
 * Draws one joined group as a row of a profile card: picture, name and a badge for the user's
 * role. Several such rows stacked look like one card, with white masks covering the background's
 * edges where rows meet. The constructor builds all views once; for each use placeOf turns a row
 * number into a place, setCellType fits masks and title to it, and setJoinedGroup fills in the
 * group. The last two are independent of each other and can be called in either order.
 */
#include "profile/KRProfileGroupCell.h"

#include <algorithm>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace kr_profile_group_cell {
constexpr double kWidth = 320;
constexpr double kCardX = 10;
// 320 - 2 * 10 = 300.
constexpr double kCardWidth = kWidth - 2 * kCardX;
// The masks leave the card's 1-pt side edges showing.
constexpr double kMaskInset = 1;
constexpr double kMaskHeight = 6;
constexpr double kNameX = 122;
constexpr double kNameHeight = 21;
constexpr double kBadgeSize = 14;
// Nonzero roles other than these two get no badge.
constexpr int kRoleAdministrator = 3;
constexpr int kRoleOwner = 4;
constexpr int kCat2Union = 1;
}  // namespace kr_profile_group_cell

KRProfileGroupCell::KRProfileGroupCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  using namespace kr_profile_group_cell;
  setFrame(ui::Rect(0, 0, kWidth, kHeight));
  setBackgroundColor(ui::Color::clear());
  auto content = contentView();
  cellBg = std::make_shared<ui::ImageView>(ui::Rect(kCardX, 0, kCardWidth, kHeight));
  content->addSubview(cellBg);
  titleLabel = std::make_shared<ui::Label>(ui::Rect(kCardX + 12, (kHeight - 20) / 2, 50, 20));
  titleLabel->setFont(ui::Font::systemFont(15));
  titleLabel->setTextColor(ui::Color::gray());
  titleLabel->setBackgroundColor(ui::Color::clear());
  titleLabel->setText(std::string(kTitle));
  content->addSubview(titleLabel);
  cellAvatar = std::make_shared<ui::ImageView>(ui::Rect(75, 10, 40, 40));
  cellAvatar->setContentMode(ui::ContentMode::ScaleAspectFill);
  // Aspect fill can draw beyond the frame, so the picture is clipped, which also gives it the
  // rounded corners.
  cellAvatar->setClipsToBounds(true);
  cellAvatar->layer().cornerRadius = 2;
  content->addSubview(cellAvatar);
  cellLabel = std::make_shared<ui::Label>(ui::Rect(kNameX, (kHeight - kNameHeight) / 2, kMaxNameWidth, kNameHeight));
  cellLabel->setFont(ui::Font::systemFont(kNameFontSize));
  cellLabel->setTextColor(ui::Color::black());
  cellLabel->setBackgroundColor(ui::Color::clear());
  content->addSubview(cellLabel);
  cellRoleImg = std::make_shared<ui::ImageView>(
      ui::Rect(kNameX, (kHeight - kBadgeSize) / 2, kBadgeSize, kBadgeSize));
  cellRoleImg->setHidden(true);
  content->addSubview(cellRoleImg);

  // 300 - 2 * 1 = 298, so a mask runs from x 11 to 309.
  const double maskWidth = kCardWidth - 2 * kMaskInset;
  topMaskView = std::make_shared<ui::View>(ui::Rect(kCardX + kMaskInset, 0, maskWidth, kMaskHeight));
  topMaskView->setBackgroundColor(ui::Color::whiteColor());
  content->addSubview(topMaskView);
  bottomMaskView =
      std::make_shared<ui::View>(ui::Rect(kCardX + kMaskInset, kHeight - kMaskHeight, maskWidth, kMaskHeight));
  bottomMaskView->setBackgroundColor(ui::Color::whiteColor());
  // The line between this row and the next, from the avatar's edge on.
  auto separator = std::make_shared<ui::View>(ui::Rect(65 - kCardX, kMaskHeight - 1, maskWidth - 65 + kCardX, 1));
  // In the mask's own coordinates the line starts at 65 - 10 = 55 and is 298 - 65 + 10 = 243 wide,
  // so it ends exactly at the mask's right edge.
  separator->setBackgroundColor(ui::Color::rgb255(217, 217, 217));
  separator->setTag(kSeparatorTag);
  bottomMaskView->addSubview(separator);
  // The card's own bottom edge, for a mask that closes the card.
  auto edge = std::make_shared<ui::View>(ui::Rect(0, kMaskHeight - 1, maskWidth, 1));
  edge->setBackgroundColor(ui::Color::rgb255(217, 217, 217));
  edge->setTag(kBottomEdgeTag);
  bottomMaskView->addSubview(edge);
  content->addSubview(bottomMaskView);

  // Added last so that it lies above the labels and masks and takes taps across the whole card.
  cellBtn = ui::Button::withType(ui::ButtonType::Custom);
  cellBtn->setFrame(ui::Rect(kCardX, 0, kCardWidth, kHeight));
  content->addSubview(cellBtn);
}

// A single row is checked first, since it is both first and last. Three rows give kFirst, kMiddle,
// kLast.
int KRProfileGroupCell::placeOf(size_t row, size_t count) {
  if (count == 1) return kOnly;
  if (row == 0) return kFirst;
  return row + 1 == count ? kLast : kMiddle;
}

// A hidden mask lets the card's own edge show, so kFirst opens the top, kLast the bottom and kOnly
// both; only rows that start a card carry the title. Every view is set on each call, so a reused
// cell keeps nothing from its former place. An unknown place keeps both masks, with separator and
// bottom edge showing.
void KRProfileGroupCell::setCellType(int place) {
  bool title = false, top = true, bottom = true, separator = true, edge = true;
  switch (place) {
    case kFirst:
      title = true, top = false, edge = false;
      break;
    case kMiddle:
      edge = false;
      break;
    case kLast:
      bottom = false;
      break;
    case kOnly:
      title = true, top = false, bottom = false;
      break;
    default:
      break;
  }
  titleLabel->setHidden(!title);
  topMaskView->setHidden(!top);
  bottomMaskView->setHidden(!bottom);
  if (auto v = bottomMaskView->viewWithTag(kSeparatorTag)) v->setHidden(!separator);
  if (auto v = bottomMaskView->viewWithTag(kBottomEdgeTag)) v->setHidden(!edge);
}

void KRProfileGroupCell::setJoinedGroup(const std::shared_ptr<KRGroupInfo>& group) {
  using namespace kr_profile_group_cell;
  // A null group leaves the cell's present content untouched.
  if (!group) return;
  KRImageLoader::shared().setImage(cellAvatar, group->smallAvatarUrl().value_or(""),
                                   ui::Image::named(kAvatarPlaceholder));
  const std::string name = group->name().value_or("");
  ui::Rect nameFrame = cellLabel->frame();
  // Measured in the label's own font size, so the frame ends where the name ends and the badge can
  // follow it. Longer names are cut to kMaxNameWidth, and an empty one takes no width.
  const double measured = name.empty() ? 0 : ui::TextLayout::sizeWithFont(name, ui::Font::systemFont(kNameFontSize)).width;
  nameFrame.size.width = std::min(kMaxNameWidth, measured);
  cellLabel->setFrame(nameFrame);
  cellLabel->setText(name);

  const int role = group->role();
  // Hidden explicitly, as a reused cell may still show the badge of another group.
  if (role == 0) {
    cellRoleImg->setHidden(true);
    return;
  }
  ui::Rect badge = cellRoleImg->frame();
  // For a name 60 wide the badge starts at 122 + 60 = 182 plus the gap.
  badge.origin.x = nameFrame.minX() + nameFrame.width() + kBadgeGap;
  cellRoleImg->setFrame(badge);
  cellRoleImg->setHidden(false);
  const bool isUnion = group->cat2 == kCat2Union;
  if (role == kRoleAdministrator) {
    cellRoleImg->setImage(ui::Image::named(isUnion ? kUnionManager : kGroupManager));
  } else if (role == kRoleOwner) {
    cellRoleImg->setImage(ui::Image::named(isUnion ? kUnionOwner : kGroupOwner));
  } else {
    // Undoes the showing above for a role that has no picture, which would otherwise leave the
    // previous badge visible.
    cellRoleImg->setHidden(true);
  }
}

}  // namespace parlix
