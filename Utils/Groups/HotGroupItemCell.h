#pragma once
// A row of up to three group tiles: each shows the group's round picture on
// its background picture, its member count and its name. A tap on a tile
// tells the delegate the tile's slot (0, 1 or 2); the list that owns the
// row turns that into its own position (row × 3 + slot).

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class GestureRecognizer;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;
class KRRoundImageView;
class HotGroupItemCell;

class HotGroupItemCellDelegate {
 public:
  virtual ~HotGroupItemCellDelegate() = default;
  virtual void hotGroupItemCell(HotGroupItemCell& cell, int tapIndex) = 0;
};

class HotGroupItemCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "HotGroupItemCell";
  static constexpr int kSlots = 3;
  static constexpr double kTileWidth = 92, kTileHeight = 115;
  static constexpr double kTileGap = 8;
  static constexpr double kHeight = kTileHeight + 10;
  static constexpr double kTileCornerRadius = 5;
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kBackgroundPlaceholder = "s_user_top_photo@2x.png";

  explicit HotGroupItemCell(std::string reuseIdentifier = std::string(kIdentifier));
  std::string className() const override { return "HotGroupItemCell"; }

  // Shows the first three groups in slots 1 to 3 and hides the slots left over.
  void setGroupsInfo(std::vector<std::shared_ptr<KRGroupInfo>> groups);
  const std::vector<std::shared_ptr<KRGroupInfo>>& groupsInfo() const { return groupsInfo_; }
  std::weak_ptr<HotGroupItemCellDelegate> delegate;
  void setDelegate(std::weak_ptr<HotGroupItemCellDelegate> d) { delegate = std::move(d); }

  // Rounds the tiles and gives each one its tap, once.
  void layoutSubviews() override;
  // The slot of the tile the recognizer sits on (0 when none matches).
  void groupTapAction(const ui::GestureRecognizer& recognizer);

  // Slot i (0-based) is made of these parts at index i.
  std::array<std::shared_ptr<ui::View>, kSlots> groupContainer;
  std::array<std::shared_ptr<KRRoundImageView>, kSlots> avatarView;
  std::array<std::shared_ptr<ui::Label>, kSlots> memberCountLabel;
  std::array<std::shared_ptr<ui::Label>, kSlots> nameLabel;
  std::array<std::shared_ptr<ui::ImageView>, kSlots> bkImageView;

 private:
  std::vector<std::shared_ptr<KRGroupInfo>> groupsInfo_;
};

}  // namespace parlix
