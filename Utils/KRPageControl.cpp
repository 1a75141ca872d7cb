/*
 * Rebuilds the row of dots whenever the page count is set, then marks the current page by swapping
 * pictures on the existing dots.
 */
#include "Utils/KRPageControl.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace parlix {

KRPageControl::KRPageControl(const ui::Rect& frame)
    : ui::View(frame),
      currentPageImage_(ui::Image::named(kCurrentPageImage)),
      pageImage_(ui::Image::named(kPageImage)) {}

void KRPageControl::setNumberOfPages(int pages) {
  // The old dots go first, or they would stay beneath the new row.
  removeAllSubviews();
  pageImageViews_.clear();
  numberOfPages_ = pages;
  if (pages <= 0) return;
  ui::Rect b = bounds();
  for (int i = 0; i < pages; ++i) {
    // With width 200 and 3 pages the dots start at 110, 135 and 160.
    double x = b.width() - kDotStep * pages - kDotSize + kDotStep * i;
    auto dot = std::make_shared<ui::ImageView>(ui::Rect(x, (b.height() - kDotSize) / 2, kDotSize, kDotSize));
    dot->setImage(i == 0 ? currentPageImage_ : pageImage_);
    addSubview(dot);
    pageImageViews_.push_back(dot);
  }
  currentPage_ = 0;
}

void KRPageControl::setCurrentPage(int page) {
  currentPage_ = page;
  for (auto& dot : pageImageViews_) dot->setImage(pageImage_);
  // A page outside the row leaves every dot plain.
  if (page >= 0 && size_t(page) < pageImageViews_.size()) pageImageViews_[size_t(page)]->setImage(currentPageImage_);
}

}  // namespace parlix
