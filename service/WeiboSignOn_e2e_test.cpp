// Weibo's single sign-on against the whole local service with its demo
// world, from outside as a stranger would try it: Weibo's authorisation over
// HTTP, the binding over the API, and sign-ins at the gateway with the token.

#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "service/AuthCodes.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/test/RawChannel.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace weibo_sign_on_e2e_test {

using nlohmann::json;
using wire::FenroPacket;

constexpr const char* kWeiboUid = "5550101";
constexpr const char* kAnn = "20001";
constexpr const char* kBen = "20002";

class WeiboSignOnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::Error error;
    ASSERT_TRUE(ServiceHost::readWorld(PARLIX_SERVICE_DEMO_WORLD, options_, &error)) << error.description;
    // As scripts/run starts the service.
    options_.gateway.oneDevicePerAccount = true;
    options_.gateway.privateKeyPem = test::suitePrivateKey();
    host_ = ServiceHost::start(options_, &error);
    ASSERT_TRUE(host_) << error.description;
    for (const auto& entry : base::json::arrayForKey(options_.world, "weiboUsers"))
      if (base::json::stringForKey(base::json::dictForKey(entry, "user"), "idstr") == kWeiboUid)
        weiboPassword_ = base::json::stringForKey(entry, "password");
    ASSERT_FALSE(weiboPassword_.empty()) << "the demo world gives its Weibo user a password";
  }

  void TearDown() override {
    channel_.clear();
    host_.reset();
    net::IoThread::runSync([] {});
  }

  json post(const std::string& path, const httplib::Params& fields, const std::string& asUid = {}) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(10, 0);
    httplib::Headers headers;
    if (!asUid.empty()) headers.emplace("Authorization", "MAuth " + host_->store().openSession(asUid).token);
    auto r = c.Post(path, headers, fields);
    return r ? base::json::parse(r->body).value_or(json()) : json();
  }
  static std::string errorCode(const json& reply) {
    if (reply.value("apistatus", 0) == 1) return "";
    return base::json::toString(base::json::dictForKey(reply, "result")["error_code"]);
  }

  // Weibo's authorisation as the Weibo application asks for it.
  json authorize(httplib::Params proof) {
    proof.emplace("client_id", "2718281828");
    proof.emplace("scope", "invitation_write");
    return post("/oauth2/sso_authorize", proof);
  }

  // A gateway connection that hands Weibo's token over; the client stays open.
  std::pair<std::shared_ptr<test::RawClient>, FenroPacket> tokenSignIn(const std::string& token) {
    auto client = channel_.connect(host_->gatewayPort());
    auto hs = test::handshakeWith({{"Authorization", "MAuth " + token}});
    return {client, channel_.roundTrip(*client, test::rawRequest(1, "01", hs.SerializeAsString()))};
  }
  static std::string signedInUid(const FenroPacket& reply) {
    if (reply.code() != kCodeAccepted) return "refused " + std::to_string(reply.code());
    return base::json::stringForKey(base::json::parse(reply.content()).value_or(json()), "userId");
  }

  base::test::TaskEnvironment env_;
  base::QueuePtr clientQueue_ = base::SerialQueue::make("rawClient");
  test::RawChannel channel_{env_, clientQueue_};
  ServiceHostOptions options_;
  std::unique_ptr<ServiceHost> host_;
  std::string weiboPassword_;
};

// What the stranger did: Weibo's authorisation without the Weibo user's
// password gives nothing. With it, Ann binds Weibo and signs in with the
// token. Ann unbinds: her token signs in nobody, also once Ben has bound the
// same Weibo user.
TEST_F(WeiboSignOnTest, ATokenSignsInItsAccountOnlyWithProofAndUntilUnbound) {
  const json anonymous = authorize({});
  EXPECT_FALSE(anonymous.contains("access_token")) << anonymous.dump();
  EXPECT_EQ(anonymous.value("error_code", 0), 21302);

  const json granted = authorize({{"password", weiboPassword_}});
  const std::string annToken = granted.value("access_token", "");
  ASSERT_FALSE(annToken.empty()) << granted.dump();
  ASSERT_EQ(errorCode(post("/weiboport/bind_by_token", {{"access_token", annToken}}, kAnn)), "");

  EXPECT_EQ(signedInUid(tokenSignIn(annToken).second), kAnn);
  channel_.clear();

  ASSERT_EQ(errorCode(post("/weiboport/unbind", {}, kAnn)), "");
  EXPECT_EQ(tokenSignIn(annToken).second.code(), kCodeTokenRefused);
  // Ben binds the Weibo user with a token of his own; Ann's old one is still nobody's.
  const json bens = authorize({{"password", weiboPassword_}});
  const std::string benToken = bens.value("access_token", "");
  ASSERT_FALSE(benToken.empty());
  ASSERT_EQ(errorCode(post("/weiboport/bind_by_token", {{"access_token", benToken}}, kBen)), "");
  EXPECT_EQ(tokenSignIn(annToken).second.code(), kCodeTokenRefused);
  EXPECT_EQ(signedInUid(tokenSignIn(benToken).second), kBen);
}

// A token lasts the "expires_in" Weibo stated, and not a moment longer.
TEST_F(WeiboSignOnTest, ATokenSignsInNobodyOnceItsStatedLifetimeIsOver) {
  const json granted = authorize({{"password", weiboPassword_}});
  const std::string token = granted.value("access_token", "");
  ASSERT_FALSE(token.empty()) << granted.dump();
  const int64_t lifetime = granted.value("expires_in", int64_t(0));
  ASSERT_GT(lifetime, 60);
  ASSERT_EQ(errorCode(post("/weiboport/bind_by_token", {{"access_token", token}}, kAnn)), "");

  env_.advance(double(lifetime) - 30);
  EXPECT_EQ(signedInUid(tokenSignIn(token).second), kAnn);
  channel_.clear();
  env_.advance(60);
  EXPECT_EQ(tokenSignIn(token).second.code(), kCodeTokenRefused);
  EXPECT_FALSE(WeiboUsers::uidForToken(host_->store(), token));
}

}  // namespace weibo_sign_on_e2e_test
}  // namespace parlix::service
