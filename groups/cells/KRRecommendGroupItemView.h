#pragma once
// One item of a recommendation strip: a picture over a name. Made at its own
// size whatever frame it is given; a tap on it does nothing.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace parlix::ui {
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRRecommendGroupItemView : public ui::View {
 public:
  static constexpr double kWidth = 80;
  static constexpr double kHeight = 100;

  // The frame is ignored: the item keeps its own size.
  static std::shared_ptr<KRRecommendGroupItemView> make(const ui::Rect& frame = {});
  KRRecommendGroupItemView() : ui::View(ui::Rect(0, 0, kWidth, kHeight)) {}
  std::string className() const override { return "KRRecommendGroupItemView"; }

  std::shared_ptr<ui::ImageView> imageView;
  std::shared_ptr<ui::Label> nameLabel;

 private:
  void build();
};

}  // namespace parlix
