/*
 * Moves UDP datagrams between one socket on the shared I/O thread and callbacks on a caller's
 * queue. The public class is a thin handle that forwards to Impl, and posted work and pending
 * operations keep Impl alive through shared pointers. bind() waits for the I/O thread, while
 * sendTo() and close() only post to it. Once the socket is open, by bind() or a first send, a
 * receive handler starts the next receive until the socket closes. Received data and send results
 * go through deliver(), which drops them after close().
 */
#include "platform/net/UdpSocket.h"

#include <asio.hpp>
#include <mutex>
#include <utility>

#include "platform/net/IoThread.h"
#include "platform/net/SocketError.h"
#include "platform/net/TcpSocket.h"

namespace parlix::net {
namespace udp_socket {

using asio::ip::udp;

// A UDP length field has 16 bits and counts the 8-byte header, so a payload is at most 65535 - 8 =
// 65527 bytes. A buffer of this size therefore never cuts a datagram short.
constexpr size_t kMaxDatagram = 65536;

}  // namespace udp_socket

// Has to be owned by a shared_ptr, because the posted work calls shared_from_this().
class UdpSocket::Impl : public std::enable_shared_from_this<Impl> {
 public:
  explicit Impl(base::QueuePtr queue) : queue_(std::move(queue)), socket_(IoThread::context()) {}

  const base::QueuePtr& queue() const { return queue_; }

  std::optional<base::Error> bind(const std::string& address, uint16_t port) {
    std::optional<base::Error> result;
    // Do not hold mutex_ around this call: didOpen() takes it on the I/O thread while the caller
    // waits here, so the two would deadlock.
    IoThread::runSync([&] {
      if (closedOnIo_) {
        result = socketError(kSocketErrorBadParam, "socket is closed");
        return;
      }
      if (socket_.is_open()) {
        result = socketError(kSocketErrorBadParam, "already bound");
        return;
      }
      asio::error_code ec;
      // Text is parsed as a numeric address with no name lookup, so "localhost" ends as
      // kSocketErrorBadParam. The empty string skips parsing and leaves ec clear.
      asio::ip::address ip = address.empty() ? asio::ip::address(asio::ip::address_v4::any())
                                             : asio::ip::make_address(address, ec);
      if (ec) {
        result = socketError(kSocketErrorBadParam, "not an IP address: " + address, ec);
        return;
      }
      asio::ip::udp::endpoint endpoint(ip, port);
      socket_.open(endpoint.protocol(), ec);
      if (!ec) socket_.bind(endpoint, ec);
      if (ec) {
        // open() may have succeeded before bind() failed. Closing makes is_open() false again, so
        // a later bind() or send can start over instead of being told "already bound".
        asio::error_code ignored;
        socket_.close(ignored);
        result = socketError(kSocketErrorOther, "bind: " + ec.message(), ec);
        return;
      }
      didOpen();
    });
    return result;
  }

  void setReceiveCallback(ReceiveCallback callback) {
    std::lock_guard lock(mutex_);
    onReceive_ = std::move(callback);
  }

  void sendTo(base::Data data, const std::string& host, uint16_t port, SendCompletion completion) {
    // The lambda copies host and moves the data into a shared buffer, because the caller's
    // arguments may be gone when the I/O thread runs it.
    IoThread::post([self = shared_from_this(), data = std::make_shared<base::Data>(std::move(data)), host, port,
                    completion = std::move(completion)] {
      self->doSend(data, host, port, completion);
    });
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      // closed_ takes effect at once and stops deliveries, while closedOnIo_ changes only when the
      // posted step runs. A send already queued ahead of that step can still go out, but its
      // completion is dropped.
      closed_ = true;
      onReceive_ = nullptr;
    }
    IoThread::post([self = shared_from_this()] {
      self->closedOnIo_ = true;
      asio::error_code ignored;
      self->socket_.close(ignored);
    });
  }

  bool isOpen() const {
    std::lock_guard lock(mutex_);
    return open_ && !closed_;
  }

  // Zero until didOpen() has stored the bound port. close() leaves the last value in place.
  uint16_t localPort() const {
    std::lock_guard lock(mutex_);
    return localPort_;
  }

 private:
  // Runs `task` on the delegate queue unless close() came first.
  void deliver(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;  // would be dropped anyway
    }
    queue_->async([self = shared_from_this(), task = std::move(task)] {
      {
        // close() may have come while the task waited in the queue, so the flag is checked again
        // just before running.
        std::lock_guard lock(self->mutex_);
        if (self->closed_) return;
      }
      // Runs with mutex_ released, so a callback may call close(), onReceive() or isOpen() on this
      // socket without locking it twice.
      task();
    });
  }

  // Runs on the I/O thread once the socket is bound. Both callers check is_open() first, so one
  // open socket has one receive loop.
  void didOpen() {
    asio::error_code ec;
    auto local = socket_.local_endpoint(ec);
    {
      std::lock_guard lock(mutex_);
      open_ = true;
      localPort_ = local.port();
    }
    receiveNext();
  }

  void doSend(const std::shared_ptr<base::Data>& data, const std::string& host, uint16_t port,
              const SendCompletion& completion) {
    auto fail = [&](base::Error error) {
      if (completion) deliver([completion, error] { completion(error); });
    };
    if (closedOnIo_) return fail(socketError(kSocketErrorBadParam, "socket is closed"));
    asio::error_code ec;
    auto ip = asio::ip::make_address(host, ec);
    // A valid address with port 0 leaves ec clear, so the port needs its own test.
    if (ec || port == 0) return fail(socketError(kSocketErrorBadParam, "bad destination: " + host, ec));
    asio::ip::udp::endpoint destination(ip, port);
    if (!socket_.is_open()) {
      socket_.open(destination.protocol(), ec);
      // Binding to port 0 makes the system choose a port now, so didOpen() can read it before
      // anything is sent.
      if (!ec) socket_.bind(asio::ip::udp::endpoint(destination.protocol(), 0), ec);
      if (ec) {
        asio::error_code ignored;
        socket_.close(ignored);
        return fail(socketError(kSocketErrorOther, "open: " + ec.message(), ec));
      }
      didOpen();
    }
    // asio::buffer() does not own the bytes. The handler captures data to keep them alive until
    // the send ends.
    socket_.async_send_to(asio::buffer(*data), destination,
                          [self = shared_from_this(), data, completion](const asio::error_code& ec, size_t) {
                            if (!completion) return;
                            std::optional<base::Error> error;
                            if (ec) error = socketError(kSocketErrorOther, "send: " + ec.message(), ec);
                            self->deliver([completion, error] { completion(error); });
                          });
  }

  void receiveNext() {
    auto buffer = std::make_shared<base::Data>(udp_socket::kMaxDatagram);
    auto from = std::make_shared<asio::ip::udp::endpoint>();
    socket_.async_receive_from(
        asio::buffer(*buffer), *from,
        [self = shared_from_this(), buffer, from](const asio::error_code& ec, size_t n) {
          // A receive may have completed just before the close, so ec alone does not tell.
          // Returning without another receiveNext() ends the loop and releases this handler's hold
          // on Impl.
          if (self->closedOnIo_ || !self->socket_.is_open()) return;
          if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) return;
          if (!ec) {
            // Cuts the buffer to the bytes received. An empty datagram gives n = 0 and is still
            // delivered, as empty data.
            buffer->resize(n);
            self->deliver([self, buffer, host = from->address().to_string(), port = from->port()] {
              // The callback is looked up at delivery, not arrival, so a replacement also gets
              // datagrams already queued. The copy lets it run without the lock.
              ReceiveCallback callback;
              {
                std::lock_guard lock(self->mutex_);
                callback = self->onReceive_;
              }
              if (callback) callback(std::move(*buffer), host, port);
            });
          }
          // Other errors (an ICMP report for an earlier send) do not end receiving.
          self->receiveNext();
        });
  }

  const base::QueuePtr queue_;
  // Guards closed_, open_, localPort_ and onReceive_, which callers, the I/O thread and the
  // delegate queue share.
  mutable std::mutex mutex_;
  bool closed_ = false;
  bool open_ = false;
  uint16_t localPort_ = 0;
  ReceiveCallback onReceive_;

  // I/O thread only.
  bool closedOnIo_ = false;
  asio::ip::udp::socket socket_;
};

std::shared_ptr<UdpSocket> UdpSocket::make(base::QueuePtr delegateQueue) {
  return std::make_shared<UdpSocket>(std::make_shared<Impl>(std::move(delegateQueue)));
}

UdpSocket::UdpSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A pending receive owns a reference to Impl, so dropping impl_ alone would leave the socket
// receiving. close() ends that loop.
UdpSocket::~UdpSocket() { impl_->close(); }

const base::QueuePtr& UdpSocket::delegateQueue() const { return impl_->queue(); }

std::optional<base::Error> UdpSocket::bind(const std::string& address, uint16_t port) {
  return impl_->bind(address, port);
}

void UdpSocket::onReceive(ReceiveCallback callback) { impl_->setReceiveCallback(std::move(callback)); }

void UdpSocket::sendTo(base::Data data, const std::string& host, uint16_t port, SendCompletion completion) {
  impl_->sendTo(std::move(data), host, port, std::move(completion));
}

void UdpSocket::close() { impl_->close(); }

bool UdpSocket::isOpen() const { return impl_->isOpen(); }

uint16_t UdpSocket::localPort() const { return impl_->localPort(); }

}  // namespace parlix::net
