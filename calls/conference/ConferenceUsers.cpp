/*
 * Turns the reply to a batch user request into user records, checking each layer of the JSON so
 * that a refused or malformed reply gives an empty list.
 */
#include "calls/conference/ConferenceUsers.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/Json.h"

namespace parlix {

std::vector<std::shared_ptr<KRUserInfo>> conferenceUsersOf(const std::optional<nlohmann::json>& reply) {
  std::vector<std::shared_ptr<KRUserInfo>> out;
  if (!reply || !reply->is_object() || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return out;
  const nlohmann::json users = base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "users");
  for (const auto& entry : users) {
    if (!entry.is_object()) continue;
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(entry);
    // Tested after parsing, so the record's own reading of the id decides: a numeric 102 passes, a
    // missing id does not.
    if (user->uid) out.push_back(std::move(user));
  }
  return out;
}

}  // namespace parlix
