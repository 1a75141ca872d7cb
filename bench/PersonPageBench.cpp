// A person's feed page in a window, its list set to 1,000 rows of every
// kind (text of 1 to 6 lines, one, two, three and nine pictures, shared
// links with and without a picture), three rows to a day. Each iteration,
// in turn:
//  - the baseline: every row's text at 14 pt over 211 laid out with Pango
//    directly, placeholders of the expressions already in place;
//  - the page reloads its table, taking every row's height from the cell's
//    class operation (no cell built to measure), and scrolls from its top
//    to its end a screen at a time.
// The iteration time is the reload and the scroll; "ratio" is that over the
// baseline ("raw_ms"). "reload_ms" and "scroll_ms" split it; "heights_ms"
// times one pass of the heights alone (not in the ratio).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/RawExpressionText.h"
#include "bench/Smoke.h"
#include "bench/TimelineBenchFeeds.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "feeds/timelines/PersonDynamicCell.h"
#include "feeds/timelines/PersonDynamicViewController.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;
using json = nlohmann::json;
using Cell = PersonDynamicCell;
using Page = PersonDynamicViewController;
using bench::RawText;
using bench::secondsNow;

const int kRows = bench::sized(1000, 30);
constexpr const char* kMe = "10001";
constexpr const char* kPerson = "20001";

// Row i's feed: its kind by i, three rows to a day.
json feedJson(int i) {
  json f = {{"id", std::to_string(100000 + i)},
            {"uid", kPerson},
            {"user", test::user(kPerson, "阿May")},
            {"created_at", test::usDate(base::Date::now().addingTimeInterval(-86400.0 * (i / 3) - 60.0 * (i % 3)))}};
  const std::string text = bench::text(i, 1 + (i * 7) % 6);
  switch (i % 8) {
    case 0: f["pic"] = bench::pictures(1, i); break;
    case 1: f["pic"] = bench::pictures(2, i); break;
    case 2: f["pic"] = bench::pictures(3, i); break;
    case 3: f["pic"] = bench::pictures(9, i); break;
    case 4:
      f["fflag"] = 4;
      f["text"] = test::shareBody("share", i % 16 == 4 ? "分享" : "", bench::sentence(i),
                                  i % 16 == 4 ? "http://i.example/p.png" : "");
      return f;
    default: break;
  }
  f["text"] = text;
  return f;
}

struct List {
  std::vector<json> feeds;
  std::vector<RawText> texts;
};

List makeList() {
  List list;
  for (int i = 0; i < kRows; ++i) {
    list.feeds.push_back(feedJson(i));
    auto record = test::feed(list.feeds.back());
    list.texts.push_back(bench::rawText(record->text.value_or(""), Cell::kTextFont, Cell::kTextWidth, true));
  }
  return list;
}

// A signed-in offline client looking at another person's page.
struct World {
  World() {
    EngineServices::resetForTesting();
    // Whatever the page asks goes to a closed local port.
    test::pointHostsAtAClosedPort();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid(kMe);
    window = ui::Window::make();
    window->makeKeyAndVisible();
  }
  ~World() {
    window->setRootViewController(nullptr);
    KorvaleEngine::purgeSharedInstance();
    EngineServices::resetForTesting();
    DeploymentSettings::reset();
  }
  std::shared_ptr<Page> open(base::test::TaskEnvironment& env) {
    auto page = std::make_shared<Page>();
    auto person = std::make_shared<KRUserInfo>();
    person->setUserInfoByJsonDic(test::user(kPerson, "阿May"));
    page->setUserInfo(person);
    window->setRootViewController(KRNavigationController::make(page));
    env.runUntilIdle();
    return page;
  }

  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<ui::Window> window;
};

void BM_RawPangoThenPersonPageScroll(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  const List list = makeList();
  double rawTotal = 0, reloadTotal = 0, scrollTotal = 0, heightsTotal = 0;
  for (auto _ : state) {
    auto page = world.open(env);
    auto feeds = bench::records<Page::FeedList>(list.feeds);

    const double rawStart = secondsNow();
    benchmark::DoNotOptimize(bench::rawHeights(list.texts));
    const double raw = secondsNow() - rawStart;

    page->feedInfos = std::move(feeds);
    page->nextCursor = Page::kNoMorePages;
    auto& table = *page->tableView;
    const double reloadStart = secondsNow();
    table.reloadData();
    table.layoutIfNeeded();
    const double reloaded = secondsNow();
    bench::scrollEndToEnd(table);
    const double scrolled = secondsNow();

    const auto shown = table.visibleCells();
    const bool atEnd = std::any_of(shown.begin(), shown.end(), [&table](const auto& c) {
      auto at = table.indexPathForCell(*c);
      return at && at->row == kRows - 1;
    });
    if (table.numberOfRowsInSection(0) != kRows || !atEnd) {
      state.SkipWithError("the page did not show the rows to the end");
      return;
    }
    const double heightsStart = secondsNow();
    double sum = 0;
    for (int r = 0; r < kRows; ++r) sum += page->tableViewHeightForRowAtIndexPath(table, {0, r});
    benchmark::DoNotOptimize(sum);
    heightsTotal += secondsNow() - heightsStart;

    state.SetIterationTime(scrolled - reloadStart);
    rawTotal += raw;
    reloadTotal += reloaded - reloadStart;
    scrollTotal += scrolled - reloaded;
    env.runUntilIdle();
  }
  const double n = double(state.iterations());
  state.counters["raw_ms"] = 1000 * rawTotal / n;
  state.counters["reload_ms"] = 1000 * reloadTotal / n;
  state.counters["scroll_ms"] = 1000 * scrollTotal / n;
  state.counters["heights_ms"] = 1000 * heightsTotal / n;
  state.counters["ratio"] = rawTotal > 0 ? (reloadTotal + scrollTotal) / rawTotal : 0;
}
BENCHMARK(BM_RawPangoThenPersonPageScroll)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(5))->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
