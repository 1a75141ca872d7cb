#pragma once
// A pinned feed as a short row (61 high): the author's avatar, the feed's
// text (an activity's topic, a shared link's description), its counts or an
// activity's deadline, and its first picture when it has one. Made from the
// interface "FeedStickCell" and reused under that identifier.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRExpressionLabel;
class KRFeedInfo;

class FeedStickCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kInterfaceName = "FeedStickCell";
  static constexpr std::string_view kReuseIdentifier = "FeedStickCell";
  static constexpr double kHeight = 61;
  static constexpr std::string_view kBackground = "1.8_group_feedstick_bg.png";
  static constexpr int kBackgroundCap = 12;
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kPicturePlaceholder = "s_n_feed_img_small";
  // The title leaves room for the picture when one is shown.
  static constexpr double kTitleWidthWithPicture = 166;
  static constexpr double kTitleWidth = 200;
  static constexpr std::string_view kActivityPostscript = "%@截止 | %d人已报名";
  static constexpr std::string_view kCountsPostscript = "%d赞 · %d评论";

  FeedStickCell();
  std::string className() const override { return "FeedStickCell"; }

  // From the interface file (registered on first use when nobody registered another).
  static std::shared_ptr<FeedStickCell> make();
  static void registerInterface();

  const std::shared_ptr<KRFeedInfo>& feedInfo() const { return feedInfo_; }
  void setFeedInfo(std::shared_ptr<KRFeedInfo> feed);

  std::shared_ptr<ui::ImageView> bgImageView;
  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::ImageView> attachImageView;
  std::shared_ptr<KRExpressionLabel> titleLabel;
  std::shared_ptr<ui::Label> postscriptLabel;

 private:
  std::shared_ptr<KRFeedInfo> feedInfo_;
};

}  // namespace parlix
