#pragma once
// How often one caller (an address, a phone) may do something: at most
// `limit` times within any `window` seconds of monotonic time. Safe to use
// from the HTTP server's threads.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace parlix::service {

class RateLimit {
 public:
  RateLimit(size_t limit, double windowSeconds) : limit_(limit), window_(windowSeconds) {}

  // Whether one more fits for `key`; it is counted when it does.
  bool take(const std::string& key);

 private:
  const size_t limit_;
  const double window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<double>> times_;  // under mutex_
};

}  // namespace parlix::service
