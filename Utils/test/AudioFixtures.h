#pragma once
// Voice files for tests: silence as WAV, and a tone encoded with the AMR-NB
// codec the client decodes with (tests using it link opencore-amrnb).

#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/av/test/WavFixtures.h"

namespace parlix::test {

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

}  // namespace parlix::test
