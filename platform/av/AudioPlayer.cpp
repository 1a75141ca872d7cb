#include "platform/av/AudioPlayer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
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

double AudioPlayer::duration() const { return durationOfFile(path_); }

double AudioPlayer::durationOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  };
  static constexpr std::string_view kAmrMagic = "#!AMR\n";
  if (bytes.size() >= kAmrMagic.size() && std::equal(kAmrMagic.begin(), kAmrMagic.end(), bytes.begin())) {
    // Each frame is 20 ms; its header's mode gives its size.
    static constexpr int kFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
    size_t at = kAmrMagic.size();
    size_t frames = 0;
    while (at < bytes.size()) {
      const int size = kFrameBytes[(bytes[at] >> 3) & 0x0f];
      if (size == 0 || at + size_t(size) > bytes.size()) break;
      at += size_t(size);
      ++frames;
    }
    return double(frames) * 0.02;
  }
  if (bytes.size() < 12 || std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "RIFF" ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()) + 8, 4) != "WAVE") {
    return 0;
  }
  uint32_t byteRate = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string_view id(reinterpret_cast<const char*>(bytes.data()) + at, 4);
    const uint32_t size = u32(at + 4);
    if (id == "fmt " && at + 20 <= bytes.size()) byteRate = u32(at + 16);
    if (id == "data") {
      const size_t available = std::min<size_t>(size, bytes.size() - at - 8);
      return byteRate > 0 ? double(available) / double(byteRate) : 0;
    }
    at += 8 + size + (size & 1);
  }
  return 0;
}

void AudioPlayer::schedulePassEnd() {
  const double seconds = duration();
  if (seconds <= 0) return;
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  const uint64_t generation = generation_;
  const int pass = passes_;
  base::mainQueue().after(seconds, [weak, generation, pass] {
    auto self = weak.lock();
    if (!self || !self->playing_ || self->generation_ != generation || self->passes_ != pass) return;
    self->endPass();
    if (self->playing_) self->schedulePassEnd();
  });
}

bool AudioPlayer::play() {
  if (playing_) return false;
  playing_ = true;
  passes_ = 0;
  ++generation_;
  if (endsAfterDuration) schedulePassEnd();
  playing().push_back(weak_from_this());
  PLX_LOG_VERBOSE("audio player {} plays at {:.3f} (loops {})", path_, base::Clock::uptime(), numberOfLoops);
  return true;
}

void AudioPlayer::stop() {
  if (!playing_) return;
  playing_ = false;
  ++generation_;
  forget(this);
  PLX_LOG_VERBOSE("audio player {} stopped", path_);
}

void AudioPlayer::finishPassForTesting() { endPass(); }

void AudioPlayer::endPass() {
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
