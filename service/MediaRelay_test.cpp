/*
 * Drives a real relay over loopback UDP with hand-built request bytes, so the wire format is
 * checked independently of any client code. The helpers at the top build requests, and the fixture
 * starts a fresh relay for each of its tests, sends from a party's own socket and parses the reply
 * into that party. A party must be allocated before it can name a peer, because naming sends back
 * the user name the allocation reply gave. The last two tests set up their own relay, one with a
 * short idle limit and one inside the service host.
 */
#include "service/MediaRelay.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/BigEndian.h"
#include "service/ServiceHost.h"

namespace parlix::service {
namespace media_relay_test {

constexpr uint32_t kCookie = 0xa1b2c3d4;
constexpr uint32_t kLoopback = 0x7f000001;

using base::bigendian::put16;
using base::bigendian::put32;

// A request as a client builds it, by hand: header cookie, then attributes.
base::Data request(uint16_t type, uint32_t headerCookie, const base::Data& attributes, uint8_t transaction = 0) {
  base::Data b;
  put16(b, type);
  // The length counts the attributes only, not the 20 header bytes: a lone cookie attribute gives
  // 8.
  put16(b, uint16_t(attributes.size()));
  put32(b, headerCookie);
  // Twelve transaction bytes counting up from the argument: 0 gives 0 to 11, 20 gives 20 to 31.
  // Equal arguments therefore make byte-identical resends.
  for (int i = 0; i < 12; ++i) b.push_back(uint8_t(transaction + i));
  b.insert(b.end(), attributes.begin(), attributes.end());
  return b;
}

base::Data cookieAttribute(uint32_t cookie) {
  // Type 15, then length 4, both as big-endian 16-bit values; the cookie follows.
  base::Data a = {0, 15, 0, 4};
  put32(a, cookie);
  return a;
}

base::Data destinationAttributes(uint16_t peerPort, const base::Data& user) {
  base::Data a = cookieAttribute(kCookie);
  // Type 17 with 8 value bytes: address family 1, the port, then the IPv4 address.
  base::Data address = {0, 17, 0, 8, 0, 1};
  put16(address, peerPort);
  put32(address, kLoopback);
  a.insert(a.end(), address.begin(), address.end());
  put16(a, 6);
  // The length leaves out the padding added below. A 16-byte user name needs none: 8 + 12 + 4 + 16
  // = 40.
  put16(a, uint16_t(user.size()));
  a.insert(a.end(), user.begin(), user.end());
  while (a.size() % 4) a.push_back(0);
  return a;
}

// One client: its audio port, and what the relay gave it.
struct Party {
  // Port 0 lets the system pick a free port, so parties alive together differ in source address,
  // which is how the relay tells clients apart.
  net::DatagramPort socket{"127.0.0.1", 0};
  uint16_t allocation = 0;
  base::Data user;
};

class MediaRelayTest : public ::testing::Test {
 protected:
  // start() returns an error or nothing, so an empty result is success.
  void SetUp() override { ASSERT_FALSE(relay_.start()); }

  net::Endpoint relayAddress() const { return {kLoopback, relay_.port()}; }

  // Takes whatever datagram is next on the party's socket, so replies to earlier requests must be
  // drained first. Nothing within 500 ms gives nullopt.
  std::optional<base::Data> ask(Party& p, const base::Data& bytes) {
    p.socket.sendTo(bytes, relayAddress());
    return p.socket.receive(std::chrono::milliseconds(500), 2048);
  }

  void allocate(Party& p, uint8_t transaction = 0) {
    auto reply = ask(p, request(7, kCookie, cookieAttribute(kCookie), transaction));
    ASSERT_TRUE(reply);
    read(*reply, p);
  }

  // The allocation a registration reply gives.
  static void read(const base::Data& reply, Party& p) {
    // 20 header bytes, a 12-byte address attribute and the 4-byte head of the user name. This
    // covers each fixed index below, up to a[15], which is reply byte 35.
    ASSERT_GE(reply.size(), 20u + 12 + 4);
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[1], 7);
    // Mapped address: 127.0.0.1 and the allocation's port.
    const uint8_t* a = reply.data() + 20;
    ASSERT_EQ(a[1], 1);
    EXPECT_EQ(base::Data(a + 8, a + 12), (base::Data{127, 0, 0, 1}));
    // Big-endian port: bytes 0x1f and 0x90 give 8080.
    p.allocation = uint16_t(a[6] << 8 | a[7]);
    ASSERT_EQ(a[13], 6);
    const size_t userLength = size_t(a[14] << 8 | a[15]);
    ASSERT_GE(reply.size(), 20u + 12 + 4 + userLength);
    p.user.assign(a + 16, a + 16 + userLength);
  }

  // False covers both silence and a reply of another type, so a refusal may take either form.
  bool name(Party& p, uint16_t peerAllocation) {
    auto reply = ask(p, request(6, kCookie, destinationAttributes(peerAllocation, p.user)));
    return reply && reply->size() >= 2 && (*reply)[0] == 1 && (*reply)[1] == 6;
  }

  // Only the cookie is set; the idle limit stays at 60 seconds, so no allocation expires during
  // these tests.
  MediaRelay relay_{MediaRelayOptions{kCookie}};
};

TEST_F(MediaRelayTest, OnlyRequestsWithTheCookieInHeaderAndAttributeAreAnswered) {
  const struct {
    uint32_t header;
    base::Data attributes;
    bool answered;
  } cases[] = {
      {kCookie, cookieAttribute(kCookie), true},
      {kCookie + 1, cookieAttribute(kCookie), false},
      {kCookie, cookieAttribute(kCookie + 1), false},
      {kCookie, {}, false},
      // An attribute longer than the message.
      {kCookie, {0, 15, 0, 40, 0xa1, 0xb2, 0xc3, 0xd4}, false},
  };
  for (const auto& c : cases) {
    Party p;
    p.socket.sendTo(request(7, c.header, c.attributes), relayAddress());
    EXPECT_EQ(p.socket.receive(std::chrono::milliseconds(200), 2048).has_value(), c.answered)
        << std::hex << c.header;
  }
  // Only the first case left an allocation; the ignored requests made none.
  EXPECT_EQ(relay_.allocationCount(), 1u);
  Party a, b;
  ASSERT_NO_FATAL_FAILURE(allocate(a));
  ASSERT_NO_FATAL_FAILURE(allocate(b));
  EXPECT_NE(a.allocation, b.allocation);
  EXPECT_EQ(a.user.size(), 16u);
  EXPECT_NE(a.user, b.user);
}

TEST_F(MediaRelayTest, MediaFlowsBothWaysOnlyBetweenPartiesThatNameEachOther) {
  Party a, b, c;
  ASSERT_NO_FATAL_FAILURE(allocate(a));
  ASSERT_NO_FATAL_FAILURE(allocate(b));
  ASSERT_NO_FATAL_FAILURE(allocate(c));
  ASSERT_TRUE(name(a, b.allocation));
  // A destination under a user name the relay never gave is not set.
  Party stranger;
  stranger.user = base::Data(16, 7);
  EXPECT_FALSE(name(stranger, b.allocation));

  // B has not named A yet: nothing passes.
  a.socket.sendTo({1, 2, 3}, {kLoopback, b.allocation});
  // The wait also gives the relay time to discard the packet before B names A below; otherwise it
  // might still be forwarded.
  EXPECT_FALSE(b.socket.receive(std::chrono::milliseconds(150), 2048));

  ASSERT_TRUE(name(b, a.allocation));
  net::Endpoint from;
  a.socket.sendTo({1, 2, 3}, {kLoopback, b.allocation});
  auto atB = b.socket.receive(std::chrono::milliseconds(500), 2048, &from);
  ASSERT_TRUE(atB);
  EXPECT_EQ(*atB, (base::Data{1, 2, 3}));
  // It comes from A's allocation, where B's replies go.
  EXPECT_EQ(from, (net::Endpoint{kLoopback, a.allocation}));
  b.socket.sendTo({4, 5}, {kLoopback, a.allocation});
  auto atA = a.socket.receive(std::chrono::milliseconds(500), 2048, &from);
  ASSERT_TRUE(atA);
  EXPECT_EQ(*atA, (base::Data{4, 5}));
  EXPECT_EQ(from, (net::Endpoint{kLoopback, b.allocation}));

  // C names B, but B names A: C's packets go nowhere; nor do a stranger's.
  ASSERT_TRUE(name(c, b.allocation));
  c.socket.sendTo({9}, {kLoopback, b.allocation});
  stranger.socket.sendTo({9}, {kLoopback, b.allocation});
  EXPECT_FALSE(b.socket.receive(std::chrono::milliseconds(150), 2048));
  // In the order A, B, C. A's first packet, sent before B named it, is not counted, and the
  // stranger has no entry because it never registered.
  EXPECT_EQ(relay_.forwardedFromEachOwner(), (std::vector<size_t>{1, 1, 0}));
}

// A client resends its registration until a reply comes, so a busy relay
// reads several copies: they all get the allocation the first made. Only a
// new transaction, or another client, makes another.
TEST_F(MediaRelayTest, ResentRegistrationsGetTheAllocationTheFirstMade) {
  Party p;
  const base::Data registration = request(7, kCookie, cookieAttribute(kCookie));
  for (int i = 0; i < 3; ++i) p.socket.sendTo(registration, relayAddress());
  // These parties only hold parsed replies; the three copies all come from p's socket, since the
  // same transaction from another port would count as another client.
  std::vector<Party> replies(3);
  for (auto& r : replies) {
    auto reply = p.socket.receive(std::chrono::milliseconds(500), 2048);
    ASSERT_TRUE(reply);
    ASSERT_NO_FATAL_FAILURE(read(*reply, r));
    EXPECT_EQ(r.allocation, replies[0].allocation);
    EXPECT_EQ(r.user, replies[0].user);
  }
  EXPECT_EQ(relay_.allocationCount(), 1u);

  Party again;
  // Same socket, new transaction. The next line is the reverse: transaction 0 again, but from
  // another socket. Each adds one allocation, making three.
  ASSERT_NO_FATAL_FAILURE(allocate(p, 20));
  ASSERT_NO_FATAL_FAILURE(allocate(again));
  EXPECT_EQ(relay_.allocationCount(), 3u);
  EXPECT_NE(p.allocation, replies[0].allocation);
  EXPECT_NE(again.allocation, replies[0].allocation);
}

TEST(MediaRelayIdleTest, IdleAllocationsAreDropped) {
  MediaRelay relay({.cookie = kCookie, .idleLimit = std::chrono::milliseconds(100)});
  ASSERT_FALSE(relay.start());
  net::DatagramPort client("127.0.0.1", 0);
  client.sendTo(request(7, kCookie, cookieAttribute(kCookie)), {kLoopback, relay.port()});
  ASSERT_TRUE(client.receive(std::chrono::milliseconds(500), 2048));
  EXPECT_EQ(relay.allocationCount(), 1u);
  // Polls up to a deadline instead of sleeping a fixed time, so a slow machine gets 2 seconds for
  // a 100 ms limit while a quick one finishes early.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (relay.allocationCount() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(relay.allocationCount(), 0u);
  relay.stop();
}

TEST(MediaRelayHostTest, TheLocalServiceRunsTheRelayWithItsCookie) {
  ServiceHostOptions options;
  options.relay.cookie = kCookie;
  base::Error error;
  auto host = ServiceHost::start(std::move(options), &error);
  ASSERT_TRUE(host) << error.description;
  net::DatagramPort client("127.0.0.1", 0);
  client.sendTo(request(7, kCookie, cookieAttribute(kCookie)), {kLoopback, host->relayPort()});
  // A reply shows that the cookie set in the host's options reached the relay, which ignores
  // requests carrying a different one.
  auto reply = client.receive(std::chrono::milliseconds(500), 2048);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[1], 7);
  host->stop();
}

}  // namespace media_relay_test
}  // namespace parlix::service
