#pragma once
// The count button of a feed: its like count and its comment count, each
// after a small icon. It sizes itself to what it shows and keeps its right
// edge where it was, so it can sit right-aligned in a bar. A count of 0
// shows only its icon. The owner gives it its background pictures and its
// tap.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"

namespace parlix::ui {
class Image;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class FeedCommentView : public ui::Button {
 public:
  static constexpr std::string_view kCommentIcon = "feed_comment_small";
  static constexpr std::string_view kFavourIcon = "feed_favour_small";
  static constexpr double kFontSize = 12;
  static constexpr double kIconSide = 16;
  static constexpr double kSideInset = 6;  // before the first icon and after the last item
  static constexpr double kPairGap = 3;    // between the like pair and the comment icon
  static constexpr double kCountGap = 1;   // between an icon and its count
  static constexpr int kCountGrey = 192;   // the counts' white level out of 255

  explicit FeedCommentView(const ui::Rect& frame);
  // Made from a frame; the subviews come with it.
  static std::shared_ptr<FeedCommentView> make(const ui::Rect& frame);
  std::string className() const override { return "FeedCommentView"; }

  // Stores both counts and asks for a new layout, which shows them.
  void setCommentCount(unsigned commentCount, unsigned favourCount);
  // Store one count; what is shown changes at the next layout.
  void setCommentCount(unsigned commentCount) { commentCount_ = commentCount; }
  void setFavourCount(unsigned favourCount) { favourCount_ = favourCount; }
  unsigned commentCount() const { return commentCount_; }
  unsigned favourCount() const { return favourCount_; }

  // Empty names fall back to the defaults at layout.
  void setCommentImageName(std::string name);
  void setFavourImageName(std::string name);
  const std::string& commentImageName() const { return commentImageName_; }
  const std::string& favourImageName() const { return favourImageName_; }

  std::shared_ptr<ui::ImageView> commentImageView() const { return commentImageView_; }
  std::shared_ptr<ui::ImageView> favourImageView() const { return favourImageView_; }
  std::shared_ptr<ui::Label> commentCountLabel() const { return commentCountLabel_; }
  std::shared_ptr<ui::Label> favourCountLabel() const { return favourCountLabel_; }

  // The width of `content` on one line 16 points high.
  static double widthForLabelWithContent(std::string_view content, const ui::Font& font);

  void layoutSubviews() override;

 private:
  // Like icon, like count, comment icon, comment count, in that order.
  void initialSubviews();
  // Places one count after `position` and answers the position after it.
  double setCountLabelFrame(ui::Label& label, unsigned count, double position, double y);

  unsigned commentCount_ = 0;
  unsigned favourCount_ = 0;
  std::string commentImageName_;
  std::string favourImageName_;
  std::shared_ptr<const ui::Image> commentImage_;
  std::shared_ptr<const ui::Image> favourImage_;
  std::shared_ptr<ui::ImageView> commentImageView_;
  std::shared_ptr<ui::ImageView> favourImageView_;
  std::shared_ptr<ui::Label> commentCountLabel_;
  std::shared_ptr<ui::Label> favourCountLabel_;
};

}  // namespace parlix
