#pragma once
// The row of plain system notices, group messages and meal invitations: left
// avatar and name, the notice text, the time (or the meal's place), a right
// picture, the main action button with its activity indicator, ext action
// buttons made per row (tags from 1000) and a separator.
//
// Pictures that come from an address are loaded through the image loader
// (the party's placeholder first); the address is kept beside the view.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Views/KRNoticeCell.h"

namespace parlix {

class KRRoundImageView;
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class KRSysMsgCell : public KRNoticeActionCell {
 public:
  static constexpr std::string_view kInterfaceName = "KRSysMsgCell";
  static constexpr double kWidth = 320;

  explicit KRSysMsgCell(std::string reuseIdentifier = std::string(kInterfaceName));
  std::string className() const override { return "KRSysMsgCell"; }
  static void registerInterface();
  static std::shared_ptr<KRSysMsgCell> loadFromInterface();

  std::shared_ptr<ui::Button> bkBtn;
  std::shared_ptr<KRRoundImageView> roundAvatar;
  std::shared_ptr<ui::Button> roundAvatarBtn;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::ImageView> rectAvatar;
  std::shared_ptr<ui::Button> rectAvatarBtn;
  std::shared_ptr<ui::Label> detailInfo;
  std::shared_ptr<ui::ImageView> iconTemp;
  std::shared_ptr<ui::ImageView> sepLine;

  std::optional<std::string> roundAvatarUrl;
  std::optional<std::string> rectAvatarUrl;

  bool bHideRightBottom() const { return bHideRightBottom_; }
  void setBHideRightBottom(bool v);
  bool bShowRightAvatar() const { return bShowRightAvatar_; }
  void setBShowRightAvatar(bool v);
  bool bShowActionIndicator() const { return bShowActionIndicator_; }
  void setBShowActionIndicator(bool v);

 protected:
  std::vector<ui::ImageView*> loadingImageViews() const override;

 private:
  bool bHideRightBottom_ = false;
  bool bShowRightAvatar_ = false;
  bool bShowActionIndicator_ = false;
};

}  // namespace parlix
