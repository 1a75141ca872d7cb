/*
 * Plays the application's sounds along two paths. Short sounds are loaded into system sound ids by
 * the constructor, played by id and disposed of by the destructor. Looping sounds are handed to
 * whichever KRCustomerSoundPlayer is current at the time of the call, so a player installed later
 * takes over without any change here.
 */
#include "Utils/KRMediaPlayer.h"

#include "Utils/KRCustomerSoundPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SharedInstance.h"

namespace parlix {

namespace kr_media_player {
base::SharedInstance<KRMediaPlayer>& slot() {
  // The slot is looked up once and kept by reference. After a reset, the next get() makes a new
  // player, which loads its sounds again.
  static auto& s = base::SharedInstance<KRMediaPlayer>::forProcess();
  return s;
}
}  // namespace kr_media_player

KRMediaPlayer& KRMediaPlayer::shareInstance() { return *kr_media_player::slot().get(); }

void KRMediaPlayer::purgeSharedInstance() { kr_media_player::slot().reset(); }

av::SystemSoundID KRMediaPlayer::makeBundleSound(std::string_view fileName) {
  std::string path = base::Sandbox::pathForResource(fileName, "");
  // A missing file does not stop the construction: it is logged, and the id that create returns is
  // kept.
  if (path.empty()) PLX_LOG_WARN("the bundle has no sound {}", fileName);
  return av::SystemSound::create(path);
}

KRMediaPlayer::KRMediaPlayer() {
  bReplay = false;
  newMsgSoundID = makeBundleSound(kNewMsgSound);
  refreshSoundID = makeBundleSound(kRefreshSound);
  peopleShowID = makeBundleSound(kShowUserSound);
  sentDaubSID = makeBundleSound(kSentDaubSound);
  playOverSID = makeBundleSound(kPlayOverSound);
  beepSoundID = makeBundleSound(kBeepSound);
}

KRMediaPlayer::~KRMediaPlayer() {
  for (auto id : {newMsgSoundID, refreshSoundID, peopleShowID, sentDaubSID, playOverSID, beepSoundID}) {
    // A sound that was never made has nothing to dispose of.
    if (id != av::kInvalidSystemSoundID) av::SystemSound::dispose(id);
  }
}

void KRMediaPlayer::playSystemSound(av::SystemSoundID soundID) { av::SystemSound::play(soundID); }

void KRMediaPlayer::playNewMsgSound() { playSystemSound(newMsgSoundID); }
void KRMediaPlayer::playRefreshSound() { playSystemSound(refreshSoundID); }
void KRMediaPlayer::playShowUserSound() { playSystemSound(peopleShowID); }
void KRMediaPlayer::playSentDualSound() { playSystemSound(sentDaubSID); }
void KRMediaPlayer::playAudioOverSound() { playSystemSound(playOverSID); }
void KRMediaPlayer::playBeepSound() { playSystemSound(beepSoundID); }

// The true asks for replay, so the sound goes on until a stop call.
void KRMediaPlayer::playNearbyUserSound() { KRCustomerSoundPlayer::current().playCustomerSound(kNearbyUserSound, true); }

void KRMediaPlayer::stopPlayNearbyUserSound() { KRCustomerSoundPlayer::current().stopPlayCustomer(); }

void KRMediaPlayer::playConferenceSound() { KRCustomerSoundPlayer::current().playCustomerSound(kConferenceSound, true); }

void KRMediaPlayer::stopPlayConferenceSound() { KRCustomerSoundPlayer::current().stopPlayCustomer(); }

void KRMediaPlayer::setAudioSessionActive(bool active) {
  av::AudioSession::sharedInstance().setActive(active, /*notifyOthersOnDeactivation=*/true);
}

void KRMediaPlayer::playUnkonwSound(const std::string& path) {
  av::SystemSoundID id = av::SystemSound::create(path);
  // Returning here keeps an invalid id away from both play and dispose.
  if (id == av::kInvalidSystemSoundID) return;
  av::SystemSound::play(id);
  av::SystemSound::dispose(id);
}

}  // namespace parlix
