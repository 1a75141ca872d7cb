#pragma once
// A row of page dots drawn with pictures, aligned to the right: dot i of n
// sits at x = W - 25n - 15 + 25i, vertically centred, 15 x 15 points.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class Image;
class ImageView;
}  // namespace ui

class KRPageControl : public ui::View {
 public:
  static constexpr std::string_view kCurrentPageImage = "s_choose_hover_bg.png";
  static constexpr std::string_view kPageImage = "s_choose_bg.png";
  static constexpr double kDotSize = 15;
  static constexpr double kDotStep = 25;

  explicit KRPageControl(const ui::Rect& frame);
  std::string className() const override { return "KRPageControl"; }

  int numberOfPages() const { return numberOfPages_; }
  void setNumberOfPages(int pages);
  int currentPage() const { return currentPage_; }
  void setCurrentPage(int page);
  const std::vector<std::shared_ptr<ui::ImageView>>& pageImageViews() const { return pageImageViews_; }
  std::shared_ptr<const ui::Image> currentPageImage() const { return currentPageImage_; }
  std::shared_ptr<const ui::Image> pageImage() const { return pageImage_; }

 private:
  std::shared_ptr<const ui::Image> currentPageImage_;
  std::shared_ptr<const ui::Image> pageImage_;
  int numberOfPages_ = 0;
  int currentPage_ = 0;
  std::vector<std::shared_ptr<ui::ImageView>> pageImageViews_;
};

}  // namespace parlix
