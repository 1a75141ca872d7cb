#pragma once
// WAV files for tests.

#include <cstdint>
#include <string>

namespace parlix::test {

// A PCM WAV header (mono, 16-bit) and `dataBytes` of silence at `byteRate`
// bytes a second.
inline std::string wavBytes(uint32_t byteRate, uint32_t dataBytes) {
  std::string out = "RIFF";
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8));
  };
  u32(36 + dataBytes);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(byteRate / 2);
  u32(byteRate);
  u16(2);
  u16(16);
  out += "data";
  u32(dataBytes);
  out.append(dataBytes, '\0');
  return out;
}

}  // namespace parlix::test
