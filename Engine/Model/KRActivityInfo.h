#pragma once
// An activity, parsed from the JSON text that an activity feed carries in its
// "text".

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Date.h"

namespace parlix {

class KRActivityInfo {
 public:
  // Text that is not a JSON object changes nothing; "start_time" is read only
  // when present.
  void setActivityByString(std::string_view jsonText);

  std::optional<std::string> topic;
  std::optional<std::string> text;  // "description"
  std::optional<base::Date> startTime;
};

using KRActivityInfoPtr = std::shared_ptr<KRActivityInfo>;

}  // namespace parlix
