#pragma once
// One item of the invitation screens' strip of ticked people: a framed
// avatar with the name, or, given nobody, the add-more picture.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix {

class KRUserInfo;
class PbUserInfo;
class WbUserInfo;
namespace social {
class AddressBook;
}
namespace ui {
class ImageView;
class Label;
}  // namespace ui

class AvatarGridViewCellContent : public ui::View {
 public:
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kFrameImage = "invite_avatar_frame";
  static constexpr std::string_view kAddMoreImage = "s_n_chat_mem_add";
  static constexpr double kSize = 55;

  // Views add subviews only once owned.
  static std::shared_ptr<AvatarGridViewCellContent> make();
  AvatarGridViewCellContent();
  std::string className() const override { return "AvatarGridViewCellContent"; }

  void setWbUserInfo(const std::shared_ptr<WbUserInfo>& friendInfo);
  // Not stored; the address book, when given, supplies the picture.
  void setPbUserInfo(const PbUserInfo* entry, const social::AddressBook* addressBook);
  void setUserInfo(const std::shared_ptr<KRUserInfo>& user);

  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::ImageView> avatarBkView;
  std::shared_ptr<ui::ImageView> avatarView;
  std::shared_ptr<ui::ImageView> addMoreView;
  std::shared_ptr<WbUserInfo> wbUserInfo;
  std::shared_ptr<KRUserInfo> userInfo;

 private:
  void build();
  // Shows a person with that name, or only the add-more picture.
  void showPerson(bool shown, const std::string& name);
};

}  // namespace parlix
