#include "platform/ui/PageControl.h"

#include <algorithm>

namespace parlix::ui {


PageControl::PageControl() = default;

void PageControl::setNumberOfPages(int n) {
  pages_ = std::max(n, 0);
  current_ = std::clamp(current_, 0, std::max(pages_ - 1, 0));
  updateHidden();
}

void PageControl::setCurrentPage(int page) { current_ = std::clamp(page, 0, std::max(pages_ - 1, 0)); }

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
  if (page < 0 || page >= pages_) return;
  setCurrentPage(page);
  ControlEventInfo info;
  info.touch = touch;
  sendActionsForControlEvents(ControlEvent::ValueChanged, info);
}

}  // namespace parlix::ui
