/*
 * Switches the system status bar and the banner manager together; on showing, a delayed banner is
 * requested last, once the bar has been told to reappear.
 */
#include "Utils/KRStatusBarUtils.h"

#include "Utils/MyStatusBarManager.h"
#include "platform/ui/Application.h"

namespace parlix {

void KRStatusBarUtils::setStatusBarHide(bool hide) {
  auto& manager = MyStatusBarManager::shareInstance();
  if (hide) {
    manager.hideStatusBarTemporary();
    ui::Application::shared().setStatusBarHidden(true, true);
  } else {
    manager.showStatusBarFormTemporaryHide();
    ui::Application::shared().setStatusBarHidden(false, true);
    manager.showDelayStatusBar();
  }
}

}  // namespace parlix
