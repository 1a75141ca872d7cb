#pragma once
// The tickable rows of the two invitation lists: a Weibo friend, or a
// phone-book entry with its number; the check picture shows the tick.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

class PbUserInfo;
class WbUserInfo;
namespace social {
class AddressBook;
}
namespace ui {
class Image;
class ImageView;
class Label;
}  // namespace ui

// The address book's picture of the entry's person, or null when no book is
// given, the person is gone or has none.
std::shared_ptr<ui::Image> addressBookPicture(const social::AddressBook* addressBook, int32_t recordId);

class InviteContactsCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kCheckedImage = "add_friend_hover@2x.png";
  static constexpr std::string_view kUncheckedImage = "add_friend@2x.png";

  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::ImageView> checkImageView;

 protected:
  explicit InviteContactsCell(std::string_view reuseIdentifier);
  void setChecked(bool selected);
};

class InviteWbContactsCell : public InviteContactsCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "InviteWbContactsCell";
  InviteWbContactsCell() : InviteContactsCell(kReuseIdentifier) {}
  std::string className() const override { return "InviteWbContactsCell"; }

  void setUserInfo(const std::shared_ptr<WbUserInfo>& friendInfo);
  const std::shared_ptr<WbUserInfo>& userInfo() const { return user_; }

 private:
  std::shared_ptr<WbUserInfo> user_;
};

class InvitePbContactsCell : public InviteContactsCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "InvitePbContactsCell";
  InvitePbContactsCell();
  std::string className() const override { return "InvitePbContactsCell"; }

  // Not stored; the address book, when given, only supplies the picture.
  void serPbUserInfo(const PbUserInfo& entry, const social::AddressBook* addressBook);

  std::shared_ptr<ui::Label> phoneLabel;
};

}  // namespace parlix
