#pragma once
// One cell of the radar's results grid: a round avatar, the name (groups as
// "(群)name") and a small badge telling the item's state. A new item pops
// in with the show sound. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ui/GridView.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRMsgItemInfo;

class KRNearbyUserCell : public ui::GridViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "KRNearbyUserCell";
  static constexpr std::string_view kHiBadge = "s_n_hi";
  static constexpr std::string_view kFillerBadge = "s_n_filler";
  static constexpr std::string_view kCheckedBadge = "s_n_checked_img";
  static constexpr std::string_view kGroupNameFormat = "(群)%@";
  static constexpr double kWidth = 96;
  static constexpr double kHeight = 135;
  static constexpr double kAvatarSide = 64;
  static constexpr double kPopDuration = 0.5;

  // The cell with its content, as its interface file lays it out.
  static std::shared_ptr<KRNearbyUserCell> make();
  std::string className() const override { return "KRNearbyUserCell"; }

  void setScanType(int scanType) { scanType_ = scanType; }
  int scanType() const { return scanType_; }
  // Shows the item; pops it in when its `animate` is set.
  void setMsgCell(const std::shared_ptr<KRMsgItemInfo>& msg);
  const std::shared_ptr<KRMsgItemInfo>& msgCell() const { return msgCell_; }
  // With no dictionary the cell is cleared.
  void setUserInfoDic(const std::optional<nlohmann::json>& userInfoDic, bool isNeedAnimate);

  // The name shown for an item's source.
  static std::string nameFor(const KRMsgItemInfo& msg);

  std::shared_ptr<ui::View> viewContainer;
  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::Button> actionButton;
  std::shared_ptr<ui::Label> nameLabel;
  std::optional<nlohmann::json> userInfoDic;

 private:
  KRNearbyUserCell();
  void build();

  std::shared_ptr<KRMsgItemInfo> msgCell_;
  int scanType_ = 0;
};

}  // namespace parlix
