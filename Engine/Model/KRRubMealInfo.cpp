#include "Engine/Model/KRRubMealInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "platform/base/Json.h"

namespace parlix {

void KRRubMealInfo::setRubMealInfoByText(std::string_view jsonText) {
  auto parsed = base::json::parse(jsonText);
  if (!parsed || !parsed->is_object()) return;
  rubMealDic = std::move(*parsed);
  topic = stringObjectForKey(rubMealDic, "topic");
  if (rubMealDic.contains("start_time")) {
    startTime = KRCommonUtils::dateFromUSDateString(rubMealDic["start_time"]);
  }
}

}  // namespace parlix
