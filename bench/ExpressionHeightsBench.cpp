// Expression texts, in turn (each iteration runs the baseline, then the
// measured path; "ratio" is measured over baseline):
//  - the heights of 1,000 chat texts through the expression label's measuring
//    call, against raw Pango layouts of the same texts with the placeholders'
//    shape attributes already in place. Three sets: plain; 5 expressions a
//    text; 3,000 UTF-16 units with 300 tokens a text;
//  - the parser on the same texts, against a raw match of the token pattern.

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "Utils/Common/KRUIUtils.h"
#include "bench/RawExpressionText.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/Text/KRExpressionParser.h"
#include "platform/base/Text.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/PangoSupport.h"

namespace {

using namespace parlix;
using Clock = std::chrono::steady_clock;

const int kTexts = bench::sized(1000, 10);
constexpr double kFontSize = 15;
constexpr double kWidth = 220;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string token(int i) { return *utils::KRUIUtils::getExpressionMeansByIndex(1 + i % 115); }

// 0: plain; 1: 5 expressions; 2: 3,000 units with 300 tokens.
std::vector<std::string> texts(int kind) {
  const std::string words[] = {"今天", "晚上", "一起", "吃饭", "好吗", "hello", "world", "明天见", "哈哈", "ok"};
  std::vector<std::string> out;
  for (int t = 0; t < kTexts; ++t) {
    std::string s;
    if (kind == 2) {
      // Each token and its 8 units of text make 10 units; 300 of them, 3,000.
      for (int k = 0; k < 300; ++k) {
        std::string tok = token(t + k);
        s += tok;
        size_t units = base::text::length16(tok);
        while (units < 10) {
          s += "字";
          ++units;
        }
      }
    } else {
      for (int w = 0; w < 8 + t % 12; ++w) s += words[(t + w) % 10];
      if (kind == 1)
        for (int k = 0; k < 5; ++k) s.insert(0, token(t * 5 + k));
    }
    out.push_back(std::move(s));
  }
  return out;
}

using Prepared = bench::ShapedText;

std::vector<Prepared> prepare(const std::vector<std::string>& in) {
  std::vector<Prepared> out;
  for (const auto& text : in)
    out.push_back(
        bench::shapeText(text, {KRExpressionLabel::kMeasuringImageSide, KRExpressionLabel::kMeasuringImageSide}));
  return out;
}

double rawHeights(const std::vector<Prepared>& texts) {
  std::lock_guard guard(ui::pango::pangoLock());
  PangoFontDescription* font = ui::pango::newFontDescription(ui::Font::systemFont(kFontSize));
  double total = 0;
  for (const auto& p : texts) {
    PangoLayout* layout = pango_layout_new(ui::pango::context());
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, p.utf8.data(), int(p.utf8.size()));
    bench::setShapes(layout, p.shapes);
    pango_layout_set_width(layout, int(kWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    total += double(h) / PANGO_SCALE;
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  return total;
}

void BM_RawPangoThenLabelHeights(benchmark::State& state) {
  const auto in = texts(int(state.range(0)));
  const auto prepared = prepare(in);
  double rawTotal = 0, labelTotal = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(rawHeights(prepared));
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

void BM_RawMatchesThenParser(benchmark::State& state) {
  const auto in = texts(int(state.range(0)));
  double rawTotal = 0, parserTotal = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    size_t matches = 0;
    for (const auto& text : in) matches += base::text::allMatches(KRExpressionParser::kTokenPattern, text).size();
    benchmark::DoNotOptimize(matches);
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

    state.SetIterationTime(parserTime);
    rawTotal += rawTime;
    parserTotal += parserTime;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? parserTotal / rawTotal : 0;
}
BENCHMARK(BM_RawMatchesThenParser)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(3))->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
