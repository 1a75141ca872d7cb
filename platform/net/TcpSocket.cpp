/*
 * Implements TCP sockets and a listening server on one asio context, with results handed to the
 * caller's queues. Requests are posted to the I/O thread, where pumpReads and pumpWrites work
 * through them in order, and close ends the connection from whichever step fails. serial_ lets
 * asio handlers notice that their connection is gone, while epoch_ lets queued callbacks notice
 * that the user disconnected. TcpServer opens an acceptor, wraps an accepted peer in an Impl that
 * starts reading at once, and then passes the TcpSocket to the accept callback.
 */
#include "platform/net/TcpSocket.h"

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/net/IoThread.h"
#include "platform/net/SocketError.h"

namespace parlix::net {
namespace tcp_socket {

using asio::ip::tcp;

// Bytes read ahead of the queued reads; past this reading pauses until the
// reads catch up (a read that needs more still gets its bytes).
constexpr size_t kReadAheadLimit = 1 << 20;
constexpr size_t kReadChunk = 64 * 1024;

// Clamps negative values to 0; callers that treat a negative time-out as none must test for it
// first, as the code below does. 1.5 becomes 1500 ms.
std::chrono::steady_clock::duration toDuration(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(0.0, seconds)));
}

}  // namespace tcp_socket

// Everything below "I/O thread only" is touched on the I/O thread alone; the
// public methods post there. The mutex guards what the caller's threads read.
class TcpSocket::Impl : public std::enable_shared_from_this<Impl> {
 public:
  explicit Impl(base::QueuePtr queue)
      : queue_(std::move(queue)),
        socket_(IoThread::context()),
        resolver_(IoThread::context()),
        connectTimer_(IoThread::context()),
        readTimer_(IoThread::context()),
        writeTimer_(IoThread::context()) {}

  const base::QueuePtr& queue() const { return queue_; }

  // --- Called from any thread ------------------------------------------------

  void connect(const std::string& host, uint16_t port, double timeout, ConnectCompletion done) {
    // Taken on the caller's thread: a disconnect() that follows before the posted work runs raises
    // epoch_, and doConnect sees the difference.
    uint64_t epoch = currentEpoch();
    IoThread::post([self = shared_from_this(), host, port, timeout, epoch, done = std::move(done)] {
      self->doConnect(host, port, timeout, epoch, std::move(done));
    });
  }

  void enqueueRead(bool exact, size_t length, double timeout, long tag, ReadCallback callback) {
    IoThread::post([self = shared_from_this(),
                    request = ReadRequest{exact, length, timeout, tag, std::move(callback)}]() mutable {
      self->doEnqueueRead(std::move(request));
    });
  }

  void enqueueWrite(base::Data data, double timeout, long tag, WriteCallback callback) {
    IoThread::post([self = shared_from_this(),
                    request = WriteRequest{std::make_shared<base::Data>(std::move(data)), timeout, tag,
                                           std::move(callback)}]() mutable {
      self->doEnqueueWrite(std::move(request));
    });
  }

  // Takes effect for the caller at once: isConnected() turns false and callbacks already waiting
  // on the queue are dropped. The socket itself is closed later on the I/O thread, and self keeps
  // the Impl alive until then even when the TcpSocket is being destroyed.
  void disconnect(bool report) {
    {
      std::lock_guard lock(mutex_);
      ++epoch_;  // silences every callback of the current connection
      connected_ = false;
      if (!report) silenced_ = true;
    }
    IoThread::post([self = shared_from_this()] { self->close(std::nullopt); });
  }

  void disconnectAfterWriting() {
    IoThread::post([self = shared_from_this()] {
      // While still connecting, the flag is kept and pumpWrites returns; didConnect calls it
      // again, so queued writes go out before the close.
      if (self->state_ == State::Idle) return;
      self->closeAfterWrites_ = true;
      self->pumpWrites();
    });
  }

  void setDisconnectCallback(DisconnectCallback callback) {
    std::lock_guard lock(mutex_);
    onDisconnect_ = std::move(callback);
  }

  // noDelay picks which of the two options is set. The value is stored, so an option set before
  // connecting is applied by didConnect.
  void setOption(bool noDelay, bool enabled) {
    {
      std::lock_guard lock(mutex_);
      (noDelay ? noDelay_ : keepAlive_) = enabled;
    }
    IoThread::post([self = shared_from_this()] {
      if (self->state_ == State::Connected) self->applyOptions();
    });
  }

  bool isConnected() const {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  uint16_t localPort() const {
    std::lock_guard lock(mutex_);
    return localPort_;
  }
  std::string connectedHost() const {
    std::lock_guard lock(mutex_);
    return peerHost_;
  }
  uint16_t connectedPort() const {
    std::lock_guard lock(mutex_);
    return peerPort_;
  }

  // --- I/O thread only -------------------------------------------------------

  // Takes over a socket accepted by a TcpServer.
  void adopt(asio::ip::tcp::socket socket) {
    // Runs before a TcpSocket wraps this Impl. connectCompletion_ is empty, so didConnect reports
    // nothing and goes on to reading; what arrives is buffered until the owner asks for it.
    ++serial_;
    state_ = State::Connected;
    socket_ = std::move(socket);
    connEpoch_ = currentEpoch();
    chunk_ = std::make_shared<base::Data>(tcp_socket::kReadChunk);
    didConnect();
  }

 private:
  // connect goes from Idle through Connecting to Connected, adopt skips the middle, and close
  // returns to Idle, from where another connect may start.
  enum class State { Idle, Connecting, Connected };

  // With exact set, the read gets length bytes; otherwise it waits for at least length and takes
  // the whole buffer.
  struct ReadRequest {
    bool exact;
    size_t length;
    double timeout;
    long tag;
    ReadCallback callback;
    bool timerArmed = false;
  };

  struct WriteRequest {
    // Shared with the running write's handler, because close() clears writes_ while asio may still
    // be using the bytes.
    std::shared_ptr<base::Data> data;
    double timeout;
    long tag;
    WriteCallback callback;
  };

  uint64_t currentEpoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
  }

  // Runs `task` on the delegate queue unless the connection it belongs to was
  // disconnected by the user in the meantime.
  void deliver(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (epoch_ != connEpoch_) return;  // would be dropped anyway
    }
    // The second check is needed because disconnect() can come between the posting and the run.
    // The epoch is copied, as connEpoch_ belongs to the I/O thread and changes with the next
    // connection.
    queue_->async([self = shared_from_this(), epoch = connEpoch_, task = std::move(task)] {
      {
        std::lock_guard lock(self->mutex_);
        if (self->epoch_ != epoch) return;
      }
      task();
    });
  }

  // Not tied to an epoch, since disconnect() raises it and the end must still be reported. The
  // callback is looked up when the task runs and called without the lock, so it may call back into
  // this socket, whose methods lock mutex_ too.
  void deliverDisconnect(std::optional<base::Error> error) {
    queue_->async([self = shared_from_this(), error = std::move(error)] {
      DisconnectCallback callback;
      {
        std::lock_guard lock(self->mutex_);
        if (self->silenced_) return;
        callback = self->onDisconnect_;
      }
      if (callback) callback(error);
    });
  }

  void doConnect(const std::string& host, uint16_t port, double timeout, uint64_t epoch,
                 ConnectCompletion done) {
    if (state_ != State::Idle) {
      // Belongs to the live connection's epoch, or was silenced with it.
      auto error = socketError(kSocketErrorBadParam, "already connected or connecting");
      queue_->async([self = shared_from_this(), epoch, done = std::move(done), error] {
        {
          std::lock_guard lock(self->mutex_);
          if (self->epoch_ != epoch) return;
        }
        if (done) done(error);
      });
      return;
    }
    bool stale = false;
    {
      // For example, connect() captured 0 and disconnect() raised epoch_ to 1. The close() that
      // disconnect() posted then finds Idle and returns, so the end is reported once.
      std::lock_guard lock(mutex_);
      if (epoch_ != epoch) stale = true;
    }
    if (stale) {
      // disconnect() came first: report the end of this attempt as if it had
      // begun, so the outcome does not depend on thread timing.
      deliverDisconnect(std::nullopt);
      return;
    }
    ++serial_;
    state_ = State::Connecting;
    connEpoch_ = epoch;
    connectCompletion_ = std::move(done);
    closeAfterWrites_ = false;
    chunk_ = std::make_shared<base::Data>(tcp_socket::kReadChunk);
    // Checked after the state has changed, because close() ignores an Idle socket; this way the
    // failure takes the same path as the others.
    if (host.empty() || port == 0) {
      close(socketError(kSocketErrorBadParam, "connect needs a host and a port"));
      return;
    }
    uint64_t serial = serial_;
    // One timer spans both name lookup and connecting. A time-out of 0 expires at once and a
    // negative one sets no timer.
    if (timeout >= 0) {
      connectTimer_.expires_after(tcp_socket::toDuration(timeout));
      connectTimer_.async_wait([self = shared_from_this(), serial](const asio::error_code& ec) {
        if (ec || self->serial_ != serial || self->state_ != State::Connecting) return;
        self->close(socketError(kSocketErrorConnectTimeout, "connect timed out"));
      });
    }
    resolver_.async_resolve(
        host, std::to_string(port), asio::ip::tcp::resolver::numeric_service,
        [self = shared_from_this(), serial](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
          if (self->serial_ != serial || self->state_ != State::Connecting) return;
          if (ec) {
            self->close(socketErrorFromSystem(ec, "resolve"));
            return;
          }
          asio::async_connect(self->socket_, results,
                              [self, serial](const asio::error_code& ec, const asio::ip::tcp::endpoint&) {
                                // A time-out or disconnect during the attempt has already closed
                                // the socket and raised serial_, so a late result must not touch
                                // the state.
                                if (self->serial_ != serial || self->state_ != State::Connecting) return;
                                if (ec) {
                                  self->close(socketErrorFromSystem(ec, "connect"));
                                  return;
                                }
                                self->connectTimer_.cancel();
                                self->state_ = State::Connected;
                                self->didConnect();
                              });
        });
  }

  // The connection is up: publish its addresses, report, start reading.
  void didConnect() {
    asio::error_code ec;
    auto local = socket_.local_endpoint(ec);
    auto remote = socket_.remote_endpoint(ec);
    {
      std::lock_guard lock(mutex_);
      // After a disconnect() the posted close is still to come, and isConnected() must not turn
      // true again in between.
      if (epoch_ == connEpoch_) connected_ = true;
      localPort_ = local.port();
      peerHost_ = remote.address().to_string();
      peerPort_ = remote.port();
    }
    applyOptions();
    if (auto done = std::exchange(connectCompletion_, nullptr)) {
      deliver([done] { done(std::nullopt); });
    }
    // Starts reading even with no read queued, which fills the buffer and lets the peer's close be
    // noticed. If this closes the connection, pumpWrites returns on the state.
    pumpReads();
    pumpWrites();
  }

  void applyOptions() {
    bool noDelay, keepAlive;
    {
      std::lock_guard lock(mutex_);
      noDelay = noDelay_;
      keepAlive = keepAlive_;
    }
    asio::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(noDelay), ignored);
    socket_.set_option(asio::socket_base::keep_alive(keepAlive), ignored);
  }

  void doEnqueueRead(ReadRequest request) {
    // Requests made with no connection, or after disconnectAfterWriting(), are dropped without a
    // callback.
    if (state_ == State::Idle || closeAfterWrites_) return;
    reads_.push_back(std::move(request));
    pumpReads();
  }

  void doEnqueueWrite(WriteRequest request) {
    if (state_ == State::Idle || closeAfterWrites_) return;
    writes_.push_back(std::move(request));
    pumpWrites();
  }

  // Serves queued reads from the buffer, arms the time-out of the one that
  // has to wait, and keeps one read of the socket outstanding.
  void pumpReads() {
    if (state_ != State::Connected) return;
    // Reads are served strictly in order. With 10 bytes buffered, an exact read of 4 followed by
    // readAvailable gives 4 and then 6; a front read that lacks bytes holds back those behind it.
    while (!reads_.empty()) {
      ReadRequest& front = reads_.front();
      // An exact read of 0 completes at once with no bytes, while readAtLeast(0) still waits for
      // one.
      size_t needed = front.exact ? front.length : std::max<size_t>(front.length, 1);
      if (buffer_.size() < needed) break;
      base::Data out;
      if (front.exact) {
        out.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(front.length));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(front.length));
      } else {
        out.swap(buffer_);
      }
      if (front.timerArmed) {
        // Cancelling cannot recall a handler whose timer has already expired and which is waiting
        // to run; the new serial makes it return.
        ++readTimerSerial_;
        readTimer_.cancel();
      }
      if (front.callback) {
        deliver([callback = std::move(front.callback), out = std::move(out), tag = front.tag]() mutable {
          callback(std::move(out), tag);
        });
      }
      reads_.pop_front();
    }
    // Bytes received before the end stay readable. An exact read of 10 with 6 buffered can no
    // longer succeed, so the connection closes and the 6 are dropped.
    if (peerClosed_) {
      // Nothing more will arrive: a read still waiting, or nothing left to
      // read at all, means the connection is over.
      if (!reads_.empty() || buffer_.empty()) {
        close(peerClosedError_);
      }
      return;
    }
    // The time-out starts when the read reaches the front and lacks bytes, not when it was queued.
    // timerArmed keeps partial data from restarting it.
    if (!reads_.empty() && !reads_.front().timerArmed && reads_.front().timeout >= 0) {
      reads_.front().timerArmed = true;
      uint64_t timerSerial = ++readTimerSerial_;
      uint64_t serial = serial_;
      readTimer_.expires_after(tcp_socket::toDuration(reads_.front().timeout));
      readTimer_.async_wait([self = shared_from_this(), serial, timerSerial](const asio::error_code& ec) {
        if (ec || self->serial_ != serial || self->readTimerSerial_ != timerSerial ||
            self->state_ != State::Connected) {
          return;
        }
        self->close(socketError(kSocketErrorReadTimeout, "read timed out"));
      });
    }
    // With no read waiting, a socket read begun one byte below the limit can take the buffer to 1
    // MiB plus 64 KiB, less one byte.
    bool wanted = buffer_.size() < tcp_socket::kReadAheadLimit || !reads_.empty();
    if (!reading_ && wanted) startRead();
  }

  void startRead() {
    reading_ = true;
    uint64_t serial = serial_;
    // The handler keeps its own reference to the chunk. A new connection gets another one, so a
    // stale read cannot write into it.
    auto chunk = chunk_;
    socket_.async_read_some(
        asio::buffer(*chunk), [self = shared_from_this(), serial, chunk](const asio::error_code& ec, size_t n) {
          // reading_ is left alone here: close() has reset it, and a newer connection may have set
          // it again.
          if (self->serial_ != serial || self->state_ != State::Connected) return;
          self->reading_ = false;
          if (ec) {
            // The peer's end is noted rather than acted on, so pumpReads can first serve what is
            // buffered; other errors close at once and drop it.
            if (ec == asio::error::eof || ec == asio::error::connection_reset) {
              self->peerClosed_ = true;
              self->peerClosedError_ = socketErrorFromSystem(ec, "read");
            } else {
              self->close(socketErrorFromSystem(ec, "read"));
              return;
            }
          } else {
            self->buffer_.insert(self->buffer_.end(), chunk->begin(),
                                 chunk->begin() + static_cast<std::ptrdiff_t>(n));
          }
          self->pumpReads();
        });
  }

  void pumpWrites() {
    // One write runs at a time, because overlapping async_write calls on a stream could interleave
    // their bytes.
    if (state_ != State::Connected || writing_) return;
    // Empty writes are done at once, in their place in the queue.
    while (!writes_.empty() && writes_.front().data->empty()) {
      finishWrite();
    }
    if (writes_.empty()) {
      if (closeAfterWrites_) close(std::nullopt);
      return;
    }
    writing_ = true;
    const WriteRequest& front = writes_.front();
    uint64_t serial = serial_;
    if (front.timeout >= 0) {
      uint64_t timerSerial = ++writeTimerSerial_;
      writeTimer_.expires_after(tcp_socket::toDuration(front.timeout));
      writeTimer_.async_wait([self = shared_from_this(), serial, timerSerial](const asio::error_code& ec) {
        if (ec || self->serial_ != serial || self->writeTimerSerial_ != timerSerial ||
            self->state_ != State::Connected) {
          return;
        }
        self->close(socketError(kSocketErrorWriteTimeout, "write timed out"));
      });
    }
    asio::async_write(socket_, asio::buffer(*front.data),
                      [self = shared_from_this(), serial, data = front.data](const asio::error_code& ec, size_t) {
                        if (self->serial_ != serial || self->state_ != State::Connected) return;
                        self->writing_ = false;
                        ++self->writeTimerSerial_;
                        self->writeTimer_.cancel();
                        if (ec) {
                          self->close(socketErrorFromSystem(ec, "write"));
                          return;
                        }
                        self->finishWrite();
                        self->pumpWrites();
                      });
  }

  void finishWrite() {
    WriteRequest& front = writes_.front();
    if (front.callback) {
      deliver([callback = std::move(front.callback), tag = front.tag] { callback(tag); });
    }
    writes_.pop_front();
  }

  // Ends the current connection (if any) and reports it once.
  void close(std::optional<base::Error> error) {
    // This check makes the report happen once, however many steps fail or however often
    // disconnect() is called.
    if (state_ == State::Idle) return;
    ++serial_;  // every handler still in flight is now stale
    state_ = State::Idle;
    asio::error_code ignored;
    resolver_.cancel();
    connectTimer_.cancel();
    readTimer_.cancel();
    writeTimer_.cancel();
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    // Waiting reads and writes are dropped without their callbacks; the disconnect callback is
    // what tells the owner.
    reads_.clear();
    writes_.clear();
    buffer_.clear();
    reading_ = writing_ = false;
    peerClosed_ = false;
    peerClosedError_.reset();
    closeAfterWrites_ = false;
    bool silenced;
    {
      std::lock_guard lock(mutex_);
      connected_ = false;
      silenced = silenced_;
    }
    // Still set here if the attempt never got connected. A failure goes to the completion first
    // and to the disconnect callback after it; an end without an error skips the completion.
    if (auto done = std::exchange(connectCompletion_, nullptr); done && error) {
      deliver([done, error] { done(error); });
    }
    if (!silenced) deliverDisconnect(std::move(error));
  }

  const base::QueuePtr queue_;

  mutable std::mutex mutex_;
  uint64_t epoch_ = 0;  // bumped by disconnect(): callbacks of older connections are dropped
  bool connected_ = false;
  bool silenced_ = false;  // the owner is gone: no disconnect callback either
  bool noDelay_ = false;
  bool keepAlive_ = false;
  uint16_t localPort_ = 0;
  std::string peerHost_;
  uint16_t peerPort_ = 0;
  DisconnectCallback onDisconnect_;

  // I/O thread only.
  State state_ = State::Idle;
  // Raised when a connection starts and again when it ends: the first connect gives 1, its close
  // 2, the next connect 3, so a handler holding 1 no longer matches.
  uint64_t serial_ = 0;     // identifies the current connection for handlers
  uint64_t connEpoch_ = 0;  // epoch the current connection's callbacks carry
  asio::ip::tcp::socket socket_;
  asio::ip::tcp::resolver resolver_;
  asio::steady_timer connectTimer_;
  asio::steady_timer readTimer_;
  asio::steady_timer writeTimer_;
  uint64_t readTimerSerial_ = 0;
  uint64_t writeTimerSerial_ = 0;
  ConnectCompletion connectCompletion_;
  std::deque<ReadRequest> reads_;
  std::deque<WriteRequest> writes_;
  base::Data buffer_;
  std::shared_ptr<base::Data> chunk_;
  bool reading_ = false;
  bool writing_ = false;
  bool peerClosed_ = false;
  std::optional<base::Error> peerClosedError_;
  bool closeAfterWrites_ = false;
};

// --- TcpSocket ---------------------------------------------------------------

std::shared_ptr<TcpSocket> TcpSocket::make(base::QueuePtr delegateQueue) {
  return std::make_shared<TcpSocket>(std::make_shared<Impl>(std::move(delegateQueue)));
}

TcpSocket::TcpSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

TcpSocket::~TcpSocket() { impl_->disconnect(false); }

const base::QueuePtr& TcpSocket::delegateQueue() const { return impl_->queue(); }

void TcpSocket::connect(const std::string& host, uint16_t port, double timeoutSeconds,
                        ConnectCompletion completion) {
  impl_->connect(host, port, timeoutSeconds, std::move(completion));
}

void TcpSocket::readExactly(size_t length, double timeoutSeconds, long tag, ReadCallback callback) {
  impl_->enqueueRead(true, length, timeoutSeconds, tag, std::move(callback));
}

void TcpSocket::readAtLeast(size_t minLength, double timeoutSeconds, long tag, ReadCallback callback) {
  impl_->enqueueRead(false, minLength, timeoutSeconds, tag, std::move(callback));
}

void TcpSocket::readAvailable(double timeoutSeconds, long tag, ReadCallback callback) {
  impl_->enqueueRead(false, 1, timeoutSeconds, tag, std::move(callback));
}

void TcpSocket::write(base::Data data, double timeoutSeconds, long tag, WriteCallback didWrite) {
  impl_->enqueueWrite(std::move(data), timeoutSeconds, tag, std::move(didWrite));
}

void TcpSocket::disconnect() { impl_->disconnect(true); }

void TcpSocket::disconnectAfterWriting() { impl_->disconnectAfterWriting(); }

void TcpSocket::onDisconnect(DisconnectCallback callback) {
  impl_->setDisconnectCallback(std::move(callback));
}

bool TcpSocket::isConnected() const { return impl_->isConnected(); }
uint16_t TcpSocket::localPort() const { return impl_->localPort(); }
std::string TcpSocket::connectedHost() const { return impl_->connectedHost(); }
uint16_t TcpSocket::connectedPort() const { return impl_->connectedPort(); }

void TcpSocket::setNoDelay(bool enabled) { impl_->setOption(true, enabled); }
void TcpSocket::setKeepAlive(bool enabled) { impl_->setOption(false, enabled); }

// --- TcpServer ---------------------------------------------------------------

class TcpServer::Impl : public std::enable_shared_from_this<Impl> {
 public:
  explicit Impl(base::QueuePtr queue) : queue_(std::move(queue)), acceptor_(IoThread::context()) {}

  std::optional<base::Error> listen(const std::string& address, uint16_t port, AcceptCallback onAccept,
                                    base::QueuePtr socketQueue) {
    std::optional<base::Error> result;
    // Blocks until the I/O thread is done, so the result can be returned directly and the captured
    // references stay valid.
    IoThread::runSync([&] {
      if (acceptor_.is_open()) {
        result = socketError(kSocketErrorBadParam, "already listening");
        return;
      }
      asio::error_code ec;
      // Parses numeric addresses and does no lookup, so a host name such as localhost is refused.
      auto ip = asio::ip::make_address(address, ec);
      if (ec) {
        result = socketError(kSocketErrorBadParam, "not an IP address: " + address, ec);
        return;
      }
      asio::ip::tcp::endpoint endpoint(ip, port);
      acceptor_.open(endpoint.protocol(), ec);
      if (!ec) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
      if (!ec) acceptor_.bind(endpoint, ec);
      if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
      if (ec) {
        result = socketErrorFromSystem(ec, "listen");
        asio::error_code ignored;
        // An acceptor left open would make the next listen() answer that it is already listening.
        acceptor_.close(ignored);
        return;
      }
      {
        std::lock_guard lock(mutex_);
        // With port 0 the system picks one, so the real number is read back from the acceptor.
        port_ = acceptor_.local_endpoint(ec).port();
        onAccept_ = std::move(onAccept);
        closed_ = false;
      }
      socketQueue_ = socketQueue ? std::move(socketQueue) : queue_;
      acceptNext();
    });
    return result;
  }

  uint16_t port() const {
    std::lock_guard lock(mutex_);
    return port_;
  }

  void close() {
    {
      // From here on accepted sockets still waiting on the queue are not handed over, even though
      // the acceptor closes later.
      std::lock_guard lock(mutex_);
      closed_ = true;
      onAccept_ = nullptr;
    }
    IoThread::post([self = shared_from_this()] {
      asio::error_code ignored;
      self->acceptor_.close(ignored);
    });
  }

 private:
  void acceptNext() {
    acceptor_.async_accept([self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::socket peer) {
      // After close(), not calling acceptNext again ends the loop and frees the reference to the
      // Impl that the pending accept held.
      if (!self->acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors and the like: keep listening.
        if (ec != asio::error::operation_aborted) self->acceptNext();
        return;
      }
      auto impl = std::make_shared<TcpSocket::Impl>(self->socketQueue_);
      impl->adopt(std::move(peer));
      auto socket = std::make_shared<TcpSocket>(std::move(impl));
      // If the callback does not keep the socket, or close() came first, the last reference goes
      // with this task and the destructor disconnects it.
      self->queue_->async([self, socket] {
        AcceptCallback callback;
        {
          std::lock_guard lock(self->mutex_);
          if (self->closed_) return;
          // Copied so that it runs without the lock; the callback may call port(), which takes the
          // same mutex.
          callback = self->onAccept_;
        }
        if (callback) callback(socket);
      });
      self->acceptNext();
    });
  }

  const base::QueuePtr queue_;
  mutable std::mutex mutex_;
  uint16_t port_ = 0;
  bool closed_ = false;
  AcceptCallback onAccept_;

  // I/O thread only.
  asio::ip::tcp::acceptor acceptor_;
  base::QueuePtr socketQueue_;
};

std::shared_ptr<TcpServer> TcpServer::make(base::QueuePtr queue) {
  return std::make_shared<TcpServer>(std::make_shared<Impl>(std::move(queue)));
}

TcpServer::TcpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Without this, the pending accept would keep the Impl and its port alive after the server is
// gone.
TcpServer::~TcpServer() { impl_->close(); }

std::optional<base::Error> TcpServer::listen(const std::string& address, uint16_t port,
                                             AcceptCallback onAccept, base::QueuePtr socketQueue) {
  return impl_->listen(address, port, std::move(onAccept), std::move(socketQueue));
}

uint16_t TcpServer::port() const { return impl_->port(); }

void TcpServer::close() { impl_->close(); }

}  // namespace parlix::net
