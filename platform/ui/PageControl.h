#pragma once

#include "platform/ui/Control.h"

namespace parlix::ui {

class PageControl : public Control {
 public:
  PageControl();
  std::string className() const override { return "PageControl"; }

  int numberOfPages() const { return pages_; }
  virtual void setNumberOfPages(int n);
  int currentPage() const { return current_; }
  virtual void setCurrentPage(int page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool h);
  Color pageIndicatorTintColor = Color::white(1, 0.3);
  Color currentPageIndicatorTintColor = Color::whiteColor();

  Size sizeForNumberOfPages(int pages) const { return {pages > 0 ? pages * 16.0 - 9 + 14 : 0, 37}; }
  Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
  // One dot per page, centred; a subclass that shows its dots as views draws none.
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  bool hasCustomDrawing() const override { return true; }

 protected:
  // A tap on the left half goes back a page, on the right half forward.
  void endTracking(const Touch* touch, const Event* event) override;

 private:
  void updateHidden();
  int pages_ = 0;
  int current_ = 0;
  bool hidesForSinglePage_ = false;
};

}  // namespace parlix::ui
