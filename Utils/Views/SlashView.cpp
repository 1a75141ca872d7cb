/*
 * Draws the diagonal on a clear background, so the view beneath stays visible.
 */
#include "Utils/Views/SlashView.h"

#include "platform/ui/GraphicsContext.h"

namespace parlix {

SlashView::SlashView() { setBackgroundColor(ui::Color::clear()); }

SlashView::SlashView(const ui::Rect& frame) : ui::View(frame) { setBackgroundColor(ui::Color::clear()); }

void SlashView::draw(ui::GraphicsContext& ctx, const ui::Rect&) {
  // Only the size is used; drawing starts at the view's own origin, wherever its parent places it.
  ui::Rect f = frame();
  ctx.setStrokeColor(kLineColor);
  ctx.moveTo(ui::Point{0, 0});
  ctx.lineTo(ui::Point{f.width(), f.height()});
  ctx.strokePath();
}

}  // namespace parlix
