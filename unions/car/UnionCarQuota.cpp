#include "unions/car/UnionCarQuota.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Json.h"

namespace parlix {

namespace union_car_quota {
int64_t countOf(const nlohmann::json& result, const char* key) {
  const nlohmann::json* value = base::json::find(result, key);
  if (!value) return 0;
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number()) return int64_t(value->get<double>());
  if (value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (n > (INT64_MAX - 9) / 10) break;  // absurd counts stop growing rather than wrap
      n = n * 10 + (text[i] - '0');
    }
    return negative ? -n : n;
  }
  return 0;
}
}  // namespace union_car_quota

UnionCarQuota UnionCarQuota::fromReply(const nlohmann::json& reply) {
  const nlohmann::json result = base::json::dictForKey(reply, "result");
  return {union_car_quota::countOf(result, "canSend"), union_car_quota::countOf(result, "unSend")};
}

bool UnionCarQuota::appliesToUid(std::string_view uid) {
  int64_t value = 0;
  for (char c : uid) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value >= kFirstCountedUid) return true;
  }
  return false;
}

std::string UnionCarQuota::notice(std::string_view format) const {
  std::string out;
  int filled = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && filled < 2) {
      out += std::to_string(filled++ == 0 ? canSend : unSend);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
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
