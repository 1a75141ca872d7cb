/*
 * Keeps a page count and a current page, paints them as a centred row of dots, and turns a tap
 * into a step of one page. Both setters clamp, so drawing and tapping can rely on current_ being a
 * valid index, or 0 with no pages. A tap stores the page before sending ValueChanged, so a
 * listener reads the new one; setting it from code sends nothing.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"

namespace parlix::ui {

namespace page_control {
constexpr double kDotSide = 7, kDotStep = 16;
}  // namespace page_control

PageControl::PageControl() = default;

void PageControl::setNumberOfPages(int n) {
  pages_ = std::max(n, 0);
  // Going from 5 pages to 2 pulls page 4 back to 1. The inner max keeps the upper bound at 0 when
  // there are no pages, since std::clamp needs low <= high.
  current_ = std::clamp(current_, 0, std::max(pages_ - 1, 0));
  updateHidden();
  setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
  current_ = std::clamp(page, 0, std::max(pages_ - 1, 0));
  setNeedsDisplay();
}

void PageControl::draw(GraphicsContext& ctx, const Rect&) {
  if (pages_ <= 0 || !subviews().empty()) return;
  // No gap follows the last dot: 3 pages take 3 * 16 - 9 = 39 points.
  const double total = pages_ * page_control::kDotStep - (page_control::kDotStep - page_control::kDotSide);
  double x = (bounds().width() - total) / 2;
  const double y = (bounds().height() - page_control::kDotSide) / 2;
  for (int i = 0; i < pages_; ++i, x += page_control::kDotStep) {
    ctx.setFillColor(i == current_ ? currentPageIndicatorTintColor : pageIndicatorTintColor);
    ctx.fillEllipse({x, y, page_control::kDotSide, page_control::kDotSide});
  }
}

void PageControl::setHidesForSinglePage(bool h) {
  hidesForSinglePage_ = h;
  updateHidden();
}

void PageControl::updateHidden() {
  if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

void PageControl::endTracking(const Touch* touch, const Event*) {
  if (!touch || !isTouchInside() || !isEnabled() || pages_ < 2) return;
  int page = current_ + (touch->locationInView(this).x < bounds().midX() ? -1 : 1);
  // At either end the tap changes nothing and sends no action.
  if (page < 0 || page >= pages_) return;
  setCurrentPage(page);
  ControlEventInfo info;
  info.touch = touch;
  sendActionsForControlEvents(ControlEvent::ValueChanged, info);
}

}  // namespace parlix::ui
