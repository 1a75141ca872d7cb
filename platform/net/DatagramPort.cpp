/*
 * Wraps one IPv4 UDP socket, with helpers for addresses. The constructor stores the descriptor
 * only once creating and binding have both succeeded; the methods take a negative one as a closed
 * port, where sending returns false, receiving gives nothing and the local port reads 0. Addresses
 * and ports are in host byte order for callers and in network order only inside the socket calls.
 */
#include "platform/net/DatagramPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Log.h"

namespace parlix::net {

std::optional<uint32_t> parseIPv4(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

std::string ipv4Text(uint32_t ip) {
  in_addr a{};
  a.s_addr = htonl(ip);
  char buf[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &a, buf, sizeof buf) ? buf : "";
}

std::optional<uint32_t> resolveIPv4(const std::string& host) {
  // A dotted address skips the resolver, which may block while it asks the network.
  if (auto ip = parseIPv4(host)) return ip;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  // The hints admit IPv4 only, so this cast holds; the first result is taken.
  const uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return ip;
}

DatagramPort::DatagramPort(const std::string& address, uint16_t port, Sharing sharing) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  // An empty address leaves sin_addr zero, which binds to all interfaces. Host names are not
  // resolved here and end without a socket.
  if (!address.empty()) {
    auto ip = parseIPv4(address);
    if (!ip) return;
    local.sin_addr.s_addr = htonl(*ip);
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    PLX_LOG_ERROR("Fail to create socket");
    return;
  }
  int on = 1;
  auto allowSharing = [&] {
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) PLX_LOG_WARN("Fail to set SO_REUSEADDR");
  };
  // For port 0 the kernel counts a port held by reusing sockets as free when
  // the new socket reuses too, and hands it out again: such a port is shared
  // from the start. So a free port is chosen first and sharing allowed after.
  if (sharing == Sharing::Reuse && port != 0) allowSharing();
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    PLX_LOG_ERROR("Bind socket to {}:{} failed: {}", address.empty() ? "0.0.0.0" : address, port, strerror(errno));
    ::close(fd);
    return;
  }
  if (sharing == Sharing::Reuse && port == 0) allowSharing();
  fd_ = fd;
}

DatagramPort::~DatagramPort() {
  if (fd_ >= 0) ::close(fd_);
}

uint16_t DatagramPort::localPort() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

bool DatagramPort::sendTo(const base::Data& data, const Endpoint& to) {
  if (fd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(to.port);
  a.sin_addr.s_addr = htonl(to.ip);
  if (::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    PLX_LOG_WARN("sendto failed: {}", strerror(errno));
    return false;
  }
  return true;
}

std::optional<base::Data> DatagramPort::receive(std::chrono::milliseconds wait, size_t limit, Endpoint* from) {
  if (fd_ < 0) return std::nullopt;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, int(wait.count())) <= 0 || !(p.revents & POLLIN)) return std::nullopt;
  base::Data buf(limit);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // A datagram that poll announced may be gone by now, and without MSG_DONTWAIT the call could
  // block past the wait. One longer than the limit is cut and its rest lost; an empty one returns
  // empty data, not nullopt.
  const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &len);
  if (n < 0) return std::nullopt;
  buf.resize(size_t(n));
  if (from) *from = Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
  return buf;
}

int DatagramPort::waitAny(const std::vector<DatagramPort*>& ports, std::chrono::milliseconds wait) {
  std::vector<pollfd> fds;
  // A null or closed port becomes -1, which poll skips, so indexes still match the caller's list.
  // If several are ready, the lowest wins.
  for (DatagramPort* p : ports) fds.push_back({p ? p->fd_ : -1, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), int(wait.count())) <= 0) return -1;
  for (size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents & POLLIN) return int(i);
  return -1;
}

// The probe closes on return, so the port is not reserved for the caller.
uint16_t DatagramPort::freePort() {
  DatagramPort probe("", 0);
  return probe.localPort();
}

}  // namespace parlix::net
