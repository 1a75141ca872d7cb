/*
 * Simulates connections without sockets: a MemoryGateway holds the script and the records, and
 * each MemoryTransport holds the state of one connection. The transport consults the gateway in
 * connect and write, while the gateway reaches the newest transport to send bytes or drop it. Each
 * side refers to the other weakly, so the client decides how long a transport lives. State changes
 * at once, but listener events are posted to the connection queue and check the state again when
 * they run.
 */
#pragma once
// An in-memory gateway for unit tests: every connection HttpConnection makes
// through factory() lands here. A test decides which host:port accepts,
// scripts what the gateway sends, stalls writes, drops the connection, and
// reads back every frame the client wrote. Events reach the client through
// the connection queue, as a socket's would; run them with TaskEnvironment.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "platform/net/TcpSocket.h"
#include "sdk/Network/ChannelTransport.h"
#include "sdk/Network/FrameCodec.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix::test {

class MemoryGateway;

// Good for one connection: closed_ is never reset, so a further attempt needs a new transport from
// the factory. It must be owned by a shared_ptr, since post uses shared_from_this.
class MemoryTransport : public ChannelTransport, public std::enable_shared_from_this<MemoryTransport> {
 public:
  MemoryTransport(std::weak_ptr<MemoryGateway> gateway, base::QueuePtr queue)
      : gateway_(std::move(gateway)), queue_(std::move(queue)) {}

  void setListener(ChannelTransportListener listener) override { listener_ = std::move(listener); }
  bool connect(const std::string& host, uint16_t port, double timeoutSeconds, base::Error* error) override;
  void write(base::Data bytes, double timeoutSeconds, long tag) override;
  void readNext() override {
    // One call asks for one chunk. The wish is remembered if the inbox is empty and met by the
    // next push.
    wantsRead_ = true;
    deliverInbox();
  }
  void disconnect() override { close(std::nullopt); }
  bool isConnected() const override { return connected_; }

  // The gateway's side.
  void push(const base::Data& bytes) {
    // Bytes pushed before the connect or after the close are dropped, not kept for later.
    if (!connected_) return;
    inbox_.push_back(bytes);
    deliverInbox();
  }
  void close(std::optional<base::Error> error) {
    // Lets the listener hear of the end once, whichever side closes first.
    if (closed_) return;
    closed_ = true;
    // Cleared right away, so connected, read and write events still waiting in the queue see it
    // and stay silent; only the disconnected event gets through.
    connected_ = false;
    post([error](MemoryTransport& t) {
      if (t.listener_.disconnected) t.listener_.disconnected(error);
    });
  }
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

 private:
  // The strong reference keeps the transport alive until the event has run, even if the client
  // lets go of it meanwhile.
  void post(std::function<void(MemoryTransport&)> f) {
    queue_->async([self = shared_from_this(), f = std::move(f)] { f(*self); });
  }
  void deliverInbox() {
    if (!wantsRead_ || inbox_.empty() || !connected_) return;
    // With two chunks pushed and one readNext, the first is delivered and the second waits for
    // another readNext, so the client sets the pace.
    wantsRead_ = false;
    base::Data chunk = inbox_.front();
    inbox_.pop_front();
    post([chunk](MemoryTransport& t) {
      if (t.connected_ && t.listener_.didRead) t.listener_.didRead(chunk);
    });
  }

  std::weak_ptr<MemoryGateway> gateway_;
  base::QueuePtr queue_;
  ChannelTransportListener listener_;
  std::string host_;
  uint16_t port_ = 0;
  bool connected_ = false;
  // Not simply the opposite of connected_: before connect both are false.
  bool closed_ = false;
  bool wantsRead_ = false;
  std::deque<base::Data> inbox_;
};

class MemoryGateway : public std::enable_shared_from_this<MemoryGateway> {
 public:
  // A write as the client passed it, with its time-out and tag, so tests can check those as well
  // as the bytes.
  struct Write {
    base::Data bytes;
    double timeout = 0;
    long tag = 0;
  };

  static std::shared_ptr<MemoryGateway> make() { return std::make_shared<MemoryGateway>(); }

  ChannelTransportFactory factory() {
    // Held weakly so that a client keeping the factory does not keep the gateway alive. With the
    // gateway gone a transport is still made, but its connect returns false.
    std::weak_ptr<MemoryGateway> weak = weak_from_this();
    return [weak](base::QueuePtr queue) -> std::shared_ptr<ChannelTransport> {
      auto transport = std::make_shared<MemoryTransport>(weak, std::move(queue));
      if (auto self = weak.lock()) self->transports_.push_back(transport);
      return transport;
    };
  }

  // Connects to host:port are refused (port 0: every port of the host).
  void refuse(const std::string& host, uint16_t port = 0) { refused_.insert({host, port}); }
  void refuseEverything() { refuseAll_ = true; }
  // The next connects fail at once, before any event (a bad address).
  void failImmediately(bool fail) { failImmediately_ = fail; }
  // Writes never finish; each times out after its time-out (mock time).
  void stallWrites(bool stall) { stallWrites_ = stall; }

  // Includes refused connects, but not those that failImmediately stops before they are recorded.
  const std::vector<std::pair<std::string, uint16_t>>& attempts() const { return attempts_; }
  const std::vector<Write>& writes() const { return writes_; }
  void clearWrites() { writes_.clear(); }

  // The packets of every frame written so far, in order.
  std::vector<wire::FenroPacket> writtenPackets() const {
    std::vector<wire::FenroPacket> packets;
    // A new reader goes through all the recorded writes on each call, so repeated calls start from
    // the same point and clearWrites() starts a new record.
    FrameReader reader;
    for (const auto& w : writes_) {
      std::vector<base::Data> bodies;
      reader.feed(w.bytes, bodies);
      for (const auto& b : bodies)
        if (auto p = parsePacket(b)) packets.push_back(*p);
    }
    return packets;
  }

  // The transport of the latest connection attempt.
  std::shared_ptr<MemoryTransport> current() const {
    // Searches from the newest and passes over transports the client has already released. The
    // result may be closed, so isConnected() asks it separately.
    for (auto it = transports_.rbegin(); it != transports_.rend(); ++it)
      if (auto t = it->lock()) return t;
    return nullptr;
  }
  bool isConnected() const {
    auto t = current();
    return t && t->isConnected();
  }

  // Sends raw bytes to the client on the current connection.
  void send(const base::Data& bytes) {
    if (auto t = current()) t->push(bytes);
  }
  void sendPacket(const wire::FenroPacket& packet) { send(framePacket(packet)); }
  // The gateway closes the connection.
  void drop(std::optional<base::Error> error = closedByPeer()) {
    if (auto t = current()) t->close(std::move(error));
  }

  // These errors carry the domain and codes of net's sockets, so the client's error handling sees
  // the values it would compare against in real use.
  static base::Error closedByPeer() {
    return base::Error::make(std::string(net::kSocketErrorDomain), net::kSocketErrorClosedByPeer, "closed by peer");
  }
  static base::Error refusedError() {
    return base::Error::make(std::string(net::kSocketErrorDomain), net::kSocketErrorConnectionRefused,
                             "connection refused");
  }
  static base::Error writeTimeoutError() {
    return base::Error::make(std::string(net::kSocketErrorDomain), net::kSocketErrorWriteTimeout, "write timeout");
  }

 private:
  friend class MemoryTransport;

  bool accepts(const std::string& host, uint16_t port) const {
    // Port 0 stands for the whole host: refuse("h") stores {"h", 0} and blocks h:80 and h:443,
    // while refuse("h", 80) leaves h:443 open.
    return !refuseAll_ && !refused_.count({host, port}) && !refused_.count({host, 0});
  }

  std::set<std::pair<std::string, uint16_t>> refused_;
  bool refuseAll_ = false;
  bool failImmediately_ = false;
  bool stallWrites_ = false;
  std::vector<std::pair<std::string, uint16_t>> attempts_;
  std::vector<Write> writes_;
  std::vector<std::weak_ptr<MemoryTransport>> transports_;
};

// Returning false means the attempt never began and no event follows; true means the outcome,
// connected or refused, arrives through the queue. Defined down here because it uses members of
// MemoryGateway.
inline bool MemoryTransport::connect(const std::string& host, uint16_t port, double, base::Error* error) {
  auto gateway = gateway_.lock();
  if (!gateway) return false;
  if (gateway->failImmediately_) {
    base::setError(error, base::Error::make(std::string(net::kSocketErrorDomain), net::kSocketErrorBadParam,
                                            "bad address"));
    return false;
  }
  gateway->attempts_.emplace_back(host, port);
  host_ = host;
  port_ = port;
  if (!gateway->accepts(host, port)) {
    // Marks the transport as finished, so a later disconnect() does not add a second disconnected
    // event to the refusal.
    closed_ = true;
    post([](MemoryTransport& t) {
      if (t.listener_.disconnected) t.listener_.disconnected(MemoryGateway::refusedError());
    });
    return true;
  }
  connected_ = true;
  post([](MemoryTransport& t) {
    // Checked again because the connection may have been closed between the connect and this
    // event.
    if (t.connected_ && t.listener_.connected) t.listener_.connected(t.host_, t.port_);
  });
  return true;
}

// A completed write is recorded at once and reported by didWrite later; a stalled one is not
// recorded at all.
inline void MemoryTransport::write(base::Data bytes, double timeoutSeconds, long tag) {
  auto gateway = gateway_.lock();
  if (!gateway || !connected_) return;
  if (gateway->stallWrites_) {
    if (timeoutSeconds <= 0) return;  // waits for ever
    // Weak, unlike in post: a pending time-out should not keep an abandoned transport alive.
    std::weak_ptr<MemoryTransport> weak = weak_from_this();
    queue_->after(timeoutSeconds, [weak, tag] {
      auto t = weak.lock();
      if (!t || !t->connected_) return;
      // Already on the connection queue, so the listener is called directly. It hears of the
      // time-out first; the disconnected event is posted by close and comes after it.
      if (t->listener_.writeTimedOut) t->listener_.writeTimedOut(tag);
      t->close(MemoryGateway::writeTimeoutError());
    });
    return;
  }
  gateway->writes_.push_back({std::move(bytes), timeoutSeconds, tag});
  post([tag](MemoryTransport& t) {
    if (t.connected_ && t.listener_.didWrite) t.listener_.didWrite(tag);
  });
}

}  // namespace parlix::test
