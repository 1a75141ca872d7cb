#include "calls/media/MediaManager.h"

#include <gtest/gtest.h>

#include <linphone/core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/DatagramPort.h"
#include "platform/net/UdpSocket.h"
#include "platform/base/Base64.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SIPManager.h"
#include "service/MediaRelay.h"

namespace parlix {
namespace media_manager_test {

using Report = MediaManager::Report;

TEST(MediaManagerTest, EveryCoreCallStateMapsToAFacadeStateOrNothing) {
  struct Case {
    LinphoneCallState state;
    Report plain;  // not busy, dialled 1 s ago, no other call connected
  } cases[] = {
      {LinphoneCallStateIdle, {}},
      {LinphoneCallStateIncomingReceived, {kMediaCallIncoming, false}},
      {LinphoneCallStatePushIncomingReceived, {}},
      {LinphoneCallStateOutgoingInit, {}},
      {LinphoneCallStateOutgoingProgress, {}},
      {LinphoneCallStateOutgoingRinging, {}},
      {LinphoneCallStateOutgoingEarlyMedia, {}},
      {LinphoneCallStateConnected, {kMediaCallConnected, false}},
      {LinphoneCallStateStreamsRunning, {}},
      {LinphoneCallStatePausing, {}},
      {LinphoneCallStatePaused, {}},
      {LinphoneCallStateResuming, {}},
      {LinphoneCallStateReferred, {}},
      {LinphoneCallStateError, {0, true}},
      {LinphoneCallStateEnd, {kMediaCallEnded, false}},
      {LinphoneCallStatePausedByRemote, {kMediaCallPausedOrBusy, false}},
      {LinphoneCallStateUpdatedByRemote, {}},
      {LinphoneCallStateIncomingEarlyMedia, {}},
      {LinphoneCallStateUpdating, {}},
      {LinphoneCallStateReleased, {}},
      {LinphoneCallStateEarlyUpdating, {}},
      {LinphoneCallStateEarlyUpdatedByRemote, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(linphone_call_state_to_string(c.state));
    EXPECT_EQ(MediaManager::reportFor(c.state, false, 1, false), c.plain);
  }
}

TEST(MediaManagerTest, ABusyRefusalSoonAfterDiallingIsState5AndLaterAnError) {
  struct Case {
    const char* name;
    LinphoneCallState state;
    bool busy;
    double sinceDial;
    bool otherConnected;
    Report expected;
  } cases[] = {
      {"busy error 10 s after dialling", LinphoneCallStateError, true, 10, false, {kMediaCallPausedOrBusy, false}},
      {"busy end 10 s after dialling", LinphoneCallStateEnd, true, 10, false, {kMediaCallPausedOrBusy, false}},
      {"busy error 30 s after dialling", LinphoneCallStateError, true, 30, false, {0, true}},
      {"busy error exactly at 25 s", LinphoneCallStateError, true, 25, false, {0, true}},
      {"busy error on an incoming call", LinphoneCallStateError, true, -1, false, {0, true}},
      {"other error 10 s after dialling", LinphoneCallStateError, false, 10, false, {0, true}},
      {"a second call connects", LinphoneCallStateConnected, false, 1, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MediaManager::reportFor(c.state, c.busy, c.sinceDial, c.otherConnected), c.expected);
  }
}

// Real threads: the core's own, the delegate's queue and the socket's.
TEST(MediaManagerThreadsTest, TheCoreSendsItsInvitationToTheTunnelAndStopsPromptlyMidCall) {
  base::test::ScopedSandbox sandbox;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> datagrams;
  auto tunnel = net::UdpSocket::make(base::SerialQueue::make("tunnel"));
  ASSERT_FALSE(tunnel->bind("127.0.0.1", 0));
  tunnel->onReceive([&](base::Data d, std::string, uint16_t) {
    std::lock_guard lock(mutex);
    datagrams.emplace_back(d.begin(), d.end());
    arrived.notify_all();
  });

  struct Recorder : MediaManagerDelegate {
    std::atomic<int> states{0};
    void mediaCallFromUser(const std::string&, int) override { ++states; }
  };
  auto recorder = std::make_shared<Recorder>();
  MediaManager::Options options;
  options.documents = sandbox.root() + "/Documents";
  options.sipDomain = "sip.parlix.example";
  options.delegateQueue = base::SerialQueue::make("mediaDelegate");
  service::MediaRelay relay({.cookie = 7});
  ASSERT_FALSE(relay.start());
  options.relayServer = "127.0.0.1:" + std::to_string(relay.port());
  options.relayCookie = 7;
  auto manager = MediaManager::make(std::move(options));
  manager->setDelegate(recorder);
  manager->setYondaPort(tunnel->localPort());
  ASSERT_TRUE(manager->startLibLinphone());
  EXPECT_GT(manager->mediaPort(), 0);
  manager->setSipUserId("sip:101@sip.parlix.example");
  base::Error error;
  manager->call("102", "", false, &error);
  EXPECT_EQ(error.code, 0);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !datagrams.empty(); }));
    EXPECT_TRUE(datagrams[0].starts_with("INVITE sip:102@sip.parlix.example SIP/2.0\r\n")) << datagrams[0];
  }
  // More work queued while the call rings unanswered, then the stop.
  for (int i = 0; i < 10; ++i) manager->setMute(i % 2);
  const auto start = std::chrono::steady_clock::now();
  manager->destroyLibLinphone();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(manager->isLcReady());
  // Later operations are dropped, not run on a core that is gone.
  manager->call("103", "", false, nullptr);
  manager->terminateCall();
  tunnel->close();
}

// Another thread asks whether the core is ready while the owner starts and
// stops it three times: it sees each change, and its reads never touch the
// thread object being joined (the thread sanitizer watches them).
TEST(MediaManagerThreadsTest, ReadinessIsReadFromAnotherThreadWhileTheCoreStartsAndStops) {
  base::test::ScopedSandbox sandbox;
  MediaManager::Options options;
  options.documents = sandbox.root() + "/Documents";
  options.delegateQueue = base::SerialQueue::make("mediaDelegate");
  options.device = false;
  auto manager = MediaManager::make(std::move(options));
  std::atomic<bool> done{false};
  std::atomic<int> readyReads{0}, stoppedReads{0};
  std::thread reader([&] {
    while (!done) ++(manager->isLcReady() ? readyReads : stoppedReads);
  });
  // Until the reader has read `count` grow (bounded in real time).
  auto seen = [&](std::atomic<int>& count) {
    const int from = count;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (count < from + 10 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    return count >= from + 10;
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(manager->startLibLinphone());
    EXPECT_TRUE(seen(readyReads));
    manager->destroyLibLinphone();
    EXPECT_TRUE(seen(stoppedReads));
  }
  done = true;
  reader.join();
  EXPECT_FALSE(manager->isLcReady());
}

// Several cores of one process, each on its own thread, take new SIP
// identities at once, as the service's room legs do: the library shares one
// cache of parsed addresses between them, and two cores in it at once
// crashed the process.
TEST(MediaManagerThreadsTest, CoresOnTheirOwnThreadsParseAddressesAtOnce) {
  constexpr int kCores = 6;
  base::test::ScopedSandbox sandbox;
  std::vector<std::shared_ptr<MediaManager>> managers;
  for (int i = 0; i < kCores; ++i) {
    MediaManager::Options options;
    options.documents = sandbox.root() + "/core-" + std::to_string(i);
    options.relayServer = "";
    options.device = false;
    options.delegateQueue = base::SerialQueue::make("mediaDelegate");
    managers.push_back(MediaManager::make(std::move(options)));
    managers.back()->setYondaPort(5060 + i);
    ASSERT_TRUE(managers.back()->startLibLinphone());
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < kCores; ++i) {
    threads.emplace_back([&, i] {
      // Fresh addresses, more than the cache keeps: it evicts all along.
      for (int n = 0; n < 1000; ++n)
        managers[i]->setSipUserId("sip:" + std::to_string(i * 1000 + n) + "@room-" + std::to_string(n) + ".example");
      // Returns once the core has taken every identity before it.
      managers[i]->lpConfigIntForKey("k");
    });
  }
  for (auto& t : threads) t.join();
  for (auto& m : managers) {
    EXPECT_TRUE(m->isLcReady());
    m->destroyLibLinphone();
  }
}

std::string sipWithAudio(const std::string& firstLine, const std::string& callId, const std::string& to,
                         uint16_t audioPort) {
  const std::string body = "v=0\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\nm=audio " + std::to_string(audioPort) +
                           " RTP/AVP 0\r\n";
  return firstLine + "\r\nCall-ID: " + callId + "\r\nTo: " + to + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A started core whose relay is 127.0.0.1:`relayPort` with cookie 9; null
// when the core does not start.
std::shared_ptr<MediaManager> startedWithRelay(const base::test::ScopedSandbox& sandbox, uint16_t relayPort) {
  MediaManager::Options options;
  options.documents = sandbox.root() + "/Documents";
  options.relayServer = "127.0.0.1:" + std::to_string(relayPort);
  options.relayCookie = 9;
  options.delegateQueue = base::SerialQueue::make("mediaDelegate");
  auto manager = MediaManager::make(std::move(options));
  return manager->startLibLinphone() ? manager : nullptr;
}

// Real threads: the relay's, the core's, and the test's as the tunnel.
TEST(MediaManagerRelayTest, AnIncomingCallRegistersOnceAndItsAnswerCarriesTheRelaysAddress) {
  base::test::ScopedSandbox sandbox;
  service::MediaRelay relay({.cookie = 9});
  ASSERT_FALSE(relay.start());
  auto manager = startedWithRelay(sandbox, relay.port());
  ASSERT_TRUE(manager);
  ASSERT_GT(manager->audioPort(), 0);
  EXPECT_EQ(manager->relayState(), -1);

  const std::string invite = sipWithAudio("INVITE sip:102@d SIP/2.0", "call-1", "<sip:102@d>", 40002);
  EXPECT_EQ(manager->rewriteIncoming(invite), std::nullopt);
  EXPECT_EQ(manager->relayState(), 0);
  EXPECT_EQ(relay.allocationCount(), 1u);
  // The caller's repeats of the same INVITE keep that allocation.
  manager->rewriteIncoming(invite);
  EXPECT_EQ(relay.allocationCount(), 1u);
  base::Error error;
  manager->acceptCallWithError(&error);
  EXPECT_EQ(error.code, 0);

  // Only SDP of the registered audio port is rewritten.
  const std::string answer = sipWithAudio("SIP/2.0 200 OK", "call-1", "<sip:102@d>;tag=x", manager->audioPort());
  auto rewritten = manager->rewriteOutgoing(answer);
  ASSERT_TRUE(rewritten);
  auto mapped = relay::audioAddressIn(*rewritten);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->ip, 0x7f000001u);
  EXPECT_NE(mapped->port, manager->audioPort());
  EXPECT_EQ(manager->rewriteOutgoing(sipWithAudio("SIP/2.0 200 OK", "call-1", "<sip:102@d>;tag=x", 5)), std::nullopt);

  // A new call registers anew; re-INVITEs inside a call do not.
  manager->rewriteIncoming(sipWithAudio("INVITE sip:102@d SIP/2.0", "call-1", "<sip:102@d>;tag=x", 40002));
  EXPECT_EQ(relay.allocationCount(), 1u);
  manager->rewriteIncoming(sipWithAudio("INVITE sip:102@d SIP/2.0", "call-2", "<sip:102@d>", 40004));
  EXPECT_EQ(relay.allocationCount(), 2u);
  manager->destroyLibLinphone();
}

TEST(MediaManagerRelayTest, WithoutARelayAnswerTheCallIsLeftAloneAndAnsweringReportsBadNetwork) {
  base::test::ScopedSandbox sandbox;
  net::DatagramPort silent("127.0.0.1", 0);
  auto manager = startedWithRelay(sandbox, silent.localPort());
  ASSERT_TRUE(manager);
  const std::string invite = sipWithAudio("INVITE sip:102@d SIP/2.0", "call-1", "<sip:102@d>", 40002);
  EXPECT_EQ(manager->rewriteIncoming(invite), std::nullopt);
  EXPECT_EQ(manager->relayState(), 1);
  EXPECT_EQ(manager->rewriteOutgoing(sipWithAudio("SIP/2.0 200 OK", "call-1", "<sip:102@d>;tag=x",
                                                  manager->audioPort())),
            std::nullopt);
  base::Error error;
  manager->acceptCallWithError(&error);
  EXPECT_EQ(std::make_pair(error.domain, error.code), std::make_pair(std::string(kMediaErrorDomain), 1002));
  manager->destroyLibLinphone();
}

// A core not yet started, with no relay.
std::shared_ptr<MediaManager> withoutRelay(const base::test::ScopedSandbox& sandbox) {
  MediaManager::Options options;
  options.documents = sandbox.root() + "/Documents";
  options.relayServer = "";
  options.delegateQueue = base::SerialQueue::make("mediaDelegate");
  return MediaManager::make(std::move(options));
}

TEST(MediaManagerConfigTest, TheConfigurationAccessorsReadWhatWasWrittenWithTheirDefaults) {
  base::test::ScopedSandbox sandbox;
  auto manager = withoutRelay(sandbox);
  // Nothing to read before the core runs.
  EXPECT_EQ(manager->lpConfigIntForKey("answer_delay"), -1);
  ASSERT_TRUE(manager->startLibLinphone());

  manager->lpConfigSetString("SIP", "contact_im_type_value");
  manager->lpConfigSetString("x", "other", "net");
  manager->lpConfigSetString(std::nullopt, "other", "net");
  manager->lpConfigSetInt(7, "answer_delay");
  manager->lpConfigSetString("0x1f", "hex");
  manager->lpConfigSetString("2", "two");
  manager->lpConfigSetBool(true, "on");
  manager->lpConfigSetBool(false, "off");
  manager->lpConfigSetString("v", "");
  const struct {
    const char* what;
    std::optional<std::string> text;
    std::optional<std::string> expected;
  } texts[] = {
      {"written in app", manager->lpConfigStringForKey("contact_im_type_value"), "SIP"},
      {"same key, other section", manager->lpConfigStringForKey("contact_im_type_value", "sip"), std::nullopt},
      {"removed by a null text", manager->lpConfigStringForKey("other", "net"), std::nullopt},
      {"an empty key", manager->lpConfigStringForKey(""), std::nullopt},
      {"a number as text", manager->lpConfigStringForKey("answer_delay"), "7"},
  };
  for (const auto& c : texts) EXPECT_EQ(c.text, c.expected) << c.what;
  const struct {
    const char* what;
    int read;
    int expected;
  } numbers[] = {
      {"written", manager->lpConfigIntForKey("answer_delay"), 7},
      {"hexadecimal", manager->lpConfigIntForKey("hex"), 31},
      {"missing", manager->lpConfigIntForKey("nothing"), -1},
      {"an empty key", manager->lpConfigIntForKey(""), -1},
      {"true", manager->lpConfigBoolForKey("on"), 1},
      {"false", manager->lpConfigBoolForKey("off"), 0},
      {"2 is not true", manager->lpConfigBoolForKey("two"), 0},
      {"missing bool", manager->lpConfigBoolForKey("nothing"), 0},
  };
  for (const auto& c : numbers) EXPECT_EQ(c.read, c.expected) << c.what;
  EXPECT_EQ(manager->lpConfigStringForKeyWithDefault("contact_im_type_value", "X"), "SIP");
  EXPECT_EQ(manager->lpConfigStringForKeyWithDefault("nothing", "SIP"), "SIP");
  manager->destroyLibLinphone();
  EXPECT_EQ(manager->lpConfigStringForKey("contact_im_type_value"), std::nullopt);
}

// Real threads: several callers wait on the core's thread while it iterates
// and while it stops.
TEST(MediaManagerConfigTest, ManyThreadsReadAndWriteWhileTheCoreRunsAndStops) {
  base::test::ScopedSandbox sandbox;
  auto manager = withoutRelay(sandbox);
  ASSERT_TRUE(manager->startLibLinphone());
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string key = "k" + std::to_string(t);
      for (int i = 0; i < 50; ++i) {
        manager->lpConfigSetInt(i, key);
        if (manager->lpConfigIntForKey(key) != i) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, 0);
  threads.clear();
  std::atomic<bool> done{false};
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      while (!done) manager->lpConfigIntForKey("k0");
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  manager->destroyLibLinphone();
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(MediaManagerLogsTest, TheListKeepsTheNewestLinesFromManyThreads) {
  base::test::ScopedSandbox sandbox;
  auto manager = MediaManager::make({.documents = sandbox.root() + "/Documents"});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) manager->appendLog(std::to_string(t) + ":" + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(manager->logs().size(), MediaManager::kMaxLogLines);
  // One thread alone: the oldest lines are the ones dropped.
  for (int i = 0; i < 5003; ++i) manager->appendLog("line " + std::to_string(i));
  const auto logs = manager->logs();
  ASSERT_EQ(logs.size(), MediaManager::kMaxLogLines);
  EXPECT_EQ(logs.front(), "line 3");
  EXPECT_EQ(logs.back(), "line 5002");
}

TEST(MediaManagerLogsTest, OnlyACoreStartedWithTheDebugPreferenceListsTheStacksLines) {
  base::test::ScopedSandbox sandbox;
  auto& defaults = base::UserDefaults::standard();
  auto quiet = MediaManager::make({.documents = sandbox.root() + "/Documents/quiet"});
  ASSERT_TRUE(quiet->startLibLinphone());
  defaults.setBool(true, MediaManager::kDebugEnablePreference);
  auto verbose = MediaManager::make({.documents = sandbox.root() + "/Documents/verbose"});
  ASSERT_TRUE(verbose->startLibLinphone());
  defaults.setBool(false, MediaManager::kDebugEnablePreference);
  // Work on both cores makes the stack write.
  EXPECT_EQ(verbose->lpConfigIntForKey("absent"), -1);
  EXPECT_EQ(quiet->lpConfigIntForKey("absent"), -1);
  verbose->destroyLibLinphone();
  quiet->destroyLibLinphone();
  const auto lines = verbose->logs();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("ortp-")) << line;
  EXPECT_TRUE(quiet->logs().empty());
}

// No sound device here: the stack asks for one a dozen times as it starts,
// which the log says once per start, as news rather than as an error.
TEST(MediaManagerLogsTest, AMissingSoundDeviceIsSaidOncePerStartAtInfo) {
  base::test::ScopedSandbox sandbox;
  base::Log::addCaptureSink();
  base::Log::clearCaptured();
  for (const char* name : {"first", "second"}) {
    auto manager = MediaManager::make({.documents = sandbox.root() + "/Documents/" + name});
    ASSERT_TRUE(manager->startLibLinphone());
    manager->destroyLibLinphone();
  }
  const auto lines = base::Log::capturedLines();
  base::Log::removeCaptureSink();
  int said = 0;
  for (const auto& line : lines) {
    auto at = [&line](const char* level) {
      return line.starts_with(std::string(level) + " [") || line.find(std::string(" ") + level + " [") != std::string::npos;
    };
    EXPECT_FALSE((at("error") || at("warning") || at("info")) && line.find("soundcard") != std::string::npos) << line;
    if (line.find("no sound device") != std::string::npos) {
      ++said;
      EXPECT_TRUE(at("info")) << line;
    }
  }
  // A machine with a sound device says nothing.
  EXPECT_TRUE(said == 0 || said == 2) << said << " lines, not one for each start";
}

// The client's tunnel with the signals it would send kept.
class KeptSignals : public SIPManager {
 public:
  KeptSignals() {
    settings_->setUserId("101");
    setCoreManager(settings_);
    setSipDomain("sip.parlix.example");
  }
  std::vector<std::string> signals() {
    std::lock_guard lock(mutex_);
    return signals_;
  }

 protected:
  void sendSignal(const std::string& signal) override {
    std::lock_guard lock(mutex_);
    signals_.push_back(signal);
  }

 private:
  std::shared_ptr<CoreManager> settings_ = std::make_shared<CoreManager>("udid");
  std::mutex mutex_;
  std::vector<std::string> signals_;
};

// Registered with the tunnel, the core calls with its own bound address as
// the contact; it never builds one without a host and with port -1 (which
// the stack cannot parse and complains of).
TEST(MediaManagerThreadsTest, ACoreRegisteredWithTheTunnelCallsWithItsBoundAddress) {
  base::test::ScopedSandbox sandbox;
  base::Log::addCaptureSink();
  base::Log::clearCaptured();
  auto tunnel = std::make_shared<KeptSignals>();
  ASSERT_TRUE(tunnel->bindTunnel());
  MediaManager::Options options;
  options.documents = sandbox.root() + "/Documents";
  options.sipDomain = "sip.parlix.example";
  options.delegateQueue = base::SerialQueue::make("mediaDelegate");
  options.registerWithTunnel = true;
  service::MediaRelay relay({.cookie = 7});
  ASSERT_FALSE(relay.start());
  options.relayServer = "127.0.0.1:" + std::to_string(relay.port());
  options.relayCookie = 7;
  auto manager = MediaManager::make(std::move(options));
  manager->setYondaPort(tunnel->yondaPort());
  ASSERT_TRUE(manager->startLibLinphone());
  tunnel->setMediaPort(manager->mediaPort());
  manager->setSipUserId("sip:101@sip.parlix.example");
  manager->call("102", "", false, nullptr);
  const int32_t bound = manager->mediaPort();
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& signal : tunnel->signals()) {
      auto content = base::base64::decode(nlohmann::json::parse(signal)["content"].get<std::string>());
      if (content) out.emplace_back(content->begin(), content->end());
    }
    return out;
  };
  std::string invite;
  for (int i = 0; i < 1000 && invite.empty(); ++i) {
    for (const auto& text : texts())
      if (text.starts_with("INVITE ")) invite = text;
    if (invite.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  manager->destroyLibLinphone();
  const auto lines = base::Log::capturedLines();
  base::Log::removeCaptureSink();
  ASSERT_FALSE(invite.empty()) << "no INVITE left the tunnel";
  EXPECT_NE(invite.find("\r\nContact: <sip:101@127.0.0.1:" + std::to_string(bound) + ";"), std::string::npos)
      << invite;
  for (const auto& text : texts()) EXPECT_FALSE(text.starts_with("REGISTER ")) << "answered, not sent";
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(":-1"), std::string::npos) << line;
    EXPECT_EQ(line.find("parser error"), std::string::npos) << line;
  }
}

TEST(MediaManagerTest, TheCoreRingsWithTheBundlesTone) {
  base::test::ScopedSandbox sandbox;
  auto manager = MediaManager::make({.documents = sandbox.root() + "/Documents"});
  ASSERT_TRUE(manager->startLibLinphone());
  const auto path = manager->lpConfigStringForKey("local_ring", "sound");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::path(*path).filename(), "ring.wav");
  EXPECT_TRUE(std::filesystem::exists(*path));
  manager->destroyLibLinphone();
}

// The system's media plug-ins are video outputs, one of them with a GUI
// toolkit of some megabytes: a core for audio calls maps none of them.
TEST(MediaManagerTest, TheCoreLoadsNoMediaPlugin) {
  const std::string folder = "/usr/lib/x86_64-linux-gnu/mediastreamer/plugins";  // the Debian package's
  std::error_code error;
  if (std::filesystem::is_empty(folder, error) || error) GTEST_SKIP() << "no media plug-in installed here";
  base::test::ScopedSandbox sandbox;
  auto manager = MediaManager::make({.documents = sandbox.root() + "/Documents"});
  ASSERT_TRUE(manager->startLibLinphone());
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) EXPECT_EQ(line.find(folder), std::string::npos) << line;
  manager->destroyLibLinphone();
}

// The SIP library reuses addresses; its port must still be one no other
// reusing socket holds, or two cores would take each other's requests.
TEST(MediaManagerTest, TheCoresSipPortIsOneNoOtherReusingSocketHolds) {
  base::test::ScopedSandbox sandbox;
  // Over half of the system's range for any-port requests held: a port left
  // to the system's choice under reuse meets a held one about every other time.
  std::vector<std::unique_ptr<net::DatagramPort>> held;
  std::set<uint16_t> ports;
  for (int i = 0; i < 15000; ++i) {
    auto port = std::make_unique<net::DatagramPort>("", 0, net::DatagramPort::Sharing::Reuse);
    if (!port->isOpen()) break;
    ports.insert(port->localPort());
    held.push_back(std::move(port));
  }
  ASSERT_GT(held.size(), 10000u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    MediaManager::Options options;
    options.documents = sandbox.root() + "/core-" + std::to_string(i);
    options.sipDomain = "sip.parlix.example";
    options.delegateQueue = base::SerialQueue::make("mediaDelegate");
    auto manager = MediaManager::make(std::move(options));
    ASSERT_TRUE(manager->startLibLinphone());
    EXPECT_GT(manager->mediaPort(), 0);
    EXPECT_FALSE(ports.count(uint16_t(manager->mediaPort()))) << manager->mediaPort();
    manager->destroyLibLinphone();
  }
}

// Anyone binding a port in the moment between the core's port being found
// and the core binding it must not get it: the core would lose its requests.
TEST(MediaManagerTest, TheSipPortFoundStaysTheCoresUntilItIsBound) {
  base::test::ScopedSandbox sandbox;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<net::DatagramPort> taker;
    MediaManager::Options options;
    options.documents = sandbox.root() + "/core-" + std::to_string(i);
    options.sipDomain = "sip.parlix.example";
    options.delegateQueue = base::SerialQueue::make("mediaDelegate");
    options.sipPortFound = [&](uint16_t port) {
      taker = std::make_unique<net::DatagramPort>("", port, net::DatagramPort::Sharing::Exclusive);
    };
    auto manager = MediaManager::make(std::move(options));
    ASSERT_TRUE(manager->startLibLinphone());
    ASSERT_TRUE(taker);
    EXPECT_FALSE(taker->isOpen()) << "taken in between";
    const int port = manager->mediaPort();
    ASSERT_GT(port, 0);
    // The core holds it now.
    EXPECT_FALSE(net::DatagramPort("", uint16_t(port), net::DatagramPort::Sharing::Exclusive).isOpen());
    manager->destroyLibLinphone();
  }
}

// A core started from a thread that then ends: the stack keeps per-thread
// pools from the core's creation to its end, which only the core's own thread
// may hold; left on the starting thread they are lost with it.
TEST(MediaManagerLogsTest, ACoreStartedFromAPassingThreadLeavesNoPoolsBehind) {
  base::test::ScopedSandbox sandbox;
  auto& defaults = base::UserDefaults::standard();
  defaults.setBool(true, MediaManager::kDebugEnablePreference);
  auto manager = MediaManager::make({.documents = sandbox.root() + "/Documents"});
  bool started = false;
  std::thread([&] { started = manager->startLibLinphone(); }).join();
  defaults.setBool(false, MediaManager::kDebugEnablePreference);
  ASSERT_TRUE(started);
  EXPECT_EQ(manager->lpConfigIntForKey("absent"), -1);
  manager->destroyLibLinphone();
  for (const auto& line : manager->logs()) EXPECT_EQ(line.find("object pool"), std::string::npos) << line;
}

}  // namespace media_manager_test
}  // namespace parlix
