#pragma once
// Voice files for tests: silence as WAV, and a tone encoded with the AMR-NB
// codec the client decodes with (tests using it link opencore-amrnb).

#include <opencore-amrnb/interf_enc.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/AudioSessionManager.h"
#include "platform/av/AudioSession.h"
#include "platform/av/test/WavFixtures.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace parlix::test {

// The audio session and the voice engine's manager as at launch. The
// manager's settings start an engine, whose configuration request goes to
// a closed local port.
inline void resetVoiceSession() {
  av::AudioSession::purgeSharedInstance();
  AudioSessionManager::purgeSharedInstance();
  DeploymentSettings::reset();
  pointHostsAtAClosedPort();
}

// `seconds` of 8 kHz 16-bit mono silence.
inline std::string wavOfSilence(double seconds) { return wavBytes(16000, uint32_t(seconds * 16000)); }

// "#!AMR\n" and `frames` 20-ms frames of a 440 Hz tone.
inline std::string amrOfTone(int frames) {
  void* encoder = Encoder_Interface_init(0);
  std::string out = "#!AMR\n";
  int16_t speech[160];
  unsigned char frame[64];
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < 160; ++i) speech[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * (f * 160 + i) / 8000.0));
    const int n = Encoder_Interface_Encode(encoder, MR122, speech, frame, 0);
    out.append(reinterpret_cast<const char*>(frame), size_t(n));
  }
  Encoder_Interface_exit(encoder);
  return out;
}

// A folder of voice files for one test, removed with it.
class AudioFiles {
 public:
  AudioFiles()
      : dir_(std::filesystem::temp_directory_path() /
             ("parlix-voice-" + std::to_string(::getpid()) + "-" + std::to_string(next()++))) {
    std::filesystem::create_directories(dir_);
  }
  ~AudioFiles() { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string p = path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::path dir_;

 private:
  static int& next() {
    static int n = 0;
    return n;
  }
};

// Frames (20 ms each) of an AMR-NB file, walked by each frame's mode.
inline int amrFrameCount(std::string_view amr) {
  static constexpr int kBytesByMode[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
  int frames = 0;
  for (size_t at = 6; at < amr.size(); ++frames) at += size_t(kBytesByMode[(uint8_t(amr[at]) >> 3) & 0x0F]);
  return frames;
}

// `seconds` of 8 kHz 16-bit mono PCM: a sine of `frequency` Hz whose RMS
// level is `dbfs`.
inline std::string pcmOfTone(double seconds, double frequency = 440, double dbfs = -12) {
  const double amplitude = std::pow(10.0, dbfs / 20.0) * 32767.0 * std::sqrt(2.0);
  const auto n = size_t(std::llround(seconds * 8000));
  std::string out(2 * n, '\0');
  for (size_t i = 0; i < n; ++i) {
    const auto s = uint16_t(int16_t(std::lround(amplitude * std::sin(2 * M_PI * frequency * double(i) / 8000.0))));
    out[2 * i] = char(s & 0xff);
    out[2 * i + 1] = char(s >> 8);
  }
  return out;
}

// Samples of 16-bit little-endian PCM bytes.
inline std::vector<int16_t> samplesOf(const std::string& pcm, size_t from = 0) {
  std::vector<int16_t> out;
  for (size_t i = from; i + 1 < pcm.size(); i += 2) {
    out.push_back(int16_t(uint16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8)));
  }
  return out;
}

// RMS level in dBFS (a full-scale square wave is 0 dB).
inline double rmsDbfs(const std::vector<int16_t>& s, size_t from = 0) {
  double e = 0;
  for (size_t i = from; i < s.size(); ++i) e += double(s[i]) * s[i];
  const double n = double(s.size() > from ? s.size() - from : 1);
  return 20 * std::log10(std::sqrt(e / n) / 32767.0 + 1e-12);
}

// Energy at one frequency (Goertzel), in dB of an arbitrary reference.
inline double energyDbAt(const std::vector<int16_t>& s, double frequency, size_t from = 0, double rate = 8000) {
  const double k = 2 * std::cos(2 * M_PI * frequency / rate);
  double a = 0, b = 0;
  for (size_t i = from; i < s.size(); ++i) {
    const double c = s[i] + k * a - b;
    b = a;
    a = c;
  }
  return 10 * std::log10(a * a + b * b - k * a * b + 1e-12);
}

}  // namespace parlix::test
