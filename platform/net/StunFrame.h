#pragma once
// STUN-like datagrams, every integer big-endian. Header: type (2),
// attributes' length (2), cookie (4), transaction id (12); then attributes:
// type (2), length (2), value padded with zeros to 4.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/Data.h"

namespace parlix::net::stun {

inline constexpr size_t kHeaderSize = 20;
// The IPv4 family in an address attribute.
inline constexpr uint8_t kFamilyIPv4 = 1;

using Transaction = std::array<uint8_t, 12>;

// A view into the parsed bytes: valid while they are.
struct Attribute {
  uint16_t type = 0;
  const uint8_t* value = nullptr;
  size_t size = 0;
};

struct Frame {
  uint16_t type = 0;
  uint32_t cookie = 0;
  Transaction transaction{};
  std::vector<Attribute> attributes;
};

// Nullopt for anything shorter than a header, a length past the end, or an
// attribute that overruns; the last attribute's padding may be left off.
std::optional<Frame> parse(const uint8_t* data, size_t size);

base::Data frame(uint16_t type, uint32_t cookie, const Transaction& transaction, const base::Data& attributes);
void putAttribute(base::Data& out, uint16_t type, const base::Data& value);

// Address attributes: 0, family, port, IPv4 address. Host order here.
struct IPv4 {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const IPv4&) const = default;
};
base::Data addressValue(const IPv4& address);
// Nullopt for another family or a short value.
std::optional<IPv4> addressFrom(const Attribute& attribute);

}  // namespace parlix::net::stun
