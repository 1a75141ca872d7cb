#pragma once
// The drop-down menu of the conversation list and the chat screen: a dark
// bar of icon buttons hanging from a point of the owner's view, with a
// transparent button behind it that closes it. Each item names the owner's
// operation it performs (through the owner's named actions); the owner is
// held weakly, so a menu whose owner is gone does nothing.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
class ViewController;
}  // namespace parlix::ui

namespace parlix {

class KRNewPopMenu : public std::enable_shared_from_this<KRNewPopMenu> {
 public:
  static constexpr double kMenuHeight = 85;
  static constexpr double kMenuWidth = 320;
  static constexpr double kLabelY = 54;
  static constexpr double kLabelHeight = 13;
  static constexpr double kAnimationDuration = 0.3;
  static constexpr ui::Color kBackgroundColor = ui::Color::rgb255(40, 46, 54, 0.98);
  static constexpr ui::Color kSeparatorColor = ui::Color::rgb255(48, 55, 63, 1);
  static constexpr std::string_view kMenuName = "menuName";
  static constexpr std::string_view kMenuAction = "menuAction";
  static constexpr std::string_view kMenuImage = "menuImage";

  using StateBlock = std::function<void(bool open)>;

  // Items: objects with "menuName", "menuAction" and "menuImage".
  static std::shared_ptr<KRNewPopMenu> make(nlohmann::json menuItemArray, ui::Point startPos,
                                            std::weak_ptr<ui::ViewController> owner, StateBlock stateBlock);

  void updateMenuItemArray(nlohmann::json menuItemArray);
  void show();
  void hide();

  std::shared_ptr<ui::View> menuView;
  std::shared_ptr<ui::Button> dismissTarget;
  std::weak_ptr<ui::ViewController> owner;
  nlohmann::json menuItemArray;
  ui::Point startPos;
  StateBlock stateBlock;

 private:
  void createPopMenu();
};

}  // namespace parlix
