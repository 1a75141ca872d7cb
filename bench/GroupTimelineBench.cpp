// A stand-alone group timeline in a window, its feed list set to 1,000
// feeds of every kind (plain with 0 to 9 pictures, with a place, shared
// links, through-trains, activities, pinned), texts of 1 to 15 lines (some
// wrap) with expressions and addresses here and there, and up to N likes
// and comments (N the configured comment count, 10). Each iteration, in
// turn:
//  - the baseline: every text the rows must measure (feed texts at 14 pt
//    over 254, liker and comment lines at 13 pt over 238) laid out with
//    Pango directly, placeholders of the expressions already in place;
//  - the first reload of the list on a new screen (every row's height
//    through the row class, the first screen of cells made, filled and laid
//    out), then a second reload of the same list on the same screen.
// The iteration time is the first reload's; "raw_ms" is the baseline's,
// "ratio" first reload over baseline, "second_reload_ratio" the second
// reload over the same baseline. "heights_ms" times the row heights alone,
// after the reloads, to tell heights from cells.

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/RawExpressionText.h"
#include "bench/Smoke.h"
#include "bench/TimelineBenchFeeds.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Text/KRExpressionParser.h"
#include "feeds/GroupTimelineViewController2.h"
#include "platform/base/Text.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/PangoSupport.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;
using json = nlohmann::json;
using Cell = FeedTimelineCell2;
using Screen = GroupTimelineViewController2;

const int kFeeds = bench::sized(1000, 30);
constexpr int kPinned = 2;
constexpr int kShownCount = 10;

using bench::member;
using bench::pictures;
using bench::RawText;
using bench::rawText;
using bench::secondsNow;
using bench::sentence;
using bench::text;

// Feed `i` of the list and the text its row shows.
json feedJson(int i, std::string& shown) {
  const int lines = 1 + (i * 7) % 15;
  const std::string body = text(i, lines);
  json f = {{"id", std::to_string(100000 + i)},
            {"uid", "20001"},
            {"user", member(i)},
            {"group_id", "500"},
            {"created_at", test::usDate(base::Date::now().addingTimeInterval(-60.0 * (i + 1)))}};
  shown = body;
  switch (i % 8) {
    case 0:
    case 1:
      f["text"] = body;
      f["pic"] = pictures((i / 8) % 10, i);
      break;
    case 2:
      f["text"] = body;
      f["pic"] = pictures((i / 8) % 10, i);
      f["geo"] = {{"address", "北京市海淀区" + std::to_string(i) + "号"}};
      break;
    case 3: {
      const bool withPicture = i % 16 == 3;
      f["fflag"] = KRFeedInfo::kFlagShareLink;
      f["text"] =
          test::shareBody("link", body, "一篇文章" + std::to_string(i), withPicture ? "http://example.org/i.png" : "");
      break;
    }
    case 4: {
      json images = json::array();
      for (int k = 0; k < (i / 8) % 10; ++k) images.push_back("http://example.org/t" + std::to_string(k) + ".png");
      f["fflag"] = KRFeedInfo::kFlagShareLink;
      f["text"] = test::shareBody("direct_train", "直通车", "盟里的帖子", "", body, images);
      break;
    }
    case 5:
      f["fflag"] = KRFeedInfo::kFlagActivity;
      f["text"] = test::activityBody("周末爬山" + std::to_string(i), body, base::Date::now().addingTimeInterval(86400));
      f["geo"] = {{"address", "香山公园"}};
      break;
    default:
      f["text"] = body;
      break;
  }
  if (i < kPinned) f["istop"] = 1;
  bench::addLikesAndComments(f, i, (i * 3) % (kShownCount + 1), (i * 5 + 2) % (kShownCount + 1));
  return f;
}

struct List {
  std::vector<json> feeds;
  std::vector<RawText> texts;
};

// The list, and every text its rows are measured by: a pinned row is not
// measured, an activity shows no likers, and only the last N likes and
// comments are shown.
List makeList() {
  List list;
  for (int i = 0; i < kFeeds; ++i) {
    std::string shown;
    list.feeds.push_back(feedJson(i, shown));
    auto record = test::feed(list.feeds.back());
    if (record->isTop) continue;
    list.texts.push_back(rawText(shown, Cell::kTextFontSize, Cell::kTextWidth, true));
    if (record->fflag != KRFeedInfo::kFlagActivity) {
      auto likes = Cell::subarrayWithOldArray(*record->likes());
      if (!likes.empty())
        list.texts.push_back(
            rawText(Cell::likeNamesText(likes).text, Cell::kCommentFontSize, Cell::kCommentWidth, false));
    }
    for (const auto& c : Cell::subarrayWithOldArray(*record->comments()))
      list.texts.push_back(rawText(Cell::commentText(*c).text, Cell::kCommentFontSize, Cell::kCommentWidth, true));
  }
  return list;
}

// A signed-in offline client with the comment count configured.
struct World {
  World() {
    EngineServices::resetForTesting();
    // Whatever the screen asks goes to a closed local port.
    test::pointHostsAtAClosedPort();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid("10001");
    engine->setGlobalDefaultConfig({{"variables", {{"timeline_cmt_count", kShownCount}}}});
    auto me = std::make_shared<KRUserInfo>();
    me->setUserInfoByJsonDic({{"id", "10001"}, {"name", "我"}});
    engine->setUserInfo(me);
    window = ui::Window::make();
    window->makeKeyAndVisible();
  }
  ~World() {
    window->setRootViewController(nullptr);
    KorvaleEngine::purgeSharedInstance();
    EngineServices::resetForTesting();
    DeploymentSettings::reset();
  }
  // A new timeline on the group, on screen with an empty list.
  std::shared_ptr<Screen> open(base::test::TaskEnvironment& env) {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic({{"gid", "500"}, {"name", "登山队"}, {"role", KRGroupInfo::kRoleMember}});
    auto screen = Screen::init();
    screen->groupInfo = group;
    screen->timeLineType = Screen::kStandAlone;
    window->setRootViewController(KRNavigationController::make(screen));
    env.runUntilIdle();
    return screen;
  }

  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<ui::Window> window;
};

// One reload of the list the screen holds, timed.
double reload(ui::TableView& table) {
  const double start = secondsNow();
  table.reloadData();
  table.layoutIfNeeded();
  return secondsNow() - start;
}

void BM_RawPangoThenTimelineReload(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  const List list = makeList();
  double rawTotal = 0, firstTotal = 0, secondTotal = 0, heightsTotal = 0;
  size_t cells = 0;
  for (auto _ : state) {
    auto screen = world.open(env);
    auto feeds = bench::records<Screen::FeedList>(list.feeds);
    env.runUntilIdle();

    const double rawStart = secondsNow();
    benchmark::DoNotOptimize(bench::rawHeights(list.texts));
    const double raw = secondsNow() - rawStart;

    screen->feedInfos = std::move(feeds);
    auto& table = *screen->feedTableView;
    const double first = reload(table);
    cells = table.visibleCells().size();
    const double second = reload(table);
    const auto shown = table.visibleCells();
    const bool rowFilled = std::any_of(shown.begin(), shown.end(), [](const auto& c) {
      auto row = std::dynamic_pointer_cast<Cell>(c);
      return row && row->feedInfo() && !row->feedTextLabel->text().empty();
    });
    if (table.numberOfRowsInSection(0) != kFeeds || !rowFilled || shown.size() != cells) {
      state.SkipWithError("the list was not shown");
      return;
    }
    // The heights alone, for where the reload's time goes (not in the ratios).
    const double heightsStart = secondsNow();
    double sum = 0;
    for (const auto& feed : *screen->feedInfos)
      sum += feed->isTop ? Screen::kPinnedRowHeight : Cell::heightOfCellForFeedInfo(*feed, false, false);
    benchmark::DoNotOptimize(sum);
    heightsTotal += secondsNow() - heightsStart;
    state.SetIterationTime(first);
    rawTotal += raw;
    firstTotal += first;
    secondTotal += second;
    // Whatever the rows started (picture loads) ends before the next baseline.
    env.runUntilIdle();
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["second_ms"] = 1000 * secondTotal / double(state.iterations());
  state.counters["heights_ms"] = 1000 * heightsTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? firstTotal / rawTotal : 0;
  state.counters["second_reload_ratio"] = rawTotal > 0 ? secondTotal / rawTotal : 0;
  state.counters["texts"] = double(list.texts.size());
  state.counters["cells"] = double(cells);
}
BENCHMARK(BM_RawPangoThenTimelineReload)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(5))->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
