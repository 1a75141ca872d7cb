// The scanner's work on one camera frame: from a 640 × 480 BGRA frame with a
// QR code in its centre, the centre 225 × 225 is copied out in grey and read
// by zxing. The baseline is zxing alone on
// that grey square, prepared once.
//
// BM_ZxingAndFrameStepInTurn runs both in every iteration, so a busy spell of
// the machine falls on both alike: the time is the frame step's, "zxing_ms"
// the baseline's, "ratio" frame step over zxing alone (it should stay within 1.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include "platform/av/CaptureSession.h"
#include "platform/base/test/ScopedSandbox.h"
#include "share/BarcodeScannerViewController.h"
#include "share/test/QrPicture.h"

namespace {

using namespace parlix;

constexpr const char* kText = "parlix://user/20001";
constexpr int kSide = BarcodeScannerViewController::kDecodeSide;

struct Frames {
  Frames() {
    const std::string path = sandbox.root() + "/qr-frame.png";
    test::QrPicture look;
    look.width = 640;
    look.height = 480;
    if (!test::writeQrPicture(path, kText, look) || !av::frameFromPictureFile(path, frame)) {
      std::fprintf(stderr, "cannot make the QR frame\n");
      return;
    }
    // The centre square in grey, as the scanner reads it.
    const int x0 = (frame.width - kSide) / 2, y0 = (frame.height - kSide) / 2;
    square.resize(std::size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const uint8_t* p = frame.pixels.data() + std::size_t(y0 + y) * frame.bytesPerRow + std::size_t(x0 + x) * 4;
        square[std::size_t(y) * kSide + x] = uint8_t((306 * p[2] + 601 * p[1] + 117 * p[0] + 512) >> 10);
      }
  }
  base::test::ScopedSandbox sandbox;
  av::VideoFrame frame;
  std::vector<uint8_t> square;
};

Frames& frames() {
  static Frames f;
  return f;
}

std::string zxingAlone(const std::vector<uint8_t>& square) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setBinarizer(ZXing::Binarizer::LocalAverage);
  return ZXing::ReadBarcode(ZXing::ImageView(square.data(), kSide, kSide, ZXing::ImageFormat::Lum), hints).text();
}

// The camera hands the frame over by reference; the scanner copies out only
// the centre square, in grey, and reads it.
std::string frameStep(const av::VideoFrame& handedOver) {
  return BarcodeScannerViewController::decodeCentreSquare(handedOver).value_or("");
}

void BM_ZxingAlone(benchmark::State& state) {
  Frames& f = frames();
  for (auto _ : state) benchmark::DoNotOptimize(zxingAlone(f.square));
}
BENCHMARK(BM_ZxingAlone)->Unit(benchmark::kMicrosecond);

void BM_FrameStep(benchmark::State& state) {
  Frames& f = frames();
  for (auto _ : state) benchmark::DoNotOptimize(frameStep(f.frame));
}
BENCHMARK(BM_FrameStep)->Unit(benchmark::kMicrosecond);

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_ZxingAndFrameStepInTurn(benchmark::State& state) {
  Frames& f = frames();
  double stepTotal = 0, zxingTotal = 0;
  for (auto _ : state) {
    const double zxingStart = secondsNow();
    const std::string alone = zxingAlone(f.square);
    const double zxing = secondsNow() - zxingStart;
    const double stepStart = secondsNow();
    const std::string read = frameStep(f.frame);
    const double step = secondsNow() - stepStart;
    if (alone != kText || read != kText) {
      state.SkipWithError("the QR code was not read");
      return;
    }
    state.SetIterationTime(step);
    stepTotal += step;
    zxingTotal += zxing;
  }
  state.counters["zxing_ms"] = 1000 * zxingTotal / double(state.iterations());
  state.counters["ratio"] = zxingTotal > 0 ? stepTotal / zxingTotal : 0;
}
BENCHMARK(BM_ZxingAndFrameStepInTurn)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
