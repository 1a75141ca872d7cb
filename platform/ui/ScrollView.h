#pragma once
// A view that shows a larger content area through its bounds: the bounds
// origin is the content offset, so subviews placed in content coordinates
// scroll, and hit testing and rect conversion follow without extra work.
//
// Dragging goes through a pan recognizer the view installs on itself. While
// the finger moves the offset follows it (past the edges only when the view
// bounces); on release the view pages or decelerates to its resting offset,
// which is applied at once, and the end of the deceleration is reported
// through the main queue after kDecelerationDuration (mock-time friendly).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class ScrollView;
class Window;

// All operations optional; the defaults do nothing.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& scrollView) {}
  virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
  // Velocity in points per millisecond of content movement; the delegate may
  // change where the content comes to rest.
  virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point* targetContentOffset) {}
  virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
  // After an animated setContentOffset / scrollRectToVisible.
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
  // The view that zooms; null (the default) means the content does not zoom.
  virtual ViewPtr viewForZoomingInScrollView(ScrollView& scrollView) { return nullptr; }
  virtual void scrollViewWillBeginZooming(ScrollView& scrollView, View* view) {}
  virtual void scrollViewDidZoom(ScrollView& scrollView) {}
  virtual void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) {}
  virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView) { return true; }
  virtual void scrollViewDidScrollToTop(ScrollView& scrollView) {}
};

enum class ScrollViewIndicatorStyle { Default, Black, White };

// Views that attach themselves to a scroll view (pull-to-refresh, load-more
// footers) watch it through this, beside the one delegate. Told before the delegate.
class ScrollViewObserver {
 public:
  virtual ~ScrollViewObserver() = default;
  virtual void observedScrollViewDidScroll(ScrollView& scrollView) {}
  virtual void observedScrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
  virtual void observedScrollViewContentSizeDidChange(ScrollView& scrollView) {}
};

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);
  ~ScrollView() override;
  std::string className() const override { return "ScrollView"; }

  // How long a programmatic animated scroll and a deceleration take.
  static constexpr double kScrollAnimationDuration = 0.3;
  static constexpr double kDecelerationDuration = 0.5;
  // Content travel per unit of release velocity (points per millisecond).
  static constexpr double kDecelerationDistancePerVelocity = 100;
  // Release velocity (points per millisecond) that turns a page.
  static constexpr double kPagingVelocityThreshold = 0.3;

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // ---- Content ----
  Size contentSize() const { return contentSize_; }
  virtual void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset) { setContentOffset(offset, false); }
  // Animated: the offset is applied at once (didScroll now) and
  // didEndScrollingAnimation follows through the main queue.
  void setContentOffset(Point offset, bool animated);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& inset);
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(const EdgeInsets& inset) { indicatorInsets_ = inset; }

  // The offsets the content rests between (contentInset included).
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  Point clampedContentOffset(Point offset) const;

  // Scrolls the least needed so that `rect` (content coordinates) is inside
  // the visible area (the bounds less the content inset).
  void scrollRectToVisible(const Rect& rect, bool animated);

  // ---- Behaviour ----
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool v) { alwaysBounceVertical_ = v; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool v) { alwaysBounceHorizontal_ = v; }
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
  bool isDirectionalLockEnabled() const { return directionalLock_; }
  void setDirectionalLockEnabled(bool v) { directionalLock_ = v; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool v) { scrollsToTop_ = v; }
  // How quickly a released drag comes to rest, from 0 (at once) to 1; kept
  // for screens and dumps: the drag here always settles at once.
  double decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(double rate) { decelerationRate_ = rate; }
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool v) { delaysContentTouches_ = v; }
  bool canCancelContentTouches() const { return canCancelContentTouches_; }
  void setCanCancelContentTouches(bool v);

  // ---- Indicators (kept for screens and dumps; nothing is drawn) ----
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool v) { showsHorizontal_ = v; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool v) { showsVertical_ = v; }
  ScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
  void setIndicatorStyle(ScrollViewIndicatorStyle s) { indicatorStyle_ = s; }
  void flashScrollIndicators() { ++flashCount_; }
  int flashScrollIndicatorsCount() const { return flashCount_; }

  // ---- State ----
  // Tracking: a finger is down and moving the content; dragging: the drag
  // has begun; decelerating: between release and rest.
  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  bool isZooming() const { return zooming_; }

  // ---- Zoom ----
  double minimumZoomScale() const { return minZoom_; }
  void setMinimumZoomScale(double s) { minZoom_ = s; }
  double maximumZoomScale() const { return maxZoom_; }
  void setMaximumZoomScale(double s) { maxZoom_ = s; }
  double zoomScale() const { return zoomScale_; }
  // Clamped to [minimum, maximum]; scales the delegate's zooming view and
  // the content size with it. Without a zooming view nothing changes.
  void setZoomScale(double scale, bool animated = false);
  // Zooms so that `rect` (in the zooming view's coordinates) fills the bounds.
  void zoomToRect(const Rect& rect, bool animated);
  bool bouncesZoom() const { return bouncesZoom_; }
  void setBouncesZoom(bool v) { bouncesZoom_ = v; }

  // Held weakly; a gone observer is dropped.
  void addObserver(const std::shared_ptr<ScrollViewObserver>& observer);
  void removeObserver(const ScrollViewObserver* observer);

  // ---- Touches ----
  // The recognizer that drags the content (installed on first use).
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

  // What a status-bar tap does to this view: scrolls to the top when
  // scrollsToTop is on and the delegate agrees. Returns whether it scrolled.
  bool scrollToTop();
  // A tap on the status bar: scrolls the one visible scroll view of the
  // window whose scrollsToTop is on (none when there are several).
  static bool handleStatusBarTap(const std::shared_ptr<Window>& window);

  // ---- Dragging by code (the UI driver, and views that drag on their own) ----
  // The same steps a finger takes: begin, move the content by a translation
  // (finger movement since the start, in points), end with a finger velocity
  // (points per second). Delegate calls are those of a real drag.
  void beginDragging();
  void dragBy(Point translation);
  void endDragging(Point fingerVelocity = {});

  // ---- View ----
  void setFrame(const Rect& frame) override;
  void setBounds(const Rect& bounds) override;
  void didMoveToWindow() override;

 protected:
  // The content offset changed (before the delegate hears didScroll).
  virtual void contentOffsetDidChange() {}
  // The bounds size changed.
  virtual void boundsSizeDidChange() {}
  // Where a drag released with `velocity` (points per millisecond) comes to rest.
  Point restingOffsetAfterDrag(Point velocity) const;
  bool canScrollHorizontally() const;
  bool canScrollVertically() const;

 private:
  class DragRecognizer;
  void installPanIfNeeded();
  void handlePan(GestureRecognizer& g);
  void finishDeceleration(uint64_t generation);
  std::vector<std::shared_ptr<ScrollViewObserver>> liveObservers();

  std::weak_ptr<ScrollViewDelegate> delegate_;
  Size contentSize_;
  EdgeInsets contentInset_;
  EdgeInsets indicatorInsets_;
  bool scrollEnabled_ = true;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool pagingEnabled_ = false;
  bool directionalLock_ = false;
  bool scrollsToTop_ = true;
  double decelerationRate_ = 0.998;
  bool delaysContentTouches_ = true;
  bool canCancelContentTouches_ = true;
  bool showsHorizontal_ = true;
  bool showsVertical_ = true;
  ScrollViewIndicatorStyle indicatorStyle_ = ScrollViewIndicatorStyle::Default;
  int flashCount_ = 0;
  bool tracking_ = false;
  bool dragging_ = false;
  bool decelerating_ = false;
  bool zooming_ = false;
  double minZoom_ = 1;
  double maxZoom_ = 1;
  double zoomScale_ = 1;
  bool bouncesZoom_ = true;
  Point dragStartOffset_;
  // Bumped by every new drag or animated scroll, so a stale completion does nothing.
  uint64_t motionGeneration_ = 0;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::vector<std::weak_ptr<ScrollViewObserver>> observers_;
};

using ScrollViewPtr = std::shared_ptr<ScrollView>;

}  // namespace parlix::ui
