#pragma once
// An endless, self-advancing picture carousel: three page views (previous,
// current, next, wrapped around) in a paging scroll view, a new page every
// 3 s, and a page control. A drag stops the roll; it starts again once the
// content has settled.
//
// Main thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace parlix {
namespace base {
class Timer;
}
namespace ui {
class PageControl;
}

class KRPageScrollView;

class KRPageScrollViewDatasource {
 public:
  virtual ~KRPageScrollViewDatasource() = default;
  virtual int numberOfPages() = 0;
  virtual std::shared_ptr<ui::View> cellForItemAtIndex(int index) = 0;
};

class KRPageScrollViewDelegate {
 public:
  virtual ~KRPageScrollViewDelegate() = default;
  virtual void didClickPage(KRPageScrollView& view, int index) {}
};

class KRPageScrollView : public ui::View, public ui::ScrollViewDelegate {
 public:
  static constexpr double kRollInterval = 3;
  static constexpr int kPageButtonTag = 9301;

  static std::shared_ptr<KRPageScrollView> make(const ui::Rect& frame);
  explicit KRPageScrollView(const ui::Rect& frame);
  ~KRPageScrollView() override;
  std::string className() const override { return "KRPageScrollView"; }
  void didMoveToSuperview() override;

  std::weak_ptr<KRPageScrollViewDelegate> pageDelegate;
  std::shared_ptr<KRPageScrollViewDatasource> datasource() const { return datasource_.lock(); }
  // Sets the data source and reloads.
  void setDataource(std::weak_ptr<KRPageScrollViewDatasource> datasource);
  void reloadData();
  void resetPageScrollView(bool rolling);
  void getDisplayImagesWithCurpage(int page);
  // -1 and totalPages wrap around.
  int validPageValue(int value) const;
  void btnAction();
  void pageRoll();

  int totalPages() const { return totalPages_; }
  int currentIndex() const { return currentIndex_; }
  const std::vector<std::shared_ptr<ui::View>>& curViews() const { return curViews_; }
  std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_; }
  std::shared_ptr<ui::PageControl> pageControl() const { return pageControl_; }
  bool isRolling() const { return rollTimer_ != nullptr; }

  // ---- Scroll view ----
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

 private:
  // Subviews join the view once it is owned (a constructor cannot hand itself out).
  void attachSubviewsIfNeeded();
  bool attached_ = false;
  void stopTimer();
  void startTimer();

  int totalPages_ = 0;
  int currentIndex_ = 0;
  std::vector<std::shared_ptr<ui::View>> curViews_;
  std::shared_ptr<base::Timer> rollTimer_;
  std::weak_ptr<KRPageScrollViewDatasource> datasource_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<ui::PageControl> pageControl_;
};

}  // namespace parlix
