/*
 * Reads and writes STUN-like datagrams. parse checks the lengths and returns attributes that point
 * into the caller's bytes, which addressFrom can then decode; for writing, putAttribute gathers
 * attributes in a buffer and frame puts the header before it.
 */
#include "platform/net/StunFrame.h"

#include <algorithm>

#include "platform/base/BigEndian.h"

namespace parlix::net::stun {

using base::bigendian::get16;
using base::bigendian::get32;
using base::bigendian::put16;
using base::bigendian::put32;

std::optional<Frame> parse(const uint8_t* data, size_t size) {
  if (!data || size < kHeaderSize) return std::nullopt;
  const size_t length = get16(data + 2);
  // size is at least kHeaderSize here, so the subtraction cannot wrap.
  if (length > size - kHeaderSize) return std::nullopt;
  Frame f;
  f.type = get16(data);
  f.cookie = get32(data + 4);
  std::copy(data + 8, data + kHeaderSize, f.transaction.begin());
  const uint8_t* p = data + kHeaderSize;
  const uint8_t* end = p + length;
  while (p < end) {
    if (end - p < 4) return std::nullopt;
    Attribute a{get16(p), p + 4, get16(p + 2)};
    p += 4;
    if (size_t(end - p) < a.size) return std::nullopt;
    f.attributes.push_back(a);
    // Rounds up to 4, so a 5-byte value advances 8; the min stops at end when the last padding is
    // missing.
    p += std::min(size_t(end - p), (a.size + 3) / 4 * 4);
  }
  return f;
}

base::Data frame(uint16_t type, uint32_t cookie, const Transaction& transaction, const base::Data& attributes) {
  base::Data out;
  put16(out, type);
  put16(out, uint16_t(attributes.size()));
  put32(out, cookie);
  out.insert(out.end(), transaction.begin(), transaction.end());
  out.insert(out.end(), attributes.begin(), attributes.end());
  return out;
}

// Pads by the size of the whole buffer, so out must hold a multiple of 4 bytes on entry.
void putAttribute(base::Data& out, uint16_t type, const base::Data& value) {
  put16(out, type);
  put16(out, uint16_t(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  while (out.size() % 4) out.push_back(0);
}

base::Data addressValue(const IPv4& address) {
  base::Data v = {0, kFamilyIPv4};
  put16(v, address.port);
  put32(v, address.ip);
  return v;
}

std::optional<IPv4> addressFrom(const Attribute& a) {
  if (a.size < 8 || a.value[1] != kFamilyIPv4) return std::nullopt;
  return IPv4{get32(a.value + 4), get16(a.value + 2)};
}

}  // namespace parlix::net::stun
