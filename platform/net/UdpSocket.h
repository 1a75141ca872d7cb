#pragma once
// A UDP socket on the shared I/O thread. Datagrams and send results are
// delivered on the delegate queue; none is delivered once close() returned.
// Errors use kSocketErrorDomain (see TcpSocket.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Data.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"

namespace parlix::net {

class UdpSocket {
 public:
  using ReceiveCallback = std::function<void(base::Data data, std::string fromHost, uint16_t fromPort)>;
  using SendCompletion = std::function<void(std::optional<base::Error>)>;

  static std::shared_ptr<UdpSocket> make(base::QueuePtr delegateQueue);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  const base::QueuePtr& delegateQueue() const;

  // Binds to an IP address ("" means any IPv4 address) and port (0 picks a
  // free one) and starts receiving.
  std::optional<base::Error> bind(const std::string& address, uint16_t port);
  // Datagrams that arrive before a callback is set are dropped.
  void onReceive(ReceiveCallback callback);
  // Sends one datagram to an IP address. An unbound socket is bound to any
  // address and a free port first, and receives from then on.
  void sendTo(base::Data data, const std::string& host, uint16_t port, SendCompletion completion = nullptr);
  // Final: the socket cannot be used again.
  void close();

  bool isOpen() const;
  uint16_t localPort() const;

  class Impl;
  explicit UdpSocket(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace parlix::net
