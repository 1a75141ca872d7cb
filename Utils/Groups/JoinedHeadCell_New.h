#pragma once
// The head of a section of a group home list: an icon and a title by its
// kind (0 my updates, 1 joined groups, 2 social networks) and an arrow that
// points up (1, open) or right (0, closed). Other kinds and directions leave
// the head as it was, for lists that fill it themselves.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ActivityIndicator;
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class JoinedHeadCell_New : public ui::TableViewCell {
 public:
  static constexpr std::string_view kIdentifier = "JoinedHeadCell_New";
  static constexpr double kHeight = 44;
  static constexpr std::string_view kNewsTitle = "我的动态";
  static constexpr std::string_view kJoinedTitle = "加入的群组";
  static constexpr std::string_view kSocialTitle = "社交网络";
  static constexpr std::string_view kNewsIcon = "s_n_homepage_icon_news_group@2x";
  static constexpr std::string_view kJoinedIcon = "s_n_homepage_icon_add_group@2x";
  static constexpr std::string_view kSocialIcon = "s_n_homepage_icon_social_group@2x";
  static constexpr std::string_view kArrowUp = "s_n_homepage_icon_upward@2x";
  static constexpr std::string_view kArrowRight = "s_n_set_icon_right@2x";
  static constexpr std::string_view kBackground = "s_n_foundgroup_bg_white@2x";

  explicit JoinedHeadCell_New(std::string reuseIdentifier = std::string(kIdentifier));
  std::string className() const override { return "JoinedHeadCell_New"; }

  int showType() const { return showType_; }
  void setShowType(int type);
  int arrowDirect() const { return arrowDirect_; }
  void setArrowDirect(int direction);

  std::shared_ptr<ui::Label> headLabel;
  std::shared_ptr<ui::ImageView> joinedHeadBk;
  std::shared_ptr<ui::ImageView> joinedHeaderIcon;
  std::shared_ptr<ui::ImageView> joinedHeadAccesory;
  std::shared_ptr<ui::Button> headBgBtn;
  std::shared_ptr<ui::ActivityIndicator> loadingIndicator;

 private:
  int showType_ = -1;
  int arrowDirect_ = -1;
};

}  // namespace parlix
