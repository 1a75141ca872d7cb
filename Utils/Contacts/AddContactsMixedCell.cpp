/*
 * Lays out one reusable row and fills it from a service user, a Weibo friend or a phone-book
 * entry. Each fill puts the button back to its common style before choosing title and state,
 * because a disabled button has lost its background images and the same cell may show an enabled
 * one next. groupInvite is read only during a fill, so it has to be set before one. A tap goes
 * through followingAction() to the weakly held delegate, which receives the cell itself.
 */
#include "Utils/Contacts/AddContactsMixedCell.h"

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/InviteContactsCells.h"
#include "data/PbUserInfo.h"
#include "data/WbUserInfo.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix {

// Positions fit a row of kRowHeight 56: the avatar takes 8 to 48, and the button, 13 to 43, is
// centred on 28. The labels stretch with the row while the button and spinner keep their distance
// from the right edge.
AddContactsMixedCell::AddContactsMixedCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  auto content = contentView();
  avatarView = std::make_shared<ui::ImageView>(ui::Rect(10, 8, 40, 40));
  avatarView->layer().cornerRadius = 3;
  avatarView->setClipsToBounds(true);
  content->addSubview(avatarView);
  nameLabel = std::make_shared<ui::Label>(ui::Rect(60, 9, 170, 20));
  nameLabel->setFont(ui::Font::boldSystemFont(15));
  nameLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(nameLabel);
  desLabel = std::make_shared<ui::Label>(ui::Rect(60, 31, 170, 16));
  desLabel->setFont(ui::Font::systemFont(12));
  desLabel->setTextColor(ui::Color::rgb255(142, 142, 147));
  desLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(desLabel);
  actionBtn = std::make_shared<ui::Button>(ui::Rect(244, 13, 64, 30));
  actionBtn->setFont(ui::Font::systemFont(14));
  actionBtn->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  // The button lives inside this cell, so it never fires after the cell is gone.
  actionBtn->addAction([this] { followingAction(); }, ui::ControlEvent::TouchUpInside);
  content->addSubview(actionBtn);
  IndicatorView = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
  // Taken from the button's frame, so the button must be placed first; the centre comes out at
  // (276, 28).
  IndicatorView->setCenter(actionBtn->center());
  IndicatorView->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  IndicatorView->setHidesWhenStopped(true);
  content->addSubview(IndicatorView);
}

void AddContactsMixedCell::setClearOfIndex(bool clear) {
  // The shift is relative to the current frame, so a repeated call with the same value must do
  // nothing or the button would drift by another 22. From x 244, true gives 222 and false brings
  // it back to 244.
  if (clear == clearOfIndex_) return;
  clearOfIndex_ = clear;
  const double shift = clear ? -kIndexInset : kIndexInset;
  // The casts give both elements one type, which the braced list needs for its element type to be
  // deduced.
  for (const auto& v : {std::static_pointer_cast<ui::View>(actionBtn), std::static_pointer_cast<ui::View>(IndicatorView)}) {
    ui::Rect f = v->frame();
    f.origin.x += shift;
    v->setFrame(f);
  }
}

void AddContactsMixedCell::setContentTop(double top) {
  // Only the difference from the last top is applied, so calls do not add up: a top of 20 moves
  // the avatar from y 8 to 28, and a later 0 returns it to 8.
  const double shift = top - contentTop_;
  if (shift == 0) return;
  contentTop_ = top;
  for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{avatarView, nameLabel, desLabel, actionBtn,
                                                                         IndicatorView}) {
    ui::Rect f = v->frame();
    f.origin.y += shift;
    v->setFrame(f);
  }
}

// A new cell is made when the queue yields none or one of another class. A reused cell keeps its
// groupInvite, delegate and any shifts, so the caller sets these for each row.
std::shared_ptr<AddContactsMixedCell> AddContactsMixedCell::dequeue(ui::TableView& table) {
  auto cell = std::dynamic_pointer_cast<AddContactsMixedCell>(table.dequeueReusableCell(std::string(kReuseIdentifier)));
  return cell ? cell : std::make_shared<AddContactsMixedCell>();
}

namespace add_contacts_mixed_cell {

// A button that can no longer be used shows only its title.
void setButtonState(ui::Button& button, bool enabled, std::string_view title) {
  button.setEnabled(enabled);
  button.setTitle(std::string(title), ui::ControlState::Normal);
  // Removing the images is undone by the common styling call that the fills make first, not by
  // passing enabled as true here.
  if (!enabled) {
    button.setBackgroundImage(nullptr, ui::ControlState::Normal);
    button.setBackgroundImage(nullptr, ui::ControlState::Highlighted);
  }
}

}  // namespace add_contacts_mixed_cell

void AddContactsMixedCell::setUserInfo(const std::shared_ptr<KRUserInfo>& user) {
  user_ = user;
  // Runs before the null check, so a null user still resets the button's style while the labels
  // and avatar stay untouched.
  utils::KRUIUtils::commonConfigtActionBtn(actionBtn);
  if (!user) return;
  KRImageLoader::shared().setImage(avatarView, user->smallAvatarUrl().value_or(""),
                                   ui::Image::named(kAvatarPlaceholder));
  nameLabel->setText(user->nickName().value_or(""));
  desLabel->setText(user->signature.value_or(""));
  // A group invitation asks whether the person is already invited, other screens whether they are
  // followed. A followed but uninvited user therefore still gets an enabled kAdd in a group.
  bool on = groupInvite ? user->invited : user->following;
  add_contacts_mixed_cell::setButtonState(*actionBtn, !on, on ? kAdded : kAdd);
}

void AddContactsMixedCell::applyInviteState(bool invited) {
  utils::KRUIUtils::commonConfigtActionBtn(actionBtn);
  if (invited) {
    add_contacts_mixed_cell::setButtonState(*actionBtn, false, groupInvite ? kAdded : kInvited);
    return;
  }
  // Outside a group an open invitation takes the other style, selected by 0; inside one it keeps
  // the common style that service users have.
  if (!groupInvite) utils::KRUIUtils::commonConfigtActionBtn(actionBtn, 0);
  add_contacts_mixed_cell::setButtonState(*actionBtn, true, groupInvite ? kAdd : kInvite);
}

void AddContactsMixedCell::setWbUserInfo(const std::shared_ptr<WbUserInfo>& friendInfo) {
  wbUser_ = friendInfo;
  if (!friendInfo) {
    utils::KRUIUtils::commonConfigtActionBtn(actionBtn);
    return;
  }
  KRImageLoader::shared().setImage(avatarView, friendInfo->profileUrl.value_or(""),
                                   ui::Image::named(kAvatarPlaceholder));
  nameLabel->setText(friendInfo->name().value_or(""));
  desLabel->setText(std::string(kFromWeibo));
  applyInviteState(friendInfo->invited);
}

void AddContactsMixedCell::setPbUserInfo(const PbUserInfo& entry, const social::AddressBook* addressBook) {
  auto picture = addressBookPicture(addressBook, entry.recordId);
  // A reused row may still be waiting for another person's remote avatar.
  KRImageLoader::shared().cancel(*avatarView);
  avatarView->setImage(picture ? picture : ui::Image::named(kAvatarPlaceholder));
  std::string number = entry.phoneNUm.value_or("");
  const std::string& name = entry.name().value_or("");
  // An entry with no name shows its number on both lines.
  nameLabel->setText(name.empty() ? number : name);
  desLabel->setText(number);
  applyInviteState(entry.invited);
}

void AddContactsMixedCell::followingAction() {
  // The lock keeps the delegate alive for the call; if it is already gone, the tap does nothing.
  if (auto d = delegate.lock()) d->addContactsMixedCellCell(*this);
}

}  // namespace parlix
