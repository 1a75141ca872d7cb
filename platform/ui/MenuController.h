#pragma once
// The shared edit menu: items name actions; an item is offered when the
// first responder's chain can perform it, and choosing it performs it there.
// The menu is the sender of those questions and actions, so a responder can
// tell a menu's request from other senders.
//
// A shown menu is drawn (EditMenuView) in a window of its own above the
// others, at its target; a tap on an item performs it. One menu shows at a
// time, and a touch that begins anywhere else puts it away (that touch goes
// on to what it landed on).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

namespace parlix::ui {

class EditMenuView;
class View;
class Window;

inline constexpr std::string_view kMenuControllerWillShowMenuNotification = "UIMenuControllerWillShowMenuNotification";
inline constexpr std::string_view kMenuControllerDidShowMenuNotification = "UIMenuControllerDidShowMenuNotification";
inline constexpr std::string_view kMenuControllerWillHideMenuNotification = "UIMenuControllerWillHideMenuNotification";
inline constexpr std::string_view kMenuControllerDidHideMenuNotification = "UIMenuControllerDidHideMenuNotification";

struct MenuItem {
  std::string title;
  std::string action;  // e.g. "copy:", "forward:"
  bool operator==(const MenuItem&) const = default;
};

enum class MenuArrowDirection { Default, Up, Down, Left, Right };

class MenuController : public Responder {
 public:
  ~MenuController() override;
  std::string className() const override { return "MenuController"; }
  static MenuController& shared();
  static void purgeSharedInstance();

  // The system's own items, offered before the custom ones.
  static const std::vector<MenuItem>& standardItems();

  const std::vector<MenuItem>& menuItems() const { return items_; }
  void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
  void setTargetRect(const Rect& rect, const std::shared_ptr<View>& inView);
  Rect targetRect() const { return targetRect_; }
  std::shared_ptr<View> targetView() const { return targetView_.lock(); }
  MenuArrowDirection arrowDirection = MenuArrowDirection::Default;

  bool isMenuVisible() const { return visible_; }
  // Showing needs at least one item the responder chain can perform.
  void setMenuVisible(bool visible, bool animated = false);
  // Recomputes the offered items.
  void update();
  // Items offered now (standard then custom), in order.
  const std::vector<MenuItem>& visibleItems() const { return visibleItems_; }
  // Performs an offered item by title through the responder chain and hides
  // the menu. False when no such item is offered.
  bool performItem(std::string_view title);
  // The drawn menu while it shows; null otherwise.
  std::shared_ptr<EditMenuView> menuView() const { return view_; }

  // The application calls this for every touch that begins: a shown menu
  // whose window the touch is not in goes away.
  static void touchBeganInWindow(const Window* window);
  // The menu on screen, whichever controller shows it; null when none does.
  static std::shared_ptr<MenuController> shownMenu();

 private:
  std::vector<MenuItem> computeItems() const;
  void showView();
  void hideView();
  std::vector<MenuItem> items_;
  std::vector<MenuItem> visibleItems_;
  Rect targetRect_;
  std::weak_ptr<View> targetView_;
  bool visible_ = false;
  std::shared_ptr<Window> window_;
  std::shared_ptr<EditMenuView> view_;
};

}  // namespace parlix::ui
