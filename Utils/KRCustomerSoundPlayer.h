#pragma once
// Plays the application's looping resource sounds through one shared
// player: starting one replaces the one playing, and stopping stops
// whichever plays. The voice layer installs its audio-session manager here;
// until then a player of the bundle's files on the audio session does it.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

namespace parlix {
namespace av {
class AudioPlayer;
}

class KRCustomerSoundPlayer {
 public:
  virtual ~KRCustomerSoundPlayer() = default;
  // Stops the sound playing, plays the bundle file (looping without end
  // with replay) in the solo-ambient category on an active session. A
  // missing file plays nothing.
  virtual void playCustomerSound(std::string_view fileName, bool replay) = 0;
  // Stops the sound playing and deactivates the session.
  virtual void stopPlayCustomer() = 0;

  // The installed player (the bundle player until one is installed).
  static KRCustomerSoundPlayer& current();
  // Null goes back to the bundle player.
  static void install(std::shared_ptr<KRCustomerSoundPlayer> player);
};

// The player used until the voice layer installs its own.
class KRBundleCustomerSoundPlayer : public KRCustomerSoundPlayer {
 public:
  void playCustomerSound(std::string_view fileName, bool replay) override;
  void stopPlayCustomer() override;
  std::shared_ptr<av::AudioPlayer> player() const { return player_; }

 private:
  std::shared_ptr<av::AudioPlayer> player_;
};

}  // namespace parlix
