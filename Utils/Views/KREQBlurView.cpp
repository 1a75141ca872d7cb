#include "Utils/Views/KREQBlurView.h"

#include "platform/ui/NavigationBar.h"

namespace parlix {

std::shared_ptr<KREQBlurView> KREQBlurView::make(const ui::Rect& frame) {
  auto v = std::make_shared<KREQBlurView>();
  v->setFrame(frame);
  v->setup();
  return v;
}

void KREQBlurView::setup() {
  setClipsToBounds(true);
  if (!toolbar_) {
    toolbar_ = std::make_shared<ui::Toolbar>();
    toolbar_->setFrame(bounds());
    // The system toolbar's colour, opaque: nothing here blurs what scrolls
    // under the bar, so a see-through bar would leave that text readable.
    toolbar_->setBackgroundColor(ui::Color::white(0.97));
    insertSubview(toolbar_, 0);
  }
}

void KREQBlurView::setBlurTintColor(const ui::Color& c) {
  blurTintColor_ = c;
  setup();
  if (!c.isClear()) toolbar_->setTintColor(c);
}

void KREQBlurView::layoutSubviews() {
  ui::View::layoutSubviews();
  setup();
  if (toolbar_) toolbar_->setFrame(bounds());
}

}  // namespace parlix
