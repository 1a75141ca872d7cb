#pragma once
// The application's music player, for its playback volume (0...1): the
// volume control of a call screen follows it both ways. A change, from the
// application or from the device's keys (tests), posts
// kVolumeDidChangeNotification while notifications are being generated.
// Main thread.

#include <memory>
#include <string_view>

namespace parlix::av {

class MusicPlayer {
 public:
  static constexpr std::string_view kVolumeDidChangeNotification = "MPMusicPlayerControllerVolumeDidChangeNotification";

  static MusicPlayer& applicationMusicPlayer();
  static void purgeSharedInstance();

  double volume() const { return volume_; }
  // Clamped to 0...1.
  void setVolume(double volume);
  void beginGeneratingPlaybackNotifications() { ++generating_; }
  void endGeneratingPlaybackNotifications() {
    if (generating_ > 0) --generating_;
  }
  bool isGeneratingPlaybackNotifications() const { return generating_ > 0; }
  // The device's volume keys.
  void pressVolumeKeysForTesting(double volume) { setVolume(volume); }

 private:
  double volume_ = 0.5;
  int generating_ = 0;
};

}  // namespace parlix::av
