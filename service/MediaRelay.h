#pragma once
// The local service's media relay on loopback. A client registers a call's
// audio port and gets an allocation: a port of the relay and an unguessable
// user name. Naming the peer's allocation as destination (with the user
// name) pairs the two; from then on RTP that one party sends to the other's
// allocation reaches the other, sent from the sender's allocation port.
// Nothing is forwarded for parties that do not name each other.
//
// Threads: one thread of its own serves every socket; counters may be read
// from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Data.h"
#include "platform/base/Error.h"
#include "platform/net/DatagramPort.h"
#include "platform/net/RelayMessage.h"

namespace parlix::service {

struct MediaRelayOptions {
  uint32_t cookie = 0;
  // Allocations unused this long are dropped.
  std::chrono::milliseconds idleLimit = std::chrono::seconds(60);
  size_t maxAllocations = 256;
};

class MediaRelay {
 public:
  explicit MediaRelay(MediaRelayOptions options);
  ~MediaRelay();
  MediaRelay(const MediaRelay&) = delete;
  MediaRelay& operator=(const MediaRelay&) = delete;

  // Binds 127.0.0.1 on a free port and starts serving.
  std::optional<base::Error> start();
  void stop();
  uint16_t port() const { return port_; }

  // Per live allocation, in the order made: packets forwarded from its owner.
  std::vector<size_t> forwardedFromEachOwner() const;
  size_t allocationCount() const;

 private:
  struct Allocation {
    std::unique_ptr<net::DatagramPort> socket;
    uint16_t port = 0;
    net::Endpoint owner;
    base::Data userName;
    // The registration that made it: a client resends its request until a
    // reply comes, and each copy gets this allocation again.
    net::relay::TransactionId registration{};
    std::optional<net::Endpoint> destination;
    size_t forwarded = 0;
    std::chrono::steady_clock::time_point used;
  };

  void run();
  void onRequest(const base::Data& bytes, const net::Endpoint& from);
  base::Data registrationReply(const net::relay::TransactionId& transaction, const Allocation& a) const;
  void onMedia(size_t allocation, const base::Data& bytes, const net::Endpoint& from);
  void dropIdle();

  MediaRelayOptions options_;
  std::unique_ptr<net::DatagramPort> socket_;
  uint16_t port_ = 0;
  bool stop_ = false;  // guarded by mutex_
  mutable std::mutex mutex_;
  std::vector<Allocation> allocations_;  // the relay thread changes it under mutex_
  std::thread thread_;
};

}  // namespace parlix::service
