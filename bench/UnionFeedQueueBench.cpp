// A union picture feed of nine 3000 × 2000 pictures: written to the account's
// queue at full quality on the background queue, read back and re-encoded at
// 0.4 for the uploads (each answered at once) and sent, against encoding the
// same nine pictures at 1.0 and at 0.4 in memory.
//
// BM_MemoryAndQueueInTurn runs both in every iteration, so a busy spell of the
// machine falls on both alike: the time is the queue's, "memory_ms" the
// in-memory encoding's, "ratio" queue over memory (aim: within 1.3).

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/Date.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "unions/feed/UnionFeedPictureQueue.h"

namespace {

using namespace parlix;

const int kPictures = bench::sized(9, 3);

struct World {
  World() {
    base::markMainThread();
    EngineServices::resetForTesting();
    auto options = KorvaleEngine::Options::offline();
    options.shortRequestSender = [this](const KorvaleEngine::ShortRequest& r, base::Error*) {
      sent.push_back(r);
      return true;
    };
    options.internetReachable = [] { return true; };
    engine = KorvaleEngine::make(options);
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid("100001");
    // Photo-like content: a gradient with a pattern, so the encoder has work.
    for (int i = 0; i < kPictures; ++i) {
      auto base = ui::Image::withColor(ui::Color::rgba(0.1 * i, 0.6, 0.3, 1), {3000, 2000}, 1);
      auto tile = ui::Image::withColor(ui::Color::rgba(0.9, 0.2 * i / 2.0, 0.7, 1), {150, 100}, 1);
      std::vector<std::shared_ptr<ui::Image>> tiles(12, tile);
      tiles.insert(tiles.begin(), base);
      pictures.push_back(ui::Image::grid(tiles, {3000, 2000}, 4));
    }
  }
  ~World() {
    engine.reset();
    KorvaleEngine::purgeSharedInstance();
    EngineServices::resetForTesting();
  }
  base::test::ScopedSandbox sandbox;
  std::vector<KorvaleEngine::ShortRequest> sent;
  std::shared_ptr<KorvaleEngine> engine;
  std::vector<std::shared_ptr<ui::Image>> pictures;
  double second = 1700000000;
};

// Made on first use and kept for every benchmark; main drops it at the end,
// so that its sandbox goes with it.
World* g_world = nullptr;
World& world() {
  if (!g_world) g_world = new World();
  return *g_world;
}

// Runs the main queue until `done` holds; false after a minute.
bool runUntil(const std::function<bool()>& done) { return base::MainQueue::shared().runFor(60, done); }

void answer(World& w, const KorvaleEngine::ShortRequest& r, const nlohmann::json& result) {
  w.engine->onShortResponse(nullptr, base::json::write({{"apistatus", 1}, {"result", result}}), r.tag, std::nullopt);
}

// The whole queue path of one feed on real threads: written side by side,
// read back and re-encoded side by side, uploads answered as they come, the
// batch answered; the bytes uploaded, 0 when it did not end well.
size_t sendThroughQueue(World& w) {
  w.sent.clear();
  auto feed = std::make_shared<KRFeedInfo>();
  feed->groupId = "u9";
  feed->text = "bench";
  feed->crateAt = base::Date(w.second++);
  auto queue = UnionFeedPictureQueue::startWriting(feed, w.pictures);
  if (!queue) return 0;
  bool ended = false, ok = false;
  queue->send({"g1"}, [&](const std::optional<std::string>& error, const std::optional<nlohmann::json>&) {
    ended = true;
    ok = !error;
  });
  size_t answered = 0, bytes = 0;
  bool batchAnswered = false;
  runUntil([&] {
    for (; answered < w.sent.size(); ++answered) {
      const auto& r = w.sent[answered];
      if (r.url == "/groups/statuses/upload/pic") {
        bytes += r.data ? r.data->size() : 0;
        answer(w, r, {{"pic_id", "p" + std::to_string(answered)}});
      } else if (!batchAnswered) {
        batchAnswered = true;
        answer(w, r, true);
      }
    }
    return ended;
  });
  return ok ? bytes : 0;
}

size_t encodeInMemory(World& w) {
  size_t bytes = 0;
  for (const auto& picture : w.pictures) {
    bytes += picture->jpegData(1.0).size() > 0;
    bytes += picture->jpegData(0.4).size();
  }
  return bytes;
}

void BM_SendThroughQueue(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(sendThroughQueue(w));
}
BENCHMARK(BM_SendThroughQueue)->Unit(benchmark::kMillisecond);

void BM_EncodeInMemory(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(encodeInMemory(w));
}
BENCHMARK(BM_EncodeInMemory)->Unit(benchmark::kMillisecond);

// Real time: the clock of the platform runs mock time under the task environment.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_MemoryAndQueueInTurn(benchmark::State& state) {
  World& w = world();
  double queueTotal = 0, memoryTotal = 0;
  for (auto _ : state) {
    const double memoryStart = secondsNow();
    const size_t encoded = encodeInMemory(w);
    const double memory = secondsNow() - memoryStart;
    const double queueStart = secondsNow();
    const size_t uploaded = sendThroughQueue(w);
    const double queue = secondsNow() - queueStart;
    if (encoded == 0 || uploaded == 0) {
      state.SkipWithError("the feed did not go through");
      return;
    }
    state.SetIterationTime(queue);
    queueTotal += queue;
    memoryTotal += memory;
  }
  state.counters["memory_ms"] = 1000 * memoryTotal / double(state.iterations());
  state.counters["ratio"] = memoryTotal > 0 ? queueTotal / memoryTotal : 0;
}
BENCHMARK(BM_MemoryAndQueueInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return parlix::bench::runBenchmarks(argc, argv, [] { delete g_world; });
}
