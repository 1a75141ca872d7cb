#pragma once
// The media relay's messages, in the STUN-like framing of `net::stun`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/base/Data.h"
#include "platform/net/StunFrame.h"

namespace parlix::relay {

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
inline constexpr size_t kHeaderSize = net::stun::kHeaderSize;
inline constexpr size_t kMaxMessage = 2048;

using TransactionId = net::stun::Transaction;
// An IPv4 address and port, both in host order.
using Address = net::stun::IPv4;

struct Reply {
  uint16_t type = 0;
  std::optional<Address> mapped;
  std::optional<base::Data> userName;
};

// Three random 32-bit numbers from the system's random source, each least
// significant byte first, then the first byte replaced by `exchangeId`.
TransactionId transactionId(uint8_t exchangeId);

// Type 7: the cookie attribute alone.
base::Data registrationRequest(uint32_t cookie, const TransactionId& id);
// Type 6: the cookie, the peer's RTP address, and the registration reply's
// user name byte for byte.
base::Data destinationRequest(uint32_t cookie, const TransactionId& id, const Address& peer,
                              const base::Data& userName);
// Nullopt for anything shorter than a header, a length past the end, or an
// attribute that overruns; unknown attributes are skipped.
std::optional<Reply> decodeReply(const uint8_t* data, size_t size);

}  // namespace parlix::relay
