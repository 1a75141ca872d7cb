#include "feeds/FeedTransitView.h"

#include "platform/ui/Color.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"

namespace parlix {

std::shared_ptr<FeedTransitView> FeedTransitView::make(const ui::Rect& frame) {
  return std::make_shared<FeedTransitView>(frame);
}

FeedTransitView::FeedTransitView(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(ui::Color::black());
}

FeedTransitView::~FeedTransitView() = default;

// The flight itself comes with its own change; until then the view shows
// nothing and blocks nothing.
void FeedTransitView::showFromView(const std::shared_ptr<ui::View>&) {}
void FeedTransitView::beginSendAnimation() {}
void FeedTransitView::send() { isSend_ = true; }
void FeedTransitView::dismiss(bool) { removeFromSuperview(); }

}  // namespace parlix
