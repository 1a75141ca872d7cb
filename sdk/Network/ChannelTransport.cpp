/*
 * Carries bytes over a single TcpSocket and turns that socket's callbacks into listener events. A
 * connect creates the socket; writes, reads and the close then go through it. The callbacks hold
 * only a weak reference, so one that fires after the transport is gone does nothing. Events go to
 * the listener set at the moment they fire, so it has to be set before connecting.
 */
#include "sdk/Network/ChannelTransport.h"

#include <deque>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/net/TcpSocket.h"

namespace parlix {

namespace channel_transport {

// A TcpSocket per connection attempt. TcpSocket reports a write time-out only
// as the reason the connection closed; writes complete in order, so the
// oldest unfinished write is the one that timed out.
class TcpChannelTransport : public ChannelTransport, public std::enable_shared_from_this<TcpChannelTransport> {
 public:
  explicit TcpChannelTransport(base::QueuePtr queue) : queue_(std::move(queue)) {}

  ~TcpChannelTransport() override {
    if (socket_) socket_->disconnect();
  }

  void setListener(ChannelTransportListener listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }

  bool connect(const std::string& host, uint16_t port, double timeoutSeconds, base::Error* error) override {
    // socket_ is not cleared after a close, so a second connect on a started transport is refused.
    // A refused bad address leaves socket_ empty, and a later call may still start.
    if (host.empty() || port == 0 || socket_) {
      base::setError(error, base::Error::make(std::string(net::kSocketErrorDomain), net::kSocketErrorBadParam,
                                              socket_ ? "already connecting" : "no host or port"));
      return false;
    }
    socket_ = net::TcpSocket::make(queue_);
    // The transport owns the socket and the socket holds these callbacks; a strong reference here
    // would be a cycle that keeps both alive.
    std::weak_ptr<TcpChannelTransport> weak = weak_from_this();
    socket_->onDisconnect([weak](std::optional<base::Error> err) {
      if (auto self = weak.lock()) self->onClosed(std::move(err));
    });
    socket_->connect(host, port, normalise(timeoutSeconds), [weak, host, port](std::optional<base::Error> err) {
      auto self = weak.lock();
      if (!self || err) return;  // a failed connect is reported by the disconnect callback
      if (auto cb = self->listener().connected) cb(host, port);
    });
    return true;
  }

  void write(base::Data bytes, double timeoutSeconds, long tag) override {
    if (!socket_) return;
    {
      std::lock_guard lock(mutex_);
      // Queued before the socket gets the bytes, so a completion on another thread cannot run
      // ahead of its tag.
      pendingWrites_.push_back(tag);
    }
    std::weak_ptr<TcpChannelTransport> weak = weak_from_this();
    socket_->write(std::move(bytes), normalise(timeoutSeconds), tag, [weak](long doneTag) {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mutex_);
        // The queue may already be empty if onClosed() cleared it first.
        if (!self->pendingWrites_.empty()) self->pendingWrites_.pop_front();
      }
      if (auto cb = self->listener().didWrite) cb(doneTag);
    });
  }

  void readNext() override {
    if (!socket_) return;
    std::weak_ptr<TcpChannelTransport> weak = weak_from_this();
    socket_->readAvailable(net::kNoTimeout, 0, [weak](base::Data data, long) {
      auto self = weak.lock();
      if (!self) return;
      if (auto cb = self->listener().didRead) cb(data);
    });
  }

  void disconnect() override {
    if (socket_) socket_->disconnect();
  }

  bool isConnected() const override { return socket_ && socket_->isConnected(); }

 private:
  static double normalise(double timeout) { return timeout > 0 ? timeout : net::kNoTimeout; }

  // Returns a copy so that callbacks run with the mutex released; a callback that calls write()
  // would otherwise deadlock.
  ChannelTransportListener listener() const {
    std::lock_guard lock(mutex_);
    return listener_;
  }

  void onClosed(std::optional<base::Error> error) {
    std::optional<long> timedOut;
    {
      std::lock_guard lock(mutex_);
      // The front tag must be read before the clear. With tags 7 and 8 queued and 7 done, a write
      // time-out reports 8.
      if (error && error->domain == net::kSocketErrorDomain && error->code == net::kSocketErrorWriteTimeout &&
          !pendingWrites_.empty())
        timedOut = pendingWrites_.front();
      pendingWrites_.clear();
    }
    ChannelTransportListener l = listener();
    if (timedOut && l.writeTimedOut) l.writeTimedOut(*timedOut);
    if (l.disconnected) l.disconnected(std::move(error));
  }

  base::QueuePtr queue_;
  std::shared_ptr<net::TcpSocket> socket_;
  mutable std::mutex mutex_;
  ChannelTransportListener listener_;
  std::deque<long> pendingWrites_;
};

}  // namespace channel_transport

std::shared_ptr<ChannelTransport> makeTcpChannelTransport(base::QueuePtr queue) {
  return std::make_shared<channel_transport::TcpChannelTransport>(std::move(queue));
}

}  // namespace parlix
