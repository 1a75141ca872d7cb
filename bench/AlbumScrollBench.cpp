// The picker's grid over an album of 2,000 photos: opened and scrolled from
// top to bottom a screen at a time (rows dequeued, each picture's thumbnail
// read from the library), against reading the same 2,000 thumbnails raw
// (file bytes, decoded, scaled to the 75-point square) in a loop.
//
// BM_RawAndGridInTurn runs both in every iteration, so a busy spell of the
// machine falls on both alike: the time is the grid's, "raw_ms" the raw
// read's, "ratio" grid over raw (it should stay within 1.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/Smoke.h"
#include "media/HNAssetPickerState.h"
#include "media/KRAssetViewController.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace {

using namespace parlix;

const int kPhotos = bench::sized(2000, 60);

struct World {
  World() {
    sys::PhotoLibrary::purgeSharedInstance();
    const std::string folder = sys::PhotoLibrary::shared().folder();
    base::file::createDirectories(folder);
    // Twenty distinct pictures, written round-robin under their own names.
    std::vector<base::Data> pictures;
    for (int i = 0; i < 20; ++i)
      pictures.push_back(ui::Image::withColor(ui::Color::rgba(i / 20.0, 0.4, 1 - i / 20.0), {160.0 + i, 120}, 1)
                             ->jpegData(0.8));
    for (int i = 0; i < kPhotos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i + 1);
      base::file::writeAtomically(folder + name, pictures[size_t(i) % pictures.size()]);
    }
    window = ui::Window::make();
    nav = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    env.runUntilIdle();
    saved.name = std::string(sys::PhotoLibrary::kSavedPhotosName);
    saved.type = sys::PhotoAssetsGroup::kTypeSavedPhotos;
  }
  ~World() {
    window->setRootViewController(nullptr);
    nav.reset();
    window.reset();
    env.runUntilIdle();
    sys::PhotoLibrary::purgeSharedInstance();
  }
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::NavigationController> nav;
  sys::PhotoAssetsGroup saved;
};

// Made on first use and kept for every benchmark; main drops it at the end,
// so that its sandbox goes with it.
World* g_world = nullptr;
World& world() {
  if (!g_world) g_world = new World();
  return *g_world;
}

// Opens a fresh grid (nothing read yet) and scrolls it from top to bottom;
// the number of rows laid out on the way.
size_t openAndScrollGrid(World& w) {
  auto state = HNAssetPickerState::make();
  auto grid = std::make_shared<KRAssetViewController>(state, w.saved);
  w.nav->pushViewController(grid, false);
  w.env.runUntilIdle();
  auto table = grid->tableView();
  table->layoutIfNeeded();
  const double page = table->bounds().height();
  const double end = table->contentSize().height - page;
  size_t rows = 0;
  for (double y = 0;; y += page) {
    table->setContentOffset({0, std::min(y, end)});
    table->layoutIfNeeded();
    rows += table->visibleCells().size();
    if (y >= end) break;
  }
  w.nav->popViewController(false);
  w.env.runUntilIdle();
  return grid->fetchedAssets().size() == size_t(kPhotos) ? rows : 0;
}

size_t readThumbnailsRaw() {
  size_t read = 0;
  for (const auto& asset : sys::PhotoLibrary::shared().assets()) {
    auto bytes = sys::PhotoLibrary::shared().originalData(asset);
    auto image = bytes ? ui::Image::fromData(*bytes) : nullptr;
    auto thumb = image ? image->scaledToSize({75, 75}, ui::ImageScaleMode::AspectFill) : nullptr;
    read += thumb != nullptr;
  }
  return read;
}

void BM_OpenAndScrollGrid(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(openAndScrollGrid(w));
}
BENCHMARK(BM_OpenAndScrollGrid)->Unit(benchmark::kMillisecond);

void BM_ReadThumbnailsRaw(benchmark::State& state) {
  world();
  for (auto _ : state) benchmark::DoNotOptimize(readThumbnailsRaw());
}
BENCHMARK(BM_ReadThumbnailsRaw)->Unit(benchmark::kMillisecond);

// Real time: the clock of the platform runs mock time under the task environment.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_RawAndGridInTurn(benchmark::State& state) {
  World& w = world();
  double gridTotal = 0, rawTotal = 0;
  for (auto _ : state) {
    const double rawStart = secondsNow();
    const size_t read = readThumbnailsRaw();
    const double raw = secondsNow() - rawStart;
    const double gridStart = secondsNow();
    const size_t rows = openAndScrollGrid(w);
    const double grid = secondsNow() - gridStart;
    if (read != size_t(kPhotos) || rows == 0) {
      state.SkipWithError("the album was not read whole");
      return;
    }
    state.SetIterationTime(grid);
    gridTotal += grid;
    rawTotal += raw;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? gridTotal / rawTotal : 0;
}
BENCHMARK(BM_RawAndGridInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return parlix::bench::runBenchmarks(argc, argv, [] { delete g_world; });
}
