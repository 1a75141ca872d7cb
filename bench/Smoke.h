#pragma once
// A smoke run (PARLIX_BENCH_SMOKE=1, as CI runs every benchmark): small sizes
// and one short round, so that a benchmark that reports an error, crashes or
// exits non-zero shows within seconds, not a figure worth reading.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace parlix::bench {

inline bool smokeRun() {
  static const bool smoke = [] {
    const char* value = std::getenv("PARLIX_BENCH_SMOKE");
    return value && *value && std::string_view(value) != "0";
  }();
  return smoke;
}

// `full` in a measuring run, `small` in a smoke run.
template <class T>
T sized(T full, T small) {
  return smokeRun() ? small : full;
}

// Fixed iteration counts and minimum times of a measuring run; one iteration,
// or the shortest time, in a smoke run.
inline int iterations(int full) { return sized(full, 1); }
inline double minTime(double seconds) { return sized(seconds, 0.001); }

// The count a size setting (an environment variable, such as
// PARLIX_BENCH_MESSAGES) asks for, else `fallback`. A value that is not a
// whole number from 1 to `most` ends the program with a message: a figure
// measured at a size nobody asked for would be misread.
inline long sizeSetting(const char* name, long fallback, long most) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  if (*end != '\0' || n < 1 || n > most) {
    std::fprintf(stderr, "%s=%s: not a whole number from 1 to %ld\n", name, value, most);
    std::exit(2);
  }
  return n;
}

}  // namespace parlix::bench
