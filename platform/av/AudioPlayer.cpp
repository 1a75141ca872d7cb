/*
 * Plays decoded sound against the clock: while playing, the position is offset_ plus the time
 * since startedAt_, up to the duration. flush() hands the sink the PCM passed since the last flush
 * and moves flushed_ on, so it has to run before the position is changed or playback stops. With
 * endsAfterDuration set, play() and setCurrentTime() start a main-queue timer for the end of the
 * pass, where endPass() loops or finishes. Nothing here takes a lock, so a player and the shared
 * list of playing ones belong on the main queue.
 */
#include "platform/av/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"

namespace parlix::av {

namespace audio_player {

constexpr float kSilentDb = -160;
constexpr double kMeterWindow = 0.1;

// Players that are playing; weak, so a dropped player stops being listed.
std::vector<std::weak_ptr<AudioPlayer>>& playing() {
  static std::vector<std::weak_ptr<AudioPlayer>> list;
  return list;
}

void forget(const AudioPlayer* player) {
  auto& list = playing();
  std::erase_if(list, [&](const std::weak_ptr<AudioPlayer>& w) {
    // When the destructor calls this, the weak pointer has already expired, so `!p` removes the
    // entry; entries of other dropped players go with it.
    auto p = w.lock();
    return !p || p.get() == player;
  });
}

std::shared_ptr<AudioSink>& sink() {
  static std::shared_ptr<AudioSink> s;
  return s;
}

// Whole AMR-NB frames after the magic (20 ms each), by each header's mode.
std::optional<size_t> amrFrames(std::span<const uint8_t> bytes) {
  static constexpr std::string_view kAmrMagic = "#!AMR\n";
  if (bytes.size() < kAmrMagic.size() || std::memcmp(bytes.data(), kAmrMagic.data(), kAmrMagic.size()) != 0) {
    return std::nullopt;
  }
  // Sizes include the header byte and none is 0, so the loop always advances. Header 0x3c gives
  // (0x3c >> 3) & 15 = 7, a 32-byte frame.
  static constexpr int kFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
  size_t frames = 0;
  for (size_t at = kAmrMagic.size(); at < bytes.size(); ++frames) {
    const size_t size = size_t(kFrameBytes[(bytes[at] >> 3) & 0x0f]);
    if (at + size > bytes.size()) break;
    at += size;
  }
  return frames;
}

struct Readable {
  PcmAudio audio;
  double duration = 0;
};

std::optional<Readable> readSound(const std::string& path) {
  auto bytes = base::file::readData(path);
  if (!bytes) return std::nullopt;
  if (auto frames = amrFrames(*bytes)) {
    // AMR is measured but not decoded: 50 frames give 1.0 s and empty PCM. Such a player keeps
    // time and can finish, while flush() and updateMeters() find nothing to use.
    return Readable{{AudioStreamDescription::pcm16(8000, 1), {}}, double(*frames) * 0.02};
  }
  auto audio = readPcmAudio(*bytes);
  if (!audio) return std::nullopt;
  const double duration = audio->duration();
  return Readable{std::move(*audio), duration};
}

}  // namespace audio_player

std::shared_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    PLX_LOG_WARN("no audio player for missing file {}", path);
    return nullptr;
  }
  auto sound = audio_player::readSound(path);
  if (!sound) {
    PLX_LOG_WARN("no audio player for unreadable file {}", path);
    return nullptr;
  }
  return std::make_shared<AudioPlayer>(path, std::move(sound->audio), sound->duration);
}

std::shared_ptr<AudioPlayer> AudioPlayer::withBundleResource(std::string_view fileName) {
  std::string path = base::Sandbox::pathForResource(fileName, "");
  if (path.empty()) {
    PLX_LOG_WARN("no bundle sound {}", fileName);
    return nullptr;
  }
  return withContentsOfFile(path);
}

void AudioPlayer::setSinkForTesting(std::shared_ptr<AudioSink> s) { audio_player::sink() = std::move(s); }

AudioPlayer::AudioPlayer(std::string path, PcmAudio audio, double duration)
    : path_(std::move(path)), audio_(std::move(audio)), duration_(duration) {}

AudioPlayer::~AudioPlayer() {
  if (playing_) audio_player::forget(this);
}

double AudioPlayer::durationOfFile(const std::string& path) {
  auto sound = audio_player::readSound(path);
  return sound ? sound->duration : 0;
}

double AudioPlayer::currentTime() const {
  if (!playing_) return offset_;
  return std::min(duration_, offset_ + (base::Clock::uptime() - startedAt_));
}

void AudioPlayer::setCurrentTime(double seconds) {
  // The sound up to the old position goes out first; once offset_ has moved, the bytes already
  // played could no longer be worked out.
  flush();
  offset_ = std::clamp(seconds, 0.0, duration_);
  flushed_ = size_t(offset_ * audio_.format.sampleRate) * audio_.format.bytesPerFrame;
  if (!playing_) return;
  startedAt_ = base::Clock::uptime();
  ++generation_;
  if (endsAfterDuration) schedulePassEnd();
}

void AudioPlayer::flush() {
  if (!playing_ || audio_.pcm.empty()) return;
  const size_t frameBytes = audio_.format.bytesPerFrame;
  // The small addition keeps a product such as 799.9999999 from being cut to 799 frames. Counting
  // in whole frames keeps the channels aligned.
  const size_t upTo =
      std::min(audio_.pcm.size(), size_t(currentTime() * audio_.format.sampleRate + 1e-6) * frameBytes);
  if (upTo <= flushed_) return;
  if (auto s = audio_player::sink()) {
    s->play(*this, audio_.format, audio_.pcm.data() + flushed_, upTo - flushed_, volume_,
            AudioSession::sharedInstance().currentRoute());
  }
  flushed_ = upTo;
}

void AudioPlayer::schedulePassEnd() {
  const double seconds = duration_ - currentTime();
  if (duration_ <= 0) return;
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  const uint64_t generation = generation_;
  const int pass = passes_;
  base::mainQueue().after(std::max(seconds, 0.0), [weak, generation, pass] {
    auto self = weak.lock();
    // A seek, pause or new play() changes generation_, and a pass ended another way changes
    // passes_, so the old timer does nothing.
    if (!self || !self->playing_ || self->generation_ != generation || self->passes_ != pass) return;
    self->endPass();
    if (self->playing_) self->schedulePassEnd();
  });
}

bool AudioPlayer::play() {
  if (playing_) return false;
  playing_ = true;
  if (offset_ >= duration_) offset_ = 0;
  // A player paused part way keeps its count of passes; only a start from 0 begins the loops anew.
  if (offset_ == 0) passes_ = 0;
  startedAt_ = base::Clock::uptime();
  flushed_ = size_t(offset_ * audio_.format.sampleRate) * audio_.format.bytesPerFrame;
  ++generation_;
  if (endsAfterDuration) schedulePassEnd();
  audio_player::playing().push_back(weak_from_this());
  PLX_LOG_VERBOSE("audio player {} plays at {:.3f} from {:.3f} (loops {})", path_, base::Clock::uptime(), offset_,
                  numberOfLoops);
  return true;
}

void AudioPlayer::pause() {
  if (!playing_) return;
  flush();
  // Read while playing_ is still true, since currentTime() answers the old offset_ afterwards.
  offset_ = currentTime();
  playing_ = false;
  ++generation_;
  audio_player::forget(this);
}

void AudioPlayer::stop() {
  if (!playing_) return;
  pause();
  PLX_LOG_VERBOSE("audio player {} stopped at {:.3f}", path_, offset_);
}

void AudioPlayer::updateMeters() {
  flush();
  const uint32_t channels = std::max<uint32_t>(numberOfChannels(), 1);
  average_.assign(channels, audio_player::kSilentDb);
  peak_.assign(channels, audio_player::kSilentDb);
  if (!metering_ || audio_.pcm.empty()) return;
  const size_t frameBytes = audio_.format.bytesPerFrame;
  const size_t end = std::min(audio_.pcm.size(), size_t(currentTime() * audio_.format.sampleRate) * frameBytes);
  const size_t window = size_t(audio_player::kMeterWindow * audio_.format.sampleRate) * frameBytes;
  // At 8000 Hz mono the window is 800 frames or 1600 bytes, so at 0.25 s it covers bytes 2400 to
  // 4000; nearer the start it is shorter.
  const size_t begin = end > window ? end - window : 0;
  if (end <= begin) return;
  auto levels = AudioInputQueue::levelsOf(audio_.pcm.data() + begin, end - begin, channels);
  for (uint32_t c = 0; c < channels; ++c) {
    // A level at the -120 dB floor of levelsOf() becomes this player's own silence, -160.
    average_[c] = levels[c].averagePower <= -120 ? audio_player::kSilentDb : levels[c].averagePower;
    peak_[c] = levels[c].peakPower <= -120 ? audio_player::kSilentDb : levels[c].peakPower;
  }
}

float AudioPlayer::averagePowerForChannel(uint32_t channel) const {
  return channel < average_.size() ? average_[channel] : audio_player::kSilentDb;
}

float AudioPlayer::peakPowerForChannel(uint32_t channel) const {
  return channel < peak_.size() ? peak_[channel] : audio_player::kSilentDb;
}

void AudioPlayer::finishPassForTesting() { endPass(); }

void AudioPlayer::endPass() {
  if (!playing_) return;
  // The whole pass has played.
  offset_ = duration_;
  // With offset_ at duration_, currentTime() is held at the end by its min(), so the flush sends
  // all that is left even when the pass is ended early.
  startedAt_ = base::Clock::uptime();
  flush();
  ++passes_;
  offset_ = 0;
  flushed_ = 0;
  // With numberOfLoops 2, passes 1 and 2 return here and the third finishes; a negative count
  // never finishes.
  if (numberOfLoops < 0 || passes_ <= numberOfLoops) return;
  playing_ = false;
  audio_player::forget(this);
  // The callback may drop the last outside reference, and `keep` holds a shared player until it
  // returns. playing_ is already false, so the callback may call play() again.
  auto keep = weak_from_this().lock();
  if (didFinishPlaying) didFinishPlaying(*this, true);
}

std::vector<std::shared_ptr<AudioPlayer>> AudioPlayer::playingPlayersForTesting() {
  std::vector<std::shared_ptr<AudioPlayer>> out;
  for (auto& w : audio_player::playing()) {
    if (auto p = w.lock()) out.push_back(p);
  }
  return out;
}

}  // namespace parlix::av
