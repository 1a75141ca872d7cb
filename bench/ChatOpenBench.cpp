// Opening the chat of a conversation of 100,000 stored messages: the screen
// pushed in a window, the first page of 20 read, every row height measured
// with the real text layout (Chinese and Latin texts of one to six lines,
// some with expressions, some system events) and the visible cells
// configured. The baseline is the same 20-message query plus measuring the
// same bodies with the text layout directly; BM_QueryThenOpenInTurn runs
// both in every iteration and gives the ratio. A second layout of the opened
// chat (reload, then scrolling through the rows) shows what the screen's
// per-message caches (heights, bubble labels and sizes, header texts) save;
// the same with those dropped first is measured beside it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "StoredConversation.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "chat/ChatViewController.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Window.h"

namespace {

using namespace parlix;

// PARLIX_BENCH_MESSAGES sets the stored conversation's size.
const int kMessages = bench::messagesSetting(100000, 500);
constexpr const char* kPeer = "20002";
constexpr double kTextWidth = bench::kBenchTextWidth;

std::string bodyOf(int i) { return bench::chatBodyOf(i, 6); }

// One signed-in account with the conversation stored, shared by every benchmark.
struct World {
  World() {
    manager = bench::signInOffline(engine);
    bench::storeConversation(*manager, kPeer, kMessages, [](KRMsgItemInfo& m, int i) {
      if (i % 7 == 3) {
        m.msgType = KRMsgType::kSystemLine;
        m.setMsgBody(nlohmann::json({{"id", KRMsgType::kSystemLine},
                                     {"body", {{"description", "张三 修改了群名称为 " + std::to_string(i)}}}})
                         .dump());
      } else {
        m.msgType = KRMsgType::kText;
        m.setMsgBody(bodyOf(i));
      }
    });
    env.runUntilIdle();
    window = ui::Window::make();
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    env.runUntilIdle();
  }
  ~World() {
    window->setRootViewController(nullptr);
    nav.reset();
    window.reset();
    env.runUntilIdle();
    bench::signOut(engine, manager);
  }

  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<KRMsgManager> manager;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<KRNavigationController> nav;
};

// Made on first use and kept for every benchmark; main drops it at the end,
// so that its sandbox goes with it.
World* g_world = nullptr;
World& world() {
  if (!g_world) g_world = new World();
  return *g_world;
}

std::shared_ptr<ChatViewController> pushChat(World& w) {
  auto chat = ChatViewController::make(kPeer, std::string("Peer"), std::nullopt);
  w.nav->pushViewController(chat, false);
  w.window->layoutIfNeeded();
  chat->tableView->layoutIfNeeded();
  return chat;
}

void BM_OpenChat(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto chat = pushChat(w);
    benchmark::DoNotOptimize(chat->tableView->visibleCells().size());
    state.PauseTiming();
    w.nav->popViewController(false);
    w.env.runUntilIdle();
    chat.reset();
    state.ResumeTiming();
  }
}

// The 20-message query and the bodies measured with the text layout directly.
double queryAndMeasure(World& w) {
  auto page = w.manager->getLocalLatestMessagesForUserId(kPeer, 20);
  double total = 0;
  for (const auto& m : page) {
    if (m->msgType == KRMsgType::kText) {
      total += KRExpressionLabel::heihtOfKRExpressionLabelWithTextHasMinHeight(m->msgBody().value_or(""), 16,
                                                                               kTextWidth);
    } else {
      auto& label = KRExpressionLabel::shareInstance();
      label.setFont(ui::Font::systemFont(11));
      label.setText(m->composeSystemMsgBody().value_or(""));
      total += label.sizeThatFits({kTextWidth, 1e9}).height;
    }
  }
  return total;
}

void BM_QueryAndMeasureBaseline(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(queryAndMeasure(w));
}

// Both in turn within each iteration, so that a busy spell of the machine
// falls on both alike: the time is the opening's, "baseline_ms" the query and
// measure's, "ratio" opening over baseline.
void BM_QueryThenOpenInTurn(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  World& w = world();
  double openTotal = 0, baselineTotal = 0;
  for (auto _ : state) {
    const auto baselineStart = Clock::now();
    benchmark::DoNotOptimize(queryAndMeasure(w));
    const double baseline = std::chrono::duration<double>(Clock::now() - baselineStart).count();
    const auto openStart = Clock::now();
    auto chat = pushChat(w);
    benchmark::DoNotOptimize(chat->tableView->visibleCells().size());
    const double open = std::chrono::duration<double>(Clock::now() - openStart).count();
    w.nav->popViewController(false);
    w.env.runUntilIdle();
    chat.reset();
    state.SetIterationTime(open);
    openTotal += open;
    baselineTotal += baseline;
  }
  state.counters["baseline_ms"] = 1000 * baselineTotal / double(state.iterations());
  state.counters["ratio"] = baselineTotal > 0 ? openTotal / baselineTotal : 0;
  state.counters["messages"] = double(kMessages);
  std::set<std::string> bodies;
  const auto page = w.manager->getLocalLatestMessagesForUserId(kPeer, 20);
  for (const auto& m : page) bodies.insert(m->msgBody().value_or(""));
  state.counters["rows"] = double(page.size());
  state.counters["distinct_bodies"] = double(bodies.size());
}

// The second layout of the open chat; with `dropHeights` every row's cached
// height and drawing are dropped first (what the caches save).
void secondLayout(benchmark::State& state, bool dropHeights) {
  World& w = world();
  auto chat = pushChat(w);
  for (auto _ : state) {
    if (dropHeights)
      for (int row = 0; row < static_cast<int>(chat->allMessages.size()); ++row)
        chat->clearMsgHeightWithIndexPath(ui::IndexPath{0, row});
    chat->tableView->reloadData();
    chat->tableView->setContentOffset({0, 0});
    chat->tableView->layoutIfNeeded();
    chat->scrollToLastLine();
    chat->tableView->layoutIfNeeded();
    benchmark::DoNotOptimize(chat->tableView->visibleCells().size());
    // The layout passes and log lines the views queued run outside the
    // timing, as after an open; left queued they would pile up.
    state.PauseTiming();
    w.env.runUntilIdle();
    state.ResumeTiming();
  }
  w.nav->popViewController(false);
  w.env.runUntilIdle();
}

BENCHMARK(BM_OpenChat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryAndMeasureBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryThenOpenInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_SecondLayoutOfTheSameRows(benchmark::State& state) { secondLayout(state, false); }
void BM_SecondLayoutWithoutHeightCache(benchmark::State& state) { secondLayout(state, true); }

BENCHMARK(BM_SecondLayoutOfTheSameRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondLayoutWithoutHeightCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return parlix::bench::runBenchmarks(argc, argv, [] { delete g_world; });
}
