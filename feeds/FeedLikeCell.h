#pragma once
// One user of the likers and applicants list: a round avatar and the name.
// Made from the interface "FeedLikeCell" and reused under that identifier.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRRoundImageView;
class KRUserInfo;

class FeedLikeCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "FeedLikeCell";
  static constexpr std::string_view kReuseIdentifier = "FeedLikeCell";
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr double kHeight = 44;

  FeedLikeCell();
  std::string className() const override { return "FeedLikeCell"; }

  // From the interface file (registered on first use when nobody registered another).
  static std::shared_ptr<FeedLikeCell> make();
  static void registerInterface();

  // The user's name and avatar; nothing shown for a missing user.
  void setUserInfo(const std::shared_ptr<KRUserInfo>& user);

  std::shared_ptr<KRRoundImageView> avatarView;
  std::shared_ptr<ui::Label> userNameLabel;
};

}  // namespace parlix
