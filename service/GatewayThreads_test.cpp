// The gateway on real threads, as in production: its own queue, the global
// pool, real sockets.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/Log.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "service/Gateway.h"
#include "service/PasswordHash.h"
#include "service/ServiceStore.h"
#include "service/test/BlockingGatewayClient.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace gateway_threads_test {

using test::BlockingGatewayClient;
using namespace std::chrono_literals;

// A gateway with the suite's key pair, not started.
std::shared_ptr<Gateway> suiteGateway() {
  GatewayOptions options;
  options.privateKeyPem = test::suitePrivateKey();
  return Gateway::make(options);
}

// Connects and signs in with a password, waiting for the answer.
void signIn(BlockingGatewayClient& client, Gateway& gateway, const std::string& name, const std::string& password) {
  ASSERT_TRUE(client.connect(gateway.port()));
  auto hello = client.roundTrip(BlockingGatewayClient::passwordHandshake(
      name, CredentialCipher::encrypt(password, gateway.publicKeyPem()).value_or("")));
  ASSERT_TRUE(hello);
  ASSERT_EQ(hello->code(), kCodeAccepted);
}

// A password check is slow on purpose (the credential's RSA, the hash); it
// must not hold up the other clients' requests while it runs.
TEST(GatewayThreadsTest, ASlowPasswordCheckHoldsUpNoOtherClient) {
  auto gateway = suiteGateway();
  gateway->addAccount("alice", "secret-a", "101");
  gateway->addAccount("bob", "secret-b", "102");
  // Bob's hash takes about a second to check.
  gateway->store()->with([](SQLite::Database& db) {
    SQLite::Statement s(db, "UPDATE accounts SET password = ? WHERE username = 'bob'");
    s.bind(1, hashPassword("secret-b", 2000000));
    s.exec();
  });
  ASSERT_FALSE(gateway->start());
  const std::string pub = gateway->publicKeyPem();

  BlockingGatewayClient alice;
  ASSERT_NO_FATAL_FAILURE(signIn(alice, *gateway, "alice", "secret-a"));

  BlockingGatewayClient bob;
  ASSERT_TRUE(bob.connect(gateway->port()));
  const auto bobBegan = std::chrono::steady_clock::now();
  ASSERT_TRUE(bob.sendBytes(framePacket(
      BlockingGatewayClient::passwordHandshake("bob", CredentialCipher::encrypt("secret-b", pub).value_or("")))));
  std::this_thread::sleep_for(100ms);  // bob's check runs

  for (int i = 0; i < 5; ++i) {
    const auto began = std::chrono::steady_clock::now();
    auto reply = alice.roundTrip(BlockingGatewayClient::syncRequest("101-conv-102"), 5000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code(), kCodeAccepted);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 200ms) << "alice's sync waited for bob's check";
  }
  auto bobReply = bob.await("01", 20000);
  ASSERT_TRUE(bobReply);
  EXPECT_EQ(bobReply->code(), kCodeAccepted);
  EXPECT_GT(std::chrono::steady_clock::now() - bobBegan, 300ms) << "the check was not slow: the test shows nothing";
  gateway->stop();
}

// Whether the kernel holds a TIME_WAIT entry for the IPv4 connection from
// local port `from` to port `to`.
bool inTimeWait(uint16_t from, uint16_t to) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X", &localAddress, &localPort, &remoteAddress, &remotePort,
                    &state) == 5 &&
        state == 0x06 && localPort == from && remotePort == to)
      return true;
  }
  return false;
}

template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A flood of refused sign-ins, each on a new bound connection, closed with a
// reset leaves no TIME_WAIT entry: thousands of them would keep their ports
// from every connect on the machine for a minute.
TEST(GatewayThreadsTest, AClientClosedWithAResetLeavesNoTimeWaitEntry) {
  GatewayOptions options;
  options.privateKeyPem = test::suitePrivateKey();
  auto gateway = Gateway::make(options);
  gateway->addAccount("bob", "secret-b", "102");
  ASSERT_FALSE(gateway->start());
  const auto wrong = BlockingGatewayClient::passwordHandshake(
      "bob", CredentialCipher::encrypt("not-bobs", gateway->publicKeyPem()).value_or(""));

  // Both connected at once, so they hold different ports.
  auto plain = std::make_unique<BlockingGatewayClient>();
  auto reset = std::make_unique<BlockingGatewayClient>();
  reset->resetWhenClosed();
  ASSERT_TRUE(plain->connect(gateway->port(), "127.0.0.2"));
  ASSERT_TRUE(reset->connect(gateway->port(), "127.0.0.2"));
  for (auto* client : {plain.get(), reset.get()}) {
    auto reply = client->roundTrip(wrong);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->code(), kCodeUnauthorized);
  }
  const uint16_t plainPort = plain->localPort();
  const uint16_t resetPort = reset->localPort();
  ASSERT_NE(plainPort, 0);
  ASSERT_NE(resetPort, 0);
  reset.reset();
  plain.reset();

  ASSERT_TRUE(within(5000ms, [&] { return inTimeWait(plainPort, gateway->port()); }))
      << "a client that closes first keeps a TIME_WAIT entry: the table was not read right";
  EXPECT_FALSE(within(200ms, [&] { return inTimeWait(resetPort, gateway->port()); }));
  gateway->stop();
}

// Content nested far deeper than any recursive walk of a parsed value can
// go (dump, copy) on a service thread's stack.
std::string deeplyNested(const std::string& head, int depth, const std::string& tail) {
  return head + std::string(size_t(depth), '[') + std::string(size_t(depth), ']') + tail;
}

// Keeps the log's lines while it lives.
struct GatewayLogCapture {
  GatewayLogCapture() {
    base::Log::addCaptureSink();
    base::Log::clearCaptured();
  }
  ~GatewayLogCapture() { base::Log::removeCaptureSink(); }
};

wire::FenroPacket packetOf(int sort, const std::string& callbackId, const std::string& content) {
  wire::FenroPacket p;
  p.set_sort(sort);
  p.set_callbackid(callbackId);
  p.set_content(content);
  return p;
}

// One user's packet nested 120,000 deep must be refused with the protocol's
// error, and the gateway goes on answering that user and every other one.
TEST(GatewayThreadsTest, ADeeplyNestedPacketIsRefusedAndEveryUserIsStillAnswered) {
  auto gateway = suiteGateway();
  gateway->addAccount("alice", "secret-a", "101");
  gateway->addAccount("carol", "secret-c", "103");
  ASSERT_FALSE(gateway->start());
  BlockingGatewayClient alice, carol;
  ASSERT_NO_FATAL_FAILURE(signIn(alice, *gateway, "alice", "secret-a"));
  ASSERT_NO_FATAL_FAILURE(signIn(carol, *gateway, "carol", "secret-c"));
  GatewayLogCapture capture;

  constexpr int kDepth = 120000;
  const struct {
    const char* name;
    wire::FenroPacket packet;
  } cases[] = {
      {"user notice", packetOf(276, "NT-1", deeplyNested(R"({"to":"101","type":100,"content":)", kDepth, "}"))},
      {"SIP signal", packetOf(769, "24", deeplyNested(R"({"to":"101","content":)", kDepth, "}"))},
      {"unread number", packetOf(277, "UN-1", deeplyNested(R"({"num":)", kDepth, "}"))},
      {"conference", packetOf(772, "26", deeplyNested(R"({"cmd":1,"groupid":)", kDepth, "}"))},
      {"text that is not JSON", packetOf(276, "NT-3", R"({"to":"101","type":100,"content":"secret-c)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = carol.roundTrip(c.packet, 10000);
    ASSERT_TRUE(refused) << "no answer: the gateway died or dropped the connection";
    EXPECT_EQ(refused->code(), kCodeBadRequest);
    // Everyone is still answered, the sender as well.
    for (BlockingGatewayClient* client : {&alice, &carol}) {
      auto reply = client->roundTrip(packetOf(2, "20", ""), 5000);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->code(), kCodeAccepted);
    }
  }
  // A well-formed notice from the same connection still goes through.
  auto sent = carol.roundTrip(packetOf(276, "NT-2", R"({"to":"101","type":100,"content":"hi"})"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->code(), kCodeAccepted);
  // Logged once for the connection, and without the content; another
  // connection of the same user gets its own line.
  auto refusals = [] {
    std::vector<std::string> lines;
    for (const auto& line : base::Log::capturedLines()) {
      EXPECT_EQ(line.find("[["), std::string::npos) << line.substr(0, 200);
      EXPECT_EQ(line.find("secret-c"), std::string::npos) << line;
      if (line.find("refused, and such packets") != std::string::npos) lines.push_back(line);
    }
    return lines;
  };
  EXPECT_EQ(refusals().size(), 1u);
  BlockingGatewayClient carolAgain;
  ASSERT_NO_FATAL_FAILURE(signIn(carolAgain, *gateway, "carol", "secret-c"));
  auto again = carolAgain.roundTrip(packetOf(276, "NT-4", "{"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->code(), kCodeBadRequest);
  EXPECT_EQ(refusals().size(), 2u);
  gateway->stop();
}

}  // namespace gateway_threads_test
}  // namespace parlix::service
