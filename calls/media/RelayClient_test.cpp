/*
 * Tests server name parsing, the SDP edits and both relay exchanges. The text tests build SIP
 * messages from one sample SDP and read the results back. The exchange tests run the real client
 * over loopback UDP against a relay on its own thread, whose answers are scripted by request
 * index, and then inspect the requests and sender addresses it recorded.
 */
#include "calls/media/RelayClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/RelayMessage.h"

namespace parlix {
namespace relay_client_test {

using relay::ServerName;

// The refused texts cover an empty name, an empty host, an empty, zero, too large or partly
// numeric port, a missing bracket, and text after the bracket without a colon.
TEST(RelayClientTest, ServerTextsGiveHostAndPortWithTheDefaultPort) {
  const struct {
    const char* text;
    std::optional<ServerName> expected;
  } cases[] = {
      {"relay.example", ServerName{"relay.example", 3478}},
      {"relay.example:4000", ServerName{"relay.example", 4000}},
      {"10.0.0.1:65535", ServerName{"10.0.0.1", 65535}},
      {"[::1]", ServerName{"::1", 3478}},
      {"[fd00::2]:5000", ServerName{"fd00::2", 5000}},
      {"", std::nullopt},
      {":4000", std::nullopt},
      {"relay.example:", std::nullopt},
      {"relay.example:0", std::nullopt},
      {"relay.example:70000", std::nullopt},
      {"relay.example:40x", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]5000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(relay::parseServer(c.text), c.expected) << c.text;
}

const std::string kSdp =
    "v=0\r\n"
    "o=101 1 1 IN IP4 192.0.2.2\r\n"
    "s=Talk\r\n"
    "c=IN IP4 192.0.2.2\r\n"
    "t=0 0\r\n"
    "m=audio 7078 RTP/AVP 96 0\r\n"
    "a=rtpmap:96 opus/48000/2\r\n";

// The header's spelling can be chosen, so the rewrite can be tried with other forms of
// Content-Length.
std::string invite(const std::string& body, const std::string& lengthHeader = "Content-Length") {
  return "INVITE sip:102@sip.parlix.example SIP/2.0\r\n"
         "Call-ID: abc\r\n"
         "Content-Type: application/sdp\r\n" +
         lengthHeader + ": " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The number starts 16 characters on, the length of "Content-Length: ". Only the full spelling is
// found, so a rewritten short or lower-case header must come out in that form.
size_t declaredLength(const std::string& text) {
  const size_t at = text.find("Content-Length: ");
  return at == std::string::npos ? std::string::npos : std::stoul(text.substr(at + 16));
}

TEST(RelayClientTest, TheAudioAddressIsTheAudioLinesOwnOrTheSessions) {
  const uint32_t docIp = *net::parseIPv4("192.0.2.2");
  EXPECT_EQ(relay::audioAddressIn(invite(kSdp)), (net::Endpoint{docIp, 7078}));
  // The address follows the audio line and its attribute, so it belongs to the audio and overrides
  // the session's.
  std::string ownLine = kSdp + "c=IN IP4 198.51.100.7\r\n";
  EXPECT_EQ(relay::audioAddressIn(invite(ownLine)), (net::Endpoint{*net::parseIPv4("198.51.100.7"), 7078}));
  // A video line's address is not the audio's.
  std::string video = kSdp + "m=video 9078 RTP/AVP 97\r\nc=IN IP4 198.51.100.9\r\n";
  EXPECT_EQ(relay::audioAddressIn(invite(video)), (net::Endpoint{docIp, 7078}));
  // In turn these have no body, no audio line and no address; each alone is enough to give
  // nullopt.
  for (const std::string& none : {std::string("BYE sip:102@x SIP/2.0\r\nContent-Length: 0\r\n\r\n"),
                                  invite("v=0\r\nc=IN IP4 192.0.2.2\r\n"), invite("v=0\r\nm=audio 7078 RTP/AVP 0\r\n")})
    EXPECT_EQ(relay::audioAddressIn(none), std::nullopt) << none;
}

TEST(RelayClientTest, TheMappedAddressReplacesTheSdpsAndTheLengthFollows) {
  const net::Endpoint mapped{0x7f000001, 40123};
  for (const char* header : {"Content-Length", "content-length", "l"}) {
    const std::string out = relay::withAudioAddress(invite(kSdp, header), mapped);
    const std::string body = out.substr(out.find("\r\n\r\n") + 4);
    EXPECT_EQ(declaredLength(out), body.size()) << header;
    EXPECT_NE(body.find("c=IN IP4 127.0.0.1\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("m=audio 40123 RTP/AVP 96 0\r\n"), std::string::npos) << body;
    // The old address also stands in the o= line, which must stay, so the search includes the
    // start of the t= line that follows only the session's address.
    EXPECT_EQ(body.find("192.0.2.2\r\nt="), std::string::npos) << body;
    // Other lines pass as they were.
    EXPECT_NE(body.find("o=101 1 1 IN IP4 192.0.2.2\r\n"), std::string::npos) << body;
    // Reading the result back must give the address just written.
    EXPECT_EQ(relay::audioAddressIn(out), mapped);
    EXPECT_TRUE(out.starts_with("INVITE sip:102@sip.parlix.example SIP/2.0\r\nCall-ID: abc\r\n")) << out;
  }
  const std::string bye = "BYE sip:102@x SIP/2.0\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(relay::withAudioAddress(bye, mapped), bye);
}

// A relay on a thread of its own that answers each request with what
// `answer` makes of it (nothing for nullopt).
class ScriptedRelay {
 public:
  using Answer = std::function<std::optional<base::Data>(const base::Data& request, size_t index)>;
  // Port 0 lets the system pick a free port, which server() and endpoint() then report. The thread
  // starts in the constructor's body, when the members it uses already exist.
  explicit ScriptedRelay(Answer answer) : answer_(std::move(answer)), port_("127.0.0.1", 0) {
    thread_ = std::thread([this] {
      while (!stop_) {
        net::Endpoint from;
        // The short wait lets the loop see stop_ soon, so the destructor is not held up when no
        // requests come.
        auto request = port_.receive(std::chrono::milliseconds(20), 2048, &from);
        if (!request) continue;
        size_t index;
        {
          // Both lists grow under one lock, so the same index in each refers to the same request.
          // The answer is made after the lock is released.
          std::lock_guard lock(mutex_);
          index = requests_.size();
          requests_.push_back(*request);
          senders_.push_back(from);
        }
        if (auto reply = answer_(*request, index)) port_.sendTo(*reply, from);
      }
    });
  }
  // The thread uses the other members, so it must finish before they are destroyed; destroying a
  // std::thread that was not joined would also end the program.
  ~ScriptedRelay() {
    stop_ = true;
    thread_.join();
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_.localPort()); }
  net::Endpoint endpoint() const { return {0x7f000001, port_.localPort()}; }
  // Returns a copy taken under the lock, as the relay's thread may still be adding requests.
  std::vector<base::Data> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<net::Endpoint> senders() const {
    std::lock_guard lock(mutex_);
    return senders_;
  }

 private:
  Answer answer_;
  net::DatagramPort port_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<base::Data> requests_;
  std::vector<net::Endpoint> senders_;
  std::thread thread_;
};

// Type and attribute length take two bytes each, high byte first, then come the four cookie bytes.
// Zeros fill the header up to its 20 bytes.
base::Data header(uint16_t type, size_t attributes) {
  base::Data b = {uint8_t(type >> 8), uint8_t(type), uint8_t(attributes >> 8), uint8_t(attributes), 1, 2, 3, 4};
  b.resize(20, 0);
  return b;
}

// A registration reply with mapped address 127.0.0.1:40000 and user "abcde".
base::Data mappedReply() {
  // The 24 bytes are two attributes of 12. The first holds port 0x9c40, which is 40000, and
  // 127.0.0.1. The second declares length 5 for "abcde" and is padded with three zeros to a
  // multiple of four.
  base::Data b = header(0x0107, 24);
  const uint8_t attributes[] = {0, 1, 0, 8, 0, 1, 0x9c, 0x40, 127, 0, 0, 1,
                                0, 6, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0};
  b.insert(b.end(), std::begin(attributes), std::end(attributes));
  return b;
}

constexpr uint32_t kCookie = 0x01020304;

TEST(RelayClientTest, RegistrationComesFromTheAudioPortAndTakesTheFirstMappedReply) {
  // Replies without a mapped address are asked again.
  ScriptedRelay fake([](const base::Data&, size_t index) {
    // Requests 0 to 2 get a reply without attributes, so the client must send at least four.
    return index < 3 ? header(0x0107, 0) : mappedReply();
  });
  net::DatagramPort audio("", 0, net::DatagramPort::Sharing::Exclusive);
  const uint16_t audioPort = audio.localPort();
  relay::Registration r = relay::registerPort(fake.server(), kCookie, audio);
  EXPECT_EQ(r.state, 0);
  EXPECT_EQ(r.mapped, (net::Endpoint{0x7f000001, 40000}));
  EXPECT_EQ(r.userName, (base::Data{'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(r.relay, fake.endpoint());
  const auto requests = fake.requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0][0], 0);
  EXPECT_EQ(requests[0][1], 7);
  // Byte 8 is the first of the transaction id, after type, length and cookie.
  EXPECT_EQ(requests[0][8], net::relay::kRegistrationId);
  EXPECT_EQ(r.audioPort, audioPort);
  // The relay maps the port it sees, so every request has to leave from the audio socket.
  for (const auto& from : fake.senders()) EXPECT_EQ(from.port, audioPort);
}

TEST(RelayClientTest, ARelayWithoutAMappedAddressLeavesState1AfterTheLimit) {
  ScriptedRelay fake([](const base::Data&, size_t) { return header(0x0107, 0); });
  const auto start = std::chrono::steady_clock::now();
  net::DatagramPort audio("", 0);
  relay::Registration r = relay::registerPort(fake.server(), kCookie, audio, std::chrono::milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.state, 1);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  // Well below the default limit of 2000 ms, so this also shows that the limit passed in is the
  // one used.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  // Paced at 10 ms: a few dozen requests, not a flood.
  EXPECT_GT(fake.requests().size(), 10u);
  // 300 ms at 10 ms or more per round gives about 30 requests; the bounds leave room for slow
  // sleeps.
  EXPECT_LT(fake.requests().size(), 40u);
  // Nothing to ask at all: no request goes out.
  for (const char* server : {"", "[::1", "relay.example:0"})
    EXPECT_EQ(relay::registerPort(server, kCookie, audio, std::chrono::milliseconds(100)).state, 1) << server;
}

TEST(RelayClientTest, TheDestinationNamesThePeerEchoesTheUserAndWaitsFor262) {
  // Other replies are read and dropped.
  ScriptedRelay fake([](const base::Data&, size_t index) { return header(index < 2 ? 0x0107 : 0x0106, 0); });
  relay::Registration r;
  r.state = 0;
  r.relay = fake.endpoint();
  r.userName = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_TRUE(relay::setDestination(r, kCookie, net::Endpoint{0x7f000001, 40002}));
  EXPECT_EQ(r.state, 0);
  const auto requests = fake.requests();
  ASSERT_GE(requests.size(), 3u);
  const base::Data expectedAttributes = {0, 15, 0, 4, 1,   2,   3,   4,   0,   17, 0, 8, 0, 1, 0x9c, 0x42,
                                         127, 0, 0, 1, 0, 6, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0};
  EXPECT_EQ(base::Data(requests[0].begin() + 20, requests[0].end()), expectedAttributes);
  EXPECT_EQ(requests[0][1], 6);
  EXPECT_EQ(requests[0][8], net::relay::kDestinationId);

  ScriptedRelay silent([](const base::Data&, size_t) { return std::nullopt; });
  // The registration still has state 0 from the success above, so the 2 expected below must come
  // from this failed attempt.
  r.relay = silent.endpoint();
  EXPECT_FALSE(relay::setDestination(r, kCookie, net::Endpoint{0x7f000001, 40002}, std::chrono::milliseconds(200)));
  EXPECT_EQ(r.state, 2);
}

}  // namespace relay_client_test
}  // namespace parlix
