/*
 * Runs TcpServer and TcpSocket against each other over loopback. The accept callback, the accepted
 * sockets' callbacks and the clients' callbacks run on separate queues, and on() counts those that
 * turn up elsewhere, which TearDown then expects to be none. Tests wait by running env_ until a
 * callback has set a flag or filled a container.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "platform/net/TcpSocket.h"

namespace parlix::net {
namespace tcp_server_test {

using base::Data;

class TcpServerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(offQueue_, 0) << "a callback ran off its queue";
    // The sockets of the test are gone; let the I/O thread finish closing them
    // before the mock queues it posts to are torn down.
    IoThread::runSync([] {});
  }

  void on(const base::QueuePtr& queue) {
    if (!queue->isCurrent() || IoThread::isCurrent()) ++offQueue_;
  }

  // Echoes whatever arrives until the client goes away.
  void echo(const std::shared_ptr<TcpSocket>& socket) {
    // The pending read belongs to the socket, so a strong reference in its callback would form a
    // cycle and keep the socket alive for as long as the read waits.
    std::weak_ptr<TcpSocket> weak = socket;
    socket->readAvailable(kNoTimeout, 0, [this, weak](Data data, long) {
      on(socketQueue_);
      if (auto s = weak.lock()) {
        s->write(std::move(data), 5.0, 0);
        // One read request is answered once, so the next has to be queued here.
        echo(s);
      }
    });
  }

  // Waits for the outcome of the attempt. On success the completion gets no error, so failure ends
  // up empty.
  std::shared_ptr<TcpSocket> connectTo(uint16_t port, std::optional<base::Error>* failure = nullptr) {
    auto socket = TcpSocket::make(clientQueue_);
    bool done = false;
    socket->connect("127.0.0.1", port, 5.0, [&](std::optional<base::Error> error) {
      on(clientQueue_);
      if (failure) *failure = error;
      done = true;
    });
    EXPECT_TRUE(env_.runUntil([&] { return done; }, 5.0));
    return socket;
  }

  // Declared first, so it is built before the queues and destroyed after them.
  base::test::TaskEnvironment env_;
  base::QueuePtr serverQueue_ = base::SerialQueue::make("localGateway");
  base::QueuePtr socketQueue_ = base::SerialQueue::make("localGatewayConnections");
  base::QueuePtr clientQueue_ = base::SerialQueue::make("syncHttpConnection");
  int offQueue_ = 0;
};

TEST_F(TcpServerTest, EchoesForSeveralClientsAtOnce) {
  auto server = TcpServer::make(serverQueue_);
  // echo holds a weak reference, so this vector keeps the accepted sockets alive; without it they
  // would disconnect when the accept callback's reference goes.
  std::vector<std::shared_ptr<TcpSocket>> accepted;
  auto error = server->listen("127.0.0.1", 0, [&](std::shared_ptr<TcpSocket> socket) {
    on(serverQueue_);
    EXPECT_TRUE(socket->isConnected());
    EXPECT_EQ(socket->delegateQueue(), socketQueue_);
    EXPECT_EQ(socket->localPort(), server->port());
    EXPECT_EQ(socket->connectedHost(), "127.0.0.1");
    accepted.push_back(socket);
    echo(socket);
  }, socketQueue_);
  ASSERT_FALSE(error) << error->description;
  ASSERT_NE(server->port(), 0);

  std::map<int, std::string> echoed;
  std::vector<std::shared_ptr<TcpSocket>> clients;
  for (int i = 0; i < 3; ++i) {
    auto client = connectTo(server->port());
    ASSERT_TRUE(client->isConnected());
    // The sizes are 8, 1008 and 2008 bytes, so the replies differ in length as well as content and
    // a mix-up between clients would show.
    std::string message = "client " + std::to_string(i) + std::string(size_t(1000 * i), char('a' + i));
    client->write(base::dataFromString(message), 5.0, i);
    client->readExactly(message.size(), 5.0, i, [&](Data data, long tag) {
      on(clientQueue_);
      echoed[int(tag)] = base::stringFromData(data);
    });
    clients.push_back(client);
  }
  ASSERT_TRUE(env_.runUntil([&] { return echoed.size() == 3; }, 5.0));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(echoed[i], "client " + std::to_string(i) + std::string(size_t(1000 * i), char('a' + i)));
  }
  EXPECT_EQ(accepted.size(), 3u);
}

// The accepted side buffers before its callback runs. If the end of stream arrives with the 5
// bytes unread, the socket stays connected; readExactly(5) then empties the buffer, and the close
// is reported after the data.
TEST_F(TcpServerTest, BytesAndCloseBeforeTheAcceptCallbackAreKept) {
  auto server = TcpServer::make(serverQueue_);
  std::string got;
  std::optional<base::Error> serverSideEnd;
  bool ended = false;
  std::shared_ptr<TcpSocket> accepted;
  ASSERT_FALSE(server->listen("127.0.0.1", 0, [&](std::shared_ptr<TcpSocket> socket) {
    on(serverQueue_);
    accepted = socket;
    socket->onDisconnect([&](std::optional<base::Error> error) {
      on(socketQueue_);
      serverSideEnd = error;
      ended = true;
    });
    socket->readExactly(5, 5.0, 0, [&](Data data, long) {
      on(socketQueue_);
      got = base::stringFromData(data);
    });
  }, socketQueue_));

  // The client is done before the server side has even been handed over.
  auto client = connectTo(server->port());
  client->write(base::dataFromString("hello"), 5.0, 0);
  client->disconnectAfterWriting();
  ASSERT_TRUE(env_.runUntil([&] { return ended; }, 5.0));
  EXPECT_EQ(got, "hello");
  ASSERT_TRUE(serverSideEnd);
  EXPECT_EQ(serverSideEnd->code, kSocketErrorClosedByPeer);
}

TEST_F(TcpServerTest, CloseStopsAccepting) {
  auto server = TcpServer::make(serverQueue_);
  int acceptCount = 0;
  ASSERT_FALSE(server->listen("127.0.0.1", 0, [&](std::shared_ptr<TcpSocket>) { ++acceptCount; }));
  uint16_t port = server->port();
  // The acceptor's closing is posted to the I/O thread before the connect below is, so the attempt
  // meets a closed port.
  server->close();
  std::optional<base::Error> failure;
  connectTo(port, &failure);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, kSocketErrorConnectionRefused);
  EXPECT_EQ(acceptCount, 0);
}

TEST_F(TcpServerTest, ListenReportsBadAddressesAndBusyPorts) {
  auto busy = TcpServer::make(serverQueue_);
  ASSERT_FALSE(busy->listen("127.0.0.1", 0, nullptr));
  struct Case {
    std::string address;
    uint16_t port;
    int code;
  };
  // The first two fail while the address is parsed, before a socket is opened; the third fails
  // because busy still holds its port.
  const Case cases[] = {
      {"localhost", 0, kSocketErrorBadParam},  // addresses only, no lookups
      {"127.0.0.1; rm -rf /", 0, kSocketErrorBadParam},
      {"127.0.0.1", busy->port(), kSocketErrorOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + ":" + std::to_string(c.port));
    auto server = TcpServer::make(serverQueue_);
    auto error = server->listen(c.address, c.port, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kSocketErrorDomain);
    EXPECT_EQ(error->code, c.code);
    // The port is published after a successful listen, so it stays 0 here.
    EXPECT_EQ(server->port(), 0);
  }
  // And a server listens only once.
  auto again = busy->listen("127.0.0.1", 0, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->code, kSocketErrorBadParam);
}

}  // namespace
}  // namespace parlix::net
