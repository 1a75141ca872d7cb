/*
 * Moves scroll views and tables the way a finger would, by sending touches to the application
 * while mock time advances. Row methods build on one another: a text is resolved to an index path,
 * the row is scrolled into view, and then its cell is tapped or swiped. The scrolling methods
 * measure the visible area first and turn distances into strokes that start and end on screen.
 * dragByCode is the exception and calls the scroll view directly. A row that cannot be reached is
 * recorded as a test failure and also reported through the return value.
 */
#include "testing/ui/ScrollDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/base/Clock.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace parlix::uitest {

using namespace parlix::ui;

namespace scroll_driver {

// Mock time between two moves, about 60 a second. Together with the distance per step it sets the
// finger's speed.
constexpr double kStepSeconds = 0.016;
// Bounds the search loops, so a list that keeps growing cannot hang a test.
constexpr int kMaxScrolls = 200;

// Stamps the event with the current mock time. The same touch object is sent for the whole drag,
// with its phase and position changed between calls.
void send(const TouchPtr& t) {
  Event e;
  e.timestamp = base::Clock::uptime();
  e.allTouches = {t};
  Application::shared().sendEvent(e);
}

// The visible area of a scroll view (bounds less content inset) in content coordinates.
Rect visibleContent(const ScrollView& sv) { return sv.bounds().inset(sv.contentInset()); }

}  // namespace scroll_driver

// Goes from `from` to `to`, both in screen coordinates, in equal steps. With `rest` the finger
// pauses before lifting; without it the view may glide on, and the final settle waits for that.
void ScrollDriver::fingerDrag(Point from, Point to, int steps, bool rest) {
  auto& env = d_.env();
  auto t = std::make_shared<Touch>();
  t->phase = TouchPhase::Began;
  t->timestamp = base::Clock::uptime();
  t->windowLocation = from;
  t->previousWindowLocation = from;
  scroll_driver::send(t);
  env.runUntilIdle();
  // Read after the Began event has been delivered, since a new touch has no window of its own. The
  // moves are converted to that window's coordinates.
  auto w = t->window.lock();
  for (int i = 1; i <= steps; ++i) {
    env.advance(scroll_driver::kStepSeconds);
    // Runs from 1/steps to 1, so the last move lands exactly on `to`.
    double f = double(i) / steps;
    Point screen{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
    // Must come before the new location is stored, or the step would look like no movement.
    t->previousWindowLocation = t->windowLocation;
    t->windowLocation = w ? w->convertPointFromScreen(screen) : screen;
    t->phase = TouchPhase::Moved;
    t->timestamp = base::Clock::uptime();
    scroll_driver::send(t);
    env.runUntilIdle();
  }
  // A finger held still before lifting leaves no speed behind.
  if (rest) env.advance(0.2);
  // Lifting adds no movement: the previous and current locations are equal.
  t->previousWindowLocation = t->windowLocation;
  t->phase = TouchPhase::Ended;
  t->timestamp = base::Clock::uptime();
  scroll_driver::send(t);
  d_.settle();
}

// Gives the part of the view inside its insets, in screen coordinates. It works from the view's
// centre because the bounds move with the content. For a 568-point view centred at 284 with a top
// inset of 64, the area starts at 284 - 284 + 64 = 64.
bool ScrollDriver::onScreenArea(const ScrollViewPtr& sv, Rect& area) const {
  if (!sv || !sv->window()) {
    ADD_FAILURE() << "the scroll view is not on screen";
    return false;
  }
  Point c = UIDriver::screenCenterOf(*sv);
  Rect vis = scroll_driver::visibleContent(*sv);
  area = Rect(c.x - vis.width() / 2, c.y - sv->bounds().height() / 2 + sv->contentInset().top, vis.width(),
              vis.height());
  return true;
}

// A positive delta raises the content offset. Each stroke rests before lifting, so the distance is
// not stretched by a glide.
bool ScrollDriver::scrollBy(const ScrollViewPtr& sv, Point delta) {
  Rect area;
  if (!onScreenArea(sv, area)) return false;
  // No movement would be a tap.
  if (std::fabs(delta.x) < 0.5 && std::fabs(delta.y) < 0.5) return true;
  // Long moves take several strokes, each within the visible area.
  double maxX = std::max(20.0, area.width() * 0.7), maxY = std::max(20.0, area.height() * 0.7);
  // In an area 504 high a stroke may cover 352.8 points, so a move of 1000 takes three strokes of
  // about 333.
  int strokes = int(std::ceil(std::max(std::fabs(delta.x) / maxX, std::fabs(delta.y) / maxY)));
  strokes = std::max(strokes, 1);
  Point step{delta.x / strokes, delta.y / strokes};
  Point c = area.center();
  for (int i = 0; i < strokes; ++i) {
    // The finger moves against the content.
    fingerDrag({c.x + step.x / 2, c.y + step.y / 2}, {c.x - step.x / 2, c.y - step.y / 2}, 10, true);
  }
  return true;
}

// Lifts while still moving, so the content can glide past the dragged distance. The stroke is cut
// to stay 5 points inside the area: 800 points in an area 504 high become 494.
bool ScrollDriver::flick(const ScrollViewPtr& sv, Point delta) {
  Rect area;
  if (!onScreenArea(sv, area)) return false;
  Point c = area.center();
  Point half{std::clamp(delta.x / 2, -area.width() / 2 + 5, area.width() / 2 - 5),
             std::clamp(delta.y / 2, -area.height() / 2 + 5, area.height() / 2 - 5)};
  fingerDrag({c.x + half.x, c.y + half.y}, {c.x - half.x, c.y - half.y}, 4, false);
  return true;
}

void ScrollDriver::dragByCode(const ScrollViewPtr& sv, Point delta) {
  if (!sv) return;
  sv->beginDragging();
  constexpr int kSteps = 5;
  // Passes the running total, not the increment: a delta of 100 gives -20, -40 and so on to -100.
  for (int i = 1; i <= kSteps; ++i) sv->dragBy({-delta.x * i / kSteps, -delta.y * i / kSteps});
  sv->endDragging();
  d_.settle();
}

bool ScrollDriver::scrollToRow(const TableViewPtr& table, const IndexPath& ip) {
  if (!table || ip.section >= table->numberOfSections() || ip.row >= table->numberOfRowsInSection(ip.section) ||
      ip.section < 0 || ip.row < 0) {
    ADD_FAILURE() << "no row " << ip << " in the table";
    return false;
  }
  for (int i = 0; i < scroll_driver::kMaxScrolls; ++i) {
    // Measured again on each pass, as scrolling may change the layout.
    Rect row = table->rectForRowAtIndexPath(ip);
    Rect vis = scroll_driver::visibleContent(*table);
    // A pinned plain header covers the top of the list.
    double cover = table->style() == TableViewStyle::Plain ? table->rectForHeaderInSection(ip.section).height() : 0;
    double top = vis.minY() + cover;
    double dy = 0;
    // A row taller than the free space cannot fit, so its top is lined up instead.
    if (row.height() > vis.height() - cover) {
      dy = row.minY() - top;
    } else if (row.minY() < top) {
      dy = row.minY() - top;
    } else if (row.maxY() > vis.maxY()) {
      // Moves just far enough: with 0 to 504 visible, a row ending at 1848 needs 1344.
      dy = row.maxY() - vis.maxY();
    }
    // The same half point below which scrollBy does nothing, so a remainder that small counts as
    // arrived.
    if (std::fabs(dy) < 0.5) return table->cellForRowAtIndexPath(ip) != nullptr;
    double before = table->contentOffset().y;
    if (!scrollBy(table, {0, dy})) return false;
    // The list did not move, so further passes would not help.
    if (table->contentOffset().y == before) break;
  }
  ADD_FAILURE() << "row " << ip << " never came into view";
  return false;
}

// Searches each visible cell and its subviews for a text equal to the whole of `text`. A hidden
// view rules out everything inside it.
std::shared_ptr<TableViewCell> ScrollDriver::visibleCellShowing(const TableViewPtr& table, std::string_view text) {
  if (!table) return nullptr;
  std::function<bool(const View&)> shows = [&](const View& v) {
    if (v.isHidden()) return false;
    if (UIDriver::textOf(v) == text) return true;
    for (auto& s : v.subviews()) {
      if (shows(*s)) return true;
    }
    return false;
  };
  for (auto& cell : table->visibleCells()) {
    if (shows(*cell)) return cell;
  }
  return nullptr;
}

std::optional<IndexPath> ScrollDriver::scrollToRowShowing(const TableViewPtr& table, std::string_view text) {
  if (!table) return std::nullopt;
  auto found = [&]() -> std::optional<IndexPath> {
    if (auto cell = visibleCellShowing(table, text)) return table->indexPathForCell(*cell);
    return std::nullopt;
  };
  // A row already showing is used as it is, without going back to the top.
  if (auto ip = found()) {
    if (scrollToRow(table, *ip)) return ip;
    return std::nullopt;
  }
  // From the top, a screen at a time.
  scrollBy(table, {0, table->minimumContentOffset().y - table->contentOffset().y});
  for (int i = 0; i < scroll_driver::kMaxScrolls; ++i) {
    if (auto ip = found()) {
      if (scrollToRow(table, *ip)) return ip;
      return std::nullopt;
    }
    double before = table->contentOffset().y;
    // Steps of 80 percent overlap by a fifth, so a row cut off at the lower edge comes up again in
    // the next view.
    scrollBy(table, {0, scroll_driver::visibleContent(*table).height() * 0.8});
    if (table->contentOffset().y == before) break;
  }
  ADD_FAILURE() << "no row of the table shows \"" << text << "\"";
  return std::nullopt;
}

bool ScrollDriver::tapRow(const TableViewPtr& table, const IndexPath& ip) {
  if (!scrollToRow(table, ip)) return false;
  auto cell = table->cellForRowAtIndexPath(ip);
  return cell && d_.tap(cell);
}

bool ScrollDriver::tapRow(const TableViewPtr& table, std::string_view text) {
  auto ip = scrollToRowShowing(table, text);
  return ip && tapRow(table, *ip);
}

bool ScrollDriver::swipeToDelete(const TableViewPtr& table, const IndexPath& ip, bool confirm) {
  if (!scrollToRow(table, ip)) return false;
  auto cell = table->cellForRowAtIndexPath(ip);
  if (!cell) return false;
  Point c = UIDriver::screenCenterOf(*cell);
  double w = cell->bounds().width();
  // Travels left over half the cell's width: from 256 to 96 in a cell 320 wide at the screen's
  // left edge.
  fingerDrag({c.x + w * 0.3, c.y}, {c.x - w * 0.2, c.y}, 5, false);
  auto button = cell->deleteConfirmationButton();
  if (!button) {
    ADD_FAILURE() << "swiping row " << ip << " showed no delete button";
    return false;
  }
  // Without `confirm` the button is left showing for the test to inspect.
  return !confirm || d_.tap(button);
}

bool ScrollDriver::pullToRefresh(const ScrollViewPtr& sv) {
  Rect area;
  if (!onScreenArea(sv, area)) return false;
  // From the resting top, so the whole pull counts.
  if (sv->contentOffset().y > sv->minimumContentOffset().y) {
    scrollBy(sv, {0, sv->minimumContentOffset().y - sv->contentOffset().y});
  }
  // Pulls 35 points beyond the trigger distance, to leave a margin.
  double pull = PullToRefreshView::kTriggerDistance + 35;
  Point from{area.midX(), area.minY() + 20};
  fingerDrag(from, {from.x, from.y + pull}, 10, true);
  return true;
}

}  // namespace parlix::uitest
