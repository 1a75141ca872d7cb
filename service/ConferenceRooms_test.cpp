#include "service/ConferenceRooms.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

#include "platform/base/Base64.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/IoThread.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/test/RawChannel.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace conference_rooms_test {

using wire::FenroPacket;

// The room's call as the gateway drives it: what it was told, as lines.
class RecordingEndpoint : public ConferenceEndpoint {
 public:
  void fromUser(const std::string& roomId, const std::string& uid, const std::string& sipText) override {
    note("text " + uid + " " + sipText.substr(0, sipText.find(' ')));
  }
  void setMuted(const std::string& roomId, const std::string& uid, bool muted) override {
    note((muted ? "mute " : "unmute ") + uid);
  }
  void hangUp(const std::string& roomId, const std::string& uid) override { note("hang up " + uid); }
  void endRoom(const std::string& roomId) override { note("end " + roomId); }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  void note(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Conference rooms through the gateway, as clients use them: commands on
// sort 772 "26", the call legs' SIP texts on sort 769 "24".
class ConferenceRoomsTest : public ::testing::Test {
 protected:
  void start(ConferenceRoomOptions rooms = {}) {
    GatewayOptions options;
    options.privateKeyPem = test::suitePrivateKey();
    options.conference = rooms;
    gateway_ = Gateway::make(options);
    gateway_->setConferenceEndpoint(endpoint_);
    const char* names[] = {"alice", "bob", "carol", "dave"};
    for (int i = 0; i < 4; ++i) gateway_->addAccount(names[i], "pw", std::to_string(101 + i));
    // Dave is no member of the group.
    gateway_->addGroup("77", {"101", "102", "103"});
    gateway_->addGroup("88", {"104"});
    auto error = gateway_->start();
    ASSERT_FALSE(error) << error->description;
    for (const char* name : names) clients_[name] = signIn(name);
  }

  void TearDown() override {
    clients_.clear();
    channel_.clear();
    if (gateway_) gateway_->stop();
    gateway_.reset();
    net::IoThread::runSync([] {});
  }

  std::shared_ptr<test::RawClient> signIn(const std::string& user) {
    auto client = channel_.connect(gateway_->port());
    auto credential = CredentialCipher::encrypt("pw", gateway_->publicKeyPem());
    auto hs = test::handshakeWith({{"Authorization", credential.value_or("")},
                                   {"X-WVersion", "3.8.18-2.4.0-device-model-fenro"},
                                   {"X-Client-ID", "1-1-test"}},
                                  user);
    FenroPacket reply = channel_.roundTrip(*client, test::rawRequest(1, "01", hs.SerializeAsString()));
    EXPECT_EQ(reply.code(), kCodeAccepted) << user;
    return client;
  }

  // Replies and pushes share the callback id: a reply is the one with a code.
  nlohmann::json command(const std::string& user, const nlohmann::json& body) {
    auto& client = *clients_.at(user);
    test::RawChannel::send(client, test::rawRequest(772, "26", body.dump()));
    std::optional<FenroPacket> reply;
    EXPECT_TRUE(env_.runUntil(
        [&] {
          reply = client.take([](const FenroPacket& p) { return p.callbackid() == "26" && p.code() != 0; });
          return reply.has_value();
        },
        5.0));
    return reply ? nlohmann::json::parse(reply->content(), nullptr, false) : nlohmann::json();
  }

  // Alice's room in group 77 with these members invited.
  void openRoom(const std::vector<std::string>& invitees) {
    auto opened = command("alice", {{"cmd", 1}, {"groupid", "77"}});
    ASSERT_EQ(opened["code"], "200");
    room_ = opened["roomid"];
    key_ = opened["key"];
    ASSERT_EQ(command("alice", {{"cmd", 2}, {"users", invitees}, {"groupid", "77"}, {"roomid", room_},
                                {"key", key_}})["code"],
              "200");
    takeAll();
  }

  // A call leg's SIP text to the room; the acknowledgement's content.
  std::string sip(const std::string& user, const std::string& text, const std::string& key) {
    nlohmann::json signal = {{"from", "0"},
                             {"to", {{"id", room_}, {"key", key}}},
                             {"isInvite", "0"},
                             {"isconference", 1},
                             {"content", base::base64::encode(base::ByteView(text))}};
    FenroPacket ack = channel_.roundTrip(*clients_.at(user), test::rawRequest(769, "24", signal.dump()));
    EXPECT_EQ(ack.code(), kCodeAccepted);
    return ack.content();
  }
  std::string sip(const std::string& user, const std::string& text) { return sip(user, text, key_); }

  std::string invite() const { return "INVITE sip:" + room_ + "@www.parlix.test SIP/2.0\r\nCSeq: 1 INVITE\r\n\r\n"; }
  std::string bye() const { return "BYE sip:" + room_ + "@www.parlix.test SIP/2.0\r\nCSeq: 2 BYE\r\n\r\n"; }

  // The conference pushes each user got since the last call, as
  // "type from users" lines ("3 101" for an invitation).
  std::map<std::string, std::vector<std::string>> takeAll() {
    env_.runUntil([] { return false; }, 0.15);
    std::map<std::string, std::vector<std::string>> out;
    for (auto& [name, client] : clients_) {
      while (auto p = client->take([](const FenroPacket& p) { return p.sort() == 772 && p.code() == 0; })) {
        auto body = nlohmann::json::parse(p->content());
        std::string line = body["cmd"] == 8 ? std::to_string(body["type"].get<int>()) : "invitation";
        line += " " + body.value("from", std::string());
        for (const auto& u : body.value("users", nlohmann::json::array())) line += " " + u.get<std::string>();
        if (body.contains("intime")) line += " in " + std::to_string(body["intime"].get<int>());
        out[name].push_back(line);
      }
    }
    return out;
  }

  base::test::TaskEnvironment env_;
  base::QueuePtr clientQueue_ = base::SerialQueue::make("conferenceClient");
  test::RawChannel channel_{env_, clientQueue_};
  std::shared_ptr<Gateway> gateway_;
  std::shared_ptr<RecordingEndpoint> endpoint_ = std::make_shared<RecordingEndpoint>();
  std::map<std::string, std::shared_ptr<test::RawClient>> clients_;
  std::string room_, key_;
};

TEST_F(ConferenceRoomsTest, CommandsOutsideTheirRightsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openRoom({"102"}));
  EXPECT_TRUE(!room_.empty() && room_.find_first_not_of("0123456789") == std::string::npos) << room_;
  EXPECT_EQ(key_.size(), 32u);
  const std::string guessed = "key-" + room_;
  struct Case {
    const char* name;
    const char* user;
    nlohmann::json body;
    const char* code;
  } cases[] = {
      {"a stranger opens a room for the group", "dave", {{"cmd", 1}, {"groupid", "77"}}, "403"},
      {"a room for no group", "alice", {{"cmd", 1}, {"groupid", ""}}, "403"},
      {"a stranger lists the room", "dave", {{"cmd", 7}, {"roomid", room_}, {"groupid", "77"}}, "403"},
      {"a group member outside the room lists it", "carol", {{"cmd", 7}, {"roomid", room_}}, "403"},
      {"an unknown room", "alice", {{"cmd", 7}, {"roomid", room_ + "0"}}, "404"},
      {"a guessed key", "bob", {{"cmd", 2}, {"users", {"103"}}, {"roomid", room_}, {"key", guessed}}, "404"},
      {"no key", "bob", {{"cmd", 2}, {"users", {"103"}}, {"roomid", room_}}, "404"},
      {"a stranger with the key", "dave", {{"cmd", 2}, {"users", {"104"}}, {"roomid", room_}, {"key", key_}}, "403"},
      {"a member kicks", "bob", {{"cmd", 4}, {"users", {"103"}}, {"roomid", room_}}, "403"},
      {"a member mutes", "bob", {{"cmd", 5}, {"users", {"103"}}, {"roomid", room_}}, "403"},
      {"a member unmutes", "bob", {{"cmd", 6}, {"users", {"102"}}, {"roomid", room_}}, "403"},
      {"the creator lists", "alice", {{"cmd", 7}, {"roomid", room_}}, "200"},
      {"an invitee invites", "bob", {{"cmd", 2}, {"users", {"103"}}, {"roomid", room_}, {"key", key_}}, "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(command(c.user, c.body)["code"], c.code);
  }
  // Nobody was kicked or muted by the refused commands.
  EXPECT_EQ(command("carol", {{"cmd", 7}, {"roomid", room_}})["users"], (nlohmann::json{"101", "102", "103"}));
  EXPECT_TRUE(gateway_->conferenceMuted(room_).empty());

  // Only members of the room's group are invited.
  EXPECT_EQ(command("alice", {{"cmd", 2}, {"users", {"104", "103"}}, {"roomid", room_}, {"key", key_}})["code"],
            "200");
  auto pushes = takeAll();
  EXPECT_EQ(pushes["carol"], (std::vector<std::string>{"invitation 102", "invitation 101"}));
  EXPECT_TRUE(pushes["dave"].empty());
  EXPECT_EQ(command("alice", {{"cmd", 7}, {"roomid", room_}})["users"], (nlohmann::json{"101", "102", "103"}));
}

TEST_F(ConferenceRoomsTest, MembersPresentHearJoinsMutesKicksAndLeaves) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openRoom({"102", "103"}));
  EXPECT_EQ(sip("alice", invite()), "");
  EXPECT_EQ(sip("bob", invite()), "");
  // A leg with the wrong key, or from outside the room, reaches no call.
  sip("carol", invite(), "key-" + room_);
  sip("dave", invite());
  EXPECT_EQ(endpoint_->take(), (std::vector<std::string>{"text 101 INVITE", "text 102 INVITE"}));
  // An INVITE alone is no join: the leg must connect.
  EXPECT_TRUE(takeAll()["alice"].empty());
  EXPECT_TRUE(gateway_->conferencePresent(room_).empty());
  gateway_->conferenceLegConnected(room_, "101");
  gateway_->conferenceLegConnected(room_, "102");
  gateway_->conferenceLegConnected(room_, "102");  // no second join
  gateway_->conferenceLegConnected(room_, "104");  // not in the room
  auto pushes = takeAll();
  // A join lists everyone in the call.
  EXPECT_EQ(pushes["alice"], (std::vector<std::string>{"1 101 101", "1 102 101 102"}));
  EXPECT_EQ(pushes["bob"], (std::vector<std::string>{"1 102 101 102"}));
  EXPECT_TRUE(pushes["carol"].empty() && pushes["dave"].empty());
  EXPECT_EQ(gateway_->conferencePresent(room_), (std::set<std::string>{"101", "102"}));

  // Carol was invited but is not in the call: she hears of her own kick only.
  // Each change reaches the call too.
  struct Step {
    int cmd;
    const char* target;
    std::vector<std::string> alice, bob, carol, call;
  } steps[] = {
      {5, "102", {"2 101 102"}, {"2 101 102"}, {}, {"mute 102"}},
      {6, "102", {"3 101 102"}, {"3 101 102"}, {}, {"unmute 102"}},
      {5, "104", {}, {}, {}, {}},  // not in the room: nothing happens
      {4, "101", {}, {}, {}, {}},  // the creator is not kicked
      {4, "103", {"4 101 103"}, {"4 101 103"}, {"4 101 103"}, {"hang up 103"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.cmd) + " " + s.target);
    auto reply = command("alice", {{"cmd", s.cmd}, {"users", {s.target}}, {"roomid", room_}});
    EXPECT_EQ(reply["code"], "200");
    pushes = takeAll();
    EXPECT_EQ(pushes["alice"], s.alice);
    EXPECT_EQ(pushes["bob"], s.bob);
    EXPECT_EQ(pushes["carol"], s.carol);
    EXPECT_EQ(endpoint_->take(), s.call);
  }
  command("alice", {{"cmd", 5}, {"users", {"102"}}, {"roomid", room_}});
  EXPECT_EQ(gateway_->conferenceMuted(room_), (std::set<std::string>{"102"}));
  // The kicked are out of the room: no list, no way back in.
  EXPECT_EQ(command("carol", {{"cmd", 7}, {"roomid", room_}})["code"], "403");
  endpoint_->take();
  sip("carol", invite());
  EXPECT_TRUE(endpoint_->take().empty());
  gateway_->conferenceLegConnected(room_, "103");
  EXPECT_EQ(gateway_->conferencePresent(room_), (std::set<std::string>{"101", "102"}));

  // Bob's leg ends; Alice is told, once.
  takeAll();
  sip("bob", bye());
  EXPECT_EQ(endpoint_->take(), (std::vector<std::string>{"text 102 BYE"}));
  gateway_->conferenceLegEnded(room_, "102");
  gateway_->conferenceLegEnded(room_, "102");
  pushes = takeAll();
  EXPECT_EQ(pushes["alice"], (std::vector<std::string>{"5 102 102"}));
  EXPECT_TRUE(pushes["bob"].empty());
  EXPECT_EQ(gateway_->conferencePresent(room_), (std::set<std::string>{"101"}));

  // A kicked leg in the call is hung up and leaves no second notice.
  gateway_->conferenceLegConnected(room_, "102");
  takeAll();
  command("alice", {{"cmd", 4}, {"users", {"102"}}, {"roomid", room_}});
  EXPECT_EQ(endpoint_->take(), (std::vector<std::string>{"hang up 102"}));
  gateway_->conferenceLegEnded(room_, "102");
  pushes = takeAll();
  EXPECT_EQ(pushes["alice"], (std::vector<std::string>{"4 101 102"}));
  EXPECT_EQ(pushes["bob"], (std::vector<std::string>{"4 101 102"}));
}

TEST_F(ConferenceRoomsTest, TheRoomSpeaksToALegAsItself) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openRoom({"102"}));
  const std::string text = "SIP/2.0 200 OK\r\nTo: <sip:" + room_ + "@www.parlix.test>\r\n\r\n";
  gateway_->conferenceText(room_, "102", text);
  FenroPacket told = channel_.await(*clients_.at("bob"), "");
  EXPECT_EQ(told.sort(), 769);
  auto signal = nlohmann::json::parse(told.content(), nullptr, false);
  EXPECT_EQ(signal["from"], room_);
  EXPECT_EQ(signal["isconference"], 1);
  auto bytes = base::base64::decode(signal.value("content", std::string()));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);
  EXPECT_FALSE(clients_.at("alice")->take([](const FenroPacket& p) { return p.sort() == 769; }));
}

TEST_F(ConferenceRoomsTest, ARoomWarnsThenEndsAfterItsLength) {
  ASSERT_NO_FATAL_FAILURE(start({.length = 20, .warning = 5}));
  ASSERT_NO_FATAL_FAILURE(openRoom({"102", "103"}));
  gateway_->conferenceLegConnected(room_, "101");
  gateway_->conferenceLegConnected(room_, "102");
  takeAll();

  env_.advance(14);
  EXPECT_TRUE(takeAll()["alice"].empty());
  auto opened = command("alice", {{"cmd", 1}, {"groupid", "77"}});
  EXPECT_EQ(std::stoll(opened["endtime"].get<std::string>()) - std::stoll(opened["starttime"].get<std::string>()),
            20);
  env_.advance(1);
  auto pushes = takeAll();
  EXPECT_EQ(pushes["alice"], (std::vector<std::string>{"6  in 5"}));
  EXPECT_EQ(pushes["bob"], (std::vector<std::string>{"6  in 5"}));
  EXPECT_TRUE(pushes["carol"].empty()) << "not in the call";
  EXPECT_EQ(command("alice", {{"cmd", 7}, {"roomid", room_}})["code"], "200");

  env_.advance(5);
  // Those in the call are told at once, on the tunnel's acknowledgement.
  const nlohmann::json expired = {{"room", {{"id", room_}, {"key", key_}}}};
  for (const char* user : {"alice", "bob"}) {
    SCOPED_TRACE(user);
    FenroPacket told = channel_.await(*clients_.at(user), "24");
    EXPECT_EQ(told.sort(), 769);
    EXPECT_EQ(nlohmann::json::parse(told.content(), nullptr, false), expired);
  }
  EXPECT_FALSE(clients_.at("carol")->take([](const FenroPacket& p) { return p.callbackid() == "24"; }));
  // The call ends every leg; they leave no notices after the end.
  EXPECT_EQ(endpoint_->take(), (std::vector<std::string>{"end " + room_}));
  gateway_->conferenceLegEnded(room_, "102");
  EXPECT_TRUE(takeAll()["alice"].empty());
  EXPECT_EQ(command("alice", {{"cmd", 7}, {"roomid", room_}})["code"], "404");
  // Each user hears of the end once: those told at the end not again, a
  // member out of the call on its first later text to the room, and only
  // with the room's key.
  EXPECT_EQ(sip("bob", bye()), "");
  EXPECT_EQ(sip("carol", bye(), "key-" + room_), "");
  EXPECT_EQ(nlohmann::json::parse(sip("carol", bye())), expired);
  EXPECT_EQ(sip("carol", bye()), "");
  EXPECT_EQ(sip("dave", bye(), "key-" + room_), "");
  EXPECT_TRUE(endpoint_->take().empty());
  // The other room goes on.
  EXPECT_EQ(command("alice", {{"cmd", 7}, {"roomid", opened["roomid"]}})["code"], "200");
}

}  // namespace conference_rooms_test
}  // namespace parlix::service
