#pragma once
// Driving scroll views, tables and pull-to-refresh the way a person does:
// dragging the content with a finger, scrolling until a row shows, tapping
// rows, swiping a row to delete it. Each call ends with the driver settled
// (main queue run, animations and decelerations finished on mock time).

#include <memory>
#include <optional>
#include <string_view>

#include "platform/ui/Geometry.h"
#include "platform/ui/IndexPath.h"
#include "testing/ui/UIDriver.h"

namespace parlix::ui {
class ScrollView;
class TableView;
class TableViewCell;
}  // namespace parlix::ui

namespace parlix::uitest {

using ScrollViewPtr = std::shared_ptr<ui::ScrollView>;
using TableViewPtr = std::shared_ptr<ui::TableView>;

class ScrollDriver {
 public:
  explicit ScrollDriver(UIDriver& driver) : d_(driver) {}

  // Moves the content by `delta` (positive y shows what lies further down)
  // with a finger that rests before lifting, so nothing flings on. Clamped
  // at the edges unless the view bounces. False when the view is not on screen.
  bool scrollBy(const ScrollViewPtr& scrollView, ui::Point delta);
  // A quick flick: the content keeps going after the finger lifts.
  bool flick(const ScrollViewPtr& scrollView, ui::Point delta);
  // The same without touches: the delegate calls a drag makes
  // (willBeginDragging, didScroll, willEndDragging, didEndDragging and, when
  // the content moves on, the deceleration), for views off screen.
  void dragByCode(const ScrollViewPtr& scrollView, ui::Point delta);

  // Scrolls (by dragging) until the row is wholly in view. False when it
  // does not exist or never comes into view.
  bool scrollToRow(const TableViewPtr& table, const ui::IndexPath& indexPath);
  // Scrolls until a row whose cell shows `text` is in view, searching the
  // table from the top. Its index path, or nothing.
  std::optional<ui::IndexPath> scrollToRowShowing(const TableViewPtr& table, std::string_view text);
  bool tapRow(const TableViewPtr& table, const ui::IndexPath& indexPath);
  bool tapRow(const TableViewPtr& table, std::string_view text);
  // Swipes the row to the left and, when `confirm`, taps the delete button.
  bool swipeToDelete(const TableViewPtr& table, const ui::IndexPath& indexPath, bool confirm = true);
  // Pulls the content down past the pull-to-refresh threshold and lets go.
  bool pullToRefresh(const ScrollViewPtr& scrollView);

  // The visible cell of the table that shows `text` (in any label), or null.
  static std::shared_ptr<ui::TableViewCell> visibleCellShowing(const TableViewPtr& table, std::string_view text);

 private:
  // A finger from `from` to `to` (screen points) in steps; `rest` holds it
  // still before lifting.
  void fingerDrag(ui::Point from, ui::Point to, int steps, bool rest);
  bool onScreenArea(const ScrollViewPtr& sv, ui::Rect& screenArea) const;

  UIDriver& d_;
};

}  // namespace parlix::uitest
