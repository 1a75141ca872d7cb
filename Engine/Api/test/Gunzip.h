#pragma once
// Inflates a gzip body in tests; empty when it is not one whole gzip stream.

#include <zlib.h>

#include <string>
#include <string_view>

#include "platform/base/Data.h"

namespace parlix::test {

inline std::string gunzip(std::string_view data) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};
  std::string out(64 * 1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return rc == Z_STREAM_END ? out : std::string();
}

inline std::string gunzip(const base::Data& data) {
  return gunzip(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace parlix::test
