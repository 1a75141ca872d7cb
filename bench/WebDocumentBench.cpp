// A stored-size article (about 50 KB: headings, paragraphs of Chinese and
// Latin text, a list, a table, links) laid out at 320 points.
//
// BM_ArticleInTurn: in every iteration, first litehtml's own parse and
// render with the same document container (the baseline), then the page
// document's parse (with its markup bounds), layout and drawing of the first
// screen (320 x 568 at @2x). The ratio of the two is the counter.
// BM_WebViewArticleInTurn: the same baseline, then a web view's load of the
// article (loadHTMLString, its tasks run), layout and drawing of the view.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "bench/Smoke.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Renderer.h"
#include "platform/web/WebView.h"
#include "platform/web/WebDocument.h"
#include "platform/web/WebDocumentContainer.h"

namespace {

using namespace parlix;

constexpr int kWidth = 320;
constexpr double kScreenHeight = 568;
constexpr const char* kBase = "http://news.example.com/2024/article.html";

// The same article every run: a fixed sequence of sentences picked by a
// small linear congruential generator.
std::string article() {
  static const char* chinese[] = {"今天的天气很好，适合出门散步。", "城市图书馆将在下周一重新开放。",
                                  "记者在现场看到，许多市民排队等候。", "专家认为，这一变化会持续一段时间。",
                                  "公园里的花已经开了，吸引了不少游客。"};
  static const char* latin[] = {"The weather today is fine and the streets are busy. ",
                                "The city library reopens next Monday after a long repair. ",
                                "Experts expect the change to last for some time. ",
                                "Many people queued in front of the station this morning. ",
                                "Flowers in the park are in bloom and draw many visitors. "};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % 5;
  };
  std::string html = "<html><head><title>城市新闻 City News</title>"
                     "<style>.lead{font-size:18px} .note{background:#eef;border:1px solid #99c;padding:4px}</style>"
                     "</head><body>";
  int section = 0;
  while (html.size() < 50 * 1024) {
    ++section;
    html += "<h2>第" + std::to_string(section) + "节 Section " + std::to_string(section) + "</h2>";
    html += "<p class=\"lead\">";
    for (int s = 0; s < 4; ++s) html += std::string(chinese[next()]) + latin[next()];
    html += "<a href=\"/story/" + std::to_string(section) + "\">阅读更多 Read more</a></p>";
    html += "<p>";
    for (int s = 0; s < 6; ++s) html += std::string(latin[next()]) + chinese[next()];
    html += "</p><ul>";
    for (int i = 0; i < 3; ++i) html += "<li>" + std::string(chinese[next()]) + "<b>" + latin[next()] + "</b></li>";
    html += "</ul>";
    if (section % 3 == 0) {
      html += "<table border=\"1\"><tr><th>项目</th><th>Value</th></tr>";
      for (int r = 0; r < 4; ++r) {
        html += "<tr><td>温度 " + std::to_string(r) + "</td><td>" + std::to_string(18 + r) + " °C</td></tr>";
      }
      html += "</table>";
    }
    html += "<div class=\"note\">提示：<i>" + std::string(latin[next()]) + "</i><a href=\"tip.html\">tip</a></div>";
  }
  html += "</body></html>";
  return html;
}

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// litehtml alone: parse and render with our container.
void litehtmlAlone(const std::string& html) {
  ui::WebDocumentContainer container(kBase, nullptr);
  container.setViewportWidth(kWidth);
  auto doc = litehtml::document::createFromUTF8(html.c_str(), &container, &ui::WebDocumentContainer::sharedContext());
  doc->render(kWidth);
  benchmark::DoNotOptimize(doc->height());
}

void BM_ArticleInTurn(benchmark::State& state) {
  const std::string html = article();
  double baseline = 0, measured = 0;
  for (auto _ : state) {
    double t0 = secondsNow();
    litehtmlAlone(html);
    double t1 = secondsNow();
    {
      auto doc = ui::WebDocument::parse(html, kBase);
      doc->layout(kWidth);
      // What a web view shows after the load: the first screen.
      auto context = ui::GraphicsContext::makeBitmap({double(kWidth), kScreenHeight}, 2);
      doc->draw(*context, ui::Rect(0, 0, kWidth, kScreenHeight));
      benchmark::DoNotOptimize(context.get());
    }
    double t2 = secondsNow();
    baseline += t1 - t0;
    measured += t2 - t1;
  }
  state.counters["bytes"] = double(html.size());
  state.counters["baseline_ms"] = baseline / double(state.iterations()) * 1000;
  state.counters["document_ms"] = measured / double(state.iterations()) * 1000;
  state.counters["ratio"] = baseline > 0 ? measured / baseline : 0;
}
BENCHMARK(BM_ArticleInTurn)->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(2));

void BM_WebViewArticleInTurn(benchmark::State& state) {
  const std::string html = article();
  base::test::TaskEnvironment env;
  double baseline = 0, measured = 0;
  for (auto _ : state) {
    double t0 = secondsNow();
    litehtmlAlone(html);
    double t1 = secondsNow();
    {
      auto webView = std::make_shared<ui::WebView>(ui::Rect(0, 0, kWidth, kScreenHeight));
      webView->loadHTMLString(html, kBase);
      env.runUntilIdle();
      webView->layoutIfNeeded();
      auto picture = ui::Renderer::render(*webView, 2);
      benchmark::DoNotOptimize(picture.get());
      if (webView->pageTitle().empty()) state.SkipWithError("the article did not load");
    }
    double t2 = secondsNow();
    baseline += t1 - t0;
    measured += t2 - t1;
  }
  state.counters["baseline_ms"] = baseline / double(state.iterations()) * 1000;
  state.counters["web_view_ms"] = measured / double(state.iterations()) * 1000;
  state.counters["ratio"] = baseline > 0 ? measured / baseline : 0;
}
BENCHMARK(BM_WebViewArticleInTurn)->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(2));

}  // namespace

BENCHMARK_MAIN();
