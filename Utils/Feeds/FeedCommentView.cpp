#include "Utils/Feeds/FeedCommentView.h"

#include <cmath>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace feed_comment_view {
std::shared_ptr<ui::Label> countLabel() {
  auto label = std::make_shared<ui::Label>();
  label->setFont(ui::Font::systemFont(FeedCommentView::kFontSize));
  label->setTextColor(ui::Color::whiteColor());
  label->setBackgroundColor(ui::Color::clear());
  label->setUserInteractionEnabled(false);
  label->setText("0");
  return label;
}
std::shared_ptr<ui::ImageView> icon(std::string_view name) {
  auto view = std::make_shared<ui::ImageView>(ui::Image::named(name));
  view->setUserInteractionEnabled(false);
  return view;
}
}  // namespace feed_comment_view

FeedCommentView::FeedCommentView(const ui::Rect& frame) : ui::Button(frame) {}

std::shared_ptr<FeedCommentView> FeedCommentView::make(const ui::Rect& frame) {
  auto view = std::make_shared<FeedCommentView>(frame);
  view->commentIcon_ = feed_comment_view::icon(kCommentIcon);
  view->commentLabel_ = feed_comment_view::countLabel();
  view->favourIcon_ = feed_comment_view::icon(kFavourIcon);
  view->favourLabel_ = feed_comment_view::countLabel();
  for (const auto& sub : {std::static_pointer_cast<ui::View>(view->commentIcon_),
                          std::static_pointer_cast<ui::View>(view->commentLabel_),
                          std::static_pointer_cast<ui::View>(view->favourIcon_),
                          std::static_pointer_cast<ui::View>(view->favourLabel_)})
    view->addSubview(sub);
  view->setNeedsLayout();
  return view;
}

void FeedCommentView::setCommentCount(int commentCount, int favourCount) {
  commentCount_ = commentCount;
  favourCount_ = favourCount;
  if (commentLabel_) commentLabel_->setText(std::to_string(commentCount));
  if (favourLabel_) favourLabel_->setText(std::to_string(favourCount));
  setNeedsLayout();
}

void FeedCommentView::layoutSubviews() {
  ui::Button::layoutSubviews();
  if (!commentLabel_ || !favourLabel_) return;
  const ui::Rect b = bounds();
  const ui::Size big{b.width(), b.height()};
  const double commentWidth = std::ceil(commentLabel_->sizeThatFits(big).width);
  const double favourWidth = std::ceil(favourLabel_->sizeThatFits(big).width);
  const double total = 2 * (kIconSide + kIconGap) + commentWidth + favourWidth + kPairGap;
  double x = std::floor((b.width() - total) / 2);
  const double iconY = std::floor((b.height() - kIconSide) / 2);
  commentIcon_->setFrame(ui::Rect(x, iconY, kIconSide, kIconSide));
  x += kIconSide + kIconGap;
  commentLabel_->setFrame(ui::Rect(x, 0, commentWidth, b.height()));
  x += commentWidth + kPairGap;
  favourIcon_->setFrame(ui::Rect(x, iconY, kIconSide, kIconSide));
  x += kIconSide + kIconGap;
  favourLabel_->setFrame(ui::Rect(x, 0, favourWidth, b.height()));
}

}  // namespace parlix
