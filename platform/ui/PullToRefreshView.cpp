/*
 * Two scroll view observers, each a small state machine: one opens a band above the content when a
 * long enough pull is released, the other loads more as the end of the content nears. Scroll
 * callbacks move the state and run the owner's handler; the owner answers with stopLoading(),
 * which leads back to Idle. Each view enlarges one edge of the scroll view's content inset and
 * keeps its own share in addedInset_, so it can take back just that. The scroll view is held
 * weakly and is set by attach().
 */
#include "platform/ui/PullToRefreshView.h"

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Label.h"

namespace parlix::ui {

namespace pull_to_refresh_view {
constexpr Color kBandColor = Color::rgb255(226, 231, 237);
constexpr Color kTextColor = Color::rgb255(87, 108, 137);
}  // namespace pull_to_refresh_view

// ---- Pull to refresh ----

PullToRefreshView::PullToRefreshView() {
  setBackgroundColor(pull_to_refresh_view::kBandColor);
  // The state's enum value is the index: Idle 0, Pulling 1, Loading 2. Another state would need a
  // larger titles_.
  titles_[int(PullToRefreshState::Idle)] = "下拉可以刷新";
  titles_[int(PullToRefreshState::Pulling)] = "松开即可刷新";
  titles_[int(PullToRefreshState::Loading)] = "加载中...";
  statusLabel_ = Label::withText(titles_[0], Font::boldSystemFont(13));
  statusLabel_->setTextAlignment(TextAlignment::Center);
  statusLabel_->setTextColor(pull_to_refresh_view::kTextColor);
  lastUpdatedLabel_ = Label::withText("", Font::systemFont(12));
  lastUpdatedLabel_->setTextAlignment(TextAlignment::Center);
  lastUpdatedLabel_->setTextColor(pull_to_refresh_view::kTextColor);
  lastUpdatedFormatter = [](base::Date date) {
    return "最后更新: " + base::DateFormatter("yyyy-MM-dd HH:mm", "zh_CN").string(date);
  };
}

PullToRefreshView::~PullToRefreshView() = default;

std::shared_ptr<PullToRefreshView> PullToRefreshView::attach(const ScrollViewPtr& scrollView,
                                                             std::function<void()> handler) {
  auto v = std::make_shared<PullToRefreshView>();
  v->handler_ = std::move(handler);
  if (!scrollView) return v;
  v->addSubview(v->statusLabel_);
  v->addSubview(v->lastUpdatedLabel_);
  v->scrollView_ = scrollView;
  scrollView->insertSubview(v, 0);
  scrollView->addObserver(v);
  v->place();
  return v;
}

void PullToRefreshView::detach() {
  auto sv = scrollView();
  if (!sv) return;
  if (addedInset_ != 0) {
    EdgeInsets in = sv->contentInset();
    // Takes off only the band's own share: an owner's top of 64 grown to 124 goes back to 64.
    in.top -= addedInset_;
    addedInset_ = 0;
    sv->setContentInset(in);
  }
  sv->removeObserver(this);
  removeFromSuperview();
  scrollView_.reset();
  // Written directly, not through setState(), so leaving calls neither onStateChange nor the text
  // update. A delayed close still waiting sees Idle and does nothing.
  state_ = PullToRefreshState::Idle;
}

void PullToRefreshView::place() {
  auto sv = scrollView();
  if (!sv) return;
  setFrame(Rect(0, -kLoadingHeight, sv->bounds().width(), kLoadingHeight));
  layoutIfNeeded();
  updateVisibility();
}

void PullToRefreshView::updateVisibility() {
  auto sv = scrollView();
  setHidden(!enabled_ || !sv || pullDistance(*sv) <= 0);
}

void PullToRefreshView::layoutSubviews() {
  Rect b = bounds();
  statusLabel_->setFrame(Rect(0, b.height() - 48, b.width(), 20));
  lastUpdatedLabel_->setFrame(Rect(0, b.height() - 26, b.width(), 18));
}

void PullToRefreshView::setEnabled(bool enabled) {
  enabled_ = enabled;
  updateVisibility();
  // A load under way is left running; stopLoading() still closes its band.
  if (!enabled && state_ == PullToRefreshState::Pulling) setState(PullToRefreshState::Idle);
}

void PullToRefreshView::setTitle(std::string title, PullToRefreshState state) {
  titles_[int(state)] = std::move(title);
  refreshTexts();
}

const std::string& PullToRefreshView::title(PullToRefreshState state) const { return titles_[int(state)]; }

void PullToRefreshView::refreshTexts() {
  statusLabel_->setText(resultText_ ? *resultText_ : titles_[int(state_)]);
  lastUpdatedLabel_->setText(lastUpdated_ && lastUpdatedFormatter ? lastUpdatedFormatter(*lastUpdated_) : "");
}

void PullToRefreshView::setState(PullToRefreshState state) {
  if (state == state_) return;
  state_ = state;
  refreshTexts();
  if (onStateChange) onStateChange(state);
}

double PullToRefreshView::pullDistance(const ScrollView& sv) const {
  // The band's share is not part of the rest position. With top 64 and offset -130 the pull is 66;
  // with the band open, top 124 and offset -124, it is 60, which keeps the view visible.
  double restingTop = sv.contentInset().top - addedInset_;
  return -sv.contentOffset().y - restingTop;
}

void PullToRefreshView::observedScrollViewDidScroll(ScrollView& sv) {
  updateVisibility();
  // Movement without a finger, such as settling or scrolling by code, never arms a refresh.
  if (!enabled_ || state_ == PullToRefreshState::Loading || !sv.isDragging()) return;
  bool past = pullDistance(sv) > kTriggerDistance;
  if (past && state_ == PullToRefreshState::Idle) setState(PullToRefreshState::Pulling);
  if (!past && state_ == PullToRefreshState::Pulling) setState(PullToRefreshState::Idle);
}

void PullToRefreshView::observedScrollViewDidEndDragging(ScrollView& sv, bool) {
  if (!enabled_ || state_ != PullToRefreshState::Pulling) return;
  if (pullDistance(sv) <= kTriggerDistance) {
    setState(PullToRefreshState::Idle);
    return;
  }
  // Loading is set before the handler runs, so a handler that finishes at once can call
  // stopLoading(); while still Pulling, that call would be ignored and the band would stay open.
  openBand();
  if (handler_) handler_();
}

void PullToRefreshView::observedScrollViewContentSizeDidChange(ScrollView&) { place(); }

void PullToRefreshView::openBand() {
  auto sv = scrollView();
  ++closeGeneration_;
  resultText_.reset();
  setState(PullToRefreshState::Loading);
  // A band already open must not add its height twice.
  if (!sv || addedInset_ != 0) return;
  EdgeInsets in = sv->contentInset();
  addedInset_ = kLoadingHeight;
  in.top += addedInset_;
  sv->setContentInset(in);
  // Released by the finger, the content settles at the open band on its
  // own; started by code, it is brought there.
  if (!sv->isDragging() && sv->contentOffset().y > -in.top) sv->setContentOffset({sv->contentOffset().x, -in.top});
  updateVisibility();
}

void PullToRefreshView::startLoading() {
  if (state_ == PullToRefreshState::Loading || !enabled_) return;
  openBand();
}

void PullToRefreshView::triggerRefresh() {
  if (state_ == PullToRefreshState::Loading || !enabled_) return;
  openBand();
  if (handler_) handler_();
}

void PullToRefreshView::stopLoading(std::string resultText) {
  if (state_ != PullToRefreshState::Loading) return;
  if (resultText.empty()) {
    closeBand();
    return;
  }
  resultText_ = std::move(resultText);
  refreshTexts();
  // A repeated stopLoading() with new text replaces the first and restarts the wait, since only
  // the callback holding the newest number may close. The weak pointer lets the view go before the
  // timer fires.
  uint64_t generation = ++closeGeneration_;
  std::weak_ptr<PullToRefreshView> weak = std::static_pointer_cast<PullToRefreshView>(self());
  base::MainQueue::shared().after(kResultDisplayDuration, [weak, generation] {
    auto v = weak.lock();
    if (v && v->closeGeneration_ == generation && v->state_ == PullToRefreshState::Loading) v->closeBand();
  });
}

void PullToRefreshView::closeBand() {
  ++closeGeneration_;
  // Time and result text are settled before setState(), whose text update shows them. The time is
  // that of the closing, so a result text delays it by 0.8 seconds.
  lastUpdated_ = base::Date{base::Clock::now()};
  resultText_.reset();
  setState(PullToRefreshState::Idle);
  auto sv = scrollView();
  std::weak_ptr<PullToRefreshView> weak = std::static_pointer_cast<PullToRefreshView>(self());
  auto finished = [weak](bool) {
    if (auto v = weak.lock(); v && v->onFinish) v->onFinish();
  };
  // No inset to take back, yet onFinish still comes through the animation's completion, as with an
  // open band.
  if (!sv || addedInset_ == 0) {
    animate(kCloseDuration, nullptr, finished);
    return;
  }
  EdgeInsets in = sv->contentInset();
  in.top -= addedInset_;
  addedInset_ = 0;
  animate(
      kCloseDuration,
      [sv, in] {
        sv->setContentInset(in);
        // From -60 the content moves to 0 when the inset falls from 60 to 0; scrolled further down
        // the list, or under a finger, it stays where it is.
        if (!sv->isDragging() && sv->contentOffset().y < -in.top) sv->setContentOffset({sv->contentOffset().x, -in.top});
      },
      finished);
  updateVisibility();
}

// ---- Infinite scroll ----

InfiniteScrollView::InfiniteScrollView() {
  loadingTitle_ = "加载中...";
  statusLabel_ = Label::withText("", Font::systemFont(13));
  statusLabel_->setTextAlignment(TextAlignment::Center);
  statusLabel_->setTextColor(Color::gray());
}

InfiniteScrollView::~InfiniteScrollView() = default;

std::shared_ptr<InfiniteScrollView> InfiniteScrollView::attach(const ScrollViewPtr& scrollView,
                                                               std::function<void()> handler) {
  auto v = std::make_shared<InfiniteScrollView>();
  v->handler_ = std::move(handler);
  if (!scrollView) return v;
  v->addSubview(v->statusLabel_);
  v->scrollView_ = scrollView;
  scrollView->addSubview(v);
  scrollView->addObserver(v);
  v->setInsetShown(true);
  v->place();
  return v;
}

void InfiniteScrollView::detach() {
  auto sv = scrollView();
  if (!sv) return;
  setInsetShown(false);
  sv->removeObserver(this);
  removeFromSuperview();
  scrollView_.reset();
  state_ = InfiniteScrollState::Idle;
}

void InfiniteScrollView::setInsetShown(bool shown) {
  auto sv = scrollView();
  if (!sv) return;
  double want = shown ? kHeight : 0;
  if (want == addedInset_) return;
  EdgeInsets in = sv->contentInset();
  // Only the difference is applied: a bottom of 34 becomes 94 and later 34 again, and repeated
  // calls with the same value change nothing.
  in.bottom += want - addedInset_;
  addedInset_ = want;
  sv->setContentInset(in);
}

void InfiniteScrollView::place() {
  auto sv = scrollView();
  if (!sv) return;
  setFrame(Rect(0, sv->contentSize().height, sv->bounds().width(), kHeight));
  layoutIfNeeded();
}

void InfiniteScrollView::layoutSubviews() { statusLabel_->setFrame(bounds()); }

void InfiniteScrollView::setShown(bool shown) {
  shown_ = shown;
  setHidden(!shown);
  setInsetShown(shown);
  // Ends a load in progress, so a footer shown again later starts from Idle and can trigger.
  if (!shown) stopLoading();
}

void InfiniteScrollView::setLoadingTitle(std::string title) {
  loadingTitle_ = std::move(title);
  if (state_ == InfiniteScrollState::Loading) statusLabel_->setText(loadingTitle_);
}

void InfiniteScrollView::startLoading() {
  if (state_ == InfiniteScrollState::Loading) return;
  state_ = InfiniteScrollState::Loading;
  statusLabel_->setText(loadingTitle_);
}

void InfiniteScrollView::triggerLoading() {
  if (state_ == InfiniteScrollState::Loading || !shown_) return;
  // Comes first so that scroll events raised by the handler cannot trigger a second load, and a
  // handler that calls stopLoading() at once leaves the footer Idle.
  startLoading();
  if (handler_) handler_();
}

void InfiniteScrollView::stopLoading() {
  state_ = InfiniteScrollState::Idle;
  statusLabel_->setText("");
}

void InfiniteScrollView::observedScrollViewDidScroll(ScrollView& sv) {
  // Only a person's scrolling asks for more; reloads and code do not.
  if (!shown_ || state_ == InfiniteScrollState::Loading) return;
  if (!sv.isDragging() && !sv.isDecelerating()) return;
  // With 1000 of content in a 400 high view this triggers from offset 540. Content shorter than
  // the view meets the test already at offset 0.
  double visibleBottom = sv.contentOffset().y + sv.bounds().height();
  if (visibleBottom >= sv.contentSize().height - kTriggerDistance) triggerLoading();
}

void InfiniteScrollView::observedScrollViewContentSizeDidChange(ScrollView&) { place(); }

}  // namespace parlix::ui
