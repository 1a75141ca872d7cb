#pragma once
// The local service's stand-in for the review of new meal invitations: with
// no one to review them, one under review long enough counts as approved.
// ServiceHostOptions carries it to the feed routes.

#include <cstdint>
#include <functional>
#include <optional>

namespace parlix::service {

struct MealReviewSettings {
  // An invitation under review (not refused) at least this many seconds old
  // is approved when a meal list or the invitation itself is read next.
  // Empty: nothing ends a review.
  std::optional<int64_t> approveAfter;
  // Seconds since 1970 by the service's clock; the platform clock when empty.
  std::function<int64_t()> clock;
};

}  // namespace parlix::service
