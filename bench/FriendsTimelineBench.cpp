// The friends' timeline tab in a window, its friends' list set to 1,000
// feeds, each with three pictures, ten comments (the configured comment
// count, 10, shows them all) and up to ten likes, texts of 1 to 15 lines
// with expressions and addresses here and there, every text its own. Each
// iteration, in turn, on feeds no earlier iteration showed (so no layout is
// left over from one):
//  - the baseline: every text the rows must measure (feed texts at 14 pt
//    over 254, liker and comment lines at 13 pt over 238), its expressions
//    found by a raw scan and laid out with Pango directly ("raw_ms"), and
//    the same for the liked feed's texts after the like and after the
//    comment ("raw_row_ms"): what the like and the comment must lay out anew;
//  - the list shown (its first reload), then a feed in the middle of the
//    list takes a like and a comment, each shown at once and then confirmed
//    by a good reply, the table reloading as the screen does; then the table
//    scrolls from its top to its end a screen at a time.
// The iteration time is the like and the comment; "ratio" is that over
// "raw_row_ms". "show_scroll_ratio" is the first reload and the scroll, which
// lay every text out, over "raw_ms"; "lcs_ratio" the like, the comment and
// the scroll over "raw_ms", as this program reported before. "like_ms",
// "comment_ms", "scroll_ms" and "shown_ms" split the times; "heights_ms"
// times one pass of the row heights alone (every reload of the whole table
// asks each of them again), in no ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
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
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Text/KRExpressionParser.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "feeds/timelines/FriendsTimelineViewController.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;
using json = nlohmann::json;
using Cell = FeedTimelineCell2;
using Screen = FriendsTimelineViewController;
using bench::RawText;
using bench::secondsNow;

const int kFeeds = bench::sized(1000, 40);
constexpr int kPictures = 3;
constexpr int kComments = 10;
constexpr int kShownCount = 10;
// The feed that is liked and commented on.
const int kTarget = kFeeds / 2;
constexpr const char* kMe = "10001";
constexpr const char* kComment = "一起去吧[微笑]";

// Feed `i` of the list of round `round`: ids and texts its own.
json feedJson(int i, int round) {
  const int seed = i + round * kFeeds;
  json f = {{"id", std::to_string(100000 + seed)},
            {"uid", bench::member(i)["id"]},
            {"user", bench::member(i)},
            {"created_at", test::usDate(base::Date::now().addingTimeInterval(-60.0 * (i + 1)))},
            {"text", bench::text(seed, 1 + (i * 7) % 15)},
            {"pic", bench::pictures(kPictures, i)}};
  if (i % 5 == 2) f["geo"] = {{"address", "北京市海淀区" + std::to_string(i) + "号"}};
  bench::addLikesAndComments(f, seed, (i * 3) % (kShownCount + 1), kComments);
  return f;
}

// A text as a row measures it, before its expressions are found.
struct RowText {
  std::string text;
  double fontSize, width;
  bool parse;
};

struct List {
  std::vector<json> feeds;
  std::vector<RowText> texts;
};

void addRowTexts(const Screen::FeedPtr& record, std::vector<RowText>& out) {
  out.push_back({*record->text, Cell::kTextFontSize, Cell::kTextWidth, true});
  auto likes = Cell::subarrayWithOldArray(*record->likes());
  if (!likes.empty()) out.push_back({Cell::likeNamesText(likes).text, Cell::kCommentFontSize, Cell::kCommentWidth, false});
  for (const auto& c : Cell::subarrayWithOldArray(*record->comments()))
    out.push_back({Cell::commentText(*c).text, Cell::kCommentFontSize, Cell::kCommentWidth, true});
}

// The list of a round and every text its rows are measured by.
List makeList(int round) {
  List list;
  for (int i = 0; i < kFeeds; ++i) {
    list.feeds.push_back(feedJson(i, round));
    addRowTexts(test::feed(list.feeds.back()), list.texts);
  }
  return list;
}

// The floor of measuring `texts`: their expressions found by a raw scan,
// each laid out by Pango alone.
double rawLayouts(const std::vector<RowText>& texts, const bench::ExpressionNames& names) {
  std::vector<RawText> scanned;
  scanned.reserve(texts.size());
  for (const auto& t : texts) {
    if (!t.parse) {
      scanned.push_back({t.text, t.fontSize, t.width, {}});
      continue;
    }
    const double side = std::floor(t.fontSize + 4);
    const auto metrics = KRExpressionParser::placeholderMetrics({side + KRExpressionLabel::kPlaceholderExtraWidth, side});
    scanned.push_back(bench::rawScan(t.text, names, t.fontSize, t.width, metrics));
  }
  return bench::rawHeights(scanned);
}

// What the service answers a like and a comment of the signed-in user.
json likeReply(const std::string& feedId) {
  return {{"result", {{"id", "l-new"}, {"uid", kMe}, {"status_id", feedId}, {"user", test::user(kMe, "我")}}}};
}
json commentReply(const std::string& feedId) {
  return {{"result",
           {{"id", "c-new"}, {"uid", kMe}, {"status_id", feedId}, {"text", kComment}, {"user", test::user(kMe, "我")}}}};
}

// A signed-in offline client with the comment count configured, the guide seen.
struct World {
  World() {
    EngineServices::resetForTesting();
    // Whatever the screen asks goes to a closed local port.
    test::pointHostsAtAClosedPort();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid(kMe);
    engine->setGlobalDefaultConfig({{"variables", {{"timeline_cmt_count", kShownCount}}}});
    auto me = std::make_shared<KRUserInfo>();
    me->setUserInfoByJsonDic(test::user(kMe, "我"));
    engine->setUserInfo(me);
    KRUserGuideConfig::setNewGuideShowYES(Screen::kGuideKey);
    window = ui::Window::make();
    window->makeKeyAndVisible();
  }
  ~World() {
    window->setRootViewController(nullptr);
    KorvaleEngine::purgeSharedInstance();
    EngineServices::resetForTesting();
    DeploymentSettings::reset();
  }
  // A new friends' timeline on screen; its first page found no service.
  std::shared_ptr<Screen> open(base::test::TaskEnvironment& env) {
    auto screen = std::make_shared<Screen>();
    window->setRootViewController(KRNavigationController::make(screen));
    env.runUntilIdle();
    return screen;
  }

  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<ui::Window> window;
};

// The pop-up's like, then the service's good answer.
void like(Screen& screen, KorvaleEngine& engine, const Screen::FeedPtr& feed) {
  const int32_t tag = engine.getConnectTag();
  screen.comments->addMendaciousLike(tag, feed);
  screen.comments->likeAnswered(tag, feed, likeReply(*feed->feedId));
}

// A comment typed into the bar and sent, then the service's good answer.
void comment(Screen& screen, KorvaleEngine& engine, const Screen::FeedPtr& feed) {
  screen.comments->commentBar->growingTextView->setText(kComment);
  const int32_t tag = engine.getConnectTag();
  screen.comments->addMendaciousComment(tag);
  screen.comments->commentBar->clearText();
  screen.comments->commentAnswered(tag, feed, commentReply(*feed->feedId));
}

void BM_RawPangoThenFriendsLikeCommentScroll(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  const bench::ExpressionNames names;
  double rawTotal = 0, rawRowTotal = 0, likeTotal = 0, commentTotal = 0, scrollTotal = 0, heightsTotal = 0,
         shownTotal = 0;
  size_t texts = 0, distinct = 0;
  int round = 0;
  for (auto _ : state) {
    const List list = makeList(round++);
    texts = list.texts.size();
    std::set<std::string> different;
    for (const auto& t : list.texts) different.insert(t.text);
    distinct = different.size();
    auto screen = world.open(env);
    auto feeds = bench::records<Screen::FeedList>(list.feeds);
    // The liked feed's texts after the like and after the comment.
    std::vector<RowText> rowTexts;
    {
      json f = list.feeds[kTarget];
      const std::string id = f["id"];
      f["likes"].insert(f["likes"].begin(), likeReply(id)["result"]);
      f["likes_count"] = f["likes_count"].get<int>() + 1;
      addRowTexts(test::feed(f), rowTexts);
      f["comments"].push_back(commentReply(id)["result"]);
      f["comments_count"] = f["comments_count"].get<int>() + 1;
      addRowTexts(test::feed(f), rowTexts);
    }
    env.runUntilIdle();

    const double rawStart = secondsNow();
    benchmark::DoNotOptimize(rawLayouts(list.texts, names));
    const double rawRowStart = secondsNow();
    benchmark::DoNotOptimize(rawLayouts(rowTexts, names));
    const double rawEnd = secondsNow();

    // The list shown as a first page shows it, the target's row on screen.
    screen->friendFeedInfos = std::move(feeds);
    auto& table = *screen->friendTableView;
    const double shownStart = secondsNow();
    table.reloadData();
    table.layoutIfNeeded();
    const double shown = secondsNow() - shownStart;
    table.scrollToRowAtIndexPath({0, kTarget}, ui::TableViewScrollPosition::Top, false);
    table.layoutIfNeeded();
    auto feed = (*screen->friendFeedInfos)[kTarget];
    screen->rows->selectedFeedInfo = feed;
    const int likesBefore = feed->likeCount;

    const double likeStart = secondsNow();
    like(*screen, *world.engine, feed);
    const double liked = secondsNow();
    comment(*screen, *world.engine, feed);
    const double commented = secondsNow();
    const double scrollStart = commented;
    bench::scrollEndToEnd(table);
    const double scrolled = secondsNow();

    const auto& comments = *feed->comments();
    const bool kept = feed->isLiked && feed->likeCount == likesBefore + 1 && feed->likes()->front()->userId == kMe &&
                      feed->commentCount == kComments + 1 && comments.size() == size_t(kComments + 1) &&
                      comments.back()->commentId == "c-new";
    const auto shownCells = table.visibleCells();
    const bool atEnd = std::any_of(shownCells.begin(), shownCells.end(), [&table](const auto& c) {
      auto at = table.indexPathForCell(*c);
      return at && at->row == kFeeds - 1;
    });
    if (!kept || table.numberOfRowsInSection(0) != kFeeds || !atEnd) {
      state.SkipWithError("the like, the comment or the scroll did not happen");
      return;
    }
    // The heights alone, for where the reloads' time goes (not in the ratio).
    const double heightsStart = secondsNow();
    double sum = 0;
    for (const auto& f : *screen->friendFeedInfos)
      sum += screen->tableViewHeightForRowAtIndexPath(table, {0, int(&f - screen->friendFeedInfos->data())});
    benchmark::DoNotOptimize(sum);
    heightsTotal += secondsNow() - heightsStart;

    state.SetIterationTime(commented - likeStart);
    rawTotal += rawRowStart - rawStart;
    rawRowTotal += rawEnd - rawRowStart;
    likeTotal += liked - likeStart;
    commentTotal += commented - liked;
    scrollTotal += scrolled - scrollStart;
    shownTotal += shown;
    // Whatever the rows started (picture loads) ends before the next baseline.
    env.runUntilIdle();
  }
  const double n = double(state.iterations());
  state.counters["raw_ms"] = 1000 * rawTotal / n;
  state.counters["raw_row_ms"] = 1000 * rawRowTotal / n;
  state.counters["like_ms"] = 1000 * likeTotal / n;
  state.counters["comment_ms"] = 1000 * commentTotal / n;
  state.counters["scroll_ms"] = 1000 * scrollTotal / n;
  state.counters["heights_ms"] = 1000 * heightsTotal / n;
  state.counters["shown_ms"] = 1000 * shownTotal / n;
  state.counters["ratio"] = rawRowTotal > 0 ? (likeTotal + commentTotal) / rawRowTotal : 0;
  state.counters["show_scroll_ratio"] = rawTotal > 0 ? (shownTotal + scrollTotal) / rawTotal : 0;
  state.counters["lcs_ratio"] = rawTotal > 0 ? (likeTotal + commentTotal + scrollTotal) / rawTotal : 0;
  state.counters["texts"] = double(texts);
  state.counters["distinct_texts"] = double(distinct);
}
BENCHMARK(BM_RawPangoThenFriendsLikeCommentScroll)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(5))->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
