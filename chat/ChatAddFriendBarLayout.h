#pragma once
// The add-friend bar floats over the top of the chat's container; the message
// table starts below it while it shows, and goes back to the container's top
// once it is gone.
#include <algorithm>

#include "platform/ui/View.h"

namespace parlix::add_friend_bar {

// Same gap below the bar as above it.
inline constexpr double kGapBelow = 8;

// Top of the table in the container's space: below a bar that is on screen,
// otherwise the container's top.
inline double tableTop(const ui::View* bar, const ui::View& container) {
  if (!bar || !bar->superview()) return 0;
  return std::max(0.0, bar->frame().maxY() + kGapBelow - container.frame().y());
}

// Moves the table's top, keeping its bottom on the input bar; `overlay`
// (the cloud-expression layer) keeps the table's frame.
inline void fitTable(ui::View& table, ui::View* overlay, const ui::View* bar, const ui::View& container) {
  const ui::Rect f = table.frame();
  const double top = tableTop(bar, container);
  table.setFrame({f.x(), top, f.width(), std::max(0.0, f.maxY() - top)});
  if (overlay) overlay->setFrame(table.frame());
}

}  // namespace parlix::add_friend_bar
