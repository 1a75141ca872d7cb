/*
 * Answers small questions about header text without copying it: the helpers take views and return
 * a bool or a narrower view, which is valid only as long as the caller's string.
 */
#include "platform/net/HttpHeaders.h"

namespace parlix::net {
namespace http_headers {

// Folds only A to Z, so the result does not depend on the locale.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace http_headers

std::string_view trimHeaderValue(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isLoopbackHost(std::string_view host) {
  host = trimHeaderValue(host);
  // A port, when present, is digits only.
  if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    // "localhost:8080" leaves "localhost" to compare, while "localhost:" is refused for its empty
    // port.
    std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
    }
    host = host.substr(0, colon);
  }
  return host == "127.0.0.1" || http_headers::equalsNoCase(host, "localhost");
}

bool hasEncodedBody(std::string_view encoding) {
  encoding = trimHeaderValue(encoding);
  return !encoding.empty() && !http_headers::equalsNoCase(encoding, "identity");
}

}  // namespace parlix::net
