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

// A password check is slow on purpose (the credential's RSA, the hash); it
// must not hold up the other clients' requests while it runs.
TEST(GatewayThreadsTest, ASlowPasswordCheckHoldsUpNoOtherClient) {
  GatewayOptions options;
  options.privateKeyPem = test::suitePrivateKey();
  auto gateway = Gateway::make(options);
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
  ASSERT_TRUE(alice.connect(gateway->port()));
  auto hello = alice.roundTrip(
      BlockingGatewayClient::passwordHandshake("alice", CredentialCipher::encrypt("secret-a", pub).value_or("")));
  ASSERT_TRUE(hello);
  ASSERT_EQ(hello->code(), kCodeAccepted);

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

}  // namespace gateway_threads_test
}  // namespace parlix::service
