#include "service/SignInThrottle.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"

namespace parlix::service {
namespace sign_in_throttle {

std::string accountKey(const std::string& account) { return "account:" + account; }
std::string addressKey(const std::string& address) { return "address:" + address; }

}  // namespace sign_in_throttle

SignInThrottle::Verdict SignInThrottle::verdict(const std::string& key, double now) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return Verdict::Allowed;
  const Entry& e = it->second;
  if (e.failures >= options_.lockFailures && now - e.last < options_.lockTime) return Verdict::Locked;
  if (e.failures >= options_.freeFailures) {
    const double delay =
        std::min(options_.maxDelay, options_.firstDelay * std::pow(2.0, double(e.failures - options_.freeFailures)));
    if (now - e.last < delay) return Verdict::TooSoon;
  }
  return Verdict::Allowed;
}

SignInThrottle::Verdict SignInThrottle::check(const std::string& account, const std::string& address) {
  const double now = base::Clock::uptime();
  std::lock_guard lock(mutex_);
  return std::max(verdict(sign_in_throttle::accountKey(account), now), verdict(sign_in_throttle::addressKey(address), now));
}

void SignInThrottle::fail(const std::string& key, double now) {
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
  fail(sign_in_throttle::accountKey(account), now);
  fail(sign_in_throttle::addressKey(address), now);
}

void SignInThrottle::succeeded(const std::string& account) {
  std::lock_guard lock(mutex_);
  entries_.erase(sign_in_throttle::accountKey(account));
}

}  // namespace parlix::service
