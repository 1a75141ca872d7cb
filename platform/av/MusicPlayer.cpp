/*
 * Keeps one player for the process in a shared slot and turns actual volume changes into
 * notifications.
 */
#include "platform/av/MusicPlayer.h"

#include <algorithm>

#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"

namespace parlix::av {

namespace music_player {
base::SharedInstance<MusicPlayer>& slot() {
  static auto& s = base::SharedInstance<MusicPlayer>::forProcess();
  return s;
}
}  // namespace music_player

MusicPlayer& MusicPlayer::applicationMusicPlayer() { return *music_player::slot().get(); }
void MusicPlayer::purgeSharedInstance() { music_player::slot().reset(); }

void MusicPlayer::setVolume(double volume) {
  volume = std::clamp(volume, 0.0, 1.0);
  // Compared after clamping, so 1.5 at full volume changes nothing and posts nothing.
  if (volume == volume_) return;
  volume_ = volume;
  // The new value is already stored, so observers reading volume() see it.
  if (generating_ > 0)
    base::NotificationCenter::defaultCenter().post(kVolumeDidChangeNotification, this, {{"volume", volume_}});
}

}  // namespace parlix::av
