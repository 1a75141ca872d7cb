/*
 * Builds a fixed-layout contact row once and refills it for each user it shows. dequeue supplies a
 * reused or new cell, and setVauleByUserInfo then stores the user and copies avatar, nickname and
 * signature into the views made by the constructor.
 */
#include "Utils/Contacts/ContactItemCell.h"

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix {

ContactItemCell::ContactItemCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  auto content = contentView();
  avatarImageView = std::make_shared<ui::ImageView>(ui::Rect(10, 5, 40, 40));
  avatarImageView->layer().cornerRadius = 3;
  avatarImageView->setClipsToBounds(true);
  content->addSubview(avatarImageView);
  // The avatar ends at x = 10 + 40 = 50, so both labels start at 60 to leave a gap of 10.
  nickNameLabel = std::make_shared<ui::Label>(ui::Rect(60, 6, 240, 20));
  nickNameLabel->setFont(ui::Font::boldSystemFont(15));
  nickNameLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(nickNameLabel);
  signatureLabel = std::make_shared<ui::Label>(ui::Rect(60, 27, 240, 16));
  signatureLabel->setFont(ui::Font::systemFont(12));
  signatureLabel->setTextColor(ui::Color::rgb255(142, 142, 147));
  signatureLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(signatureLabel);
}

std::shared_ptr<ContactItemCell> ContactItemCell::dequeue(ui::TableView& table) {
  auto cell = std::dynamic_pointer_cast<ContactItemCell>(table.dequeueReusableCell(std::string(kReuseIdentifier)));
  // The cast gives null when the table has no cell to reuse or returns another type. The new cell
  // carries the same reuse identifier through its constructor, which lets later dequeues find it.
  return cell ? cell : std::make_shared<ContactItemCell>();
}

void ContactItemCell::setVauleByUserInfo(const std::shared_ptr<KRUserInfo>& user) {
  // Stored before the null check, so userInfo() can return null; the return then guards the
  // dereferences below.
  user_ = user;
  if (!user) return;
  KRImageLoader::shared().setImage(avatarImageView, user->getlargeAvatarUrl().value_or(""),
                                   ui::Image::named(kAvatarPlaceholder));
  nickNameLabel->setText(user->nickName().value_or(""));
  signatureLabel->setText(user->signature.value_or(""));
}

}  // namespace parlix
