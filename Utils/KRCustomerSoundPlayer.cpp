/*
 * Keeps one process-wide slot for the sound player and supplies the default that plays bundle
 * files on the shared audio session. Callers reach whichever player is current through the slot,
 * so installing another changes what later calls use.
 */
#include "Utils/KRCustomerSoundPlayer.h"

#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/base/SharedInstance.h"

namespace parlix {

namespace kr_customer_sound_player {
base::SharedInstance<KRCustomerSoundPlayer>& slot() {
  static auto& s = base::SharedInstance<KRCustomerSoundPlayer>::forProcess();
  return s;
}
std::shared_ptr<KRCustomerSoundPlayer> makeDefault() { return std::make_shared<KRBundleCustomerSoundPlayer>(); }
}  // namespace kr_customer_sound_player

KRCustomerSoundPlayer& KRCustomerSoundPlayer::current() { return *kr_customer_sound_player::slot().get(kr_customer_sound_player::makeDefault); }

void KRCustomerSoundPlayer::install(std::shared_ptr<KRCustomerSoundPlayer> player) {
  // A null argument becomes a fresh default here, so the slot is not handed a null pointer that
  // current() would dereference.
  kr_customer_sound_player::slot().set(player ? std::move(player) : kr_customer_sound_player::makeDefault());
}

void KRBundleCustomerSoundPlayer::playCustomerSound(std::string_view fileName, bool replay) {
  if (player_ && player_->isPlaying()) player_->stop();
  player_ = av::AudioPlayer::withBundleResource(fileName);
  // For a missing file the earlier sound has already stopped and player_ is now null, so a later
  // stop only deactivates the session.
  if (!player_) return;
  if (replay) player_->numberOfLoops = -1;
  auto& session = av::AudioSession::sharedInstance();
  session.setCategory(av::kAudioSessionCategorySoloAmbient);
  session.setActive(true);
  player_->play();
}

void KRBundleCustomerSoundPlayer::stopPlayCustomer() {
  if (player_) player_->stop();
  av::AudioSession::sharedInstance().setActive(false);
}

}  // namespace parlix
