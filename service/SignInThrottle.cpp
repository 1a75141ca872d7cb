/*
 * Counts wrong passwords in one map under three kinds of key: account with address, account, and
 * address. A caller asks check() before it tests a password, then reports the result through
 * failed() or succeeded(). Those three take mutex_; find() and fail() do not, so they must run
 * with it held.
 */
#include "service/SignInThrottle.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"

namespace parlix::service {
namespace sign_in_throttle {

// Account names and addresses hold no newline: the pair's parts stay apart.
std::string pairKey(const std::string& account, const std::string& address) {
  return "pair:" + account + "\n" + address;
}
std::string accountKey(const std::string& account) { return "account:" + account; }
std::string addressKey(const std::string& address) { return "address:" + address; }

}  // namespace sign_in_throttle

const SignInThrottle::Entry* SignInThrottle::find(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

SignInThrottle::Verdict SignInThrottle::verdict(const Entry* e, double now) const {
  if (!e) return Verdict::Allowed;
  // The count outlives the lock: with the defaults, 20 failures lock for 900 seconds, and one more
  // failure after that locks again at once.
  if (e->failures >= options_.lockFailures && now - e->last < options_.lockTime) return Verdict::Locked;
  if (e->failures >= options_.freeFailures) {
    // With the defaults the fifth failure gives 1 * 2^0 = 1 second, the eighth 2^3 = 8, and from
    // the eleventh on 64 or more is cut to 60.
    const double delay =
        std::min(options_.maxDelay, options_.firstDelay * std::pow(2.0, double(e->failures - options_.freeFailures)));
    if (now - e->last < delay) return Verdict::TooSoon;
  }
  return Verdict::Allowed;
}

SignInThrottle::Verdict SignInThrottle::check(const std::string& account, const std::string& address) {
  const double now = base::Clock::uptime();
  std::lock_guard lock(mutex_);
  const Entry* pair = find(sign_in_throttle::pairKey(account, address));
  // std::max picks the stricter verdict because the enumerators run from Allowed through TooSoon
  // to Locked; keep that order.
  Verdict v = std::max(verdict(pair, now), verdict(find(sign_in_throttle::addressKey(address)), now));
  // The account-wide count holds only an address that failed for it.
  if (pair && pair->failures > 0) {
    const Entry* all = find(sign_in_throttle::accountKey(account));
    if (all && all->failures >= options_.accountLockFailures && now - all->last < options_.lockTime)
      v = Verdict::Locked;
  }
  return v;
}

void SignInThrottle::fail(const std::string& key, double now) {
  // A full map still counts keys it already has; a new one goes uncounted unless dropping entries
  // idle for lockTime makes room.
  if (entries_.size() >= options_.maxKeys && !entries_.count(key)) {
    std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.last >= options_.lockTime; });
    if (entries_.size() >= options_.maxKeys) return;
  }
  Entry& e = entries_[key];
  ++e.failures;
  e.last = now;
}

void SignInThrottle::failed(const std::string& account, const std::string& address) {
  const double now = base::Clock::uptime();
  std::lock_guard lock(mutex_);
  fail(sign_in_throttle::pairKey(account, address), now);
  fail(sign_in_throttle::accountKey(account), now);
  fail(sign_in_throttle::addressKey(address), now);
}

void SignInThrottle::succeeded(const std::string& account, const std::string& address) {
  std::lock_guard lock(mutex_);
  entries_.erase(sign_in_throttle::pairKey(account, address));
}

}  // namespace parlix::service
