/*
 * Ties a request to its reply by tag: the block is registered before the send, so a reply cannot
 * come in ahead of it.
 */
#include "groups/KRGroupRequest.h"

#include "Engine/KorvaleEngine.h"
#include "platform/base/Log.h"

namespace parlix {

void sendGroupRequest(KorvaleEngine& engine, std::function<void(const std::optional<nlohmann::json>&)> done,
                      const std::function<bool(int32_t tag, base::Error* error)>& send, std::string_view what) {
  const int32_t tag = engine.getConnectTag();
  // The engine's error is dropped here, so `done` has to judge by the reply alone, which may be
  // empty.
  engine.addOnAppServiceBlock([done = std::move(done)](int32_t, const std::optional<nlohmann::json>& reply,
                                                       const std::optional<base::Error>&) { done(reply); },
                              tag);
  base::Error error;
  if (!send(tag, &error)) PLX_LOG_WARN("{} not sent: {}", what, error.description);
}

}  // namespace parlix
