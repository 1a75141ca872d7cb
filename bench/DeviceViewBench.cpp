// What one frame of the device view costs: the whole screen (a table of 20
// conversation-like rows under a title bar) rendered to PNG at @2x, against
// Cairo's own cost of encoding a blank surface of the same size to PNG.
// The ratio says how much of a frame is drawing; 1 / the first time is the
// frame rate the view can keep.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "platform/view/FramePicture.h"

namespace {

using namespace parlix;

constexpr int kRows = 20;
constexpr double kScale = 2;
constexpr int kWidth = 320, kHeight = 568;

class Conversations : public ui::TableViewDataSource {
 public:
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return kRows; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override {
    auto cell = tv.dequeueReusableCell("conversation");
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "conversation");
      auto time = std::make_shared<ui::Label>(ui::Rect(250, 8, 60, 16));
      time->setTag(1);
      cell->contentView()->addSubview(time);
    }
    cell->textLabel()->setText(ip.row % 2 ? "小林 " + std::to_string(ip.row) : "Mei " + std::to_string(ip.row));
    cell->detailTextLabel()->setText(ip.row % 3 ? "晚上一起吃饭吗？" : "Hi, welcome to Parlix — see you at eight");
    if (auto time = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(1))) {
      time->setText(std::to_string(8 + ip.row % 12) + ":0" + std::to_string(ip.row % 10));
    }
    return cell;
  }
};

enum class Path { RenderOnly, RenderAndPNG, DeviceViewFrame };

// The screen built once per benchmark, then drawn (and encoded) each round.
void renderScreen(benchmark::State& state, Path path) {
  base::test::TaskEnvironment env;
  auto source = std::make_shared<Conversations>();
  auto window = ui::Window::make();
  auto title = std::make_shared<ui::Label>(ui::Rect(0, 20, kWidth, 44));
  title->setText("消息");
  title->setBackgroundColor(ui::Color::hex(0xf7f7f7));
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 64, kWidth, kHeight - 64 - 50));
  table->setRowHeight(64);
  table->setDataSource(source);
  window->setBackgroundColor(ui::Color::whiteColor());
  window->addSubview(title);
  window->addSubview(table);
  window->makeKeyAndVisible();
  table->layoutIfNeeded();
  env.runUntilIdle();
  size_t bytes = 0;
  for (auto _ : state) {
    if (path == Path::DeviceViewFrame) {
      // The view's own path: status bar added, its fast encoder.
      auto png = view::FramePicture::render(kScale)->png();
      bytes = png.size();
      benchmark::DoNotOptimize(png.data());
      continue;
    }
    auto image = ui::Renderer::renderApplication(kScale);
    if (path == Path::RenderAndPNG) {
      auto png = image->pngData();
      bytes = png.size();
      benchmark::DoNotOptimize(png.data());
    }
    benchmark::DoNotOptimize(image.get());
  }
  if (path != Path::RenderOnly) state.counters["png_bytes"] = double(bytes);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderScreenToPNG(benchmark::State& state) { renderScreen(state, Path::RenderAndPNG); }
// The drawing alone, to tell it from the encoding.
void BM_RenderScreenOnly(benchmark::State& state) { renderScreen(state, Path::RenderOnly); }
// What the device view spends on one frame.
void BM_DeviceViewFrame(benchmark::State& state) { renderScreen(state, Path::DeviceViewFrame); }

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

void BM_CairoEncodeBlankSurface(benchmark::State& state) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth * kScale), int(kHeight * kScale));
  std::vector<unsigned char> png;
  for (auto _ : state) {
    png.clear();
    cairo_surface_write_to_png_stream(surface, append, &png);
    benchmark::DoNotOptimize(png.data());
  }
  cairo_surface_destroy(surface);
  state.counters["png_bytes"] = double(png.size());
}

BENCHMARK(BM_RenderScreenToPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderScreenOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceViewFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoEncodeBlankSurface)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
