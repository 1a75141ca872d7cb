#include "calls/media/RelayMessage.h"

#include <sys/random.h>

#include <cstring>

#include "platform/base/BigEndian.h"
#include "platform/base/Log.h"

namespace parlix::relay {

namespace {

using base::bigendian::get16;
using base::bigendian::get32;
using base::bigendian::put16;
using base::bigendian::put32;

void putAttribute(base::Data& out, uint16_t type, const base::Data& value) {
  put16(out, type);
  put16(out, uint16_t(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  while (out.size() % 4) out.push_back(0);
}

base::Data cookieValue(uint32_t cookie) {
  base::Data v;
  put32(v, cookie);
  return v;
}

base::Data message(uint16_t type, uint32_t cookie, const TransactionId& id, const base::Data& attributes) {
  base::Data out;
  put16(out, type);
  put16(out, uint16_t(attributes.size()));
  put32(out, cookie);
  out.insert(out.end(), id.begin(), id.end());
  out.insert(out.end(), attributes.begin(), attributes.end());
  return out;
}

}  // namespace

TransactionId transactionId(uint8_t exchangeId) {
  uint32_t words[3] = {};
  size_t got = 0;
  while (got < sizeof words) {
    const ssize_t n = getrandom(reinterpret_cast<uint8_t*>(words) + got, sizeof words - got, 0);
    if (n <= 0) {
      PLX_LOG_ERROR("no random bytes for a relay transaction");
      break;
    }
    got += size_t(n);
  }
  TransactionId id{};
  for (size_t w = 0; w < 3; ++w)
    for (size_t b = 0; b < 4; ++b) id[w * 4 + b] = uint8_t(words[w] >> (8 * b));
  id[0] = exchangeId;
  return id;
}

base::Data registrationRequest(uint32_t cookie, const TransactionId& id) {
  base::Data attributes;
  putAttribute(attributes, kAttrCookie, cookieValue(cookie));
  return message(kRegistrationRequest, cookie, id, attributes);
}

base::Data destinationRequest(uint32_t cookie, const TransactionId& id, const Address& peer,
                              const base::Data& userName) {
  base::Data attributes;
  putAttribute(attributes, kAttrCookie, cookieValue(cookie));
  base::Data address = {0, 1};
  put16(address, peer.port);
  put32(address, peer.ip);
  putAttribute(attributes, kAttrDestination, address);
  putAttribute(attributes, kAttrUserName, userName);
  return message(kDestinationRequest, cookie, id, attributes);
}

std::optional<Reply> decodeReply(const uint8_t* data, size_t size) {
  if (!data || size < kHeaderSize) return std::nullopt;
  const size_t length = get16(data + 2);
  if (length > size - kHeaderSize) return std::nullopt;
  Reply reply;
  reply.type = get16(data);
  const uint8_t* p = data + kHeaderSize;
  const uint8_t* end = p + length;
  while (p < end) {
    if (end - p < 4) return std::nullopt;
    const uint16_t type = get16(p);
    const size_t valueLength = get16(p + 2);
    p += 4;
    if (size_t(end - p) < valueLength) return std::nullopt;
    if (type == kAttrMappedAddress && valueLength >= 8 && p[1] == 1) {
      reply.mapped = Address{get32(p + 4), get16(p + 2)};
    } else if (type == kAttrUserName) {
      reply.userName = base::Data(p, p + valueLength);
    }
    // Padding may be left off after the last attribute.
    p += std::min(size_t(end - p), (valueLength + 3) / 4 * 4);
  }
  return reply;
}

}  // namespace parlix::relay
