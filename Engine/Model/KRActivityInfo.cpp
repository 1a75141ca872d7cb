#include "Engine/Model/KRActivityInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "platform/base/Json.h"

namespace parlix {

using record::present;
using record::textValueForKey;

void KRActivityInfo::setActivityByString(std::string_view jsonText) {
  std::optional<nlohmann::json> parsed = base::json::parse(jsonText);
  if (!parsed || !parsed->is_object()) return;
  const nlohmann::json& dict = *parsed;
  try {
    if (const nlohmann::json* start = present(dict, "start_time")) {
      startTime = KRCommonUtils::dateFromUSDateString(*start);
    }
    topic = textValueForKey(dict, "topic");
    text = textValueForKey(dict, "description");
  } catch (const record::UnexpectedValue&) {
    // Stop quietly; what was read stays.
  }
}

}  // namespace parlix
