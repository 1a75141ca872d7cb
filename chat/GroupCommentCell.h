#pragma once
// The row of "my messages" (comments, likes, mentions and shares on the
// user's feeds): who, what kind, the text, the time, and the feed's picture
// or text at the right. Picture addresses are kept beside their views.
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

class GroupCommentCell : public KRNoticeCell {
 public:
  static constexpr std::string_view kInterfaceName = "GroupCommentCell";
  explicit GroupCommentCell(std::string reuseIdentifier = std::string(kInterfaceName));
  std::string className() const override { return "GroupCommentCell"; }
  static void registerInterface();
  static std::shared_ptr<GroupCommentCell> loadFromInterface();

  std::shared_ptr<KRRoundImageView> roundAvatar;
  std::shared_ptr<ui::ImageView> roundAvatarRight;  // tag 2
  std::shared_ptr<ui::Label> commentUName;
  std::shared_ptr<ui::ImageView> commentTypeImg;
  std::shared_ptr<ui::Label> commentSummary;
  std::shared_ptr<ui::Label> commentTime;
  std::shared_ptr<ui::Label> commentRightLabel;  // tag 3
  std::shared_ptr<ui::Button> cellbgbtn;  // tag 1

  std::optional<std::string> roundAvatarUrl;
  std::optional<std::string> roundAvatarRightUrl;

 protected:
  std::vector<ui::ImageView*> loadingImageViews() const override;
};

}  // namespace parlix
