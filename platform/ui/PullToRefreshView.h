#pragma once
// Pull-to-refresh above a scroll view's content and an infinite-scroll
// footer below it.
//
// Pull-to-refresh: dragging the content down past kTriggerDistance turns the
// view to Pulling; letting go there starts Loading: the band stays open
// (the scroll view's top inset grows by kLoadingHeight) and the handler
// runs. The owner calls stopLoading() when its work is done; the band closes
// and the last-updated time is noted.
//
// Infinite scroll: when the visible area comes within kTriggerDistance of
// the end of the content, the footer starts loading and runs its handler
// once; stopLoading() makes it ready for the next page. A hidden footer
// (setShown(false): no more pages) never triggers.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Date.h"
#include "platform/ui/ScrollView.h"

namespace parlix::ui {

class Label;

enum class PullToRefreshState { Idle, Pulling, Loading };

class PullToRefreshView : public View, public ScrollViewObserver {
 public:
  static constexpr double kTriggerDistance = 65;
  static constexpr double kLoadingHeight = 60;
  // How long a result text ("刷新成功") shows before the band closes.
  static constexpr double kResultDisplayDuration = 0.8;
  static constexpr double kCloseDuration = 0.3;

  PullToRefreshView();
  ~PullToRefreshView() override;
  std::string className() const override { return "PullToRefreshView"; }

  // A new view placed above the content of `scrollView`, running `handler`
  // when a pull is released past the threshold.
  static std::shared_ptr<PullToRefreshView> attach(const ScrollViewPtr& scrollView, std::function<void()> handler);
  // Leaves the scroll view (closing an open band).
  void detach();
  ScrollViewPtr scrollView() const { return scrollView_.lock(); }

  PullToRefreshState state() const { return state_; }
  bool isLoading() const { return state_ == PullToRefreshState::Loading; }
  // Opens the band as loading, without the handler (the owner already works).
  void startLoading();
  // startLoading, then the handler: a refresh the user did not pull.
  void triggerRefresh();
  // Closes the band. With a result text, the text shows for
  // kResultDisplayDuration first; onFinish runs when the band has closed.
  void stopLoading(std::string resultText = {});

  bool isEnabled() const { return enabled_; }
  // A disabled view ignores pulls (and hides). An enabled one shows only
  // while the content is below its resting top (pulled or the band open):
  // at rest it lies in the top inset, under a translucent title bar.
  void setEnabled(bool enabled);

  void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }
  std::function<void(PullToRefreshState)> onStateChange;
  std::function<void()> onFinish;

  // The texts shown per state.
  void setTitle(std::string title, PullToRefreshState state);
  const std::string& title(PullToRefreshState state) const;
  std::shared_ptr<Label> statusLabel() const { return statusLabel_; }
  std::shared_ptr<Label> lastUpdatedLabel() const { return lastUpdatedLabel_; }
  std::optional<base::Date> lastUpdated() const { return lastUpdated_; }
  // Turns the time of the last finished refresh into the label's text.
  std::function<std::string(base::Date)> lastUpdatedFormatter;

  void observedScrollViewDidScroll(ScrollView& scrollView) override;
  void observedScrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override;
  void observedScrollViewContentSizeDidChange(ScrollView& scrollView) override;
  void layoutSubviews() override;

 private:
  void setState(PullToRefreshState state);
  void place();
  void openBand();
  void closeBand();
  void refreshTexts();
  void updateVisibility();
  // How far past its resting top the content is pulled down (positive).
  double pullDistance(const ScrollView& sv) const;

  std::weak_ptr<ScrollView> scrollView_;
  std::function<void()> handler_;
  PullToRefreshState state_ = PullToRefreshState::Idle;
  bool enabled_ = true;
  double addedInset_ = 0;
  std::string titles_[3];
  std::optional<std::string> resultText_;
  std::optional<base::Date> lastUpdated_;
  std::shared_ptr<Label> statusLabel_;
  std::shared_ptr<Label> lastUpdatedLabel_;
  uint64_t closeGeneration_ = 0;
};

enum class InfiniteScrollState { Idle, Loading };

class InfiniteScrollView : public View, public ScrollViewObserver {
 public:
  static constexpr double kHeight = 60;
  static constexpr double kTriggerDistance = 60;

  InfiniteScrollView();
  ~InfiniteScrollView() override;
  std::string className() const override { return "InfiniteScrollView"; }

  // A new footer under the content of `scrollView`.
  static std::shared_ptr<InfiniteScrollView> attach(const ScrollViewPtr& scrollView, std::function<void()> handler);
  void detach();
  ScrollViewPtr scrollView() const { return scrollView_.lock(); }

  InfiniteScrollState state() const { return state_; }
  bool isLoading() const { return state_ == InfiniteScrollState::Loading; }
  // Shows the footer loading without the handler.
  void startLoading();
  // startLoading, then the handler.
  void triggerLoading();
  void stopLoading();

  bool isShown() const { return shown_; }
  // A hidden footer takes no room and never triggers (no more pages).
  void setShown(bool shown);

  void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }
  std::shared_ptr<Label> statusLabel() const { return statusLabel_; }
  void setLoadingTitle(std::string title);

  void observedScrollViewDidScroll(ScrollView& scrollView) override;
  void observedScrollViewContentSizeDidChange(ScrollView& scrollView) override;
  void layoutSubviews() override;

 private:
  void place();
  void setInsetShown(bool shown);

  std::weak_ptr<ScrollView> scrollView_;
  std::function<void()> handler_;
  InfiniteScrollState state_ = InfiniteScrollState::Idle;
  bool shown_ = true;
  double addedInset_ = 0;
  std::string loadingTitle_;
  std::shared_ptr<Label> statusLabel_;
};

}  // namespace parlix::ui
