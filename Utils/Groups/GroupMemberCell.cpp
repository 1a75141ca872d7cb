/*
 * Builds the fixed set of views of a group member row once and refills them each time the row is
 * given a member. Rows come from make(), because the button actions need a weak pointer to a cell
 * that a shared_ptr already owns. A fill reads groupId and isUnionGroup as they stand at that
 * moment, so both are set before setMemberInfo(). Taps on the avatar and on the row button reach
 * the delegate through weak pointers, and a load counter ties each avatar download to the fill
 * that started it.
 */
#include "Utils/Groups/GroupMemberCell.h"

#include <algorithm>
#include <cstdio>

#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundBtnView.h"
#include "Utils/Views/KRCardView.h"
#include "data/KRMsgManager.h"
#include "platform/base/Date.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace group_member_cell {

constexpr double kWidth = 320;
// The text column starts 12 points after the avatar, which ends at 12 + 60 = 72.
constexpr double kTextX = 84;

// Interaction is off so that a label does not take touches meant for the row.
std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, ui::Color colour) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(ui::Font::systemFont(size));
  l->setTextColor(colour);
  l->setUserInteractionEnabled(false);
  return l;
}

}  // namespace group_member_cell

// Works in two steps because shared_from_this() in build() needs an owning shared_ptr, which does
// not exist yet inside the constructor. A cell made by the constructor alone still has null
// outlets.
std::shared_ptr<GroupMemberCell> GroupMemberCell::make() {
  auto cell = std::make_shared<GroupMemberCell>();
  cell->build();
  return cell;
}

GroupMemberCell::GroupMemberCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void GroupMemberCell::build() {
  setFrame(ui::Rect(0, 0, group_member_cell::kWidth, kRowHeight));
  contentView()->setFrame(ui::Rect(0, 0, group_member_cell::kWidth, kRowHeight));
  myContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, group_member_cell::kWidth, kRowHeight));
  contentView()->addSubview(myContainerView);

  // Centred in the row: 18.5 above, 60 high and 18.5 below make the 97 of kRowHeight.
  avatarView = std::make_shared<KRRoundBtnView>(ui::Rect(12, 18.5, 60, 60));
  myContainerView->addSubview(avatarView);
  const ui::Color dark = ui::Color::rgb255(51, 51, 51);
  const ui::Color grey = ui::Color::rgb255(140, 140, 140);
  nameLabel = group_member_cell::label(ui::Rect(group_member_cell::kTextX, 20, kNameMaxWidth, 20), 16, dark);
  nameLabel->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  myContainerView->addSubview(nameLabel);
  // The x of 0 here and on the role text is provisional; layoutNameAndRole() moves both behind the
  // name on each fill.
  roleIconImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 23, 14, 14));
  myContainerView->addSubview(roleIconImageView);
  roleTextLabel = group_member_cell::label(ui::Rect(0, 21, 70, 18), 12, ui::Color::rgb255(230, 140, 40));
  myContainerView->addSubview(roleTextLabel);
  genderImageView = std::make_shared<ui::ImageView>(ui::Rect(group_member_cell::kTextX, 47, 12, 12));
  myContainerView->addSubview(genderImageView);
  ageLabel = group_member_cell::label(ui::Rect(group_member_cell::kTextX + 16, 44, 26, 18), 12, grey);
  myContainerView->addSubview(ageLabel);
  constellationLabel = group_member_cell::label(ui::Rect(group_member_cell::kTextX + 44, 44, 50, 18), 12, grey);
  myContainerView->addSubview(constellationLabel);
  distanceAndTimeLabel = group_member_cell::label(ui::Rect(group_member_cell::kTextX + 96, 44, 130, 18), 12, grey);
  myContainerView->addSubview(distanceAndTimeLabel);
  signatureLabel = group_member_cell::label(ui::Rect(group_member_cell::kTextX, 66, 220, 18), 13, grey);
  signatureLabel->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  myContainerView->addSubview(signatureLabel);
  accessoryImageView = std::make_shared<ui::ImageView>(ui::Rect(296, 41.5, 9, 14));
  accessoryImageView->setImage(ui::Image::named("s_n_setting_arrow"));
  myContainerView->addSubview(accessoryImageView);
  // Lies over the arrow's place (288 to 308 against 296 to 305) and starts hidden. Nothing in this
  // class shows it; that is left to the screen using the row.
  checkImageView = std::make_shared<ui::ImageView>(ui::Rect(288, 38, 20, 20));
  checkImageView->setHidden(true);
  myContainerView->addSubview(checkImageView);

  // Clear of the section index down the right edge.
  actionBtn = std::make_shared<ui::Button>(ui::Rect(236, 33.5, 56, 30));
  actionBtn->setTitle("管理");
  actionBtn->setTitleColor(ui::Color::rgb255(60, 150, 80));
  actionBtn->titleLabel()->setFont(ui::Font::systemFont(14));
  actionBtn->layer().cornerRadius = 4;
  actionBtn->layer().borderWidth = 0.5;
  actionBtn->layer().borderColor = ui::Color::rgb255(60, 150, 80);
  actionBtn->setHidden(true);
  // Held weakly because the cell owns the button and the button owns its action; a strong pointer
  // here would be a cycle that keeps the cell alive.
  std::weak_ptr<GroupMemberCell> weak = std::static_pointer_cast<GroupMemberCell>(shared_from_this());
  actionBtn->addAction(
      [weak] {
        if (auto self = weak.lock()) self->manageAction();
      },
      ui::ControlEvent::TouchUpInside);
  myContainerView->addSubview(actionBtn);

  auto bottom = std::make_shared<ui::View>(ui::Rect(12, kRowHeight - 0.5, group_member_cell::kWidth - 12, 0.5));
  bottom->setBackgroundColor(ui::Color::rgb255(220, 220, 220));
  myContainerView->addSubview(bottom);
}

// Only roles 3 and 4 carry a mark, and isUnion picks the wording: role 4 gives "群主" in a group and
// "盟主" in a union. For other roles both strings are empty, and setMemberInfo() hides the icon on
// that.
GroupMemberCell::RoleMark GroupMemberCell::roleMarkFor(int32_t role, bool isUnion) {
  if (role == 3) return isUnion ? RoleMark{"盟管理员", "1.7_union_group_manager.png"} : RoleMark{"管理员", "s_n_group_manager"};
  if (role == 4) return isUnion ? RoleMark{"盟主", "1.7_union_group_owner.png"} : RoleMark{"群主", "s_n_group_owner"};
  return {};
}

std::string GroupMemberCell::distanceAndTimeText(double distanceMetres, uint32_t lastActiveSeconds) {
  std::string text;
  // 1500 metres becomes "1.50km". snprintf stops at the buffer's size, so a huge value is cut
  // short instead of overrunning it.
  if (distanceMetres != 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2fkm", distanceMetres / 1000);
    text = buffer;
  }
  if (lastActiveSeconds != 0) {
    if (!text.empty()) text += "|";
    // The argument is a span of seconds, not a point in time, so it is taken back from now. The
    // conversion to double comes before the minus sign, since negating the unsigned 7200 would
    // wrap to 4294960096.
    text += utils::KRUIUtils::dateDiscriptionFromNowBk(base::Date::now().addingTimeInterval(-double(lastActiveSeconds)));
  }
  return text;
}

// A null member is stored, and the method returns before touching any view.
void GroupMemberCell::setMemberInfo(std::shared_ptr<KRGroupMemberInfo> member) {
  memberInfo_ = std::move(member);
  if (!memberInfo_) return;
  auto& m = *memberInfo_;
  // A reused cell fires its avatar action once per tap.
  auto button = avatarView->button();
  button->removeTarget({}, ui::ControlEvent::TouchUpInside);
  std::weak_ptr<GroupMemberCell> weak = std::static_pointer_cast<GroupMemberCell>(shared_from_this());
  button->addAction(
      [weak] {
        if (auto self = weak.lock()) self->avatarClickAction();
      },
      ui::ControlEvent::TouchUpInside);
  // Set before any download starts, so a reused row does not keep the previous member's face while
  // the new one loads, fails or has no web address.
  button->setBackgroundImage(ui::Image::named(KRCardView::kGroupAvatar));
  // Counts up on each fill, even one that starts no download. If member A loads as 1 and the row
  // is refilled for B as 2, A's late picture finds 2 in avatarLoad_ and is dropped.
  const uint64_t load = ++avatarLoad_;
  if (auto url = m.smallAvatarUrl(); url && KRImageLoader::isWebAddress(*url)) {
    KRImageLoader::shared().downloadImage(*url, nullptr, [weak, load](std::shared_ptr<ui::Image> image,
                                                                       std::optional<base::Error>) {
      auto self = weak.lock();
      // A reused cell shows only its current member's picture.
      if (self && image && self->avatarLoad_ == load) self->avatarView->button()->setBackgroundImage(image);
    });
  }

  std::string name = m.nickName().value_or("");
  const std::string groupName = m.groupNickName.value_or("");
  // The group nickname replaces the member's own only if the row knows its group, the nickname is
  // not empty and the group is set to show nicknames.
  if (!groupId.empty() && !groupName.empty() && KRMsgManager::shareInstance().groupShowMark(groupId)) name = groupName;
  nameLabel->setText(name);
  const bool male = m.gender == "m";
  genderImageView->setImage(ui::Image::named(male ? kMalePicture : kFemalePicture));
  // An age below 1 leaves the label blank instead of showing "0".
  ageLabel->setText(m.age() < 1 ? std::string() : std::to_string(m.age()));
  constellationLabel->setText(m.constellation().value_or(""));
  distanceAndTimeLabel->setText(distanceAndTimeText(m.distance, m.lactiveTime));
  signatureLabel->setText(m.signature.value_or(""));
  const RoleMark mark = roleMarkFor(m.role, isUnionGroup);
  roleTextLabel->setText(mark.text);
  roleIconImageView->setImage(mark.icon.empty() ? nullptr : ui::Image::named(mark.icon));
  roleIconImageView->setHidden(mark.icon.empty());
  // Comes after the name's text is set, because the layout measures that text.
  layoutNameAndRole();
}

void GroupMemberCell::layoutNameAndRole(double maxWidth) {
  const ui::Rect name = nameLabel->frame();
  // Measures against a width of 1000, not the label's current one, so a row narrowed for a short
  // name can widen again for a longer one. With the default limit, a long name takes 155 and ends
  // at 84 + 155 = 239, the icon starts at 244 and ends at 258, and the role text starts at 263.
  const double width = std::min(maxWidth, nameLabel->sizeThatFits({1000, name.height()}).width);
  nameLabel->setFrame(ui::Rect(name.x(), name.y(), width, name.height()));
  const ui::Rect icon = roleIconImageView->frame();
  roleIconImageView->setFrame(ui::Rect(name.x() + width + kRoleGap, icon.y(), icon.width(), icon.height()));
  const ui::Rect text = roleTextLabel->frame();
  roleTextLabel->setFrame(ui::Rect(roleIconImageView->frame().maxX() + kRoleGap, text.y(), text.width(), text.height()));
}

void GroupMemberCell::avatarClickAction() {
  if (auto d = delegate.lock()) d->groupMembersAvatarClickSel(*this);
}

// The delegate's version of this call has an empty default body, so a screen without row buttons
// need not implement it.
void GroupMemberCell::manageAction() {
  if (auto d = delegate.lock()) d->groupMembersActionClickSel(*this);
}

}  // namespace parlix
