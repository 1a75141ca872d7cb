#pragma once
// The application's audio session: its category and options, whether it is
// active, the output route, input availability and interruptions.
// Deactivating with notifyOthers tells other audio applications that they
// may resume (posted as kAudioSessionOthersMayResumeNotification here).
// There is no device: tests plug headsets, change routes and begin
// interruptions, and every change is kept in a history.
//
// Thread-safe; listeners are called on the thread that made the change.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::av {

inline constexpr std::string_view kAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr std::string_view kAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr std::string_view kAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr std::string_view kAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr std::string_view kAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr uint32_t kAudioSessionCategoryOptionAllowBluetooth = 4;

// Posted (no sender object) when the session was deactivated with notifyOthers.
inline constexpr std::string_view kAudioSessionOthersMayResumeNotification = "ParlixAudioSessionOthersMayResume";

// Why the route changed.
inline constexpr int kAudioSessionRouteChangeReasonNewDeviceAvailable = 1;
inline constexpr int kAudioSessionRouteChangeReasonOldDeviceUnavailable = 2;
inline constexpr int kAudioSessionRouteChangeReasonCategoryChange = 3;
inline constexpr int kAudioSessionRouteChangeReasonRouteConfigurationChange = 8;
inline constexpr int kAudioSessionBeginInterruption = 1;
inline constexpr int kAudioSessionEndInterruption = 0;

struct AudioRouteChange {
  int reason = 0;
  std::string oldRoute;
  std::string newRoute;
};

class AudioSession {
 public:
  static AudioSession& sharedInstance();
  static std::shared_ptr<AudioSession> sharedInstancePtr();
  static void purgeSharedInstance();

  std::string category() const;
  uint32_t categoryOptions() const;
  void setCategory(std::string_view category, uint32_t options = 0);
  bool supportsCategoryOptions() const { return true; }
  bool isActive() const;
  // Always succeeds here; returns true.
  bool setActive(bool active, bool notifyOthersOnDeactivation = false);

  // Route names: a wired headset always wins, else the loudspeaker when
  // output is overridden to it, else a Bluetooth headset, else the receiver;
  // "" while the device is silent. A route a test names wins over all.
  static constexpr std::string_view kRouteHeadphones = "Headphone";
  static constexpr std::string_view kRouteHeadsetInOut = "HeadsetInOut";
  static constexpr std::string_view kRouteSpeaker = "Speaker";
  static constexpr std::string_view kRouteSpeakerAndMicrophone = "SpeakerAndMicrophone";
  static constexpr std::string_view kRouteReceiver = "Receiver";
  static constexpr std::string_view kRouteBluetooth = "HeadsetBT";
  void setOutputToSpeaker(bool speaker);
  bool outputToSpeaker() const;
  std::string currentRoute() const;
  bool inputAvailable() const;
  // The Bluetooth-input override: a connected Bluetooth headset's microphone
  // is the input while it is on.
  void setBluetoothInput(bool on);
  bool bluetoothInput() const;

  // Listeners, told on the changing thread; the id removes them.
  int addRouteChangeListener(std::function<void(const AudioRouteChange&)> listener);
  int addInputAvailabilityListener(std::function<void(bool available)> listener);
  // State kAudioSessionBeginInterruption or kAudioSessionEndInterruption.
  int addInterruptionListener(std::function<void(int state)> listener);
  void removeListener(int id);

  // The device, as tests drive it. A headset with a microphone is
  // "HeadsetInOut" and makes input available.
  void plugHeadsetForTesting(bool withMicrophone = false);
  void unplugHeadsetForTesting();
  void setHeadsetConnectedForTesting(bool connected) {
    if (connected) plugHeadsetForTesting();
    else unplugHeadsetForTesting();
  }
  void changeRouteConfigurationForTesting();
  // A Bluetooth headset comes or goes (a route change each).
  void connectBluetoothForTesting();
  void disconnectBluetoothForTesting();
  // The platform names `route` (any name, e.g. "Lineout") until cleared with
  // nullopt; a route change each.
  void nameRouteForTesting(std::optional<std::string> route);
  void setSilentForTesting(bool silent);
  void setInputAvailableForTesting(bool available);
  void beginInterruptionForTesting();
  void endInterruptionForTesting();

  // ---- Microphone permission ----
  // The user's answer so far. Undetermined asks the user: the answer comes
  // when the user gives it (tests: answerRecordPermissionForTesting), later
  // than the request; a known answer is given at once, on the asking thread.
  enum class RecordPermission { Undetermined, Denied, Granted };
  RecordPermission recordPermission() const;
  void requestRecordPermission(std::function<void(bool granted)> response);
  // Granted unless a test says otherwise.
  void setRecordPermissionForTesting(RecordPermission permission);
  // The user answers the questions waiting, on the calling thread.
  void answerRecordPermissionForTesting(bool granted);
  size_t pendingRecordPermissionRequestsForTesting() const;

  // Every change, oldest first: "category <name>[ options <n>]", "active",
  // "inactive", "inactive notify", "override speaker", "override none",
  // "route <reason> <old> -> <new>", "input <0|1>", "interruption <state>",
  // "bluetooth input <0|1>".
  std::vector<std::string> historyForTesting() const;

 private:
  std::string routeLocked() const;
  void changeRoute(int reason, const std::function<void()>& change);
  template <typename T>
  std::vector<std::function<void(T)>> listenersOf(const std::map<int, std::function<void(T)>>& all) const;

  mutable std::mutex mutex_;
  std::string category_ = std::string(kAudioSessionCategorySoloAmbient);
  uint32_t options_ = 0;
  bool active_ = false;
  bool speaker_ = true;
  bool headset_ = false;
  bool headsetMic_ = false;
  bool silent_ = false;
  bool builtInInput_ = true;
  bool bluetooth_ = false;
  bool bluetoothInput_ = false;
  std::optional<std::string> namedRoute_;
  std::vector<std::string> history_;
  int nextListener_ = 1;
  std::map<int, std::function<void(const AudioRouteChange&)>> routeListeners_;
  std::map<int, std::function<void(bool)>> inputListeners_;
  std::map<int, std::function<void(int)>> interruptionListeners_;
  RecordPermission recordPermission_ = RecordPermission::Granted;
  std::vector<std::function<void(bool)>> pendingPermission_;
};

}  // namespace parlix::av
