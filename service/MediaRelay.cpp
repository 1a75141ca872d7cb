/*
 * Relays media datagrams between pairs of clients on the loopback interface. A client registers on
 * the main socket and gets a socket of its own plus a secret name, then uses that name to set its
 * peer's relay address as destination. Packets pass once both sides point at each other. One
 * thread does all the receiving, allocating and expiring, while mutex_ guards the allocations and
 * the stop flag against callers on other threads. start() must succeed before anything is served,
 * and stop() ends the thread and drops the allocations.
 */
#include "service/MediaRelay.h"

#include <algorithm>
#include <random>

#include "platform/base/Log.h"
#include "platform/net/RelayMessage.h"

namespace parlix::service {

namespace media_relay {

constexpr size_t kMaxDatagram = 2048;
constexpr uint32_t kLoopbackIp = 0x7f000001;
// The longest the loop waits without traffic, and so about how long stop() may block and how late
// an idle allocation is noticed.
constexpr auto kPoll = std::chrono::milliseconds(50);

// 16 random bytes. A destination request is matched to its allocation by this name alone, so names
// must not repeat or follow a pattern.
base::Data unguessableName() {
  std::random_device random;
  base::Data name(16);
  for (auto& b : name) b = uint8_t(random());
  return name;
}

}  // namespace media_relay

MediaRelay::MediaRelay(MediaRelayOptions options) : options_(options) {}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined first.
MediaRelay::~MediaRelay() { stop(); }

std::optional<base::Error> MediaRelay::start() {
  // Already running: a second start changes nothing and reports no error.
  if (thread_.joinable()) return std::nullopt;
  socket_ = std::make_unique<net::DatagramPort>("127.0.0.1", 0);
  if (!socket_->isOpen()) return base::Error::make("MediaRelay", 1, "the relay port cannot be bound");
  port_ = socket_->localPort();
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  // Started last, so run() finds socket_ and port_ already set. A failed bind returns before this
  // and start() can be tried again.
  thread_ = std::thread([this] { run(); });
  return std::nullopt;
}

void MediaRelay::stop() {
  {
    // Released before the join: run() needs the mutex to see stop_, and holding it here would
    // deadlock.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  allocations_.clear();
}

std::vector<size_t> MediaRelay::forwardedFromEachOwner() const {
  std::lock_guard lock(mutex_);
  std::vector<size_t> counts;
  for (const auto& a : allocations_) counts.push_back(a.forwarded);
  return counts;
}

size_t MediaRelay::allocationCount() const {
  std::lock_guard lock(mutex_);
  return allocations_.size();
}

void MediaRelay::run() {
  for (;;) {
    // Entry 0 is the request socket and entry i + 1 belongs to allocation i, hence the ready - 1
    // below.
    std::vector<net::DatagramPort*> ports{socket_.get()};
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      // These pointers are used after the lock is released. That holds because allocations are
      // added and erased on this thread, and stop() clears them after joining it.
      for (auto& a : allocations_) ports.push_back(a.socket.get());
    }
    const int ready = net::DatagramPort::waitAny(ports, media_relay::kPoll);
    if (ready >= 0) {
      net::Endpoint from;
      if (auto bytes = ports[size_t(ready)]->receive(std::chrono::milliseconds(0), media_relay::kMaxDatagram, &from)) {
        if (ready == 0)
          onRequest(*bytes, from);
        else
          onMedia(size_t(ready - 1), *bytes, from);
      }
    }
    // Runs after the datagram is handled, as erasing earlier would shift the indexes taken from
    // ports.
    dropIdle();
  }
}

void MediaRelay::onRequest(const base::Data& bytes, const net::Endpoint& from) {
  auto request = net::relay::decode(bytes.data(), bytes.size());
  // Only clients that know the cookie get an answer.
  if (!request || request->headerCookie != options_.cookie || request->cookie != options_.cookie) return;
  std::unique_lock lock(mutex_);
  if (request->type == net::relay::kRegistrationRequest) {
    // A client that missed the reply repeats its request. The same address and transaction get the
    // same port and name again, not a second allocation, even when the relay is full.
    auto made = std::find_if(allocations_.begin(), allocations_.end(), [&](const Allocation& a) {
      return a.owner == from && a.registration == request->transaction;
    });
    if (made != allocations_.end()) {
      const base::Data reply = registrationReply(request->transaction, *made);
      lock.unlock();
      socket_->sendTo(reply, from);
      return;
    }
    if (allocations_.size() >= options_.maxAllocations) {
      PLX_LOG_WARN("media relay full, registration dropped");
      return;
    }
    Allocation a;
    a.socket = std::make_unique<net::DatagramPort>("127.0.0.1", 0);
    if (!a.socket->isOpen()) return;
    a.port = a.socket->localPort();
    a.owner = from;
    a.userName = media_relay::unguessableName();
    a.registration = request->transaction;
    a.used = std::chrono::steady_clock::now();
    // Built before the move, which leaves a without its socket and name.
    const base::Data reply = registrationReply(request->transaction, a);
    allocations_.push_back(std::move(a));
    lock.unlock();
    socket_->sendTo(reply, from);
  } else if (request->type == net::relay::kDestinationRequest && request->destination && request->userName) {
    auto it = std::find_if(allocations_.begin(), allocations_.end(),
                           [&](const Allocation& a) { return a.userName == *request->userName; });
    if (it == allocations_.end()) return;
    // A later request replaces the destination, so a client can switch peers.
    it->destination = net::Endpoint{request->destination->ip, request->destination->port};
    it->used = std::chrono::steady_clock::now();
    lock.unlock();
    socket_->sendTo(net::relay::encode({.type = net::relay::kDestinationSet,
                                        .headerCookie = options_.cookie,
                                        .transaction = request->transaction}),
                    from);
  }
}

base::Data MediaRelay::registrationReply(const net::relay::TransactionId& transaction, const Allocation& a) const {
  return net::relay::encode({.type = net::relay::kRegistrationSet,
                             .headerCookie = options_.cookie,
                             .transaction = transaction,
                             .mapped = net::relay::Address{media_relay::kLoopbackIp, a.port},
                             .userName = a.userName});
}

// RTP that arrived at allocation `to`: forwarded only when its sender owns an
// allocation that names `to` as destination and `to` names that one back.
void MediaRelay::onMedia(size_t index, const base::Data& bytes, const net::Endpoint& from) {
  std::lock_guard lock(mutex_);
  if (index >= allocations_.size()) return;
  Allocation& to = allocations_[index];
  const net::Endpoint toAddress{media_relay::kLoopbackIp, to.port};
  // Say A sends from 5001 and owns relay port 6001, and B has 5002 and 6002. A's packet reaches
  // 6002, so `to` is B's allocation, and it passes if A's destination is 6002 and B's is 6001.
  auto sender = std::find_if(allocations_.begin(), allocations_.end(), [&](const Allocation& a) {
    return a.owner == from && a.destination == toAddress && to.destination == net::Endpoint{media_relay::kLoopbackIp, a.port};
  });
  if (sender == allocations_.end()) return;
  // Sent from the sender's own relay socket, so the receiver sees it come from the address it set
  // as destination.
  sender->socket->sendTo(bytes, to.owner);
  ++sender->forwarded;
  // Both sides are renewed, so one-way media keeps the silent side alive too.
  sender->used = to.used = std::chrono::steady_clock::now();
}

void MediaRelay::dropIdle() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Erasing an allocation also closes its socket and frees a place under maxAllocations.
  std::erase_if(allocations_, [&](const Allocation& a) { return now - a.used > options_.idleLimit; });
}

}  // namespace parlix::service
