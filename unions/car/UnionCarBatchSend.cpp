#include "unions/car/UnionCarBatchSend.h"

#include "platform/base/Json.h"

namespace parlix {

bool sendUnionCarBatch(const std::string& unionId, const std::vector<std::string>& groupIds,
                       const UnionCarBatchItem& item, std::function<void(const KREngineReply&)> done) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) {
    if (done) done(std::nullopt);
    return false;
  }
  bool sent = false;
  sendEngineRequest(
      *engine, [done = std::move(done)](const KREngineReply& reply) { if (done) done(reply); },
      [&](int32_t tag, base::Error* error) {
        sent = engine->sendMSgToUnionGroupsWithContent(item.content ? &*item.content : nullptr, engine->uid(), unionId,
                                                      groupIds, item.text, item.ftype, item.suffix, item.padding, tag,
                                                      error);
        return sent;
      },
      "through-train send");
  return sent;
}

bool unionCarBatchSucceeded(const KREngineReply& reply) {
  return isGoodReply(reply) && base::json::boolForKey(*reply, "result");
}

std::string unionCarBatchError(const KREngineReply& reply) {
  if (isGoodReply(reply)) return {};
  return KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("");
}

}  // namespace parlix
