#include "service/MediaRelay.h"

#include <algorithm>
#include <random>

#include "platform/base/BigEndian.h"
#include "platform/base/Log.h"

namespace parlix::service {

namespace {

using base::bigendian::get16;
using base::bigendian::get32;
using base::bigendian::put16;
using base::bigendian::put32;

constexpr uint16_t kRegistration = 7;
constexpr uint16_t kDestination = 6;
constexpr uint16_t kRegistrationReply = 0x0107;
constexpr uint16_t kDestinationReply = 0x0106;
constexpr uint16_t kAttrMapped = 1;
constexpr uint16_t kAttrUserName = 6;
constexpr uint16_t kAttrCookie = 15;
constexpr uint16_t kAttrDestination = 17;
constexpr size_t kHeader = 20;
constexpr size_t kMaxDatagram = 2048;
constexpr uint32_t kLoopbackIp = 0x7f000001;
constexpr auto kPoll = std::chrono::milliseconds(50);

struct Request {
  uint16_t type = 0;
  uint32_t headerCookie = 0;
  std::optional<uint32_t> cookie;
  std::optional<net::Endpoint> destination;
  std::optional<base::Data> userName;
  base::Data transaction;
};

// Nullopt for anything that overruns its own lengths.
std::optional<Request> decode(const base::Data& b) {
  if (b.size() < kHeader) return std::nullopt;
  const size_t length = get16(b.data() + 2);
  if (length > b.size() - kHeader) return std::nullopt;
  Request r;
  r.type = get16(b.data());
  r.headerCookie = get32(b.data() + 4);
  r.transaction.assign(b.begin() + 8, b.begin() + 20);
  const uint8_t* p = b.data() + kHeader;
  const uint8_t* end = p + length;
  while (p < end) {
    if (end - p < 4) return std::nullopt;
    const uint16_t type = get16(p);
    const size_t size = get16(p + 2);
    p += 4;
    if (size_t(end - p) < size) return std::nullopt;
    if (type == kAttrCookie && size == 4) r.cookie = get32(p);
    if (type == kAttrDestination && size >= 8 && p[1] == 1) r.destination = net::Endpoint{get32(p + 4), get16(p + 2)};
    if (type == kAttrUserName) r.userName = base::Data(p, p + size);
    p += std::min(size_t(end - p), (size + 3) / 4 * 4);
  }
  return r;
}

base::Data reply(uint16_t type, uint32_t cookie, const base::Data& transaction, const base::Data& attributes) {
  base::Data out;
  put16(out, type);
  put16(out, uint16_t(attributes.size()));
  put32(out, cookie);
  out.insert(out.end(), transaction.begin(), transaction.end());
  out.insert(out.end(), attributes.begin(), attributes.end());
  return out;
}

void attribute(base::Data& out, uint16_t type, const base::Data& value) {
  put16(out, type);
  put16(out, uint16_t(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  while (out.size() % 4) out.push_back(0);
}

base::Data unguessableName() {
  std::random_device random;
  base::Data name(16);
  for (auto& b : name) b = uint8_t(random());
  return name;
}

}  // namespace

MediaRelay::MediaRelay(MediaRelayOptions options) : options_(options) {}

MediaRelay::~MediaRelay() { stop(); }

std::optional<base::Error> MediaRelay::start() {
  if (thread_.joinable()) return std::nullopt;
  socket_ = std::make_unique<net::DatagramPort>("127.0.0.1", 0);
  if (!socket_->isOpen()) return base::Error::make("MediaRelay", 1, "the relay port cannot be bound");
  port_ = socket_->localPort();
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { run(); });
  return std::nullopt;
}

void MediaRelay::stop() {
  {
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
    std::vector<net::DatagramPort*> ports{socket_.get()};
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      for (auto& a : allocations_) ports.push_back(a.socket.get());
    }
    const int ready = net::DatagramPort::waitAny(ports, kPoll);
    if (ready >= 0) {
      net::Endpoint from;
      if (auto bytes = ports[size_t(ready)]->receive(std::chrono::milliseconds(0), kMaxDatagram, &from)) {
        if (ready == 0)
          onRequest(*bytes, from);
        else
          onMedia(size_t(ready - 1), *bytes, from);
      }
    }
    dropIdle();
  }
}

void MediaRelay::onRequest(const base::Data& bytes, const net::Endpoint& from) {
  auto request = decode(bytes);
  // Only clients that know the cookie get an answer.
  if (!request || request->headerCookie != options_.cookie || request->cookie != options_.cookie) return;
  std::unique_lock lock(mutex_);
  if (request->type == kRegistration) {
    if (allocations_.size() >= options_.maxAllocations) {
      PLX_LOG_WARN("media relay full, registration dropped");
      return;
    }
    Allocation a;
    a.socket = std::make_unique<net::DatagramPort>("127.0.0.1", 0);
    if (!a.socket->isOpen()) return;
    a.port = a.socket->localPort();
    a.owner = from;
    a.userName = unguessableName();
    a.used = std::chrono::steady_clock::now();
    base::Data attributes;
    base::Data mapped = {0, 1};
    put16(mapped, a.port);
    put32(mapped, kLoopbackIp);
    attribute(attributes, kAttrMapped, mapped);
    attribute(attributes, kAttrUserName, a.userName);
    allocations_.push_back(std::move(a));
    lock.unlock();
    socket_->sendTo(reply(kRegistrationReply, options_.cookie, request->transaction, attributes), from);
  } else if (request->type == kDestination && request->destination && request->userName) {
    auto it = std::find_if(allocations_.begin(), allocations_.end(),
                           [&](const Allocation& a) { return a.userName == *request->userName; });
    if (it == allocations_.end()) return;
    it->destination = request->destination;
    it->used = std::chrono::steady_clock::now();
    lock.unlock();
    socket_->sendTo(reply(kDestinationReply, options_.cookie, request->transaction, {}), from);
  }
}

// RTP that arrived at allocation `to`: forwarded only when its sender owns an
// allocation that names `to` as destination and `to` names that one back.
void MediaRelay::onMedia(size_t index, const base::Data& bytes, const net::Endpoint& from) {
  std::lock_guard lock(mutex_);
  if (index >= allocations_.size()) return;
  Allocation& to = allocations_[index];
  const net::Endpoint toAddress{kLoopbackIp, to.port};
  auto sender = std::find_if(allocations_.begin(), allocations_.end(), [&](const Allocation& a) {
    return a.owner == from && a.destination == toAddress && to.destination == net::Endpoint{kLoopbackIp, a.port};
  });
  if (sender == allocations_.end()) return;
  sender->socket->sendTo(bytes, to.owner);
  ++sender->forwarded;
  sender->used = to.used = std::chrono::steady_clock::now();
}

void MediaRelay::dropIdle() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  std::erase_if(allocations_, [&](const Allocation& a) { return now - a.used > options_.idleLimit; });
}

}  // namespace parlix::service
