/*
 * Builds and fills the two invitation rows on one shared layout of avatar, name and check picture.
 * The base constructor lays out the common views, and the phone-book row then moves the name up to
 * fit a number below it. Each fill method overwrites what a reused row showed before and ends in
 * setChecked, so the tick comes from the entry's own flag. The Weibo row loads its avatar by URL,
 * while the phone-book row takes it from the address book at once.
 */
#include "Utils/Contacts/InviteContactsCells.h"

#include "Utils/Common/KRImageLoader.h"
#include "data/PbUserInfo.h"
#include "data/WbUserInfo.h"
#include "platform/social/AddressBook.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

// The picture is decoded from the person's stored bytes on each call; nothing is cached here.
std::shared_ptr<ui::Image> addressBookPicture(const social::AddressBook* addressBook, int32_t recordId) {
  if (!addressBook) return nullptr;
  auto person = addressBook->person(recordId);
  if (!person || person->imageData.empty()) return nullptr;
  return ui::Image::fromData(person->imageData);
}

InviteContactsCell::InviteContactsCell(std::string_view reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(reuseIdentifier)) {
  auto content = contentView();
  avatarImageView = std::make_shared<ui::ImageView>(ui::Rect(10, 5, 40, 40));
  avatarImageView->layer().cornerRadius = 3;
  avatarImageView->setClipsToBounds(true);
  content->addSubview(avatarImageView);
  nameLabel = std::make_shared<ui::Label>(ui::Rect(60, 15, 200, 20));
  nameLabel->setFont(ui::Font::boldSystemFont(15));
  nameLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(nameLabel);
  checkImageView = std::make_shared<ui::ImageView>(ui::Rect(280, 14, 22, 22));
  // The flexible left margin keeps the gap to the right edge, so the check picture moves right as
  // the row widens.
  checkImageView->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  content->addSubview(checkImageView);
}

void InviteContactsCell::setChecked(bool selected) {
  checkImageView->setImage(ui::Image::named(selected ? kCheckedImage : kUncheckedImage));
}

void InviteWbContactsCell::setUserInfo(const std::shared_ptr<WbUserInfo>& friendInfo) {
  user_ = friendInfo;
  // With a null friend the row forgets its user but goes on showing the previous name, avatar and
  // tick.
  if (!friendInfo) return;
  KRImageLoader::shared().setImage(avatarImageView, friendInfo->profileUrl.value_or(""),
                                   ui::Image::named(kAvatarPlaceholder));
  nameLabel->setText(friendInfo->name().value_or(""));
  setChecked(friendInfo->selected);
}

InvitePbContactsCell::InvitePbContactsCell() : InviteContactsCell(kReuseIdentifier) {
  // The name now ends at y 26, one point above the number, which fills 27 to 43.
  nameLabel->setFrame(ui::Rect(60, 6, 200, 20));
  phoneLabel = std::make_shared<ui::Label>(ui::Rect(60, 27, 200, 16));
  phoneLabel->setFont(ui::Font::systemFont(12));
  phoneLabel->setTextColor(ui::Color::rgb255(142, 142, 147));
  phoneLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  contentView()->addSubview(phoneLabel);
}

void InvitePbContactsCell::serPbUserInfo(const PbUserInfo& entry, const social::AddressBook* addressBook) {
  auto picture = addressBookPicture(addressBook, entry.recordId);
  // Cancel first: a load still pending for this image view could otherwise deliver its picture
  // over the one set next.
  KRImageLoader::shared().cancel(*avatarImageView);
  avatarImageView->setImage(picture ? picture : ui::Image::named(kAvatarPlaceholder));
  nameLabel->setText(entry.name().value_or(""));
  phoneLabel->setText(entry.phoneNUm.value_or(""));
  setChecked(entry.selected);
}

}  // namespace parlix
