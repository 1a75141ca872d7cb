#pragma once
// How much a union's through-train may send a day, and when the service's day
// begins; ServiceHostOptions carries them to the through-train routes.

#include <cstdint>
#include <functional>

namespace parlix::service {

struct UnionCarSettings {
  // Items a union may send per day, by kind: text, picture and voice
  // messages; whispers; feeds; announcements.
  int64_t messagesPerDay = 3;
  int64_t whispersPerDay = 3;
  int64_t feedsPerDay = 3;
  int64_t announcementsPerDay = 1;
  // The service's day runs from midnight at this offset east of UTC.
  int64_t utcOffsetSeconds = 8 * 3600;
  // Seconds since 1970 by the service's clock; the platform clock when empty.
  std::function<int64_t()> clock;
};

}  // namespace parlix::service
