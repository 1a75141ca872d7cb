/*
 * Finds the screen whose style counts, draws the bar in that style and sums up the bar's state as
 * one number. shownStatusBarStyle() picks a window and follows its controllers down to the screen
 * on show. Both drawStatusBar() and statusBarState() go through it, so the number follows the same
 * style choice as the drawing.
 */
#include "platform/view/StatusBar.h"

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/Date.h"
#include "platform/base/DateFormatter.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace parlix::view {

using namespace parlix::ui;

namespace status_bar {

// The screen on show under `vc`: what it presents, else its child in view
// (a navigation's top, a tab controller's selected one), down to the last.
ViewControllerPtr screenShownUnder(ViewControllerPtr vc) {
  // A presented controller goes before any child. The limit of 64 steps ends the walk even if the
  // controllers form a loop; the one reached by then is returned.
  for (int depth = 0; vc && depth < 64; ++depth) {
    ViewControllerPtr next = vc->presentedViewController();
    if (!next) {
      const auto& children = vc->childViewControllers();
      // Searched from the back, so of several children in view the last one wins. Appearing counts
      // too, so the style changes as a transition starts.
      for (auto it = children.rbegin(); it != children.rend() && !next; ++it) {
        const auto state = (*it)->appearanceState();
        if (state == ViewController::AppearanceState::Appeared ||
            state == ViewController::AppearanceState::Appearing)
          next = *it;
      }
    }
    if (!next) break;
    vc = std::move(next);
  }
  return vc;
}

}  // namespace status_bar

StatusBarStyle shownStatusBarStyle() {
  auto& app = Application::shared();
  auto window = app.keyWindow();
  // A key window that is hidden or has no root controller cannot decide; the frontmost visible
  // window with a root takes its place.
  if (!window || window->isHidden() || !window->rootViewController()) {
    window = nullptr;
    const auto windows = app.windows();  // back to front
    for (auto it = windows.rbegin(); it != windows.rend() && !window; ++it)
      if (!(*it)->isHidden() && (*it)->rootViewController()) window = *it;
  }
  if (!window) return app.statusBarStyle();
  return status_bar::screenShownUnder(window->rootViewController())->preferredStatusBarStyle();
}

void drawStatusBar(GraphicsContext& ctx, Size screen) {
  auto& app = Application::shared();
  if (app.isStatusBarHidden()) return;
  StatusBarStyle style = shownStatusBarStyle();
  Color ink = style == StatusBarStyle::LightContent ? Color::whiteColor() : Color::rgba(0, 0, 0, 1);
  // The two black styles bring their own band, which is filled before the texts because it would
  // otherwise cover them.
  if (style == StatusBarStyle::BlackOpaque || style == StatusBarStyle::BlackTranslucent) {
    ink = Color::whiteColor();
    ctx.setFillColor(Color::rgba(0, 0, 0, style == StatusBarStyle::BlackOpaque ? 1 : 0.5));
    ctx.fillRect({0, 0, screen.width, kStatusBarHeight});
  }
  static const base::DateFormatter kTime("HH:mm");
  const Rect bar{0, 3, screen.width, kStatusBarHeight - 3};
  ctx.drawText("Parlix", Font::systemFont(12), ink, Rect{6, bar.y(), 100, bar.height()});
  ctx.drawText(kTime.string(base::Date::now()), Font::boldSystemFont(12), ink, bar, TextAlignment::Center);
  // The box ends 6 points from the right edge, matching the carrier's margin on the left: on a
  // width of 320 it spans 214 to 314.
  ctx.drawText("100%", Font::systemFont(12), ink, Rect{screen.width - 106, bar.y(), 100, bar.height()},
               TextAlignment::Right);
}

int64_t statusBarState() {
  auto& app = Application::shared();
  if (app.isStatusBarHidden()) return -1;
  auto minute = int64_t(std::floor(base::Clock::now() / 60));
  // Each minute has room for four style values, 0 to 3: minute 100 with style value 1 gives 401,
  // and minute 101 starts at 404. The -1 for a hidden bar stays apart from these.
  return minute * 4 + int64_t(shownStatusBarStyle());
}

}  // namespace parlix::view
