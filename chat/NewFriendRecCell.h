#pragma once
// The row of a new-friend notice: avatar, name, text, where the recommendation
// comes from, and the action button with its indicator.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Views/KRNoticeCell.h"

namespace parlix {

class KRRoundImageView;
namespace ui {
class ImageView;
class Label;
}  // namespace ui

class NewFriendRecCell : public KRPersonNoticeCell {
 public:
  static constexpr std::string_view kInterfaceName = "NewFriendRecCell";
  explicit NewFriendRecCell(std::string reuseIdentifier = std::string(kInterfaceName));
  std::string className() const override { return "NewFriendRecCell"; }
  static void registerInterface();
  static std::shared_ptr<NewFriendRecCell> loadFromInterface();

  std::shared_ptr<KRRoundImageView> roundAvatar;
  std::shared_ptr<ui::Label> sourceLabel;

 protected:
  std::vector<ui::ImageView*> loadingImageViews() const override;
};

}  // namespace parlix
