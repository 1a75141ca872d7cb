#include "platform/view/StatusBar.h"

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/Date.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"

namespace parlix::view {

using namespace parlix::ui;

void drawStatusBar(GraphicsContext& ctx, Size screen) {
  auto& app = Application::shared();
  if (app.isStatusBarHidden()) return;
  StatusBarStyle style = app.statusBarStyle();
  Color ink = style == StatusBarStyle::LightContent ? Color::whiteColor() : Color::rgba(0, 0, 0, 1);
  if (style == StatusBarStyle::BlackOpaque || style == StatusBarStyle::BlackTranslucent) {
    ink = Color::whiteColor();
    ctx.setFillColor(Color::rgba(0, 0, 0, style == StatusBarStyle::BlackOpaque ? 1 : 0.5));
    ctx.fillRect({0, 0, screen.width, kStatusBarHeight});
  }
  static const base::DateFormatter kTime("HH:mm");
  const Rect bar{0, 3, screen.width, kStatusBarHeight - 3};
  ctx.drawText("Parlix", Font::systemFont(12), ink, Rect{6, bar.y(), 100, bar.height()});
  ctx.drawText(kTime.string(base::Date::now()), Font::boldSystemFont(12), ink, bar, TextAlignment::Center);
  ctx.drawText("100%", Font::systemFont(12), ink, Rect{screen.width - 106, bar.y(), 100, bar.height()},
               TextAlignment::Right);
}

int64_t statusBarState() {
  auto& app = Application::shared();
  if (app.isStatusBarHidden()) return -1;
  auto minute = int64_t(std::floor(base::Clock::now() / 60));
  return minute * 4 + int64_t(app.statusBarStyle());
}

}  // namespace parlix::view
