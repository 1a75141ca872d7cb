#pragma once
// The one place that plays the application's short interface sounds. The
// short ones are system sounds made once when the player is made; the two
// looping ones (nearby search, conference waiting) share the customer sound
// player, so starting one replaces the other and either stop ends both.
// A sound whose file is missing is silent.
//
// Vibration and ring throttling are the message manager's: it calls
// playNewMsgSound when new messages ring.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/av/SystemSound.h"

namespace parlix {

class KRMediaPlayer {
 public:
  // On the phone a system file; here a bundle resource of the same name.
  static constexpr std::string_view kNewMsgSound = "sms-received1.caf";
  static constexpr std::string_view kRefreshSound = "voice_refresh.wav";
  static constexpr std::string_view kShowUserSound = "people_show.wav";
  static constexpr std::string_view kSentDaubSound = "sent_daub.wav";
  static constexpr std::string_view kPlayOverSound = "play_over.wav";
  static constexpr std::string_view kNearbyUserSound = "push_add.wav";
  static constexpr std::string_view kConferenceSound = "hold.wav";
  static constexpr std::string_view kBeepSound = "beep_sound.caf";

  static KRMediaPlayer& shareInstance();
  static void purgeSharedInstance();

  KRMediaPlayer();
  ~KRMediaPlayer();
  KRMediaPlayer(const KRMediaPlayer&) = delete;
  KRMediaPlayer& operator=(const KRMediaPlayer&) = delete;

  av::SystemSoundID newMsgSoundID = av::kInvalidSystemSoundID;
  av::SystemSoundID refreshSoundID = av::kInvalidSystemSoundID;
  av::SystemSoundID beepSoundID = av::kInvalidSystemSoundID;
  av::SystemSoundID playOverSID = av::kInvalidSystemSoundID;
  av::SystemSoundID sentDaubSID = av::kInvalidSystemSoundID;
  av::SystemSoundID peopleShowID = av::kInvalidSystemSoundID;
  bool bStopPlay = false;
  bool bReplay = false;

  // Returns at once.
  void playSystemSound(av::SystemSoundID soundID);
  void playNewMsgSound();
  void playRefreshSound();
  void playShowUserSound();
  void playSentDualSound();
  void playAudioOverSound();
  void playBeepSound();
  void playNearbyUserSound();
  void stopPlayNearbyUserSound();
  void playConferenceSound();
  void stopPlayConferenceSound();
  // Deactivation lets other audio applications resume.
  void setAudioSessionActive(bool active);
  // Makes a sound of the file, plays it once and forgets it; nothing for a
  // file that makes no sound.
  void playUnkonwSound(const std::string& path);

 private:
  static av::SystemSoundID makeBundleSound(std::string_view fileName);
};

}  // namespace parlix
