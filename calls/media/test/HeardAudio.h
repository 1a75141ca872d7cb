#pragma once
// What a client's call audio sink received, and the measures the call tests
// take of it: loudness and the energy of one tone.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <mutex>
#include <numbers>
#include <vector>

#include "calls/media/CallSoundCard.h"

namespace parlix::test {

// Filled from the media thread; read from the test.
class HeardAudio {
 public:
  void add(const int16_t* samples, size_t count, CallOutput output = CallOutput::Earpiece) {
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), samples, samples + count);
    (output == CallOutput::Loudspeaker ? loudspeaker_ : earpiece_) += count;
  }
  std::vector<int16_t> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  // The samples from `from` on.
  std::vector<int16_t> since(size_t from) const {
    std::lock_guard lock(mutex_);
    return {samples_.begin() + long(std::min(from, samples_.size())), samples_.end()};
  }
  // How many samples went to each output.
  size_t toEarpiece() const {
    std::lock_guard lock(mutex_);
    return earpiece_;
  }
  size_t toLoudspeaker() const {
    std::lock_guard lock(mutex_);
    return loudspeaker_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int16_t> samples_;
  size_t earpiece_ = 0, loudspeaker_ = 0;
};

// Energy of one frequency (Goertzel), per sample.
inline double energyAt(const std::vector<int16_t>& s, double frequency) {
  const double w = 2 * std::numbers::pi * frequency / kCallAudioRate;
  double a = 0, b = 0;
  for (int16_t x : s) {
    const double c = x / 32768.0 + 2 * std::cos(w) * a - b;
    b = a;
    a = c;
  }
  return (a * a + b * b - 2 * std::cos(w) * a * b) / double(s.size() ? s.size() : 1);
}

inline double rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t x : s) sum += double(x) * x;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

// Who heard whom in a call of N people: heard[i][t] is the energy of person
// t's tone in person i's sink. Expected 1: heard (over a tenth of the
// loudest tone i should hear); 0: not heard (under a thirtieth of it); -1:
// not looked at (someone out of the call).
template <size_t N>
double loudestExpected(const std::array<std::array<double, N>, N>& heard,
                       const std::array<std::array<int, N>, N>& expected, size_t i) {
  double loudest = 0;
  for (size_t t = 0; t < N; ++t)
    if (expected[i][t] == 1) loudest = std::max(loudest, heard[i][t]);
  return loudest;
}

template <size_t N>
void expectHeard(const std::array<std::array<double, N>, N>& heard, const std::array<std::array<int, N>, N>& expected,
                 const std::array<const char*, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    const double loudest = loudestExpected(heard, expected, i);
    for (size_t t = 0; t < N; ++t) {
      SCOPED_TRACE(std::string(names[i]) + " hearing " + names[t]);
      if (expected[i][t] == 1) EXPECT_GT(heard[i][t], loudest / 10);
      if (expected[i][t] == 0) EXPECT_LT(heard[i][t], loudest / 30);
    }
  }
}

// Listens stretch by stretch (`listen` runs one and says whether it sounded
// as it should) until one does or `seconds` of real time have passed: a
// loaded machine delays a call's first sound, so one stretch at a fixed time
// after the call connects may come too early.
inline bool heardWithin(double seconds, const std::function<bool()>& listen) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!listen())
    if (std::chrono::steady_clock::now() >= end) return false;
  return true;
}

// Under this a tone is not heard; a tone at -12 dB measures about 50.
inline constexpr double kAudibleEnergy = 0.5;

// Whether `heard` already is as expected (see expectHeard), each person
// hearing their loudest expected tone clearly: for waiting until a call's
// sound has settled before expecting it.
template <size_t N>
bool heardAs(const std::array<std::array<double, N>, N>& heard, const std::array<std::array<int, N>, N>& expected) {
  for (size_t i = 0; i < N; ++i) {
    const double loudest = loudestExpected(heard, expected, i);
    for (size_t t = 0; t < N; ++t) {
      if (expected[i][t] == 1 && (heard[i][t] <= loudest / 10 || heard[i][t] < kAudibleEnergy)) return false;
      if (expected[i][t] == 0 && heard[i][t] >= loudest / 30) return false;
    }
  }
  return true;
}

}  // namespace parlix::test
