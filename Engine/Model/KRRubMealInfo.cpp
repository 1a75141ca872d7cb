/*
 * Fills one record type from two sources: the JSON text of an invitation, or an applicant object.
 * Both fills check for an object before they write, so refused input leaves the record as it was.
 * The invitation fill then overwrites nearly everything, while the applicant fill keeps most
 * fields whose entry is absent or null. Two static helpers read feed props without a record.
 */
#include "Engine/Model/KRRubMealInfo.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/Json.h"

namespace parlix {

namespace kr_rub_meal_info {

// "tags" carries its array as JSON text; anything else gives no list.
std::optional<std::vector<std::string>> tagsFrom(const nlohmann::json& dict) {
  const std::optional<std::string> text = stringObjectForKey(dict, "tags");
  if (!text) return std::nullopt;
  const std::optional<nlohmann::json> parsed = base::json::parse(*text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> tags;
  for (const auto& item : *parsed) {
    // Items without a text form are skipped, not fatal: ["a",7,null,[1]] gives "a" and "7".
    if (record::Text tag = record::text(item)) tags.push_back(std::move(*tag));
  }
  return tags;
}

}  // namespace kr_rub_meal_info

bool KRRubMealInfo::setRubMealInfoByText(std::string_view jsonText) {
  const std::optional<nlohmann::json> parsed = base::json::parse(jsonText);
  if (!parsed || !parsed->is_object()) return false;
  const nlohmann::json& dict = *parsed;
  // An absent or null entry skips the assignment and keeps the old date; a present one replaces
  // it, even with no date.
  if (const nlohmann::json* start = record::given(dict, "start_time")) {
    startTime = KRCommonUtils::dateFromUSDateString(*start);
  }
  topic = stringObjectForKey(dict, "topic");
  extraDesc = stringObjectForKey(dict, "extraDesc");
  expense = intValueForKey(dict, "expense");
  goal = intValueForKey(dict, "goal");
  userScore = intValueForKey(dict, "user_score");
  commentCount = intValueForKey(dict, "status_comment_count");
  state = intValueForKey(dict, "state");
  tags = kr_rub_meal_info::tagsFrom(dict);
  return true;
}

void KRRubMealInfo::setRubMealJoinUsersInfoByDic(const nlohmann::json& dict) {
  if (!dict.is_object()) return;
  if (const nlohmann::json* user = record::given(dict, "user"); user && user->is_object()) {
    // Builds a new object instead of refilling the old one, so other holders of the previous
    // pointer see no change.
    auto info = std::make_shared<KRUserInfo>();
    info->setUserInfoByJsonDic(*user);
    userInfo = std::move(info);
  }
  type = intValueForKey(dict, "enrolltype");
  // The guard tests presence, not type: "msg":[] passes it and clears applyDesc.
  if (record::given(dict, "msg")) applyDesc = stringObjectForKey(dict, "msg");
  if (record::given(dict, "telephone")) telephone = stringObjectForKey(dict, "telephone");
  if (record::given(dict, "jointime")) joinTime = stringObjectForKey(dict, "jointime");
}

std::optional<std::string> KRRubMealInfo::poiRegion(const nlohmann::json& feedProps) {
  const std::optional<nlohmann::json> poi = dictionaryObjectForKey(record::dict(feedProps), "poiGeo");
  return poi ? stringObjectForKey(*poi, "region") : std::nullopt;
}

bool KRRubMealInfo::isCancelled(const nlohmann::json& feedProps) {
  const nlohmann::json props = record::dict(feedProps);
  // A missing entry reads as null and so as 0, which means not cancelled.
  return props.is_object() && record::int64Of(record::entry(props, "cancelled")) == 1;
}

}  // namespace parlix
