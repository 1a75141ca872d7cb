#pragma once
// The media relay's messages in the STUN-like framing of StunFrame.h: a
// client's registration and destination requests and the relay's replies.
// Both ends encode and decode them here.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/base/Data.h"
#include "platform/net/StunFrame.h"

namespace parlix::net::relay {

inline constexpr uint16_t kRegistrationRequest = 7;
inline constexpr uint16_t kDestinationRequest = 6;
inline constexpr uint16_t kRegistrationSet = 0x0107;
inline constexpr uint16_t kDestinationSet = 0x0106;
inline constexpr uint8_t kRegistrationId = 11;
inline constexpr uint8_t kDestinationId = 12;
inline constexpr uint16_t kAttrMappedAddress = 1;
inline constexpr uint16_t kAttrUserName = 6;
inline constexpr uint16_t kAttrCookie = 15;
inline constexpr uint16_t kAttrDestination = 17;
inline constexpr size_t kHeaderSize = stun::kHeaderSize;
inline constexpr size_t kMaxMessage = 2048;

using TransactionId = stun::Transaction;
// An IPv4 address and port, both in host order.
using Address = stun::IPv4;

struct Message {
  uint16_t type = 0;
  uint32_t headerCookie = 0;
  TransactionId transaction{};
  // The attributes this protocol knows, written in this order when present.
  std::optional<uint32_t> cookie;
  std::optional<Address> mapped;
  std::optional<Address> destination;
  std::optional<base::Data> userName;
  bool operator==(const Message&) const = default;
};

// A user name longer than an attribute holds is cut to 65535 bytes.
base::Data encode(const Message& message);
// Nullopt for anything shorter than a header, a length past the end, or an
// attribute that overruns. Unknown attributes, a cookie that is not 4 bytes
// and addresses of another family are skipped; of a repeated attribute the
// last one counts.
std::optional<Message> decode(const uint8_t* data, size_t size);

// Three random 32-bit numbers from the system's random source, each least
// significant byte first, then the first byte replaced by `exchangeId`.
TransactionId transactionId(uint8_t exchangeId);

// Type 7: the cookie attribute alone.
base::Data registrationRequest(uint32_t cookie, const TransactionId& id);
// Type 6: the cookie, the peer's RTP address, and the registration reply's
// user name byte for byte.
base::Data destinationRequest(uint32_t cookie, const TransactionId& id, const Address& peer,
                              const base::Data& userName);

}  // namespace parlix::net::relay
