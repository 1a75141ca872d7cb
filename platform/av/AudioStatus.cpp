/*
 * Turns audio status codes into readable text and keeps scripted failures by operation name. The
 * failures sit in one table made on first use, and lookups, setting and clearing all lock the same
 * mutex.
 */
#include "platform/av/AudioStatus.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

#include <fmt/format.h>

namespace parlix::av {

namespace audio_status {
struct Faults {
  std::mutex mutex;
  // The transparent comparison lets audioFault search with a string_view without building a
  // string.
  std::map<std::string, AudioStatus, std::less<>> byOperation;
};
Faults& faults() {
  static Faults f;
  return f;
}
}  // namespace audio_status

std::string audioStatusString(AudioStatus status) {
  const auto u = uint32_t(status);
  const char code[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
  bool printable = true;
  // std::isprint is undefined for negative values other than EOF, hence the cast.
  for (char c : code) printable = printable && std::isprint(static_cast<unsigned char>(c));
  if (printable) return "'" + std::string(code, 4) + "'";
  // 0 has four unprintable bytes and gives "0"; 200000 falls just outside the range and gives
  // "0x30d40".
  if (status > -200000 && status < 200000) return std::to_string(status);
  return fmt::format("0x{:x}", u);
}

void printAudioError(std::string_view step, AudioStatus status) {
  std::fprintf(stderr, "Error: %.*s (%s)\n", int(step.size()), step.data(), audioStatusString(status).c_str());
}

AudioStatus audioFault(std::string_view operation) {
  auto& f = audio_status::faults();
  std::lock_guard lock(f.mutex);
  if (f.byOperation.empty()) return kAudioNoErr;
  auto it = f.byOperation.find(operation);
  return it == f.byOperation.end() ? kAudioNoErr : it->second;
}

void setAudioFaultForTesting(std::string_view operation, AudioStatus status) {
  auto& f = audio_status::faults();
  std::lock_guard lock(f.mutex);
  f.byOperation[std::string(operation)] = status;
}

void clearAudioFaultsForTesting() {
  auto& f = audio_status::faults();
  std::lock_guard lock(f.mutex);
  f.byOperation.clear();
}

}  // namespace parlix::av
