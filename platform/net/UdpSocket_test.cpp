/*
 * Checks UDP sockets against each other over loopback: round trips, the implicit bind on a first
 * send, silence after close, and error codes. Sockets from makeSocket() append what they receive
 * to a test's inbox, and the test drives the task environment until the expected result shows up.
 * Callbacks that call onQueue() count runs on the wrong thread, and TearDown() requires that count
 * to be zero. Where nothing should arrive, flush() pushes a marker along the delivery path instead
 * of waiting out a timeout.
 */
#include "platform/net/UdpSocket.h"

#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "platform/net/TcpSocket.h"

namespace parlix::net {
namespace udp_socket_test {

using base::Data;

struct Datagram {
  Data data;
  std::string host;
  uint16_t port = 0;
};

class UdpSocketTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(offQueue_, 0) << "a callback ran off the delegate queue";
    // The sockets of the test are gone; let the I/O thread finish closing them
    // before the mock queues it posts to are torn down.
    IoThread::runSync([] {});
  }

  // A socket whose datagrams land in `inbox`.
  std::shared_ptr<UdpSocket> makeSocket(std::vector<Datagram>& inbox) {
    auto socket = UdpSocket::make(queue_);
    // The callback keeps a reference to the inbox, so declare the inbox before the socket: locals
    // are destroyed in reverse order, which closes the socket first.
    socket->onReceive([this, &inbox](Data data, std::string host, uint16_t port) {
      onQueue();
      inbox.push_back({std::move(data), std::move(host), port});
    });
    return socket;
  }

  void onQueue() {
    // Counts instead of asserting on the spot, so a misplaced callback is reported once, in
    // TearDown().
    if (!queue_->isCurrent() || IoThread::isCurrent()) ++offQueue_;
  }

  void flush() {
    bool flushed = false;
    // Takes the same two hops as a delivery, I/O thread first and delegate queue second, so the
    // marker lines up behind work already posted on that path.
    IoThread::post([this, &flushed] { queue_->async([&flushed] { flushed = true; }); });
    // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test too.
    ASSERT_TRUE(env_.runUntil([&] { return flushed; }, 5.0));
  }

  base::test::TaskEnvironment env_;
  base::QueuePtr queue_ = base::SerialQueue::make("mediaServer");
  int offQueue_ = 0;
};

TEST_F(UdpSocketTest, DatagramsMakeTheRoundTripIntact) {
  std::vector<Datagram> aInbox, bInbox;
  auto a = makeSocket(aInbox);
  auto b = makeSocket(bInbox);
  ASSERT_FALSE(a->bind("127.0.0.1", 0));
  ASSERT_FALSE(b->bind("127.0.0.1", 0));
  ASSERT_NE(a->localPort(), 0);
  ASSERT_NE(b->localPort(), 0);
  EXPECT_TRUE(a->isOpen());

  Data largest(60000);
  // Neighbouring bytes differ and wrap at 256: i = 8 gives 255, i = 9 gives 286 - 256 = 30. Lost
  // or shifted bytes would show in the comparison.
  for (size_t i = 0; i < largest.size(); ++i) largest[i] = uint8_t(i * 31 + 7);
  // Covers a short text, a datagram without any bytes, and one near the UDP limit that still fits
  // in a single datagram.
  const Data payloads[] = {base::dataFromString("ping"), Data{}, largest};
  for (const Data& payload : payloads) {
    SCOPED_TRACE(payload.size());
    aInbox.clear();
    bInbox.clear();
    std::optional<base::Error> sendResult;
    bool sent = false;
    a->sendTo(payload, "127.0.0.1", b->localPort(), [&](std::optional<base::Error> error) {
      onQueue();
      sendResult = error;
      sent = true;
    });
    // The send result and the datagram may come in either order, so wait for both. The inbox is
    // tested for entries, not bytes, because the empty payload counts as an arrival.
    ASSERT_TRUE(env_.runUntil([&] { return sent && !bInbox.empty(); }, 5.0));
    EXPECT_FALSE(sendResult);
    EXPECT_TRUE(bInbox[0].data == payload);
    EXPECT_EQ(bInbox[0].host, "127.0.0.1");
    EXPECT_EQ(bInbox[0].port, a->localPort());

    // Answer to where it came from.
    b->sendTo(bInbox[0].data, bInbox[0].host, bInbox[0].port);
    ASSERT_TRUE(env_.runUntil([&] { return !aInbox.empty(); }, 5.0));
    EXPECT_TRUE(aInbox[0].data == payload);
    EXPECT_EQ(aInbox[0].port, b->localPort());
  }
}

TEST_F(UdpSocketTest, AnUnboundSocketBindsOnFirstSendAndHearsReplies) {
  std::vector<Datagram> serverInbox, clientInbox;
  auto server = makeSocket(serverInbox);
  ASSERT_FALSE(server->bind("127.0.0.1", 0));
  // Replaces the callback set by makeSocket(). It refers to the local server variable; capturing a
  // copy of the shared_ptr would make the socket own itself through its callback.
  server->onReceive([&](Data data, std::string host, uint16_t port) {
    onQueue();
    // Recorded before the reply goes out, so serverInbox[0] exists by the time the client sees
    // "pong".
    serverInbox.push_back({data, host, port});
    server->sendTo(base::dataFromString("pong"), host, port);
  });
  auto client = makeSocket(clientInbox);
  EXPECT_FALSE(client->isOpen());
  client->sendTo(base::dataFromString("ping"), "127.0.0.1", server->localPort());
  ASSERT_TRUE(env_.runUntil([&] { return !clientInbox.empty(); }, 5.0));
  EXPECT_EQ(base::stringFromData(clientInbox[0].data), "pong");
  EXPECT_TRUE(client->isOpen());
  // The source port the server saw is the one the client was given by its implicit bind.
  EXPECT_EQ(serverInbox[0].port, client->localPort());
}

TEST_F(UdpSocketTest, NothingIsDeliveredAfterClose) {
  std::vector<Datagram> aInbox, bInbox;
  auto a = makeSocket(aInbox);
  auto b = makeSocket(bInbox);
  ASSERT_FALSE(a->bind("127.0.0.1", 0));
  ASSERT_FALSE(b->bind("127.0.0.1", 0));
  // Arrives but is not delivered yet when close() is called.
  a->sendTo(base::dataFromString("late"), "127.0.0.1", b->localPort());
  b->close();
  EXPECT_FALSE(b->isOpen());
  bool sendAnswered = false;
  // Fails on the I/O thread because the socket is closed there, and the failure is then dropped as
  // well: after close() a completion is not called even with an error.
  b->sendTo(base::dataFromString("x"), "127.0.0.1", a->localPort(), [&](auto) { sendAnswered = true; });
  // localPort() still returns the old port after close(), so this is aimed at where b used to
  // listen.
  a->sendTo(base::dataFromString("later"), "127.0.0.1", b->localPort());
  ASSERT_NO_FATAL_FAILURE(flush());
  EXPECT_TRUE(bInbox.empty());
  EXPECT_TRUE(aInbox.empty());
  EXPECT_FALSE(sendAnswered);
}

TEST_F(UdpSocketTest, BadAddressesAreErrors) {
  std::vector<Datagram> inbox;
  auto taken = makeSocket(inbox);
  ASSERT_FALSE(taken->bind("127.0.0.1", 0));

  struct BindCase {
    std::string address;
    uint16_t port;
    int code;
  };
  // The first two fail while the address is parsed. The last parses but its port is held by
  // `taken`, so the system refuses the bind and the code is kSocketErrorOther.
  const BindCase bindCases[] = {
      {"localhost", 0, kSocketErrorBadParam},  // addresses only, no lookups
      {"../etc", 0, kSocketErrorBadParam},
      {"127.0.0.1", taken->localPort(), kSocketErrorOther},
  };
  for (const BindCase& c : bindCases) {
    SCOPED_TRACE(c.address);
    auto socket = makeSocket(inbox);
    auto error = socket->bind(c.address, c.port);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kSocketErrorDomain);
    EXPECT_EQ(error->code, c.code);
    EXPECT_FALSE(socket->isOpen());
  }
  // Port 0 would be free, so this error comes from the socket being bound already.
  auto twice = taken->bind("127.0.0.1", 0);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->code, kSocketErrorBadParam);

  struct SendCase {
    std::string host;
    uint16_t port;
  };
  // One host is a name, which is not looked up, and the other is a valid address with the unusable
  // port 0. Both errors arrive through the completion, since sendTo() returns nothing.
  for (const SendCase& c : {SendCase{"media.example", 5000}, SendCase{"127.0.0.1", 0}}) {
    SCOPED_TRACE(c.host);
    std::optional<base::Error> result;
    bool answered = false;
    taken->sendTo(base::dataFromString("x"), c.host, c.port, [&](std::optional<base::Error> error) {
      onQueue();
      result = error;
      answered = true;
    });
    ASSERT_TRUE(env_.runUntil([&] { return answered; }, 5.0));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, kSocketErrorBadParam);
  }
}

}  // namespace
}  // namespace parlix::net
