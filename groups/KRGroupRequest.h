#pragma once
// One engine request of the group screens under a fresh tag, its reply
// delivered to `done` on the main queue.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"

namespace parlix {

class KorvaleEngine;

// Registers `done` for a fresh tag, then sends through `send`; a request
// that cannot be sent is logged with `what`.
void sendGroupRequest(KorvaleEngine& engine, std::function<void(const std::optional<nlohmann::json>&)> done,
                      const std::function<bool(int32_t tag, base::Error* error)>& send, std::string_view what);

}  // namespace parlix
