#pragma once
// Wrong passwords slow down, then stop, the sign-ins of one account from one
// address. Failures are counted per account and address, and per address
// over every account: after `freeFailures` wrong passwords under a count,
// the next try waits `firstDelay` seconds after the last failure, doubling
// with each further failure up to `maxDelay`; after `lockFailures` the count
// is refused for `lockTime`. A try that comes too soon is refused
// unchecked, so a flood costs no password check.
//
// Others' failures never hold the owner: an address with no failures for an
// account is not slowed by that account's failures elsewhere. Only past
// `accountLockFailures` wrong passwords for one account from all addresses
// together, far above what one person mistypes, is every address that has
// already failed for it refused for `lockTime`: guessing from many
// addresses then costs a new address per guess.
//
// A right password clears the count of its account at its address (not the
// address's own: one's own account must not reset the guesses at others).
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
  int accountLockFailures = 200;
  // Counts kept at most; beyond it those without a failure for `lockTime` go.
  size_t maxKeys = 100000;
};

class SignInThrottle {
 public:
  enum class Verdict { Allowed, TooSoon, Locked };

  explicit SignInThrottle(SignInThrottleOptions options = {}) : options_(options) {}

  // Whether a try for `account` from `address` may be checked now.
  Verdict check(const std::string& account, const std::string& address);
  void failed(const std::string& account, const std::string& address);
  void succeeded(const std::string& account, const std::string& address);

 private:
  struct Entry {
    int failures = 0;
    double last = 0;
  };
  const Entry* find(const std::string& key) const;
  Verdict verdict(const Entry* entry, double now) const;
  void fail(const std::string& key, double now);

  const SignInThrottleOptions options_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace parlix::service
