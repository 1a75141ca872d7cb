#pragma once
// What the base screens, the navigation stack and the shared views need from
// classes that live beside them (the UI utilities, the status-bar banner,
// the screen-path recorder, the alert and the back button). Each need is one
// replaceable function with a plain default, so these classes work on their
// own and the application installs the real ones at start
// (KRUtilsSetup::installShellHooks).

#include <functional>
#include <memory>
#include <string>

namespace parlix::ui {
class Button;
class View;
class ViewController;
}  // namespace parlix::ui

namespace parlix {

struct KRShellHooks {
  // Moves a view down for the status bar (or grows it with `addHeight`);
  // answers whether the view was handled. Default: the rules of
  // KRUIUtils::updateFrameWithView with 20 points.
  std::function<bool(ui::View& view, ui::View& superview, bool addHeight)> updateFrameWithView;

  // The new-message banner: hidden for a moment while the stack changes
  // hands, brought back, and a held-back banner shown.
  std::function<void()> hideStatusBarTemporary;
  std::function<void()> showStatusBarFromTemporaryHide;
  std::function<void()> showDelayStatusBar;

  // Adds a screen to each screen path being recorded (first use, group
  // creation, registration).
  std::function<void(const std::shared_ptr<ui::ViewController>& screen)> addScreenToActionPaths;

  // An alert with one button. Default: the platform alert.
  std::function<void(const std::string& title, const std::string& message, const std::string& button)> showAlert;

  // The title bar's back button and the test for one (the left button keeps
  // its own tap action when it is one). Default: a plain stand-in button.
  std::function<std::shared_ptr<ui::Button>()> makeBackButton;
  std::function<bool(const ui::Button& button)> isBackButton;

  // The hooks in use; reset() restores the defaults.
  static KRShellHooks& shared();
  static void reset();
  static KRShellHooks defaults();
};

// The default of KRShellHooks::updateFrameWithView, for `delta` points.
bool KRDefaultUpdateFrameWithView(ui::View& view, ui::View& superview, bool addHeight, double delta = 20);

}  // namespace parlix
