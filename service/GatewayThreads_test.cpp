// The gateway on real threads, as in production: its own queue, the global
// pool, real sockets.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Base64.h"
#include "platform/base/Json.h"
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
using test::within;
using namespace std::chrono_literals;

// A gateway with the suite's key pair and these bounds, not started.
std::shared_ptr<Gateway> gatewayWith(const ChannelLimits& limits) {
  GatewayOptions options;
  options.privateKeyPem = test::suitePrivateKey();
  options.channel = limits;
  return Gateway::make(options);
}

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
  // Packets of any size are read, so the nesting is what refuses them.
  ChannelLimits limits;
  limits.signalBytes = 0;
  auto gateway = gatewayWith(limits);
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

// A tunnelled INVITE from `from` to `to`, one Call-ID per call.
wire::FenroPacket inviteOf(const std::string& from, const std::string& to, const std::string& callId) {
  const std::string sip = "INVITE sip:" + to + "@sip.parlix.example SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK" + callId + ";rport\r\n"
                          "From: <sip:" + from + "@sip.parlix.example>;tag=" + callId + "\r\n"
                          "To: <sip:" + to + "@sip.parlix.example>\r\n"
                          "Call-ID: " + callId + "\r\nCSeq: 20 INVITE\r\nContent-Length: 0\r\n\r\n";
  const nlohmann::json signal = {{"from", from}, {"to", to}, {"isInvite", "1"}, {"isconference", 0},
                                 {"content", base::base64::encode(base::ByteView(sip))}};
  return packetOf(769, "24", signal.dump());
}

// The SIP text a pushed tunnel packet carries, and whom it names as sender.
std::pair<std::string, std::string> sipOf(const wire::FenroPacket& push) {
  const auto signal = base::json::parse(push.content()).value_or(nlohmann::json::object());
  const auto bytes = base::base64::decode(base::json::stringForKey(signal, "content")).value_or(base::Data());
  return {base::json::stringForKey(signal, "from"), std::string(bytes.begin(), bytes.end())};
}

// Bob black-listed Alice. Alice and Carol call him at once from two threads:
// each of Alice's INVITEs is answered "486 Busy Here" in Bob's stead on her
// own connection and none reaches Bob, live or held for his next sign-in;
// Carol's all ring. A conference invitation of Alice's leaves Bob out too.
TEST(GatewayThreadsTest, ACallerTheCalleeBlackListedIsAnsweredBusyAndNeverReachesHim) {
  auto gateway = suiteGateway();
  gateway->addAccount("alice", "secret-a", "101");
  gateway->addAccount("bob", "secret-b", "102");
  gateway->addAccount("carol", "secret-c", "103");
  gateway->addGroup("9", {"101", "102", "103"});
  ASSERT_TRUE(gateway->store()->addToBlacklist("102", "101"));
  ASSERT_FALSE(gateway->start());
  BlockingGatewayClient alice, carol;
  auto bob = std::make_unique<BlockingGatewayClient>();
  ASSERT_NO_FATAL_FAILURE(signIn(alice, *gateway, "alice", "secret-a"));
  ASSERT_NO_FATAL_FAILURE(signIn(*bob, *gateway, "bob", "secret-b"));
  ASSERT_NO_FATAL_FAILURE(signIn(carol, *gateway, "carol", "secret-c"));

  constexpr int kCalls = 10;
  std::vector<std::string> aliceHeard;
  std::vector<std::string> aliceFrom;
  int carolAcks = 0;
  std::thread carolCalls([&] {
    for (int i = 0; i < kCalls; ++i)
      if (auto ack = carol.roundTrip(inviteOf("103", "102", "c" + std::to_string(i)), 5000)) carolAcks += ack->code() == kCodeAccepted;
  });
  for (int i = 0; i < kCalls; ++i) {
    auto ack = alice.roundTrip(inviteOf("101", "102", "a" + std::to_string(i)), 5000);
    EXPECT_TRUE(ack && ack->code() == kCodeAccepted);
    auto answer = alice.await("", 5000);
    if (!answer) break;
    auto [from, sip] = sipOf(*answer);
    aliceFrom.push_back(from);
    aliceHeard.push_back(sip);
  }
  carolCalls.join();
  EXPECT_EQ(carolAcks, kCalls);
  ASSERT_EQ(aliceHeard.size(), size_t(kCalls)) << "Alice's calls were not all answered";
  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(aliceFrom[size_t(i)], "102");
    EXPECT_TRUE(aliceHeard[size_t(i)].starts_with("SIP/2.0 486 Busy Here\r\n")) << aliceHeard[size_t(i)];
    EXPECT_NE(aliceHeard[size_t(i)].find("Call-ID: a" + std::to_string(i) + "\r\n"), std::string::npos);
  }
  // Bob hears Carol's calls, in order, and nothing of Alice's.
  for (int i = 0; i < kCalls; ++i) {
    auto rang = bob->await("", 5000);
    ASSERT_TRUE(rang) << "Carol's call " << i;
    auto [from, sip] = sipOf(*rang);
    EXPECT_EQ(from, "103");
    EXPECT_NE(sip.find("Call-ID: c" + std::to_string(i) + "\r\n"), std::string::npos);
  }
  EXPECT_FALSE(bob->await("", 300)) << "one of Alice's calls reached Bob";

  // Alice's conference invitation reaches Carol only, and the room lists only those asked.
  auto opened = alice.roundTrip(packetOf(772, "26", R"({"cmd":1,"groupid":"9"})"), 5000);
  ASSERT_TRUE(opened);
  const auto room = base::json::parse(opened->content()).value_or(nlohmann::json::object());
  const nlohmann::json invite = {{"cmd", 2}, {"roomid", room.value("roomid", "")}, {"key", room.value("key", "")},
                                 {"users", {"102", "103"}}};
  ASSERT_TRUE(alice.roundTrip(packetOf(772, "26", invite.dump()), 5000));
  auto invited = carol.await("26", 5000);
  ASSERT_TRUE(invited);
  EXPECT_EQ(base::json::parse(invited->content()).value_or(nlohmann::json::object()).value("cmd", 0), 3);
  EXPECT_FALSE(bob->await("26", 300)) << "Bob was invited";
  const nlohmann::json members = {{"cmd", 7}, {"roomid", room.value("roomid", "")}};
  auto listed = alice.roundTrip(packetOf(772, "26", members.dump()), 5000);
  ASSERT_TRUE(listed);
  EXPECT_EQ(base::json::parse(listed->content()).value_or(nlohmann::json::object())["users"],
            (nlohmann::json{"101", "103"}));

  // Away, Bob gets Carol's call as a missed one, never Alice's.
  bob.reset();
  ASSERT_TRUE(within(5000ms, [&] { return gateway->openConnectionCount() == 2; }));
  ASSERT_TRUE(alice.roundTrip(inviteOf("101", "102", "away-a"), 5000));
  ASSERT_TRUE(carol.roundTrip(inviteOf("103", "102", "away-c"), 5000));
  const auto held = gateway->folderItems("102-sip-stack");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].from(), "103");
  gateway->stop();
}

// A chat item of about `bytes` bytes, with the sender's own identity of it
// when `iden` is given.
wire::Meta chatItem(const std::string& index, size_t bytes, const std::string& iden = {}) {
  wire::Meta item;
  item.set_index(index);
  item.set_type(std::string(1, '\x01'));
  item.set_content(std::string(bytes, 't'));
  if (!iden.empty()) {
    wire::ExtContent ext;
    ext.set_content(nlohmann::json{{"message_iden", iden}}.dump());
    item.set_contentext(ext.SerializeAsString());
  }
  return item;
}

// A stored item of `from` in the recipient's folder, as a service before
// these checks may have left it.
void storeOld(ServiceStore& store, const std::string& folderId, const std::string& from, size_t bytes, int n) {
  wire::Meta item = chatItem("", bytes);
  item.set_from(from);
  item.set_index(std::to_string(900000 + n));
  store.appendFolderItem(folderId, item.index(), item.SerializeAsString());
}

std::vector<std::string> unreadFolders(BlockingGatewayClient& client) {
  auto reply = client.roundTrip(packetOf(3, "13", ""), 5000);
  std::vector<std::string> folders;
  wire::GetItemUnreadResp list;
  if (!reply || !list.ParseFromString(reply->content())) return {"<no unread list>"};
  for (const auto& unread : list.unread()) folders.push_back(unread.folderid());
  return folders;
}

// Carol, whom Alice black-listed, sends to folders that name Alice inside
// something else, to people who do not exist and to a group she is not in,
// while Bob writes to the group he shares with Alice. Only folders that are
// what they name are taken: Alice's store gets nothing of Carol's, her
// unread list names only Bob's group, never a folder made up before.
TEST(GatewayThreadsTest, AFolderIsTakenOnlyAsWhatItNamesAndTheBlackListHoldsForItsPeer) {
  auto gateway = suiteGateway();
  gateway->addAccount("alice", "secret-a", "20001");
  gateway->addAccount("bob", "secret-b", "20002");
  gateway->addAccount("carol", "secret-c", "20003");
  gateway->addGroup("300001", {"20001", "20002"});
  ASSERT_TRUE(gateway->store()->addToBlacklist("20001", "20003"));
  // Made up while such folders were taken.
  storeOld(*gateway->store(), "20001-conv-20001-conv-x", "20003", 10, 1);
  storeOld(*gateway->store(), "20001-grou-G$300002$1", "20003", 10, 2);
  ASSERT_FALSE(gateway->start());
  BlockingGatewayClient bob, carol;
  ASSERT_NO_FATAL_FAILURE(signIn(bob, *gateway, "bob", "secret-b"));
  ASSERT_NO_FATAL_FAILURE(signIn(carol, *gateway, "carol", "secret-c"));

  int bobSent = 0;
  std::thread bobWrites([&] {
    for (int i = 0; i < 20; ++i) {
      auto reply = bob.roundTrip(
          BlockingGatewayClient::syncRequest("20002-grou-G$300001$1", "0", {chatItem("b" + std::to_string(i), 50)}),
          5000);
      bobSent += reply && reply->code() == kCodeAccepted;
    }
  });
  const struct {
    const char* folder;
    int code;
    std::string_view message;
  } cases[] = {
      {"20003-conv-20001", kCodeAccepted, ""},  // kept for Carol, kept back from Alice
      {"20003-conv-20001-conv-x", kCodeForbidden, kNoSuchConversationMessage},
      {"20003-conv-20001-conv-20002", kCodeForbidden, kNoSuchConversationMessage},
      {"20003-conv-20001-grou-G$300002$1", kCodeForbidden, kNoSuchConversationMessage},
      {"20003-conv-20001-grou-G$300001$1", kCodeForbidden, kNoSuchConversationMessage},
      {"20003-conv-99999", kCodeForbidden, kNoSuchConversationMessage},
      {"20003-conv-", kCodeForbidden, kNoSuchConversationMessage},
      {"20003-conv-contact", kCodeForbidden, kNoSuchConversationMessage},
      {"20003-sip-stack", kCodeForbidden, kNoSuchConversationMessage},
      {"20003-sub-G$300001$1", kCodeForbidden, kNoSuchConversationMessage},
      {"20003-grou-G$300001$1", kCodeForbidden, "not a member"},
      {"20003-grou-G$300009$1", kCodeForbidden, "not a member"},
      {"20001-conv-20003", kCodeForbidden, "not your folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto reply = carol.roundTrip(BlockingGatewayClient::syncRequest(c.folder, "0", {chatItem("c1", 50)}), 5000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code(), c.code);
    EXPECT_EQ(reply->message(), c.message);
  }
  bobWrites.join();
  EXPECT_EQ(bobSent, 20);

  EXPECT_EQ(gateway->store()->folderIdsWithPrefix("20001-"),
            (std::vector<std::string>{"20001-conv-20001-conv-x", "20001-grou-G$300001$1", "20001-grou-G$300002$1"}));
  EXPECT_EQ(gateway->folderItems("20001-grou-G$300001$1").size(), 20u);
  EXPECT_EQ(gateway->store()->folderIdsWithPrefix("20003-"), std::vector<std::string>{"20003-conv-20001"});
  BlockingGatewayClient alice;
  ASSERT_NO_FATAL_FAILURE(signIn(alice, *gateway, "alice", "secret-a"));
  EXPECT_EQ(unreadFolders(alice), std::vector<std::string>{"20001-grou-G$300001$1"});
  gateway->stop();
}

// What waits for Alice: 60 items, three of them of 6 MB (from a service
// that took them). Nothing sent to her is larger than a page of 64 KB: the
// large ones are passed over, the rest come a page at a time, each page
// followed by a push that asks for the next. Items, SIP texts and notices
// above their bounds are refused as they come.
TEST(GatewayThreadsTest, NothingIsSentThatAClientCannotReadAndNothingTooLargeIsTaken) {
  ChannelLimits limits;
  limits.syncReplyBytes = 64 * 1024;
  auto gateway = gatewayWith(limits);
  gateway->addAccount("alice", "secret-a", "20001");
  gateway->addAccount("carol", "secret-c", "20003");
  const std::string folder = "20001-conv-20003";
  for (int i = 0; i < 60; ++i)
    storeOld(*gateway->store(), folder, "20003", i % 20 == 10 ? 6 * 1024 * 1024 : 10 * 1024, i);
  ASSERT_FALSE(gateway->start());
  BlockingGatewayClient carol;
  ASSERT_NO_FATAL_FAILURE(signIn(carol, *gateway, "carol", "secret-c"));

  auto atCap = chatItem("c-cap", limits.itemBytes - 16);
  while (atCap.ByteSizeLong() < limits.itemBytes) atCap.mutable_content()->push_back('t');
  auto overCap = atCap;
  overCap.mutable_content()->push_back('t');
  const nlohmann::json bigSip = {{"to", "20001"}, {"isInvite", "1"}, {"content", std::string(60 * 1024, 'A')}};
  const nlohmann::json bigNotice = {{"to", "20001"}, {"type", 1001}, {"content", std::string(60 * 1024, 'n')}};
  const struct {
    const char* name;
    wire::FenroPacket packet;
    int code;
  } sends[] = {
      {"an item over the bound", BlockingGatewayClient::syncRequest("20003-conv-20001", "0", {overCap}),
       kCodeItemTooLarge},
      {"an item at the bound", BlockingGatewayClient::syncRequest("20003-conv-20001", "0", {atCap}), kCodeAccepted},
      {"a SIP invitation of 60 KB", packetOf(769, "24", bigSip.dump()), kCodeItemTooLarge},
      {"a notice of 60 KB", packetOf(276, "NT-1", bigNotice.dump()), kCodeItemTooLarge},
  };
  for (const auto& s : sends) {
    SCOPED_TRACE(s.name);
    auto reply = carol.roundTrip(s.packet, 5000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code(), s.code);
    if (s.code == kCodeItemTooLarge) EXPECT_EQ(reply->message(), kItemTooLargeMessage);
  }
  EXPECT_EQ(gateway->folderItems(folder).size(), 61u);
  EXPECT_TRUE(gateway->folderItems("20001-sip-stack").empty());

  BlockingGatewayClient alice;
  ASSERT_NO_FATAL_FAILURE(signIn(alice, *gateway, "alice", "secret-a"));
  size_t received = 0, largest = 0;
  int pages = 0;
  std::string key = "0";
  for (;;) {
    auto reply = alice.roundTrip(BlockingGatewayClient::syncRequest(folder, key), 5000);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->code(), kCodeAccepted);
    largest = std::max(largest, reply->ByteSizeLong());
    wire::SyncResp page;
    ASSERT_TRUE(page.ParseFromString(reply->content()));
    for (const auto& item : page.serverchanges()) EXPECT_LE(item.content().size(), limits.itemBytes);
    received += size_t(page.serverchanges_size());
    key = page.nextkey();
    ++pages;
    ASSERT_LT(pages, 100);
    auto push = alice.await("", 300);
    if (!push) break;
    EXPECT_EQ(push->sort(), 257);
  }
  EXPECT_EQ(received, 58u);
  EXPECT_EQ(key, "61");
  EXPECT_LE(largest, limits.syncReplyBytes + 1024);
  EXPECT_GE(pages, 9);
  // The last sync confirmed everything.
  auto confirm = alice.roundTrip(BlockingGatewayClient::syncRequest(folder, key), 5000);
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(unreadFolders(alice).empty());
  gateway->stop();
}

// Carol sends from two connections at once: the quota is hers, not each
// connection's, and takes exactly its items a minute; bytes a minute and
// what waits for an absent recipient are bounded as well. Each refusal
// says which bound it met, and nothing refused is kept.
TEST(GatewayThreadsTest, QuotasHoldForTheUserOverAllHerConnections) {
  ChannelLimits limits;
  limits.itemsPerMinute = 40;
  limits.bytesPerMinute = 0;
  limits.unreadItemsPerRecipient = 0;
  limits.unreadBytesPerRecipient = 0;
  {
    auto gateway = gatewayWith(limits);
    gateway->addAccount("bob", "secret-b", "20002");
    gateway->addAccount("carol", "secret-c", "20003");
    ASSERT_FALSE(gateway->start());
    BlockingGatewayClient one, two;
    ASSERT_NO_FATAL_FAILURE(signIn(one, *gateway, "carol", "secret-c"));
    ASSERT_NO_FATAL_FAILURE(signIn(two, *gateway, "carol", "secret-c"));
    std::atomic<int> accepted{0}, overQuota{0};
    auto sendFrom = [&](BlockingGatewayClient& client, const std::string& prefix) {
      for (int i = 0; i < 30; ++i) {
        const auto item = chatItem(prefix + std::to_string(i), 100);
        auto reply = client.roundTrip(BlockingGatewayClient::syncRequest("20003-conv-20002", "0", {item}), 5000);
        if (!reply) return;
        if (reply->code() == kCodeAccepted) ++accepted;
        if (reply->code() == kCodeOverQuota && reply->message() == kOverQuotaMessage) ++overQuota;
      }
    };
    std::thread first([&] { sendFrom(one, "a"); });
    std::thread second([&] { sendFrom(two, "b"); });
    first.join();
    second.join();
    EXPECT_EQ(accepted, 40);
    EXPECT_EQ(overQuota, 20);
    EXPECT_EQ(gateway->folderItems("20003-conv-20002").size(), 40u);
    EXPECT_EQ(gateway->folderItems("20002-conv-20003").size(), 40u);
    gateway->stop();
  }
  limits.itemsPerMinute = 0;
  limits.bytesPerMinute = 5 * 41 * 1024;  // five items of 40 KB with their wire fields
  {
    auto gateway = gatewayWith(limits);
    gateway->addAccount("bob", "secret-b", "20002");
    gateway->addAccount("carol", "secret-c", "20003");
    ASSERT_FALSE(gateway->start());
    BlockingGatewayClient carol;
    ASSERT_NO_FATAL_FAILURE(signIn(carol, *gateway, "carol", "secret-c"));
    std::vector<int> codes;
    for (int i = 0; i < 8; ++i) {
      auto reply = carol.roundTrip(
          BlockingGatewayClient::syncRequest("20003-conv-20002", "0", {chatItem("c" + std::to_string(i), 40 * 1024)}),
          5000);
      codes.push_back(reply ? reply->code() : 0);
    }
    EXPECT_EQ(codes, (std::vector<int>{200, 200, 200, 200, 200, 429, 429, 429}));
    gateway->stop();
  }
  limits.bytesPerMinute = 0;
  limits.unreadItemsPerRecipient = 10;
  {
    auto gateway = gatewayWith(limits);
    gateway->addAccount("alice", "secret-a", "20001");
    gateway->addAccount("bob", "secret-b", "20002");
    gateway->addAccount("carol", "secret-c", "20003");
    ASSERT_FALSE(gateway->start());
    BlockingGatewayClient carol, bob;
    ASSERT_NO_FATAL_FAILURE(signIn(carol, *gateway, "carol", "secret-c"));
    ASSERT_NO_FATAL_FAILURE(signIn(bob, *gateway, "bob", "secret-b"));
    auto send = [&](BlockingGatewayClient& client, const std::string& folder, const std::string& index) {
      auto reply = client.roundTrip(BlockingGatewayClient::syncRequest(folder, "0", {chatItem(index, 100)}), 5000);
      return reply ? std::to_string(reply->code()) + (reply->message().empty() ? "" : " " + reply->message()) : "none";
    };
    const std::string waiting = "429 " + std::string(kRecipientBacklogMessage);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(send(carol, "20003-conv-20001", "c" + std::to_string(i)), "200");
    EXPECT_EQ(send(carol, "20003-conv-20001", "c10"), waiting);
    // Bob's items wait beside Carol's: the bound is per sender.
    EXPECT_EQ(send(bob, "20002-conv-20001", "b0"), "200");
    // Once Alice has read them, Carol may write again.
    BlockingGatewayClient alice;
    ASSERT_NO_FATAL_FAILURE(signIn(alice, *gateway, "alice", "secret-a"));
    auto read = alice.roundTrip(BlockingGatewayClient::syncRequest("20001-conv-20003", "0"), 5000);
    ASSERT_TRUE(read);
    wire::SyncResp page;
    ASSERT_TRUE(page.ParseFromString(read->content()));
    EXPECT_EQ(page.serverchanges_size(), 10);
    ASSERT_TRUE(alice.roundTrip(BlockingGatewayClient::syncRequest("20001-conv-20003", page.nextkey()), 5000));
    EXPECT_EQ(send(carol, "20003-conv-20001", "c11"), "200");
    EXPECT_EQ(gateway->folderItems("20001-conv-20003").size(), 11u);
    gateway->stop();
  }
}

// 50,000 notices of a type users may not send, as fast as they go: each is
// answered, and the refusal is logged once for the connection and kind;
// another kind, or another connection, gets one line of its own.
TEST(GatewayThreadsTest, AFloodOfRefusalsIsLoggedOncePerConnectionAndKind) {
  auto gateway = suiteGateway();
  gateway->addAccount("alice", "secret-a", "20001");
  gateway->addAccount("carol", "secret-c", "20003");
  ASSERT_FALSE(gateway->start());
  BlockingGatewayClient carol;
  ASSERT_NO_FATAL_FAILURE(signIn(carol, *gateway, "carol", "secret-c"));
  GatewayLogCapture capture;
  const std::string refused = R"({"to":"20001","type":2,"content":"you are signed out"})";
  constexpr int kBatches = 50, kPerBatch = 1000;
  for (int b = 0; b < kBatches; ++b) {
    base::Data bytes;
    for (int i = 0; i < kPerBatch; ++i) {
      const std::string callbackId = i + 1 == kPerBatch ? "NT-end" + std::to_string(b) : "NT-1";
      const auto frame = framePacket(packetOf(276, callbackId, refused));
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(carol.sendBytes(bytes));
    auto last = carol.await("NT-end" + std::to_string(b), 20000);
    ASSERT_TRUE(last) << "batch " << b;
    EXPECT_EQ(last->code(), kCodeForbidden);
  }
  auto oversized = carol.roundTrip(packetOf(276, "NT-2", std::string(64 * 1024, ' ') + refused), 5000);
  ASSERT_TRUE(oversized);
  EXPECT_EQ(oversized->code(), kCodeItemTooLarge);
  auto refusalLines = [] {
    size_t n = 0;
    for (const auto& line : base::Log::capturedLines()) n += line.find("not logged again") != std::string::npos;
    return n;
  };
  EXPECT_EQ(refusalLines(), 2u);
  BlockingGatewayClient again;
  ASSERT_NO_FATAL_FAILURE(signIn(again, *gateway, "carol", "secret-c"));
  ASSERT_TRUE(again.roundTrip(packetOf(276, "NT-3", refused), 5000));
  EXPECT_EQ(refusalLines(), 3u);
  EXPECT_LT(base::Log::capturedLines().size(), 50u);
  gateway->stop();
}

}  // namespace gateway_threads_test
}  // namespace parlix::service
