#pragma once
// A meal invitation, parsed from the JSON text that a meal-invitation feed
// (fflag 6) carries in its "text". Only what the feed screens read so far is
// typed; the whole parsed object stays in `rubMealDic`.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Date.h"

namespace parlix {

class KRRubMealInfo {
 public:
  // Text that is not a JSON object changes nothing. "start_time" in the
  // service's date form; another form gives no date.
  void setRubMealInfoByText(std::string_view jsonText);

  std::optional<std::string> topic;
  std::optional<base::Date> startTime;
  nlohmann::json rubMealDic;  // null before the first parse
};

using KRRubMealInfoPtr = std::shared_ptr<KRRubMealInfo>;

}  // namespace parlix
