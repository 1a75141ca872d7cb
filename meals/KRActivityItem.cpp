/*
 * Turns a service dictionary into the fields of one record. Text goes through textAt, which keeps
 * an absent value apart from an empty one, while numbers and flags go through the base::json
 * readers. Each call assigns every field again, so a reused record keeps nothing from its previous
 * dictionary.
 */
#include "meals/KRActivityItem.h"

#include <nlohmann/json.hpp>

#include "Engine/Model/KRUserInfo.h"
#include "platform/base/Json.h"

namespace parlix {
namespace kr_activity_item {

using nlohmann::json;

// The value at `key` as text; nothing when absent or null.
KRActivityItem::Text textAt(const json& dict, const char* key) {
  const json* v = base::json::find(dict, key);
  if (!v || v->is_null()) return std::nullopt;
  return base::json::toString(*v);
}

uint64_t unsignedAt(const json& dict, const char* key) {
  return static_cast<uint64_t>(base::json::int64ForKey(dict, key));
}

}  // namespace kr_activity_item

void KRActivityItem::setAcivityInfoWithDic(const nlohmann::json& in) {
  using namespace kr_activity_item;
  // An empty object stands in for other input, so the lookups below all miss and reset their
  // fields without a separate clearing path.
  const json dict = in.is_object() ? in : json::object();
  uid = unsignedAt(dict, "aid");
  groupChatUid = textAt(dict, "chatgroup");
  // A fresh record leaves the earlier sponsor unchanged for anyone still sharing it. It exists
  // even without "sponsorInfo", then carrying only the uid.
  auto sponsor = std::make_shared<KRUserInfo>();
  sponsor->uid = textAt(dict, "sponsor");
  if (const json* info = base::json::find(dict, "sponsorInfo"); info && info->is_object()) {
    // Unlike the other sponsor texts, the nickname is set only when there is one; a missing one
    // leaves the new record's own default.
    if (auto nick = textAt(*info, "nickname")) sponsor->setNickName(nick);
    sponsor->setBirthdayString(textAt(*info, "birthday"));
    sponsor->gender = textAt(*info, "gender");
    sponsor->avatarId = textAt(*info, "avatar");
  }
  sponsorUserInfo = std::move(sponsor);
  memberlimit = base::json::intForKey(dict, "memberLimit");
  memberNum = base::json::intForKey(dict, "memberCount");
  // Must follow the "memberCount" read. Presence decides, not size: "memberCount" 5 with "member"
  // 0 gives 0, and without "member" it stays 5.
  if (base::json::find(dict, "member")) memberNum = base::json::intForKey(dict, "member");
  name = textAt(dict, "name");
  description = textAt(dict, "description");
  sicon = textAt(dict, "sicon");
  micon = textAt(dict, "micon");
  hicion = textAt(dict, "hicon");
  beginTime = unsignedAt(dict, "begintime");
  endTime = unsignedAt(dict, "endtime");
  aloc = textAt(dict, "aloc");
  createlon = base::json::doubleForKey(dict, "createlon");
  createlat = base::json::doubleForKey(dict, "createlat");
  type = base::json::intForKey(dict, "type");
  status = base::json::intForKey(dict, "status");
  joined = base::json::boolForKey(dict, "join");
}

}  // namespace parlix
