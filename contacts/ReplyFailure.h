#pragma once
// The failure of a service reply as the friend-finding screens tell it.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "platform/base/Error.h"

namespace parlix {

// Nothing for a successful reply; else the service's error text, the
// transport's description, or "" for a missing reply.
inline std::optional<std::string> replyFailureText(const std::optional<nlohmann::json>& reply,
                                                   const std::optional<base::Error>& error) {
  if (auto text = reply ? KorvaleEngine::getErrorMsgWithReponseDic(reply) : std::nullopt) return text;
  if (error) return error->description;
  if (!reply) return std::string();
  return std::nullopt;
}

}  // namespace parlix
