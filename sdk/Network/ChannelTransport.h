#pragma once
// The byte pipe under the gateway connection. HttpConnection speaks to it
// only through this interface, so that unit tests can put an in-memory peer
// in place of a TCP socket.
//
// Every event is delivered on the transport's queue (the connection queue),
// never inline from the call that caused it. One transport serves one
// connection attempt: after `disconnected` it delivers nothing more.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Data.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"

namespace parlix {

struct ChannelTransportListener {
  std::function<void(const std::string& host, uint16_t port)> connected;
  // A write has been handed to the system completely.
  std::function<void(long tag)> didWrite;
  // A write could not be finished in time. The transport then closes:
  // `disconnected` follows with the time-out error.
  std::function<void(long tag)> writeTimedOut;
  // Bytes asked for with readNext().
  std::function<void(const base::Data& bytes)> didRead;
  // Once per transport: the connect failed, the peer closed, a time-out hit
  // (with an error), or disconnect() was called (without).
  std::function<void(std::optional<base::Error> error)> disconnected;
};

class ChannelTransport {
 public:
  virtual ~ChannelTransport() = default;

  virtual void setListener(ChannelTransportListener listener) = 0;
  // Starts connecting. False (with the error) when the attempt cannot start
  // at all; then no event follows.
  virtual bool connect(const std::string& host, uint16_t port, double timeoutSeconds, base::Error* error) = 0;
  // Queues bytes; `didWrite(tag)` or `writeTimedOut(tag)` follows.
  virtual void write(base::Data bytes, double timeoutSeconds, long tag) = 0;
  // Asks for whatever arrives next (at least one byte); one `didRead` answers.
  virtual void readNext() = 0;
  // Closes; queued writes are dropped and `disconnected` follows without error.
  virtual void disconnect() = 0;
  virtual bool isConnected() const = 0;
};

using ChannelTransportFactory = std::function<std::shared_ptr<ChannelTransport>(base::QueuePtr queue)>;

// The production transport: a net::TcpSocket whose events arrive on `queue`.
std::shared_ptr<ChannelTransport> makeTcpChannelTransport(base::QueuePtr queue);

}  // namespace parlix
