#pragma once
// What each user sent over the channel within the last window (a minute),
// against a bound on items and one on bytes. Not thread-safe: the gateway
// uses it under its lock.

#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace parlix::service {

class ChannelQuota {
 public:
  // A bound of 0 is no bound.
  ChannelQuota(size_t itemsPerWindow, size_t bytesPerWindow, double windowSeconds = 60);

  // Whether `items` more items of `bytes` in all fit the user's window of
  // monotonic time; they are counted only when they do.
  bool take(const std::string& uid, size_t items, size_t bytes);
  // Users with something counted in the window.
  size_t userCount() const { return windows_.size(); }

 private:
  struct Entry {
    double time = 0;
    size_t items = 0;
    size_t bytes = 0;
  };
  struct Window {
    std::deque<Entry> entries;
    size_t items = 0;
    size_t bytes = 0;
  };
  void expire(Window& window, double now) const;

  size_t itemsPerWindow_;
  size_t bytesPerWindow_;
  double window_;
  std::map<std::string, Window> windows_;
  double lastSweep_ = 0;
};

}  // namespace parlix::service
