#pragma once
// A request sent byte for byte over loopback, for tests of what an HTTP
// server does with requests no well-behaved client sends (announced bodies
// that never come, encodings, chunks).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace parlix::net::test {

// Sends `head` as is, then `chunkedBodyBytes` of body in 64 KB chunks, and
// reads the answer's head, until the server closes or `seconds` pass; what
// came back (empty when nothing did).
inline std::string rawHttpExchange(uint16_t port, const std::string& head, double seconds,
                                   size_t chunkedBodyBytes = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size())) {
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    for (size_t sent = 0; sent < chunkedBodyBytes; sent += 0x10000) {
      if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, size_t(n));
      if (got.find("\r\n\r\n") != std::string::npos) break;
    }
  }
  ::close(fd);
  return got;
}

}  // namespace parlix::net::test
