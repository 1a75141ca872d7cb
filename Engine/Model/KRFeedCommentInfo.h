#pragma once
// A comment on a feed, from the service's comment object or from a
// placeholder ("isUnreal") a screen shows before the service confirms it.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Date.h"

namespace parlix {

class KRUserInfo;

class KRFeedCommentInfo {
 public:
  // Fills the comment; a non-object changes nothing. The object is kept in
  // commentInfoByDic for the reply details of the comment cells.
  void setCommentInfoByDic(const nlohmann::json& dict);

  std::optional<std::string> commentId;
  std::optional<std::string> feedId;
  std::optional<std::string> userId;
  std::optional<std::string> text;
  bool isUnreal = false;
  std::optional<base::Date> crateAt;
  std::shared_ptr<KRUserInfo> userInfo;
  nlohmann::json commentInfoByDic;  // null before the first fill
};

using KRFeedCommentInfoPtr = std::shared_ptr<KRFeedCommentInfo>;

}  // namespace parlix
