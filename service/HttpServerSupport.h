#pragma once
// What the local HTTP services share: header lookup and the accept thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/HttpServerLimits.h"

namespace httplib {
class Server;
}

namespace parlix::service {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// The first value of header `name` (compared without case, as HTTP does).
const std::string* findHeader(const HeaderPairs& headers, std::string_view name);

// Puts `limits` on `server`, binds it to `address`:`port` (0: a free port)
// and runs its accept loop on `thread`. The bound port; 0 when it can't bind.
uint16_t bindAndListen(httplib::Server& server, const std::string& address, uint16_t port, std::thread& thread,
                       const net::HttpServerLimits& limits = {});

}  // namespace parlix::service
