#pragma once
// A like of a feed, from the service's like object or from a placeholder a
// screen builds before the service confirms it.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Date.h"

namespace parlix {

class KRUserInfo;

class KRFeedLikeInfo {
 public:
  // "id", "status_id", "uid" as text, "created_at", "user"; a non-object
  // changes nothing.
  void setLikeInfoByDic(const nlohmann::json& dict);

  std::optional<std::string> likeId;
  std::optional<std::string> feedId;
  std::optional<std::string> userId;
  std::optional<base::Date> crateAt;
  std::shared_ptr<KRUserInfo> userInfo;
};

using KRFeedLikeInfoPtr = std::shared_ptr<KRFeedLikeInfo>;

}  // namespace parlix
