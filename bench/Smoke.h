#pragma once
// A smoke run (PARLIX_BENCH_SMOKE=1, as CI runs every benchmark): small sizes
// and one short round, so that a benchmark that reports an error, crashes or
// exits non-zero shows within seconds, not a figure worth reading.

#include <benchmark/benchmark.h>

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

// A program's main: the benchmarks asked for, then `done`, which drops the
// program's shared setup so that its sandbox does not outlive the run.
template <class Done>
int runBenchmarks(int argc, char** argv, Done done) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  done();
  benchmark::Shutdown();
  return 0;
}

}  // namespace parlix::bench
