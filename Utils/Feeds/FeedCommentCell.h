#pragma once
// One comment of a feed's comment list: the commenter's avatar and name, the
// time, and the text with expressions. An answer reads "回复 name:text", the
// answered name a link that reports that user. Made from the interface
// "FeedCommentCell" and reused under that identifier; the height comes from
// heightForCommentInfo before any row exists.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Utils/Feeds/FeedCommentCellDelegate.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRExpressionLabel;
class KRFeedCommentInfo;

class FeedCommentCell : public ui::TableViewCell, public ui::AttributedLabelDelegate {
 public:
  static constexpr std::string_view kInterfaceName = "FeedCommentCell";
  static constexpr std::string_view kReuseIdentifier = "FeedCommentCell";
  static constexpr std::string_view kAvatarPlaceholder = "s_group_head_120_normal@2x.png";
  static constexpr std::string_view kCommentIcon = "s_new_feed_comment";
  // An answer reads kReplyWord, the answered name, kReplySeparator, the text.
  static constexpr std::string_view kReplyWord = "回复 ";
  static constexpr std::string_view kReplySeparator = ":";
  // Where the answered name starts in an answer's text.
  static constexpr size_t kReplyNameStart = 3;
  static constexpr double kFontSize = 12;
  static constexpr double kTextWidth = 217;
  static constexpr double kActivityTextWidth = 256;
  static constexpr double kHeightPadding = 20;
  static constexpr double kMinHeight = 34;
  static constexpr double kAvatarX = 55;
  static constexpr double kActivityAvatarX = 16;
  static constexpr double kNameGap = 8;
  // Room kept right of the time, and between the name and the time.
  static constexpr double kTimeRightMargin = 13;
  static constexpr double kNameTimeGap = 5;

  FeedCommentCell();
  std::string className() const override { return "FeedCommentCell"; }

  // From the interface file (registered on first use when nobody registered another).
  static std::shared_ptr<FeedCommentCell> make();
  static void registerInterface();

  static double heightForCommentInfo(KRFeedCommentInfo& comment, bool isActivityFeed);
  // "回复 name:text" for an answer, else the comment's text.
  static std::string getCommentTextByCommentInfo(KRFeedCommentInfo& comment);

  std::shared_ptr<FeedCommentCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<FeedCommentCellDelegate> delegate) { delegate_ = std::move(delegate); }
  // Set before the comment: an activity's rows start further left and read wider.
  bool isActivityFeed = false;
  void setIsActivityFeed(bool activity) { isActivityFeed = activity; }
  const std::shared_ptr<KRFeedCommentInfo>& commentInfo() const { return commentInfo_; }
  // Fills and lays out the row.
  void setCommentInfo(std::shared_ptr<KRFeedCommentInfo> comment);

  std::shared_ptr<ui::Button> userAvatarView;
  std::shared_ptr<ui::Label> userNameLabel;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<KRExpressionLabel> commentTextLabel;
  std::shared_ptr<ui::ImageView> commentIconView;  // shown by the owner on the first row
  std::shared_ptr<ui::Label> actionLabel;
  std::shared_ptr<ui::Button> actionButton;

  void feedActionBtnClick();
  void avatarClick();
  void attributedLabelDidSelectLinkWithURL(ui::AttributedLabel& label, const std::string& url) override;
  void attributedLabelDidSelectLinkWithPhoneNumber(ui::AttributedLabel& label, const std::string& number) override;

 private:
  // Wiring that needs the cell owned: the label's delegate, the long press.
  void awakeFromNib();
  void loadAvatar(const std::string& url);

  std::weak_ptr<FeedCommentCellDelegate> delegate_;
  std::shared_ptr<KRFeedCommentInfo> commentInfo_;
  uint64_t avatarLoad_ = 0;
};

}  // namespace parlix
