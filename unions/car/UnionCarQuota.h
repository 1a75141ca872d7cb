#pragma once
// The through-train's daily quota: how many items of a kind ("msg", "mixed",
// "feed") a union may send per day and how many are left. The service keeps
// it; screens only ask and show it, and never count down themselves.
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

class KRGroupInfo;

struct UnionCarQuota {
  static constexpr std::string_view kMessages = "msg";
  static constexpr std::string_view kWhispers = "mixed";
  static constexpr std::string_view kFeeds = "feed";
  // Users below this id are never asked about nor refused.
  static constexpr int64_t kFirstCountedUid = 100000;

  int64_t canSend = 0;
  int64_t unSend = 0;
  bool usedUp() const { return unSend < 1; }

  // A good reply's "result"; values may be numbers or numeric text, and a
  // missing one reads 0 (so a missing "unSend" refuses).
  static UnionCarQuota fromReply(const nlohmann::json& reply);
  // Whether the signed-in user's id (its leading decimal digits) is counted.
  static bool appliesToUid(std::string_view uid);
  // `format` with its two "%d" replaced by canSend and unSend.
  std::string notice(std::string_view format) const;

  // Asks the service for `kind` of `unionInfo` when the signed-in user is
  // counted; false when nothing was asked. `answered` runs for a good reply
  // while `alive` still locks; a failed request alerts its error text even
  // when the screen has gone, and leaves the screen's state alone.
  static bool ask(const std::shared_ptr<KRGroupInfo>& unionInfo, std::string_view kind, std::weak_ptr<void> alive,
                  std::function<void(const UnionCarQuota&)> answered);
};

}  // namespace parlix
