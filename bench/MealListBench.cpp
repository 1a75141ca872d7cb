// The meal invitation list: 500 invitations, every other one with a
// postscript of one to four lines. Each iteration, in turn:
//  - the baseline: every invitation's text parsed as JSON, and the
//    postscripts at 13 pt over 208 laid out with Pango directly,
//    placeholders of the expressions already in place;
//  - a 320 x 568 table whose data source does what the list does (the
//    height from the row's class operation, rows dequeued and filled with
//    the feed, the invitation parsed afresh each time) reloads and scrolls
//    from its top to its end a screen at a time.
// The iteration time is the reload and the scroll; "ratio" is that over the
// baseline ("raw_ms"); "reload_ms" and "scroll_ms" split it. Not in the
// ratio: "heights_ms" times one pass of the heights alone, "fill_ms" the
// filling of one cell with every feed in turn (no layout).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "bench/RawExpressionText.h"
#include "bench/TimelineBenchFeeds.h"
#include "meals/RubMealViewCell.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace {

using namespace parlix;
using json = nlohmann::json;
using Cell = RubMealViewCell;
using bench::RawText;
using bench::secondsNow;

const int kRows = bench::sized(500, 30);
constexpr const char* kMe = "10001";
constexpr double kViewerLat = 39.9, kViewerLon = 116.4;

json feedJson(int i) {
  json meal = {{"topic", bench::sentence(i)},
               {"start_time", test::usDate(base::Date::now().addingTimeInterval(3600.0 * (i % 200)))},
               {"expense", i % 3},
               {"goal", i % 3},
               {"state", i % 7 == 0 ? 9 : 6},
               {"user_score", 60 + i % 40},
               {"status_comment_count", i % 13}};
  if (i % 2 == 0) meal["extraDesc"] = bench::text(i, 1 + i % 4);
  const std::string uid = std::to_string(20000 + i);
  json user = test::user(uid, "主人" + std::to_string(i));
  user["gender"] = i % 2 ? "m" : "f";
  user["birthday"] = std::to_string(1970 + i % 30) + "-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 9);
  return {{"id", std::to_string(100000 + i)},
          {"fflag", 6},
          {"uid", uid},
          {"user", user},
          {"text", meal.dump()},
          {"likes_count", i % 11},
          {"props", {{"poiGeo", {{"region", "朝阳区"}}}}},
          {"geo", {{"address", "三里屯" + std::to_string(i)}, {"latitude", 39.8 + 0.001 * i}, {"longitude", 116.3}}}};
}

// What the list does with its rows.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  std::vector<std::shared_ptr<KRFeedInfo>> feeds;
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(feeds.size()); }
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& at) override {
    return Cell::heightOfCellForFeedInfo(feeds[size_t(at.row)]);
  }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& at) override {
    auto cell = std::dynamic_pointer_cast<Cell>(table.dequeueReusableCell(std::string(Cell::kReuseIdentifier), at));
    cell->setUserCurrentLocation(kViewerLat, kViewerLon);
    cell->setFeedInfo(feeds[size_t(at.row)]);
    return cell;
  }
};

struct World {
  World() {
    EngineServices::resetForTesting();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid(kMe);
    auto me = std::make_shared<KRUserInfo>();
    me->uid = kMe;
    engine->setUserInfo(me);
    window = ui::Window::make();
    window->makeKeyAndVisible();
  }
  ~World() {
    KorvaleEngine::purgeSharedInstance();
    EngineServices::resetForTesting();
  }
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<ui::Window> window;
};

void BM_RawPangoThenMealListScroll(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  std::vector<std::string> texts;
  std::vector<RawText> postscripts;
  auto rows = std::make_shared<Rows>();
  for (int i = 0; i < kRows; ++i) {
    rows->feeds.push_back(test::feed(feedJson(i)));
    texts.push_back(*rows->feeds.back()->text);
    auto parsed = base::json::parse(texts.back()).value_or(json());
    if (parsed.contains("extraDesc"))
      postscripts.push_back(bench::rawText(parsed["extraDesc"].get<std::string>(), Cell::kPostscriptFontSize,
                                           Cell::kPostscriptWidth, true));
  }
  Cell::registerInterface();
  double rawTotal = 0, reloadTotal = 0, scrollTotal = 0, heightsTotal = 0, fillTotal = 0;
  auto lone = Cell::make();
  for (auto _ : state) {
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 568), ui::TableViewStyle::Plain);
    table->registerInterface(std::string(Cell::kInterfaceName), std::string(Cell::kReuseIdentifier));
    table->setDataSource(rows);
    table->setDelegate(rows);
    world.window->addSubview(table);

    const double rawStart = secondsNow();
    size_t keys = 0;
    for (const auto& text : texts) keys += base::json::parse(text).value_or(json()).size();
    benchmark::DoNotOptimize(keys);
    benchmark::DoNotOptimize(bench::rawHeights(postscripts));
    const double raw = secondsNow() - rawStart;

    const double reloadStart = secondsNow();
    table->reloadData();
    table->layoutIfNeeded();
    const double reloaded = secondsNow();
    bench::scrollEndToEnd(*table);
    const double scrolled = secondsNow();

    const auto shown = table->visibleCells();
    const bool atEnd = std::any_of(shown.begin(), shown.end(), [&table](const auto& c) {
      auto at = table->indexPathForCell(*c);
      return at && at->row == kRows - 1;
    });
    if (table->numberOfRowsInSection(0) != kRows || !atEnd) {
      state.SkipWithError("the list did not show the rows to the end");
      return;
    }
    const double heightsStart = secondsNow();
    double sum = 0;
    for (const auto& feed : rows->feeds) sum += Cell::heightOfCellForFeedInfo(feed);
    benchmark::DoNotOptimize(sum);
    const double fillStart = secondsNow();
    for (const auto& feed : rows->feeds) {
      lone->setUserCurrentLocation(kViewerLat, kViewerLon);
      lone->setFeedInfo(feed);
    }
    heightsTotal += fillStart - heightsStart;
    fillTotal += secondsNow() - fillStart;

    state.SetIterationTime(scrolled - reloadStart);
    rawTotal += raw;
    reloadTotal += reloaded - reloadStart;
    scrollTotal += scrolled - reloaded;
    table->removeFromSuperview();
    env.runUntilIdle();
  }
  const double n = double(state.iterations());
  state.counters["raw_ms"] = 1000 * rawTotal / n;
  state.counters["reload_ms"] = 1000 * reloadTotal / n;
  state.counters["scroll_ms"] = 1000 * scrollTotal / n;
  state.counters["heights_ms"] = 1000 * heightsTotal / n;
  state.counters["fill_ms"] = 1000 * fillTotal / n;
  state.counters["ratio"] = rawTotal > 0 ? (reloadTotal + scrollTotal) / rawTotal : 0;
}
BENCHMARK(BM_RawPangoThenMealListScroll)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(5))->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
