#include "Engine/Model/KRActivityInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRRecordParsing.h"
#include "platform/base/Json.h"

namespace parlix {

using record_parse::present;
using record_parse::textValue;

void KRActivityInfo::setActivityByString(std::string_view jsonText) {
  std::optional<nlohmann::json> parsed = base::json::parse(jsonText);
  if (!parsed || !parsed->is_object()) return;
  const nlohmann::json& dict = *parsed;
  try {
    if (const nlohmann::json* start = present(dict, "start_time")) {
      startTime = KRCommonUtils::dateFromUSDateString(*start);
    }
    const nlohmann::json* topicValue = present(dict, "topic");
    topic = topicValue ? textValue(*topicValue) : std::nullopt;
    const nlohmann::json* description = present(dict, "description");
    text = description ? textValue(*description) : std::nullopt;
  } catch (const record_parse::UnexpectedValue&) {
    // Stop quietly; what was read stays.
  }
}

}  // namespace parlix
