#pragma once
// The member row: round avatar, name (or the group nickname where the group
// shows them) with the role mark after it, gender, age, star sign, distance
// and last-active time, the second line, a check mark for screens that
// select members, and the row button ("管理" on the member list).
//
// Reused under "GroupMemberCell". Set `groupId` and `isUnionGroup` before
// the member: they decide the nickname and the role texts.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {
namespace ui {
class Button;
class ImageView;
class Label;
class View;
}  // namespace ui

class GroupMemberCell;
class KRGroupMemberInfo;
class KRRoundBtnView;

class GroupMembersCellDelegate {
 public:
  virtual ~GroupMembersCellDelegate() = default;
  virtual void groupMembersAvatarClickSel(GroupMemberCell& cell) = 0;
  virtual void groupMembersActionClickSel(GroupMemberCell& cell) {}
};

class GroupMemberCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "GroupMemberCell";
  static constexpr double kRowHeight = 97;
  static constexpr double kNameMaxWidth = 155;
  static constexpr double kRoleGap = 5;
  static constexpr std::string_view kMalePicture = "s_n_member_gender_male";
  static constexpr std::string_view kFemalePicture = "s_n_member_gender_female";

  static std::shared_ptr<GroupMemberCell> make();
  explicit GroupMemberCell(std::string reuseIdentifier = std::string(kReuseIdentifier));
  std::string className() const override { return "GroupMemberCell"; }

  struct RoleMark {
    std::string text;
    std::string icon;
    bool operator==(const RoleMark&) const = default;
  };
  // The role text and icon of a group's or a union's role; empty for others.
  static RoleMark roleMarkFor(int32_t role, bool isUnion);
  // "%.2fkm" of the distance in metres, then "|" and the elapsed time of the
  // last activity, each part only when not 0.
  static std::string distanceAndTimeText(double distanceMetres, uint32_t lastActiveSeconds);

  // Fills the row from the member and keeps it.
  void setMemberInfo(std::shared_ptr<KRGroupMemberInfo> member);
  const std::shared_ptr<KRGroupMemberInfo>& memberInfo() const { return memberInfo_; }

  std::weak_ptr<GroupMembersCellDelegate> delegate;
  std::string groupId;
  bool isUnionGroup = false;
  bool isSearchCell = false;

  // Outlets.
  std::shared_ptr<ui::View> myContainerView;
  std::shared_ptr<KRRoundBtnView> avatarView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> signatureLabel;
  std::shared_ptr<ui::ImageView> roleIconImageView;
  std::shared_ptr<ui::Label> roleTextLabel;
  std::shared_ptr<ui::ImageView> genderImageView;
  std::shared_ptr<ui::Label> ageLabel;
  std::shared_ptr<ui::Label> constellationLabel;
  std::shared_ptr<ui::Label> distanceAndTimeLabel;
  std::shared_ptr<ui::ImageView> checkImageView;
  std::shared_ptr<ui::ImageView> accessoryImageView;
  std::shared_ptr<ui::Button> actionBtn;

  // Fits the name to its text, at most `maxWidth`, and puts the role mark
  // after it.
  void layoutNameAndRole(double maxWidth = kNameMaxWidth);

 private:
  void build();
  void avatarClickAction();
  void manageAction();
  std::shared_ptr<KRGroupMemberInfo> memberInfo_;
  uint64_t avatarLoad_ = 0;
};

}  // namespace parlix
