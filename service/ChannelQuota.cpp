/*
 * Keeps for each user a queue of accepted sends with running totals, so the bounds hold over a
 * sliding window. A take first drops that user's entries a window old, then compares the totals
 * with both bounds and records the send only if it fits.
 */
#include "service/ChannelQuota.h"

#include "platform/base/Clock.h"

namespace parlix::service {

ChannelQuota::ChannelQuota(size_t itemsPerWindow, size_t bytesPerWindow, double windowSeconds)
    : itemsPerWindow_(itemsPerWindow), bytesPerWindow_(bytesPerWindow), window_(windowSeconds) {}

void ChannelQuota::expire(Window& window, double now) const {
  // Entries stand in time order, so the loop stops at the first young one. With a 60-second
  // window, a send made at 0 counts at 59 and is gone at 60.
  while (!window.entries.empty() && now - window.entries.front().time >= window_) {
    window.items -= window.entries.front().items;
    window.bytes -= window.entries.front().bytes;
    window.entries.pop_front();
  }
}

bool ChannelQuota::take(const std::string& uid, size_t items, size_t bytes) {
  const double now = base::Clock::uptime();
  // Users quiet for a whole window are forgotten, so the map holds only
  // those who sent something lately.
  if (now - lastSweep_ >= window_) {
    lastSweep_ = now;
    for (auto it = windows_.begin(); it != windows_.end();) {
      expire(it->second, now);
      it = it->second.entries.empty() ? windows_.erase(it) : std::next(it);
    }
  }
  Window& window = windows_[uid];
  expire(window, now);
  const bool fits = (itemsPerWindow_ == 0 || window.items + items <= itemsPerWindow_) &&
                    (bytesPerWindow_ == 0 || window.bytes + bytes <= bytesPerWindow_);
  if (!fits) return false;
  window.entries.push_back({now, items, bytes});
  window.items += items;
  window.bytes += bytes;
  return true;
}

}  // namespace parlix::service
