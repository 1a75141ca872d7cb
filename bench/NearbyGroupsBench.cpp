// The nearby groups list taking 50 pages of 20 groups, each page's first
// place continuing the last place of the page before.
//
// BM_NearbyPagesInTurn: the screen appends each page (places read into
// records, a continued place joined to its section) and the list is laid out
// after each page, against reading the same pages with setGroupInfoByDic and
// laying out the same first screen of NewGroupCell rows directly. Both run
// in turn in every iteration: the time is the screen's, "raw_ms" the
// baseline's, "ratio" screen over baseline (aim: within 1.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "bench/OfflineEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Groups/NewGroupCell.h"
#include "data/KRMsgManager.h"
#include "nearby/groups/GroupNearbyNewViewController.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;

const int kPages = bench::sized(50, 3);
constexpr int kPerPlace = 10;
// Rows of the first screen laid out by the baseline.
constexpr int kFirstScreenRows = 6;

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

nlohmann::json place(int index, int page) {
  nlohmann::json groups = nlohmann::json::array();
  for (int i = 0; i < kPerPlace; ++i)
    groups.push_back({{"gid", std::to_string(500000 + page * 100 + index * 10 + i)},
                      {"name", "附近的群" + std::to_string(page) + "-" + std::to_string(i)},
                      {"intra", "一起来玩"},
                      {"cat1", 2},
                      {"members", 20 + i},
                      {"maxMembers", 200}});
  return {{"title", "地点" + std::to_string(index)}, {"distance", 1000 * (index + 1)}, {"groups", groups}};
}

// Page p: the place it continues, then a new one the next page continues.
std::vector<nlohmann::json> makePages() {
  std::vector<nlohmann::json> pages;
  for (int p = 0; p < kPages; ++p)
    pages.push_back({{"result", nlohmann::json::array({place(p, p), place(p + 1, p)})}});
  return pages;
}

void BM_NearbyPagesInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  // The pages come from the bench, not the network: the engine sends nothing.
  bench::useOfflineEngine();
  const std::vector<nlohmann::json> pages = makePages();

  auto screen = std::make_shared<GroupNearbyNewViewController>();
  auto window = ui::Window::make();
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  env.runUntilIdle();
  auto table = screen->nearbyTableView;

  // The baseline's rows, in a plain view of the list's size.
  auto bareHost = std::make_shared<ui::View>(table->frame());
  std::vector<std::shared_ptr<NewGroupCell>> bareCells;
  for (int i = 0; i < kFirstScreenRows; ++i) {
    auto cell = std::make_shared<NewGroupCell>();
    cell->setFrame({0, i * NewGroupCell::kHeight, table->frame().width(), NewGroupCell::kHeight});
    bareHost->addSubview(cell);
    bareCells.push_back(cell);
  }

  double screenTotal = 0;
  double rawTotal = 0;
  for (auto _ : state) {
    const double rawStart = secondsNow();
    std::vector<std::shared_ptr<KRGroupInfo>> places;
    for (const auto& page : pages) {
      for (const auto& item : page["result"]) {
        auto record = std::make_shared<KRGroupInfo>();
        record->setGroupInfoByDic(item);
        places.push_back(record);
      }
      const auto& first = places.front()->groupInfos;
      for (int i = 0; i < kFirstScreenRows && size_t(i) < first.size(); ++i) {
        bareCells[size_t(i)]->setIsHiddenAddress(true);
        bareCells[size_t(i)]->setGroupInfo(first[size_t(i)]);
        bareCells[size_t(i)]->layoutIfNeeded();
      }
    }
    benchmark::DoNotOptimize(places.data());
    const double raw = secondsNow() - rawStart;

    screen->nearby.bands.reset();
    screen->nearby.isOpen.clear();
    const double start = secondsNow();
    for (const auto& page : pages) {
      screen->appendNearbyPage(page);
      table->layoutIfNeeded();
    }
    const double took = secondsNow() - start;
    if (!screen->nearby.bands || screen->nearby.bands->size() != size_t(kPages + 1)) {
      state.SkipWithError("a place cut by a page did not stay one section");
      return;
    }
    state.SetIterationTime(took);
    screenTotal += took;
    rawTotal += raw;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? screenTotal / rawTotal : 0;
  window->setRootViewController(nullptr);
  KRMsgManager::purgeSharedInstance();
  KorvaleEngine::setSharedInstanceForTesting(nullptr);
}
BENCHMARK(BM_NearbyPagesInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
