/*
 * Keeps a set of child view controllers and shows the view of the selected one above a tab bar.
 * Taps travel from the bar's onSelect to userSelectedIndex, which consults the delegate before
 * handing over to setSelectedIndex; selection from code skips the delegate. The selected index is
 * held here and copied to the bar after each change. When the container is on screen, view swaps
 * are wrapped in begin and end appearance transitions.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/View.h"

namespace parlix::ui {

TabBarController::TabBarController() = default;
TabBarController::~TabBarController() = default;

std::shared_ptr<TabBar> TabBarController::tabBar() {
  if (!bar_) {
    bar_ = std::make_shared<TabBar>();
    // The controller owns the bar and the bar owns this callback, so a strong pointer here would
    // form a cycle that never frees either.
    std::weak_ptr<TabBarController> weak = weakAs<TabBarController>();
    bar_->onSelect = [weak](int index) {
      if (auto tabs = weak.lock()) tabs->userSelectedIndex(index);
    };
  }
  return bar_;
}

Rect TabBarController::contentFrame() const {
  auto v = viewIfLoaded();
  Rect b = v ? v->bounds() : Screen::mainScreen().bounds();
  if (tabBarHidden_) return b;
  // The bar's strip is cut off the bottom unless it is hidden; the max keeps a very low view from
  // giving a negative height.
  return Rect(b.x(), b.y(), b.width(), std::max(0.0, b.height() - kTabBarHeight));
}

void TabBarController::loadView() {
  auto v = std::make_shared<View>(Screen::mainScreen().bounds());
  v->setAutoresizingMask(Autoresizing::FlexibleSize);
  // Comes first because showSelected, called at the end, does nothing until the view is loaded.
  setView(v);
  tabBar();
  Rect b = v->bounds();
  bar_->setFrame(Rect(0, b.height() - kTabBarHeight, b.width(), kTabBarHeight));
  bar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
  // Applies a setTabBarHidden call made before the bar existed.
  bar_->setHidden(tabBarHidden_);
  v->addSubview(bar_);
  updateTabBar();
  showSelected();
}

ViewControllerPtr TabBarController::selectedViewController() const {
  if (selected_ < 0 || selected_ >= int(tabs_.size())) return nullptr;
  return tabs_[size_t(selected_)];
}

std::vector<ViewControllerPtr> TabBarController::appearanceForwardingTargets() const {
  // Only the selected child has its view on show, so the others get no appearance calls.
  if (auto s = selectedViewController()) return {s};
  return {};
}

void TabBarController::setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated) {
  // Taken before tabs_ changes, since the index alone would point to a different controller
  // afterwards.
  auto oldSelected = selectedViewController();
  bool shown = isViewLoaded() &&
               (appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing);
  std::vector<ViewControllerPtr> unique;
  for (auto& c : controllers) {
    // Drops nulls and repeats, keeping the first occurrence. Later code dereferences the entries
    // without checking.
    if (c && std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
  }
  for (auto& old : tabs_) {
    if (std::find(unique.begin(), unique.end(), old) != unique.end()) continue;
    // Of the children that leave, just the visible one gets appearance calls, placed around the
    // removal of its view.
    if (old == oldSelected && shown) old->beginAppearanceTransition(false, false);
    if (auto v = old->viewIfLoaded()) v->removeFromSuperview();
    if (old == oldSelected && shown) old->endAppearanceTransition();
    old->willMoveToParentViewController(nullptr);
    old->removeFromParentViewController();
  }
  tabs_ = unique;
  for (auto& c : tabs_) {
    // Controllers kept from the old set are already children and must not be added twice.
    if (c->parentViewController().get() == this) continue;
    addChildViewController(c);
    c->didMoveToParentViewController(this);
  }
  auto it = std::find(tabs_.begin(), tabs_.end(), oldSelected);
  // Selection follows the controller, not the position: with A, B, C and C selected, a new set of
  // C, A selects 0. If the old one is gone, the first tab takes over.
  selected_ = it != tabs_.end() ? int(it - tabs_.begin()) : (tabs_.empty() ? -1 : 0);
  updateTabBar();
  auto now = selectedViewController();
  // A surviving selection stays on screen with no transition.
  if (isViewLoaded() && now && now != oldSelected) {
    if (shown) now->beginAppearanceTransition(true, false);
    showSelected();
    if (shown) now->endAppearanceTransition();
  }
}

void TabBarController::setSelectedViewController(const ViewControllerPtr& vc) {
  auto it = std::find(tabs_.begin(), tabs_.end(), vc);
  if (it != tabs_.end()) setSelectedIndex(int(it - tabs_.begin()));
}

void TabBarController::setSelectedIndex(int index) {
  if (index < 0 || index >= int(tabs_.size()) || index == selected_) return;
  auto old = selectedViewController();
  selected_ = index;
  auto now = selectedViewController();
  // Done even before the view is loaded; in that case loadView shows the chosen tab later.
  if (bar_) bar_->setSelectedIndex(selected_);
  if (!isViewLoaded()) return;
  bool shown = appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing;
  if (shown) {
    // Both transitions begin before the views are swapped and end after it, so each child sees its
    // view change between the two calls.
    if (old) old->beginAppearanceTransition(false, false);
    now->beginAppearanceTransition(true, false);
  }
  if (old) {
    // Leaves the view alone if it has meanwhile been placed in another parent.
    if (auto v = old->viewIfLoaded(); v && v->superview() == view()) v->removeFromSuperview();
  }
  showSelected();
  if (shown) {
    if (old) old->endAppearanceTransition();
    now->endAppearanceTransition();
  }
}

void TabBarController::userSelectedIndex(int index) {
  if (index < 0 || index >= int(tabs_.size())) return;
  // This copy keeps the controller alive through the delegate calls, even if they replace the
  // tabs.
  auto vc = tabs_[size_t(index)];
  auto d = delegate();
  if (d && !d->shouldSelectViewController(*this, *vc)) return;
  if (index == selected_) {
    // Tapping the shown tab goes back to the root of its stack.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) nav->popToRootViewController(true);
  } else {
    setSelectedIndex(index);
  }
  // Also sent when the shown tab is tapped again, after the pop to root.
  if (d) d->didSelectViewController(*this, *vc);
}

void TabBarController::showSelected() {
  auto now = selectedViewController();
  if (!now || !isViewLoaded()) return;
  auto v = now->view();
  v->setFrame(contentFrame());
  v->setAutoresizingMask(Autoresizing::FlexibleSize);
  // Inserted at the back, so that the tab bar stays on top.
  if (v->superview() != view()) view()->insertSubview(v, 0);
  if (bar_) bar_->setSelectedIndex(selected_);
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(now)) nav->updateTabBarVisibility();
}

void TabBarController::setTabBarHidden(bool hidden) {
  tabBarHidden_ = hidden;
  if (bar_) bar_->setHidden(hidden);
  layoutTabs();
}

void TabBarController::layoutTabs() {
  auto now = selectedViewController();
  if (!now || !isViewLoaded()) return;
  // Only a view already placed here is resized; showSelected sets the frame for one that is still
  // to come.
  if (auto v = now->viewIfLoaded(); v && v->superview() == view()) v->setFrame(contentFrame());
}

void TabBarController::updateTabBar() {
  if (!bar_) return;
  std::vector<TabBarItem*> items;
  std::weak_ptr<TabBarController> weak = weakAs<TabBarController>();
  for (auto& c : tabs_) {
    // The bar stores these addresses, so this must run again after each change to tabs_.
    items.push_back(&c->tabBarItem());
    // An item that changes later redraws the bar; the weak pointer makes the handler harmless once
    // this controller is gone.
    c->tabBarItem().setChangeHandler([weak] {
      if (auto tabs = weak.lock(); tabs && tabs->bar_) tabs->bar_->refresh();
    });
  }
  bar_->setItems(items);
  // Must follow setItems, which adjusts the bar's old index to the new count and knows nothing of
  // the selection held here.
  bar_->setSelectedIndex(selected_);
}

}  // namespace parlix::ui

namespace parlix::ui {

// Rotation is up to the visible tab; the base class answers only when there are no tabs.
bool TabBarController::shouldAutorotate() const {
  auto selected = selectedViewController();
  return selected ? selected->shouldAutorotate() : ViewController::shouldAutorotate();
}

unsigned TabBarController::supportedInterfaceOrientations() const {
  auto selected = selectedViewController();
  return selected ? selected->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

}  // namespace parlix::ui
