/*
 * Fills a photo entry from a status's JSON and answers the two picture addresses, where an address
 * given directly wins over one built from picId.
 */
#include "profile/PhotoItemInfo.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRDictionaryAccessors.h"

namespace parlix {

void PhotoItemInfo::setInfoWithJsonDic(const nlohmann::json& status) {
  weiboId = stringObjectForKey(status, "id");
  userId = stringObjectForKey(status, "uid");
  text = stringObjectForKey(status, "text");
  picId = stringObjectForKey(status, "pic");
  createAt = stringObjectForKey(status, "created_at");
}

std::optional<std::string> PhotoItemInfo::thumbnailUrl() const {
  if (givenThumbnailUrl) return givenThumbnailUrl;
  // An empty id counts as a missing one, so no address is built from it.
  if (!picId || picId->empty()) return std::nullopt;
  return KRCommonUtils::getPicUrlWithPicId(*picId, kThumbnailSize);
}

std::optional<std::string> PhotoItemInfo::picUrl() const {
  if (givenPicUrl) return givenPicUrl;
  if (!picId || picId->empty()) return std::nullopt;
  return KRCommonUtils::getPicUrlWithPicId(*picId, 0);
}

}  // namespace parlix
