/*
 * Scrolls by moving the origin of the view's bounds, so offset changes pass through setBounds,
 * which notifies observers and the delegate. A pan recognizer feeds handlePan, which runs
 * beginDragging, dragBy and endDragging in that order; the last picks a resting offset and
 * animates to it. A pinch recognizer drives setZoomScale on a view the delegate supplies. Drags,
 * animated offsets, decelerations and scroll-to-top share motionGeneration_: starting one bumps
 * it, so an older motion's completion finds a different number and stays silent.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

// The scroll view's pan: it gives up when the finger's first clear movement
// runs along an axis the view cannot scroll, so a horizontal swipe on a
// vertical list reaches the rows (swipe-to-delete, sliding cells).
class ScrollView::DragRecognizer : public PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;
  std::string className() const override { return "ScrollViewPanGestureRecognizer"; }

  void touchesBegan(const TouchSet& touches, const Event& event) override {
    // Only the first touch of a gesture sets the start point; later fingers must not move it, and
    // reset() clears the flag.
    if (!hasStart_ && !touches.empty()) {
      start_ = touches.front()->locationInView(nullptr);
      hasStart_ = true;
    }
    PanGestureRecognizer::touchesBegan(touches, event);
  }

  void reset() override {
    hasStart_ = false;
    PanGestureRecognizer::reset();
  }

  void touchesMoved(const TouchSet& touches, const Event& event) override {
    if (state() == GestureRecognizerState::Possible && !touches.empty()) {
      Point p = touches.front()->locationInView(nullptr);
      double dx = p.x - start_.x, dy = p.y - start_.y;
      // Below the threshold the direction is still unclear. Past it, a move of 20 across and 5
      // down fails on a view that scrolls only vertically; equal distances count as vertical.
      if (std::max(std::fabs(dx), std::fabs(dy)) >= kHysteresis) {
        auto sv = std::dynamic_pointer_cast<ScrollView>(view());
        bool horizontal = std::fabs(dx) > std::fabs(dy);
        if (sv && (horizontal ? !sv->canScrollHorizontally() : !sv->canScrollVertically())) {
          setState(GestureRecognizerState::Failed);
          return;
        }
      }
    }
    PanGestureRecognizer::touchesMoved(touches, event);
  }

 private:
  Point start_;
  bool hasStart_ = false;
};

namespace scroll_view {

class ZoomRecognizer : public PinchGestureRecognizer {
 public:
  using PinchGestureRecognizer::PinchGestureRecognizer;
  // The view's zoom when the pinch began. The pinch's own scale multiplies it: starting at 2, a
  // pinch of 1.5 asks for 3.
  double startScale = 1;
};

}  // namespace scroll_view

ScrollView::ScrollView() { setClipsToBounds(true); }

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

ScrollView::~ScrollView() = default;

// ---- Geometry ----

void ScrollView::setFrame(const Rect& frame) {
  Size old = bounds().size;
  View::setFrame(frame);
  if (bounds().size != old) boundsSizeDidChange();
}

void ScrollView::setBounds(const Rect& b) {
  Rect old = bounds();
  View::setBounds(b);
  // The size hook comes before the scroll notifications, so listeners are called after it has run.
  // An unchanged origin notifies nobody.
  if (b.size != old.size) boundsSizeDidChange();
  if (b.origin != old.origin) {
    contentOffsetDidChange();
    for (auto& o : liveObservers()) o->observedScrollViewDidScroll(*this);
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
  }
}

void ScrollView::addObserver(const std::shared_ptr<ScrollViewObserver>& observer) {
  if (observer) observers_.push_back(observer);
}

// Also drops entries whose observer has died, and removes every entry of an observer that was
// added more than once.
void ScrollView::removeObserver(const ScrollViewObserver* observer) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](auto& w) {
                                    auto o = w.lock();
                                    return !o || o.get() == observer;
                                  }),
                   observers_.end());
}

// Returns strong references in a separate vector, so observers may add or remove entries during a
// callback without upsetting the caller's loop or being destroyed in it.
std::vector<std::shared_ptr<ScrollViewObserver>> ScrollView::liveObservers() {
  std::vector<std::shared_ptr<ScrollViewObserver>> out;
  for (auto& w : observers_) {
    if (auto o = w.lock()) out.push_back(std::move(o));
  }
  return out;
}

void ScrollView::setContentSize(Size size) {
  if (size == contentSize_) return;
  contentSize_ = size;
  setNeedsLayout();
  for (auto& o : liveObservers()) o->observedScrollViewContentSizeDidChange(*this);
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
  if (inset == contentInset_) return;
  contentInset_ = inset;
  setNeedsLayout();
}

// The offset is taken as given, even beyond the limits, because a bouncing drag needs that;
// callers that want it in range clamp first.
void ScrollView::setContentOffset(Point offset, bool animated) {
  if (!animated) {
    Rect b = bounds();
    setBounds(Rect(offset, b.size));
    return;
  }
  // Nothing is started for the present offset, so no end callback follows and a motion already
  // under way keeps its generation.
  if (offset == contentOffset()) return;
  uint64_t generation = ++motionGeneration_;
  decelerating_ = false;
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(self());
  animate(
      kScrollAnimationDuration, [this, offset] { setContentOffset(offset, false); },
      [weak, generation](bool) {
        auto sv = weak.lock();
        // A drag or newer motion has taken over, so this one does not report an end.
        if (!sv || sv->motionGeneration_ != generation) return;
        if (auto d = sv->delegate()) d->scrollViewDidEndScrollingAnimation(*sv);
      });
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
  Size b = bounds().size;
  Point lo = minimumContentOffset();
  // The maximum is never below the minimum, as std::clamp requires. With a 568-point high view, no
  // top inset and a bottom inset of 50, content 1000 high gives 482, while content 300 high gives
  // -218, raised to 0.
  return {std::max(lo.x, contentSize_.width + contentInset_.right - b.width),
          std::max(lo.y, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clampedContentOffset(Point p) const {
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
  Rect visible = bounds().inset(contentInset_);
  Point off = contentOffset();
  // Moves no further than needed. With 100 to 500 visible, a 60-point rect at 480 ends at 540 and
  // adds 40 to the offset; one at 70 takes 30 off.
  auto axis = [](double lo, double len, double vlo, double vlen, double cur) {
    // Too big to fit: show its start.
    if (len >= vlen) return cur + (lo - vlo);
    if (lo < vlo) return cur - (vlo - lo);
    if (lo + len > vlo + vlen) return cur + (lo + len - (vlo + vlen));
    return cur;
  };
  Point target{axis(rect.minX(), rect.width(), visible.minX(), visible.width(), off.x),
               axis(rect.minY(), rect.height(), visible.minY(), visible.height(), off.y)};
  setContentOffset(clampedContentOffset(target), animated);
}

bool ScrollView::canScrollHorizontally() const {
  if (!scrollEnabled_) return false;
  // Content that fits makes both limits equal, so only the always-bounce flag lets such a view be
  // dragged.
  return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollVertically() const {
  if (!scrollEnabled_) return false;
  return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

void ScrollView::setScrollEnabled(bool enabled) {
  scrollEnabled_ = enabled;
  // Before the recognizer exists only the flag is stored; installPanIfNeeded applies it later.
  if (pan_) pan_->setEnabled(enabled);
}

void ScrollView::setCanCancelContentTouches(bool v) {
  canCancelContentTouches_ = v;
  if (pan_) pan_->cancelsTouchesInView = v;
}

// ---- Dragging ----

void ScrollView::didMoveToWindow() {
  View::didMoveToWindow();
  installPanIfNeeded();
}

std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
  // Lets callers configure the pan before the view enters a window; the result is null while no
  // shared_ptr owns the view.
  installPanIfNeeded();
  return pan_;
}

void ScrollView::installPanIfNeeded() {
  // pan_ also marks the pinch as installed, so entering a window again adds neither twice.
  if (pan_) return;
  // Not while under construction: the view must be owned to take recognizers.
  if (weak_from_this().expired()) return;
  pan_ = std::make_shared<DragRecognizer>();
  pan_->maximumNumberOfTouches = 1;
  pan_->cancelsTouchesInView = canCancelContentTouches_;
  pan_->setEnabled(scrollEnabled_);
  // The view holds its recognizers, so a strong capture in their callbacks would form a cycle and
  // keep the view alive.
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(self());
  pan_->addTarget(weak_from_this(), [weak](GestureRecognizer& g) {
    if (auto sv = weak.lock()) sv->handlePan(g);
  });
  addGestureRecognizer(pan_);

  auto pinch = std::make_shared<scroll_view::ZoomRecognizer>();
  pinch->addTarget(weak_from_this(), [weak](GestureRecognizer& g) {
    auto sv = weak.lock();
    if (!sv) return;
    auto& z = static_cast<scroll_view::ZoomRecognizer&>(g);
    auto d = sv->delegate();
    ViewPtr zv = d ? d->viewForZoomingInScrollView(*sv) : nullptr;
    // The delegate is asked on each callback; without a view to zoom, or with no room between the
    // limits, the pinch has no effect.
    if (!zv || sv->maxZoom_ <= sv->minZoom_) return;
    switch (g.state()) {
      case GestureRecognizerState::Began:
        z.startScale = sv->zoomScale_;
        sv->zooming_ = true;
        d->scrollViewWillBeginZooming(*sv, zv.get());
        sv->setZoomScale(z.startScale * z.scale());
        break;
      case GestureRecognizerState::Changed:
        sv->setZoomScale(z.startScale * z.scale());
        break;
      default:
        sv->zooming_ = false;
        d->scrollViewDidEndZooming(*sv, zv.get(), sv->zoomScale_);
        break;
    }
  });
  addGestureRecognizer(pinch);
}

void ScrollView::handlePan(GestureRecognizer& g) {
  auto& pan = static_cast<PanGestureRecognizer&>(g);
  switch (g.state()) {
    case GestureRecognizerState::Began:
      beginDragging();
      // The pan may have travelled already when it begins, so that distance is applied at once.
      dragBy(pan.translationInView(this));
      break;
    case GestureRecognizerState::Changed:
      dragBy(pan.translationInView(this));
      break;
    case GestureRecognizerState::Ended:
      endDragging(pan.velocityInView(this));
      break;
    default:
      // A cancelled pan ends like a release at zero speed, so the content still settles at a
      // resting offset.
      if (dragging_) endDragging({});
      break;
  }
}

void ScrollView::beginDragging() {
  // A finger on the content stops whatever motion was under way.
  ++motionGeneration_;
  decelerating_ = false;
  tracking_ = true;
  dragging_ = true;
  dragStartOffset_ = contentOffset();
  if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragBy(Point translation) {
  if (!dragging_) return;
  // The translation is the total since the drag began, so it is taken from the starting offset:
  // 100 with a translation of -30 gives 130. Adding to the current offset would count earlier
  // movement again.
  Point target = dragStartOffset_;
  if (canScrollHorizontally()) target.x -= translation.x;
  if (canScrollVertically()) target.y -= translation.y;
  if (!bounces_) target = clampedContentOffset(target);
  setContentOffset(target, false);
}

// Expects v in points per millisecond, in the direction the offset moves, not the finger.
Point ScrollView::restingOffsetAfterDrag(Point v) const {
  Point off = contentOffset();
  if (!pagingEnabled_) {
    return clampedContentOffset({off.x + v.x * kDecelerationDistancePerVelocity,
                                 off.y + v.y * kDecelerationDistancePerVelocity});
  }
  auto page = [](double offset, double start, double velocity, double pageLen, double contentLen) {
    if (pageLen <= 0) return offset;
    // With 320-point pages, a drag from 320 released at 400 has f = 1.25. A fast forward flick
    // gives floor + 1 = page 2, offset 640; a slow release rounds back to page 1, offset 320.
    double f = offset / pageLen;
    double startPage = std::round(start / pageLen);
    double p;
    if (velocity > kPagingVelocityThreshold) p = std::floor(f) + 1;
    else if (velocity < -kPagingVelocityThreshold) p = std::ceil(f) - 1;
    else p = std::round(f);
    // One flick turns one page at most.
    p = std::clamp(p, startPage - 1, startPage + 1);
    // The tiny subtraction stops rounding error from adding a page: 960 / 320 gives last page 2.
    // Content of 1000 gives last page 3, whose offset 960 the final clamp cuts to 680 when there
    // are no insets.
    double last = std::max(0.0, std::ceil(contentLen / pageLen - 1e-9) - 1);
    return std::clamp(p, 0.0, last) * pageLen;
  };
  Size b = bounds().size;
  Point target{page(off.x, dragStartOffset_.x, v.x, b.width, contentSize_.width),
               page(off.y, dragStartOffset_.y, v.y, b.height, contentSize_.height)};
  // An axis that cannot scroll must not snap to a page boundary.
  if (!canScrollHorizontally()) target.x = off.x;
  if (!canScrollVertically()) target.y = off.y;
  return clampedContentOffset(target);
}

void ScrollView::endDragging(Point fingerVelocity) {
  if (!dragging_) return;
  tracking_ = false;
  // Content moves against the finger; points per second to points per millisecond.
  Point v{canScrollHorizontally() ? -fingerVelocity.x / 1000 : 0,
          canScrollVertically() ? -fingerVelocity.y / 1000 : 0};
  Point proposed = restingOffsetAfterDrag(v);
  // proposed stays untouched, so a target rewritten by the delegate can be told from one left
  // alone.
  Point target = proposed;
  auto d = delegate();
  if (d) d->scrollViewWillEndDragging(*this, v, &target);
  // Decided once, so observers and the delegate get the same answer even if a callback changes the
  // insets.
  bool willDecelerate = target != contentOffset();
  for (auto& o : liveObservers()) o->observedScrollViewDidEndDragging(*this, willDecelerate);
  if (d) d->scrollViewDidEndDragging(*this, willDecelerate);
  dragging_ = false;
  // The delegate may have changed the insets while the drag ended (a
  // pull-to-refresh header does): an untouched target follows them.
  target = target == proposed ? restingOffsetAfterDrag(v) : clampedContentOffset(target);
  // Listeners were told that no deceleration follows, so a target shifted by new insets is applied
  // at once, without animation or deceleration callbacks.
  if (!willDecelerate) {
    if (target != contentOffset()) setContentOffset(target, false);
    return;
  }
  // Taken after the callbacks, so the completion of any motion they started is already stale.
  uint64_t generation = ++motionGeneration_;
  decelerating_ = true;
  if (d) d->scrollViewWillBeginDecelerating(*this);
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(self());
  animate(
      kDecelerationDuration, 0, AnimationOption::AllowUserInteraction,
      [this, target] { setContentOffset(target, false); },
      [weak, generation](bool) {
        if (auto sv = weak.lock()) sv->finishDeceleration(generation);
      });
}

void ScrollView::finishDeceleration(uint64_t generation) {
  // Rejects a superseded motion, and a second call for the same one, so the end is reported at
  // most once.
  if (generation != motionGeneration_ || !decelerating_) return;
  decelerating_ = false;
  if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
}

// ---- Zoom ----

void ScrollView::setZoomScale(double scale, bool animated) {
  auto d = delegate();
  ViewPtr zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  if (!zv) return;
  // If the maximum lies below the minimum, the minimum wins; std::clamp needs ordered limits.
  scale = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
  zoomScale_ = scale;
  // Bounds give the unscaled size, so repeated calls do not compound. A width of 200 at scale 2
  // puts the centre at 200 and makes the content 400 wide, keeping its left edge at 0.
  Size s = zv->bounds().size;
  zv->setTransform(Transform::scale(scale, scale));
  zv->setCenter({s.width * scale / 2, s.height * scale / 2});
  setContentSize({s.width * scale, s.height * scale});
  d->scrollViewDidZoom(*this);
  if (animated) {
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(self());
    std::weak_ptr<View> weakZoom = zv;
    animate(kScrollAnimationDuration, nullptr, [weak, weakZoom](bool) {
      auto sv = weak.lock();
      auto z = weakZoom.lock();
      if (!sv || !z) return;
      if (auto dd = sv->delegate()) dd->scrollViewDidEndZooming(*sv, z.get(), sv->zoomScale_);
    });
  }
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  Size b = bounds().size;
  // The smaller ratio fits the whole rect: 100 by 50 in a 320 by 480 view gives min(3.2, 9.6) =
  // 3.2.
  double scale = std::min(b.width / rect.width(), b.height / rect.height());
  setZoomScale(scale, animated);
  // Uses zoomScale_, not scale, because setZoomScale may have clamped the request.
  Point centre{rect.midX() * zoomScale_, rect.midY() * zoomScale_};
  setContentOffset(clampedContentOffset({centre.x - b.width / 2, centre.y - b.height / 2}), animated);
}

// ---- Scroll to top ----

bool ScrollView::scrollToTop() {
  if (!scrollsToTop_) return false;
  auto d = delegate();
  if (d && !d->scrollViewShouldScrollToTop(*this)) return false;
  // Keeps the horizontal position and counts the inset: a top inset of 64 makes the target -64,
  // not 0.
  Point target{contentOffset().x, minimumContentOffset().y};
  uint64_t generation = ++motionGeneration_;
  decelerating_ = false;
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(self());
  animate(
      kScrollAnimationDuration, [this, target] { setContentOffset(target, false); },
      [weak, generation](bool) {
        auto sv = weak.lock();
        if (!sv || sv->motionGeneration_ != generation) return;
        if (auto dd = sv->delegate()) dd->scrollViewDidScrollToTop(*sv);
      });
  return true;
}

// Acts only when exactly one candidate is found, since with two there is no telling which was
// meant. A hidden view rules out its whole subtree. False also covers a refusal by the delegate.
bool ScrollView::handleStatusBarTap(const std::shared_ptr<Window>& window) {
  if (!window) return false;
  std::vector<ScrollView*> found;
  std::function<void(View*)> walk = [&](View* v) {
    if (v->isHidden()) return;
    if (auto* sv = dynamic_cast<ScrollView*>(v); sv && sv->scrollsToTop()) found.push_back(sv);
    for (auto& s : v->subviews()) walk(s.get());
  };
  walk(window.get());
  if (found.size() != 1) return false;
  return found.front()->scrollToTop();
}

}  // namespace parlix::ui
