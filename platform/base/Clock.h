#pragma once
// All time comes from here. Under test::TaskEnvironment it is the mock time.

#include <cstdint>

namespace parlix::base {

class Clock {
 public:
  // Wall clock, seconds since 1970.
  static double now();
  static int64_t nowMillis();
  // Monotonic time since an arbitrary origin, seconds and microseconds.
  static double uptime();
  static int64_t uptimeMicros();
};

}  // namespace parlix::base
