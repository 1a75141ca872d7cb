/*
 * Takes a screen into full-screen display and back as an enter/leave pair, with hiding and fading
 * in between. `enter` saves the state that `leave` puts back, and `entered_` turns a repeated
 * `enter` or an unmatched `leave` into a no-op.
 */
#include "media/FullScreenBars.h"

#include "Utils/KRStatusBarUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

void FullScreenBars::enter(ui::ViewController& screen) {
  if (entered_) return;
  entered_ = true;
  auto& app = ui::Application::shared();
  statusBarStyle_ = app.statusBarStyle();
  app.setStatusBarStyle(ui::StatusBarStyle::BlackTranslucent);
  if (auto nav = screen.navigationController()) {
    navBarWasHidden_ = nav->isNavigationBarHidden();
    // The picture takes the bar's room too; the bar only fades over it.
    nav->setNavigationBarHidden(true);
  }
}

void FullScreenBars::setHidden(ui::ViewController& screen, bool hidden, bool animated) {
  hidden_ = hidden;
  KRStatusBarUtils::setStatusBarHide(hidden);
  auto nav = screen.navigationController();
  if (!nav) return;
  auto bar = nav->navigationBar();
  auto fade = [bar, hidden] { bar->setAlpha(hidden ? 0 : 1); };
  if (animated)
    ui::View::animate(kFadeDuration, fade);
  else
    fade();
}

void FullScreenBars::leave(ui::ViewController& screen) {
  if (!entered_) return;
  entered_ = false;
  // Comes before the saved state is put back: it returns the bar's alpha to 1, without which a bar
  // faded to 0 would regain its room but stay invisible.
  setHidden(screen, false, false);
  ui::Application::shared().setStatusBarStyle(statusBarStyle_);
  if (auto nav = screen.navigationController()) nav->setNavigationBarHidden(navBarWasHidden_);
}

}  // namespace parlix
