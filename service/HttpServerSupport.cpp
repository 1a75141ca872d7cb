#include "service/HttpServerSupport.h"

#include <cctype>
#include <chrono>

#include <httplib.h>

namespace parlix::service {
namespace http_server_support {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace http_server_support

const std::string* findHeader(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (http_server_support::equalsIgnoringCase(k, name)) return &v;
  }
  return nullptr;
}

uint16_t bindAndListen(httplib::Server& server, const std::string& address, uint16_t port, std::thread& thread,
                       const net::HttpServerLimits& limits) {
  net::applyLimits(server, limits);
  const uint16_t bound = net::bindWithBacklog(server, address, port, limits.listenBacklog);
  if (bound == 0) return 0;
  // The socket already listens; connections wait in its backlog until the
  // accept loop runs.
  thread = std::thread([&server] { server.listen_after_bind(); });
  // A stop() before the accept loop runs would not reach it, and the loop
  // would then wait for connections forever: return once it runs.
  for (int waited = 0; !server.is_running() && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return bound;
}

}  // namespace parlix::service
