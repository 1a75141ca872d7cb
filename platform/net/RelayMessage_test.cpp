/*
 * Checks the relay's wire format in both directions. Requests are compared byte for byte with
 * hand-written datagrams, a table of hand-built datagrams goes through decode, and messages
 * written by encode are read back and compared whole. The helpers header and operator+ assemble
 * the table's inputs from raw bytes, so decode is tested there without relying on encode.
 */
#include "platform/net/RelayMessage.h"

#include <gtest/gtest.h>

#include <set>

namespace parlix::net {
namespace relay_message_test {

using relay::Address;
using relay::TransactionId;

constexpr uint32_t kCookie = 0x2112A442;
const TransactionId kId = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(RelayMessageTest, RequestsHaveTheExactBytesTheRelayReads) {
  // Length 8 covers the one attribute after the 20-byte header: 4 bytes of type and length, then
  // the 4-byte cookie.
  EXPECT_EQ(relay::registrationRequest(kCookie, kId),
            (base::Data{0x00, 0x07, 0x00, 0x08, 0x21, 0x12, 0xA4, 0x42,  // type 7, 8 bytes, cookie
                        11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,          // transaction id
                        0x00, 0x0F, 0x00, 0x04, 0x21, 0x12, 0xA4, 0x42}));
  // The user name is echoed as received and padded to 4.
  const Address peer{0x0A000102, 40000};  // 10.0.1.2
  // Length 0x20 is 32: 8 for the cookie, 12 for the destination and 12 for the user name, whose
  // own length stays 5 while its 3 padding bytes count in the header's total.
  EXPECT_EQ(relay::destinationRequest(kCookie, kId, peer, base::Data{'a', 'b', 'c', 'd', 'e'}),
            (base::Data{0x00, 0x06, 0x00, 0x20, 0x21, 0x12, 0xA4, 0x42,
                        11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                        0x00, 0x0F, 0x00, 0x04, 0x21, 0x12, 0xA4, 0x42,
                        0x00, 0x11, 0x00, 0x08, 0x00, 0x01, 0x9C, 0x40, 0x0A, 0x00, 0x01, 0x02,
                        0x00, 0x06, 0x00, 0x05, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}));
}

TEST(RelayMessageTest, TransactionIdsAreRandomAfterTheExchangeByte) {
  std::set<TransactionId> seen;
  for (int i = 0; i < 50; ++i) {
    const TransactionId id = relay::transactionId(relay::kDestinationId);
    EXPECT_EQ(id[0], relay::kDestinationId);
    seen.insert(id);
  }
  // A set drops duplicates, so 50 entries mean that no two ids were equal although they share
  // their first byte.
  EXPECT_EQ(seen.size(), 50u);
}

// The length is the caller's claim and isn't checked against what follows, which lets a case state
// a wrong one.
base::Data header(uint16_t type, uint16_t length) {
  return {uint8_t(type >> 8), uint8_t(type), uint8_t(length >> 8), uint8_t(length), 0x21, 0x12, 0xA4, 0x42,
          1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

base::Data operator+(base::Data a, const base::Data& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RelayMessageTest, MessagesAreReadWithinTheirBounds) {
  // Port 0x1F90 is 8080 and 0x7F000001 is 127.0.0.1. With its 4-byte attribute header this takes
  // 12 bytes, and user below takes 8, hence the 20 in the header that carries both.
  const base::Data mapped = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x1F, 0x90, 0x7F, 0x00, 0x00, 0x01};
  const base::Data user = {0x00, 0x06, 0x00, 0x03, 'u', 's', 'r', 0};
  const base::Data unknown = {0x00, 0x20, 0x00, 0x02, 9, 9, 0, 0};
  const base::Data destination = {0x00, 0x11, 0x00, 0x08, 0x00, 0x01, 0x9C, 0x40, 0x0A, 0x00, 0x01, 0x02};
  const base::Data cookie = {0x00, 0x0F, 0x00, 0x04, 0x21, 0x12, 0xA4, 0x42};
  // The optional fields are what decode must leave set or empty, and they count where parses is
  // true. Among the failing cases, a header claims 16 bytes with 12 present, an attribute claims
  // 64 with 4 left, and 2 bytes stand where an attribute header needs 4.
  struct Case {
    const char* name;
    base::Data bytes;
    bool parses;
    std::optional<Address> mapped;
    std::optional<base::Data> userName;
    std::optional<uint32_t> cookie = {};
    std::optional<Address> destination = {};
  } cases[] = {
      {"mapped address and user name", header(0x0101, 20) + mapped + user, true, Address{0x7F000001, 8080},
       base::Data{'u', 's', 'r'}},
      {"unknown attribute skipped", header(0x0101, 20) + unknown + mapped, true, Address{0x7F000001, 8080}, {}},
      {"last attribute without its padding", header(0x0101, 19) + mapped + base::Data{0x00, 0x06, 0x00, 0x03, 'u', 's', 'r'},
       true, Address{0x7F000001, 8080}, base::Data{'u', 's', 'r'}},
      {"IPv6 family is no mapped address", header(0x0101, 12) + base::Data{0x00, 0x01, 0x00, 0x08, 0x00, 0x02, 0, 1, 1, 2, 3, 4},
       true, {}, {}},
      {"destination set", header(relay::kDestinationSet, 0), true, {}, {}},
      {"a request's destination is no mapped address", header(relay::kDestinationRequest, 12) + destination, true,
       {}, {}, {}, Address{0x0A000102, 40000}},
      {"cookie", header(relay::kRegistrationRequest, 8) + cookie, true, {}, {}, 0x2112A442},
      {"a cookie of 3 bytes is none",
       header(relay::kRegistrationRequest, 8) + base::Data{0x00, 0x0F, 0x00, 0x03, 1, 2, 3, 0}, true, {}, {}},
      {"shorter than a header", base::Data(19, 0), false, {}, {}},
      {"length past the end", header(0x0101, 16) + mapped, false, {}, {}},
      {"attribute overruns", header(0x0101, 8) + base::Data{0x00, 0x06, 0x00, 0x40, 'u', 's', 'r', 0}, false, {}, {}},
      {"half an attribute header", header(0x0101, 2) + base::Data{0x00, 0x06}, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = relay::decode(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(message.has_value(), c.parses);
    // A rejected datagram has no fields to compare, and reading through the empty optional would
    // be undefined.
    if (!message) continue;
    EXPECT_EQ(message->mapped, c.mapped);
    EXPECT_EQ(message->userName, c.userName);
    EXPECT_EQ(message->cookie, c.cookie);
    EXPECT_EQ(message->destination, c.destination);
  }
}

// What one end writes, the other reads back whole: the relay's replies as
// well as the client's requests.
TEST(RelayMessageTest, EveryMessageReadsBackAsWritten) {
  const Address peer{0x0A000102, 40000};
  // The 5-byte name needs padding and the 16-byte one does not. The last entry's empty name has to
  // come back as present but empty, since an absent one would compare unequal.
  const relay::Message messages[] = {
      {.type = relay::kRegistrationRequest, .headerCookie = kCookie, .transaction = kId, .cookie = kCookie},
      {.type = relay::kDestinationRequest, .headerCookie = kCookie, .transaction = kId, .cookie = kCookie,
       .destination = peer, .userName = base::Data{'a', 'b', 'c', 'd', 'e'}},
      {.type = relay::kRegistrationSet, .headerCookie = kCookie, .transaction = kId,
       .mapped = Address{0x7F000001, 50000}, .userName = base::Data(16, 0xAB)},
      {.type = relay::kDestinationSet, .headerCookie = kCookie, .transaction = kId},
      {.type = relay::kRegistrationSet, .userName = base::Data{}},
  };
  for (const auto& m : messages) {
    const base::Data bytes = relay::encode(m);
    EXPECT_EQ(relay::decode(bytes.data(), bytes.size()), m) << "type " << m.type;
  }
}

}  // namespace relay_message_test
}  // namespace parlix::net
