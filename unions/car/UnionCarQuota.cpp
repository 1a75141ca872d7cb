#include "unions/car/UnionCarQuota.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "platform/base/Json.h"

namespace parlix {

UnionCarQuota UnionCarQuota::fromReply(const nlohmann::json& reply) {
  const nlohmann::json result = base::json::dictForKey(reply, "result");
  // Numbers or numeric text alike; a missing count reads 0.
  return {base::json::int64ForKey(result, "canSend", 0), base::json::int64ForKey(result, "unSend", 0)};
}

bool UnionCarQuota::appliesToUid(std::string_view uid) {
  // The id's decimal value, read as the phone reads a number from text.
  return base::json::toInt64(nlohmann::json(std::string(uid)), 0) >= kFirstCountedUid;
}

std::string UnionCarQuota::notice(std::string_view format) const {
  return KRTextFormat::withNumbers(format, {canSend, unSend});
}

bool UnionCarQuota::ask(const std::shared_ptr<KRGroupInfo>& unionInfo, std::string_view kind,
                        std::weak_ptr<void> alive, std::function<void(const UnionCarQuota&)> answered) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !unionInfo || !appliesToUid(engine->uid())) return false;
  const std::string unionId = unionInfo->groupId().value_or("");
  sendEngineRequest(
      *engine,
      [alive = std::move(alive), answered = std::move(answered)](const KREngineReply& reply) {
        if (!isGoodReply(reply)) {
          // The user hears of it even after leaving; the screen is not refused for it.
          utils::KRUIUtils::showAlertWithMsg(KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or(""));
          return;
        }
        if (alive.expired() || !answered) return;
        answered(fromReply(*reply));
      },
      [&](int32_t tag, base::Error* error) {
        return engine->getUnionCarMsgCountwithunionid(unionId, std::string(kind), tag, error);
      },
      "through-train quota");
  return true;
}

}  // namespace parlix
