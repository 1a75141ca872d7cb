/*
 * Fills a like from a JSON object, key by key, until a value of an unexpected type ends the read.
 */
#include "Engine/Model/KRFeedLikeInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRRecordValues.h"
#include "Engine/Model/KRUserInfo.h"

namespace parlix {

using record::given;
using record::present;
using record::textValueForKey;

void KRFeedLikeInfo::setLikeInfoByDic(const nlohmann::json& dict) {
  if (!dict.is_object()) return;
  try {
    likeId = textValueForKey(dict, "id");
    feedId = textValueForKey(dict, "status_id");
    userId = textValueForKey(dict, "uid");
    const nlohmann::json* created = present(dict, "created_at");
    // A missing date clears the earlier one, whereas a missing "user" below keeps the earlier
    // user; a new one replaces the object.
    crateAt = created ? KRCommonUtils::dateFromUSDateString(*created) : std::nullopt;
    if (const nlohmann::json* user = given(dict, "user")) {
      auto info = std::make_shared<KRUserInfo>();
      info->setUserInfoByJsonDic(*user);
      userInfo = std::move(info);
    }
  } catch (const record::UnexpectedValue&) {
    // Stop quietly; what was read stays.
  }
}

}  // namespace parlix
