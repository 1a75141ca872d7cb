// Two SDK clients signed in to the local gateway over loopback, each with its
// own SIP core: a real call whose signalling rides the gateway channel and
// whose audio comes from tone sources and lands in memory sinks.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "calls/media/MediaSDK.h"
#include "calls/media/test/HeardAudio.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/sys/CallCenter.h"
#include "platform/ui/Application.h"
#include "platform/base/Base64.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/DatagramPort.h"
#include "platform/net/IoThread.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "sdk/Core/YondaSDK.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/ChannelTransport.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/ConferenceBridge.h"
#include "service/Gateway.h"
#include "service/MediaRelay.h"
#include "testing/LocalHosts.h"
#include "testing/SdkTestSupport.h"
#include "testing/ServiceTestSupport.h"

namespace parlix {
namespace media_call_e2e_test {

using test::energyAt;
using test::rms;

// The notifications one facade posted, by name.
class Events {
 public:
  explicit Events(const MediaSDK* sender) {
    for (auto name : {MediaSDK::kNotificationIncoming, MediaSDK::kNotificationConnected, MediaSDK::kNotificationEnd,
                      MediaSDK::kNotificationRemotePause, MediaSDK::kNotificationError}) {
      ids_.push_back(base::NotificationCenter::defaultCenter().addObserver(
          this, std::string(name), sender, [this](const base::Notification& n) {
            std::lock_guard lock(mutex_);
            names_.push_back(n.name);
          }));
    }
  }
  ~Events() {
    for (auto id : ids_) base::NotificationCenter::defaultCenter().removeObserver(id);
  }
  size_t count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return size_t(std::count(names_.begin(), names_.end(), name));
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<uint64_t> ids_;
  std::vector<std::string> names_;
};

struct Client {
  std::shared_ptr<YondaSDKDelegate> delegate = std::make_shared<YondaSDKDelegate>();
  std::shared_ptr<YondaSDK> sdk;
  std::shared_ptr<MediaSDK> media;
  test::HeardAudio heard;
  std::unique_ptr<Events> events;
};

class MediaCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service::test::suitePrivateKey().empty());
    service::test::resetSdkSingletons();
    service::GatewayOptions options;
    options.privateKeyPem = service::test::suitePrivateKey();
    options.recordPackets = true;
    options.conference = rooms_;
    service::test::noConnectionTimeOuts(options);
    gateway_ = service::Gateway::make(options);
    gateway_->addAccount("alice", "secret-a", "101");
    gateway_->addAccount("bob", "secret-b", "102");
    gateway_->addAccount("carol", "secret-c", "103");
    auto error = gateway_->start();
    ASSERT_FALSE(error) << error->description;
    DeploymentSettings::overrideForTests(
        service::test::localGatewaySettings(gateway_->port(), gateway_->publicKeyPem()));
    parlix::test::pointHostsAtAClosedPort();
    relay_ = std::make_unique<service::MediaRelay>(service::MediaRelayOptions{kCookie});
    ASSERT_FALSE(relay_->start());
    relayServer_ = "127.0.0.1:" + std::to_string(relay_->port());
  }

  void TearDown() override {
    for (Client* c : {&alice_, &bob_, &carol_}) {
      c->events.reset();
      c->media.reset();
      if (c->sdk) c->sdk->unInityonda();
    }
    env_.runUntilIdle();
    alice_.sdk.reset();
    bob_.sdk.reset();
    carol_.sdk.reset();
    gateway_->stop();
    gateway_.reset();
    relay_->stop();
    net::IoThread::runSync([] {});
    env_.runUntilIdle();
    service::test::resetSdkSingletons();
  }

  // Signs a client in and starts its SIP core on its tunnel, with a tone of
  // `frequency` as microphone.
  void start(Client& c, const std::string& name, const std::string& password, double frequency,
             std::function<bool()> phoneCall = nullptr) {
    YondaSDK::Options options = service::test::separateSdkOptions();
    options.transportFactory = makeTcpChannelTransport;
    c.sdk = YondaSDK::make(options);
    const std::string folder = sandbox_.root() + "/" + name;
    ASSERT_TRUE(base::file::createDirectories(folder));
    base::Error error;
    ASSERT_TRUE(c.sdk->init(folder, 1, "test", "client-1", "2.4.0", "EN", c.delegate, &error))
        << error.description;
    ASSERT_TRUE(c.sdk->yondaLogin(name, password, false, 10, nullptr));
    ASSERT_TRUE(waitFor([&] { return c.sdk->isRunning(); }));

    MediaManager::Options media;
    media.documents = folder + "/Documents";
    media.sipDomain = "sip.parlix.example";
    media.phoneCallInProgress = std::move(phoneCall);
    media.audio = std::make_shared<CallAudioRoute>();
    media.audio->source = [frequency] { return av::PcmSource::tone(frequency, -12, -1, kCallAudioRate); };
    media.audio->sink = [&heard = c.heard](const int16_t* s, size_t n, CallOutput o) { heard.add(s, n, o); };
    media.relayServer = relayServer_;
    media.relayCookie = kCookie;
    c.media = MediaSDK::make(std::move(media));
    c.media->attachTunnel(c.sdk->context().sipManager());
    c.events = std::make_unique<Events>(c.media.get());
    c.media->startWithYondaPort(c.sdk->getyondaPort());
    ASSERT_GT(c.media->mediaPort(), 0);
    c.sdk->setSipMediaPort(c.media->mediaPort());
  }

  bool waitFor(const std::function<bool()>& done, double seconds = 15) { return env_.runUntil(done, seconds); }
  // Runs the queues for `seconds` of real time.
  void runFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    env_.runUntil([&] { return std::chrono::steady_clock::now() >= end; }, seconds + 5);
  }

  // Every SIP text that crossed the gateway, in order.
  std::vector<std::string> sipTexts() const {
    std::vector<std::string> texts;
    for (const auto& p : gateway_->received()) {
      if (p.sort() != 769) continue;
      auto signal = nlohmann::json::parse(p.content(), nullptr, false);
      if (!signal.is_object() || !signal.contains("content")) continue;
      auto sip = base::base64::decode(signal["content"].get<std::string>());
      if (sip) texts.emplace_back(sip->begin(), sip->end());
    }
    return texts;
  }

  std::vector<std::string> sipFirstLines() const {
    std::vector<std::string> lines;
    for (const auto& text : sipTexts()) lines.push_back(text.substr(0, text.find("\r\n")));
    return lines;
  }

  // The SDP of every SIP text that crossed the gateway with one.
  std::vector<std::string> sipBodies() const {
    std::vector<std::string> bodies;
    for (const auto& text : sipTexts()) {
      const size_t split = text.find("\r\n\r\nv=");
      if (split != std::string::npos) bodies.push_back(text.substr(split + 4));
    }
    return bodies;
  }

  static constexpr uint32_t kCookie = 0x5a17c0de;

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::unique_ptr<service::MediaRelay> relay_;
  std::string relayServer_;
  std::shared_ptr<service::Gateway> gateway_;
  service::ConferenceRoomOptions rooms_;
  Client alice_, bob_, carol_;
};

bool hasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
}

TEST_F(MediaCallTest, ACallThroughTheGatewayCarriesEachSidesToneToTheOther) {
  ASSERT_NO_FATAL_FAILURE(start(alice_, "alice", "secret-a", 440));
  ASSERT_NO_FATAL_FAILURE(start(bob_, "bob", "secret-b", 880));
  base::Error error;
  alice_.media->callUser("102", "101", &error);
  EXPECT_EQ(error.code, 0) << error.description;
  ASSERT_TRUE(waitFor([&] { return bob_.events->count(MediaSDK::kNotificationIncoming) == 1; }))
      << ::testing::PrintToString(sipFirstLines());
  base::Error acceptError;
  bob_.media->callAccept(&acceptError);
  EXPECT_EQ(acceptError.code, 0) << acceptError.description;
  ASSERT_TRUE(waitFor([&] {
    return alice_.events->count(MediaSDK::kNotificationConnected) == 1 &&
           bob_.events->count(MediaSDK::kNotificationConnected) == 1;
  })) << ::testing::PrintToString(sipFirstLines());
  runFor(3);
  const auto aliceHeard = alice_.heard.samples(), bobHeard = bob_.heard.samples();
  EXPECT_GT(rms(aliceHeard), 100);
  EXPECT_GT(rms(bobHeard), 100);
  EXPECT_GT(energyAt(aliceHeard, 880), 10 * energyAt(aliceHeard, 440));
  EXPECT_GT(energyAt(bobHeard, 440), 10 * energyAt(bobHeard, 880));
  // Both cores sent their audio to the relay only, and it forwarded it.
  const auto forwarded = relay_->forwardedFromEachOwner();
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_GT(forwarded[0], 50u);
  EXPECT_GT(forwarded[1], 50u);

  // Alice's mute silences what Bob hears; her own side goes on hearing him.
  alice_.media->setEnableMicrophone(true);
  runFor(1);
  const size_t bobBefore = bob_.heard.samples().size(), aliceBefore = alice_.heard.samples().size();
  runFor(1.5);
  const auto bobAfter = bob_.heard.samples(), aliceAfter = alice_.heard.samples();
  EXPECT_LT(rms(std::vector<int16_t>(bobAfter.begin() + long(bobBefore), bobAfter.end())), 50);
  EXPECT_GT(rms(std::vector<int16_t>(aliceAfter.begin() + long(aliceBefore), aliceAfter.end())), 100);

  bob_.media->callTerminate();
  ASSERT_TRUE(waitFor([&] { return alice_.events->count(MediaSDK::kNotificationEnd) == 1; }));
  EXPECT_TRUE(waitFor([&] { return bob_.events->count(MediaSDK::kNotificationEnd) == 1; }));
  const auto lines = sipFirstLines();
  for (const char* start : {"INVITE sip:102@", "SIP/2.0 100", "SIP/2.0 180", "SIP/2.0 200", "ACK sip:", "BYE sip:"})
    EXPECT_TRUE(hasLineStarting(lines, start)) << start << " in " << ::testing::PrintToString(lines);
  // Both descriptions name the relay and keep RTCP on the RTP port.
  const auto sdps = sipBodies();
  ASSERT_GE(sdps.size(), 2u);
  for (const auto& sdp : sdps) {
    EXPECT_NE(sdp.find("c=IN IP4 127.0.0.1\r\n"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("a=rtcp-mux"), std::string::npos) << sdp;
  }
  // One 200 answers the INVITE, another the BYE.
  EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("SIP/2.0 200"); }),
            2);
  EXPECT_EQ(alice_.events->count(MediaSDK::kNotificationError), 0u);
}

// Another program takes the caller's audio port, and the port after the
// callee's (where its core puts RTCP), between the core's start and the
// call: each side moves to two free ports (the caller as it dials, the callee
// as the invitation comes in), and the audio still goes through the relay
// both ways.
TEST_F(MediaCallTest, AudioPortsTakenBeforeTheCallMoveAndTheCallStillCarriesItsAudio) {
  ASSERT_NO_FATAL_FAILURE(start(alice_, "alice", "secret-a", 440));
  ASSERT_NO_FATAL_FAILURE(start(bob_, "bob", "secret-b", 880));
  std::vector<std::unique_ptr<net::DatagramPort>> squatters;
  std::vector<uint16_t> picked;
  std::vector<uint16_t> takenPorts;
  for (Client* c : {&alice_, &bob_}) {
    picked.push_back(c->media->sharedMediaManager().audioPort());
    const uint16_t taken = uint16_t(picked.back() + (c == &bob_ ? 1 : 0));
    // The callee's port may sit just below the caller's: then its RTCP port is held already.
    if (std::find(takenPorts.begin(), takenPorts.end(), taken) != takenPorts.end()) continue;
    auto squatter = std::make_unique<net::DatagramPort>("", taken, net::DatagramPort::Sharing::Exclusive);
    // On a busy machine another program may hold it already: taken all the same.
    if (squatter->isOpen()) squatters.push_back(std::move(squatter));
    takenPorts.push_back(taken);
  }
  base::Error error;
  alice_.media->callUser("102", "101", &error);
  EXPECT_EQ(error.code, 0) << error.description;
  ASSERT_TRUE(waitFor([&] { return bob_.events->count(MediaSDK::kNotificationIncoming) == 1; }));
  base::Error acceptError;
  bob_.media->callAccept(&acceptError);
  EXPECT_EQ(acceptError.code, 0) << acceptError.description;
  ASSERT_TRUE(waitFor([&] {
    return alice_.events->count(MediaSDK::kNotificationConnected) == 1 &&
           bob_.events->count(MediaSDK::kNotificationConnected) == 1;
  }));
  runFor(2);
  EXPECT_NE(alice_.media->sharedMediaManager().audioPort(), picked[0]);
  EXPECT_NE(bob_.media->sharedMediaManager().audioPort(), picked[1]);
  const auto aliceHeard = alice_.heard.samples(), bobHeard = bob_.heard.samples();
  EXPECT_GT(energyAt(aliceHeard, 880), 10 * energyAt(aliceHeard, 440));
  EXPECT_GT(energyAt(bobHeard, 440), 10 * energyAt(bobHeard, 880));
  const auto forwarded = relay_->forwardedFromEachOwner();
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_GT(forwarded[0], 50u);
  EXPECT_GT(forwarded[1], 50u);
  for (auto& squatter : squatters)
    EXPECT_FALSE(squatter->receive(std::chrono::milliseconds(0), 2048)) << "nothing went to the other program";
  alice_.media->callTerminate();
  EXPECT_TRUE(waitFor([&] { return bob_.events->count(MediaSDK::kNotificationEnd) == 1; }));
  EXPECT_EQ(alice_.events->count(MediaSDK::kNotificationError), 0u);
}

TEST_F(MediaCallTest, ACalleeOnAPhoneCallRefusesAsBusyAndTheCallerHearsState5) {
  ASSERT_NO_FATAL_FAILURE(start(alice_, "alice", "secret-a", 440));
  ASSERT_NO_FATAL_FAILURE(start(bob_, "bob", "secret-b", 880, [] { return true; }));
  base::Error error;
  alice_.media->callUser("102", "101", &error);
  ASSERT_TRUE(waitFor([&] { return alice_.events->count(MediaSDK::kNotificationRemotePause) == 1; }))
      << ::testing::PrintToString(alice_.events->names()) << ::testing::PrintToString(sipFirstLines());
  EXPECT_EQ(bob_.events->names(), std::vector<std::string>{});
  EXPECT_EQ(alice_.events->count(MediaSDK::kNotificationError), 0u);
}

TEST_F(MediaCallTest, ASilentRelayGivesBadNetworkOnBothSidesAndTheCallStillConnects) {
  net::DatagramPort silent("127.0.0.1", 0);
  ASSERT_TRUE(silent.isOpen());
  relayServer_ = "127.0.0.1:" + std::to_string(silent.localPort());
  ASSERT_NO_FATAL_FAILURE(start(alice_, "alice", "secret-a", 440));
  ASSERT_NO_FATAL_FAILURE(start(bob_, "bob", "secret-b", 880));
  base::Error error;
  alice_.media->callUser("102", "101", &error);
  EXPECT_EQ(error.code, kMediaErrorBadNetwork);
  ASSERT_TRUE(waitFor([&] { return bob_.events->count(MediaSDK::kNotificationIncoming) == 1; }))
      << ::testing::PrintToString(sipFirstLines());
  base::Error acceptError;
  bob_.media->callAccept(&acceptError);
  EXPECT_EQ(acceptError.code, kMediaErrorBadNetwork);
  EXPECT_TRUE(waitFor([&] {
    return alice_.events->count(MediaSDK::kNotificationConnected) == 1 &&
           bob_.events->count(MediaSDK::kNotificationConnected) == 1;
  })) << ::testing::PrintToString(sipFirstLines());
  // Each side asked the relay for a while before going on without it.
  net::Endpoint from;
  EXPECT_TRUE(silent.receive(std::chrono::milliseconds(0), 2048, &from));
  bob_.media->callTerminate();
  EXPECT_TRUE(waitFor([&] { return alice_.events->count(MediaSDK::kNotificationEnd) == 1; }));
}

// One phone and one audio session serve the whole process, so both cores
// pause here. The peer's tone leaves each sink and does not come back when
// the phone call or the interruption ends: nothing resumes a paused call.
class PausedCallTest : public MediaCallTest {
 protected:
  void connect() {
    ASSERT_NO_FATAL_FAILURE(start(alice_, "alice", "secret-a", 440));
    ASSERT_NO_FATAL_FAILURE(start(bob_, "bob", "secret-b", 880));
    base::Error error;
    alice_.media->callUser("102", "101", &error);
    ASSERT_TRUE(waitFor([&] { return bob_.events->count(MediaSDK::kNotificationIncoming) == 1; }));
    bob_.media->callAccept(&error);
    ASSERT_TRUE(waitFor([&] {
      return alice_.events->count(MediaSDK::kNotificationConnected) == 1 &&
             bob_.events->count(MediaSDK::kNotificationConnected) == 1;
    }));
    runFor(2);
  }
  // Runs `seconds` and gives the energy of each side's peer tone meanwhile.
  std::pair<double, double> peerTones(double seconds) {
    const size_t a = alice_.heard.size(), b = bob_.heard.size();
    runFor(seconds);
    return {test::energyAt(alice_.heard.since(a), 880), test::energyAt(bob_.heard.since(b), 440)};
  }
  // The first stretch of 1.5 s in which each side hears the other, within
  // ten seconds; the last stretch when none did.
  std::pair<double, double> talking() {
    std::pair<double, double> tones;
    EXPECT_TRUE(test::heardWithin(10, [&] {
      tones = peerTones(1.5);
      return tones.first > test::kAudibleEnergy && tones.second > test::kAudibleEnergy;
    })) << tones.first << " " << tones.second;
    return tones;
  }
  void TearDown() override {
    sys::CallCenter::shared().setCallInProgress(false);
    for (Client* c : {&alice_, &bob_})
      if (c->media) c->media->sharedMediaManager().becomeActive();
    MediaCallTest::TearDown();
  }
};

TEST_F(PausedCallTest, APhoneCallPausesTheCallForGoodAndKeepsABackgroundTask) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(alice_.media->sharedMediaManager().watchingPhoneCalls());
  const auto before = talking();
  ASSERT_GT(before.first, test::kAudibleEnergy);
  sys::CallCenter::shared().setCallInProgress(true);
  ASSERT_TRUE(waitFor([&] { return alice_.media->sharedMediaManager().pausedCallBgTask() != 0; }));
  EXPECT_NE(bob_.media->sharedMediaManager().pausedCallBgTask(), 0u);
  runFor(1.5);
  const auto paused = peerTones(1.5);
  EXPECT_LT(paused.first, before.first / 10);
  EXPECT_LT(paused.second, before.second / 10);
  sys::CallCenter::shared().setCallInProgress(false);
  runFor(1);
  const auto after = peerTones(1.5);
  EXPECT_LT(after.first, before.first / 10);
  EXPECT_LT(after.second, before.second / 10);
  // Becoming active ends the task.
  alice_.media->sharedMediaManager().becomeActive();
  EXPECT_EQ(alice_.media->sharedMediaManager().pausedCallBgTask(), 0u);
  // Hanging up still ends the paused call, and the last call's end stops
  // the watcher.
  alice_.media->callTerminate();
  EXPECT_TRUE(waitFor([&] { return bob_.events->count(MediaSDK::kNotificationEnd) == 1; }));
  EXPECT_TRUE(waitFor([&] { return !alice_.media->sharedMediaManager().watchingPhoneCalls(); }));
}

TEST_F(PausedCallTest, AnInterruptionPausesTheCallAndItsEndDoesNotResumeIt) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const auto before = talking();
  ASSERT_GT(before.first, test::kAudibleEnergy);
  auto& session = av::AudioSession::sharedInstance();
  session.beginInterruptionForTesting();
  runFor(1.5);
  const auto paused = peerTones(1.5);
  EXPECT_LT(paused.first, before.first / 10);
  EXPECT_LT(paused.second, before.second / 10);
  session.endInterruptionForTesting();
  runFor(1);
  const auto after = peerTones(1.5);
  EXPECT_LT(after.first, before.first / 10);
  EXPECT_EQ(alice_.media->sharedMediaManager().pausedCallBgTask(), 0u) << "only a phone call keeps a task";
}

// A call ringing while the application is in the background keeps a task
// until it ends.
TEST_F(MediaCallTest, ACallRingingInTheBackgroundKeepsATaskUntilItEnds) {
  ASSERT_NO_FATAL_FAILURE(start(alice_, "alice", "secret-a", 440));
  ASSERT_NO_FATAL_FAILURE(start(bob_, "bob", "secret-b", 880));
  auto& app = ui::Application::shared();
  app.enterBackground();
  base::Error error;
  alice_.media->callUser("102", "101", &error);
  ASSERT_TRUE(waitFor([&] { return bob_.events->count(MediaSDK::kNotificationIncoming) == 1; }));
  ASSERT_TRUE(waitFor([&] { return bob_.media->sharedMediaManager().incallBgTask() != 0; }));
  EXPECT_EQ(alice_.media->sharedMediaManager().incallBgTask(), 0u) << "the caller does not ring";
  alice_.media->callTerminate();
  EXPECT_TRUE(waitFor([&] { return bob_.media->sharedMediaManager().incallBgTask() == 0; }));
  EXPECT_EQ(app.openBackgroundTaskCount(), 0u);
  app.becomeActive();
}

// A conference room of the local service: three clients call it, and each
// hears the other two through the service's mixer, never itself.
class ConferenceRoomCallTest : public MediaCallTest {
 protected:
  void SetUp() override {
    rooms_ = {.length = 3600, .warning = 2};
    MediaCallTest::SetUp();
    gateway_->addGroup("77", {"101", "102", "103"});
    bridge_ = service::ConferenceBridge::install(gateway_, {.relayServer = relayServer_, .relayCookie = kCookie});
  }
  void TearDown() override {
    // Stops the room's cores while the clients' calls are still up.
    bridge_->stop();
    MediaCallTest::TearDown();
  }

  // Alice's room in group 77, with Bob and Carol invited, and all three
  // connected to it.
  void joinAll() {
    alice_.delegate->onReceiveConfeneceCallback = [this](YondaSDK*, int32_t type, const auto&, const auto&,
                                                         const auto& roomId, const auto& key, const auto&,
                                                         const auto&, const auto&, const auto&) {
      if (type == 1 && roomId && key) room_ = {*roomId, *key};
    };
    ASSERT_NO_FATAL_FAILURE(start(alice_, "alice", "secret-a", kTones[0]));
    ASSERT_NO_FATAL_FAILURE(start(bob_, "bob", "secret-b", kTones[1]));
    ASSERT_NO_FATAL_FAILURE(start(carol_, "carol", "secret-c", kTones[2]));
    base::Error error;
    ASSERT_TRUE(alice_.sdk->yondaConferenceRequestRoomWithGroupID("77", "101", &error)) << error.description;
    ASSERT_TRUE(waitFor([&] { return !room_.first.empty(); }));
    ASSERT_TRUE(alice_.sdk->yondaConferenceInviteUsers({"102", "103"}, "77", room_.first, room_.second, &error));
    runFor(0.3);
    const std::pair<Client*, const char*> legs[] = {{&alice_, "101"}, {&bob_, "102"}, {&carol_, "103"}};
    for (auto [c, uid] : legs) {
      c->media->callRoom(room_.first, uid, room_.second, &error);
      EXPECT_EQ(error.code, 0) << uid << " " << error.description;
    }
    ASSERT_TRUE(waitFor([&] {
      return alice_.events->count(MediaSDK::kNotificationConnected) == 1 &&
             bob_.events->count(MediaSDK::kNotificationConnected) == 1 &&
             carol_.events->count(MediaSDK::kNotificationConnected) == 1;
    })) << ::testing::PrintToString(sipFirstLines());
    // Joined only once the legs connected in the room too.
    ASSERT_TRUE(waitFor([&] { return gateway_->conferencePresent(room_.first).size() == 3; }));
    runFor(1);
  }

  // The energy of each tone each client heard over the next `seconds`:
  // heard[client][tone].
  std::array<std::array<double, 3>, 3> listen(double seconds) {
    Client* clients[] = {&alice_, &bob_, &carol_};
    size_t from[3];
    for (int i = 0; i < 3; ++i) from[i] = clients[i]->heard.size();
    runFor(seconds);
    std::array<std::array<double, 3>, 3> out{};
    for (int i = 0; i < 3; ++i) {
      const auto heard = clients[i]->heard.since(from[i]);
      for (int t = 0; t < 3; ++t) out[i][t] = energyAt(heard, kTones[t]);
    }
    return out;
  }

  static void expectHeard(const std::array<std::array<double, 3>, 3>& heard,
                          const std::array<std::array<int, 3>, 3>& expected) {
    test::expectHeard<3>(heard, expected, {"alice", "bob", "carol"});
  }

  static constexpr double kTones[3] = {500, 800, 1300};
  std::shared_ptr<service::ConferenceBridge> bridge_;
  std::pair<std::string, std::string> room_;  // id, key
};

TEST_F(ConferenceRoomCallTest, EachLegHearsTheOthersAMutedLegNobodyAndAKickedLegIsEnded) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(joinAll());
  EXPECT_EQ(bridge_->legCount(), 3u);
  expectHeard(listen(2), {{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}});

  base::Error error;
  ASSERT_TRUE(alice_.sdk->yondaConferenceMuteUsers({"103"}, room_.first, &error));
  ASSERT_TRUE(waitFor([&] { return gateway_->conferenceMuted(room_.first).size() == 1; }));
  runFor(0.5);
  // Carol still hears the others.
  expectHeard(listen(2), {{{0, 1, 0}, {1, 0, 0}, {1, 1, 0}}});

  ASSERT_TRUE(alice_.sdk->yondaConferenceUnmuteUsers({"103"}, room_.first, &error));
  ASSERT_TRUE(waitFor([&] { return gateway_->conferenceMuted(room_.first).empty(); }));
  runFor(0.5);
  expectHeard(listen(2), {{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}});

  // Bob is kicked: the room hangs his leg up and the others stop hearing him.
  ASSERT_TRUE(alice_.sdk->yondaConferenceKickUsers({"102"}, room_.first, &error));
  ASSERT_TRUE(waitFor([&] { return bob_.events->count(MediaSDK::kNotificationEnd) == 1; }));
  EXPECT_EQ(gateway_->conferencePresent(room_.first), (std::set<std::string>{"101", "103"}));
  runFor(0.5);
  expectHeard(listen(2), {{{0, 0, 1}, {-1, -1, -1}, {1, 0, 0}}});
  // The ended leg's core goes after a moment of the room's (mock) time.
  env_.advance(2);
  EXPECT_EQ(bridge_->legCount(), 2u);

  // Carol hangs up: Alice is left alone, and the room knows.
  carol_.media->callTerminate();
  EXPECT_TRUE(waitFor([&] { return gateway_->conferencePresent(room_.first) == std::set<std::string>{"101"}; }));
  EXPECT_EQ(alice_.events->count(MediaSDK::kNotificationEnd), 0u);
  std::printf("three-party room: %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

TEST_F(ConferenceRoomCallTest, AtTheRoomsEndEveryLegIsEndedAfterTheWarning) {
  std::atomic<int> warned{0}, expired{0};
  alice_.delegate->conferenceWillbeEndWith = [&](const std::string&, const std::string&, int32_t) { ++warned; };
  alice_.delegate->conferenceExpiredWithRoomID = [&](const std::string&, const std::string&) { ++expired; };
  ASSERT_NO_FATAL_FAILURE(joinAll());
  // The room's clock is mock time, standing still while the calls run.
  env_.advance(rooms_.length - rooms_.warning);
  EXPECT_TRUE(waitFor([&] { return warned == 1; }));
  EXPECT_EQ(alice_.events->count(MediaSDK::kNotificationEnd), 0u);
  env_.advance(rooms_.warning);
  EXPECT_TRUE(waitFor([&] {
    return alice_.events->count(MediaSDK::kNotificationEnd) == 1 && bob_.events->count(MediaSDK::kNotificationEnd) == 1 &&
           carol_.events->count(MediaSDK::kNotificationEnd) == 1;
  }));
  EXPECT_TRUE(waitFor([&] { return expired >= 1; }));
  EXPECT_TRUE(gateway_->conferencePresent(room_.first).empty());
  env_.advance(2);
  EXPECT_EQ(bridge_->legCount(), 0u);
}

}  // namespace media_call_e2e_test
}  // namespace parlix
