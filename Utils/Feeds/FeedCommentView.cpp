/*
 * Lays out two icon and count pairs from left to right and then resizes the button around them.
 * The setters store counts and pictures; `layoutSubviews` applies them, passing a running x
 * position through `setCountLabelFrame`. Instances should come from `make`, since the constructor
 * alone adds no subviews.
 */
#include "Utils/Feeds/FeedCommentView.h"

#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace feed_comment_view {
std::shared_ptr<ui::Label> countLabel() {
  auto label = std::make_shared<ui::Label>();
  label->setFont(ui::Font::systemFont(FeedCommentView::kFontSize));
  label->setTextColor(ui::Color::rgb255(FeedCommentView::kCountGrey, FeedCommentView::kCountGrey,
                                        FeedCommentView::kCountGrey));
  label->setBackgroundColor(ui::Color::clear());
  // Labels and icons take no touches, so a tap on them counts as a tap on the button around them.
  label->setUserInteractionEnabled(false);
  label->setHidden(true);
  return label;
}
std::shared_ptr<ui::ImageView> icon() {
  auto view = std::make_shared<ui::ImageView>(
      ui::Rect(0, 0, FeedCommentView::kIconSide, FeedCommentView::kIconSide));
  view->setUserInteractionEnabled(false);
  return view;
}
}  // namespace feed_comment_view

FeedCommentView::FeedCommentView(const ui::Rect& frame) : ui::Button(frame) {}

std::shared_ptr<FeedCommentView> FeedCommentView::make(const ui::Rect& frame) {
  auto view = std::make_shared<FeedCommentView>(frame);
  view->initialSubviews();
  return view;
}

void FeedCommentView::initialSubviews() {
  favourImageView_ = feed_comment_view::icon();
  favourCountLabel_ = feed_comment_view::countLabel();
  commentImageView_ = feed_comment_view::icon();
  commentCountLabel_ = feed_comment_view::countLabel();
  addSubview(favourImageView_);
  addSubview(favourCountLabel_);
  addSubview(commentImageView_);
  addSubview(commentCountLabel_);
  setNeedsLayout();
}

void FeedCommentView::setCommentCount(unsigned commentCount, unsigned favourCount) {
  commentCount_ = commentCount;
  favourCount_ = favourCount;
  setNeedsLayout();
}

void FeedCommentView::setCommentImageName(std::string name) {
  commentImageName_ = std::move(name);
  // An empty name keeps the picture found before; `layoutSubviews` then sets the default name, so
  // the default is looked up once and not at every layout.
  if (!commentImageName_.empty()) commentImage_ = ui::Image::named(commentImageName_);
  setNeedsDisplay();
}

void FeedCommentView::setFavourImageName(std::string name) {
  favourImageName_ = std::move(name);
  if (!favourImageName_.empty()) favourImage_ = ui::Image::named(favourImageName_);
  setNeedsDisplay();
}

double FeedCommentView::widthForLabelWithContent(std::string_view content, const ui::Font& font) {
  return ui::TextLayout::sizeWithFont(content, font, {ui::kTextUnconstrained, kIconSide}).width;
}

double FeedCommentView::setCountLabelFrame(ui::Label& label, unsigned count, double position, double y) {
  const std::string text = std::to_string(count);
  // The text follows the count even while hidden, so a reader of the label
  // never sees a stale number.
  label.setText(text);
  if (count == 0) {
    label.setHidden(true);
    // A hidden count takes no room, not even the gap before it.
    return position;
  }
  const double width = widthForLabelWithContent(text, label.font());
  label.setFrame(ui::Rect(position + kCountGap, y, width, kIconSide));
  label.setHidden(false);
  // From position 22, a number 7 wide is placed at 23 and the next item may start at 30.
  return position + kCountGap + width;
}

void FeedCommentView::layoutSubviews() {
  ui::Button::layoutSubviews();
  // A layout can come before `initialSubviews` has run, when there is nothing to place yet.
  if (!commentImageView_ || !favourImageView_) return;
  // Centres the 16-point line: a button 26 high puts it at 5.
  const double y = (bounds().height() - kIconSide) / 2;
  if (commentImageName_.empty()) setCommentImageName(std::string(kCommentIcon));
  if (favourImageName_.empty()) setFavourImageName(std::string(kFavourIcon));
  favourImageView_->setImage(favourImage_);
  commentImageView_->setImage(commentImage_);

  const ui::Size favourSize = favourImageView_->frame().size;
  favourImageView_->setFrame(ui::Rect(kSideInset, y, favourSize.width, favourSize.height));
  double position = kSideInset + favourSize.width;
  position = setCountLabelFrame(*favourCountLabel_, favourCount_, position, y);

  position += kPairGap;
  const ui::Size commentSize = commentImageView_->frame().size;
  commentImageView_->setFrame(ui::Rect(position, y, commentSize.width, commentSize.height));
  position += commentSize.width;
  position = setCountLabelFrame(*commentCountLabel_, commentCount_, position, y);

  // Grow or shrink to the left: the right edge stays put.
  const ui::Rect old = frame();
  // With both counts 0 and icons of 16 the position ends at 6 + 16 + 3 + 16 = 41, so the button is
  // 47 wide.
  const double width = position + kSideInset;
  // Going from 60 wide at x 200 to 47 moves x to 213, and the right edge stays at 260. A second
  // pass with the same content gives the same frame, so setting it during layout settles.
  setFrame(ui::Rect(old.x() - (width - old.width()), old.y(), width, old.height()));
}

}  // namespace parlix
