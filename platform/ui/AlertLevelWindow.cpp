/*
 * Puts one view in a window of its own at alert level. The caller runs open(), lays its view out
 * to the returned bounds, then calls present(); close() drops the window, so each showing starts
 * with open() again. The button builder at the end keeps no state.
 */
#include "platform/ui/AlertLevelWindow.h"

#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace parlix::ui {

AlertLevelWindow::AlertLevelWindow() = default;
AlertLevelWindow::~AlertLevelWindow() = default;

Rect AlertLevelWindow::open() {
  Rect screen = Screen::mainScreen().bounds();
  window_ = Window::make(screen);
  window_->setWindowLevel(kWindowLevelAlert);
  // A dimmed backdrop that takes every touch outside the shown view.
  window_->setBackgroundColor(Color::white(0, 0.4));
  return screen;
}

void AlertLevelWindow::present(const std::shared_ptr<View>& view) {
  window_->addSubview(view);
  window_->makeKeyAndVisible();
  visible_ = true;
}

// Both flags are cleared, so the same object can be opened and dismissed again.
void AlertLevelWindow::close(View& view) {
  if (window_) window_->setHidden(true);
  view.removeFromSuperview();
  window_.reset();
  visible_ = false;
  dismissing_ = false;
}

std::vector<std::shared_ptr<Button>> makeChoiceButtons(const std::vector<std::string>& titles, int cancelIndex,
                                                       const std::function<void(int index)>& tapped) {
  std::vector<std::shared_ptr<Button>> buttons;
  for (int i = 0; i < int(titles.size()); ++i) {
    auto b = std::make_shared<Button>(ButtonType::System);
    b->setTitle(titles[size_t(i)]);
    if (i == cancelIndex) b->setFont(Font::boldSystemFont(17));
    // Copies of the callback and index are captured, because the buttons outlive this call.
    b->addAction([tapped, i] { tapped(i); }, ControlEvent::TouchUpInside);
    buttons.push_back(std::move(b));
  }
  return buttons;
}

}  // namespace parlix::ui
