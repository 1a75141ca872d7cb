// The gateway on real threads, as in production: its own queue, the global
// pool, real sockets.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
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

}  // namespace gateway_threads_test
}  // namespace parlix::service
