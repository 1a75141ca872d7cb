#pragma once
// The status bar over the application's windows, as the phone draws it:
// carrier, time (hours and minutes) and battery in the top 20 points, dark
// or light after the style the application shows (the shown screen's, see
// Application::shownStatusBarStyle()); nothing when hidden.
// Main thread only.

#include <cstdint>

namespace parlix::ui {
class GraphicsContext;
struct Size;
enum class StatusBarStyle;
}  // namespace parlix::ui

namespace parlix::view {

inline constexpr double kStatusBarHeight = 20;

// As on the phone, the screen on show decides (its preferredStatusBarStyle(),
// found through what is presented and the children in view); the
// application's own style counts only while no window holds a screen.
ui::StatusBarStyle shownStatusBarStyle();

void drawStatusBar(ui::GraphicsContext& context, ui::Size screen);
// Changes whenever the drawn status bar would (shown, style, the minute).
int64_t statusBarState();

}  // namespace parlix::view
