/*
 * Builds three neighbouring page views around currentIndex_ for each page turn, so that the scroll
 * view rests on the middle one. resetPageScrollView is the shared step: the timer reaches it
 * through pageRoll, a drag through scrollViewDidScroll, and a new data source through reloadData.
 * rollTimer_ also tells the two kinds of movement apart: while it is set, scroll callbacks are
 * ignored as the carousel's own movement, and while it is empty they may turn the page.
 */
#include "Utils/KRPageScrollView.h"

#include <cmath>

#include "platform/base/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/PageControl.h"

namespace parlix {

std::shared_ptr<KRPageScrollView> KRPageScrollView::make(const ui::Rect& frame) {
  auto view = std::make_shared<KRPageScrollView>(frame);
  view->attachSubviewsIfNeeded();
  // The delegate is a shared pointer to this view, so it can be set only after make_shared has
  // returned.
  view->scrollView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(view));
  return view;
}

KRPageScrollView::KRPageScrollView(const ui::Rect& frame) : ui::View(frame) {
  double w = frame.width(), h = frame.height();
  scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, h));
  scrollView_->setContentSize({3 * w, h});
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setScrollsToTop(false);
  scrollView_->setBackgroundColor(ui::Color::whiteColor());

  pageControl_ = std::make_shared<ui::PageControl>();
  pageControl_->setFrame(ui::Rect(0, h - 30, 320, 30));
  pageControl_->setBackgroundColor(ui::Color::clear());
  pageControl_->pageIndicatorTintColor = ui::Color::rgb255(234, 234, 234);
  pageControl_->currentPageIndicatorTintColor = ui::Color::rgb255(48, 176, 255);
}

KRPageScrollView::~KRPageScrollView() { stopTimer(); }

void KRPageScrollView::stopTimer() {
  if (rollTimer_) rollTimer_->invalidate();
  rollTimer_.reset();
}

void KRPageScrollView::startTimer() {
  // Stopping first keeps at most one timer and gives a freshly shown page its full interval.
  stopTimer();
  std::weak_ptr<KRPageScrollView> weak = sharedAs<KRPageScrollView>();
  rollTimer_ = base::Timer::scheduled(kRollInterval, true, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->pageRoll();
  });
}

void KRPageScrollView::setDataource(std::weak_ptr<KRPageScrollViewDatasource> datasource) {
  datasource_ = std::move(datasource);
  reloadData();
}

void KRPageScrollView::reloadData() {
  currentIndex_ = 0;
  auto ds = datasource();
  totalPages_ = ds ? ds->numberOfPages() : 0;
  if (totalPages_ <= 0) return;
  pageControl_->setNumberOfPages(totalPages_);
  resetPageScrollView(false);
}

// Wraps by a single step: with 3 pages, -1 becomes 2 and 3 becomes 0. With 1 page both neighbours
// come out as 0.
int KRPageScrollView::validPageValue(int value) const {
  if (value == -1) value = totalPages_ - 1;
  if (value == totalPages_) value = 0;
  return value;
}

void KRPageScrollView::getDisplayImagesWithCurpage(int page) {
  int pre = validPageValue(page - 1);
  int next = validPageValue(page + 1);
  curViews_.clear();
  auto ds = datasource();
  if (!ds) return;
  for (int index : {pre, page, next}) {
    if (auto v = ds->cellForItemAtIndex(index)) curViews_.push_back(v);
  }
}

void KRPageScrollView::resetPageScrollView(bool rolling) {
  auto keep = sharedAs<KRPageScrollView>();
  stopTimer();
  pageControl_->setCurrentPage(currentIndex_);
  scrollView_->removeAllSubviews();
  getDisplayImagesWithCurpage(currentIndex_);
  std::weak_ptr<KRPageScrollView> weak = keep;
  for (size_t i = 0; i < curViews_.size(); ++i) {
    auto& v = curViews_[i];
    ui::Rect f = v->frame();
    // Placed (not shifted again), so a recycled view lands in its slot.
    v->setFrame(ui::Rect(f.width() * double(i), f.y(), f.width(), f.height()));
    // A view that the data source hands out again already has its button, so no second one is
    // stacked on it.
    if (!v->viewWithTag(kPageButtonTag)) {
      auto button = std::make_shared<ui::Button>(ui::Rect(0, 0, f.width(), f.height()));
      button->setTag(kPageButtonTag);
      button->setBackgroundColor(ui::Color::clear());
      button->addAction(
          [weak] {
            if (auto self = weak.lock()) self->btnAction();
          },
          ui::ControlEvent::TouchUpInside);
      v->addSubview(button);
    }
    scrollView_->addSubview(v);
  }
  // The timer must be set before the offset moves; otherwise scrollViewDidScroll would take offset
  // 0 for a drag to the previous page.
  startTimer();
  double w = bounds().width();
  scrollView_->setContentOffset({rolling ? 0 : w, 0}, false);
}

// With 3 pages and index 2, the index wraps to 0 and the slots become 2, 0, 1. The reset jumps to
// offset 0, where page 2 is still in view, and the animation then slides page 0 in.
void KRPageScrollView::pageRoll() {
  currentIndex_ = validPageValue(currentIndex_ + 1);
  resetPageScrollView(true);
  scrollView_->setContentOffset({bounds().width(), 0}, true);
}

void KRPageScrollView::btnAction() {
  if (auto d = pageDelegate.lock()) d->didClickPage(*this, currentIndex_);
}

void KRPageScrollView::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (rollTimer_) return;
  double w = bounds().width();
  // The fraction is cut off, so at width 320 an offset of 0.5 already turns back, while 639.9 does
  // not yet turn forward.
  int x = int(scrollView.contentOffset().x);
  if (x >= 2 * w) {
    currentIndex_ = validPageValue(currentIndex_ + 1);
    resetPageScrollView(false);
  } else if (x <= 0) {
    currentIndex_ = validPageValue(currentIndex_ - 1);
    resetPageScrollView(false);
  }
}

void KRPageScrollView::scrollViewWillBeginDragging(ui::ScrollView&) { stopTimer(); }

// A page turned during the drag has started the timer again through resetPageScrollView, so it is
// stopped once more on release.
void KRPageScrollView::scrollViewDidEndDragging(ui::ScrollView&, bool) { stopTimer(); }

void KRPageScrollView::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  double w = bounds().width();
  scrollView.setContentOffset({w, 0}, true);
  double x = scrollView.contentOffset().x;
  // A timer may already run after a page turn; starting another would only restart its interval.
  if (x > 0 && x < 2 * w && !rollTimer_) startTimer();
}

void KRPageScrollView::attachSubviewsIfNeeded() {
  // An unowned view leaves attached_ false, so that didMoveToSuperview can try again later.
  if (attached_ || weak_from_this().expired()) return;
  attached_ = true;
  addSubview(scrollView_);
  addSubview(pageControl_);
}

void KRPageScrollView::didMoveToSuperview() {
  ui::View::didMoveToSuperview();
  attachSubviewsIfNeeded();
}

}  // namespace parlix
