/*
 * Reads one feed limit at a time from the configuration and keeps nothing between calls; a missing
 * dictionary, entry or key ends in 0.
 */
#include "Utils/Feeds/FeedTextLimits.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/Json.h"

namespace parlix {
namespace feed_text_limits {

int feedLimit(const char* key) {
  auto limits = KRCommonUtils::getLimitDict();
  const nlohmann::json* feed = limits ? base::json::find(*limits, "feed") : nullptr;
  const nlohmann::json* value = feed && feed->is_object() ? base::json::find(*feed, key) : nullptr;
  if (!value) return 0;
  // true counts as 1 and false as 0 before the general conversion is tried.
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  return static_cast<int>(base::json::toInt64(*value));
}

}  // namespace feed_text_limits

int FeedTextLimits::maxLength() { return feed_text_limits::feedLimit("max"); }
int FeedTextLimits::minLength() { return feed_text_limits::feedLimit("min"); }

}  // namespace parlix
