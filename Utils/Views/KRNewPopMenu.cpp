/*
 * Builds a row of equal-width buttons from a JSON array and rolls it open and shut over the
 * owner's view. The row is rebuilt whenever the items change; showing it first lays a clear
 * full-size button underneath, whose tap closes the menu again. Item taps are sent by action name
 * to the owner, which is held weakly, and the state block hears true on showing and false on
 * hiding.
 */
#include "Utils/Views/KRNewPopMenu.h"

#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace kr_new_pop_menu {
// A value of the item as text: numbers as their text, null as absent.
std::string itemString(const nlohmann::json& item, std::string_view key) {
  return base::json::stringForKey(item, key);
}
}  // namespace kr_new_pop_menu

std::shared_ptr<KRNewPopMenu> KRNewPopMenu::make(nlohmann::json items, ui::Point startPos,
                                                 std::weak_ptr<ui::ViewController> owner, StateBlock stateBlock) {
  auto menu = std::make_shared<KRNewPopMenu>();
  menu->menuItemArray = std::move(items);
  menu->startPos = startPos;
  menu->owner = std::move(owner);
  menu->stateBlock = std::move(stateBlock);
  menu->createPopMenu();
  return menu;
}

void KRNewPopMenu::updateMenuItemArray(nlohmann::json items) {
  menuItemArray = std::move(items);
  // This makes a new view that is not on screen until show adds it.
  createPopMenu();
}

void KRNewPopMenu::createPopMenu() {
  if (menuView && menuView->superview()) menuView->removeFromSuperview();
  auto ownerVc = owner.lock();
  double ownerWidth = ownerVc ? ownerVc->view()->bounds().width() : kMenuWidth;
  menuView = std::make_shared<ui::View>(ui::Rect(startPos.x, startPos.y, ownerWidth, 0));
  menuView->setBackgroundColor(kBackgroundColor);
  menuView->setUserInteractionEnabled(true);
  // The buttons keep their full height while the menu's own height is 0, so clipping is what hides
  // them when closed and reveals them as it grows.
  menuView->setClipsToBounds(true);
  size_t count = menuItemArray.is_array() ? menuItemArray.size() : 0;
  // Anything but a non-empty array leaves an empty menu view, and the division below never sees a
  // zero count.
  if (count == 0) return;
  double w = ownerWidth / double(count);
  for (size_t i = 0; i < count; ++i) {
    const auto& item = menuItemArray[i];
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    // With an owner 320 wide and four items, each button is 80 wide and the third starts at 160.
    button->setFrame(ui::Rect(double(i) * w, 0, w, kMenuHeight));
    std::string image = kr_new_pop_menu::itemString(item, kMenuImage);
    if (!image.empty()) button->setImage(ui::Image::named(image), ui::ControlState::Normal);
    std::string action = kr_new_pop_menu::itemString(item, kMenuAction);
    std::weak_ptr<ui::ViewController> weakOwner = owner;
    // The button stores this action, so a strong pointer to itself would keep it alive for good.
    std::weak_ptr<ui::Button> weakButton = button;
    button->addAction(
        [weakOwner, weakButton, action] {
          auto o = weakOwner.lock();
          auto b = weakButton.lock();
          if (!o || action.empty()) return;
          // The owner is asked first, so an action name it does not support is ignored.
          if (o->canPerformAction(action, b.get())) o->performAction(action, b.get());
        },
        ui::ControlEvent::TouchUpInside);
    menuView->addSubview(button);
    auto label = std::make_shared<ui::Label>(ui::Rect(0, kLabelY, w, kLabelHeight));
    label->setText(kr_new_pop_menu::itemString(item, kMenuName));
    label->setFont(ui::Font::systemFont(13));
    label->setTextColor(ui::Color::whiteColor());
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(ui::TextAlignment::Center);
    button->addSubview(label);
    // Drawn at the left edge of each button but the first, so four items get three lines.
    if (i > 0) {
      auto separator = std::make_shared<ui::View>(ui::Rect(0, 0, 1, kMenuHeight));
      separator->setBackgroundColor(kSeparatorColor);
      button->addSubview(separator);
    }
  }
}

void KRNewPopMenu::show() {
  auto ownerVc = owner.lock();
  if (!ownerVc) return;
  auto ownerView = ownerVc->view();
  dismissTarget = ui::Button::withType(ui::ButtonType::Custom);
  dismissTarget->setTitle("", ui::ControlState::Normal);
  dismissTarget->setBackgroundColor(ui::Color::clear());
  dismissTarget->setFrame(ownerView->bounds());
  std::weak_ptr<KRNewPopMenu> weak = weak_from_this();
  dismissTarget->addAction(
      [weak] {
        if (auto m = weak.lock()) m->hide();
      },
      ui::ControlEvent::TouchUpInside);
  // Added before the menu, so the menu lies above it and gets its own taps; taps elsewhere on the
  // owner's view reach this button.
  ownerView->addSubview(dismissTarget);
  // Sets the closed starting frame outside the animation, so the height grows from 0.
  menuView->setFrame(ui::Rect(startPos.x, startPos.y, kMenuWidth, 0));
  auto menu = menuView;
  auto y = startPos.y;
  ui::View::animate(kAnimationDuration, [menu, ownerView, y] {
    menu->setFrame(ui::Rect(0, y, kMenuWidth, kMenuHeight));
    ownerView->addSubview(menu);
  });
  if (stateBlock) stateBlock(true);
}

void KRNewPopMenu::hide() {
  // Local copies let the completion remove these very views, even if the members are replaced
  // while the animation runs.
  auto menu = menuView;
  auto target = dismissTarget;
  auto y = startPos.y;
  ui::View::animate(
      kAnimationDuration, [menu, y] { menu->setFrame(ui::Rect(0, y, kMenuWidth, 0)); },
      [menu, target](bool) {
        // Removal waits for the end so that the closing stays visible; the target is null if the
        // menu was never shown.
        if (target) target->removeFromSuperview();
        if (menu) menu->removeFromSuperview();
      });
  if (stateBlock) stateBlock(false);
}

}  // namespace parlix
