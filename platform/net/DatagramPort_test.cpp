#include "platform/net/DatagramPort.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace parlix::net {
namespace datagram_port_test {

TEST(DatagramPortTest, AddressTextsParseAndPrintInHostOrder) {
  EXPECT_EQ(parseIPv4("127.0.0.1"), 0x7f000001u);
  EXPECT_EQ(ipv4Text(0xc0000202), "192.0.2.2");
  for (const char* bad : {"", "localhost", "1.2.3", "256.1.1.1", "::1"}) EXPECT_EQ(parseIPv4(bad), std::nullopt) << bad;
  EXPECT_EQ(resolveIPv4("10.1.2.3"), 0x0a010203u);
}

// Real threads: a sender on its own thread while the receiver waits.
TEST(DatagramPortTest, ReadsWaitAtMostTheirTimeAndWaitAnyNamesTheReadyPort) {
  DatagramPort a("127.0.0.1", 0), b("127.0.0.1", 0);
  ASSERT_TRUE(a.isOpen() && b.isOpen());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(a.receive(std::chrono::milliseconds(50), 64));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(DatagramPort::waitAny({&a, &b}, std::chrono::milliseconds(0)), -1);

  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    DatagramPort c("127.0.0.1", 0);
    c.sendTo({1, 2, 3, 4}, {0x7f000001, b.localPort()});
  });
  EXPECT_EQ(DatagramPort::waitAny({&a, &b}, std::chrono::milliseconds(2000)), 1);
  sender.join();
  Endpoint from;
  // A datagram longer than the limit is cut to it.
  EXPECT_EQ(b.receive(std::chrono::milliseconds(0), 2, &from), (base::Data{1, 2}));
  EXPECT_EQ(from.ip, 0x7f000001u);
  EXPECT_NE(from.port, 0);

  // The free port found can be bound at once.
  const uint16_t port = DatagramPort::freePort();
  ASSERT_NE(port, 0);
  DatagramPort held("", port);
  EXPECT_TRUE(held.isOpen());
  EXPECT_EQ(held.localPort(), port);
  DatagramPort bad("not an address", 0);
  EXPECT_FALSE(bad.isOpen());
  EXPECT_FALSE(bad.sendTo({1}, {0x7f000001, port}));
}

// Two sockets share a port only when both allow it: an exclusive one keeps
// every other off, and finds the port taken by any other.
TEST(DatagramPortTest, AnExclusivePortIsNeitherSharedNorTakenFromAnother) {
  using Sharing = DatagramPort::Sharing;
  const struct Case {
    Sharing first, second;
    bool shared;
  } cases[] = {
      {Sharing::Reuse, Sharing::Reuse, true},
      {Sharing::Reuse, Sharing::Exclusive, false},
      {Sharing::Exclusive, Sharing::Reuse, false},
      {Sharing::Exclusive, Sharing::Exclusive, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.first) << " then " << int(c.second));
    DatagramPort first("", 0, c.first);
    ASSERT_TRUE(first.isOpen());
    DatagramPort second("", first.localPort(), c.second);
    EXPECT_EQ(second.isOpen(), c.shared);
  }
}

// A free port is free of every socket, reusing ones included: the kernel
// would otherwise hand a reusing socket's port to the next reusing socket
// that asks for any port, and the two would take each other's datagrams.
TEST(DatagramPortTest, FreePortsAreNeverOnesOtherReusingSocketsHold) {
  using Sharing = DatagramPort::Sharing;
  for (const char* address : {"127.0.0.1", ""}) {
    SCOPED_TRACE(*address ? address : "any");
    // Enough sockets that a chosen port meets a held one many times over
    // (about 20 times in this many when the kernel's choice is left alone).
    std::vector<std::unique_ptr<DatagramPort>> held;
    std::set<uint16_t> ports;
    size_t shared = 0;
    for (int i = 0; i < 1000; ++i) {
      held.push_back(std::make_unique<DatagramPort>(address, 0, Sharing::Reuse));
      ASSERT_TRUE(held.back()->isOpen());
      if (!ports.insert(held.back()->localPort()).second) ++shared;
    }
    EXPECT_EQ(shared, 0u);
    // Sharing stays allowed once the port is chosen.
    DatagramPort second(address, held.front()->localPort(), Sharing::Reuse);
    EXPECT_TRUE(second.isOpen());
  }
}

}  // namespace datagram_port_test
}  // namespace parlix::net
