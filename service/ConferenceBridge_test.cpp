// The rooms' SIP endpoint on real threads: callers with SIP cores of their
// own reach it through tunnel sockets, as clients do through the gateway,
// while the bridge's queue, the cores' threads and the test run at once.

#include "service/ConferenceBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "calls/media/MediaManager.h"
#include "calls/media/test/HeardAudio.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/UdpSocket.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "service/MediaRelay.h"

namespace parlix::service {
namespace conference_bridge_test {

using ::parlix::test::energyAt;
using ::parlix::test::rms;

// The relay, the bridge and the callers' cores are all given this same cookie.
constexpr uint32_t kCookie = 0x0c0ffee;
constexpr const char* kRoom = "5001";

// Polls every 10 ms and looks once more after the deadline, so a condition met during the last
// sleep still counts.
bool waitUntil(const std::function<bool()>& done, double seconds = 15) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// One caller: a SIP core speaking a tone, and its tunnel to the bridge.
struct Caller : MediaManagerDelegate {
  std::string uid;
  std::shared_ptr<MediaManager> core;
  std::shared_ptr<net::UdpSocket> tunnel;
  parlix::test::HeardAudio heard;
  // Counted on the caller's queue and read by the test's thread, hence atomic. Counters rather
  // than flags, so that a repeated report fails the checks for exactly 1.
  std::atomic<int> connected{0}, ended{0};

  void mediaCallFromUser(const std::string&, int state) override {
    if (state == kMediaCallConnected) ++connected;
    if (state == kMediaCallEnded) ++ended;
  }
  // A failed call counts as ended, as it does in the bridge.
  void mediaCallFromUser(const std::string&, const base::Error&) override { ++ended; }

  // A text of the room for this caller.
  void hear(const std::string& sipText) {
    // The mirror of the bridge's deliver: rewrite for this core, point the contact at the tunnel's
    // port, then send from the tunnel to the core.
    std::string text = sipText;
    if (auto rewritten = core->rewriteIncoming(text)) text = std::move(*rewritten);
    text = SIPManager::contactThrough(text, int32_t(tunnel->localPort()));
    tunnel->sendTo(base::Data(text.begin(), text.end()), "127.0.0.1", uint16_t(core->mediaPort()));
  }
  // How much of each frequency it heard over the next `seconds`.
  std::vector<double> listen(double seconds, const std::vector<double>& frequencies) {
    // The position is taken before the sleep, so only sound that arrives during it is measured.
    // The result keeps the order of `frequencies`.
    const size_t from = heard.size();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto samples = heard.since(from);
    std::vector<double> out;
    for (double f : frequencies) out.push_back(energyAt(samples, f));
    return out;
  }
};

// Stands in for the gateway: the bridge's text hook feeds the callers found by uid, and the
// callers' tunnels feed fromUser. The other hooks only leave notes, which the test compares at the
// end. The hooks run on the bridge's queue, so callers_ and notes_ are guarded by mutex_.
class ConferenceBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // start() gives an error or nothing, so false means that the relay runs; its port is needed
    // for the options below.
    ASSERT_FALSE(relay_.start());
    ConferenceBridge::Hooks hooks;
    hooks.text = [this](const std::string& roomId, const std::string& uid, const std::string& text) {
      if (auto* caller = find(uid)) caller->hear(text);
    };
    hooks.connected = [this](const std::string& roomId, const std::string& uid) { note("joined " + uid); };
    hooks.ended = [this](const std::string& roomId, const std::string& uid) { note("left " + uid); };
    bridge_ = ConferenceBridge::make({.relayServer = "127.0.0.1:" + std::to_string(relay_.port()),
                                      .relayCookie = kCookie,
                                      .lingerSeconds = 0.2},
                                     std::move(hooks));
  }
  void TearDown() override {
    // The bridge stops first: its hooks use this fixture, and texts the callers' cores still send
    // are then ignored by fromUser. A test that has already stopped the bridge may come here too,
    // as a second stop finds no rooms.
    bridge_->stop();
    for (auto& c : callers_) {
      c->core->destroyLibLinphone();
      c->tunnel->close();
    }
    relay_.stop();
  }

  Caller* find(const std::string& uid) {
    std::lock_guard lock(mutex_);
    // The pointer stays good after the lock is released: callers_ only grows, and growing moves
    // the shared pointers, not the callers.
    for (auto& c : callers_)
      if (c->uid == uid) return c.get();
    return nullptr;
  }
  void note(std::string line) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(line));
  }
  std::vector<std::string> notes() {
    std::lock_guard lock(mutex_);
    // A copy, so the test can look through it while the hooks add more.
    return notes_;
  }

  // A caller of the room with a tone of `frequency`.
  Caller& call(const std::string& uid, double frequency) {
    auto caller = std::make_shared<Caller>();
    caller->uid = uid;
    // A queue per caller, so the callers' callbacks run beside each other and beside the bridge's.
    auto queue = base::SerialQueue::make("caller-" + uid);
    caller->tunnel = net::UdpSocket::make(queue);
    EXPECT_FALSE(caller->tunnel->bind("127.0.0.1", 0));
    MediaManager::Options options;
    options.documents = sandbox_.root() + "/" + uid;
    options.sipDomain = "sip.parlix.test";
    options.delegateQueue = queue;
    options.audio = std::make_shared<CallAudioRoute>();
    options.audio->source = [frequency] { return av::PcmSource::tone(frequency, -12, -1, kCallAudioRate); };
    // A plain pointer, because the caller owns the core that is given this route; a shared one
    // would keep the caller alive through itself. The tunnel's handler below does the same.
    options.audio->sink = [c = caller.get()](const int16_t* s, size_t n, CallOutput o) { c->heard.add(s, n, o); };
    options.phoneCallInProgress = [] { return false; };
    options.networkClass = [] { return 1; };
    options.relayServer = "127.0.0.1:" + std::to_string(relay_.port());
    options.relayCookie = kCookie;
    options.device = false;
    caller->core = MediaManager::make(std::move(options));
    caller->core->setYondaPort(int32_t(caller->tunnel->localPort()));
    EXPECT_TRUE(caller->core->startLibLinphone());
    caller->core->setDelegate(caller);
    // What the caller's core sends goes to the room, as the gateway passes it.
    caller->tunnel->onReceive([this, c = caller.get()](base::Data data, std::string, uint16_t fromPort) {
      // Takes only what this caller's own core sent, the same check as in the bridge's handler.
      if (fromPort != c->core->mediaPort()) return;
      std::string text(data.begin(), data.end());
      if (auto rewritten = c->core->rewriteOutgoing(text)) text = std::move(*rewritten);
      bridge_->fromUser(kRoom, c->uid, text);
    });
    caller->core->setSipUserId("sip:" + uid + "@sip.parlix.test");
    base::Error error;
    // The user part is the room; the host is what the bridge's leg answers as.
    caller->core->call(std::string("sip:") + kRoom + "@www.sip.parlix.test", "", false, &error);
    EXPECT_EQ(error.code, 0) << error.description;
    // Locked because the text hook may be searching callers_ on the bridge's queue at this moment.
    std::lock_guard lock(mutex_);
    callers_.push_back(caller);
    return *caller;
  }

  base::test::ScopedSandbox sandbox_;
  MediaRelay relay_{MediaRelayOptions{kCookie}};
  std::shared_ptr<ConferenceBridge> bridge_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Caller>> callers_;
  std::vector<std::string> notes_;
};

TEST_F(ConferenceBridgeTest, CallersHearEachOtherUntilMutedOrHungUpAndStopEndsTheRest) {
  // Two tones far enough apart to tell by frequency whose voice is heard.
  Caller& alice = call("101", 600);
  Caller& bob = call("102", 1000);
  ASSERT_TRUE(waitUntil([&] { return alice.connected == 1 && bob.connected == 1; }));
  // Waited for separately: the callers' counts come from their own cores, the notes from the
  // bridge's hooks on another queue.
  ASSERT_TRUE(waitUntil([&] { return notes().size() == 2; }));
  EXPECT_EQ(bridge_->legCount(), 2u);
  // Lets the sound get going before it is measured.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Each hears the other, not itself.
  auto heard = alice.listen(1.5, {600, 1000});
  // Index 0 is Alice's own 600 Hz and index 1 Bob's 1000 Hz. Comparing the two with each other
  // makes the check independent of the overall volume; for Bob the roles are swapped.
  EXPECT_GT(heard[1], 30 * heard[0]);
  heard = bob.listen(1.5, {600, 1000});
  EXPECT_GT(heard[0], 30 * heard[1]);

  // Bob muted reaches nobody; he still hears Alice.
  bridge_->setMuted(kRoom, "102", true);
  // The mute empties the mixer's queues, but sound already mixed may still be on its way to Alice,
  // so she is measured only after this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t from = alice.heard.size();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Bob was the only other speaker, so near silence is expected, on the scale of 16-bit samples.
  EXPECT_LT(rms(alice.heard.since(from)), 20);
  heard = bob.listen(1.5, {600, 1000});
  EXPECT_GT(heard[0], 30 * heard[1]);

  // A hang-up from the room ends Alice's call and her leg.
  bridge_->hangUp(kRoom, "101");
  EXPECT_TRUE(waitUntil([&] { return alice.ended == 1; }));
  // Reached only after the linger time, when the leg's core has been shut down.
  EXPECT_TRUE(waitUntil([&] { return bridge_->legCount() == 1; }));
  EXPECT_EQ(bob.ended, 0);

  // Stopping while Bob's call runs and texts keep coming returns promptly.
  std::atomic<bool> pushing{true};
  std::thread noise([&] {
    while (pushing) {
      // From a uid without a leg and not an INVITE, so it opens none; it just keeps the bridge's
      // queue busy along with the mutes.
      bridge_->fromUser(kRoom, "103", "OPTIONS sip:5001@www.sip.parlix.test SIP/2.0\r\n\r\n");
      bridge_->setMuted(kRoom, "102", false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // On a thread of its own, so that a stop that takes longer than 10 seconds is recorded as a
  // failure.
  auto stopped = std::async(std::launch::async, [&] { bridge_->stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The pushing goes on until stop has been waited for, so calls during and after it are covered
  // as well.
  pushing = false;
  noise.join();
  stopped.wait();
  auto n = notes();
  EXPECT_EQ(std::count(n.begin(), n.end(), "joined 101"), 1);
  EXPECT_EQ(std::count(n.begin(), n.end(), "joined 102"), 1);
  EXPECT_EQ(std::count(n.begin(), n.end(), "left 101"), 1);
  EXPECT_EQ(std::count(n.begin(), n.end(), "left 102"), 0) << "stopped, not hung up";
}

}  // namespace conference_bridge_test
}  // namespace parlix::service
