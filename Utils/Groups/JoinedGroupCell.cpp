/*
 * Lays out a fixed 320 by 80 row once in the constructor and then only refills its views, so one
 * cell can be reused for many groups. setGroupInfo copies the model's values into the picture and
 * labels, while setBLastItem stores the flag and also puts the card image on the backdrop button.
 * The two calls don't depend on each other, and a row needs both to look complete. Subviews are
 * added back to front, which keeps the card under the picture and the texts.
 */
#include "Utils/Groups/JoinedGroupCell.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRRoundImageView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace joined_group_cell {
constexpr double kWidth = 320;
constexpr double kTextLeft = 85;

std::shared_ptr<ui::Label> rowLabel(ui::Rect frame, double size, ui::Color colour) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(ui::Font::systemFont(size));
  label->setTextColor(colour);
  label->setBackgroundColor(ui::Color::clear());
  return label;
}
}  // namespace joined_group_cell

JoinedGroupCell::JoinedGroupCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, joined_group_cell::kWidth, kHeight));
  setBackgroundColor(ui::Color::rgb255(242, 242, 242));
  auto content = contentView();
  tableBgImg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, joined_group_cell::kWidth, kHeight));
  content->addSubview(tableBgImg);
  tableBkBtn = ui::Button::withType(ui::ButtonType::Custom);
  tableBkBtn->setFrame(ui::Rect(6, 0, joined_group_cell::kWidth - 12, kHeight));
  // The button serves only as a stretchable backdrop, so it takes no touches itself.
  tableBkBtn->setUserInteractionEnabled(false);
  content->addSubview(tableBkBtn);
  groupAvatar = std::make_shared<ui::ImageView>(ui::Rect(16, 10, 60, 60));
  groupAvatar->setContentMode(ui::ContentMode::ScaleAspectFill);
  groupAvatar->setClipsToBounds(true);
  content->addSubview(groupAvatar);
  // Lies exactly over groupAvatar and starts hidden, so the square picture shows unless a list
  // swaps the two.
  roundGroupAvatar = std::make_shared<KRRoundImageView>(groupAvatar->frame());
  roundGroupAvatar->setHidden(true);
  content->addSubview(roundGroupAvatar);
  groupNameLabel = joined_group_cell::rowLabel(ui::Rect(joined_group_cell::kTextLeft, 9, 160, 20), 16, ui::Color::black());
  content->addSubview(groupNameLabel);
  groupMemberCount = joined_group_cell::rowLabel(ui::Rect(joined_group_cell::kWidth - 76, 10, 60, 18), 12, ui::Color::rgb255(138, 136, 134));
  groupMemberCount->setTextAlignment(ui::TextAlignment::Right);
  content->addSubview(groupMemberCount);
  roleImage = std::make_shared<ui::ImageView>(ui::Rect(joined_group_cell::kTextLeft + 164, 12, 14, 14));
  content->addSubview(roleImage);
  groupLocation = joined_group_cell::rowLabel(ui::Rect(joined_group_cell::kTextLeft, 32, joined_group_cell::kWidth - joined_group_cell::kTextLeft - 16, 16), 12, ui::Color::gray());
  content->addSubview(groupLocation);
  groupDesLabel = joined_group_cell::rowLabel(ui::Rect(joined_group_cell::kTextLeft, 51, joined_group_cell::kWidth - joined_group_cell::kTextLeft - 16, 18), 13, ui::Color::gray());
  content->addSubview(groupDesLabel);
}

// Zero is written out too: 0 gives "0人", not a blank.
std::string JoinedGroupCell::memberCountText(int32_t count) { return std::to_string(count) + "人"; }

void JoinedGroupCell::setBLastItem(bool last) {
  bLastItem_ = last;
  // With a left cap of 0 and a top cap of 5, the top edge keeps its shape when the image is
  // stretched to the row's height. If the image can't be found, the button keeps the background it
  // had.
  if (auto card = ui::Image::named(kCardBackground))
    tableBkBtn->setBackgroundImage(card->stretchableImage(0, kCardTopCap));
}

void JoinedGroupCell::setGroupInfo(std::shared_ptr<KRGroupInfo> group) {
  groupInfo_ = std::move(group);
  if (!groupInfo_) return;
  const KRGroupInfo& g = *groupInfo_;
  groupAvatar->layer().cornerRadius = kAvatarCornerRadius;
  // Values the group lacks become empty strings, here and in the labels below, so a reused row
  // drops the previous group's text.
  KRImageLoader::shared().setImage(groupAvatar, g.smallAvatarUrl().value_or(""), ui::Image::named(kAvatarPlaceholder));
  groupNameLabel->setText(g.name().value_or(""));
  groupMemberCount->setText(memberCountText(g.memberCount));
  groupLocation->setText(g.address.value_or(""));
  groupDesLabel->setText(g.intra().value_or(""));
}

}  // namespace parlix
