/*
 * Fills one avatar tile that is in one of two states: a person (frame, picture and name strip) or
 * the add-more picture. make() creates the tile and then runs build(), which lays out the subviews
 * once and leaves the tile in the add-more state. The three setters go through showPerson() to
 * switch the visible views and set the name, then supply a picture, either by a load through the
 * shared KRImageLoader or straight from the address book.
 */
#include "contacts/AvatarGridViewCellContent.h"

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Contacts/InviteContactsCells.h"
#include "data/PbUserInfo.h"
#include "data/WbUserInfo.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

AvatarGridViewCellContent::AvatarGridViewCellContent() : ui::View(ui::Rect(0, 0, kSize, kSize)) {}

std::shared_ptr<AvatarGridViewCellContent> AvatarGridViewCellContent::make() {
  auto content = std::make_shared<AvatarGridViewCellContent>();
  content->build();
  return content;
}

void AvatarGridViewCellContent::build() {
  avatarBkView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kSize, kSize));
  avatarBkView->setImage(ui::Image::named(kFrameImage));
  addSubview(avatarBkView);
  // Inset by 3 on each side of the frame, so a 55-point tile leaves a picture of 49 by 49.
  avatarView = std::make_shared<ui::ImageView>(ui::Rect(3, 3, kSize - 6, kSize - 6));
  avatarView->layer().cornerRadius = 3;
  avatarView->setClipsToBounds(true);
  addSubview(avatarView);
  // Starts at 55 - 17 = 38 and is 14 high, so it ends at 52, level with the picture's lower edge.
  nameLabel = std::make_shared<ui::Label>(ui::Rect(3, kSize - 17, kSize - 6, 14));
  nameLabel->setFont(ui::Font::systemFont(10));
  nameLabel->setTextColor(ui::Color::whiteColor());
  nameLabel->setBackgroundColor(ui::Color::black().withAlpha(0.45));
  nameLabel->setTextAlignment(ui::TextAlignment::Center);
  addSubview(nameLabel);
  addMoreView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kSize, kSize));
  addMoreView->setImage(ui::Image::named(kAddMoreImage));
  addSubview(addMoreView);
  showPerson(false, "");
}

void AvatarGridViewCellContent::showPerson(bool shown, const std::string& name) {
  avatarBkView->setHidden(!shown);
  avatarView->setHidden(!shown);
  nameLabel->setHidden(!shown);
  addMoreView->setHidden(shown);
  nameLabel->setText(name);
  // A load still pending for the previous person has no use once the tile stands for nobody.
  if (!shown) KRImageLoader::shared().cancel(*avatarView);
}

void AvatarGridViewCellContent::setWbUserInfo(const std::shared_ptr<WbUserInfo>& friendInfo) {
  wbUserInfo = friendInfo;
  showPerson(friendInfo != nullptr, friendInfo ? friendInfo->name().value_or("") : "");
  if (friendInfo)
    KRImageLoader::shared().setImage(avatarView, friendInfo->profileUrl.value_or(""),
                                     ui::Image::named(kAvatarPlaceholder));
}

void AvatarGridViewCellContent::setPbUserInfo(const PbUserInfo* entry, const social::AddressBook* addressBook) {
  // The name falls back to the phone number, and then to an empty text.
  showPerson(entry != nullptr, entry ? entry->name().value_or(entry->phoneNUm.value_or("")) : "");
  if (!entry) return;
  // This picture is set directly, so an earlier load into the same view has to be stopped first or
  // it could land on top of it.
  KRImageLoader::shared().cancel(*avatarView);
  auto picture = addressBookPicture(addressBook, entry->recordId);
  avatarView->setImage(picture ? picture : ui::Image::named(kAvatarPlaceholder));
}

void AvatarGridViewCellContent::setUserInfo(const std::shared_ptr<KRUserInfo>& user) {
  userInfo = user;
  showPerson(user != nullptr, user ? user->nickName().value_or("") : "");
  if (user)
    KRImageLoader::shared().setImage(avatarView, user->getSmallAvatarUrl().value_or(""),
                                     ui::Image::named(kAvatarPlaceholder));
}

}  // namespace parlix
