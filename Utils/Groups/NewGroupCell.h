#pragma once
// The group row most group lists share: picture, name with its kind marks,
// introduction, place, distance and member count. Lists switch parts on or
// off (the bottom line, the background button, the selection mark) and set
// isHiddenAddress before handing it the group.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;
class NewGroupCell;

class INewGroupCellDelegate {
 public:
  virtual ~INewGroupCellDelegate() = default;
  virtual void groupAvatarClickFromCell(NewGroupCell& cell) {}
};

class NewGroupCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "NewGroupCell";
  static constexpr double kHeight = 97;
  static constexpr double kMaxNameWidth = 170;
  static constexpr double kMaxCountWidth = 52;
  static constexpr std::string_view kPlaceholder = "group_avatar_default";
  static constexpr std::string_view kPlacedPlaceholder = "group_avatar_default_geo";
  static constexpr std::string_view kUnplacedPlaceholder = "group_avatar_default_geo_no";
  static constexpr std::string_view kPrivatePlaceholder = "group_avatar_default_private";
  static constexpr std::string_view kPrivateMark = "s_n_group_privite_mark_icon.png";
  static constexpr std::string_view kVipMark = "s_n_group_vip_mark_icon.png";
  static constexpr std::string_view kPlaceMark = "s_n_foundgroup_icon_location.png";
  static constexpr std::string_view kPeople = "s_n_foundgroup_icon_people.png";
  static constexpr std::string_view kPeopleFull = "s_n_foundgroup_icon_people_p.png";

  explicit NewGroupCell(std::string reuseIdentifier = std::string(kIdentifier));
  std::string className() const override { return "NewGroupCell"; }

  // The placeholder picture of a group's kind and place.
  static std::string_view placeholderFor(const KRGroupInfo& group);
  // The distance as the row shows it: "" for 0, "%.2fkm" below 100, else "%dkm".
  static std::string distanceText(float kilometres);

  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }
  void setGroupInfo(std::shared_ptr<KRGroupInfo> group);
  bool isHiddenAddress = false;
  void setIsHiddenAddress(bool hidden) { isHiddenAddress = hidden; }
  std::weak_ptr<INewGroupCellDelegate> delegate;
  void avatarClickAction();

  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::ImageView> chooseImageView;
  std::shared_ptr<ui::ImageView> groupAvatar;
  std::shared_ptr<ui::Button> groupAvatarBtn;
  std::shared_ptr<ui::Label> groupNameLabel;
  std::shared_ptr<ui::ImageView> privateGroupIconImageView;
  std::shared_ptr<ui::ImageView> vipGroupIconImageView;
  std::shared_ptr<ui::Label> groupDes;
  std::shared_ptr<ui::ImageView> groupAddressIconView;
  std::shared_ptr<ui::Label> groupAddress;
  std::shared_ptr<ui::Label> distanceLabel;
  std::shared_ptr<ui::ImageView> groupMemberIconImageView;
  std::shared_ptr<ui::Label> groupCount;
  std::shared_ptr<ui::Button> groupBkBtn;
  std::shared_ptr<ui::ImageView> bottomLineImageview;
  std::shared_ptr<ui::View> groupLogoView;

 private:
  std::shared_ptr<KRGroupInfo> groupInfo_;
  bool avatarActionWired_ = false;
};

}  // namespace parlix
