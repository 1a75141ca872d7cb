// The voice codec and readers on arbitrary input. The first byte picks:
//   0: an AMR file decoded to WAV; the WAV written must be the header and
//      320 bytes a frame, and the player's reader must take it;
//   1: a WAV or CAF file for the player's reader and the file encoder;
//   2: PCM chunks through the stream encoder into a bounded area.
// Nothing may crash, read or write out of bounds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Utils/AmrWavCodec.h"
#include "platform/av/AudioFormat.h"
#include "platform/av/AudioPlayer.h"

namespace {

using namespace parlix;

const std::string& folder() {
  static const std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("parlix-voice-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  return dir;
}

std::string write(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = folder() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  return path;
}

void decodeAmr(const uint8_t* data, size_t size) {
  const std::string amr = write("in.amr", data, size);
  const std::string wav = folder() + "/out.wav";
  std::filesystem::remove(wav);
  const int frames = DecodeAmrFileToWavFile(amr.c_str(), wav.c_str());
  if (frames == 0) return;
  std::error_code ec;
  if (std::filesystem::file_size(wav, ec) != size_t(kWavHeaderBytes) + size_t(frames) * kAmrPcmFrameBytes) std::abort();
  auto audio = av::readPcmAudioFile(wav);
  if (!audio || audio->pcm.size() != size_t(frames) * kAmrPcmFrameBytes) std::abort();
  (void)av::AudioPlayer::durationOfFile(amr);
}

void readSound(const uint8_t* data, size_t size) {
  (void)av::readPcmAudio(std::span<const uint8_t>(data, size));
  const std::string path = write("in.caf", data, size);
  if (auto player = av::AudioPlayer::withContentsOfFile(path)) {
    player->setMeteringEnabled(true);
    player->setCurrentTime(player->duration() / 2);
    player->updateMeters();
    (void)player->averagePowerForChannel(0);
  }
  (void)EncodePcmFileToAmrFile(path.c_str(), (folder() + "/out.amr").c_str(), 1 + (size & 1), size & 2 ? 8 : 16);
}

void encodeChunks(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(kAmrChunkOutputBytes + 16, 0xA5);
  size_t at = 0;
  int sequence = 1;
  while (at < size) {
    const size_t n = std::min<size_t>(size - at, size_t(data[at]) * 64 + 1);
    const int written = EncodeData(data + at, int(n), 1, 16, out.data(), kAmrChunkOutputBytes, sequence++);
    if (written < 0 || written > kAmrChunkOutputBytes) std::abort();
    for (size_t i = kAmrChunkOutputBytes; i < out.size(); ++i) {
      if (out[i] != 0xA5) std::abort();
    }
    at += n;
  }
  (void)EncodeData(nullptr, 0, 1, 16, out.data(), kAmrChunkOutputBytes, -1);
  ReleaseStreamEncoder();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: decodeAmr(data + 1, size - 1); break;
    case 1: readSound(data + 1, size - 1); break;
    default: encodeChunks(data + 1, size - 1); break;
  }
  return 0;
}
