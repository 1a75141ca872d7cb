/*
 * Lays out one group row of fixed width and fills it from a group. The constructor builds every
 * view once, with the optional ones hidden, and later calls only change images, visibility and the
 * name's frame. Loading the picture and showing the name and marks are separate steps, so a list
 * that uses both must call both for each group the row takes on.
 */
#include "Utils/Views/GroupItemCell.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Groups/NewGroupCell.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace group_item_cell {
constexpr double kWidth = 320;
constexpr double kAvatarX = 10;
constexpr double kAvatarSize = 40;
// Text starts at 10 + 40 + 10 = 60, right of the picture and a gap of 10.
constexpr double kTextX = kAvatarX + kAvatarSize + 10;
constexpr double kMarkSize = 14;
// The role mark starts at 320 - 10 - 14 = 296 and ends at 310, leaving a margin of 10.
constexpr double kRoleX = kWidth - 10 - kMarkSize;
constexpr double kRoleGap = 6;
constexpr double kNameHeight = 20;
}  // namespace group_item_cell

GroupItemCell::GroupItemCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  using namespace group_item_cell;
  setFrame(ui::Rect(0, 0, kWidth, kHeight));
  setBackgroundColor(ui::Color::whiteColor());
  containerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, kHeight));
  containerView->setBackgroundColor(ui::Color::clear());
  contentView()->addSubview(containerView);

  avatarView = std::make_shared<ui::ImageView>(ui::Rect(kAvatarX, (kHeight - kAvatarSize) / 2, kAvatarSize, kAvatarSize));
  avatarView->setContentMode(ui::ContentMode::ScaleAspectFill);
  avatarView->setClipsToBounds(true);
  avatarView->layer().cornerRadius = 2;
  containerView->addSubview(avatarView);

  // Sits where the name would start; showNameAndMarks moves the name aside when this mark is
  // visible.
  privateIconImageView =
      std::make_shared<ui::ImageView>(ui::Rect(kTextX, (kHeight - kMarkSize) / 2, kMarkSize, kMarkSize));
  privateIconImageView->setHidden(true);
  containerView->addSubview(privateIconImageView);

  nameLabel = std::make_shared<ui::Label>(ui::Rect(kTextX, (kHeight - kNameHeight) / 2, kRoleX - kRoleGap - kTextX, kNameHeight));
  nameLabel->setFont(ui::Font::systemFont(kNameFontSize));
  nameLabel->setTextColor(ui::Color::black());
  nameLabel->setBackgroundColor(ui::Color::clear());
  containerView->addSubview(nameLabel);

  // Starts 2 points below the row's middle and stays hidden here; the name keeps its centred
  // place, so a list that shows this label has to move the name itself.
  discriptionLabel = std::make_shared<ui::Label>(ui::Rect(kTextX, kHeight / 2 + 2, kRoleX - kTextX, 16));
  discriptionLabel->setFont(ui::Font::systemFont(12));
  discriptionLabel->setTextColor(ui::Color::gray());
  discriptionLabel->setBackgroundColor(ui::Color::clear());
  discriptionLabel->setHidden(true);
  containerView->addSubview(discriptionLabel);

  roleImageView = std::make_shared<ui::ImageView>(ui::Rect(kRoleX, (kHeight - kMarkSize) / 2, kMarkSize, kMarkSize));
  roleImageView->setHidden(true);
  containerView->addSubview(roleImageView);

  // From under the name to the right edge, as grouped rows are divided.
  separatorLineImageView = ChatSettingCell::separatorLine(ui::Rect(kTextX, kHeight - 1, kWidth - kTextX, 1));
  containerView->addSubview(separatorLineImageView);
}

// Returns an empty view for other roles, which showNameAndMarks takes as "hide the mark".
std::string_view GroupItemCell::roleIconFor(int32_t role) {
  if (role == KRGroupInfo::kRoleAdministrator) return kManagerIcon;
  if (role == KRGroupInfo::kRoleOwner) return kOwnerIcon;
  return {};
}

void GroupItemCell::setGroupInfo(std::shared_ptr<KRGroupInfo> group) {
  groupInfo_ = std::move(group);
  // A null group is stored, but the picture of the previous group stays in place.
  if (!groupInfo_) return;
  KRImageLoader::shared().setImage(avatarView, groupInfo_->smallAvatarUrl().value_or(""),
                                   ui::Image::named(NewGroupCell::placeholderFor(*groupInfo_)));
}

// Reads the group passed in, not groupInfo_, and sets both marks' visibility either way, so a
// reused row keeps no mark of its former group.
void GroupItemCell::showNameAndMarks(const KRGroupInfo& group) {
  using namespace group_item_cell;
  const bool isPrivate = group.cat1() == KRGroupInfo::kCatPrivateGroup;
  privateIconImageView->setHidden(!isPrivate);
  if (isPrivate) privateIconImageView->setImage(ui::Image::named(kPrivateIcon));
  // The name starts at 60 + 14 + 4 = 78 behind a private mark, or at 60 in the mark's place.
  const double nameX = isPrivate ? privateIconImageView->frame().maxX() + kMarkGap : privateIconImageView->frame().minX();

  const std::string_view role = roleIconFor(group.role());
  roleImageView->setHidden(role.empty());
  if (!role.empty()) roleImageView->setImage(ui::Image::named(role));
  // Without a role mark the name may run up to the row's margin.
  const double nameEnd = role.empty() ? roleImageView->frame().maxX() : roleImageView->frame().minX() - kRoleGap;

  // Only x and width change. A private group with a role mark gets 290 - 78 = 212 points for its
  // name, a public one without a role mark 310 - 60 = 250.
  ui::Rect frame = nameLabel->frame();
  frame.origin.x = nameX;
  frame.size.width = nameEnd - nameX;
  nameLabel->setFrame(frame);
  nameLabel->setText(group.name().value_or(""));
}

void GroupItemCell::setShowsSeparator(bool shows) { separatorLineImageView->setHidden(!shows); }

}  // namespace parlix
