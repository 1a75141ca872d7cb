#pragma once
// A plain IPv4 UDP socket for short request-and-reply exchanges on the
// caller's thread: bound to a chosen port, reads wait at most a given time.
// For long-lived receiving use UdpSocket.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Data.h"

namespace parlix::net {

struct Endpoint {
  uint32_t ip = 0;  // host order
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// "a.b.c.d" in host order, or nullopt.
std::optional<uint32_t> parseIPv4(const std::string& text);
std::string ipv4Text(uint32_t ip);
// A dotted address as it is, else the host name's first IPv4 address.
std::optional<uint32_t> resolveIPv4(const std::string& host);

class DatagramPort {
 public:
  enum class Sharing {
    // With address reuse: other sockets with reuse may bind the port too.
    Reuse,
    // Fails while any other socket holds the port, and keeps others off it.
    Exclusive,
  };
  // Binds to `address` ("" for any) and `port` (0 for a free one);
  // isOpen() is false when that failed.
  DatagramPort(const std::string& address, uint16_t port, Sharing sharing = Sharing::Reuse);
  ~DatagramPort();
  DatagramPort(const DatagramPort&) = delete;
  DatagramPort& operator=(const DatagramPort&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  uint16_t localPort() const;
  bool sendTo(const base::Data& data, const Endpoint& to);
  // One datagram of at most `limit` bytes, waiting up to `wait`.
  std::optional<base::Data> receive(std::chrono::milliseconds wait, size_t limit, Endpoint* from = nullptr);

  // The index of a port with a datagram waiting, waiting up to `wait`; -1
  // when none has one.
  static int waitAny(const std::vector<DatagramPort*>& ports, std::chrono::milliseconds wait);

  // A port free on all IPv4 addresses right now, 0 when none was found.
  static uint16_t freePort();

 private:
  int fd_ = -1;
};

}  // namespace parlix::net
