/*
 * Both motions shift the panel by its own height, read before the animation starts: a panel 200
 * high at y 480 rises to 280 and sinks back to 480. The shift is relative, so slideOut undoes
 * slideIn only while the height stays the same.
 */
#include "Utils/Views/KRSheetSlide.h"

#include "platform/ui/View.h"

namespace parlix::sheet_slide {

namespace {
void moveBy(ui::View& panel, double dy) {
  const ui::Rect f = panel.frame();
  panel.setFrame(ui::Rect(f.x(), f.y() + dy, f.width(), f.height()));
}
}  // namespace

void slideIn(const std::shared_ptr<ui::View>& sheet, const std::shared_ptr<ui::View>& panel, double duration) {
  const double height = panel->frame().height();
  ui::View::animate(duration, [sheet, panel, height] {
    sheet->setBackgroundColor(ui::Color::white(0, 0.5));
    moveBy(*panel, -height);
  });
}

void slideOut(const std::shared_ptr<ui::View>& sheet, const std::shared_ptr<ui::View>& panel, double duration,
              std::function<void()> done) {
  const double height = panel->frame().height();
  ui::View::animate(
      duration,
      [sheet, panel, height] {
        sheet->setBackgroundColor(ui::Color::clear());
        moveBy(*panel, height);
      },
      [sheet, done = std::move(done)](bool) {
        sheet->removeFromSuperview();
        if (done) done();
      });
}

}  // namespace parlix::sheet_slide
