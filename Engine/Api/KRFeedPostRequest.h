#pragma once
// The request that posts a feed ("/groups/statuses/update"), built in one
// place for the engine's operation and for the publishing queue, which adds
// a key of its own to every post of one feed so that the service stores the
// feed once even when an answer was lost and the post is sent again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlix {

namespace base {
struct Error;
}

class KREngineRequester;

class KRFeedPostRequest {
 public:
  static constexpr std::string_view kPath = "/groups/statuses/update";
  static constexpr std::string_view kPublishKeyField = "publish_key";

  // "pic_id" only with pictures, coordinates only when not 0, "istop" and
  // "share" only when their flag is set; "share_to_friends" always;
  // "publish_key" when given and not empty.
  static bool post(KREngineRequester& engine, const std::optional<std::string>& gid,
                   const std::optional<std::string>& text, const std::vector<std::string>& picIds, float lon,
                   float lat, const std::optional<std::string>& address,
                   const std::optional<std::string>& addressPoiid, bool istop, bool isShare, int32_t sharetofriends,
                   const std::optional<std::string>& publishKey, int32_t tag, base::Error* error);
};

}  // namespace parlix
