/*
 * Renders an Error as one line of text; the stream operator prints what toString returns.
 */
#include "platform/base/Error.h"

#include <ostream>

namespace parlix::base {

std::string toString(const Error& e) {
  std::string s = e.domain + " " + std::to_string(e.code);
  if (!e.description.empty()) s += ": " + e.description;
  if (!e.userInfo.is_null() && !e.userInfo.empty()) {
    // The replace handler substitutes invalid UTF-8, where dump's default would throw.
    s += " " + e.userInfo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return s;
}

std::ostream& operator<<(std::ostream& os, const Error& e) { return os << toString(e); }

}  // namespace parlix::base
