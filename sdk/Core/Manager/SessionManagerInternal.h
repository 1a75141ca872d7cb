#pragma once
// Helpers shared by the session's source files (SessionManager*.cpp); not
// part of its interface.

#include <cstdint>
#include <string>

namespace parlix::session_detail {

// Tag texts are decimal; a text that does not parse counts as 0.
inline int32_t tagValue(const std::string& text) {
  try {
    size_t used = 0;
    long long v = std::stoll(text, &used);
    if (used != text.size()) return 0;
    return int32_t(v);
  } catch (...) {
    return 0;
  }
}

}  // namespace parlix::session_detail
