#pragma once
// Limits every local HTTP server (the service's API, the device view) keeps
// so that slow or hostile clients cannot starve the others: a worker pool
// that grows on demand instead of a few fixed threads, short read and write
// time-outs, and a listen backlog wider than the library's 5.
//
#include <cstddef>
#include <cstdint>
#include <string>

namespace httplib {
class Server;
}

namespace parlix::net {

struct HttpServerLimits {
  // Threads grow up to this many while requests wait; long-lived streams
  // and slow clients each hold one.
  size_t maxWorkers = 256;
  // Seconds a read of a request (a header line, a piece of body) may wait;
  // a client that trickles its headers slower is cut off.
  double readTimeout = 2;
  double writeTimeout = 10;
  int listenBacklog = 128;
};

// Installs the pool and time-outs on `server`; before bindLocal().
void applyLimits(httplib::Server& server, const HttpServerLimits& limits);

// Binds `address`:`port` (0: a free port) with `backlog`. The bound port, or
// 0 when it can't bind.
uint16_t bindWithBacklog(httplib::Server& server, const std::string& address, uint16_t port, int backlog);

}  // namespace parlix::net
