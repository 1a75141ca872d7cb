#pragma once
// A TCP connection with queued reads and writes, driven by the shared I/O
// thread; every result is delivered on the delegate queue.
//
// Delivery rules:
// - Callbacks run with delegateQueue->async, never on the I/O thread.
// - Reads complete in the order they were queued, writes likewise.
// - Once disconnect() has returned, no connect, read or write callback of that
//   connection runs any more (when disconnect() is called on the delegate
//   queue this is exact; from another thread a callback already running may
//   still finish). Only the disconnect callback follows.
// - The disconnect callback runs once per connection: with an error when the
//   connection could not be made, the peer closed it, or a time-out hit; with
//   no error after disconnect() or disconnectAfterWriting().
// - Reads and writes are accepted while connecting or connected and dropped
//   otherwise.
// - A time-out below zero means "no time-out".
// - Dropping the last reference closes the connection without any callback.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Data.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"

namespace parlix::net {

inline constexpr std::string_view kSocketErrorDomain = "SocketErrorDomain";

// Codes of errors in kSocketErrorDomain (shared with UdpSocket).
enum SocketErrorCode : int {
  kSocketErrorOther = 1,              // anything else; userInfo has the system error
  kSocketErrorConnectTimeout = 2,     // connect (including the name lookup) took too long
  kSocketErrorReadTimeout = 3,        // a queued read waited too long for its bytes
  kSocketErrorWriteTimeout = 4,       // a queued write could not be sent in time
  kSocketErrorClosedByPeer = 5,       // end of stream or reset by the other side
  kSocketErrorConnectionRefused = 6,  // nobody listens at the address
  kSocketErrorHostNotFound = 7,       // the name does not resolve
  kSocketErrorBadParam = 8,           // e.g. connect while connected, bad address
};

inline constexpr double kNoTimeout = -1.0;

class TcpSocket {
 public:
  using ConnectCompletion = std::function<void(std::optional<base::Error>)>;
  using ReadCallback = std::function<void(base::Data data, long tag)>;
  using WriteCallback = std::function<void(long tag)>;
  using DisconnectCallback = std::function<void(std::optional<base::Error>)>;

  static std::shared_ptr<TcpSocket> make(base::QueuePtr delegateQueue);
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  const base::QueuePtr& delegateQueue() const;

  // Resolves `host` and connects. On failure the completion gets the error,
  // then the disconnect callback gets the same error.
  void connect(const std::string& host, uint16_t port, double timeoutSeconds,
               ConnectCompletion completion);

  // Exactly `length` bytes.
  void readExactly(size_t length, double timeoutSeconds, long tag, ReadCallback callback);
  // Everything buffered, once at least `minLength` bytes (at least one) are there.
  void readAtLeast(size_t minLength, double timeoutSeconds, long tag, ReadCallback callback);
  // Whatever has arrived, once anything has.
  void readAvailable(double timeoutSeconds, long tag, ReadCallback callback);

  // Sends all of `data`; didWrite runs once the last byte is handed to the system.
  void write(base::Data data, double timeoutSeconds, long tag, WriteCallback didWrite = nullptr);

  // Closes now; queued reads and writes are dropped.
  void disconnect();
  // Refuses further reads and writes and closes once queued writes are sent.
  void disconnectAfterWriting();
  // Replaces the disconnect callback.
  void onDisconnect(DisconnectCallback callback);

  bool isConnected() const;
  // Valid while connected (and kept after a close); 0 / empty before.
  uint16_t localPort() const;
  std::string connectedHost() const;  // the peer's address, e.g. "127.0.0.1"
  uint16_t connectedPort() const;

  // Socket options; kept for later connections and applied at once when connected.
  void setNoDelay(bool enabled);
  void setKeepAlive(bool enabled);

  class Impl;
  explicit TcpSocket(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

// Listens for connections; each accepted connection becomes a connected
// TcpSocket that delivers its callbacks on the socket queue.
class TcpServer {
 public:
  using AcceptCallback = std::function<void(std::shared_ptr<TcpSocket> socket)>;

  // The accept callback runs on `queue`.
  static std::shared_ptr<TcpServer> make(base::QueuePtr queue);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Binds and listens; port 0 picks a free port (see port()). Accepted sockets
  // deliver on `socketQueue`, or on the server's queue when it is null.
  std::optional<base::Error> listen(const std::string& address, uint16_t port,
                                    AcceptCallback onAccept, base::QueuePtr socketQueue = nullptr);
  uint16_t port() const;
  // Stops accepting; no accept callback runs once it has returned.
  // Sockets accepted before stay open.
  void close();

  class Impl;
  explicit TcpServer(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace parlix::net
