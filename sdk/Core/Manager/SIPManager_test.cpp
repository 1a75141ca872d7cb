/*
 * Tests the SIP tunnel with recorded ends first and then over real loopback UDP sockets. Outgoing
 * text goes through signalFor, or arrives as a datagram from the core, and ends in sendSignal;
 * incoming text enters by recvSIPMessage and ends in deliverToCore or at the core's port.
 * RecordingTunnel and DeliveryRecorder replace those ends, while Inbox collects what a real socket
 * receives. The socket tests bind the tunnel and tell it the core's port before they send, and
 * they wait for counts because the work runs on other threads.
 */
#include "sdk/Core/Manager/SIPManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Base64.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/UdpSocket.h"
#include "sdk/Core/Manager/CoreManager.h"

namespace parlix {
namespace sip_manager_test {

base::Data bytesOf(const std::string& s) { return base::Data(s.begin(), s.end()); }

class SIPManagerTest : public ::testing::Test {
 protected:
  // The shared settings are purged first so that an earlier test leaves nothing behind. A clock at
  // 1000 and a time-out of 25 put the missed-call limit at 1000 - 25 = 975.
  void SetUp() override {
    CoreManager::purgeSharedInstance();
    CoreManager::sharedInstance().setServerTime(1000);
    CoreManager::sharedInstance().setMissTimeout(25);
    // The sender filter is null because each case builds its own SIPManager, so no sender exists
    // yet when the observer is added.
    observer_ = base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(SIPManager::kMissCallNotification), nullptr,
        [this](const base::Notification& n) { posted_.push_back(n.userInfo); });
  }
  // The observer's lambda captures the fixture, so it has to go before the fixture does.
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(observer_);
    CoreManager::purgeSharedInstance();
  }

  uint64_t observer_ = 0;
  std::vector<nlohmann::json> posted_;
};

TEST_F(SIPManagerTest, AnInvitationAsOldAsTheMissTimeoutIsAMissedCall) {
  // An invitation stamped 975 is 25 old and counts as missed; one stamped 976 is 24 old and does
  // not. The last three rows are far past the limit, so it is their flag or missing sender that
  // keeps them silent.
  struct Case {
    const char* name;
    nlohmann::json signal;
    int64_t time;
    bool missed;
  } cases[] = {
      {"exactly the time-out old", {{"from", "101"}, {"isInvite", "1"}}, 975, true},
      {"a second younger", {{"from", "101"}, {"isInvite", "1"}}, 976, false},
      {"long ago, numeric uid", {{"from", 101}, {"isInvite", true}}, 10, true},
      {"not an invitation", {{"from", "101"}, {"isInvite", "0"}}, 10, false},
      {"no invitation flag", {{"from", "101"}}, 10, false},
      {"no sender", {{"isInvite", "1"}}, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Notifications pile up in the fixture; without this the second row would still see the one
    // posted by the first.
    posted_.clear();
    SIPManager sip;
    std::string text = c.signal.dump();
    sip.recvSIPMessage(base::Data(text.begin(), text.end()), c.time);
    if (c.missed) {
      ASSERT_EQ(posted_.size(), 1u);
      // Sender and time are expected as text however they came in: the number 101 of the third row
      // has to read "101".
      EXPECT_EQ(posted_[0], (nlohmann::json{{"fromUid", "101"}, {"time", std::to_string(c.time)}}));
    } else {
      EXPECT_TRUE(posted_.empty());
    }
  }
  // Content that is not a JSON object is dropped.
  SIPManager sip;
  sip.recvSIPMessage(base::Data{'x'}, 10);
  sip.recvSIPMessage({}, 10);
  EXPECT_TRUE(posted_.empty());
}

// --- The tunnel's two directions ------------------------------------------------------

constexpr std::string_view kDomain = "sip.parlix.example";

std::string inviteTo(const std::string& callee, const std::string& caller, const std::string& domain) {
  return "INVITE sip:" + callee + "@" + domain + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070\r\nFrom: <sip:" +
         caller + "@" + domain + ">;tag=1\r\nTo: <sip:" + callee + "@" + domain +
         ">\r\nContact: <sip:" + caller + "@10.1.2.3:5070;transport=udp>\r\nContent-Length: 0\r\n\r\n";
}

// A response repeats the From and To of the request it answers, so the side that rings stands in
// To. There is no Contact, hence nothing for the tunnel to rewrite on delivery.
std::string ringingFrom(const std::string& callee, const std::string& caller) {
  return "SIP/2.0 180 Ringing\r\nFrom: <sip:" + caller + "@sip.parlix.example>;tag=1\r\nTo: <sip:" + callee +
         "@sip.parlix.example>;tag=2\r\nContent-Length: 0\r\n\r\n";
}

std::string b64(const std::string& s) { return base::base64::encode(base::ByteView(s)); }

// A tunnel of the signed-in user 101 that keeps the signals it would write.
class RecordingTunnel : public SIPManager {
 public:
  // settings_ has a default member initializer, so it exists before this body runs although it is
  // declared further down. It is a CoreManager of its own, which leaves the shared one alone.
  RecordingTunnel() {
    settings_->setUserId("101");
    settings_->setServerTime(1000);
    setCoreManager(settings_);
    setSipDomain(std::string(kDomain));
  }
  // Returns a copy made under the lock, since sendSignal may append from a queue's thread while a
  // test reads.
  std::vector<std::string> signals() const {
    std::lock_guard lock(mutex_);
    return signals_;
  }
  std::shared_ptr<CoreManager> settings_ = std::make_shared<CoreManager>("udid");

 protected:
  void sendSignal(const std::string& signal) override {
    std::lock_guard lock(mutex_);
    signals_.push_back(signal);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> signals_;
};

// The rows share one tunnel and depend on their order: the third names 101 on both sides, so its
// peer has to come from the rows before it, which left 123.
TEST(SIPTunnelTest, EachSipTextBecomesOneSignalNamingItsPeer) {
  base::test::ScopedSandbox sandbox;
  base::UserDefaults::standard().setObject(base::PlistValue(std::string("room-key")), SIPManager::kRoomKeyDefault);
  RecordingTunnel tunnel;
  struct Case {
    const char* name;
    std::string sip;
    std::string to;  // JSON of "to"
    const char* invite;
    int conference;
  } cases[] = {
      {"own invitation", inviteTo("123", "101", "sip.parlix.example"), R"("123")", "1", 0},
      {"ringing to the peer's invitation", ringingFrom("101", "123"), R"("123")", "0", 0},
      {"both users are the signed-in one: last peer", ringingFrom("101", "101"), R"("123")", "0", 0},
      {"a To without angle brackets, as the core writes it",
       "INVITE sip:126@sip.parlix.example SIP/2.0\r\nFrom: <sip:101@sip.parlix.example>;tag=1\r\n"
       "To: sip:126@sip.parlix.example\r\nContact: <sip:127.0.0.1:5070;transport=udp>\r\n\r\n",
       R"("126")", "1", 0},
      {"the domain's dots are not wildcards", inviteTo("124", "101", "sipXparlix.example"), R"("124")", "0", 0},
      {"room call", inviteTo("5001", "101", "www.sip.parlix.example"), R"({"id":"5001","key":"room-key"})", "0",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string signal = tunnel.signalFor(c.sip);
    // Compared as text and not parsed, so the order of the fields and their types are checked too:
    // isInvite is a string, isconference a bare number.
    EXPECT_EQ(signal, R"({"from":"101","to":)" + c.to + R"(,"isInvite":")" + c.invite +
                          R"(","isconference":)" + std::to_string(c.conference) + R"(,"content":")" + b64(c.sip) +
                          R"("})");
  }
}

// Keeps what would go to the core instead of sending it.
class DeliveryRecorder : public RecordingTunnel {
 public:
  std::vector<size_t> deliveredSizes;

 protected:
  // Not locked: the tests using it call recvSIPMessage on their own thread and expect the delivery
  // within that call.
  void deliverToCore(const std::string& text) override { deliveredSizes.push_back(text.size()); }
};

TEST(SIPTunnelTest, ATextOfUpTo64KiBIsDeliveredAndALargerOneDropped) {
  DeliveryRecorder tunnel;
  std::string invite = inviteTo("101", "123", "sip.parlix.example");
  for (size_t size : {SIPManager::kMaxSipText, SIPManager::kMaxSipText + 1}) {
    // Spaces after the closing empty line bring the text to the exact size while the headers stay
    // valid. The subtraction is unsigned, so the limit has to exceed the length of the invitation.
    const std::string padded = invite + std::string(size - invite.size(), ' ');
    const std::string signal = nlohmann::json{{"from", "123"}, {"content", b64(padded)}}.dump();
    tunnel.recvSIPMessage(base::Data(signal.begin(), signal.end()), 1000);
  }
  // Only the first went on (a little shorter: its Contact now names the tunnel).
  ASSERT_EQ(tunnel.deliveredSizes.size(), 1u);
  EXPECT_GT(tunnel.deliveredSizes[0], SIPManager::kMaxSipText - 16);
}

// A peer's keep-alive (line ends only) is dropped without a word above the
// verbose level: it comes every 30 s for a whole call.
TEST(SIPTunnelTest, AKeepAliveOfAPeerIsDroppedQuietly) {
  DeliveryRecorder tunnel;
  // Capturing starts after the tunnel is built, so lines logged by its construction do not count.
  base::Log::addCaptureSink();
  base::Log::clearCaptured();
  for (const char* keepAlive : {"\r\n\r\n", "\r\n", "\n"}) {
    const std::string signal = nlohmann::json{{"from", "123"}, {"content", b64(keepAlive)}}.dump();
    tunnel.recvSIPMessage(base::Data(signal.begin(), signal.end()), 1000);
  }
  const auto lines = base::Log::capturedLines();
  base::Log::removeCaptureSink();
  EXPECT_TRUE(tunnel.deliveredSizes.empty());
  EXPECT_TRUE(lines.empty()) << lines.front();
}

// Waits on real threads for what a UDP socket receives.
class Inbox {
 public:
  // Text and port are added under one lock, which keeps the same index in both lists for the same
  // datagram.
  void add(std::string text, uint16_t port) {
    std::lock_guard lock(mutex_);
    texts_.push_back(std::move(text));
    ports_.push_back(port);
    cv_.notify_all();
  }
  // Datagrams that came before the call count as well, since the condition is tested before the
  // first sleep. More than count also succeeds, so a test that minds extras checks the size
  // afterwards.
  bool waitFor(size_t count, double seconds = 5) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return texts_.size() >= count; });
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::vector<uint16_t> ports() const {
    std::lock_guard lock(mutex_);
    return ports_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
  std::vector<uint16_t> ports_;
};

// Port 0 lets the system choose a free port, read back through localPort. The handler refers to
// the inbox, so the inbox has to outlive the socket.
std::shared_ptr<net::UdpSocket> listening(Inbox& inbox) {
  auto socket = net::UdpSocket::make(base::SerialQueue::make("sipCore"));
  EXPECT_FALSE(socket->bind("127.0.0.1", 0));
  socket->onReceive([&inbox](base::Data d, std::string, uint16_t port) {
    inbox.add(std::string(d.begin(), d.end()), port);
  });
  return socket;
}

// Real sockets and queues: a core's datagrams leave as signals and signals
// from the gateway arrive at the core's port, from the tunnel's.
class SIPTunnelThreadsTest : public ::testing::Test {
 protected:
  // The core's port is known once its socket is bound, so it is given to the tunnel last.
  void SetUp() override {
    ASSERT_TRUE(tunnel_->bindTunnel());
    core_ = listening(coreInbox_);
    tunnel_->setMediaPort(core_->localPort());
  }
  void TearDown() override { core_->close(); }

  // The default time equals the tunnel's clock of 1000, so such a signal has no age and cannot
  // count as missed.
  void signalFromGateway(const nlohmann::json& signal, int64_t time = 1000) {
    const std::string text = signal.dump();
    tunnel_->recvSIPMessage(base::Data(text.begin(), text.end()), time);
  }
  // Polls up to 500 times 10 ms, about five seconds; the last line decides again, so a signal that
  // arrives during the final sleep still counts.
  bool waitForSignals(size_t count) {
    for (int i = 0; i < 500 && tunnel_->signals().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return tunnel_->signals().size() >= count;
  }

  std::shared_ptr<RecordingTunnel> tunnel_ = std::make_shared<RecordingTunnel>();
  Inbox coreInbox_;
  std::shared_ptr<net::UdpSocket> core_;
};

TEST_F(SIPTunnelThreadsTest, DatagramsOfTheCoreLeaveInOrderAndStrangersAreIgnored) {
  Inbox unused;
  auto stranger = listening(unused);
  const uint16_t port = uint16_t(tunnel_->yondaPort());
  // The stranger's text and the bytes that are not UTF-8 go first: if either got through, the list
  // of peers would no longer be just the three expected.
  stranger->sendTo(bytesOf(inviteTo("999", "101", "sip.parlix.example")), "127.0.0.1", port);
  core_->sendTo(base::Data{0xff, 0xfe, 0x00}, "127.0.0.1", port);  // not UTF-8
  for (const char* uid : {"123", "124", "125"}) core_->sendTo(bytesOf(inviteTo(uid, "101", "sip.parlix.example")), "127.0.0.1", port);
  ASSERT_TRUE(waitForSignals(3));
  // The wait ends at three signals; the pause gives an unwanted fourth one time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> peers;
  for (const auto& s : tunnel_->signals()) peers.push_back(nlohmann::json::parse(s)["to"].get<std::string>());
  EXPECT_EQ(peers, (std::vector<std::string>{"123", "124", "125"}));
  stranger->close();
}

// The core's keep-alives are for a NAT binding the tunnel does not have:
// they go nowhere, and the text after them goes on as usual.
TEST_F(SIPTunnelThreadsTest, KeepAlivesOfTheCoreAreNotSent) {
  const uint16_t port = uint16_t(tunnel_->yondaPort());
  core_->sendTo(bytesOf("\r\n\r\n"), "127.0.0.1", port);
  core_->sendTo(bytesOf(inviteTo("123", "101", "sip.parlix.example")), "127.0.0.1", port);
  ASSERT_TRUE(waitForSignals(1));
  const auto signals = tunnel_->signals();
  EXPECT_EQ(nlohmann::json::parse(signals.front())["to"], "123") << signals.front();
}

// The tunnel is the core's registrar: a REGISTER is answered at once, back
// to the core's port, and never leaves as a signal.
TEST_F(SIPTunnelThreadsTest, TheTunnelAnswersTheCoresRegistrationItself) {
  const uint16_t port = uint16_t(tunnel_->yondaPort());
  const std::string registration =
      "REGISTER sip:sip.parlix.example SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK.1;rport\r\n"
      "From: <sip:101@sip.parlix.example>;tag=a1\r\nTo: sip:101@sip.parlix.example\r\n"
      "CSeq: 20 REGISTER\r\nCall-ID: reg-1\r\nMax-Forwards: 70\r\n"
      "Contact: <sip:101@127.0.0.1:5070;transport=udp>\r\nExpires: 600\r\nContent-Length: 0\r\n\r\n";
  core_->sendTo(bytesOf(registration), "127.0.0.1", port);
  ASSERT_TRUE(coreInbox_.waitFor(1));
  const std::string answer = coreInbox_.texts().front();
  EXPECT_TRUE(answer.starts_with("SIP/2.0 200 OK\r\n")) << answer;
  // The expected To line stops after "tag=" because the registrar adds a tag of its own whose text
  // is not fixed. The other lines have to come back as the core sent them.
  for (const char* line : {"Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK.1;rport\r\n",
                           "From: <sip:101@sip.parlix.example>;tag=a1\r\n", "To: sip:101@sip.parlix.example;tag=",
                           "CSeq: 20 REGISTER\r\n", "Call-ID: reg-1\r\n",
                           "Contact: <sip:101@127.0.0.1:5070;transport=udp>\r\n", "Expires: 600\r\n"})
    EXPECT_NE(answer.find(line), std::string::npos) << line << " in " << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
  // What the core sends next leaves as the first signal.
  core_->sendTo(bytesOf(inviteTo("123", "101", "sip.parlix.example")), "127.0.0.1", port);
  ASSERT_TRUE(waitForSignals(1));
  EXPECT_EQ(nlohmann::json::parse(tunnel_->signals().front())["to"], "123");
}

TEST_F(SIPTunnelThreadsTest, OnlySipTextsOfTheNamedSenderReachTheCore) {
  const std::string invite = inviteTo("101", "123", "sip.parlix.example");
  // Each row is to be dropped for one reason. In the first, the signal says 124 while the text's
  // From says 123; in the fifth, the padding alone already fills kMaxSipText.
  struct Case {
    const char* name;
    nlohmann::json signal;
    int64_t time;
  } dropped[] = {
      {"another user's text", {{"from", "124"}, {"content", b64(invite)}}, 1000},
      {"not base64", {{"from", "123"}, {"content", "%%%"}}, 1000},
      {"not SIP", {{"from", "123"}, {"content", b64("hello there")}}, 1000},
      {"not UTF-8", {{"from", "123"}, {"content", b64("SIP/2.0 200 OK\r\n\xff\r\n")}}, 1000},
      {"too large", {{"from", "123"}, {"content", b64(invite + std::string(SIPManager::kMaxSipText, ' '))}}, 1000},
      {"missed invitation", {{"from", "123"}, {"isInvite", "1"}, {"content", b64(invite)}}, 975},
  };
  for (const auto& c : dropped) signalFromGateway(c.signal, c.time);
  // The two good signals go last, so a row delivered by mistake would raise the count checked
  // below.
  signalFromGateway({{"from", "123"}, {"isInvite", "1"}, {"content", b64(invite)}});
  // The sender is a number here and has to match the 123 in the To of the response, where its
  // sender stands.
  signalFromGateway({{"from", 123}, {"content", b64(ringingFrom("123", "101"))}});
  ASSERT_TRUE(coreInbox_.waitFor(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto texts = coreInbox_.texts();
  ASSERT_EQ(texts.size(), 2u);
  // The Contact points at the tunnel, so in-dialog requests come back through it.
  const std::string port = std::to_string(tunnel_->yondaPort());
  std::string expected = invite;
  expected.replace(expected.find("10.1.2.3:5070"), std::string("10.1.2.3:5070").size(), "127.0.0.1:" + port);
  EXPECT_EQ(texts[0], expected);
  EXPECT_EQ(texts[1], ringingFrom("123", "101"));
  EXPECT_EQ(coreInbox_.ports(), (std::vector<uint16_t>(2, uint16_t(tunnel_->yondaPort()))));
}

TEST(SIPTunnelPortsTest, AFirstPortGivesThatPortThenOneAndThreeAbove) {
  // Ports this test holds, to see which the tunnel skips.
  auto hold = [](uint16_t port) {
    auto socket = net::UdpSocket::make(base::SerialQueue::make("held"));
    // bind gives back an error, so a true value means the port could not be taken.
    return socket->bind("127.0.0.1", port) ? nullptr : socket;
  };
  // The three ports the tunnel may take stay held between cases: on a busy
  // machine another process takes a free port next to ours at any moment.
  const int offsets[] = {0, 1, 3};
  uint16_t first = 0;
  // reserved[i] belongs to the port first + offsets[i]; a set is kept just when all three sockets
  // were bound, so the positions agree.
  std::vector<std::shared_ptr<net::UdpSocket>> reserved;
  for (int attempt = 0; attempt < 20 && reserved.empty(); ++attempt) {
    std::shared_ptr<net::UdpSocket> probe = hold(0);
    ASSERT_TRUE(probe);
    first = probe->localPort();
    std::vector<std::shared_ptr<net::UdpSocket>> three = {probe};
    for (int offset : {1, 3}) {
      // Near the top there is no third port: 65533 + 3 = 65536 does not fit, so the attempt ends
      // short and another is made.
      if (first + offset > 65535) break;
      if (auto s = hold(uint16_t(first + offset))) three.push_back(s);
    }
    if (three.size() == 3) {
      reserved = std::move(three);
    } else {
      for (auto& s : three) s->close();
    }
  }
  if (reserved.empty()) GTEST_SKIP() << "no three free ports at 0, 1 and 3 above one another";
  struct Case {
    const char* name;
    std::vector<int> held;  // offsets from the first port
    int bound;              // offset, or -1 for no bind
  } cases[] = {
      {"first free", {}, 0},
      {"first taken", {0}, 1},
      {"first two taken: the fourth, never the third", {0, 1}, 3},
      {"all three taken", {0, 1, 3}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Frees the ports this row does not hold. For the row {0} the ports 1 and 3 above the first
    // are released and the first stays taken, so the tunnel should get the one above it.
    for (size_t i = 0; i < reserved.size(); ++i) {
      if (std::find(c.held.begin(), c.held.end(), offsets[i]) != c.held.end()) continue;
      reserved[i]->close();
      reserved[i] = nullptr;
    }
    {
      // The inner scope ends the tunnel here, as its port must be free again before the loop below
      // takes it back.
      auto sip = std::make_shared<SIPManager>();
      EXPECT_EQ(sip->bindTunnel(first), c.bound >= 0);
      EXPECT_EQ(sip->yondaPort(), c.bound >= 0 ? first + c.bound : 0);
    }
    for (size_t i = 0; i < reserved.size(); ++i) {
      if (!reserved[i] && !(reserved[i] = hold(uint16_t(first + offsets[i])))) {
        GTEST_SKIP() << "port " << first + offsets[i] << " was taken elsewhere";
      }
    }
  }
  for (auto& s : reserved) s->close();
  // One past the highest port: cut down to 16 bits it would become 0, which asks for any free
  // port, so it has to be refused.
  auto tooHigh = std::make_shared<SIPManager>();
  EXPECT_FALSE(tooHigh->bindTunnel(65536));
}

}  // namespace sip_manager_test
}  // namespace parlix
