#include "Engine/Model/KRRubMealInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Model/KRUserInfo.h"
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

void KRRubMealInfo::setRubMealJoinUsersInfoByDic(const nlohmann::json& dict) {
  if (!dict.is_object()) return;
  try {
    const nlohmann::json* user = record::given(dict, "user");
    if (user && user->is_object()) {
      auto info = std::make_shared<KRUserInfo>();
      info->setUserInfoByJsonDic(*user);
      userInfo = std::move(info);
    }
    enrollType = intValueForKey(dict, "enrolltype");
    msg = stringObjectForKey(dict, "msg");
    telephone = stringObjectForKey(dict, "telephone");
    if (const nlohmann::json* joined = record::present(dict, "jointime"))
      joinTime = KRCommonUtils::dateFromUSDateString(*joined);
  } catch (const record::UnexpectedValue&) {
    // Stop quietly; what was read stays.
  }
}

}  // namespace parlix
