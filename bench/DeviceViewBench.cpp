// What one frame of the device view costs: the whole screen (a table of
// conversation-like rows under a title bar) rendered to PNG at @2x, against
// the floor of a frame: a new opaque surface of the same pixels, painted
// white and encoded by the same fast encoder the screenshots and the view
// use. The ratio says how much of a frame is drawing; 1 / the first time is
// the frame rate the view can keep.
//
// BM_RenderToPNGInTurn: a screenshot and a device-view picture, each after
// the blank frame, in every iteration; the ratios are the counters.
// BM_ScrollFramesInTurn: 60 frames of a real scroll of the list, each
// delivered to a viewer in this process (decoded and painted), first as
// whole pictures, then as patches; frames a second of each are the counters.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "platform/view/FramePatches.h"
#include "platform/view/FramePicture.h"
#include "platform/ui/PngEncoder.h"

namespace {

using namespace parlix;

constexpr int kRows = 40;  // more than a screen holds: scrolling brings rows in
const int kScrollFrames = bench::sized(60, 5);
constexpr double kScrollStep = 8;  // points a frame: 480 points a second at 60 frames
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

// Real time: the platform's clock runs mock time under the task environment.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// This thread's processor time: what one core spends, whatever else the machine runs.
double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The conversation list: a title over a table of rows, in a window.
struct Screen {
  std::shared_ptr<Conversations> source = std::make_shared<Conversations>();
  std::shared_ptr<ui::Window> window = ui::Window::make();
  std::shared_ptr<ui::TableView> table;

  explicit Screen(base::test::TaskEnvironment& env) {
    auto title = std::make_shared<ui::Label>(ui::Rect(0, 20, kWidth, 44));
    title->setText("消息");
    title->setBackgroundColor(ui::Color::hex(0xf7f7f7));
    table = std::make_shared<ui::TableView>(ui::Rect(0, 64, kWidth, kHeight - 64 - 50));
    table->setRowHeight(64);
    table->setBackgroundColor(ui::Color::whiteColor());
    table->setDataSource(source);
    window->setBackgroundColor(ui::Color::whiteColor());
    window->addSubview(title);
    window->addSubview(table);
    window->makeKeyAndVisible();
    table->layoutIfNeeded();
    env.runUntilIdle();
  }
};

// The screen built once per benchmark, then drawn (and encoded) each round.
void renderScreen(benchmark::State& state, Path path) {
  base::test::TaskEnvironment env;
  Screen screen(env);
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
      // As a test's screenshot is written.
      auto png = ui::Renderer::screenshotPNG(*image);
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

// The least a frame can cost: a surface of the screen's pixels made, painted
// opaque (as the view's frames are) and encoded with the same encoder. Not
// Cairo's own PNG writer: that one keeps alpha and runs zlib at its default
// level, several times the encoder's work, so it is no floor.
std::string encodeBlankFrame() {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth * kScale), int(kHeight * kScale));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::string png = ui::encodeFastPng(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)),
                                      cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                                      cairo_image_surface_get_stride(surface));
  cairo_surface_destroy(surface);
  return png;
}

void BM_BlankFrameFloor(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = encodeBlankFrame();
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = double(bytes);
}

// Screenshots (Renderer to PNG) and the device view's /frame.png, each
// against the blank frame, in turn.
void BM_RenderToPNGInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  Screen screen(env);
  double blankTotal = 0, shotTotal = 0, frameTotal = 0;
  for (auto _ : state) {
    double t0 = secondsNow();
    benchmark::DoNotOptimize(encodeBlankFrame().data());
    double t1 = secondsNow();
    auto shot = ui::Renderer::screenshotPNG(*ui::Renderer::renderApplication(kScale));
    benchmark::DoNotOptimize(shot.data());
    double t2 = secondsNow();
    benchmark::DoNotOptimize(encodeBlankFrame().data());
    double t3 = secondsNow();
    auto frame = view::FramePicture::render(kScale)->png();
    benchmark::DoNotOptimize(frame.data());
    double t4 = secondsNow();
    blankTotal += (t1 - t0) + (t3 - t2);
    shotTotal += t2 - t1;
    frameTotal += t4 - t3;
  }
  const double n = double(state.iterations());
  state.counters["blank_ms"] = 1000 * blankTotal / (2 * n);
  state.counters["screenshot_ms"] = 1000 * shotTotal / n;
  state.counters["frame_png_ms"] = 1000 * frameTotal / n;
  state.counters["screenshot_ratio"] = blankTotal > 0 ? 2 * shotTotal / blankTotal : 0;
  state.counters["frame_png_ratio"] = blankTotal > 0 ? 2 * frameTotal / blankTotal : 0;
}

// One scroll of the list, frame by frame, delivered to a viewer in this
// process: whole pictures (render, encode, decode) and then patches (the
// kept picture brought up to date, the changes cut out, encoded, decoded
// and painted), over the same steps.
void BM_ScrollFramesInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  Screen screen(env);
  view::FrameSource source(kScale);
  view::PatchViewer viewer;
  uint64_t frame = 1;
  source.update(frame);
  if (!viewer.apply(source.patchesSince(0).encode())) state.SkipWithError("the first picture did not apply");
  double wholeTotal = 0, patchTotal = 0, wholeCpu = 0, patchCpu = 0;
  size_t patchBytes = 0, wholeBytes = 0;
  for (auto _ : state) {
    screen.table->setContentOffset({0, 0});
    env.runUntilIdle();
    double c0 = cpuNow(), t0 = secondsNow();
    for (int i = 1; i <= kScrollFrames; ++i) {
      screen.table->setContentOffset({0, i * kScrollStep});
      auto png = view::FramePicture::render(kScale)->png();
      auto shown = ui::Image::fromData(base::Data(png.begin(), png.end()));
      benchmark::DoNotOptimize(shown.get());
      wholeBytes += png.size();
    }
    double t1 = secondsNow(), c1 = cpuNow();
    screen.table->setContentOffset({0, 0});
    env.runUntilIdle();
    source.update(++frame);
    if (!viewer.apply(source.patchesSince(viewer.frame()).encode())) state.SkipWithError("a patch did not apply");
    double c2 = cpuNow(), t2 = secondsNow();
    for (int i = 1; i <= kScrollFrames; ++i) {
      screen.table->setContentOffset({0, i * kScrollStep});
      source.update(++frame);
      std::string body = source.patchesSince(viewer.frame()).encode();
      patchBytes += body.size();
      if (!viewer.apply(body)) state.SkipWithError("a patch did not apply");
    }
    double t3 = secondsNow(), c3 = cpuNow();
    wholeTotal += t1 - t0;
    patchTotal += t3 - t2;
    wholeCpu += c1 - c0;
    patchCpu += c3 - c2;
  }
  const double frames = double(state.iterations()) * kScrollFrames;
  state.counters["fps"] = patchTotal > 0 ? frames / patchTotal : 0;
  state.counters["whole_fps"] = wholeTotal > 0 ? frames / wholeTotal : 0;
  state.counters["speedup"] = patchTotal > 0 ? wholeTotal / patchTotal : 0;
  // Frames a second one core could keep, from processor time alone.
  state.counters["fps_cpu"] = patchCpu > 0 ? frames / patchCpu : 0;
  state.counters["whole_fps_cpu"] = wholeCpu > 0 ? frames / wholeCpu : 0;
  state.counters["patch_bytes"] = double(patchBytes) / frames;
  state.counters["whole_bytes"] = double(wholeBytes) / frames;
}

BENCHMARK(BM_RenderScreenToPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderScreenOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceViewFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlankFrameFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderToPNGInTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFramesInTurn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
