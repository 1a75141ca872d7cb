/*
 * Draws page dots as small views and puts a picture into them when the current page is set. The
 * page count settles how many dot views exist, updateDots fills them, and layoutSubviews centres
 * the row. They share dots_, whose index is the page number, so dots are added and dropped at the
 * end.
 */
#include "Utils/Views/GiftPageControl.h"

#include "platform/ui/ImageView.h"

namespace parlix {

GiftPageControl::GiftPageControl(ui::Rect frame)
    : activeImage(ui::Image::named(kActiveDot)), inactiveImage(ui::Image::named(kInactiveDot)) {
  setFrame(frame);
}

void GiftPageControl::setNumberOfPages(int n) {
  ui::PageControl::setNumberOfPages(n);
  while (static_cast<int>(dots_.size()) > numberOfPages()) {
    dots_.back()->removeFromSuperview();
    dots_.pop_back();
  }
  while (static_cast<int>(dots_.size()) < numberOfPages()) {
    auto dot = std::make_shared<ui::View>(ui::Rect(0, 0, kDot, kDot));
    dot->setUserInteractionEnabled(false);
    addSubview(dot);
    dots_.push_back(dot);
  }
  setNeedsLayout();
}

void GiftPageControl::setCurrentPage(int page) {
  ui::PageControl::setCurrentPage(page);
  updateDots();
}

void GiftPageControl::updateDots() {
  for (size_t i = 0; i < dots_.size(); ++i) {
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(dots_[i]->viewWithTag(kDotPictureTag));
    // Made on first use and found by its tag afterwards, so later updates swap the image without
    // stacking views.
    if (!picture) {
      picture = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kDot, kDot));
      picture->setTag(kDotPictureTag);
      dots_[i]->addSubview(picture);
    }
    picture->setImage(static_cast<int>(i) == currentPage() ? activeImage : inactiveImage);
  }
}

void GiftPageControl::layoutSubviews() {
  ui::PageControl::layoutSubviews();
  // Three dots span 2 * 16 + 7 = 39 points. Zero is split off because size() - 1 would wrap
  // around.
  const double width = dots_.empty() ? 0 : (dots_.size() - 1) * kDotSpacing + kDot;
  double x = (bounds().width() - width) / 2;
  const double y = (bounds().height() - kDot) / 2;
  for (const auto& dot : dots_) {
    dot->setFrame({x, y, kDot, kDot});
    x += kDotSpacing;
  }
}

}  // namespace parlix
