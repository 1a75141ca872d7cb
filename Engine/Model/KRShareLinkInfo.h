#pragma once
// The parsed body of a feed that shares something (fflag 4): a feed, a web
// link, an activity or a meal invitation. Screens fill an empty record with
// setShareInfoByText() from the feed's text and read the fields to draw,
// open or forward the shared object.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Date.h"

namespace parlix {

class KRShareLinkInfo {
 public:
  using Text = std::optional<std::string>;

  static constexpr int32_t kPictureSize = 140;
  // Kinds of shared object in linkType.
  static constexpr std::string_view kLinkStatus = "status";
  static constexpr std::string_view kLinkWeb = "link";
  static constexpr std::string_view kLinkActivity = "activity";
  static constexpr std::string_view kLinkRubMeal = "cengfan";

  // Parses the body and sets the fields in order. A value of an unexpected
  // shape ends the parse quietly: earlier fields keep their new values, later
  // ones their old. Text that is not JSON clears the fields read before the
  // object's extension.
  void setShareInfoByText(std::string_view text);

  Text shareType;
  Text linkType;
  Text shareDesc;  // "" when the body has null there
  Text shareName;
  Text imageUrl;
  Text sourceAvatar;
  Text address;
  std::optional<base::Date> startTime;
  Text href;
  Text objectID;
  nlohmann::json sourceImgs;  // array as sent; null when none
  Text sourceContent;
};

}  // namespace parlix
