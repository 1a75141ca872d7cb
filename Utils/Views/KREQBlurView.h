#pragma once
// The blur behind the title bar: a toolbar kept at the view's size.

#include <memory>

#include "platform/ui/View.h"

namespace parlix::ui {
class Toolbar;
}

namespace parlix {

class KREQBlurView : public ui::View {
 public:
  // With its toolbar (subviews join once the view is owned).
  static std::shared_ptr<KREQBlurView> make(const ui::Rect& frame = {});
  std::string className() const override { return "KREQBlurView"; }

  // Null colour (clear) leaves the toolbar's own tint.
  ui::Color blurTintColor() const { return blurTintColor_; }
  void setBlurTintColor(const ui::Color& c);
  std::shared_ptr<ui::Toolbar> toolbar() const { return toolbar_; }

  void layoutSubviews() override;

 private:
  // Clips, and adds the toolbar at the bottom when it has none yet.
  void setup();
  ui::Color blurTintColor_ = ui::Color::clear();
  std::shared_ptr<ui::Toolbar> toolbar_;
};

}  // namespace parlix
