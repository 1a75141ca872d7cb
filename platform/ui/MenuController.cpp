#include "platform/ui/MenuController.h"

#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace parlix::ui {

namespace menu_controller {
base::SharedInstance<MenuController>& slot() {
  static auto& m = base::SharedInstance<MenuController>::forProcess();
  return m;
}
}  // namespace menu_controller

MenuController& MenuController::shared() { return *menu_controller::slot().get(); }

void MenuController::purgeSharedInstance() { menu_controller::slot().reset(); }

const std::vector<MenuItem>& MenuController::standardItems() {
  static const std::vector<MenuItem> items = {
      {"剪切", "cut:"}, {"拷贝", "copy:"}, {"选择", "select:"}, {"全选", "selectAll:"},
      {"粘贴", "paste:"}, {"删除", "delete:"},
  };
  return items;
}

void MenuController::setTargetRect(const Rect& rect, const std::shared_ptr<View>& inView) {
  targetRect_ = rect;
  targetView_ = inView;
}

std::vector<MenuItem> MenuController::computeItems() const {
  std::vector<MenuItem> out;
  auto start = Responder::currentFirstResponder();
  if (!start) return out;
  auto offer = [&](const MenuItem& item) {
    if (start->targetForAction(item.action, this)) out.push_back(item);
  };
  for (auto& i : standardItems()) offer(i);
  for (auto& i : items_) offer(i);
  return out;
}

void MenuController::update() { visibleItems_ = computeItems(); }

void MenuController::setMenuVisible(bool visible, bool animated) {
  auto& center = base::NotificationCenter::defaultCenter();
  if (visible) {
    update();
    if (visibleItems_.empty() || visible_) return;
    center.post(kMenuControllerWillShowMenuNotification, this);
    visible_ = true;
    center.post(kMenuControllerDidShowMenuNotification, this);
  } else {
    if (!visible_) return;
    center.post(kMenuControllerWillHideMenuNotification, this);
    visible_ = false;
    center.post(kMenuControllerDidHideMenuNotification, this);
  }
}

bool MenuController::performItem(std::string_view title) {
  if (!visible_) return false;
  for (auto& item : visibleItems_) {
    if (item.title != title) continue;
    std::string action = item.action;
    setMenuVisible(false);
    return Application::shared().sendAction(action, this);
  }
  return false;
}

}  // namespace parlix::ui
