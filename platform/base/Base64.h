#pragma once
// Base64 with the standard alphabet and '=' padding.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/ByteView.h"
#include "platform/base/Data.h"

namespace parlix::base::base64 {

// With lineBreaks64, lines of 64 characters separated by CR LF (none after
// the last line).
std::string encode(ByteView data, bool lineBreaks64 = false);
// Ignores CR, LF, tab and space and accepts missing (or partly missing)
// padding; nullopt for any other character outside the alphabet, data after
// padding, or a dangling single character.
std::optional<Data> decode(std::string_view text);

}  // namespace parlix::base::base64
