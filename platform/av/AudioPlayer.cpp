#include "platform/av/AudioPlayer.h"

#include <algorithm>
#include <filesystem>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace parlix::av {

namespace {
// Players that are playing; weak, so a dropped player stops being listed.
std::vector<std::weak_ptr<AudioPlayer>>& playing() {
  static std::vector<std::weak_ptr<AudioPlayer>> list;
  return list;
}

void forget(const AudioPlayer* player) {
  auto& list = playing();
  std::erase_if(list, [&](const std::weak_ptr<AudioPlayer>& w) {
    auto p = w.lock();
    return !p || p.get() == player;
  });
}
}  // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    PLX_LOG_WARN("no audio player for missing file {}", path);
    return nullptr;
  }
  return std::make_shared<AudioPlayer>(path);
}

std::shared_ptr<AudioPlayer> AudioPlayer::withBundleResource(std::string_view fileName) {
  std::string path = base::Sandbox::pathForResource(fileName, "");
  if (path.empty()) {
    PLX_LOG_WARN("no bundle sound {}", fileName);
    return nullptr;
  }
  return withContentsOfFile(path);
}

AudioPlayer::~AudioPlayer() {
  if (playing_) forget(this);
}

bool AudioPlayer::play() {
  if (playing_) return false;
  playing_ = true;
  passes_ = 0;
  playing().push_back(weak_from_this());
  PLX_LOG_VERBOSE("audio player {} plays at {:.3f} (loops {})", path_, base::Clock::uptime(), numberOfLoops);
  return true;
}

void AudioPlayer::stop() {
  if (!playing_) return;
  playing_ = false;
  forget(this);
  PLX_LOG_VERBOSE("audio player {} stopped", path_);
}

void AudioPlayer::finishPassForTesting() {
  if (!playing_) return;
  ++passes_;
  if (numberOfLoops < 0 || passes_ <= numberOfLoops) return;
  playing_ = false;
  forget(this);
  auto keep = weak_from_this().lock();
  if (didFinishPlaying) didFinishPlaying(*this, true);
}

std::vector<std::shared_ptr<AudioPlayer>> AudioPlayer::playingPlayersForTesting() {
  std::vector<std::shared_ptr<AudioPlayer>> out;
  for (auto& w : playing()) {
    if (auto p = w.lock()) out.push_back(p);
  }
  return out;
}

}  // namespace parlix::av
