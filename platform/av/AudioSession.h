#pragma once
// The application's audio session: its category and whether it is active.
// Deactivating with notifyOthers tells other audio applications that they
// may resume (posted as kAudioSessionOthersMayResumeNotification here).
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::av {

inline constexpr std::string_view kAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr std::string_view kAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr std::string_view kAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr std::string_view kAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr std::string_view kAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

// Posted (no sender object) when the session was deactivated with notifyOthers.
inline constexpr std::string_view kAudioSessionOthersMayResumeNotification = "ParlixAudioSessionOthersMayResume";

class AudioSession {
 public:
  static AudioSession& sharedInstance();
  static void purgeSharedInstance();

  const std::string& category() const { return category_; }
  void setCategory(std::string_view category);
  bool isActive() const { return active_; }
  // Always succeeds here; returns true.
  bool setActive(bool active, bool notifyOthersOnDeactivation = false);

  // Where playback goes: a connected headset always wins, else the
  // loudspeaker when output is overridden to it, else the receiver.
  static constexpr std::string_view kRouteHeadphones = "Headphones";
  static constexpr std::string_view kRouteSpeaker = "Speaker";
  static constexpr std::string_view kRouteReceiver = "Receiver";
  void setOutputToSpeaker(bool speaker) { speaker_ = speaker; }
  bool outputToSpeaker() const { return speaker_; }
  // Plugged in or out by tests (there is no device here).
  void setHeadsetConnectedForTesting(bool connected) { headset_ = connected; }
  std::string_view currentRoute() const {
    return headset_ ? kRouteHeadphones : speaker_ ? kRouteSpeaker : kRouteReceiver;
  }

  // Every change, oldest first: "category <name>", "active", "inactive",
  // "inactive notify".
  const std::vector<std::string>& historyForTesting() const { return history_; }

 private:
  std::string category_ = std::string(kAudioSessionCategorySoloAmbient);
  bool active_ = false;
  bool speaker_ = true;
  bool headset_ = false;
  std::vector<std::string> history_;
};

}  // namespace parlix::av
