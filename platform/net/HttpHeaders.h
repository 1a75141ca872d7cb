#pragma once
// Checks on request headers that the local HTTP servers (the service's API,
// the device view) make before they read a body. Plain text work, no I/O.

#include <string_view>

namespace parlix::net {

// The value without the spaces and tabs around it.
std::string_view trimHeaderValue(std::string_view value);

// Only loopback names: "127.0.0.1" or "localhost" (any case), with or
// without a port. Anything else (a rebinding DNS name, an empty or missing
// header) is refused.
bool isLoopbackHost(std::string_view hostHeader);

// Whether a request carries an encoded body (any Content-Encoding but
// "identity"). Refused where nothing needs one: a small compressed body must
// never inflate into a large one.
bool hasEncodedBody(std::string_view contentEncodingHeader);

}  // namespace parlix::net
