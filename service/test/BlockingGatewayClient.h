#pragma once
// A gateway client on plain blocking sockets, for tests and benchmarks that
// run the gateway on real threads (no mock time): one frame out, the reply
// with the same callback id back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/Network/FrameCodec.h"
#include "sdk/proto/Fenro.pb.h"

namespace parlix::service::test {

class BlockingGatewayClient {
 public:
  BlockingGatewayClient() = default;
  BlockingGatewayClient(const BlockingGatewayClient&) = delete;
  BlockingGatewayClient& operator=(const BlockingGatewayClient&) = delete;
  ~BlockingGatewayClient() {
    if (fd_ < 0) return;
    if (resetWhenClosed_) {
      const linger abort{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd_);
  }

  // Closing sends a reset instead of a FIN, so the connection leaves no
  // TIME_WAIT entry behind. Each entry keeps its bound local port from every
  // connect on the machine for a minute: a loop of thousands of connections
  // would use up the ports that other programs connect from.
  void resetWhenClosed() { resetWhenClosed_ = true; }

  // The local port once connected; 0 before.
  uint16_t localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
  }

  // Connects from `from` (any 127.x.y.z address: all of it is loopback).
  bool connect(uint16_t port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }

  bool sendBytes(const base::Data& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += size_t(n);
    }
    return true;
  }

  // The reply; nothing when the connection closed or nothing came in time.
  std::optional<wire::FenroPacket> roundTrip(const wire::FenroPacket& packet, int timeoutMs = 10000) {
    if (!sendBytes(framePacket(packet))) return std::nullopt;
    return await(packet.callbackid(), timeoutMs);
  }

  std::optional<wire::FenroPacket> await(const std::string& callbackId, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      while (!bodies_.empty()) {
        auto reply = parsePacket(bodies_.front());
        bodies_.erase(bodies_.begin());
        if (reply && reply->callbackid() == callbackId) return reply;
      }
      if (!readSome(deadline)) return std::nullopt;
    }
  }

  // Whether the gateway closed the connection within `timeoutMs`.
  bool closedWithin(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (readSome(deadline)) {
    }
    return closed_;
  }

  static wire::FenroPacket passwordHandshake(const std::string& username, const std::string& credential) {
    wire::HandShake hs;
    hs.set_username(username);
    auto* header = hs.add_header();
    header->set_name("Authorization");
    header->set_value(credential);
    wire::FenroPacket p;
    p.set_sort(1);
    p.set_callbackid("01");
    p.set_content(hs.SerializeAsString());
    return p;
  }

  // A sign-in with a session token the gateway issued.
  static wire::FenroPacket tokenHandshake(const std::string& token) {
    wire::HandShake hs;
    auto* header = hs.add_header();
    header->set_name("Authorization");
    header->set_value("MAuth " + token);
    wire::FenroPacket p;
    p.set_sort(1);
    p.set_callbackid("01");
    p.set_content(hs.SerializeAsString());
    return p;
  }

  static wire::FenroPacket syncRequest(const std::string& folderId, const std::string& key = "0",
                                       const std::vector<wire::Meta>& changes = {}) {
    wire::SyncReq req;
    req.set_folderid(folderId);
    req.set_synckey(key);
    for (const auto& change : changes) *req.add_clientchanges() = change;
    wire::FenroPacket p;
    p.set_sort(2);
    p.set_callbackid("07");
    p.set_content(req.SerializeAsString());
    return p;
  }

 private:
  // False at the deadline or once the connection is closed.
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    if (closed_) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return false;
    uint8_t buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0 || reader_.feed(buffer, size_t(n), bodies_) != FrameReader::Status::Ok) {
      closed_ = true;
      return false;
    }
    return true;
  }

  int fd_ = -1;
  bool closed_ = false;
  bool resetWhenClosed_ = false;
  FrameReader reader_;
  std::vector<base::Data> bodies_;
};

// Whether `condition` holds within `limit` (asked every 5 ms).
template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace parlix::service::test
