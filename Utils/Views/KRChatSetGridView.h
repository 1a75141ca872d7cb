#pragma once
// One item of a member-style grid: a picture with a name under it, 65 by 82
// points, and an unread badge and a plain dot at the picture's corner, both
// hidden until the screen shows one. Loaded from its interface file (the
// screen sets the picture, the name and any corner rounding).

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/View.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRBadgeView;
class KRRoundImageView;

class KRChatSetGridView : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRChatSetGridView";
  static constexpr double kWidth = 65;
  static constexpr double kHeight = 82;
  static constexpr double kPictureSide = 55;
  static constexpr std::string_view kDotImageName = "s_n_round_red_dot";
  static constexpr double kDotSide = 10;

  KRChatSetGridView();
  std::string className() const override { return "KRChatSetGridView"; }

  // Registers the interface file's builder (once) and loads a new item.
  static std::shared_ptr<KRChatSetGridView> load();

  std::shared_ptr<KRRoundImageView> avatarImgView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<KRBadgeView> badgeView;
  std::shared_ptr<ui::ImageView> badgeImageView;
};

}  // namespace parlix
