// A topic page opened on a stored topic of 10 modules (8 groups each) and
// 300 feeds of every kind (0 to 9 pictures, texts of 1 to 15 lines with
// expressions, up to 10 likes and comments). Each iteration, in turn:
//  - the baseline: the stored reply's text parsed and the six records the
//    page shows first built from it;
//  - a new page pushed in a window until its table is drawn with those six
//    rows: the view, the stored reply read and shown, the first layout.
// Under the task environment the stored reply is also read on the test
// thread, so the measure counts that read too (it is off the main thread on
// a device): the ratio can only be lower there.
// The iteration time is the page's; "raw_ms" is the baseline's and "ratio"
// the page over the baseline (aim: 2 at most).

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "bench/TimelineBenchFeeds.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "discover/KRDiscoverSetup.h"
#include "discover/KRThemeViewController.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;
using json = nlohmann::json;
using Screen = KRThemeViewController;

constexpr int kModules = 10;
constexpr int kGroupsPerModule = 8;
constexpr int kFeeds = 300;
constexpr const char* kTopicId = "801";

using bench::member;
using bench::pictures;
using bench::secondsNow;
using bench::text;

json feedJson(int i) {
  json f = {{"id", std::to_string(100000 + i)},
            {"uid", "20001"},
            {"user", member(i)},
            {"group_id", std::to_string(600 + i % 40)},
            {"group", {{"gid", std::to_string(600 + i % 40)}, {"name", "群" + std::to_string(i % 40)}, {"cat1", 2}}},
            {"text", text(i, 1 + (i * 7) % 15)},
            {"created_at", test::usDate(base::Date::now().addingTimeInterval(-60.0 * (i + 1)))}};
  if (const int n = (i / 3) % 10) f["pic"] = pictures(n, i);
  bench::addLikesAndComments(f, i, (i * 3) % 11, (i * 5 + 2) % 11);
  return f;
}

// The stored topic reply as the service writes it.
std::string topicText() {
  json modules = json::array();
  for (int m = 0; m < kModules; ++m) {
    json groups = json::array();
    for (int g = 0; g < kGroupsPerModule; ++g) {
      const int gid = 600 + m * kGroupsPerModule + g;
      groups.push_back({{"gid", std::to_string(gid)}, {"name", "群组" + std::to_string(gid)}, {"cat1", 2}});
    }
    modules.push_back({{"id", std::to_string(m)}, {"pid", kTopicId}, {"type", "1"},
                       {"modulename", "模块" + std::to_string(m)}, {"groupInfo", groups}});
  }
  json own = json::array();
  for (int i = 0; i < kFeeds; ++i) own.push_back(feedJson(i));
  json result = {{"id", kTopicId},
                 {"themename", "周末去哪儿"},
                 {"moduleInfo", modules},
                 {"Dynamic", {{"modulename", "专题动态"}, {"feedData", own}}}};
  return json{{"apistatus", 1}, {"result", result}}.dump();
}

// A signed-in offline client whose short requests are recorded, not sent.
struct World {
  World() {
    EngineServices::resetForTesting();
    test::pointHostsAtAClosedPort();
    auto options = KorvaleEngine::Options::offline();
    options.internetReachable = [] { return true; };
    options.shortRequestSender = [this](const KorvaleEngine::ShortRequest& r, base::Error*) {
      sent.push_back(r);
      return true;
    };
    engine = KorvaleEngine::make(options);
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid("10001");
    engine->setGlobalDefaultConfig({{"limits", {{"comment", {{"max", 140}}}}}, {"variables", {{"timeline_cmt_count", 10}}}});
    auto me = std::make_shared<KRUserInfo>();
    me->setUserInfoByJsonDic({{"id", "10001"}, {"name", "我"}});
    engine->setUserInfo(me);
    KRScreenFactories::resetForTesting();
    installDiscoverScreens();
    window = ui::Window::make();
    window->makeKeyAndVisible();
  }
  ~World() {
    window->setRootViewController(nullptr);
    KRScreenFactories::resetForTesting();
    KorvaleEngine::purgeSharedInstance();
    EngineServices::resetForTesting();
    DeploymentSettings::reset();
  }
  std::shared_ptr<Screen> open() {
    KRScreenFactories::ThemeArgs args;
    args.themeid = kTopicId;
    auto page = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kTheme, args));
    window->setRootViewController(KRNavigationController::make(page));
    return page;
  }
  // The live requests stay unanswered: their pages go with their blocks.
  void forgetRequests() {
    for (const auto& r : sent) engine->removeOnAppServiceBlockForTag(r.tag);
    sent.clear();
  }

  base::test::ScopedSandbox sandbox;
  std::vector<KorvaleEngine::ShortRequest> sent;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<ui::Window> window;
};

void BM_RawParseThenStoredTopicPage(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  const std::string stored = topicText();
  // The address the page reads its stored reply under: the one it asks live.
  world.open();
  env.runUntilIdle();
  if (world.sent.empty()) {
    state.SkipWithError("the page asked nothing");
    return;
  }
  world.engine->saveCacheWithString(stored, world.sent.front().url + "?" + world.sent.front().params);
  world.window->setRootViewController(nullptr);
  world.forgetRequests();
  env.runUntilIdle();

  double rawTotal = 0, pageTotal = 0;
  size_t cells = 0;
  for (auto _ : state) {
    const double rawStart = secondsNow();
    {
      const json reply = base::json::parse(stored).value_or(json());
      const json& data = reply["result"]["Dynamic"]["feedData"];
      std::vector<std::shared_ptr<KRFeedInfo>> shown;
      for (size_t i = 0; i < Screen::kFirstFeeds && i < data.size(); ++i) {
        auto feed = std::make_shared<KRFeedInfo>();
        feed->setFeedInfoByDic(data[i]);
        shown.push_back(std::move(feed));
      }
      benchmark::DoNotOptimize(shown);
    }
    const double raw = secondsNow() - rawStart;

    const double pageStart = secondsNow();
    auto page = world.open();
    env.runUntilIdle();
    page->tableView->layoutIfNeeded();
    const double opened = secondsNow() - pageStart;

    cells = page->tableView->visibleCells().size();
    if (!page->feedInfos || page->feedInfos->size() != Screen::kFirstFeeds ||
        page->tableView->numberOfSections() != kModules + 1 || cells == 0) {
      state.SkipWithError("the stored topic was not shown");
      return;
    }
    state.SetIterationTime(opened);
    rawTotal += raw;
    pageTotal += opened;
    world.window->setRootViewController(nullptr);
    page.reset();
    world.forgetRequests();
    env.runUntilIdle();
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? pageTotal / rawTotal : 0;
  state.counters["cells"] = double(cells);
}
BENCHMARK(BM_RawParseThenStoredTopicPage)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(5))->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
