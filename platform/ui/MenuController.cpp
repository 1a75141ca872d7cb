/*
 * Shows an edit menu for the first responder in a small window of its own. Showing computes the
 * items that have a target, puts away a menu shown before, then builds the view and window;
 * choosing an item hides the menu and sends its action through the application. A weak
 * process-wide reference records which menu is up, and touches elsewhere use it to close that
 * menu. Will and did notifications surround each show and hide made through setMenuVisible.
 */
#include "platform/ui/MenuController.h"

#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/Application.h"
#include "platform/ui/EditMenuView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

namespace menu_controller {
base::SharedInstance<MenuController>& slot() {
  static auto& m = base::SharedInstance<MenuController>::forProcess();
  return m;
}
// Above alerts: an alert's field offers its paste menu over the alert.
constexpr WindowLevel kMenuWindowLevel = kWindowLevelAlert + 1;
// The menu on screen; a menu that shows puts the one before it away.
std::weak_ptr<MenuController>& shown() {
  static std::weak_ptr<MenuController> menu;
  return menu;
}
}  // namespace menu_controller

MenuController::~MenuController() {
  // Hides the window directly, without the hide notifications.
  if (window_) window_->setHidden(true);
}

MenuController& MenuController::shared() { return *menu_controller::slot().get(); }

void MenuController::purgeSharedInstance() { menu_controller::slot().reset(); }

const std::vector<MenuItem>& MenuController::standardItems() {
  static const std::vector<MenuItem> items = {
      {"剪切", "cut:"}, {"拷贝", "copy:"}, {"选择", "select:"}, {"全选", "selectAll:"},
      {"粘贴", "paste:"}, {"删除", "delete:"},
  };
  return items;
}

// Only stores the target; a menu already up moves at its next update().
void MenuController::setTargetRect(const Rect& rect, const std::shared_ptr<View>& inView) {
  targetRect_ = rect;
  targetView_ = inView;
}

std::vector<MenuItem> MenuController::computeItems() const {
  std::vector<MenuItem> out;
  auto start = Responder::currentFirstResponder();
  // Without a first responder nothing is offered, so the menu does not come up.
  if (!start) return out;
  auto offer = [&](const MenuItem& item) {
    // An item is offered only if the first responder finds a target for its action; standard items
    // come before custom ones.
    if (start->targetForAction(item.action, this)) out.push_back(item);
  };
  for (auto& i : standardItems()) offer(i);
  for (auto& i : items_) offer(i);
  return out;
}

void MenuController::update() {
  visibleItems_ = computeItems();
  if (visible_) showView();
}

void MenuController::showView() {
  // The view and window are rebuilt each time, so update() can call this on a visible menu.
  hideView();
  if (visibleItems_.empty()) return;
  std::vector<std::string> titles;
  for (auto& item : visibleItems_) titles.push_back(item.title);
  // Weak, because the controller owns the view and a strong pointer in its callback could keep
  // both alive. The callback has its own copy of the titles, so an index means the title that was
  // drawn.
  std::weak_ptr<MenuController> weak = std::static_pointer_cast<MenuController>(weak_from_this().lock());
  view_ = EditMenuView::make(titles, [weak, titles](std::size_t index) {
    if (auto self = weak.lock(); self && index < titles.size()) self->performItem(titles[index]);
  });
  // The target in screen points; without a view on screen, the rect as given.
  Rect target = targetRect_;
  if (auto v = targetView_.lock()) {
    if (auto w = v->window()) {
      const Rect inWindow = v->convertRectTo(targetRect_, nullptr);
      // Only the origin is converted to the screen; the size stays as it is in the window.
      const Point origin = w->convertPointToScreen(inWindow.origin);
      target = Rect(origin.x, origin.y, inWindow.width(), inWindow.height());
    }
  }
  view_->placeFor(target, Screen::mainScreen().bounds(), arrowDirection);
  // The window is only as large as the menu, so touches elsewhere reach the
  // windows below; it never becomes key, so the first responder stays.
  const Rect frame = view_->frame();
  window_ = Window::make(frame);
  window_->setWindowLevel(menu_controller::kMenuWindowLevel);
  window_->setBackgroundColor(Color::clear());
  // The window has taken over the screen position: a menu placed at (40, 100) gets its window
  // there and sits at (0, 0) inside it.
  view_->setFrame(Rect(0, 0, frame.width(), frame.height()));
  window_->addSubview(view_);
  window_->setHidden(false);
}

// Leaves visible_ alone, because showView() also calls this while the menu counts as visible.
void MenuController::hideView() {
  if (window_) window_->setHidden(true);
  if (view_) view_->removeFromSuperview();
  window_.reset();
  view_.reset();
}

std::shared_ptr<MenuController> MenuController::shownMenu() {
  auto menu = menu_controller::shown().lock();
  return menu && menu->visible_ ? menu : nullptr;
}

void MenuController::touchBeganInWindow(const Window* window) {
  auto menu = menu_controller::shown().lock();
  // Touches in the menu's own window must not close it, or its items could not be chosen; a null
  // window counts as elsewhere.
  if (!menu || !menu->visible_ || (window && menu->window_.get() == window)) return;
  menu->setMenuVisible(false);
}

void MenuController::setMenuVisible(bool visible, bool animated) {
  auto& center = base::NotificationCenter::defaultCenter();
  if (visible) {
    // Runs before the visible check, so showing a menu that is already up refreshes it without
    // posting again.
    update();
    if (visibleItems_.empty() || visible_) return;
    auto before = menu_controller::shown().lock();
    // The earlier menu posts its hide notifications before this one posts that it will show.
    if (before && before.get() != this) before->setMenuVisible(false);
    center.post(kMenuControllerWillShowMenuNotification, this);
    visible_ = true;
    menu_controller::shown() = std::static_pointer_cast<MenuController>(weak_from_this().lock());
    showView();
    center.post(kMenuControllerDidShowMenuNotification, this);
  } else {
    if (!visible_) return;
    center.post(kMenuControllerWillHideMenuNotification, this);
    visible_ = false;
    hideView();
    // Clears the record only if it still names this menu.
    if (menu_controller::shown().lock().get() == this) menu_controller::shown().reset();
    center.post(kMenuControllerDidHideMenuNotification, this);
  }
}

bool MenuController::performItem(std::string_view title) {
  if (!visible_) return false;
  for (auto& item : visibleItems_) {
    if (item.title != title) continue;
    // Copied because hiding posts notifications, and an observer calling update() would replace
    // the items.
    std::string action = item.action;
    // Hidden before the action is sent, so an action that shows the menu again is not undone.
    setMenuVisible(false);
    return Application::shared().sendAction(action, this);
  }
  return false;
}

}  // namespace parlix::ui
