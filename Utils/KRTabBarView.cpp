/*
 * Lays out tab items and moves the selection between them. Touches arrive through
 * selectForItemView, and selectIndex takes the same path with a flag raised, which the delegate
 * can read during its callback. setItems only stores and wires the items; the next layout pass
 * adds them as subviews.
 */
#include "Utils/KRTabBarView.h"

#include <cmath>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace parlix {

KRTabBarView::KRTabBarView() { setBackgroundColor(ui::Color::clear()); }

KRTabBarView::KRTabBarView(const ui::Rect& frame) : ui::View(frame) { setBackgroundColor(ui::Color::clear()); }

void KRTabBarView::setItems(std::vector<std::shared_ptr<KRTabBarItemView>> items) {
  for (auto& old : items_) old->removeFromSuperview();
  items_ = std::move(items);
  if (!items_.empty() && initialIndex < items_.size()) {
    selectedTabBarItem_ = items_[initialIndex];
    selectedTabBarItem_->setSelected(true);
    // The delegate hears of the initial selection before the items are wired and laid out.
    if (auto d = delegate.lock()) d->tabBarDidSelectTabAtIndex(*this, initialIndex);
  } else if (items_.empty()) {
    selectedTabBarItem_.reset();
  }
  // Items refer back through weak pointers, so the bar has to be owned by a shared pointer by now.
  auto self = std::dynamic_pointer_cast<KRTabBarItemViewProtocol>(sharedAs<KRTabBarView>());
  for (auto& item : items_) {
    item->setUserInteractionEnabled(true);
    item->delegate = self;
  }
  setNeedsLayout();
}

void KRTabBarView::selectForItemView(KRTabBarItemView& itemView) {
  // Holds the bar in case the delegate drops its last owner during the callback.
  auto keep = sharedAs<KRTabBarView>();
  std::shared_ptr<KRTabBarItemView> touched;
  unsigned index = 0;
  for (unsigned i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == &itemView) {
      touched = items_[i];
      index = i;
    } else {
      items_[i]->setSelected(false);
    }
  }
  if (!touched) return;
  if (!touched->selected()) {
    touched->setSelected(true);
    selectedTabBarItem_ = touched;
  }
  if (auto d = delegate.lock()) d->tabBarDidSelectTabAtIndex(*this, index);
}

void KRTabBarView::selectIndex(unsigned index) {
  if (index >= items_.size()) return;
  simulateSelected_ = true;
  selectForItemView(*items_[index]);
  simulateSelected_ = false;
}

void KRTabBarView::layoutSubviews() {
  ui::View::layoutSubviews();
  ui::Rect b = bounds();
  if (!background_) {
    background_ = std::make_shared<ui::ImageView>(ui::Image::named(kBackgroundImageName));
    insertSubview(background_, 0);
  }
  background_->setFrame(b);
  if (items_.empty()) return;
  double n = double(items_.size());
  double width = std::floor(b.width() / n);
  double x = b.x();
  for (size_t i = 0; i < items_.size(); ++i) {
    double w = width;
    // The last item takes the rounding remainder: 320 points for 3 items give 106, 106 and 108.
    if (i + 1 == items_.size()) w += b.width() - n * width;
    items_[i]->setFrame(ui::Rect(x, b.y(), w, b.height()));
    // Items already in the bar are not added again, which keeps repeated layouts cheap and their
    // order unchanged.
    if (items_[i]->superview().get() != this) addSubview(items_[i]);
    x += w;
  }
  if (selectedTabBarItem_) selectedTabBarItem_->setSelected(true);
}

void KRTabBarView::setFrame(const ui::Rect& frame) {
  ui::View::setFrame(frame);
  setNeedsDisplay();
  setNeedsLayout();
}

}  // namespace parlix
