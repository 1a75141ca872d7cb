// A table of 1,000 rows scrolled from top to bottom and back, once with
// swipeable rows (each with two utility buttons, coupled to a table showing
// a section index) and once with plain rows showing the same label. The
// swipeable rows put their content into a scroll view of their own; the
// difference is what that costs while rows come and go.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/Smoke.h"
#include "Utils/Views/JDTableViewCell.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace {

using namespace parlix;

// Even the smoke run's 30 rows make 30 * 64 = 1920 points of content, taller than the 568-point
// table, so it still scrolls.
const int kRows = bench::sized(1000, 30);
constexpr double kRowHeight = 64;
// Half a row, so a new row reaches the edge on every second step.
constexpr double kStep = 32;

// Feeds both benchmarks: only the cell class and its buttons depend on `swipeable_`, while the row
// count, index titles and label are the same, so they cancel out in the comparison.
class Source : public ui::TableViewDataSource {
 public:
  explicit Source(bool swipeable) : swipeable_(swipeable) {}
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return kRows; }
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override { return {"A", "B", "C"}; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override {
    auto cell = tv.dequeueReusableCell("row");
    if (!cell) {
      if (swipeable_) {
        auto jd = std::make_shared<JDTableViewCell>(ui::TableViewCellStyle::Default, "row");
        cell = jd;
      } else {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
      }
      auto label = std::make_shared<ui::Label>(ui::Rect(70, 20, 200, 24));
      // The tag is how the label is found again below when the cell comes back from the reuse
      // queue.
      label->setTag(1);
      cell->contentView()->addSubview(label);
    }
    // Null for plain rows. For swipeable ones this also runs on reused cells, so building the two
    // buttons is part of the cost of every row handed out.
    if (auto jd = std::dynamic_pointer_cast<JDTableViewCell>(cell)) {
      auto table = std::static_pointer_cast<ui::TableView>(tv.self());
      jd->setAppearanceWithBlock(
          [&] {
            jd->setContainingTableView(table);
            std::vector<ui::ButtonPtr> right;
            JDUtilityButtons::jd_addUtilityButtonWithColor(right, ui::Color::gray(), "提醒");
            JDUtilityButtons::jd_addUtilityButtonWithColor(right, ui::Color::redColor(), "删除");
            jd->setRightUtilityButtons(right);
          },
          false);
    }
    if (auto label = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(1))) {
      label->setText("会话 " + std::to_string(ip.row));
    }
    return cell;
  }

 private:
  bool swipeable_;
};

void scrollEndToEnd(benchmark::State& state, bool swipeable) {
  base::test::TaskEnvironment env;
  auto source = std::make_shared<Source>(swipeable);
  auto window = ui::Window::make();
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 568));
  table->setRowHeight(kRowHeight);
  table->setDataSource(source);
  window->addSubview(table);
  window->makeKeyAndVisible();
  // The first screenful of cells is built here, outside the timed loop.
  table->layoutIfNeeded();
  // The largest offset: 1000 * 64 - 568 = 63432.
  double bottom = kRows * kRowHeight - 568;
  for (auto _ : state) {
    // 63432 is not a multiple of 32, so the way down ends at 63424; the way up starts at 63432 and
    // ends at 8.
    for (double y = 0; y <= bottom; y += kStep) {
      table->setContentOffset(ui::Point{0, y});
      table->layoutIfNeeded();
    }
    for (double y = bottom; y >= 0; y -= kStep) {
      table->setContentOffset(ui::Point{0, y});
      table->layoutIfNeeded();
    }
    // Tasks posted while scrolling run inside the iteration that caused them, not in the next.
    env.runUntilIdle();
    benchmark::DoNotOptimize(table->visibleCells().size());
  }
}

void BM_ScrollPlainRows(benchmark::State& state) { scrollEndToEnd(state, false); }
void BM_ScrollSwipeableRows(benchmark::State& state) { scrollEndToEnd(state, true); }

BENCHMARK(BM_ScrollPlainRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollSwipeableRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
