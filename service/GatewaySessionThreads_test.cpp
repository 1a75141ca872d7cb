// Sessions and sign-in throttling of the gateway on real threads, as in
// production: one device per account, a session's connections bounded, and
// the owner let in while others guess her password.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Json.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "service/test/BlockingGatewayClient.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace gateway_session_threads_test {

using test::BlockingGatewayClient;
using test::within;
using namespace std::chrono_literals;

wire::FenroPacket passwordHandshake(const Gateway& gateway, const std::string& name, const std::string& password) {
  return BlockingGatewayClient::passwordHandshake(
      name, CredentialCipher::encrypt(password, gateway.publicKeyPem()).value_or(""));
}

// The handshake's answer on a new connection from `from`; code 0 for none.
struct Answer {
  int code = 0;
  std::string message;
  std::string token;
};
Answer handshakeOn(BlockingGatewayClient& client, uint16_t port, const wire::FenroPacket& hello,
                   const char* from = "127.0.0.1") {
  if (!client.connect(port, from)) return {};
  auto reply = client.roundTrip(hello, 10000);
  if (!reply) return {};
  const auto content = base::json::parse(reply->content()).value_or(nlohmann::json::object());
  return {reply->code(), reply->message(), content.is_object() ? content.value("token", "") : ""};
}

std::shared_ptr<Gateway> oneDeviceGateway(SignInThrottleOptions throttle = {}) {
  GatewayOptions options;
  options.privateKeyPem = test::suitePrivateKey();
  options.oneDevicePerAccount = true;
  options.throttle = throttle;
  auto gateway = Gateway::make(options);
  gateway->addAccount("mei", "secret-m", "201");
  return gateway;
}

// A session token of another device signs in as a password does: asked
// first, then it takes over; the device it took over from hears why, is
// closed, and its token signs in no more.
TEST(GatewaySessionThreadsTest, ASessionTokenTakesOverAsAPasswordDoes) {
  auto gateway = oneDeviceGateway();
  ASSERT_FALSE(gateway->start());
  BlockingGatewayClient first;
  const Answer signedIn = handshakeOn(first, gateway->port(), passwordHandshake(*gateway, "mei", "secret-m"));
  ASSERT_EQ(signedIn.code, kCodeAccepted);

  // Another device's session, kept from before.
  const std::string other = gateway->store()->openSession("201").token;
  BlockingGatewayClient asked;
  const Answer ask = handshakeOn(asked, gateway->port(), BlockingGatewayClient::tokenHandshake(other));
  EXPECT_EQ(ask.code, kCodeLiveElsewhere);
  EXPECT_EQ(ask.message, kLiveElsewhereMessage);
  BlockingGatewayClient taking;
  EXPECT_EQ(handshakeOn(taking, gateway->port(), BlockingGatewayClient::tokenHandshake(other)).code, kCodeAccepted);

  auto notice = first.await("", 5000);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->sort(), 276);
  EXPECT_EQ(base::json::parse(notice->content()).value_or(nlohmann::json::object()).value("type", 0), 2);
  EXPECT_TRUE(first.closedWithin(5000));
  BlockingGatewayClient again;
  EXPECT_EQ(handshakeOn(again, gateway->port(), BlockingGatewayClient::tokenHandshake(signedIn.token)).code, kCodeTokenRefused);
  gateway->stop();
}

// One token taken on forty connections at once keeps two of them open.
TEST(GatewaySessionThreadsTest, ATokenOnFortyConnectionsAtOnceHoldsTwo) {
  auto gateway = oneDeviceGateway();
  ASSERT_FALSE(gateway->start());
  const std::string token = gateway->store()->openSession("201").token;
  std::vector<std::unique_ptr<BlockingGatewayClient>> clients(40);
  std::vector<int> codes(clients.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i] = std::make_unique<BlockingGatewayClient>();
    threads.emplace_back([&, i] { codes[i] = handshakeOn(*clients[i], gateway->port(), BlockingGatewayClient::tokenHandshake(token)).code; });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], kCodeAccepted) << i;
  EXPECT_TRUE(within(5000ms, [&] { return gateway->openConnectionCount() == 2; }))
      << gateway->openConnectionCount() << " connections open";
  size_t open = 0;
  for (auto& client : clients) open += !client->closedWithin(50);
  EXPECT_EQ(open, 2u);
  gateway->stop();
}

// Mei's password guessed wrong six times from one address, then hers typed
// from another 0.3 s later: she is in. The guessing address stays held for
// her account (here for an hour after the free tries, so the test does not
// race the wait).
TEST(GatewaySessionThreadsTest, TheOwnerSignsInWhileHerPasswordIsGuessedElsewhere) {
  SignInThrottleOptions throttle;
  throttle.firstDelay = 3600;
  auto gateway = oneDeviceGateway(throttle);
  ASSERT_FALSE(gateway->start());
  int refused = 0;
  for (int i = 0; i < 6; ++i) {
    BlockingGatewayClient guess;
    refused += handshakeOn(guess, gateway->port(), passwordHandshake(*gateway, "mei", "guess"), "127.0.0.66").code ==
               kCodeWrongAccount;
  }
  EXPECT_EQ(refused, 6);
  std::this_thread::sleep_for(300ms);
  {
    BlockingGatewayClient owner;
    const Answer in = handshakeOn(owner, gateway->port(), passwordHandshake(*gateway, "mei", "secret-m"), "127.0.0.7");
    EXPECT_EQ(in.code, kCodeAccepted) << in.message;
  }
  BlockingGatewayClient guesser;
  const Answer held =
      handshakeOn(guesser, gateway->port(), passwordHandshake(*gateway, "mei", "secret-m"), "127.0.0.66");
  EXPECT_EQ(held.message, kTooManyAttemptsMessage) << "the right password from the guessing address waits";
  gateway->stop();
}

// With the whole service: after a new password sign-in the token an earlier
// one left (its socket closed without a sign-out) answers the HTTP API no
// more, and the new one does.
TEST(GatewaySessionThreadsTest, AnEarlierSessionsTokenNoLongerAnswersTheApi) {
  ServiceHostOptions options;
  options.gateway.privateKeyPem = test::suitePrivateKey();
  options.gateway.oneDevicePerAccount = true;
  options.world = {{"accounts", {{{"username", "mei"}, {"password", "secret-m"}, {"uid", "201"}}}}};
  base::Error error;
  auto host = ServiceHost::start(options, &error);
  ASSERT_TRUE(host) << error.description;
  auto signIn = [&] {
    BlockingGatewayClient client;
    return handshakeOn(client, host->gatewayPort(), passwordHandshake(host->gateway(), "mei", "secret-m")).token;
  };
  auto apiStatus = [&](const std::string& token) {
    httplib::Client api("127.0.0.1", host->apiPort());
    auto reply = api.Get("/account/has_set_password", {{"Authorization", "MAuth " + token}});
    return reply ? reply->status : 0;
  };
  const std::string earlier = signIn();
  ASSERT_FALSE(earlier.empty());
  EXPECT_EQ(apiStatus(earlier), 200);
  ASSERT_TRUE(within(5000ms, [&] { return host->gateway().openConnectionCount() == 0; }));
  const std::string later = signIn();
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(apiStatus(earlier), 401);
  EXPECT_EQ(apiStatus(later), 200);
}

}  // namespace gateway_session_threads_test
}  // namespace parlix::service
