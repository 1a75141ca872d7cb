#pragma once
// Drives one client's SIP core (liblinphone): started on the SIP tunnel's
// port so that all signalling goes through the gateway channel, it places,
// accepts and ends calls and turns the core's call states into the four
// states of the media facade.
//
// Threads: the core lives on a thread of its own that iterates it every
// 20 ms and runs the operations posted to it; nothing else touches the core.
// States and errors reach the delegate through `delegateQueue`, never while
// the core's thread waits.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "calls/media/CallSoundCard.h"
#include "calls/media/RelayClient.h"

typedef struct _LinphoneCore LinphoneCore;
typedef struct _LinphoneCall LinphoneCall;

namespace parlix {

inline constexpr std::string_view kMediaErrorDomain = "mediaErrorDomain";
inline constexpr std::string_view kMediaCallErrorDomain = "media call error";
inline constexpr int kMediaErrorBadParameter = 1000;
inline constexpr int kMediaErrorTelephoneWorking = 1001;
inline constexpr int kMediaErrorBadNetwork = 1002;
inline constexpr int kMediaCallErrorEnded = 101;

// States reported to the facade.
inline constexpr int kMediaCallIncoming = 2;
inline constexpr int kMediaCallConnected = 3;
inline constexpr int kMediaCallEnded = 4;
inline constexpr int kMediaCallPausedOrBusy = 5;

class MediaManagerDelegate {
 public:
  virtual ~MediaManagerDelegate() = default;
  virtual void mediaCallFromUser(const std::string& uid, int state) {}
  virtual void mediaCallFromUser(const std::string& uid, const base::Error& error) {}
};

class MediaManager : public std::enable_shared_from_this<MediaManager> {
 public:
  static constexpr std::string_view kUserAgent = "fenroMedia";
  static constexpr std::string_view kConfigFile = ".linphonerc";
  // User default: every line of the stack's log also goes to `logs()`.
  static constexpr std::string_view kDebugEnablePreference = "debugenable_preference";
  static constexpr size_t kMaxLogLines = 5000;
  // A busy refusal this soon after dialling is a busy peer, not a failure.
  static constexpr double kBusyWindowSeconds = 25.0;

  struct Options {
    // The client's documents folder: the core's configuration, storage,
    // call history and ZRTP secrets go there.
    std::string documents;
    // The user SIP domain.
    std::string sipDomain;
    // Where states and errors are reported; default: the main queue.
    base::QueuePtr delegateQueue;
    std::shared_ptr<CallAudioRoute> audio;
    // A mobile phone call is in progress; default: the device's call centre.
    std::function<bool()> phoneCallInProgress;
    // The data network class: 0 none, 3 the weakest, 2, 1 anything better;
    // default: the device's current network.
    std::function<int()> networkClass;
    // Off by default: it cuts steady tones.
    bool echoCancellation = false;
    // The media relay ("host[:port]") and its cookie; defaults: the
    // deployment's "calls.relayServer" and "calls.relayCookie".
    std::optional<std::string> relayServer;
    std::optional<uint32_t> relayCookie;
    // Off for a core with no device behind it (a conference room's leg in
    // the service): no audio session, phone-call watcher or ringing task.
    bool device = true;
    // Told the SIP port found for the core before the core binds it (tests
    // try to take it there, as anyone binding at that moment might).
    std::function<void(uint16_t)> sipPortFound;
    // The tunnel answers the core's REGISTER (the client's SIPManager does):
    // the core registers its user, and its requests then carry its own
    // bound address as their contact rather than an address it cannot
    // parse. Off where nothing answers one (a conference room's leg).
    bool registerWithTunnel = false;
  };

  static constexpr std::string_view kRelayServerSetting = "calls.relayServer";
  static constexpr std::string_view kRelayCookieSetting = "calls.relayCookie";

  static std::shared_ptr<MediaManager> make(Options options);
  ~MediaManager();
  MediaManager(const MediaManager&) = delete;
  MediaManager& operator=(const MediaManager&) = delete;

  void setDelegate(std::weak_ptr<MediaManagerDelegate> delegate);
  void setYondaPort(int32_t port);
  int32_t yondaPort() const;

  // Creates and starts the core on the tunnel port; a second start keeps the
  // running core and its port. False when the core cannot be made.
  bool startLibLinphone();
  // Stops the core's thread and destroys the core.
  void destroyLibLinphone();
  // Any thread: true from the start until the stop has ended the core.
  bool isLcReady() const;
  // The core's own SIP UDP port; 0 before the start.
  int32_t mediaPort() const;

  // The signed-in user's SIP address: the identity (and From) of calls.
  void setSipUserId(const std::string& sipAddress);
  // Places a call; errors 1000 (empty address) and 1001 (a phone call is in
  // progress) refuse it.
  void call(const std::string& address, const std::string& displayName, bool transfer, base::Error* error);
  // Answers the ringing call.
  void acceptCallWithError(base::Error* error);
  // Ends the call with `peer` (its uid), else the current call.
  void terminateCall(const std::string& peer = {});
  // SIP texts on their way out of and into the core (any thread): an initial
  // INVITE coming in first registers with the relay; SDP going out gets the
  // relay's mapped address, SDP coming in names the peer to the relay.
  // Nullopt leaves a text unchanged.
  std::optional<std::string> rewriteOutgoing(const std::string& sipText);
  std::optional<std::string> rewriteIncoming(const std::string& sipText);
  // The current call's relay state: 0 done, 1 registration, 2 destination
  // failed or running; -1 before any call.
  int relayState() const;
  // The core's configuration, section "app" unless named. An empty key does
  // nothing (reads give nullopt or -1); a nullopt text removes the key; a
  // bool is stored as 1 or 0 and reads true only for 1; numbers written as
  // "0x…" read as hexadecimal. Any thread: the work runs on the core's
  // thread, and before the start or after the stop reads give nothing.
  static constexpr std::string_view kAppSection = "app";
  void lpConfigSetString(const std::optional<std::string>& value, const std::string& key,
                         const std::string& section = std::string(kAppSection));
  std::optional<std::string> lpConfigStringForKey(const std::string& key,
                                                  const std::string& section = std::string(kAppSection));
  std::string lpConfigStringForKeyWithDefault(const std::string& key, const std::string& fallback);
  void lpConfigSetInt(int value, const std::string& key, const std::string& section = std::string(kAppSection));
  int lpConfigIntForKey(const std::string& key, const std::string& section = std::string(kAppSection));
  void lpConfigSetBool(bool value, const std::string& key, const std::string& section = std::string(kAppSection));
  bool lpConfigBoolForKey(const std::string& key, const std::string& section = std::string(kAppSection));

  // The stack's log lines (with "debugenable_preference" on when the core
  // started), oldest first, never more than `kMaxLogLines`. Any thread.
  std::vector<std::string> logs() const;
  void appendLog(std::string line);

  // The port the core's calls take for audio (0 before the start). Picked
  // at the start; a call that finds it taken moves it to a free one.
  uint16_t audioPort() const { return audioPort_; }
  void setMute(bool mute);
  // The user's loudspeaker wish: the output goes to the loudspeaker when the
  // current route allows it (wired headsets refuse it).
  void setSpeakerEnabled(bool enabled);
  bool speakerEnabled() const { return speakerEnabled_; }
  static bool allowSpeaker(std::string_view route);
  // A new audio route: a Bluetooth headset is noted (the first one only
  // marks it available), and the output follows the user's wish again.
  void audioRouteChanged(const std::string& route);
  // Posted with this driver as sender and {"available": true} when a
  // Bluetooth route is first seen.
  static constexpr std::string_view kBluetoothAvailabilityNotification = "LinphoneBluetoothAvailabilityUpdate";
  // Bluetooth input follows `enabled` once a Bluetooth route was seen;
  // turning it off gives the loudspeaker back when it was wished.
  void setBluetoothEnabled(bool enabled);
  bool bluetoothAvailable() const { return bluetoothAvailable_; }
  bool bluetoothEnabled() const { return bluetoothEnabled_; }
  // The audio session's interruptions (kAudioSessionBeginInterruption or
  // End): the beginning pauses the current call; nothing resumes it.
  void interruptionOccurred(int state);
  // The phone-call watcher's event, on the main thread: a phone call in
  // progress pauses the current call (nothing resumes it) and keeps the
  // application alive in the background for it.
  void handlePhoneCall(bool inProgress);
  // The watcher runs from the first connected call to the last.
  bool watchingPhoneCalls() const { return phoneCallObserver_ != 0; }
  // Background tasks, 0 for none: while an incoming call rings in the
  // background, and once a call was paused. Main thread.
  uint64_t incallBgTask() const { return incallBgTask_; }
  uint64_t pausedCallBgTask() const { return pausedCallBgTask_; }
  // The application is active again: both tasks end.
  void becomeActive();

  // What the facade hears of one core call state (the core's enum value):
  // a facade state, an error 101, or nothing (0, false).
  struct Report {
    int state = 0;
    bool error = false;
    bool operator==(const Report&) const = default;
  };
  static Report reportFor(int coreState, bool busy, double secondsSinceDial, bool anotherCallConnected);

  // The core's call-state callback (on the core's thread).
  void onCallStateChanged(LinphoneCall* call, int state, const char* message);

 private:
  explicit MediaManager(Options options);
  void post(std::function<void(LinphoneCore*)> work);
  // Runs `work` on the core's thread and waits for it (inline when called
  // there); false when the core is not running.
  bool runOnCore(const std::function<void(LinphoneCore*)>& work);
  void run(std::promise<bool>& started);
  LinphoneCore* createCore();
  void applyNetworkClass(void* params) const;
  void report(const std::string& uid, int state);
  void reportError(const std::string& uid, base::Error error);
  // The device side (MediaManagerDevice.cpp).
  void listenToAudioSession();
  void pauseCurrentCall();
  void startCallPausedLongRunningTask();
  void setupGSMInteraction();
  void removeCTCallCenterCb();
  // From the core's thread: a call rings, or stops ringing.
  void ringing(bool on);
  // Registers the calls' audio port with the relay from a socket bound to
  // it alone; `held` keeps that socket until the core opens the port. When
  // another socket holds the port, a fresh one takes its place (logged) and
  // the core is told before this returns.
  int registerWithRelay(std::shared_ptr<net::DatagramPort>& held);
  std::shared_ptr<net::DatagramPort> bindAudioPort();

  std::string relayServer_;
  uint32_t relayCookie_ = 0;
  // The user and tunnel port the core last registered with (core thread only).
  std::string registration_;
  std::atomic<uint16_t> audioPort_{0};
  mutable std::mutex relayMutex_;
  std::optional<relay::Registration> relay_;
  std::string relayCallId_;  // of the last INVITE that came in

  mutable std::mutex logsMutex_;
  std::deque<std::string> logs_;

  Options options_;
  std::weak_ptr<MediaManagerDelegate> delegate_;
  std::atomic<int32_t> yondaPort_{0};
  std::atomic<int32_t> mediaPort_{0};
  std::atomic<double> dialledAt_{-1};
  LinphoneCore* core_ = nullptr;  // the core thread's once started
  int connectedCalls_ = 0;        // core thread only
  std::atomic<bool> speakerEnabled_{false};
  std::atomic<int> routeListener_{-1};
  std::atomic<int> interruptionListener_{-1};
  std::atomic<bool> bluetoothAvailable_{false};
  std::atomic<bool> bluetoothEnabled_{false};
  std::atomic<uint64_t> phoneCallObserver_{0};
  std::atomic<int> liveCalls_{0};  // connectedCalls_, for other threads
  uint64_t incallBgTask_ = 0;      // main thread
  uint64_t pausedCallBgTask_ = 0;  // main thread

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(LinphoneCore*)>> work_;
  bool stopping_ = false;
  bool running_ = false;  // posted work is taken
  std::thread thread_;
  std::atomic<std::thread::id> coreThread_{};
};

}  // namespace parlix
