// One page of stored history above an open chat of a conversation of
// 100,000 messages, 5,000 of them already shown: the store's query, the
// check against the shown rows for repeated messages, the continuity test,
// and the insertion above the rows with the sum of the new rows' heights
// (real text layout). The baseline, run in turn within each iteration, is
// the same page query with plain SQLite plus measuring the same bodies;
// "ratio" is the screen's time over the baseline's.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "RawSqlite.h"
#include "StoredConversation.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Window.h"

namespace {

using namespace parlix;

const int kMessages = bench::sized(100000, 1000);
const int kShown = bench::sized(5000, 200);
constexpr int kPage = 20;
constexpr const char* kPeer = "20002";
constexpr double kTextWidth = bench::kBenchTextWidth;

std::string bodyOf(int i) { return bench::chatBodyOf(i, 3); }

struct World {
  World() {
    manager = bench::signInOffline(engine);
    bench::storeConversation(*manager, kPeer, kMessages, [](KRMsgItemInfo& m, int i) {
      m.msgType = KRMsgType::kText;
      m.setMsgBody(bodyOf(i));
      m.setSerMsgId("10001-20002-" + std::to_string(100000000ull * 30 + uint64_t(i)));
      m.setMsgSequece(i / 1000);
    });
    env.runUntilIdle();
    shown = manager->getLocalLatestMessagesForUserId(kPeer, kShown);
    window = ui::Window::make();
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    chat = ChatViewController::make(kPeer, std::string("Peer"), std::nullopt);
    nav->pushViewController(chat, false);
    env.runUntilIdle();
  }
  ~World() {
    window->setRootViewController(nullptr);
    chat.reset();
    nav.reset();
    window.reset();
    shown.clear();
    env.runUntilIdle();
    bench::signOut(engine, manager);
  }

  // The chat back at the 5,000 shown rows, scrolled to the last.
  void resetRows() {
    chat->allMessages = shown;
    chat->canLoadHistoryMessage = true;
    chat->tableView->reloadData();
    chat->scrollToLastLine();
    chat->tableView->layoutIfNeeded();
    env.runUntilIdle();
  }

  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<KRMsgManager> manager;
  std::vector<std::shared_ptr<KRMsgItemInfo>> shown;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ChatViewController> chat;
};

// Made on first use and kept for every benchmark; main drops it at the end,
// so that its sandbox goes with it.
World* g_world = nullptr;
World& world() {
  if (!g_world) g_world = new World();
  return *g_world;
}

// The store's own page query, read with plain SQLite, and the bodies measured.
double rawPageAndHeights(sqlite3* db, sqlite3_stmt* query, int64_t time, int64_t svr) {
  sqlite3_reset(query);
  sqlite3_bind_text(query, 1, kPeer, -1, SQLITE_STATIC);
  sqlite3_bind_int64(query, 2, time);
  sqlite3_bind_int64(query, 3, svr);
  sqlite3_bind_int(query, 4, kPage);
  const int body = [&] {
    for (int i = 0; i < sqlite3_column_count(query); ++i)
      if (std::string(sqlite3_column_name(query, i)) == "msg_body") return i;
    return 3;
  }();
  double total = 0;
  while (sqlite3_step(query) == SQLITE_ROW)
    total += KRExpressionLabel::heihtOfKRExpressionLabelWithTextHasMinHeight(bench::columnText(query, body), 16,
                                                                             kTextWidth);
  (void)db;
  return total;
}

void BM_LocalPageThenRaw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  World& w = world();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(w.manager->msgDataBase()->dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("the store could not be opened");
    return;
  }
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT * FROM msgTable WHERE peer_id=? and create_time<=? and new_svrID<? ORDER BY "
                     "create_time DESC, new_svrID DESC LIMIT ?",
                     -1, &query, nullptr);
  double screenTotal = 0, rawTotal = 0;
  const auto& anchor = w.shown.front();
  for (auto _ : state) {
    state.PauseTiming();
    w.resetRows();
    state.ResumeTiming();
    const auto screenStart = Clock::now();
    w.chat->getLocalMessage();
    w.env.runUntilIdle();
    const double screen = std::chrono::duration<double>(Clock::now() - screenStart).count();
    if (w.chat->allMessages.size() != size_t(kShown + kPage)) {
      state.SkipWithError("the page did not come in");
      break;
    }
    const auto rawStart = Clock::now();
    benchmark::DoNotOptimize(rawPageAndHeights(db, query, int64_t(anchor->createTime),
                                               int64_t(anchor->svrMsgIDNum)));
    const double raw = std::chrono::duration<double>(Clock::now() - rawStart).count();
    state.SetIterationTime(screen);
    screenTotal += screen;
    rawTotal += raw;
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  size_t distinct = 0;
  {
    std::set<std::string> bodies;
    for (const auto& m : w.chat->allMessages) bodies.insert(m->msgBody().value_or(""));
    distinct = bodies.size();
  }
  state.counters["rows"] = double(w.chat->allMessages.size());
  state.counters["distinct_bodies"] = double(distinct);
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? screenTotal / rawTotal : 0;
}
BENCHMARK(BM_LocalPageThenRaw)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20))->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return parlix::bench::runBenchmarks(argc, argv, [] { delete g_world; });
}
