#pragma once
// Message digests and HMACs, returned as raw bytes or lower-case hex.

#include <string>

#include "platform/base/ByteView.h"
#include "platform/base/Data.h"

namespace parlix::base {

Data md5(ByteView data);
Data sha1(ByteView data);
Data sha256(ByteView data);

std::string md5Hex(ByteView data);
std::string sha1Hex(ByteView data);
std::string sha256Hex(ByteView data);

Data hmacSha1(ByteView key, ByteView data);
Data hmacSha256(ByteView key, ByteView data);

// Lower-case hex of any bytes.
std::string hexString(ByteView data);

}  // namespace parlix::base
