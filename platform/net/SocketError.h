#pragma once
// Errors in kSocketErrorDomain, built the same way by every socket kind.

#include <string>
#include <string_view>
#include <system_error>

#include "platform/base/Error.h"

namespace parlix::net {

// userInfo carries the system error (systemCode, systemMessage) when there is one.
base::Error socketError(int code, std::string description, const std::error_code& ec = {});
// Sorts a system error from an operation (`during`: "connect", "read", ...)
// into the domain's codes.
base::Error socketErrorFromSystem(const std::error_code& ec, std::string_view during);

}  // namespace parlix::net
