#include "Utils/KRBadgeView.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

KRBadgeView::KRBadgeView() { initSubview(); }

KRBadgeView::KRBadgeView(const ui::Rect& frame) : ui::View(frame) { initSubview(); }

void KRBadgeView::initSubview() {
  ui::Rect b = bounds();
  imageView_ = std::make_shared<ui::ImageView>(b);
  imageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  imageView_->setImage(ui::Image::named(kDefaultImageName)->stretchableImage(10, 0));

  label_ = std::make_shared<ui::Label>(ui::Rect(5, b.y(), b.width() - 10, b.height()));
  label_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  label_->setFont(font_);
  label_->setTextColor(ui::Color::whiteColor());
  label_->setTextAlignment(ui::TextAlignment::Center);
  label_->setBackgroundColor(ui::Color::clear());
}

void KRBadgeView::setText(std::string text) {
  attachSubviewsIfNeeded();
  text_ = std::move(text);
  label_->setText(text_);
  resetViewsFrame();
}

void KRBadgeView::setFont(const ui::Font& font) {
  attachSubviewsIfNeeded();
  font_ = font;
  label_->setFont(font_);
  resetViewsFrame();
}

void KRBadgeView::setUnreadNum(int number) {
  if (number == unreadNum_) return;
  unreadNum_ = number;
  setText(number < 100 ? std::to_string(number) : std::string("99+"));
}

void KRBadgeView::updateBadgeViewImage(std::string_view imageName) {
  if (imageName.empty()) imageName = kDefaultImageName;
  imageView_->setImage(ui::Image::named(imageName)->stretchableImage(10, 0));
}

void KRBadgeView::resetViewsFrame() {
  double w = text_.empty() ? 0 : ui::TextLayout::sizeWithFont(text_, font_).width;
  double minimum = unreadNum_ <= 9 ? 20 : 24;
  double width = std::max(w + 9, minimum);
  ui::Rect old = frame();
  setFrame(ui::Rect(old.x() + old.width() - width, old.y(), width, old.height()));
  ui::Rect b = bounds();
  label_->setFrame(ui::Rect((b.width() - w) / 2, b.y(), w, b.height()));
}

void KRBadgeView::attachSubviewsIfNeeded() {
  if (attached_ || weak_from_this().expired()) return;
  attached_ = true;
  addSubview(imageView_);
  addSubview(label_);
}

void KRBadgeView::didMoveToSuperview() {
  ui::View::didMoveToSuperview();
  attachSubviewsIfNeeded();
}

}  // namespace parlix
