#pragma once
// The row of the friend-finding screens: avatar, name, second line and one
// add/invite button, for a service user, a Weibo friend or a phone-book entry.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

class KRUserInfo;
class PbUserInfo;
class WbUserInfo;
class AddContactsMixedCell;
namespace social {
class AddressBook;
}
namespace ui {
class ActivityIndicator;
class Button;
class ImageView;
class Label;
}  // namespace ui

class AddContactsMixedCellDelegate {
 public:
  virtual ~AddContactsMixedCellDelegate() = default;
  virtual void addContactsMixedCellCell(AddContactsMixedCell& cell) = 0;
};

class AddContactsMixedCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "AddContactsMixedCell";
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kAdd = "添加";
  static constexpr std::string_view kAdded = "已添加";
  static constexpr std::string_view kInvite = "邀请";
  static constexpr std::string_view kInvited = "已邀请";
  static constexpr std::string_view kFromWeibo = "来自微博";
  static constexpr double kRowHeight = 56;

  AddContactsMixedCell();
  std::string className() const override { return "AddContactsMixedCell"; }
  static std::shared_ptr<AddContactsMixedCell> dequeue(ui::TableView& table);
  // Moves the button and its spinner clear of a section index down the
  // right edge, or back.
  void setClearOfIndex(bool clear);
  static constexpr double kIndexInset = 22;
  // Moves the row's own views down by `top`, leaving room above them.
  void setContentTop(double top);

  void setUserInfo(const std::shared_ptr<KRUserInfo>& user);
  void setWbUserInfo(const std::shared_ptr<WbUserInfo>& friendInfo);
  // Not stored; the address book, when given, only supplies the picture.
  void setPbUserInfo(const PbUserInfo& entry, const social::AddressBook* addressBook);

  const std::shared_ptr<KRUserInfo>& userInfo() const { return user_; }
  const std::shared_ptr<WbUserInfo>& wbUserInfo() const { return wbUser_; }

  bool groupInvite = false;
  std::weak_ptr<AddContactsMixedCellDelegate> delegate;

  std::shared_ptr<ui::ImageView> avatarView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> desLabel;
  std::shared_ptr<ui::Button> actionBtn;
  std::shared_ptr<ui::ActivityIndicator> IndicatorView;

 private:
  bool clearOfIndex_ = false;
  double contentTop_ = 0;
  void followingAction();
  // The Weibo and phone-book rows share one button rule.
  void applyInviteState(bool invited);

  std::shared_ptr<KRUserInfo> user_;
  std::shared_ptr<WbUserInfo> wbUser_;
};

}  // namespace parlix
