/*
 * Shows a text-only HUD over a view and schedules its hiding in the same call, so callers have
 * nothing to dismiss.
 */
#include "Utils/KRTipView.h"

#include "platform/ui/ProgressHUD.h"

namespace parlix {

void KRTipView::showCommonTip(const std::string& text, const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  auto hud = ui::ProgressHUD::showHUDAddedTo(view, true);
  hud->setMode(ui::ProgressHUDMode::Text);
  hud->setLabelText(text);
  hud->removeFromSuperviewOnHide = true;
  hud->hide(true, kShowTime);
}

}  // namespace parlix
