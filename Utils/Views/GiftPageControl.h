#pragma once
// A page control that draws its dots with two pictures of its own; the gift
// panel and the chat's expression picker use it.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/PageControl.h"

namespace parlix {

class GiftPageControl : public ui::PageControl {
 public:
  static constexpr std::string_view kActiveDot = "gift_pagecontrol_selecteddot@2x";
  static constexpr std::string_view kInactiveDot = "gift_pagecontrol_dot";
  static constexpr int kDotPictureTag = 101;
  static constexpr double kDot = 7;
  static constexpr double kDotSpacing = 16;

  explicit GiftPageControl(ui::Rect frame = {});
  std::string className() const override { return "GiftPageControl"; }

  // Adds or drops dot views; their pictures change only with the current page.
  void setNumberOfPages(int n) override;
  void setCurrentPage(int page) override;
  void updateDots();
  void layoutSubviews() override;

  const std::vector<std::shared_ptr<ui::View>>& dots() const { return dots_; }
  ui::ImagePtr activeImage;
  ui::ImagePtr inactiveImage;

 private:
  std::vector<std::shared_ptr<ui::View>> dots_;
};

}  // namespace parlix
