#pragma once
// A member row of the conference screens: round avatar, display name, the
// muted mark and, on the management screen, the tick. 87 points high.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class KRUserInfo;

class ConferenceMemberCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kReuseIdentifier = "ConferenceMemberCell";
  static constexpr double kRowHeight = 87;
  static constexpr std::string_view kMutedMark = "禁言";
  static constexpr std::string_view kTicked = "s_choose_hover_bg";
  static constexpr std::string_view kUnticked = "s_choose_bg";

  explicit ConferenceMemberCell(double width);
  std::string className() const override { return "ConferenceMemberCell"; }

  // Fills the row; `ticked` empty hides the tick.
  void setMember(const std::shared_ptr<KRUserInfo>& user, bool muted, std::optional<bool> ticked = std::nullopt);

  std::shared_ptr<ui::ImageView> avatarView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> speakRightLabel;
  std::shared_ptr<ui::ImageView> checkImageView;
};

}  // namespace parlix
