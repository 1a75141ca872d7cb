#include "service/RateLimit.h"

#include "platform/base/Clock.h"

namespace parlix::service {

bool RateLimit::take(const std::string& key) {
  const double now = base::Clock::uptime();
  std::lock_guard lock(mutex_);
  // Keys whose window has passed are dropped, so the map holds only recent callers.
  for (auto it = times_.begin(); it != times_.end();) {
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= window_) times.pop_front();
    it = times.empty() ? times_.erase(it) : std::next(it);
  }
  auto& times = times_[key];
  if (times.size() >= limit_) return false;
  times.push_back(now);
  return true;
}

}  // namespace parlix::service
