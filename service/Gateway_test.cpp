#include "testing/ServiceTestSupport.h"
#include "service/AuthCodes.h"
#include "service/Gateway.h"
#include "service/GroupGags.h"
#include "service/test/RawChannel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "platform/base/Digest.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "platform/net/TcpSocket.h"
#include "sdk/Network/FrameCodec.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/ServiceStore.h"

namespace parlix::service {
namespace gateway_test {

using wire::FenroPacket;

// One key pair for the whole suite: making RSA keys is slow.
using service::test::suitePrivateKey;

constexpr std::string_view kClientVersionHeader = "3.8.18-2.4.0-device-model-fenro";

using test::RawClient;
using test::handshakeWith;
FenroPacket request(int sort, const std::string& callbackId, const std::string& content = {}) {
  return test::rawRequest(sort, callbackId, content);
}

using service::test::typedTextItem;

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(suitePrivateKey().empty());
    startGateway(false);
  }

  void TearDown() override { stopGateway(); }

  // Alice and Bob's gateway, recording what it receives; with one device per
  // account as the service runs it, or any number.
  void startGateway(bool oneDevicePerAccount) {
    GatewayOptions options;
    options.privateKeyPem = suitePrivateKey();
    options.recordPackets = true;
    options.oneDevicePerAccount = oneDevicePerAccount;
    gateway_ = Gateway::make(options);
    gateway_->addAccount("alice", "secret-a", "101", {{"name", "Alice"}});
    gateway_->addAccount("bob", "secret-b", "102", {{"name", "Bob"}});
    auto error = gateway_->start();
    ASSERT_FALSE(error) << error->description;
    ASSERT_NE(gateway_->port(), 0);
  }

  void stopGateway() {
    channel_.clear();
    gateway_->stop();
    gateway_.reset();
    net::IoThread::runSync([] {});
  }

  void restartOneDevicePerAccount() {
    stopGateway();
    startGateway(true);
  }

  std::shared_ptr<RawClient> connect() { return channel_.connect(gateway_->port()); }

  FenroPacket tokenHandshake(RawClient& client, const std::string& token) {
    auto hs = handshakeWith({{"Authorization", "MAuth " + token}, {"X-WVersion", std::string(kClientVersionHeader)}});
    return roundTrip(client, request(1, "01", hs.SerializeAsString()));
  }
  static void send(RawClient& client, const FenroPacket& packet) { test::RawChannel::send(client, packet); }
  FenroPacket await(RawClient& client, const std::string& callbackId) { return channel_.await(client, callbackId); }
  FenroPacket roundTrip(RawClient& client, const FenroPacket& packet) { return channel_.roundTrip(client, packet); }

  std::string credential(const std::string& password) {
    auto text = CredentialCipher::encrypt(password, gateway_->publicKeyPem());
    EXPECT_TRUE(text);
    return text.value_or("");
  }

  FenroPacket passwordHandshake(RawClient& client, const std::string& user, const std::string& password,
                                std::string version = std::string(kClientVersionHeader)) {
    auto hs = handshakeWith({{"Authorization", credential(password)}, {"X-WVersion", version},
                             {"Accept-Language", "CN"}, {"X-Client-ID", "1-1-test"}},
                            user);
    return roundTrip(client, request(1, "01", hs.SerializeAsString()));
  }

  // A signed-in client and the handshake's JSON.
  std::pair<std::shared_ptr<RawClient>, nlohmann::json> signIn(const std::string& user, const std::string& password) {
    auto client = connect();
    FenroPacket reply = passwordHandshake(*client, user, password);
    EXPECT_EQ(reply.code(), kCodeAccepted);
    return {client, base::json::parse(reply.content()).value_or(nlohmann::json())};
  }

  FenroPacket syncRequest(const std::string& folderId, const std::string& key, std::vector<wire::Meta> changes = {},
                          int limit = 0) {
    wire::SyncReq req;
    req.set_folderid(folderId);
    req.set_synckey(key);
    for (auto& m : changes) *req.add_clientchanges() = m;
    if (limit > 0) req.set_limit(limit);
    return request(2, "07", req.SerializeAsString());
  }

  wire::SyncResp sync(RawClient& client, const std::string& folderId, const std::string& key,
                      std::vector<wire::Meta> changes = {}, int limit = 0) {
    FenroPacket reply = roundTrip(client, syncRequest(folderId, key, std::move(changes), limit));
    EXPECT_EQ(reply.code(), kCodeAccepted) << reply.message();
    wire::SyncResp resp;
    EXPECT_TRUE(resp.ParseFromString(reply.content()));
    return resp;
  }

  wire::GetItemUnreadResp unread(RawClient& client) {
    FenroPacket reply = roundTrip(client, request(3, "13"));
    EXPECT_EQ(reply.code(), kCodeAccepted);
    wire::GetItemUnreadResp resp;
    EXPECT_TRUE(resp.ParseFromString(reply.content()));
    return resp;
  }

  base::test::TaskEnvironment env_;
  base::QueuePtr clientQueue_ = base::SerialQueue::make("rawClient");
  std::shared_ptr<Gateway> gateway_;
  test::RawChannel channel_{env_, clientQueue_};
};

TEST_F(GatewayTest, AcceptedHandshakeCarriesSessionAndSettings) {
  auto clientAndReply = signIn("alice", "secret-a");
  auto& reply = clientAndReply.second;
  EXPECT_EQ(reply["userId"], "101");
  EXPECT_EQ(reply["conf"]["pieceSize"], 51200);
  EXPECT_EQ(reply["conf"]["missTimeout"], 25);
  EXPECT_EQ(reply["systemTime"], int64_t(base::test::TaskEnvironment::kDefaultWallStart));
  EXPECT_EQ(reply["userInfo"]["name"], "Alice");
  ASSERT_TRUE(reply["token"].is_string());
  ASSERT_TRUE(reply["refreshToken"].is_string());
  EXPECT_GE(reply["token"].get<std::string>().size(), 16u);
  EXPECT_NE(reply["token"], reply["refreshToken"]);

  // A second sign-in opens a different session.
  auto otherAndSecond = signIn("alice", "secret-a");
  auto& second = otherAndSecond.second;
  EXPECT_NE(second["token"], reply["token"]);
  // The gateway recorded both handshakes.
  int handshakes = 0;
  for (const auto& p : gateway_->received()) handshakes += p.callbackid() == "01";
  EXPECT_EQ(handshakes, 2);
}

TEST_F(GatewayTest, HandshakeAcceptsOrRefusesByCredentials) {
  auto firstAndSession = signIn("alice", "secret-a");
  auto& session = firstAndSession.second;
  const std::string token = session["token"];
  const std::string refresh = session["refreshToken"];
  auto bobClientAndBobSession = signIn("bob", "secret-b");
  auto& bobSession = bobClientAndBobSession.second;
  const std::string bobRefresh = bobSession["refreshToken"];
  auto otherKey = CredentialCipher::generateKeyPair(1024);
  ASSERT_TRUE(otherKey);
  const std::string foreignCredential = CredentialCipher::encrypt("secret-a", otherKey->publicPem).value_or("");

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string username;
    bool expireFirst;
    int code;
  };
  const std::string version(kClientVersionHeader);
  // Alice bound a Weibo account over the HTTP API with a token Weibo issued.
  WeiboUsers::grantToken(*gateway_->store(), "weibo-access-a", "5550001");
  gateway_->store()->updateUser("101", {{"wb_uid", "5550001"}, {"wb_access_token", "weibo-access-a"}});
  const Case cases[] = {
      {"wrong password", {{"Authorization", credential("secret-b")}}, "alice", false, kCodeWrongAccount},
      {"unknown account", {{"Authorization", credential("secret-a")}}, "carol", false, kCodeWrongAccount},
      // A credential the service's key cannot open is not a wrong password:
      // the client's settings name another service's key.
      {"password in clear", {{"Authorization", "secret-a"}}, "alice", false, kCodeUnknownKey},
      {"other key", {{"Authorization", foreignCredential}}, "alice", false, kCodeUnknownKey},
      {"other key, unknown account", {{"Authorization", foreignCredential}}, "carol", false, kCodeUnknownKey},
      {"no credential", {}, "alice", false, kCodeWrongAccount},
      {"MAuth token", {{"Authorization", "MAuth " + token}}, "", false, kCodeAccepted},
      {"bare token", {{"Authorization", token}, {"Refresh-Token", refresh}}, "", false, kCodeAccepted},
      {"token not issued", {{"Authorization", "MAuth 0123456789abcdef"}}, "", false, kCodeTokenRefused},
      {"bound Weibo token", {{"Authorization", "weibo-access-a"}}, "", false, kCodeAccepted},
      {"no token at all", {{"X-WVersion", version}}, "", false, kCodeUnauthorized},
      {"expired, no refresh", {{"Authorization", "MAuth " + token}}, "", true, kCodeTokenExpired},
      {"expired, other user's refresh", {{"Authorization", "MAuth " + token}, {"Refresh-Token", bobRefresh}},
       "", true, kCodeTokenExpired},
      {"expired, own refresh", {{"Authorization", "MAuth " + token}, {"Refresh-Token", refresh}}, "", true,
       kCodeAccepted},
      // The refresh token was used up by the case before.
      {"refresh used twice", {{"Authorization", "MAuth " + token}, {"Refresh-Token", refresh}}, "", true,
       kCodeTokenRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expireFirst) gateway_->expireTokens();
    auto client = connect();
    auto hs = handshakeWith(c.headers, c.username);
    FenroPacket reply = roundTrip(*client, request(1, "01", hs.SerializeAsString()));
    EXPECT_EQ(reply.sort(), 1);
    EXPECT_EQ(reply.code(), c.code);
    if (c.code == kCodeAccepted) {
      auto json = base::json::parse(reply.content());
      ASSERT_TRUE(json);
      EXPECT_EQ((*json)["userId"], "101");
      if (c.expireFirst) {
        EXPECT_NE((*json)["token"], token) << "an expired session gets a new token";
      }
    } else {
      EXPECT_FALSE(reply.has_content());
      EXPECT_FALSE(reply.message().empty());
    }
  }
}

// A sign-in by password, by a Weibo token or by a session token, the same:
// while the account is live on another device it is asked about first, and
// the next attempt takes over, telling the other device and ending its
// session.
TEST_F(GatewayTest, SignInWhileLiveElsewhereAsksThenTakesOver) {
  struct Way {
    const char* name;
    // A sign-in attempt with the right credential or a wrong one.
    std::function<FenroPacket(RawClient&, bool right)> signIn;
    int wrongCode;
  };
  const Way ways[] = {
      {"password",
       [&](RawClient& client, bool right) {
         return passwordHandshake(client, "alice", right ? "secret-a" : "secret-b");
       },
       kCodeUnauthorized},
      {"Weibo token",
       [&](RawClient& client, bool right) {
         auto hs = handshakeWith({{"Authorization", right ? "MAuth weibo-access-a" : "MAuth weibo-forged"}});
         return roundTrip(client, request(1, "01", hs.SerializeAsString()));
       },
       kCodeTokenRefused},
      // A session of another device (one kept from before), new each time.
      {"session token",
       [&](RawClient& client, bool right) {
         const std::string token = right ? gateway_->store()->openSession("101").token : "0123456789abcdef";
         return tokenHandshake(client, token);
       },
       kCodeTokenRefused},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    restartOneDevicePerAccount();
    // Alice bound a Weibo account with a token Weibo issued.
    WeiboUsers::grantToken(*gateway_->store(), "weibo-access-a", "5550001");
    gateway_->store()->updateUser("101", {{"wb_uid", "5550001"}, {"wb_access_token", "weibo-access-a"}});
    auto first = signIn("alice", "secret-a");
    auto& other = first.first;
    const std::string otherToken = first.second.value("token", "");

    // A wrong credential is not "live elsewhere".
    auto wrong = connect();
    EXPECT_EQ(way.signIn(*wrong, false).code(), way.wrongCode);

    auto second = connect();
    FenroPacket asked = way.signIn(*second, true);
    EXPECT_EQ(asked.code(), kCodeLiveElsewhere);
    EXPECT_EQ(asked.message(), kLiveElsewhereMessage);
    EXPECT_FALSE(asked.has_content()) << "no session, no user record";
    EXPECT_FALSE(other->disconnected);

    // The next attempt takes over; the first connection is told and closed.
    auto third = connect();
    EXPECT_EQ(way.signIn(*third, true).code(), kCodeAccepted);
    FenroPacket notice = await(*other, "");
    EXPECT_EQ(notice.sort(), 276);
    auto content = base::json::parse(notice.content());
    ASSERT_TRUE(content);
    EXPECT_EQ((*content)["type"], 2);
    EXPECT_EQ((*content)["content"], kSignedOutElsewhereMessage);
    EXPECT_TRUE(env_.runUntil([&] { return other->disconnected; }, 5.0));
    EXPECT_FALSE(gateway_->store()->sessionByToken(otherToken)) << "the other device's session ended";
    EXPECT_EQ(tokenHandshake(*connect(), otherToken).code(), kCodeTokenRefused);

    // Offered again only after a new refusal.
    auto fourth = connect();
    EXPECT_EQ(way.signIn(*fourth, true).code(), kCodeLiveElsewhere);
    channel_.clear();
  }
}

// Sign-ins whose sockets closed without a sign-out leave their sessions;
// with one device per account the next password sign-in ends them, so
// their tokens sign in nowhere. Any number of devices keep theirs.
TEST_F(GatewayTest, APasswordSignInEndsTheAccountsEarlierSessions) {
  for (bool oneDevice : {false, true}) {
    SCOPED_TRACE(oneDevice ? "one device per account" : "any number of devices");
    if (oneDevice) restartOneDevicePerAccount();
    std::vector<std::string> left;
    for (int i = 0; i < 3; ++i) {
      auto [client, session] = signIn("alice", "secret-a");
      left.push_back(session.value("token", ""));
      client->socket->disconnect();
      EXPECT_TRUE(env_.runUntil([&] { return gateway_->openConnectionCount() == 0; }, 5.0));
    }
    const std::string bobToken = signIn("bob", "secret-b").second.value("token", "");
    auto [alice, session] = signIn("alice", "secret-a");
    for (const auto& token : left) {
      EXPECT_EQ(bool(gateway_->store()->sessionByToken(token)), !oneDevice);
      EXPECT_EQ(tokenHandshake(*connect(), token).code(), oneDevice ? kCodeTokenRefused : kCodeAccepted);
    }
    EXPECT_TRUE(gateway_->store()->sessionByToken(bobToken)) << "another account's session stays";
    EXPECT_TRUE(gateway_->store()->sessionByToken(session.value("token", "")));
  }
}

// One session token keeps at most two connections: each newer one closes
// the oldest, so a token taken on many connections holds two.
TEST_F(GatewayTest, ASessionKeepsAtMostTwoConnections) {
  auto [first, session] = signIn("alice", "secret-a");
  const std::string token = session.value("token", "");
  std::vector<std::shared_ptr<RawClient>> clients = {first};
  for (int i = 0; i < 5; ++i) {
    clients.push_back(connect());
    EXPECT_EQ(tokenHandshake(*clients.back(), token).code(), kCodeAccepted);
  }
  for (size_t i = 0; i + 2 < clients.size(); ++i)
    EXPECT_TRUE(env_.runUntil([&] { return clients[i]->disconnected; }, 5.0)) << i;
  EXPECT_EQ(gateway_->openConnectionCount(), 2u);
  EXPECT_FALSE(clients[4]->disconnected);
  EXPECT_FALSE(clients[5]->disconnected);
  EXPECT_EQ(roundTrip(*clients[5], syncRequest("101-conv-102", "0")).code(), kCodeAccepted);
  EXPECT_TRUE(gateway_->store()->sessionByToken(token)) << "the session itself goes on";
}

TEST_F(GatewayTest, ClientsBelowTheMinimumVersionMustUpgrade) {
  gateway_->setMinClientVersion("2.10");
  struct Case {
    std::string header;
    int code;
  };
  const Case cases[] = {
      {"3.8.18-2.9.9-device-model-fenro", kCodeNeedUpgrade},
      {"3.8.18-2.10-device-model-fenro", kCodeAccepted},
      {"3.8.18-2.10.1-device-model-fenro", kCodeAccepted},
      {"3.8.18-10.0-device-model-fenro", kCodeAccepted},
      {"garbage", kCodeNeedUpgrade},
      {"", kCodeNeedUpgrade},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto client = connect();
    FenroPacket reply = passwordHandshake(*client, "alice", "secret-a", c.header);
    EXPECT_EQ(reply.code(), c.code);
    if (c.code == kCodeNeedUpgrade) {
      EXPECT_EQ(reply.message(), kNeedUpgradeMessage);
    }
  }
  // A wrong password from an old client still hears "upgrade" first.
  auto client = connect();
  EXPECT_EQ(passwordHandshake(*client, "alice", "nope", "3.8.18-1.0-d-m-c").code(), kCodeNeedUpgrade);
}

TEST_F(GatewayTest, SessionRequestsAnswerAndCloseAsTheyShould) {
  struct Case {
    int sort;
    const char* callbackId;
    bool closes;
    bool endsSession;
  };
  const Case cases[] = {
      {4, "20", false, false},   // keep-alive
      {5, "23", false, false},   // pre-close
      {6, "19", true, false},    // close
      {400, "22", true, true},   // logout
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callbackId);
    auto clientAndSession = signIn("alice", "secret-a");
    auto& client = clientAndSession.first;
    auto& session = clientAndSession.second;
    FenroPacket reply = roundTrip(*client, request(c.sort, c.callbackId));
    EXPECT_EQ(reply.sort(), c.sort);
    EXPECT_EQ(reply.code(), kCodeAccepted);
    if (c.closes) {
      EXPECT_TRUE(env_.runUntil([&] { return client->disconnected; }, 5.0));
    } else {
      // Still open: a second request is answered too.
      EXPECT_EQ(roundTrip(*client, request(c.sort, c.callbackId)).code(), kCodeAccepted);
      EXPECT_FALSE(client->disconnected);
    }
    // The token outlives a close but not a logout.
    auto next = connect();
    auto hs = handshakeWith({{"Authorization", "MAuth " + session["token"].get<std::string>()}});
    EXPECT_EQ(roundTrip(*next, request(1, "01", hs.SerializeAsString())).code(),
              c.endsSession ? kCodeTokenRefused : kCodeAccepted);
  }
}

// A withheld logout leaves the session as it was: no answer, the connection
// open and the token still good; once released, the next logout is answered.
TEST_F(GatewayTest, WithheldLogoutIsNeitherAnsweredNorActedOn) {
  gateway_->setWithholdLogoutReplies(true);
  auto clientAndSession = signIn("alice", "secret-a");
  auto& client = clientAndSession.first;
  send(*client, request(400, "22"));
  // A keep-alive after it is answered, so the logout was read and passed over.
  EXPECT_EQ(roundTrip(*client, request(4, "20")).code(), kCodeAccepted);
  for (const auto& p : client->packets) EXPECT_NE(p.callbackid(), "22");
  EXPECT_FALSE(client->disconnected);
  auto other = connect();
  auto hs = handshakeWith({{"Authorization", "MAuth " + clientAndSession.second["token"].get<std::string>()}});
  EXPECT_EQ(roundTrip(*other, request(1, "01", hs.SerializeAsString())).code(), kCodeAccepted);

  gateway_->setWithholdLogoutReplies(false);
  EXPECT_EQ(roundTrip(*client, request(400, "22")).code(), kCodeAccepted);
  EXPECT_TRUE(env_.runUntil([&] { return client->disconnected; }, 5.0));
}

// A stalled sign-in waits, with what its connection sends after it, until
// the test lets it go; another connection is answered meanwhile.
TEST_F(GatewayTest, AStalledHandshakeWaitsForItsReleaseWithWhatFollowsIt) {
  gateway_->stall(kHandshakeCallbackId);
  auto client = connect();
  auto hs = handshakeWith({{"Authorization", credential("secret-a")}, {"X-WVersion", std::string(kClientVersionHeader)},
                           {"Accept-Language", "CN"}, {"X-Client-ID", "1-1-test"}},
                          "alice");
  send(*client, request(1, "01", hs.SerializeAsString()));
  send(*client, request(4, "20"));
  auto other = connect();
  EXPECT_EQ(roundTrip(*other, request(4, "20")).code(), kCodeAccepted);
  EXPECT_FALSE(env_.runUntil([&] { return !client->packets.empty(); }, 0.3)) << "nothing answered while stalled";

  gateway_->release();
  EXPECT_EQ(await(*client, "01").code(), kCodeAccepted);
  EXPECT_EQ(await(*client, "20").code(), kCodeAccepted) << "what followed it comes after it";
  EXPECT_EQ(roundTrip(*client, request(4, "20")).code(), kCodeAccepted) << "nothing stalls after the release";
}

TEST_F(GatewayTest, RequestsBeforeSignInAreRefused) {
  auto client = connect();
  EXPECT_EQ(roundTrip(*client, syncRequest("101-conv-102", "0")).code(), kCodeUnauthorized);
  EXPECT_EQ(roundTrip(*client, request(3, "13")).code(), kCodeUnauthorized);
  EXPECT_FALSE(client->disconnected);
}

TEST_F(GatewayTest, SyncKeysCountItems) {
  for (int i = 1; i <= 3; ++i) {
    wire::Meta m = typedTextItem("", "hello " + std::to_string(i));
    m.set_from("102");
    m.set_to("101");
    gateway_->addItem("101-conv-102", m);
  }
  auto clientAndSession = signIn("alice", "secret-a");
  auto& client = clientAndSession.first;

  struct Case {
    const char* key;
    int limit;
    std::vector<std::string> texts;
    const char* nextKey;
  };
  const Case cases[] = {
      {"0", 0, {"hello 1", "hello 2", "hello 3"}, "3"},
      {"1", 0, {"hello 2", "hello 3"}, "3"},
      {"3", 0, {}, "3"},
      {"0", 2, {"hello 1", "hello 2"}, "2"},
      {"2", 5, {"hello 3"}, "3"},
      {"99", 0, {}, "3"},       // past the end
      {"abc", 0, {"hello 1", "hello 2", "hello 3"}, "3"},  // not a key: from the start
      {"", 0, {"hello 1", "hello 2", "hello 3"}, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("key '") + c.key + "' limit " + std::to_string(c.limit));
    wire::SyncResp resp = sync(*client, "101-conv-102", c.key, {}, c.limit);
    EXPECT_EQ(resp.folderid(), "101-conv-102");
    EXPECT_EQ(resp.nextkey(), c.nextKey);
    ASSERT_EQ(resp.serverchanges_size(), int(c.texts.size()));
    for (size_t i = 0; i < c.texts.size(); ++i) {
      auto body = base::json::parse(resp.serverchanges(int(i)).content());
      ASSERT_TRUE(body);
      EXPECT_EQ((*body)["body"]["text"], c.texts[i]);
      EXPECT_EQ(resp.serverchanges(int(i)).from(), "102");
      EXPECT_FALSE(resp.serverchanges(int(i)).index().empty());
    }
  }
  // A request that does not parse is refused, and the connection stays.
  EXPECT_EQ(roundTrip(*client, request(2, "07", "\xff\xff")).code(), kCodeBadRequest);
  // Someone else's folder is not readable.
  EXPECT_EQ(roundTrip(*client, syncRequest("102-conv-101", "0")).code(), kCodeForbidden);
  EXPECT_EQ(roundTrip(*client, syncRequest("1010-conv-102", "0")).code(), kCodeForbidden);
}

TEST_F(GatewayTest, SentItemsAreConfirmedStoredAndDeliveredWithAPush) {
  auto aliceAndAliceSession = signIn("alice", "secret-a");
  auto& alice = aliceAndAliceSession.first;
  auto bobAndBobSession = signIn("bob", "secret-b");
  auto& bob = bobAndBobSession.first;
  ASSERT_EQ(unread(*bob).unread_size(), 0);

  env_.setWallClock(1796083300.0);
  wire::Meta sent = typedTextItem("10001", "hi bob");
  sent.set_from("999");  // the gateway knows who is sending
  wire::SyncResp resp = sync(*alice, "101-conv-102", "0", {sent, typedTextItem("10002", "again")});
  ASSERT_EQ(resp.clientchanges_size(), 2);
  EXPECT_EQ(resp.clientchanges(0).index(), "10001");
  EXPECT_EQ(resp.clientchanges(1).index(), "10002");
  EXPECT_EQ(resp.clientchanges(0).time(), 1796083300);
  const std::string messageId = resp.clientchanges(0).content();
  EXPECT_FALSE(messageId.empty());
  EXPECT_NE(messageId, resp.clientchanges(1).content());
  EXPECT_EQ(resp.serverchanges_size(), 0) << "the sender's own items are not echoed back";
  EXPECT_EQ(resp.nextkey(), "2");

  // Bob hears of it at once: one push per item, the last with both unread.
  FenroPacket push;
  ASSERT_TRUE(env_.runUntil([&] {
    int pushes = 0;
    for (const auto& p : bob->packets) pushes += p.callbackid().empty();
    return pushes == 2;
  }, 5.0));
  push = await(*bob, "");
  push = await(*bob, "");
  EXPECT_EQ(push.sort(), 257);
  wire::GetItemUnreadResp pushed;
  ASSERT_TRUE(pushed.ParseFromString(push.content()));
  ASSERT_EQ(pushed.unread_size(), 1);
  EXPECT_EQ(pushed.unread(0).folderid(), "102-conv-101");
  EXPECT_EQ(pushed.unread(0).num(), 2);
  EXPECT_EQ(pushed.unread(0).time(), 1796083300);
  EXPECT_TRUE(alice->take([](const FenroPacket& p) { return p.callbackid().empty(); }) == std::nullopt)
      << "the sender gets no push";

  // The unread list says the same until Bob syncs the folder.
  wire::GetItemUnreadResp list = unread(*bob);
  ASSERT_EQ(list.unread_size(), 1);
  EXPECT_EQ(list.unread(0).folderid(), "102-conv-101");
  EXPECT_EQ(list.unread(0).num(), 2);

  wire::SyncResp got = sync(*bob, "102-conv-101", "0");
  ASSERT_EQ(got.serverchanges_size(), 2);
  EXPECT_EQ(got.serverchanges(0).index(), messageId);
  EXPECT_EQ(got.serverchanges(0).from(), "101");
  EXPECT_EQ(got.serverchanges(0).to(), "102");
  EXPECT_EQ(got.serverchanges(0).content(), sent.content());
  EXPECT_EQ(got.nextkey(), "2");
  // Read once Bob confirms them by syncing from the key after them.
  EXPECT_EQ(sync(*bob, "102-conv-101", got.nextkey()).serverchanges_size(), 0);
  EXPECT_EQ(unread(*bob).unread_size(), 0);

  // Alice's own copy is in her folder, with the server's id.
  auto mine = gateway_->folderItems("101-conv-102");
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].index(), messageId);
  EXPECT_EQ(mine[0].from(), "101");
}

TEST_F(GatewayTest, UnreadListCoversOnlyTheUsersFoldersWithNewItems) {
  gateway_->addGroup("77", {"101"});
  gateway_->addItem("101-conv-102", typedTextItem("", "a"));
  gateway_->addItem("101-grou-G$77$1", typedTextItem("", "b"));
  gateway_->addItem("101-grou-G$77$1", typedTextItem("", "c"));
  gateway_->addItem("102-conv-101", typedTextItem("", "not alice's"));
  auto aliceAndSession = signIn("alice", "secret-a");
  auto& alice = aliceAndSession.first;
  const wire::SyncResp read = sync(*alice, "101-conv-102", "0");
  sync(*alice, "101-conv-102", read.nextkey());  // confirmed

  wire::GetItemUnreadResp list = unread(*alice);
  ASSERT_EQ(list.unread_size(), 1);
  EXPECT_EQ(list.unread(0).folderid(), "101-grou-G$77$1");
  EXPECT_EQ(list.unread(0).num(), 2);
  EXPECT_EQ(list.unread(0).time(), int32_t(base::test::TaskEnvironment::kDefaultWallStart));
}

TEST_F(GatewayTest, FilesAreServedInSlices) {
  base::Data bytes;
  for (int i = 0; i < 25; ++i) bytes.push_back(uint8_t(i * 7));
  gateway_->putFile("f1", bytes, 10);
  auto clientAndSession = signIn("alice", "secret-a");
  auto& client = clientAndSession.first;

  auto getFile = [&](const std::string& fid, std::vector<int> indexes) {
    wire::FileData req;
    req.set_fid(fid);
    for (int i : indexes) {
      auto* s = req.add_slice();
      s->set_index(i);
      s->set_limit(3);
    }
    FenroPacket p = request(257, "12", req.SerializeAsString());
    p.set_uri(std::string(1, '\x09'));
    return roundTrip(*client, p);
  };

  struct Case {
    std::vector<int> asked;
    std::vector<int> served;
  };
  const Case cases[] = {
      {{}, {1, 2, 3}},  // the whole file
      {{2}, {2}},
      {{3, 1}, {3, 1}},
      {{0, 4, -1}, {}},  // none of these exist
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.asked));
    FenroPacket reply = getFile("f1", c.asked);
    EXPECT_EQ(reply.code(), kCodeAccepted);
    EXPECT_EQ(reply.sort(), 257);
    wire::FileData data;
    ASSERT_TRUE(data.ParseFromString(reply.content()));
    EXPECT_EQ(data.fid(), "f1");
    ASSERT_EQ(data.slice_size(), int(c.served.size()));
    for (size_t i = 0; i < c.served.size(); ++i) {
      const auto& s = data.slice(int(i));
      EXPECT_EQ(s.index(), c.served[i]);
      EXPECT_EQ(s.limit(), 3);
      size_t begin = size_t(s.index() - 1) * 10;
      base::Data expected(bytes.begin() + begin, bytes.begin() + std::min<size_t>(begin + 10, bytes.size()));
      EXPECT_EQ(base::Data(s.data().begin(), s.data().end()), expected);
      EXPECT_EQ(s.md(), base::md5Hex(expected));
    }
  }

  FenroPacket missing = getFile("nope", {});
  EXPECT_EQ(missing.code(), kCodeNotFound);
  wire::FileData none;
  ASSERT_TRUE(none.ParseFromString(missing.content()));
  EXPECT_EQ(none.fid(), "nope");
  EXPECT_EQ(none.slice_size(), 0);
}

TEST_F(GatewayTest, ABrokenStreamClosesOnlyThatClient) {
  auto bystanderAndSession = signIn("bob", "secret-b");
  auto& bystander = bystanderAndSession.first;
  struct Case {
    const char* name;
    base::Data bytes;
  };
  base::Data tooLarge = {0x02, 0x00, 0x7f, 0xff, 0xff, 0xff};
  base::Data notAPacket = frameBody(base::dataFromString("\xff\xff\xff\xff"));
  base::Data goodThenBad = framePacket(request(4, "20"));
  goodThenBad.insert(goodThenBad.end(), {0x03, 0x00, 0x00});
  const Case cases[] = {
      {"bad marker", {0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}},
      {"too large", tooLarge},
      {"body is not a packet", notAPacket},
      {"good frame then garbage", goodThenBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = connect();
    client->socket->write(c.bytes, 5.0, 0);
    EXPECT_TRUE(env_.runUntil([&] { return client->disconnected; }, 5.0));
    EXPECT_FALSE(bystander->disconnected);
    EXPECT_EQ(roundTrip(*bystander, request(4, "20")).code(), kCodeAccepted);
  }
  // Only the bystander is left.
  EXPECT_EQ(gateway_->openConnectionCount(), 1u);
}

TEST_F(GatewayTest, DroppingMidFrameLeavesClientsWithHalfAFrame) {
  auto aliceAndSession = signIn("alice", "secret-a");
  auto& alice = aliceAndSession.first;
  auto idle = connect();
  // The gateway takes the connection on its own queue.
  ASSERT_TRUE(env_.runUntil([&] { return gateway_->openConnectionCount() == 2; }, 5.0));
  gateway_->dropConnectionsMidFrame();
  ASSERT_TRUE(env_.runUntil([&] { return alice->disconnected && idle->disconnected; }, 5.0));
  for (auto* c : {alice.get(), idle.get()}) {
    EXPECT_TRUE(c->packets.empty());
    EXPECT_GT(c->reader.buffered(), 0u) << "part of a frame arrived";
    EXPECT_GT(c->reader.bytesNeeded(), 0u);
  }

  // Cut replies: the handshake reply never arrives whole.
  gateway_->setCutRepliesMidFrame(true);
  auto late = connect();
  auto hs = handshakeWith({{"Authorization", credential("secret-a")}}, "alice");
  send(*late, request(1, "01", hs.SerializeAsString()));
  ASSERT_TRUE(env_.runUntil([&] { return late->disconnected; }, 5.0));
  EXPECT_TRUE(late->packets.empty());
  EXPECT_GT(late->rawBytes.size(), 0u);
  EXPECT_EQ(late->rawBytes[0], kFrameMarker);
}

TEST(GatewayConfigTest, DemoAccountsLoadAndBadConfigsAreRefused) {
  auto text = base::file::readString(PARLIX_SERVICE_DEMO_ACCOUNTS);
  ASSERT_TRUE(text);
  auto config = base::json::parse(*text);
  ASSERT_TRUE(config);
  auto gateway = Gateway::make();
  base::Error error;
  ASSERT_TRUE(gateway->loadConfig(*config, &error)) << error.description;
  EXPECT_FALSE(gateway->folderItems("20001-conv-20002").empty());
  auto item = gateway->folderItems("20001-conv-20002").front();
  EXPECT_EQ(uint8_t(item.type()[0]), 1);
  EXPECT_EQ(item.from(), "20002");
  EXPECT_TRUE(base::json::parse(item.content()));

  const char* bad[] = {
      R"([1, 2])",
      R"({"accounts": [{"username": "x", "uid": "1"}]})",
      R"({"accounts": [{"username": "x", "password": "p"}]})",
      R"({"items": [{"content": "no folder"}]})",
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    base::Error e;
    EXPECT_FALSE(Gateway::make()->loadConfig(*base::json::parse(b), &e));
    EXPECT_FALSE(e.description.empty());
  }
}

TEST(GatewayStartTest, AnUnreadableKeyStopsTheStart) {
  GatewayOptions options;
  options.privateKeyPem = "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";
  auto gateway = Gateway::make(options);
  EXPECT_TRUE(gateway->start());
  EXPECT_EQ(gateway->port(), 0);
}

// On real threads: stopped and started again, the gateway keeps the key pair
// it made and the port it was given by the system, and accepts there again.
TEST(GatewayStartTest, StartedAgainItKeepsItsKeyAndPortOnRealThreads) {
  auto gateway = Gateway::make({});
  ASSERT_TRUE(gateway);
  ASSERT_FALSE(gateway->start());
  const uint16_t port = gateway->port();
  const std::string key = gateway->publicKeyPem();
  ASSERT_NE(port, 0);
  gateway->stop();
  auto again = gateway->start();
  ASSERT_FALSE(again) << again->description;
  EXPECT_EQ(gateway->port(), port);
  EXPECT_EQ(gateway->publicKeyPem(), key) << "credentials made with the old key still open";
  EXPECT_TRUE(gateway->start()) << "a second start while running is refused";

  auto connected = std::make_shared<std::promise<bool>>();
  auto queue = base::SerialQueue::make("restartClient");
  auto socket = net::TcpSocket::make(queue);
  socket->connect("127.0.0.1", port, 5.0, [connected](std::optional<base::Error> e) { connected->set_value(!e); });
  auto result = connected->get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(result.get());
  for (int i = 0; i < 200 && gateway->openConnectionCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(gateway->openConnectionCount(), 1u);
  socket->disconnect();
  gateway->stop();
  net::IoThread::runSync([] {});
}

// A muted member's group items are refused and not delivered; the others'
// go through and count as their last speech.
TEST_F(GatewayTest, AMutedMembersGroupItemsAreRefusedAndOthersSpeechIsRecorded) {
  gateway_->addGroup("77", {"101", "102"});
  gagMembers(*gateway_->store(), "77", {"102"});
  auto [alice, aliceSession] = signIn("alice", "secret-a");
  auto [bob, bobSession] = signIn("bob", "secret-b");

  EXPECT_EQ(roundTrip(*bob, syncRequest("102-grou-G$77$1", "0", {typedTextItem("b1", "muted?")})).code(),
            kCodeForbidden);
  EXPECT_TRUE(gateway_->folderItems("101-grou-G$77$1").empty());
  EXPECT_FALSE(lastGroupSpeech(*gateway_->store(), "77", "102"));
  // Reading the group is still allowed.
  EXPECT_EQ(roundTrip(*bob, syncRequest("102-grou-G$77$1", "0")).code(), kCodeAccepted);

  wire::SyncResp sent = sync(*alice, "101-grou-G$77$1", "0", {typedTextItem("a1", "hello")});
  ASSERT_EQ(sent.clientchanges_size(), 1);
  EXPECT_EQ(gateway_->folderItems("102-grou-G$77$1").size(), 1u);
  EXPECT_EQ(lastGroupSpeech(*gateway_->store(), "77", "101"), int64_t(sent.clientchanges(0).time()));
}

}  // namespace
}  // namespace parlix::service

namespace parlix::service {
namespace gateway_test {

TEST_F(GatewayTest, OwnItemsDoNotComeBackToTheConnectionThatWroteThem) {
  auto phoneAndS1 = signIn("alice", "secret-a");
  auto& phone = phoneAndS1.first;
  auto tabletAndS2 = signIn("alice", "secret-a");
  auto& tablet = tabletAndS2.first;
  // Two sends from the same stale key, as when they follow each other quickly.
  wire::SyncResp first = sync(*phone, "101-conv-102", "0", {typedTextItem("1", "one")});
  wire::SyncResp second = sync(*phone, "101-conv-102", "0", {typedTextItem("2", "two")});
  EXPECT_EQ(first.serverchanges_size(), 0);
  EXPECT_EQ(second.serverchanges_size(), 0) << "the phone's own first item came back";
  EXPECT_EQ(second.clientchanges_size(), 1);
  // The user's other connection still gets both.
  EXPECT_EQ(sync(*tablet, "101-conv-102", "0").serverchanges_size(), 2);
}

TEST_F(GatewayTest, ConferenceCommandsThatDoNotParseAreRefusedAndWrongOnesIgnored) {
  gateway_->addGroup("7", {"101"});
  auto clientAndSession = signIn("alice", "secret-a");
  auto& client = clientAndSession.first;
  for (const char* content : {"", "\xff", "{\"cmd\":1"}) {
    FenroPacket refused = roundTrip(*client, request(772, "26", content));
    EXPECT_EQ(refused.code(), kCodeBadRequest) << content;
  }
  for (const char* content : {"[1,2]", "{\"cmd\":\"1\"}", "{\"groupid\":\"7\"}"}) {
    send(*client, request(772, "26", content));
  }
  // Still answering, and the next well-formed command gets its room.
  FenroPacket reply = roundTrip(*client, request(772, "26", R"({"cmd":1,"groupid":"7"})"));
  auto body = base::json::parse(reply.content());
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["cmd"], 1);
  EXPECT_EQ((*body)["code"], "200");
  EXPECT_EQ((*body)["groupid"], "7");
  EXPECT_FALSE(client->disconnected);
}

TEST_F(GatewayTest, SendersAreCheckedForNoticesGroupsAndFiles) {
  gateway_->addAccount("carol", "secret-c", "103");
  gateway_->addGroup("77", {"101", "102"});
  auto aliceAndAliceSession = signIn("alice", "secret-a");
  auto& alice = aliceAndAliceSession.first;
  auto bobAndBobSession = signIn("bob", "secret-b");
  auto& bob = bobAndBobSession.first;
  auto carolAndCarolSession = signIn("carol", "secret-c");
  auto& carol = carolAndCarolSession.first;

  // A notice goes to the sender's own other connection and names the
  // conversation it is about, whatever it claims; the peer never gets it.
  auto aliceElsewhereAndSession = signIn("alice", "secret-a");
  auto& aliceElsewhere = aliceElsewhereAndSession.first;
  FenroPacket ack = roundTrip(*alice, request(276, "NT-1", R"({"from":"999","to":"102","type":1001,"content":""})"));
  EXPECT_EQ(ack.code(), kCodeAccepted);
  FenroPacket notice = await(*aliceElsewhere, "");
  EXPECT_EQ(notice.sort(), 276);
  EXPECT_EQ(base::json::parse(notice.content()).value_or(nlohmann::json::object())["from"], "102");

  // Outsiders can neither post to a group, read its member list nor notify it.
  wire::Meta item = typedTextItem("10001", "let me in");
  EXPECT_EQ(roundTrip(*carol, syncRequest("103-grou-G$77$1", "0", {item})).code(), kCodeForbidden);
  EXPECT_EQ(roundTrip(*carol, syncRequest("77-prop-GMembers", "0")).code(), kCodeForbidden);
  EXPECT_EQ(roundTrip(*alice, syncRequest("77-prop-GMembers", "0")).code(), kCodeAccepted);
  roundTrip(*carol, request(276, "NT-2", R"({"to":"77","type":1002,"content":""})"));
  wire::GroupOperation add;
  add.set_groupid("77");
  add.set_type(std::string(1, '\x01'));
  add.set_username("103");
  EXPECT_EQ(roundTrip(*carol, request(33, "GM-5", add.SerializeAsString())).code(), kCodeForbidden);
  EXPECT_EQ(gateway_->groupMembers("77"), (std::optional<std::vector<std::string>>({"101", "102"})));

  // A file id another user is uploading cannot be taken over.
  wire::ExtContent ext;
  ext.set_length(4);
  ext.set_piecesize(2);
  wire::Meta description;
  description.set_index("f-1");
  description.set_type(std::string(1, '\x04'));
  description.set_to("102");
  description.set_contentext(ext.SerializeAsString());
  send(*alice, request(16, "14", description.SerializeAsString()));
  EXPECT_EQ(roundTrip(*carol, request(16, "14", description.SerializeAsString())).code(), kCodeForbidden);
  wire::FileData slices;
  slices.set_fid("f-1");
  auto* slice = slices.add_slice();
  slice->set_index(1);
  slice->set_data("ab");
  EXPECT_EQ(roundTrip(*carol, request(17, "15", slices.SerializeAsString())).code(), kCodeNotFound);
  slice = slices.add_slice();
  slice->set_index(2);
  slice->set_data("cd");
  send(*alice, request(17, "15", slices.SerializeAsString()));
  FenroPacket confirmation = await(*alice, "07");
  wire::SyncResp resp;
  ASSERT_TRUE(resp.ParseFromString(confirmation.content()));
  ASSERT_EQ(resp.clientchanges_size(), 1);
  EXPECT_EQ(resp.clientchanges(0).index(), "f-1");
  EXPECT_EQ(gateway_->fileBytes("f-1"), std::optional<base::Data>(base::Data{'a', 'b', 'c', 'd'}));

  env_.runUntil([] { return false; }, 0.2);  // room for a notice that must not come
  EXPECT_FALSE(alice->take([](const FenroPacket& p) { return p.sort() == 276; }));
  EXPECT_FALSE(bob->take([](const FenroPacket& p) { return p.sort() == 276; }));
}

// An item with the sender's own identity of the message ("message_iden").
wire::Meta itemWithIden(const std::string& index, const std::string& text, const std::string& iden) {
  wire::Meta item = typedTextItem(index, text);
  wire::ExtContent ext;
  ext.set_content(nlohmann::json{{"uinfo", {{"id", "101"}}}, {"message_iden", iden}}.dump());
  item.set_contentext(ext.SerializeAsString());
  return item;
}

// A client that sent, lost the confirmation and started again resends with
// the same identity: the service takes it as the message it kept, answers
// with that message's id, and neither folder holds it twice. The same for a
// file's description forwarded again; other identities are new messages.
TEST_F(GatewayTest, AResentItemIsTheMessageAlreadyKept) {
  auto alice = signIn("alice", "secret-a").first;
  const wire::SyncResp first = sync(*alice, "101-conv-102", "0", {itemWithIden("c1", "hi", "101_102_1")});
  ASSERT_EQ(first.clientchanges_size(), 1);
  const std::string kept = first.clientchanges(0).content();

  const wire::SyncResp again =
      sync(*alice, "101-conv-102", first.nextkey(),
           {itemWithIden("c7", "hi", "101_102_1"), itemWithIden("c8", "new", "101_102_2"),
            itemWithIden("c9", "new", "101_102_2"), typedTextItem("c10", "no identity")});
  ASSERT_EQ(again.clientchanges_size(), 4);
  EXPECT_EQ(again.clientchanges(0).index(), "c7");
  EXPECT_EQ(again.clientchanges(0).content(), kept);
  EXPECT_NE(again.clientchanges(1).content(), kept);
  EXPECT_EQ(again.clientchanges(2).content(), again.clientchanges(1).content()) << "twice in one sync";
  EXPECT_NE(again.clientchanges(3).content(), again.clientchanges(1).content());
  EXPECT_EQ(gateway_->folderItems("101-conv-102").size(), 3u);
  EXPECT_EQ(gateway_->folderItems("102-conv-101").size(), 3u);

  gateway_->putFile("f-9", base::Data{1, 2, 3}, 10);
  wire::Meta forward = itemWithIden("f-9", "", "101_102_3");
  forward.set_type(std::string(1, '\x03'));
  forward.set_to("102");
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    send(*alice, request(18, "16", forward.SerializeAsString()));
    wire::SyncResp confirmed;
    ASSERT_TRUE(confirmed.ParseFromString(await(*alice, "07").content()));
    ASSERT_EQ(confirmed.clientchanges_size(), 1);
    ids.push_back(confirmed.clientchanges(0).content());
  }
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(gateway_->folderItems("102-conv-101").size(), 4u);
}

// An upload whose slices stop coming is dropped after the idle time, so
// what waits here is only what is being sent now; one whose slices keep
// coming is kept however long it takes.
TEST_F(GatewayTest, AnUploadWhoseSlicesStopIsDropped) {
  auto alice = signIn("alice", "secret-a").first;
  auto describe = [&](const std::string& fid) {
    wire::ExtContent ext;
    ext.set_length(6);
    ext.set_piecesize(2);
    wire::Meta description;
    description.set_index(fid);
    description.set_type(std::string(1, '\x04'));
    description.set_to("102");
    description.set_contentext(ext.SerializeAsString());
    send(*alice, request(16, "14", description.SerializeAsString()));
  };
  auto slice = [&](const std::string& fid, int index) {
    wire::FileData data;
    data.set_fid(fid);
    auto* s = data.add_slice();
    s->set_index(index);
    s->set_data("ab");
    return request(17, "15", data.SerializeAsString());
  };
  // A keep-alive's answer: the gateway has read what came before it.
  auto settled = [&] { EXPECT_EQ(roundTrip(*alice, request(4, "20")).code(), kCodeAccepted); };
  describe("f-stops");
  describe("f-goes-on");
  send(*alice, slice("f-stops", 1));
  settled();
  const double idle = ChannelLimits{}.uploadIdleSeconds;
  for (int i = 1; i <= 3; ++i) {
    env_.advance(idle * 0.4);
    send(*alice, slice("f-goes-on", i));
    settled();
  }
  EXPECT_TRUE(await(*alice, "07").IsInitialized()) << "the upload that went on ended as a file";
  EXPECT_TRUE(gateway_->fileBytes("f-goes-on"));
  EXPECT_EQ(roundTrip(*alice, slice("f-stops", 2)).code(), kCodeNotFound);
}

TEST_F(GatewayTest, AReplyLostWithTheConnectionLeavesItsItemsUnread) {
  gateway_->addItem("102-conv-101", typedTextItem("", "one"));
  gateway_->addItem("102-conv-101", typedTextItem("", "two"));
  {
    auto bob = signIn("bob", "secret-b").first;
    ASSERT_EQ(sync(*bob, "102-conv-101", "0").serverchanges_size(), 2);
    // Gone before the client could keep the reply's key.
    bob->socket->disconnect();
  }
  auto bob = signIn("bob", "secret-b").first;
  wire::GetItemUnreadResp list = unread(*bob);
  ASSERT_EQ(list.unread_size(), 1);
  EXPECT_EQ(list.unread(0).folderid(), "102-conv-101");
  EXPECT_EQ(list.unread(0).num(), 2);

  wire::SyncResp again = sync(*bob, "102-conv-101", "0");
  ASSERT_EQ(again.serverchanges_size(), 2);
  EXPECT_EQ(unread(*bob).unread(0).num(), 2) << "a sync reply alone confirms nothing";
  sync(*bob, "102-conv-101", again.nextkey());
  EXPECT_EQ(unread(*bob).unread_size(), 0);
}

TEST_F(GatewayTest, ARestartOnTheSameDataFolderKeepsItsState) {
  gateway_->stop();
  std::string dir = (std::filesystem::temp_directory_path() / "parlix-gateway-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(dir.data()));
  struct Cleanup {
    std::string dir;
    ~Cleanup() { base::file::remove(dir); }
  } cleanup{dir};
  GatewayOptions options;
  options.privateKeyPem = suitePrivateKey();
  auto restart = [&] {
    if (gateway_) gateway_->stop();
    channel_.clear();
    gateway_.reset();
    net::IoThread::runSync([] {});
    auto store = ServiceStore::open(dir);
    ASSERT_TRUE(store);
    gateway_ = Gateway::make(options, store);
    ASSERT_FALSE(gateway_->start());
  };
  ASSERT_NO_FATAL_FAILURE(restart());
  gateway_->addAccount("alice", "secret-a", "101", {{"name", "Alice"}});
  gateway_->addAccount("bob", "secret-b", "102", {{"name", "Bob"}});
  gateway_->addGroup("77", {"101", "102"});
  gateway_->putFile("f1", base::Data{1, 2, 3, 4, 5}, 2);
  std::string token, firstId;
  {
    auto [alice, session] = signIn("alice", "secret-a");
    token = session["token"];
    wire::SyncResp sent = sync(*alice, "101-grou-G$77$1", "0", {typedTextItem("c1", "to the group")});
    ASSERT_EQ(sent.clientchanges_size(), 1);
    firstId = sent.clientchanges(0).content();
  }

  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(gateway_->groupMembers("77"), (std::vector<std::string>{"101", "102"}));
  EXPECT_EQ(gateway_->fileBytes("f1"), (base::Data{1, 2, 3, 4, 5}));
  // Bob's account, the item waiting for him, and Alice's session are kept.
  auto [bob, bobSession] = signIn("bob", "secret-b");
  EXPECT_EQ(bobSession["userInfo"]["name"], "Bob");
  wire::GetItemUnreadResp list = unread(*bob);
  ASSERT_EQ(list.unread_size(), 1);
  EXPECT_EQ(list.unread(0).folderid(), "102-grou-G$77$1");
  wire::SyncResp got = sync(*bob, "102-grou-G$77$1", "0");
  ASSERT_EQ(got.serverchanges_size(), 1);
  EXPECT_EQ(got.serverchanges(0).index(), firstId);
  EXPECT_EQ(gateway_->folderItems("101-grou-G$77$1").size(), 1u);

  auto alice = connect();
  auto hs = handshakeWith({{"Authorization", "MAuth " + token}, {"X-WVersion", std::string(kClientVersionHeader)}});
  EXPECT_EQ(roundTrip(*alice, request(1, "01", hs.SerializeAsString())).code(), kCodeAccepted);
  // New message ids go on above the kept ones.
  wire::SyncResp next = sync(*alice, "101-conv-102", "0", {typedTextItem("c2", "hi")});
  ASSERT_EQ(next.clientchanges_size(), 1);
  EXPECT_GT(std::stoll(next.clientchanges(0).content()), std::stoll(firstId));
}

TEST_F(GatewayTest, ANoticeForAnAbsentUserFollowsTheirNextSignIn) {
  auto [alice, session] = signIn("alice", "secret-a");
  gateway_->notifyUser("101", {{"type", "now"}});
  FenroPacket now = await(*alice, "");
  EXPECT_EQ(now.sort(), 276);
  EXPECT_EQ(base::json::parse(now.content()).value_or(nlohmann::json())["type"], "now");

  gateway_->notifyUser("102", {{"type", "later"}});
  auto bob = connect();
  passwordHandshake(*bob, "bob", "secret-b");
  FenroPacket later = await(*bob, "");
  EXPECT_EQ(later.sort(), 276);
  EXPECT_EQ(base::json::parse(later.content()).value_or(nlohmann::json())["type"], "later");
  EXPECT_TRUE(gateway_->store()->takeHeldNotices("102").empty()) << "delivered once";
}

}  // namespace
}  // namespace parlix::service

namespace parlix::service {
namespace gateway_test {

// Wrong passwords on one connection: after the free tries the next ones are
// refused unchecked, the right one too, until the wait is over; a lock
// after many failures holds for its whole time.
TEST_F(GatewayTest, WrongPasswordsSlowDownThenLockTheAccount) {
  auto client = connect();
  int wrong = 0, throttled = 0;
  for (int i = 0; i < 30; ++i) {
    FenroPacket reply = passwordHandshake(*client, "alice", "guess-" + std::to_string(i));
    EXPECT_EQ(reply.code(), kCodeWrongAccount);
    wrong += reply.message() == kWrongAccountMessage;
    throttled += reply.message() == kTooManyAttemptsMessage;
  }
  EXPECT_EQ(wrong, 5);
  EXPECT_EQ(throttled, 25);
  EXPECT_EQ(passwordHandshake(*client, "alice", "secret-a").message(), kTooManyAttemptsMessage);
  EXPECT_FALSE(client->disconnected);

  env_.advance(2);
  EXPECT_EQ(passwordHandshake(*client, "alice", "secret-a").code(), kCodeAccepted);

  // Patient guesses, each after its wait (and on a new connection: one that
  // does not sign in is closed), end in a lock.
  for (int i = 0; i < 20; ++i) {
    env_.advance(61);
    passwordHandshake(*connect(), "bob", "guess");
  }
  env_.advance(61);
  EXPECT_EQ(passwordHandshake(*connect(), "bob", "secret-b").message(), kTooManyAttemptsMessage);
  env_.advance(15 * 60);
  EXPECT_EQ(passwordHandshake(*connect(), "bob", "secret-b").code(), kCodeAccepted);
}

// Before sign-in a frame holds a handshake: a large one closes the
// connection before it is buffered; after sign-in large frames still pass
// (an item too large is refused, the connection stays).
TEST_F(GatewayTest, ALargeFrameBeforeSignInClosesTheConnection) {
  auto stranger = connect();
  base::Data head = {0x02, 0x00, 0x00, 0x10, 0x00, 0x00};  // a 1 MB body announced
  head.resize(head.size() + 128 * 1024, 0x01);
  stranger->socket->write(head, 5.0, 0);
  EXPECT_TRUE(env_.runUntil([&] { return stranger->disconnected; }, 5.0));

  auto signedIn = signIn("alice", "secret-a").first;
  const FenroPacket refused = roundTrip(
      *signedIn, syncRequest("101-conv-102", "0", {test::typedTextItem("c1", std::string(200 * 1024, 'x'))}));
  EXPECT_EQ(refused.code(), kCodeItemTooLarge);
  EXPECT_EQ(sync(*signedIn, "101-conv-102", "0").serverchanges_size(), 0);
  EXPECT_FALSE(signedIn->disconnected);
}

// A connection that never signs in is closed after its time-out; a signed-in
// one only once it has been idle for the idle time-out.
TEST_F(GatewayTest, SilentConnectionsAreClosedAfterTheirTimeOuts) {
  auto stranger = connect();
  auto alice = signIn("alice", "secret-a").first;
  env_.advance(29);
  EXPECT_FALSE(stranger->disconnected);
  env_.advance(2);
  EXPECT_TRUE(env_.runUntil([&] { return stranger->disconnected; }, 5.0));
  for (int i = 0; i < 3; ++i) {
    env_.advance(500);
    EXPECT_EQ(roundTrip(*alice, request(4, "20")).code(), kCodeAccepted) << "a keep-alive keeps it open";
  }
  env_.advance(599);
  EXPECT_FALSE(alice->disconnected);
  env_.advance(2);
  EXPECT_TRUE(env_.runUntil([&] { return alice->disconnected; }, 5.0));
}

TEST(GatewayHistoryTest, PacketsAreKeptOnlyWhenAsked) {
  base::test::TaskEnvironment env;
  GatewayOptions options;
  options.privateKeyPem = suitePrivateKey();
  auto gateway = Gateway::make(options);
  ASSERT_FALSE(gateway->start());
  auto queue = base::SerialQueue::make("rawClient");
  auto socket = net::TcpSocket::make(queue);
  bool connected = false, answered = false;
  socket->connect("127.0.0.1", gateway->port(), 5.0, [&](std::optional<base::Error> e) { connected = !e; });
  ASSERT_TRUE(env.runUntil([&] { return connected; }, 5.0));
  socket->write(framePacket(request(4, "20")), 5.0, 0);
  socket->readAvailable(5.0, 0, [&](base::Data, long) { answered = true; });
  ASSERT_TRUE(env.runUntil([&] { return answered; }, 5.0));
  EXPECT_TRUE(gateway->received().empty());
  socket->disconnect();
  gateway->stop();
  net::IoThread::runSync([] {});
}

}  // namespace
}  // namespace parlix::service
