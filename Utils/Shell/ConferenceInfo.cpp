#include "Utils/Shell/ConferenceInfo.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "platform/base/Json.h"

namespace parlix {

std::shared_ptr<ConferenceInfo> ConferenceInfo::initConferenceInfoByDic(const nlohmann::json& dic) {
  if (!dic.is_object()) return nullptr;
  auto info = std::make_shared<ConferenceInfo>();
  auto text = [&dic](std::string_view key) -> std::optional<std::string> {
    const auto* v = base::json::find(dic, key);
    if (!v || v->is_null()) return std::nullopt;
    return base::json::toString(*v);
  };
  info->startUserid = text("fromUid");
  info->roomid = text("roomid");
  info->groupid = text("groupid");
  info->key = text("key");
  info->startTime = base::json::doubleForKey(dic, "startTime");
  info->endTime = base::json::doubleForKey(dic, "endTime");
  info->receiveTime = base::json::doubleForKey(dic, "receiveTime");
  if (const auto* fresh = base::json::find(dic, "new")) info->ishandled = !base::json::toBool(*fresh);
  return info;
}

bool ConferenceInfo::isStartBySelf(const std::optional<std::string>& uid) {
  auto engine = KorvaleEngine::shareInstancePtr();
  return uid && !uid->empty() && engine && *uid == engine->uid();
}

}  // namespace parlix
