/*
 * Keeps one Screen, created on first use, and computes the area left under the status bar.
 */
#include "platform/ui/Screen.h"

#include "platform/ui/Application.h"

namespace parlix::ui {

namespace screen {
Screen& screenSlot() {
  static Screen s;
  return s;
}
}  // namespace screen

Screen& Screen::mainScreen() { return screen::screenSlot(); }

// Assigns into the existing object, so references from mainScreen() stay valid.
void Screen::reset() { screen::screenSlot() = Screen(); }

Rect Screen::applicationFrame() const {
  double bar = Application::shared().statusBarFrame().height();
  return Rect(bounds_.x(), bounds_.y() + bar, bounds_.width(), bounds_.height() - bar);
}

}  // namespace parlix::ui
