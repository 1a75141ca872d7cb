// The place picker dragged around a neighbourhood: 200 map moves, each past
// the reload threshold, each answered with a page of 20 places (the service's
// reply, through the engine) and an address for the new centre.
//
// BM_BareAndPickerMovesInTurn: in every iteration, first a bare map view and
// table doing the same work by hand (the old marker removed and a new one
// added and selected, the reply's text parsed, the rows replaced and the
// table reloaded and laid out), then the picker taking the same moves through
// its own path (region change, threshold check, request, reply, list reload,
// address lookup, marker replaced). The
// time is the picker's, "bare_ms" the baseline's, "ratio" picker over bare
// (aimed at 2 or less). "markers" is the map's marker count at the end: it
// stays at one however many moves ran, as markers are replaced.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "bench/OfflineEngine.h"
#include "Utils/Views/LocationInfoCell.h"
#include "data/KRMsgManager.h"
#include "nearby/places/LocationSelectViewController.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/geo/Geocoder.h"
#include "platform/map/MapView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;

const int kMoves = bench::sized(200, 4);
constexpr int kPlaces = 20;
// Two centres further apart than the reload threshold, taken in turn.
constexpr geo::Coordinate kHere{39.9960, 116.4700};
constexpr geo::Coordinate kThere{40.0060, 116.4800};

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The service's reply with the page of places around `at`.
std::string replyAround(geo::Coordinate at) {
  nlohmann::json page = nlohmann::json::array();
  for (int i = 0; i < kPlaces; ++i)
    page.push_back({{"poiid", "B" + std::to_string(i)},
                    {"title", "望京小店" + std::to_string(i)},
                    {"address", "北京市朝阳区望京街" + std::to_string(i) + "号"},
                    {"distance", 100 * i},
                    {"lat", at.latitude + i * 0.0001},
                    {"lon", at.longitude}});
  return nlohmann::json({{"apistatus", 1}, {"result", {{"pois", page}}}}).dump();
}

// The reply read as the floor must: parsed once, its places moved out.
std::vector<nlohmann::json> placesOf(const std::string& reply) {
  std::vector<nlohmann::json> rows;
  auto parsed = base::json::parse(reply);
  if (!parsed) return rows;
  auto result = parsed->find("result");
  if (result == parsed->end() || !result->is_object()) return rows;
  auto pois = result->find("pois");
  if (pois == result->end() || !pois->is_array()) return rows;
  for (auto& place : *pois) rows.push_back(std::move(place));
  return rows;
}

// The same rows the picker shows, from the same cell, with nothing else.
class BareRows : public ui::TableViewDataSource {
 public:
  std::vector<nlohmann::json> rows;
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(rows.size()); }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override {
    auto cell = std::dynamic_pointer_cast<LocationInfoCell>(
        table.dequeueReusableCell(std::string(LocationInfoCell::kReuseIdentifier)));
    if (!cell) cell = LocationInfoCell::make();
    const auto& place = rows[size_t(ip.row)];
    cell->titleLabel->setText(base::json::stringForKey(place, "title"));
    cell->detailLabel->setText(base::json::stringForKey(place, "address"));
    cell->distanceLabel->setText(std::to_string(base::json::int64ForKey(place, "distance")));
    return cell;
  }
};

void BM_BareAndPickerMovesInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  // The places come from the bench, not the network: each request is
  // answered with the page around the centre it asks about.
  const std::string replies[] = {replyAround(kHere), replyAround(kThere)};
  int requests = 0;
  bench::useAnsweringEngine([&](const KorvaleEngine::ShortRequest& request) {
    ++requests;
    const std::string asked = request.url + "?" + request.params;
    return asked.find("latitude=40.006") != std::string::npos ? replies[1] : replies[0];
  });
  geo::Geocoder::resetForTesting();
  geo::Geocoder::setReplyDelayForTesting(0.01);
  for (geo::Coordinate at : {kHere, kThere})
    geo::Geocoder::setPlacemarksForTesting(at, {{std::string("北京市"), std::string("望京"), std::string("望京"), std::string("北京市望京")}});

  // The bare map and table, on a screen of their own.
  auto bareScreen = std::make_shared<ui::ViewController>();
  auto bareWindow = ui::Window::make();
  bareWindow->setRootViewController(bareScreen);
  bareWindow->makeKeyAndVisible();
  auto bareMap = std::make_shared<map::MapView>(ui::Rect(0, 64, 320, 250));
  auto bareTable = std::make_shared<ui::TableView>(ui::Rect(0, 314, 320, 254));
  auto bareRows = std::make_shared<BareRows>();
  bareTable->setDataSource(bareRows);
  bareScreen->view()->addSubview(bareMap);
  bareScreen->view()->addSubview(bareTable);

  // The picker, past its first fix.
  KRScreenFactories::LocationSelectArgs args;
  args.location = {kHere.latitude, kHere.longitude};
  auto picker = std::make_shared<LocationSelectViewController>();
  picker->setArgs(args);
  auto window = ui::Window::make();
  window->setRootViewController(picker);
  window->makeKeyAndVisible();
  env.runUntilIdle();
  picker->iloadfirst = 2;
  picker->currentLocation = kHere;

  double pickerTotal = 0, bareTotal = 0;
  for (auto _ : state) {
    const double bareStart = secondsNow();
    std::vector<map::AnnotationPtr> marks;
    for (int move = 0; move < kMoves; ++move) {
      const geo::Coordinate at = move % 2 ? kHere : kThere;
      bareMap->setCenterCoordinate(at, false);
      env.runUntilIdle();
      bareMap->removeAnnotations(marks);
      auto mark = std::make_shared<map::PointAnnotation>();
      mark->setCoordinate(at);
      mark->setTitle("位置信息");
      marks = {mark};
      bareMap->addAnnotation(mark);
      bareMap->selectAnnotation(mark, false);
      bareRows->rows.clear();
      bareTable->reloadData();
      bareRows->rows = placesOf(replies[move % 2 ? 0 : 1]);
      bareTable->reloadData();
      bareTable->layoutIfNeeded();
    }
    const double bare = secondsNow() - bareStart;

    const double start = secondsNow();
    for (int move = 0; move < kMoves; ++move) {
      const geo::Coordinate at = move % 2 ? kHere : kThere;
      picker->mapView->setCenterCoordinate(at, false);
      env.runUntilIdle();
      env.advance(0.01);
      picker->tableView->layoutIfNeeded();
    }
    const double took = secondsNow() - start;
    if (picker->mapView->annotations().size() != 1 || picker->pois.size() != size_t(kPlaces) ||
        requests < kMoves) {
      state.SkipWithError("the picker did not follow the moves");
      return;
    }
    state.SetIterationTime(took);
    pickerTotal += took;
    bareTotal += bare;
  }
  state.counters["bare_ms"] = 1000 * bareTotal / double(state.iterations());
  state.counters["ratio"] = bareTotal > 0 ? pickerTotal / bareTotal : 0;
  state.counters["markers"] = double(picker->mapView->annotations().size());
  state.counters["requests"] = double(requests) / double(state.iterations());
  window->setRootViewController(nullptr);
  bareWindow->setRootViewController(nullptr);
  env.runUntilIdle();
  KRMsgManager::purgeSharedInstance();
  KorvaleEngine::purgeSharedInstance();
}
BENCHMARK(BM_BareAndPickerMovesInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
