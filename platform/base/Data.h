/*
 * Names the byte buffer type and copies text into and out of it unchanged, zero bytes included.
 */
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::base {

// Raw bytes.
using Data = std::vector<uint8_t>;

inline Data dataFromString(std::string_view s) { return Data(s.begin(), s.end()); }
inline std::string stringFromData(const Data& d) { return std::string(d.begin(), d.end()); }

}  // namespace parlix::base
