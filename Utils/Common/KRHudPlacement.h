#pragma once
// A HUD over `area` below its first `top` points, so the title bar above
// stays usable, also through later layout passes (a HUD otherwise stretches
// over its whole superview).

#include "platform/ui/Geometry.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix::utils {

inline void keepHudBelow(ui::ProgressHUD& hud, const ui::Rect& area, double top) {
  hud.fillsSuperview = false;
  hud.setFrame(ui::Rect(area.x(), area.y() + top, area.width(), area.height() - top));
}

}  // namespace parlix::utils
