#pragma once
// One of the user's groups as a row of a profile's group card: avatar, name
// and, for a group the user manages or owns, a role badge. The card's rows
// are drawn as one: each row is told its place and shows the title and the
// masks that join it to its neighbours accordingly. The cell keeps no model
// state.

#include <memory>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;

class KRProfileGroupCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "KRProfileGroupCell";
  static constexpr std::string_view kBackground = "s_n_profile_cellbg";
  static constexpr int kBackgroundCap = 5;
  static constexpr std::string_view kAvatarPlaceholder = "group_avatar_default";
  static constexpr std::string_view kGroupManager = "s_n_group_manager";
  static constexpr std::string_view kGroupOwner = "s_n_group_owner";
  static constexpr std::string_view kUnionManager = "1.7_union_group_manager.png";
  static constexpr std::string_view kUnionOwner = "1.7_union_group_owner.png";
  static constexpr std::string_view kTitle = "群组";
  static constexpr double kHeight = 60;
  static constexpr double kNameFontSize = 15;
  static constexpr double kMaxNameWidth = 155;
  static constexpr double kBadgeGap = 8;
  // The bottom mask's subviews.
  static constexpr int kSeparatorTag = 1;
  static constexpr int kBottomEdgeTag = 2;

  // The row's place in the card.
  enum Place { kFirst = 0, kMiddle = 1, kLast = 2, kOnly = 3 };

  explicit KRProfileGroupCell(std::string reuseIdentifier = std::string(kIdentifier));
  std::string className() const override { return "KRProfileGroupCell"; }

  // 3 for a single group, else 0 for the first row, 2 for the last, 1 between.
  static int placeOf(size_t row, size_t count);

  void setCellType(int place);
  void setJoinedGroup(const std::shared_ptr<KRGroupInfo>& group);

  std::shared_ptr<ui::ImageView> cellBg;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::ImageView> cellAvatar;
  std::shared_ptr<ui::Label> cellLabel;
  std::shared_ptr<ui::ImageView> cellRoleImg;
  std::shared_ptr<ui::View> topMaskView;
  std::shared_ptr<ui::View> bottomMaskView;
  std::shared_ptr<ui::Button> cellBtn;
};

}  // namespace parlix
