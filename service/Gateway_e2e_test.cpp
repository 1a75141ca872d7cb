// The real gateway connection over loopback TCP against the local gateway:
// sign-in, refusals, folder sync, unread lists, pushes, files and broken
// connections, as the session sees them.

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/ServiceTestSupport.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/SdkContext.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/Manager/SessionManager.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/YondaError.h"
#include "sdk/Network/HttpConnection.h"
#include "sdk/Network/Message/ControlMessages.h"
#include "sdk/Network/Message/GetFileMessage.h"
#include "sdk/Network/Message/LogoutMessage.h"
#include "sdk/Network/Message/SyncMessage.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "testing/SdkTestSupport.h"

namespace parlix {
namespace gateway_e2e_test {

using service::Gateway;

using service::test::noConnectionTimeOuts;
using service::test::suitePrivateKey;

std::string errorText(const std::optional<base::Error>& e) {
  return e ? e->domain + ":" + std::to_string(e->code) : std::string("none");
}

struct SyncedItem {
  std::string folderId;
  std::string index, from, to, content;
};

// Records what the connection tells the session. On the sign-in and unread
// hooks it asks for what a session asks for then: the unread list after
// sign-in, and a folder sync from the stored key for every unread folder.
class RecordingSession : public SessionManager {
 public:
  using SessionManager::SessionManager;
  std::vector<std::string> calls;
  std::vector<base::Error> authErrors;
  std::vector<std::optional<base::Error>> disconnections;
  std::vector<SyncedItem> serverItems;
  std::vector<wire::Meta> confirmations;
  std::vector<wire::GetItemUnreadResp> notices;
  std::vector<wire::FileData> files;
  nlohmann::json userCounts, groupCounts, blockCounts;
  int unreadReports = 0;
  bool followUnread = true;

  bool called(const std::string& name) const {
    return std::find(calls.begin(), calls.end(), name) != calls.end();
  }

  void doAuthWithError(std::optional<base::Error> e) override {
    calls.push_back("doAuthWithError(" + errorText(e) + ")");
    if (e) authErrors.push_back(*e);
  }
  void doConnected() override {
    calls.push_back("doConnected");
    SessionManager::doConnected();
  }
  void doDisconnection(std::optional<base::Error> e) override {
    calls.push_back("doDisconnection(" + errorText(e) + ")");
    disconnections.push_back(e);
  }
  void doKeepAlive(std::optional<base::Error> e) override { calls.push_back("doKeepAlive(" + errorText(e) + ")"); }
  void doLogout(std::optional<base::Error> e) override {
    calls.push_back("doLogout(" + errorText(e) + ")");
    SessionManager::doLogout(e);
  }
  void addSyncKey(const std::string& key, const std::string& folder) override {
    calls.push_back("addSyncKey(" + key + "," + folder + ")");
    SessionManager::addSyncKey(key, folder);
  }
  void doSyncContentFlow(const wire::SyncResp& r) override {
    calls.push_back("doSyncContentFlow(" + r.folderid() + ")");
    // Nobody here asks whether the items are kept: the reply's key is taken
    // at once, as the session does for a delegate that does not ask.
    addSyncKey(r.nextkey(), r.folderid());
    for (const auto& m : r.serverchanges()) {
      serverItems.push_back({r.folderid(), m.index(), m.from(), m.to(), m.content()});
    }
    for (const auto& m : r.clientchanges()) confirmations.push_back(m);
  }
  void onProcessNotice(const wire::GetItemUnreadResp& n) override {
    calls.push_back("onProcessNotice");
    notices.push_back(n);
  }
  void onProcessGetFileData(const wire::FileData& f) override { files.push_back(f); }
  void processUnreadMsgAfterLogin() override {
    calls.push_back("processUnreadMsgAfterLogin");
    doAuthWithError(std::nullopt);
    if (auto c = client()) c->sendData(UnreadListMessage().messageData(), 5, 0);
  }
  void processUnreadMsg(const std::string& folderId) override {
    calls.push_back("processUnreadMsg(" + folderId + ")");
    if (!followUnread) return;
    if (auto c = client()) c->sendData(SyncMessage(folderId, syncKey(folderId).value_or("0")).messageData(), 5, 0);
  }
  void onRecvUnreadNumber(const nlohmann::json& u, const nlohmann::json& g) override {
    ++unreadReports;
    userCounts = u;
    groupCounts = g;
  }
  void onRecvUnreadNumberWithBlockGroup(const nlohmann::json& b) override { blockCounts = b; }
};

// No SIP tunnel in these tests.
class QuietSip : public SIPManager {
 public:
  void recvSIPMessage(const base::Data&, int64_t) override {}
  void recvSIPMessageCallback(const base::Data&) override {}
};

using service::test::typedTextItem;

class GatewayEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(suitePrivateKey().empty());
    service::test::resetSdkSingletons();
    service::GatewayOptions options;
    options.privateKeyPem = suitePrivateKey();
    options.recordPackets = true;
    options.pieceSize = 4096;
    options.missTimeout = 40;
    noConnectionTimeOuts(options);
    gateway_ = Gateway::make(options);
    gateway_->addAccount("alice", "secret-a", "101", {{"name", "Alice"}});
    gateway_->addAccount("bob", "secret-b", "102", {{"name", "Bob"}});
    auto error = gateway_->start();
    ASSERT_FALSE(error) << error->description;
    DeploymentSettings::overrideForTests(
        service::test::localGatewaySettings(gateway_->port(), gateway_->publicKeyPem()));
    CoreManager::sharedInstance().setClientVersion("2.4.0");
  }

  void TearDown() override {
    for (auto& c : connections_) c->closeSocket();
    env_.runUntilIdle();
    connections_.clear();
    gateway_->stop();
    gateway_.reset();
    net::IoThread::runSync([] {});
    env_.runUntilIdle();
    service::test::resetSdkSingletons();
  }

  std::pair<std::shared_ptr<RecordingSession>, std::shared_ptr<HttpConnection>> makeClient() {
    auto session = std::make_shared<RecordingSession>(SdkContext::withSip(std::make_shared<QuietSip>()));
    HttpConnection::Dependencies deps;
    deps.session = session;
    deps.transportFactory = makeTcpChannelTransport;
    deps.ping = [](const std::string&) {};
    auto connection = HttpConnection::make(std::move(deps));
    session->setClient(connection);
    connections_.push_back(connection);
    return {session, connection};
  }

  bool waitFor(const std::function<bool()>& done) { return env_.runUntil(done, 10.0); }

  // A signed-in client whose first unread list has been handled.
  std::pair<std::shared_ptr<RecordingSession>, std::shared_ptr<HttpConnection>> signIn(const std::string& user,
                                                                                        const std::string& password) {
    auto sessionAndConnection = makeClient();
    auto& session = sessionAndConnection.first;
    auto& connection = sessionAndConnection.second;
    connection->startWithUsername(user, password, false, 10);
    EXPECT_TRUE(waitFor([&] { return session->unreadReports > 0 || !session->authErrors.empty(); }));
    EXPECT_TRUE(session->authErrors.empty());
    return {session, connection};
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<Gateway> gateway_;
  std::vector<std::shared_ptr<HttpConnection>> connections_;
};

TEST_F(GatewayEndToEndTest, SignInWithPasswordThenReadsUnreadFoldersAndTheirItems) {
  wire::Meta fromBob = typedTextItem("", "are you there?");
  fromBob.set_from("102");
  fromBob.set_to("101");
  gateway_->addItem("101-conv-102", fromBob);
  gateway_->addItem("101-conv-102", typedTextItem("", "second"));
  gateway_->addGroup("77", {"101"});
  gateway_->addItem("101-grou-G$77$1", typedTextItem("", "group news"));

  auto sessionAndConnection = makeClient();
  auto& session = sessionAndConnection.first;
  auto& connection = sessionAndConnection.second;
  connection->startWithUsername("alice", "secret-a", false, 10);
  ASSERT_TRUE(waitFor([&] {
    return session->called("doSyncContentFlow(101-conv-102)") && session->called("doSyncContentFlow(101-grou-G$77$1)");
  }));

  // The accepted path, in order.
  auto at = [&](const std::string& name) {
    return std::find(session->calls.begin(), session->calls.end(), name) - session->calls.begin();
  };
  EXPECT_LT(at("doConnected"), at("processUnreadMsgAfterLogin"));
  EXPECT_LT(at("processUnreadMsgAfterLogin"), at("doAuthWithError(none)"));
  EXPECT_TRUE(session->authErrors.empty());
  EXPECT_TRUE(connection->isConnected());
  EXPECT_TRUE(session->isConnected);
  EXPECT_TRUE(connection->isHeartbeatRunning());

  // What the handshake told the settings.
  CoreManager& settings = CoreManager::sharedInstance();
  ASSERT_TRUE(settings.token());
  EXPECT_TRUE(settings.token()->starts_with("MAuth "));
  EXPECT_GT(settings.token()->size(), 6u);
  EXPECT_EQ(settings.userId(), "101");
  EXPECT_EQ(settings.piecesize(), 4096u);
  EXPECT_EQ(settings.missTimeout(), 40);
  EXPECT_EQ(settings.serverTime(), int32_t(base::test::TaskEnvironment::kDefaultWallStart));
  EXPECT_EQ(settings.userInfo()["name"], "Alice");

  // The unread list reached the session as its maps.
  ASSERT_TRUE(session->userCounts.contains("102"));
  EXPECT_EQ(session->userCounts["102"]["num"], 2);
  EXPECT_EQ(session->userCounts["102"]["time"], int32_t(base::test::TaskEnvironment::kDefaultWallStart));
  ASSERT_TRUE(session->groupCounts.contains("77"));
  EXPECT_EQ(session->groupCounts["77"]["num"], 1);
  EXPECT_TRUE(session->blockCounts.empty());
  EXPECT_TRUE(session->called("processUnreadMsg(101-conv-102)"));

  // The folder syncs brought the items and stored the keys.
  EXPECT_EQ(session->syncKey("101-conv-102"), "2");
  EXPECT_EQ(session->syncKey("101-grou-G$77$1"), "1");
  std::vector<std::string> texts;
  for (const auto& item : session->serverItems) {
    if (item.folderId != "101-conv-102") continue;
    auto body = base::json::parse(item.content);
    ASSERT_TRUE(body);
    texts.push_back((*body)["body"]["text"]);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"are you there?", "second"}));
  EXPECT_EQ(session->serverItems[0].from, "102");

  // What went over the wire: the handshake named the account, and the
  // password travelled encrypted.
  auto received = gateway_->received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].callbackid(), "01");
  wire::HandShake hs;
  ASSERT_TRUE(hs.ParseFromString(received[0].content()));
  EXPECT_EQ(hs.username(), "alice");
  for (const auto& h : hs.header()) {
    if (h.name() == "Authorization") {
      EXPECT_EQ(h.value().find("secret-a"), std::string::npos);
      EXPECT_EQ(CredentialCipher::decrypt(h.value(), suitePrivateKey()), "secret-a");
    }
  }

  // The items count as read only once the session syncs from the keys after
  // them: a second unread list still names both folders, the session syncs
  // them from its keys, and a third list is empty.
  session->unreadReports = 0;
  connection->sendData(UnreadListMessage().messageData(), 5, 0);
  ASSERT_TRUE(waitFor([&] { return session->unreadReports == 1; }));
  EXPECT_EQ(session->userCounts["102"]["num"], 2);
  EXPECT_EQ(session->groupCounts["77"]["num"], 1);
  auto syncedFrom = [&](const std::string& folderId, const std::string& key) {
    for (const auto& packet : gateway_->received()) {
      wire::SyncReq req;
      if (packet.callbackid() == "07" && req.ParseFromString(packet.content()) && req.folderid() == folderId &&
          req.synckey() == key) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return syncedFrom("101-conv-102", "2") && syncedFrom("101-grou-G$77$1", "1"); }));
  session->unreadReports = 0;
  connection->sendData(UnreadListMessage().messageData(), 5, 0);
  ASSERT_TRUE(waitFor([&] { return session->unreadReports == 1; }));
  EXPECT_TRUE(session->userCounts.empty());
  EXPECT_TRUE(session->groupCounts.empty());
}

TEST_F(GatewayEndToEndTest, RefusedSignInsReportTheirErrors) {
  auto firstAndFirstConnection = signIn("alice", "secret-a");
  const auto otherKey = CredentialCipher::generateKeyPair(1024);
  ASSERT_TRUE(otherKey);
  const std::string token = CoreManager::sharedInstance().token().value_or("");
  ASSERT_TRUE(token.starts_with("MAuth "));

  struct Case {
    const char* name;
    std::function<void(HttpConnection&)> start;
    std::function<void()> before;
    int code;
  };
  const Case cases[] = {
      {"wrong password", [](HttpConnection& c) { c.startWithUsername("alice", "secret-b", false, 10); }, nullptr,
       kYondaErrorTokenRefused},
      {"unknown account", [](HttpConnection& c) { c.startWithUsername("carol", "secret-a", false, 10); }, nullptr,
       kYondaErrorTokenRefused},
      {"token never issued", [](HttpConnection& c) { c.startWithToken("feedface", "r", false, 10); }, nullptr,
       kYondaErrorTokenRefused},
      {"expired token without its refresh token",
       [&](HttpConnection& c) { c.startWithToken(token, "not-the-refresh-token", false, 10); },
       [&] { gateway_->expireTokens(); }, kYondaErrorTokenRefused},
      {"client too old", [](HttpConnection& c) { c.startWithUsername("alice", "secret-a", false, 10); },
       [&] { gateway_->setMinClientVersion("3.0"); }, kYondaErrorNeedUpgrade},
      // The client's settings name the key of the service as it was before
      // its key changed: told apart from a wrong password.
      {"credential made with another key",
       [&](HttpConnection& c) {
         DeploymentSettings::overrideForTests(service::test::localGatewaySettings(gateway_->port(), otherKey->publicPem));
         c.startWithUsername("alice", "secret-a", false, 10);
       },
       [&] { gateway_->setMinClientVersion(""); }, kYondaErrorServiceChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    auto sessionAndConnection = makeClient();
    auto& session = sessionAndConnection.first;
    auto& connection = sessionAndConnection.second;
    c.start(*connection);
    ASSERT_TRUE(waitFor([&] { return !session->authErrors.empty(); }));
    ASSERT_EQ(session->authErrors.size(), 1u);
    EXPECT_EQ(session->authErrors[0].domain, kYondaErrorDomain);
    EXPECT_EQ(session->authErrors[0].code, c.code);
    EXPECT_FALSE(session->authErrors[0].description.empty()) << "the gateway's text comes along";
    EXPECT_FALSE(session->called("doConnected"));
    EXPECT_FALSE(session->isConnected);
  }
}

TEST_F(GatewayEndToEndTest, TokenSignInKeepsTheSession) {
  std::string token;
  {
    auto sessionAndConnection = signIn("alice", "secret-a");
    token = CoreManager::sharedInstance().token().value_or("");
  }
  CoreManager::purgeSharedInstance();
  auto sessionAndConnection = makeClient();
  auto& session = sessionAndConnection.first;
  auto& connection = sessionAndConnection.second;
  connection->startWithToken(token, "", false, 10);
  ASSERT_TRUE(waitFor([&] { return session->called("doAuthWithError(none)") || !session->authErrors.empty(); }));
  EXPECT_TRUE(session->authErrors.empty());
  EXPECT_EQ(CoreManager::sharedInstance().token(), token);
  EXPECT_EQ(CoreManager::sharedInstance().userId(), "101");
}

TEST_F(GatewayEndToEndTest, SentItemsAreConfirmedAndPushedToThePeer) {
  auto bobAndBobConnection = signIn("bob", "secret-b");
  auto& bob = bobAndBobConnection.first;
  auto& bobConnection = bobAndBobConnection.second;
  auto aliceAndAliceConnection = signIn("alice", "secret-a");
  auto& alice = aliceAndAliceConnection.first;
  auto& aliceConnection = aliceAndAliceConnection.second;
  bob->followUnread = false;

  wire::Meta item = typedTextItem("10001", "dinner at seven?");
  aliceConnection->sendData(SyncMessage("101-conv-102", "0", {item}).messageData(), 5, 10001);
  ASSERT_TRUE(waitFor([&] { return !alice->confirmations.empty() && !bob->notices.empty(); }));

  EXPECT_EQ(alice->confirmations[0].index(), "10001");
  EXPECT_EQ(alice->confirmations[0].time(), int32_t(base::test::TaskEnvironment::kDefaultWallStart));
  const std::string messageId = alice->confirmations[0].content();
  EXPECT_FALSE(messageId.empty());
  EXPECT_EQ(alice->syncKey("101-conv-102"), "1");

  ASSERT_EQ(bob->notices[0].unread_size(), 1);
  EXPECT_EQ(bob->notices[0].unread(0).folderid(), "102-conv-101");
  EXPECT_EQ(bob->notices[0].unread(0).num(), 1);

  // Bob reads it with a sync of his folder.
  bobConnection->sendData(SyncMessage("102-conv-101", "0").messageData(), 5, 0);
  ASSERT_TRUE(waitFor([&] { return !bob->serverItems.empty(); }));
  EXPECT_EQ(bob->serverItems[0].index, messageId);
  EXPECT_EQ(bob->serverItems[0].from, "101");
  EXPECT_EQ(bob->serverItems[0].content, item.content());
  EXPECT_EQ(bob->syncKey("102-conv-101"), "1");
}

TEST_F(GatewayEndToEndTest, FilesArriveInSlices) {
  base::Data bytes(10000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + 7);
  gateway_->putFile("pic-1", bytes, 4096);
  auto sessionAndConnection = signIn("alice", "secret-a");
  auto& session = sessionAndConnection.first;
  auto& connection = sessionAndConnection.second;

  connection->sendData(GetFileMessage::initWithFid("pic-1").messageData(), 5, 0);
  connection->sendData(GetFileMessage::initWithFidLimitIndex("pic-1", 3, 2).messageData(), 5, 0);
  connection->sendData(GetFileMessage::initWithFid("missing").messageData(), 5, 0);
  ASSERT_TRUE(waitFor([&] { return session->files.size() == 3; }));

  base::Data whole;
  for (const auto& s : session->files[0].slice()) whole.insert(whole.end(), s.data().begin(), s.data().end());
  EXPECT_EQ(whole, bytes);
  EXPECT_EQ(session->files[0].slice_size(), 3);
  ASSERT_EQ(session->files[1].slice_size(), 1);  // a batch of one fifth, rounded up
  EXPECT_EQ(session->files[1].slice(0).index(), 2);
  EXPECT_EQ(session->files[1].slice(0).limit(), 3);
  EXPECT_EQ(session->files[2].fid(), "missing");
  EXPECT_EQ(session->files[2].slice_size(), 0);
}

TEST_F(GatewayEndToEndTest, AConnectionCutMidFrameEndsInTheDisconnectPath) {
  // During a sign-in: the handshake reply is cut, and the sign-in fails with 31.
  gateway_->setCutRepliesMidFrame(true);
  {
    auto sessionAndConnection = makeClient();
    auto& session = sessionAndConnection.first;
    auto& connection = sessionAndConnection.second;
    connection->startWithUsername("alice", "secret-a", false, 10);
    ASSERT_TRUE(waitFor([&] { return !session->authErrors.empty(); }));
    EXPECT_EQ(session->authErrors[0].code, kYondaErrorDisconnected);
    EXPECT_EQ(session->authErrors[0].domain, kYondaErrorDomain);
    ASSERT_EQ(session->disconnections.size(), 1u);
    EXPECT_LT(std::find(session->calls.begin(), session->calls.end(), "doDisconnection(" +
                            errorText(session->disconnections[0]) + ")") - session->calls.begin(),
              std::find(session->calls.begin(), session->calls.end(), "doAuthWithError(YondaErrorDomain:31)") -
                  session->calls.begin());
    EXPECT_FALSE(session->called("doConnected"));
    EXPECT_FALSE(connection->isConnected());
    EXPECT_FALSE(connection->isSigningIn());
  }
  gateway_->setCutRepliesMidFrame(false);

  // After a sign-in: the connection goes down, with no sign-in error.
  auto sessionAndConnection = signIn("alice", "secret-a");
  auto& session = sessionAndConnection.first;
  auto& connection = sessionAndConnection.second;
  ASSERT_TRUE(waitFor([&] { return gateway_->openConnectionCount() == 1; }));
  gateway_->dropConnectionsMidFrame();
  ASSERT_TRUE(waitFor([&] { return !session->disconnections.empty(); }));
  EXPECT_TRUE(session->disconnections[0].has_value()) << "closed by the gateway, not by us";
  EXPECT_TRUE(session->authErrors.empty());
  EXPECT_FALSE(connection->isConnected());
  EXPECT_FALSE(session->isConnected);
  EXPECT_FALSE(connection->isHeartbeatRunning());
  EXPECT_EQ(StateManager::sharedInstance().state(), StateManager::kStateDisconnected);
}

TEST_F(GatewayEndToEndTest, LogoutClosesTheChannelAndEndsTheToken) {
  auto sessionAndConnection = signIn("alice", "secret-a");
  auto& session = sessionAndConnection.first;
  auto& connection = sessionAndConnection.second;
  const std::string token = CoreManager::sharedInstance().token().value_or("");
  connection->sendData(LogoutMessage().messageData(), 5, SessionManager::kLogoutTag);
  ASSERT_TRUE(waitFor([&] { return !session->disconnections.empty(); }));
  EXPECT_FALSE(connection->isConnected());
  EXPECT_FALSE(session->isConnected);

  auto againAndAgainConnection = makeClient();
  auto& again = againAndAgainConnection.first;
  auto& againConnection = againAndAgainConnection.second;
  againConnection->startWithToken(token, "", false, 10);
  ASSERT_TRUE(waitFor([&] { return !again->authErrors.empty(); }));
  EXPECT_EQ(again->authErrors[0].code, kYondaErrorTokenRefused);
}

// The gateway answers a logout and closes at once. By the time the client
// reads the answer its socket may already have seen the close; the answer
// must still reach the session. The test lets the close land first.
TEST_F(GatewayEndToEndTest, TheLastReplyBeforeTheGatewayClosesIsRead) {
  std::shared_ptr<ChannelTransport> transport;
  auto session = std::make_shared<RecordingSession>(SdkContext::withSip(std::make_shared<QuietSip>()));
  HttpConnection::Dependencies deps;
  deps.session = session;
  deps.transportFactory = [&](base::QueuePtr queue) {
    transport = makeTcpChannelTransport(std::move(queue));
    return transport;
  };
  deps.ping = [](const std::string&) {};
  auto connection = HttpConnection::make(std::move(deps));
  session->setClient(connection);
  connections_.push_back(connection);
  connection->startWithUsername("alice", "secret-a", false, 10);
  ASSERT_TRUE(waitFor([&] { return session->unreadReports > 0; }));

  auto loggedOut = [&] {
    for (const auto& p : gateway_->received()) {
      if (p.callbackid() == "22") return true;
    }
    return false;
  };
  connection->sendData(LogoutMessage().messageData(), 5, SessionManager::kLogoutTag);
  ASSERT_TRUE(waitFor(loggedOut));
  // The gateway has answered and closed; wait (without running the client's
  // queue) until the client's socket has seen the close.
  for (int i = 0; i < 100000 && transport->isConnected(); ++i) net::IoThread::runSync([] {});
  ASSERT_FALSE(transport->isConnected());

  ASSERT_TRUE(waitFor([&] { return !session->disconnections.empty(); }));
  EXPECT_TRUE(session->called("doLogout(none)")) << ::testing::PrintToString(session->calls);
}

}  // namespace
}  // namespace parlix
