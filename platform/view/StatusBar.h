#pragma once
// The status bar over the application's windows, as the phone draws it:
// carrier, time (hours and minutes) and battery in the top 20 points, dark
// or light after the application's status bar style; nothing when hidden.
// Main thread only.

#include <cstdint>

namespace parlix::ui {
class GraphicsContext;
struct Size;
}  // namespace parlix::ui

namespace parlix::view {

inline constexpr double kStatusBarHeight = 20;

void drawStatusBar(ui::GraphicsContext& context, ui::Size screen);
// Changes whenever the drawn status bar would (shown, style, the minute).
int64_t statusBarState();

}  // namespace parlix::view
