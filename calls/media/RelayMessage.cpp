/*
 * Builds the two requests sent to the media relay and decodes its replies, leaving the STUN
 * framing to net::stun. Both requests carry the cookie twice, in the frame and as an attribute.
 * The destination request also names the peer and repeats the user name.
 */
#include "calls/media/RelayMessage.h"

#include <sys/random.h>

#include "platform/base/BigEndian.h"
#include "platform/base/Log.h"

namespace parlix::relay {

namespace {

base::Data cookieValue(uint32_t cookie) {
  base::Data v;
  base::bigendian::put32(v, cookie);
  return v;
}

}  // namespace

TransactionId transactionId(uint8_t exchangeId) {
  uint32_t words[3] = {};
  size_t got = 0;
  while (got < sizeof words) {
    // getrandom may return fewer bytes than asked for, so the loop continues from where the last
    // call stopped.
    const ssize_t n = getrandom(reinterpret_cast<uint8_t*>(words) + got, sizeof words - got, 0);
    if (n <= 0) {
      PLX_LOG_ERROR("no random bytes for a relay transaction");
      break;
    }
    got += size_t(n);
  }
  TransactionId id{};
  // Lays out each word lowest byte first: 0x11223344 becomes 44 33 22 11.
  for (size_t w = 0; w < 3; ++w)
    for (size_t b = 0; b < 4; ++b) id[w * 4 + b] = uint8_t(words[w] >> (8 * b));
  // Must follow the loop, which would overwrite it. The first byte tells the exchanges apart and
  // the other eleven come from the random words.
  id[0] = exchangeId;
  return id;
}

base::Data registrationRequest(uint32_t cookie, const TransactionId& id) {
  base::Data attributes;
  net::stun::putAttribute(attributes, kAttrCookie, cookieValue(cookie));
  return net::stun::frame(kRegistrationRequest, cookie, id, attributes);
}

base::Data destinationRequest(uint32_t cookie, const TransactionId& id, const Address& peer,
                              const base::Data& userName) {
  base::Data attributes;
  net::stun::putAttribute(attributes, kAttrCookie, cookieValue(cookie));
  net::stun::putAttribute(attributes, kAttrDestination, net::stun::addressValue(peer));
  net::stun::putAttribute(attributes, kAttrUserName, userName);
  return net::stun::frame(kDestinationRequest, cookie, id, attributes);
}

// Only a frame that does not parse gives nullopt. A reply without these attributes is still
// returned, with the fields unset, so callers must check them.
std::optional<Reply> decodeReply(const uint8_t* data, size_t size) {
  auto frame = net::stun::parse(data, size);
  if (!frame) return std::nullopt;
  Reply reply;
  reply.type = frame->type;
  for (const auto& a : frame->attributes) {
    if (a.type == kAttrMappedAddress) {
      // An address that cannot be read leaves an earlier one in place; of several readable ones
      // the last wins.
      if (auto mapped = net::stun::addressFrom(a)) reply.mapped = mapped;
    } else if (a.type == kAttrUserName) {
      reply.userName = base::Data(a.value, a.value + a.size);
    }
  }
  return reply;
}

}  // namespace parlix::relay
