// The voice codec against opencore alone, in turn (each iteration runs the
// baseline, then the measured path; "ratio" is measured over baseline):
//  - 60 s of 8 kHz PCM through EncodeData in the recorder's 0.5 s chunks,
//    against a raw encode loop over the same 3000 frames;
//  - DecodeAmrFileToWavFile of the 60 s file, against a raw decode of the
//    same frames into memory.

#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "Utils/AmrWavCodec.h"

namespace {

using namespace parlix;
using Clock = std::chrono::steady_clock;

const int kSeconds = bench::sized(60, 2);
// One second is 8000 samples of two bytes, so 60 s gives 960000 bytes, or 3000 frames of 320
// bytes.
const size_t kPcmBytes = size_t(kSeconds) * 16000;
// 8000 bytes are 4000 samples, exactly 25 frames. The PCM length is a multiple of 16000, so the
// last chunk is full too and passing kChunk as its length stays within the buffer.
constexpr size_t kChunk = 8000;

// A 440 Hz sine with amplitude 5000, stored low byte first. Going through uint16_t keeps the bit
// pattern of negative samples: -2 becomes 0xFFFE, stored as FE FF.
std::vector<uint8_t> pcmOfTone() {
  std::vector<uint8_t> pcm(kPcmBytes);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const auto s = uint16_t(int16_t(std::lround(5000 * std::sin(2 * M_PI * 440 * double(i) / 8000.0))));
    pcm[2 * i] = uint8_t(s);
    pcm[2 * i + 1] = uint8_t(s >> 8);
  }
  return pcm;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void BM_RawEncodeThenEncodeData(benchmark::State& state) {
  const auto pcm = pcmOfTone();
  std::vector<uint8_t> raw(kPcmBytes);
  double rawTotal = 0, codecTotal = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    // The 0 turns discontinuous transmission off. The encoder is made anew in each iteration
    // because it carries state from frame to frame.
    void* encoder = Encoder_Interface_init(0);
    size_t rawBytes = 0;
    // 320 bytes are the 160 samples of one 20 ms frame. Each encoded frame is appended at
    // rawBytes, so the total doubles as the write position.
    for (size_t at = 0; at + 320 <= pcm.size(); at += 320) {
      rawBytes += size_t(Encoder_Interface_Encode(encoder, MR515, reinterpret_cast<const short*>(pcm.data() + at),
                                                  raw.data() + rawBytes, 0));
    }
    Encoder_Interface_exit(encoder);
    const double rawTime = seconds(start);

    start = Clock::now();
    // Runs before the first chunk and inside the timed span, so each iteration starts a new stream
    // and its cost counts as codec time.
    ReleaseStreamEncoder();
    uint8_t out[kAmrChunkOutputBytes];
    size_t codecBytes = 0;
    for (size_t at = 0; at < pcm.size(); at += kChunk) {
      // The last argument numbers the chunks from 1, with -1 for the final one: two seconds of PCM
      // pass 1, 2, 3, -1.
      codecBytes += size_t(EncodeData(pcm.data() + at, int(kChunk), 1, 16, out, sizeof out,
                                      at + kChunk >= pcm.size() ? -1 : int(at / kChunk) + 1));
      benchmark::DoNotOptimize(out);
    }
    const double codecTime = seconds(start);
    // The codec's output also holds the file magic, which the raw loop doesn't write. Only the
    // sizes are compared, not the bytes.
    if (codecBytes != rawBytes + kAmrMagic.size()) state.SkipWithError("the codec and the raw loop differ");

    state.SetIterationTime(codecTime);
    rawTotal += rawTime;
    codecTotal += codecTime;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? codecTotal / rawTotal : 0;
}
BENCHMARK(BM_RawEncodeThenEncodeData)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(10))->UseManualTime();

void BM_RawDecodeThenDecodeFile(benchmark::State& state) {
  // The process id keeps runs going on at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("parlix-bench-voice-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string pcmPath = (dir / "tone.pcm").string(), amrPath = (dir / "tone.amr").string(),
                    wavPath = (dir / "tone.wav").string();
  const auto pcm = pcmOfTone();
  // The temporary stream closes at the end of this statement, so the PCM is on disk before the
  // encoder opens it.
  std::ofstream(pcmPath, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
  const int frames = EncodePcmFileToAmrFile(pcmPath.c_str(), amrPath.c_str(), 1, 16);
  double rawTotal = 0, codecTotal = 0;
  std::vector<int16_t> samples(size_t(frames) * 160);
  for (auto _ : state) {
    auto start = Clock::now();
    std::ifstream in(amrPath, std::ios::binary);
    // Reading the file is timed here as well, since the measured path also starts from the file.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    void* decoder = Decoder_Interface_init();
    int rawFrames = 0;
    // Starts past the magic and steps by whole stored frames; each one fills the next 160 samples.
    for (size_t at = kAmrMagic.size(); at + kAmrStreamFrameBytes <= file.size(); at += kAmrStreamFrameBytes) {
      Decoder_Interface_Decode(decoder, file.data() + at, samples.data() + size_t(rawFrames++) * 160, 0);
    }
    Decoder_Interface_exit(decoder);
    benchmark::DoNotOptimize(samples.data());
    const double rawTime = seconds(start);

    start = Clock::now();
    const int decoded = DecodeAmrFileToWavFile(amrPath.c_str(), wavPath.c_str());
    const double codecTime = seconds(start);
    if (decoded != rawFrames || decoded != frames) state.SkipWithError("the codec and the raw loop differ");

    state.SetIterationTime(codecTime);
    rawTotal += rawTime;
    codecTotal += codecTime;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? codecTotal / rawTotal : 0;
  // Removed only after the loop, as every iteration reads the same AMR file.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RawDecodeThenDecodeFile)->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(10))->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
