/*
 * Translates between Message and the relay's bytes, leaving the header and attribute layout to the
 * stun functions. encode() writes the attributes that are present and frames them; decode() parses
 * a frame and picks out the attributes it knows. The two request builders fill in a Message and go
 * through encode(), with an id the caller usually gets from transactionId().
 */
#include "platform/net/RelayMessage.h"

#include <sys/random.h>

#include <algorithm>

#include "platform/base/BigEndian.h"
#include "platform/base/Log.h"

namespace parlix::net::relay {

namespace relay_message {

// The largest length a 16-bit field can state.
constexpr size_t kMaxAttribute = 0xffff;

}  // namespace relay_message

base::Data encode(const Message& m) {
  base::Data attributes;
  if (m.cookie) {
    base::Data value;
    base::bigendian::put32(value, *m.cookie);
    stun::putAttribute(attributes, kAttrCookie, value);
  }
  if (m.mapped) stun::putAttribute(attributes, kAttrMappedAddress, stun::addressValue(*m.mapped));
  if (m.destination) stun::putAttribute(attributes, kAttrDestination, stun::addressValue(*m.destination));
  if (m.userName) {
    const size_t size = std::min(m.userName->size(), relay_message::kMaxAttribute);
    stun::putAttribute(attributes, kAttrUserName, base::Data(m.userName->begin(), m.userName->begin() + long(size)));
  }
  // The header carries `headerCookie`, a field separate from the `cookie` attribute; encode() does
  // not check that they agree.
  return stun::frame(m.type, m.headerCookie, m.transaction, attributes);
}

std::optional<Message> decode(const uint8_t* data, size_t size) {
  auto frame = stun::parse(data, size);
  if (!frame) return std::nullopt;
  Message m;
  m.type = frame->type;
  m.headerCookie = frame->cookie;
  m.transaction = frame->transaction;
  for (const auto& a : frame->attributes) {
    switch (a.type) {
      case kAttrCookie:
        // With another size the field keeps what it had: empty, or the value of an earlier cookie
        // attribute.
        if (a.size == 4) m.cookie = base::bigendian::get32(a.value);
        break;
      case kAttrMappedAddress:
        if (auto address = stun::addressFrom(a)) m.mapped = address;
        break;
      case kAttrDestination:
        if (auto address = stun::addressFrom(a)) m.destination = address;
        break;
      case kAttrUserName:
        // Copied out, so the message does not refer to the caller's buffer.
        m.userName = base::Data(a.value, a.value + a.size);
        break;
      default:
        break;
    }
  }
  return m;
}

TransactionId transactionId(uint8_t exchangeId) {
  uint32_t words[3] = {};
  size_t got = 0;
  // getrandom() may return fewer bytes than asked for, so the loop goes on from where the last
  // call ended.
  while (got < sizeof words) {
    const ssize_t n = getrandom(reinterpret_cast<uint8_t*>(words) + got, sizeof words - got, 0);
    if (n <= 0) {
      PLX_LOG_ERROR("no random bytes for a relay transaction");
      break;
    }
    got += size_t(n);
  }
  TransactionId id{};
  // Shifting fixes the byte order whatever the host's own: a first word of 0x11223344 gives 44 33
  // 22 11, and with exchange id 11 the id then starts 0b 33 22 11.
  for (size_t w = 0; w < 3; ++w)
    for (size_t b = 0; b < 4; ++b) id[w * 4 + b] = uint8_t(words[w] >> (8 * b));
  id[0] = exchangeId;
  return id;
}

base::Data registrationRequest(uint32_t cookie, const TransactionId& id) {
  // The same cookie goes into the header and into the attribute.
  return encode({.type = kRegistrationRequest, .headerCookie = cookie, .transaction = id, .cookie = cookie});
}

base::Data destinationRequest(uint32_t cookie, const TransactionId& id, const Address& peer,
                              const base::Data& userName) {
  return encode({.type = kDestinationRequest,
                 .headerCookie = cookie,
                 .transaction = id,
                 .cookie = cookie,
                 .destination = peer,
                 .userName = userName});
}

}  // namespace parlix::net::relay
