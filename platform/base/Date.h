#pragma once
// A point in time: seconds since 1970-01-01 00:00:00 UTC.

#include <compare>

namespace parlix::base {

struct Date {
  double seconds = 0;

  constexpr Date() = default;
  constexpr explicit Date(double secondsSince1970) : seconds(secondsSince1970) {}

  // The current wall time from Clock (mock time under a TaskEnvironment).
  static Date now();
  static constexpr Date distantPast() { return Date(-62135769600.0); }
  static constexpr Date distantFuture() { return Date(64092211200.0); }

  constexpr double timeIntervalSince1970() const { return seconds; }
  constexpr double timeIntervalSince(Date other) const { return seconds - other.seconds; }
  constexpr Date addingTimeInterval(double s) const { return Date(seconds + s); }

  constexpr auto operator<=>(const Date&) const = default;
};

}  // namespace parlix::base
