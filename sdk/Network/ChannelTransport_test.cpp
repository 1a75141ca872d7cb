/*
 * Runs the TCP transport against a real listener on the loopback address, first alone and then
 * underneath HttpConnection. The fixture's server hands its accepted socket to peer_, and a test
 * plays the gateway by reading and writing there. Events records what the transport reports, and
 * env_.runUntil() waits until the expected entries show up. Settings and shared managers are
 * process-wide, so they are reset before each test, and the sign-in tests reset them again at
 * their end.
 */
#include "sdk/Network/ChannelTransport.h"

#include <gtest/gtest.h>

#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "platform/net/TcpSocket.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/FrameCodec.h"
#include "sdk/Network/HttpConnection.h"
#include "sdk/proto/Fenro.pb.h"
#include "testing/LocalHosts.h"

namespace parlix {
namespace channel_transport_test {

// What a transport reported, in order.
struct Events {
  std::vector<std::string> log;
  base::Data read;
  std::optional<base::Error> closeError;

  // The callbacks capture this, so the Events object must stay where it is and outlive the
  // transport's last event. The tests declare it before the transport, which is therefore
  // destroyed first.
  ChannelTransportListener listener() {
    ChannelTransportListener l;
    l.connected = [this](const std::string& host, uint16_t) { log.push_back("connected " + host); };
    l.didWrite = [this](long tag) { log.push_back("wrote " + std::to_string(tag)); };
    l.writeTimedOut = [this](long tag) { log.push_back("write timed out " + std::to_string(tag)); };
    // Bytes are appended to one buffer and not logged, because TCP may deliver a single peer write
    // in several pieces.
    l.didRead = [this](const base::Data& d) { read.insert(read.end(), d.begin(), d.end()); };
    l.disconnected = [this](std::optional<base::Error> e) {
      log.push_back(e ? "disconnected with error" : "disconnected");
      closeError = e;
    };
    return l;
  }
  // Compares whole entries, so "disconnected" does not match "disconnected with error".
  bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
};

class TcpChannelTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = net::TcpServer::make(serverQueue_);
    // Port 0 lets the system pick a free port, which the tests then read from server_->port(). The
    // callback keeps the accepted socket in peer_, so a non-null peer_ also tells a test that the
    // server side is up.
    auto error = server_->listen("127.0.0.1", 0, [this](std::shared_ptr<net::TcpSocket> s) { peer_ = s; });
    ASSERT_FALSE(error);
    closeOtherHosts();
  }
  void TearDown() override {
    peer_.reset();
    server_.reset();
    // The empty task makes teardown wait until the IO thread has taken it up, after the sockets
    // were released above.
    net::IoThread::runSync([] {});
  }

  // Fresh settings that send the connection to the local listener.
  void useLocalGateway() {
    // The reset comes first, so that the override below is laid over fresh settings.
    closeOtherHosts();
    DeploymentSettings::overrideForTests(
        {{"gateway", {{"port", server_->port()}}}, {"platforms", {{"1", {{"gatewayHosts", {"127.0.0.1"}}}}}}});
  }
  // Fresh settings whose statistics and gateways stay on this machine.
  static void closeOtherHosts() {
    resetSettings();
    test::pointHostsAtAClosedPort();
  }
  static void resetSettings() {
    DeploymentSettings::reset();
    CoreManager::purgeSharedInstance();
    StateManager::purgeSharedInstance();
  }

  base::test::TaskEnvironment env_;
  base::QueuePtr serverQueue_ = base::SerialQueue::make("gateway");
  base::QueuePtr queue_ = base::SerialQueue::make("syncHttpConnection");
  std::shared_ptr<net::TcpServer> server_;
  std::shared_ptr<net::TcpSocket> peer_;
};

TEST_F(TcpChannelTransportTest, ConnectsWritesReadsAndSeesThePeerClose) {
  Events events;
  auto transport = makeTcpChannelTransport(queue_);
  transport->setListener(events.listener());
  ASSERT_TRUE(transport->connect("127.0.0.1", server_->port(), 5, nullptr));
  // Both ends are awaited: the client's connected event and the server's accept may come in either
  // order, and the test goes on to use peer_.
  ASSERT_TRUE(env_.runUntil([&] { return events.has("connected 127.0.0.1") && peer_; }));
  EXPECT_TRUE(transport->isConnected());

  base::Data received;
  peer_->readExactly(5, 5, 0, [&](base::Data d, long) { received = d; });
  transport->write(base::Data{'h', 'e', 'l', 'l', 'o'}, 5, 42);
  // "wrote 42" only says that the system took the bytes, so the test also waits for the five bytes
  // to reach the peer.
  ASSERT_TRUE(env_.runUntil([&] { return events.has("wrote 42") && received.size() == 5; }));
  EXPECT_EQ(received, (base::Data{'h', 'e', 'l', 'l', 'o'}));

  transport->readNext();
  peer_->write(base::Data{1, 2, 3}, 5, 0);
  ASSERT_TRUE(env_.runUntil([&] { return events.read.size() == 3; }));
  EXPECT_EQ(events.read, (base::Data{1, 2, 3}));

  // A read is outstanding when the peer closes; the transport has to report the close with an
  // error, unlike a disconnect() of its own.
  transport->readNext();
  peer_->disconnect();
  ASSERT_TRUE(env_.runUntil([&] { return events.has("disconnected with error"); }));
  EXPECT_EQ(events.closeError->code, net::kSocketErrorClosedByPeer);
  // Write 42 had finished and the close is no write time-out, so onClosed() has no tag to report.
  EXPECT_FALSE(events.has("write timed out 42"));
}

TEST_F(TcpChannelTransportTest, RefusedConnectIsADisconnectionWithoutConnect) {
  // The port was in use a moment ago and is closed before the connect, so nothing is listening
  // there.
  uint16_t closedPort = server_->port();
  server_->close();
  Events events;
  auto transport = makeTcpChannelTransport(queue_);
  transport->setListener(events.listener());
  // The call itself succeeds, because the address is well formed; the refusal arrives later as an
  // event.
  ASSERT_TRUE(transport->connect("127.0.0.1", closedPort, 5, nullptr));
  ASSERT_TRUE(env_.runUntil([&] { return !events.log.empty(); }));
  // Comparing the whole log also proves that no "connected" entry came before the disconnection.
  EXPECT_EQ(events.log, std::vector<std::string>{"disconnected with error"});
}

TEST_F(TcpChannelTransportTest, BadAddressFailsAtOnceAndOwnDisconnectHasNoError) {
  Events events;
  auto bad = makeTcpChannelTransport(queue_);
  bad->setListener(events.listener());
  base::Error error;
  EXPECT_FALSE(bad->connect("", 9090, 5, &error));
  EXPECT_EQ(error.code, net::kSocketErrorBadParam);
  // The same transport can be tried again, since the first refusal created no socket.
  EXPECT_FALSE(bad->connect("127.0.0.1", 0, 5, &error));
  // Gives a wrongly posted event the chance to arrive before the log is checked for being empty.
  env_.runUntilIdle();
  EXPECT_TRUE(events.log.empty());

  auto transport = makeTcpChannelTransport(queue_);
  transport->setListener(events.listener());
  ASSERT_TRUE(transport->connect("127.0.0.1", server_->port(), 5, nullptr));
  ASSERT_TRUE(env_.runUntil([&] { return events.has("connected 127.0.0.1"); }));
  transport->disconnect();
  ASSERT_TRUE(env_.runUntil([&] { return events.has("disconnected"); }));
  EXPECT_FALSE(events.closeError);
}

// The production transport under the connection: sign in against a local
// listener that accepts the handshake.
TEST_F(TcpChannelTransportTest, ConnectionSignsInOverTcp) {
  base::test::ScopedSandbox sandbox;
  useLocalGateway();

  // Overrides only the hook that tells of a finished sign-in, to give the test a flag to wait on.
  struct Session : SessionManager {
    bool connected = false;
    void doConnected() override { connected = true; }
  };
  auto session = std::make_shared<Session>();
  HttpConnection::Dependencies deps;
  deps.session = session;
  deps.queue = queue_;
  auto connection = HttpConnection::make(std::move(deps));
  connection->startWithToken("tok", "ref", false, 5);
  ASSERT_TRUE(env_.runUntil([&] { return peer_ != nullptr; }));

  // Read the handshake frame and answer it.
  base::Data header;
  peer_->readExactly(kFrameHeaderSize, 5, 0, [&](base::Data d, long) { header = d; });
  ASSERT_TRUE(env_.runUntil([&] { return header.size() == kFrameHeaderSize; }));
  // Bytes 2 to 5 hold the body length, highest byte first: 00 00 01 2C gives 256 + 44 = 300. It is
  // decoded by hand here, independently of FrameReader.
  size_t length = (size_t(header[2]) << 24) | (size_t(header[3]) << 16) | (size_t(header[4]) << 8) | header[5];
  base::Data body;
  peer_->readExactly(length, 5, 0, [&](base::Data d, long) { body = d; });
  ASSERT_TRUE(env_.runUntil([&] { return body.size() == length; }));
  auto handshake = parsePacket(body);
  ASSERT_TRUE(handshake);
  // The reply below has to carry this same callback id to be matched with the handshake.
  EXPECT_EQ(handshake->callbackid(), "01");

  wire::FenroPacket reply;
  reply.set_sort(1);
  reply.set_callbackid("01");
  reply.set_code(200);
  reply.set_content(R"({"token":"T9","userId":"7"})");
  peer_->write(framePacket(reply), 5, 0);
  ASSERT_TRUE(env_.runUntil([&] { return session->connected; }));
  // The reply's token "T9" is expected back with the "MAuth " prefix in front.
  EXPECT_EQ(CoreManager::sharedInstance().token(), std::optional<std::string>("MAuth T9"));
  EXPECT_TRUE(connection->isHeartbeatRunning());

  // The connection is released before the shared managers are purged, so it is not left running on
  // top of fresh ones.
  connection.reset();
  resetSettings();
}

// A gateway that accepts the socket and never answers the handshake: the
// sign-in ends with error 32 once its time-out passes, and the state is 1.
TEST_F(TcpChannelTransportTest, SignInTimesOutWhenTheGatewayStaysSilent) {
  base::test::ScopedSandbox sandbox;
  useLocalGateway();

  auto session = std::make_shared<SessionManager>();
  std::vector<int> authErrors;  // 0 for success
  auto delegate = std::make_shared<YondaSDKDelegate>();
  // Records every authentication result, successes included, so that the comparison at the end
  // also catches a second or an unexpected report.
  delegate->onyondaAuth = [&](YondaSDK*, const nlohmann::json&, const YondaSDKDelegate::Err& e) {
    authErrors.push_back(e ? e->code : 0);
  };
  session->setDelegate(delegate);
  session->isRetry = false;
  HttpConnection::Dependencies deps;
  deps.session = session;
  deps.queue = queue_;
  deps.ping = [](const std::string&) {};
  auto connection = HttpConnection::make(std::move(deps));
  connection->startWithToken("tok", "ref", false, 8);
  // The socket must be open before the clock is moved, so that what times out is the missing
  // answer and not the connect.
  ASSERT_TRUE(env_.runUntil([&] { return peer_ != nullptr && connection->isConnected(); }));

  // The sign-in was started with 8 seconds: 7.5 is still inside the limit, and another 0.6 makes
  // 8.1, just past it.
  env_.advance(7.5);
  EXPECT_TRUE(authErrors.empty()) << "still within the time-out";
  env_.advance(0.6);
  ASSERT_TRUE(env_.runUntil([&] { return !authErrors.empty(); }));
  EXPECT_EQ(authErrors, std::vector<int>{kYondaErrorTimeout});
  EXPECT_EQ(StateManager::sharedInstance().state(), StateManager::kStateDisconnected);

  connection.reset();
  session.reset();
  // Tasks still queued run out here, before the shared managers are purged.
  env_.runUntilIdle();
  resetSettings();
}

}  // namespace
}  // namespace parlix
