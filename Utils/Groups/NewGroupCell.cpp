/*
 * Builds a group row once and then fits it to each group it's given. setGroupInfo does nearly all
 * the work: it chooses the picture or a placeholder, then places the name and the marks around it,
 * then fills the place, distance and member count. The order matters along the name line, where
 * each position is computed from the frame before it. Taps on the picture go through a button to
 * avatarClickAction, which passes them to the delegate if it still exists.
 */
#include "Utils/Groups/NewGroupCell.h"

#include <algorithm>
#include <cstdio>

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

namespace new_group_cell {
constexpr double kWidth = 320;
constexpr double kTextLeft = 95;
constexpr double kMarkSide = 14;
constexpr double kMarkGap = 4;
constexpr double kVipGap = 10;
constexpr int32_t kCatPrivate = 1;
constexpr int32_t kCatPublic = 2;
constexpr int32_t kCat2Union = 1;
const ui::Color kCountColour = ui::Color::rgb255(138, 136, 134);
const ui::Color kFullColour = ui::Color::rgb255(252, 61, 57);

std::shared_ptr<ui::Label> label(ui::Rect frame, double size, ui::Color colour) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(ui::Font::systemFont(size));
  l->setTextColor(colour);
  return l;
}

// An empty name gives a view without an image, for pictures that are filled or coloured later.
std::shared_ptr<ui::ImageView> picture(ui::Rect frame, std::string_view name) {
  auto view = std::make_shared<ui::ImageView>(frame);
  if (!name.empty()) view->setImage(ui::Image::named(name));
  return view;
}
}  // namespace new_group_cell

NewGroupCell::NewGroupCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, new_group_cell::kWidth, kHeight));
  auto content = contentView();
  groupBkBtn = ui::Button::withType(ui::ButtonType::Custom);
  groupBkBtn->setFrame(ui::Rect(0, 0, new_group_cell::kWidth, kHeight));
  groupBkBtn->setUserInteractionEnabled(false);
  content->addSubview(groupBkBtn);
  chooseImageView = new_group_cell::picture(ui::Rect(8, 38, 20, 20), "");
  chooseImageView->setHidden(true);
  content->addSubview(chooseImageView);

  // Holds the group's own content, while the backdrop, the choice mark and the bottom line stay
  // outside it. Moving this one view therefore shifts the picture and texts together and leaves
  // the rest in place.
  containerView = std::make_shared<ui::View>(ui::Rect(0, 0, new_group_cell::kWidth, kHeight));
  content->addSubview(containerView);
  groupAvatar = new_group_cell::picture(ui::Rect(10, 11, 75, 75), "");
  groupAvatar->setContentMode(ui::ContentMode::ScaleAspectFill);
  groupAvatar->setClipsToBounds(true);
  groupAvatar->layer().cornerRadius = 2;
  containerView->addSubview(groupAvatar);
  groupAvatarBtn = ui::Button::withType(ui::ButtonType::Custom);
  groupAvatarBtn->setFrame(groupAvatar->frame());
  // Starts disabled, so the picture reports no taps until the button is enabled.
  groupAvatarBtn->setEnabled(false);
  containerView->addSubview(groupAvatarBtn);

  // The mark and the name start at the same x; setGroupInfo moves the name aside when the mark is
  // shown.
  privateGroupIconImageView = new_group_cell::picture(ui::Rect(new_group_cell::kTextLeft, 13, new_group_cell::kMarkSide, new_group_cell::kMarkSide), kPrivateMark);
  containerView->addSubview(privateGroupIconImageView);
  groupNameLabel = new_group_cell::label(ui::Rect(new_group_cell::kTextLeft, 10, kMaxNameWidth, 20), 16, ui::Color::black());
  containerView->addSubview(groupNameLabel);
  vipGroupIconImageView = new_group_cell::picture(ui::Rect(new_group_cell::kTextLeft, 13, new_group_cell::kMarkSide, new_group_cell::kMarkSide), kVipMark);
  vipGroupIconImageView->setHidden(true);
  containerView->addSubview(vipGroupIconImageView);
  groupDes = new_group_cell::label(ui::Rect(new_group_cell::kTextLeft, 33, new_group_cell::kWidth - new_group_cell::kTextLeft - 10, 18), 13, ui::Color::gray());
  containerView->addSubview(groupDes);
  groupAddressIconView = new_group_cell::picture(ui::Rect(new_group_cell::kTextLeft, 57, 12, 12), kPlaceMark);
  containerView->addSubview(groupAddressIconView);
  groupAddress = new_group_cell::label(ui::Rect(new_group_cell::kTextLeft + 15, 54, 140, 18), 12, ui::Color::gray());
  containerView->addSubview(groupAddress);
  distanceLabel = new_group_cell::label(ui::Rect(new_group_cell::kWidth - 80, 54, 70, 18), 12, ui::Color::gray());
  distanceLabel->setTextAlignment(ui::TextAlignment::Right);
  containerView->addSubview(distanceLabel);
  groupMemberIconImageView = new_group_cell::picture(ui::Rect(new_group_cell::kTextLeft, 76, 12, 12), kPeople);
  containerView->addSubview(groupMemberIconImageView);
  groupCount = new_group_cell::label(ui::Rect(new_group_cell::kTextLeft + 15, 73, kMaxCountWidth, 18), 12, new_group_cell::kCountColour);
  containerView->addSubview(groupCount);
  groupLogoView = std::make_shared<ui::View>(ui::Rect(new_group_cell::kWidth - 60, 10, 50, 16));
  groupLogoView->setHidden(true);
  containerView->addSubview(groupLogoView);

  // A line half a point high, flush with the lower edge and running from x 10 to the right side.
  bottomLineImageview = new_group_cell::picture(ui::Rect(10, kHeight - 0.5, new_group_cell::kWidth - 10, 0.5), "");
  bottomLineImageview->setBackgroundColor(ui::Color::rgb255(217, 217, 217));
  content->addSubview(bottomLineImageview);
}

// A public group has two placeholders, depending on whether it has an address; a missing address
// counts as an empty one. A private group has one of its own, and any other kind gets the general
// one.
std::string_view NewGroupCell::placeholderFor(const KRGroupInfo& group) {
  if (group.cat1() == new_group_cell::kCatPublic) return group.address.value_or("").empty() ? kUnplacedPlaceholder : kPlacedPlaceholder;
  if (group.cat1() == new_group_cell::kCatPrivate) return kPrivatePlaceholder;
  return kPlaceholder;
}

std::string NewGroupCell::distanceText(float kilometres) {
  if (kilometres == 0) return {};
  char text[32];
  if (kilometres < 100) {
    std::snprintf(text, sizeof text, "%.2fkm", double(kilometres));
  } else {
    std::snprintf(text, sizeof text, "%dkm", int(kilometres));
  }
  return text;
}

// Refills the row for a group and can be called again on reuse. A null group is stored, but the
// method returns before it touches the texts and pictures.
void NewGroupCell::setGroupInfo(std::shared_ptr<KRGroupInfo> group) {
  groupInfo_ = std::move(group);
  // The flag keeps a reused cell from adding the action a second time, which would report each tap
  // twice.
  if (!avatarActionWired_) {
    // Wired on first use: a cell is not shared while it is being made.
    std::weak_ptr<NewGroupCell> weak = sharedAs<NewGroupCell>();
    // Holds the cell weakly: the cell owns the button and the button owns this action, so a strong
    // pointer would keep the cell alive for good.
    groupAvatarBtn->addAction(
        [weak] {
          if (auto self = weak.lock()) self->avatarClickAction();
        },
        ui::ControlEvent::TouchUpInside);
    avatarActionWired_ = true;
  }
  setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
  if (!groupInfo_) return;
  const KRGroupInfo& g = *groupInfo_;

  auto placeholder = ui::Image::named(placeholderFor(g));
  const std::string avatar = g.smallAvatarUrl().value_or("");
  // Without a picture address, a load begun for the previous group is cancelled first; otherwise
  // it could finish later and replace the placeholder.
  if (avatar.empty()) {
    KRImageLoader::shared().cancel(*groupAvatar);
    groupAvatar->setImage(placeholder);
  } else {
    KRImageLoader::shared().setImage(groupAvatar, avatar, placeholder);
  }

  const std::string name = g.name().value_or("");
  groupNameLabel->setText(name);
  ui::Rect nameFrame = groupNameLabel->frame();
  const ui::Rect mark = privateGroupIconImageView->frame();
  if (g.cat1() == new_group_cell::kCatPrivate) {
    privateGroupIconImageView->setHidden(false);
    // With the mark at 95 and 14 wide, the name starts at 95 + 14 + 4 = 113; a public group's name
    // starts at 95.
    nameFrame.origin.x = mark.maxX() + new_group_cell::kMarkGap;
  } else if (g.cat1() == new_group_cell::kCatPublic) {
    privateGroupIconImageView->setHidden(true);
    nameFrame.origin.x = mark.minX();
  }
  // Measured with the same 16-point system font the label uses, so the frame ends where the text
  // does, up to the maximum width. The VIP mark is placed from that end.
  nameFrame.size.width = std::min(kMaxNameWidth, ui::TextLayout::sizeWithFont(name, ui::Font::systemFont(16)).width);
  groupNameLabel->setFrame(nameFrame);

  vipGroupIconImageView->setHidden(g.needPay != 1);
  if (g.needPay == 1) {
    ui::Rect vip = vipGroupIconImageView->frame();
    // Needs the name's final frame, so it must come after the sizing above. A private group's name
    // 60 wide ends at 173, which puts the mark at 183.
    vip.origin.x = nameFrame.maxX() + new_group_cell::kVipGap;
    vipGroupIconImageView->setFrame(vip);
  }

  const std::string address = g.address.value_or("");
  groupAddress->setText(address);
  // The icon and the text are shown or hidden together, so no place mark stands alone.
  groupAddress->setHidden(address.empty());
  groupAddressIconView->setHidden(address.empty());
  groupDes->setText(g.intra().value_or(""));
  const std::string distance = distanceText(g.distance);
  distanceLabel->setText(distance);
  distanceLabel->setHidden(distance.empty());
  // Comes after the visibility set above so that it wins: the cell then hides place and distance
  // even if the group has both.
  if (isHiddenAddress) {
    groupAddress->setHidden(true);
    groupAddressIconView->setHidden(true);
    distanceLabel->setHidden(true);
  }

  const bool full = g.memberCount == g.maxMembers;
  groupMemberIconImageView->setImage(ui::Image::named(full ? kPeopleFull : kPeople));
  groupCount->setTextColor(full ? new_group_cell::kFullColour : new_group_cell::kCountColour);
  // The same colour is set for the highlighted state, so the count doesn't change colour while the
  // row is selected.
  groupCount->setHighlightedTextColor(full ? new_group_cell::kFullColour : new_group_cell::kCountColour);
  // A union group shows only its count, such as "48"; the others add the limit, as in "48/100".
  groupCount->setText(g.cat2 == new_group_cell::kCat2Union ? std::to_string(g.memberCount)
                                           : std::to_string(g.memberCount) + "/" + std::to_string(g.maxMembers));
  ui::Rect countFrame = groupCount->frame();
  // Measured after the text is set, because it reads the label's own text and font. The width is
  // set anew for every group, so a short count doesn't keep the width of a longer one.
  countFrame.size.width =
      std::min(kMaxCountWidth, ui::TextLayout::sizeWithFont(groupCount->text(), groupCount->font()).width);
  groupCount->setFrame(countFrame);
  groupLogoView->setHidden(true);
}

void NewGroupCell::avatarClickAction() {
  // Once the delegate is gone, the tap does nothing.
  if (auto d = delegate.lock()) d->groupAvatarClickFromCell(*this);
}

}  // namespace parlix
