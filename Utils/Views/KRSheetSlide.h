#pragma once
// The bottom sheets' motion: a panel rises from below the screen while the
// sheet behind it dims, and sinks again before the sheet goes. Main thread.

#include <functional>
#include <memory>

namespace parlix::ui {
class View;
}

namespace parlix::sheet_slide {

// `panel`, a subview of `sheet` placed just below its bottom, rises by its
// height while `sheet` dims to half black.
void slideIn(const std::shared_ptr<ui::View>& sheet, const std::shared_ptr<ui::View>& panel, double duration);
// `panel` sinks by its height while the dim clears; then `sheet` leaves its
// superview and `done` runs.
void slideOut(const std::shared_ptr<ui::View>& sheet, const std::shared_ptr<ui::View>& panel, double duration,
              std::function<void()> done = nullptr);

}  // namespace parlix::sheet_slide
