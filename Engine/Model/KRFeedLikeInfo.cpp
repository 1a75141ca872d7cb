#include "Engine/Model/KRFeedLikeInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRRecordParsing.h"
#include "Engine/Model/KRUserInfo.h"

namespace parlix {

using record_parse::present;
using record_parse::textValue;

namespace {

std::optional<std::string> textForKey(const nlohmann::json& dict, std::string_view key) {
  const nlohmann::json* value = present(dict, key);
  return value ? textValue(*value) : std::nullopt;
}

}  // namespace

void KRFeedLikeInfo::setLikeInfoByDic(const nlohmann::json& dict) {
  if (!dict.is_object()) return;
  try {
    likeId = textForKey(dict, "id");
    feedId = textForKey(dict, "status_id");
    userId = textForKey(dict, "uid");
    const nlohmann::json* created = present(dict, "created_at");
    crateAt = created ? KRCommonUtils::dateFromUSDateString(*created) : std::nullopt;
    if (const nlohmann::json* user = present(dict, "user"); user && !user->is_null()) {
      auto record = std::make_shared<KRUserInfo>();
      record->setUserInfoByJsonDic(*user);
      userInfo = std::move(record);
    }
  } catch (const record_parse::UnexpectedValue&) {
    // Stop quietly; what was read stays.
  }
}

}  // namespace parlix
