// Expression texts, in turn (each iteration runs the baseline, then the
// measured path; "ratio" is measured over baseline):
//  - the heights of 1,000 chat texts through the expression label's measuring
//    call, against their floor: a raw scan that puts the placeholders in
//    place, then a raw Pango layout of each with the label's leading and
//    wrapping. Three sets: chat lines without expressions; chat lines with
//    5 expressions; 3,000 UTF-16 units with 300 tokens a text;
//  - the parser on the same texts, against the raw scan alone.
// Every text differs from every other, and each iteration measures texts
// none before it saw: a cache of layouts helps only where a real list would
// ask the same text twice.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/ChatTexts.h"
#include "bench/RawExpressionText.h"
#include "bench/Smoke.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Text/KRExpressionParser.h"
#include "platform/base/Text.h"
#include "platform/ui/AttributedString.h"

namespace {

using namespace parlix;
using Clock = std::chrono::steady_clock;

const int kTexts = bench::sized(1000, 10);
constexpr double kFontSize = 15;
constexpr double kWidth = 220;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// What the measuring call's 30 x 30 pictures stand on.
ui::TextAttachment measuringPlaceholder() {
  return KRExpressionParser::placeholderMetrics(
      {KRExpressionLabel::kMeasuringImageSide + KRExpressionLabel::kPlaceholderExtraWidth,
       KRExpressionLabel::kMeasuringImageSide});
}

// 0: one to three chat lines; 1: the same with 5 expressions among them;
// 2: 3,000 units with 300 tokens. `round` picks a set no other round has.
std::vector<std::string> texts(int kind, int round) {
  std::vector<std::string> out;
  for (int t = 0; t < kTexts; ++t) {
    const uint64_t seed = uint64_t(round) * uint64_t(kTexts) * 4 + uint64_t(t) * 4;
    std::string s;
    if (kind == 2) {
      // Each token and its text make 10 units; 300 of them, 3,000.
      uint64_t h = bench::mixSeed(seed);
      for (int k = 0; k < 300; ++k) {
        h = bench::mixSeed(h);
        std::string tok = bench::expression(int(h % 115));
        s += tok;
        size_t units = base::text::length16(tok);
        const char* filler[] = {"字", "好", "a", "7", "，"};
        for (int f = 0; units < 10; ++units, ++f) s += filler[(h >> (8 + f)) % 5];
      }
    } else {
      const int lines = 1 + int(bench::mixSeed(seed + 1) % 3);
      for (int l = 0; l < lines; ++l) {
        std::string line = bench::chatLine(seed + uint64_t(l));
        // The plain set keeps no expression; the other has exactly 5.
        if (kind == 0) line = base::text::replaceAll(KRExpressionParser::kTokenPattern, line, "");
        s += (l ? "\n" : "") + line;
      }
      if (kind == 1) {
        s = base::text::replaceAll(KRExpressionParser::kTokenPattern, s, "");
        for (int k = 0; k < 5; ++k) {
          const size_t at = k % 2 ? s.size() : 0;
          s.insert(at, bench::expression(int(bench::mixSeed(seed + 10 + k) % 115)));
        }
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

void BM_RawPangoThenLabelHeights(benchmark::State& state) {
  const int kind = int(state.range(0));
  const bench::ExpressionNames names;
  const ui::TextAttachment placeholder = measuringPlaceholder();
  double rawTotal = 0, labelTotal = 0;
  // Fonts and shapers loaded before either side is timed.
  benchmark::DoNotOptimize(bench::rawHeights({bench::rawScan("暖身 [微笑] ok", names, kFontSize, kWidth, placeholder)}));
  benchmark::DoNotOptimize(KRExpressionLabel::heihtOfKRExpressionLabelWithText("暖身 [酷] ok", kFontSize, kWidth));
  int round = 0;
  for (auto _ : state) {
    const auto in = texts(kind, round++);
    auto start = Clock::now();
    std::vector<bench::RawText> scanned;
    scanned.reserve(in.size());
    for (const auto& text : in) scanned.push_back(bench::rawScan(text, names, kFontSize, kWidth, placeholder));
    const double rawSum = bench::rawHeights(scanned);
    benchmark::DoNotOptimize(rawSum);
    const double rawTime = seconds(start);

    start = Clock::now();
    double sum = 0;
    for (const auto& text : in) sum += KRExpressionLabel::heihtOfKRExpressionLabelWithText(text, kFontSize, kWidth);
    benchmark::DoNotOptimize(sum);
    const double labelTime = seconds(start);

    state.SetIterationTime(labelTime);
    rawTotal += rawTime;
    labelTotal += labelTime;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? labelTotal / rawTotal : 0;
}
BENCHMARK(BM_RawPangoThenLabelHeights)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(3))
    ->UseManualTime();

void BM_RawScanThenParser(benchmark::State& state) {
  const int kind = int(state.range(0));
  const bench::ExpressionNames names;
  const ui::TextAttachment placeholder = KRExpressionParser::placeholderMetrics({18, 18});
  double rawTotal = 0, parserTotal = 0;
  int round = 0;
  for (auto _ : state) {
    const auto in = texts(kind, round++);
    auto start = Clock::now();
    size_t shapes = 0;
    for (const auto& text : in) shapes += bench::rawScan(text, names, kFontSize, kWidth, placeholder).shapes.size();
    benchmark::DoNotOptimize(shapes);
    const double rawTime = seconds(start);

    start = Clock::now();
    size_t pictures = 0;
    for (const auto& text : in) {
      KRExpressionParser parser;
      benchmark::DoNotOptimize(parser.attributedStringByProcessingMarkupInString(text));
      pictures += parser.imagesInfo().size();
    }
    benchmark::DoNotOptimize(pictures);
    const double parserTime = seconds(start);

    if (pictures != shapes) {
      state.SkipWithError("the parser and the raw scan found different tokens");
      return;
    }
    state.SetIterationTime(parserTime);
    rawTotal += rawTime;
    parserTotal += parserTime;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? parserTotal / rawTotal : 0;
}
BENCHMARK(BM_RawScanThenParser)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(3))->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
