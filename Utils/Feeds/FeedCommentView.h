#pragma once
// The count button of a feed: how many comments and likes it has, each
// beside its small picture, centred on the button. The owner gives it its
// background pictures and its tap.

#include <memory>
#include <string_view>

#include "platform/ui/Button.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class FeedCommentView : public ui::Button {
 public:
  static constexpr std::string_view kCommentIcon = "s_new_feed_comment";
  static constexpr std::string_view kFavourIcon = "s_new_feed_like";
  static constexpr double kFontSize = 13;
  static constexpr double kIconSide = 16;
  static constexpr double kIconGap = 4;
  static constexpr double kPairGap = 12;

  explicit FeedCommentView(const ui::Rect& frame);
  static std::shared_ptr<FeedCommentView> make(const ui::Rect& frame);
  std::string className() const override { return "FeedCommentView"; }

  void setCommentCount(int commentCount, int favourCount);
  int commentCount() const { return commentCount_; }
  int favourCount() const { return favourCount_; }

  std::shared_ptr<ui::Label> commentCountLabel() const { return commentLabel_; }
  std::shared_ptr<ui::Label> favourCountLabel() const { return favourLabel_; }

  void layoutSubviews() override;

 private:
  int commentCount_ = 0;
  int favourCount_ = 0;
  std::shared_ptr<ui::ImageView> commentIcon_;
  std::shared_ptr<ui::Label> commentLabel_;
  std::shared_ptr<ui::ImageView> favourIcon_;
  std::shared_ptr<ui::Label> favourLabel_;
};

}  // namespace parlix
