#include "Utils/AudioSessionManager.h"

#include <opencore-amrnb/interf_dec.h>

#include <array>
#include <cstring>

#include "data/KRSettingConfig.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/SharedInstance.h"

namespace parlix {

namespace {

base::SharedInstance<AudioSessionManager>& slot() {
  static base::SharedInstance<AudioSessionManager> s;
  return s;
}

constexpr std::string_view kAmrMagic = "#!AMR\n";
// Bytes of a frame (its header byte included) by the header's mode.
constexpr int kAmrFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
constexpr int kSamplesPerFrame = 160;
constexpr uint32_t kSampleRate = 8000;

void appendU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
void appendU16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xff));
  out.push_back(char(v >> 8));
}

std::string wavOf(const std::string& pcm) {
  std::string out = "RIFF";
  appendU32(out, uint32_t(36 + pcm.size()));
  out += "WAVEfmt ";
  appendU32(out, 16);
  appendU16(out, 1);  // PCM
  appendU16(out, 1);  // mono
  appendU32(out, kSampleRate);
  appendU32(out, kSampleRate * 2);
  appendU16(out, 2);
  appendU16(out, 16);
  out += "data";
  appendU32(out, uint32_t(pcm.size()));
  return out + pcm;
}

}  // namespace

AudioSessionManager& AudioSessionManager::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<AudioSessionManager> AudioSessionManager::shareInstancePtr() {
  bool created = false;
  auto manager = slot().get([] { return std::make_shared<AudioSessionManager>(); }, &created);
  if (created) KRCustomerSoundPlayer::install(manager);
  return manager;
}

void AudioSessionManager::purgeSharedInstance() {
  if (slot().reset()) KRCustomerSoundPlayer::install(nullptr);
}

void AudioSessionManager::setAudioPlayMode(int mode) {
  playMode_ = mode == kPlayModeReceiver ? kPlayModeReceiver : kPlayModeSpeaker;
  applyPlayMode();
}

void AudioSessionManager::applySpeekModeSetting() {
  auto settings = KRSettingConfig::currentInstance();
  setAudioPlayMode(settings && settings->bSpeekMode() ? kPlayModeReceiver : kPlayModeSpeaker);
}

void AudioSessionManager::applyPlayMode() {
  av::AudioSession::sharedInstance().setOutputToSpeaker(playMode_ == kPlayModeSpeaker);
}

bool AudioSessionManager::playAudio(const std::string& path, PlayStatus status) {
  auto player = av::AudioPlayer::withContentsOfFile(path);
  if (!player) return false;
  if (voice_ && voice_->isPlaying()) {
    // The next play follows at once: the session stays active.
    auto previous = std::exchange(voice_, nullptr);
    previous->stop();
    if (auto told = std::exchange(status_, nullptr)) told(previous->path(), false);
  }
  voice_ = player;
  status_ = std::move(status);
  std::weak_ptr<AudioSessionManager> weak = weak_from_this();
  player->endsAfterDuration = true;
  player->didFinishPlaying = [weak](av::AudioPlayer& p, bool) {
    if (auto self = weak.lock()) self->finished(p.shared_from_this(), true);
  };
  auto& session = av::AudioSession::sharedInstance();
  session.setCategory(av::kAudioSessionCategoryPlayAndRecord);
  applyPlayMode();
  session.setActive(true);
  player->play();
  return true;
}

void AudioSessionManager::finished(const std::shared_ptr<av::AudioPlayer>& player, bool over) {
  if (player != voice_) return;
  voice_.reset();
  // Before the caller hears of it: a play it starts next activates again.
  if (over && stopActiveFlag_) av::AudioSession::sharedInstance().setActive(false, true);
  if (auto told = std::exchange(status_, nullptr)) told(player->path(), over);
}

bool AudioSessionManager::isPlayingAudio() const { return voice_ && voice_->isPlaying(); }

bool AudioSessionManager::isPlayingAudio(const std::string& path) const {
  return isPlayingAudio() && voice_->path() == path;
}

bool AudioSessionManager::resumePlayAudio(const std::string& path) {
  if (!isPlayingAudio(path)) return false;
  voice_->stop();
  applyPlayMode();
  voice_->play();
  return true;
}

void AudioSessionManager::stopPlayAudio(bool deactivate) {
  if (voice_) {
    auto player = voice_;
    player->stop();
    finished(player, false);
  }
  if (deactivate) av::AudioSession::sharedInstance().setActive(false, true);
}

std::optional<std::string> AudioSessionManager::convertAmr2Wav(const std::string& amrPath) {
  auto bytes = base::file::readData(amrPath);
  if (!bytes || bytes->size() < kAmrMagic.size() ||
      std::memcmp(bytes->data(), kAmrMagic.data(), kAmrMagic.size()) != 0) {
    PLX_LOG_WARN("not an AMR file: {}", amrPath);
    return std::nullopt;
  }
  void* decoder = Decoder_Interface_init();
  if (!decoder) return std::nullopt;
  std::string pcm;
  std::array<int16_t, kSamplesPerFrame> samples{};
  size_t at = kAmrMagic.size();
  while (at < bytes->size()) {
    const int size = kAmrFrameBytes[((*bytes)[at] >> 3) & 0x0f];
    if (size == 0 || at + size_t(size) > bytes->size()) break;  // a bad or cut frame ends the sound
    Decoder_Interface_Decode(decoder, bytes->data() + at, samples.data(), 0);
    for (int16_t s : samples) appendU16(pcm, uint16_t(s));
    at += size_t(size);
  }
  Decoder_Interface_exit(decoder);

  std::string wavPath = amrPath;
  const size_t dot = wavPath.rfind('.');
  const size_t slash = wavPath.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) wavPath.resize(dot);
  wavPath += ".wav";
  base::Error error;
  if (!base::file::writeAtomically(wavPath, wavOf(pcm), &error)) {
    PLX_LOG_ERROR("cannot write {}: {}", wavPath, error.description);
    return std::nullopt;
  }
  return wavPath;
}

void AudioSessionManager::convertAmr2WavAsync(const std::string& amrPath,
                                              std::function<void(std::optional<std::string>)> completion) {
  base::globalQueue().async([amrPath, completion = std::move(completion)]() mutable {
    auto wav = convertAmr2Wav(amrPath);
    base::mainQueue().async([wav = std::move(wav), completion = std::move(completion)] {
      if (completion) completion(wav);
    });
  });
}

}  // namespace parlix
