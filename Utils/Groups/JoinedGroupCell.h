#pragma once
// One joined group as a row of the joined-groups list: picture, name,
// member count ("%d人"), place and introduction on a white card. The list
// marks its last row (`bLastItem`); the card looks the same either way.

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
class KRRoundImageView;

class JoinedGroupCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "JoinedGroupCell";
  static constexpr double kHeight = 80;
  static constexpr std::string_view kCardBackground = "s_n_foundgroup_bg_white@2x";
  static constexpr int kCardTopCap = 5;
  static constexpr std::string_view kAvatarPlaceholder = "group_avatar_default";
  static constexpr double kAvatarCornerRadius = 2;

  explicit JoinedGroupCell(std::string reuseIdentifier = std::string(kIdentifier));
  std::string className() const override { return "JoinedGroupCell"; }

  // "%d人" with the member count.
  static std::string memberCountText(int32_t count);

  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }
  void setGroupInfo(std::shared_ptr<KRGroupInfo> group);
  bool bLastItem() const { return bLastItem_; }
  void setBLastItem(bool last);

  std::shared_ptr<ui::Button> tableBkBtn;
  std::shared_ptr<ui::ImageView> tableBgImg;
  std::shared_ptr<ui::ImageView> groupAvatar;
  // Left for lists that show a round picture; the cell never fills it.
  std::shared_ptr<KRRoundImageView> roundGroupAvatar;
  std::shared_ptr<ui::Label> groupNameLabel;
  std::shared_ptr<ui::Label> groupMemberCount;
  std::shared_ptr<ui::Label> groupLocation;
  // The list sets the signed-in user's role mark itself.
  std::shared_ptr<ui::ImageView> roleImage;
  std::shared_ptr<ui::Label> groupDesLabel;

 private:
  std::shared_ptr<KRGroupInfo> groupInfo_;
  bool bLastItem_ = false;
};

}  // namespace parlix
