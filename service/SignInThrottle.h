#pragma once
// Wrong passwords slow down, then stop, the sign-ins of an account and of an
// address. After `freeFailures` wrong passwords under a key, the next try
// waits `firstDelay` seconds after the last failure, doubling with each
// further failure up to `maxDelay`; after `lockFailures` the key is refused
// for `lockTime`. A try that comes too soon is refused unchecked, so a flood
// costs no password check. A right password clears its account's count (not
// its address's: one's own account must not reset the guesses at others).
//
// Thread-safe; time is the platform clock's uptime, so tests move it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace parlix::service {

struct SignInThrottleOptions {
  int freeFailures = 5;
  double firstDelay = 1;
  double maxDelay = 60;
  int lockFailures = 20;
  double lockTime = 15 * 60;
  // Keys kept at most; beyond it those without a failure for `lockTime` go.
  size_t maxKeys = 100000;
};

class SignInThrottle {
 public:
  enum class Verdict { Allowed, TooSoon, Locked };

  explicit SignInThrottle(SignInThrottleOptions options = {}) : options_(options) {}

  // Whether a try for `account` from `address` may be checked now.
  Verdict check(const std::string& account, const std::string& address);
  void failed(const std::string& account, const std::string& address);
  void succeeded(const std::string& account);

 private:
  struct Entry {
    int failures = 0;
    double last = 0;
  };
  Verdict verdict(const std::string& key, double now) const;
  void fail(const std::string& key, double now);

  const SignInThrottleOptions options_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace parlix::service
