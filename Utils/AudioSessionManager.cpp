/*
 * Records through one AQRecorder, plays one sound at a time through voice_, and sets the audio
 * session's category, activity and output around both. What the recorder reports goes straight to
 * the current audio delegate, which is held weakly and read under a lock because reports can come
 * from other threads. A file is played by play() and adopt(), and finished() closes it when it
 * runs out or stopPlayAudio() ends it. Callbacks hold the manager weakly, so a shared_ptr must own
 * it before initAudioSession() or a playback.
 */
#include "Utils/AudioSessionManager.h"

#include <cmath>

#include "Utils/AmrWavCodec.h"
#include "Utils/MainThreadHandOff.h"
#include "data/KRSettingConfig.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Application.h"
#include "platform/base/SharedInstance.h"

namespace parlix {

namespace audio_session_manager {

// The process-wide place of the manager: shareInstancePtr() fills it and purgeSharedInstance()
// empties it, so the next use after a purge makes a new one.
base::SharedInstance<AudioSessionManager>& slot() {
  static auto& s = base::SharedInstance<AudioSessionManager>::forProcess();
  return s;
}

// The idle timer belongs to the main thread; calls from elsewhere go there.
void keepScreenOn(bool on) {
  auto apply = [on] { ui::Application::shared().setIdleTimerDisabled(on); };
  if (base::isMainThread()) apply();
  else base::mainQueue().async(apply);
}

}  // namespace audio_session_manager

// Static because convertAmr2Wav runs without a manager, and atomic because the asynchronous
// conversion runs it on a background queue.
std::atomic<bool> AudioSessionManager::decoding_{false};

AudioSessionManager::AudioSessionManager() : recorder_(std::make_unique<AQRecorder>(this)) {}

// Separate from the constructor because weak_from_this() is empty until a shared_ptr owns the
// object; called from there, the listeners would hold nothing.
void AudioSessionManager::initAudioSession() {
  auto sessionPtr = av::AudioSession::sharedInstancePtr();
  listenedSession_ = sessionPtr;
  auto& session = *sessionPtr;
  session.setCategory(av::kAudioSessionCategoryPlayAndRecord);
  // Session callbacks come on the main thread; the weak self drops them once
  // the manager is gone.
  std::weak_ptr<AudioSessionManager> weak = weak_from_this();
  auto onMain = [](std::function<void()> f) {
    if (base::isMainThread()) f();
    else base::mainQueue().async(std::move(f));
  };
  listeners_.push_back(session.addInterruptionListener([weak, onMain](int state) {
    onMain([weak, state] {
      if (auto self = weak.lock()) self->interrupted(state);
    });
  }));
  listeners_.push_back(session.addRouteChangeListener([weak, onMain](const av::AudioRouteChange& change) {
    onMain([weak, change] {
      if (auto self = weak.lock()) self->routeChanged(change);
    });
  }));
  listeners_.push_back(session.addInputAvailabilityListener(
      [](bool available) { PLX_LOG_INFO("audio input available: {}", available); }));
}

// The recorder was given a bare pointer to this manager, so it is stopped and destroyed first,
// while the members its reports use still exist. The weak self has expired by now, so the queue
// notice posted by stopRecord() does nothing.
AudioSessionManager::~AudioSessionManager() {
  if (meteringTimer_) meteringTimer_->invalidate();
  // The session may be gone first (at exit): only a live one is told.
  if (auto session = listenedSession_.lock()) {
    for (int id : listeners_) session->removeListener(id);
  }
  // A recording still running ends as a stop ends it: its capture thread may
  // be waiting to hand this (main) thread a chunk.
  if (recorder_->IsRunning()) stopRecord();
  recorder_.reset();
}

AudioSessionManager& AudioSessionManager::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<AudioSessionManager> AudioSessionManager::shareInstancePtr() {
  bool created = false;
  auto manager = audio_session_manager::slot().get(
      [] {
        auto made = std::make_shared<AudioSessionManager>();
        made->initAudioSession();
        return made;
      },
      &created);
  // Only the call that made the manager installs it, and only once the slot already holds it.
  if (created) KRCustomerSoundPlayer::install(manager);
  return manager;
}

void AudioSessionManager::purgeSharedInstance() {
  if (audio_session_manager::slot().reset()) KRCustomerSoundPlayer::install(nullptr);
}

void AudioSessionManager::setAudioPlayMode(int mode) {
  // Any value other than the receiver mode counts as speaker.
  playMode_ = mode == kPlayModeReceiver ? kPlayModeReceiver : kPlayModeSpeaker;
  applyPlayMode();
}

void AudioSessionManager::applySpeekModeSetting() {
  auto settings = KRSettingConfig::currentInstance();
  // Without settings the speaker is used; with bSpeekMode on, the receiver.
  setAudioPlayMode(settings && settings->bSpeekMode() ? kPlayModeReceiver : kPlayModeSpeaker);
}

bool AudioSessionManager::hasHeadset() const {
  const std::string route = av::AudioSession::sharedInstance().currentRoute();
  if (route.empty()) {
    PLX_LOG_INFO("AudioRoute: SILENT, do nothing!");
    return false;
  }
  // A match on part of the name covers the variants of a route, such as HeadphonesAndMicrophone.
  // An empty route counts as no headset.
  return route.find("Headphone") != std::string::npos || route.find("Headset") != std::string::npos;
}

void AudioSessionManager::applyPlayMode() {
  // A headset overrides the choice without changing playMode_, so the user's mode is back in
  // effect at the next call after it is unplugged.
  const int inEffect = hasHeadset() ? kPlayModeReceiver : playMode_;
  av::AudioSession::sharedInstance().setOutputToSpeaker(inEffect == kPlayModeSpeaker);
}

float AudioSessionManager::levelOfPower(float averageDb) {
  // Maps -60..0 dB to 0..1: -30 gives 30/60 = 0.5, and everything below -60, such as -75, is held
  // there and gives 0.
  return std::fabs(std::max(averageDb, -60.f) + 60.f) / 60.f;
}

bool AudioSessionManager::playAudio(const std::string& path, PlayStatus status) {
  if (!play(path, std::move(status), /*restartSameFile=*/false)) return false;
  // Activated only once the player has started, so a file that cannot be opened does not activate
  // the session.
  av::AudioSession::sharedInstance().setActive(true);
  return true;
}

bool AudioSessionManager::startPlayAudioCus(const std::string& path) { return play(path, {}, true); }

bool AudioSessionManager::play(const std::string& path, PlayStatus status, bool restartSameFile) {
  audio_session_manager::keepScreenOn(true);
  // A restart keeps the loaded player, so it needs no second adopt(); a different file, or a
  // caller that asks for no restart, gets a new player.
  if (restartSameFile && isPlayingAudio(path)) {
    voice_->stop();
    voice_->setCurrentTime(0);
    status_ = std::move(status);
  } else {
    // The new file is opened before the old player is touched, so an unreadable path does not stop
    // the sound in progress.
    auto player = av::AudioPlayer::withContentsOfFile(path);
    if (!player) {
      tellPlayingEnd(true);
      return false;
    }
    if (voice_ && voice_->isPlaying()) {
      // The next play follows at once: the session stays active.
      auto previous = std::exchange(voice_, nullptr);
      // voice_ is already empty, so if this stop led to a finish callback, finished() would not
      // recognise the player and would ignore it.
      previous->stop();
      // The status is taken out before it is called, so the previous caller hears of its end once,
      // with over false.
      if (auto told = std::exchange(status_, nullptr)) told(previous->path(), false);
    }
    adopt(player);
    status_ = std::move(status);
    player->setMeteringEnabled(true);
  }
  // Zero means no volume was chosen, and the player's own stays.
  if (playVolume != 0) voice_->setVolume(playVolume);
  playName_ = path;
  tellPlayingEnd(false);
  auto& session = av::AudioSession::sharedInstance();
  session.setCategory(av::kAudioSessionCategoryPlayAndRecord,
                      session.supportsCategoryOptions() ? av::kAudioSessionCategoryOptionAllowBluetooth : 0);
  // Set again after the category, because a category change can alter the output route.
  setAudioPlayMode(playMode_);
  // A restart would otherwise leave the earlier timer running beside the new one and report each
  // level twice.
  if (meteringTimer_) meteringTimer_->invalidate();
  if (!voice_->play()) {
    tellPlayingEnd(true);
    return false;
  }
  std::weak_ptr<AudioSessionManager> weak = weak_from_this();
  meteringTimer_ = base::Timer::scheduled(kPlayMeteringInterval, true, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->refreshMetering();
  });
  return true;
}

void AudioSessionManager::adopt(const std::shared_ptr<av::AudioPlayer>& player) {
  voice_ = player;
  std::weak_ptr<AudioSessionManager> weak = weak_from_this();
  player->endsAfterDuration = true;
  // The callback carries its player so that finished() can tell the current one from one replaced
  // meanwhile. An end reported by the player counts as over, whatever its flag says.
  player->didFinishPlaying = [weak](av::AudioPlayer& p, bool) {
    if (auto self = weak.lock()) self->finished(p.shared_from_this(), true);
  };
}

// False announces that a sound begins, true that it has ended or could not start.
void AudioSessionManager::tellPlayingEnd(bool ended) {
  if (auto delegate = audioDelegate()) delegate->notifyPlayingEnd(ended);
}

void AudioSessionManager::refreshMetering() {
  if (!voice_) return;
  voice_->updateMeters();
  // At least one channel, so the division below cannot be by zero. The decibels are averaged
  // before scaling: -20 and -40 give -30, a level of 0.5.
  const uint32_t channels = std::max<uint32_t>(voice_->numberOfChannels(), 1);
  float sum = 0;
  for (uint32_t c = 0; c < channels; ++c) sum += voice_->averagePowerForChannel(c);
  if (auto delegate = audioDelegate()) delegate->notifyPlayMetering(levelOfPower(sum / float(channels)));
}

// Pass a pointer of your own, never voice_ itself: the parameter is a reference, and the reset
// below would empty it before path() is read.
void AudioSessionManager::finished(const std::shared_ptr<av::AudioPlayer>& player, bool over) {
  if (player != voice_) return;
  voice_.reset();
  if (meteringTimer_) meteringTimer_->invalidate();
  meteringTimer_.reset();
  if (over) audio_session_manager::keepScreenOn(false);
  // Before the caller hears of it: a play it starts next activates again.
  if (over && stopActiveFlag_) av::AudioSession::sharedInstance().setActive(false, true);
  // voice_ and status_ are both empty by now, so a play begun inside this callback keeps its own
  // player and status.
  if (auto told = std::exchange(status_, nullptr)) told(player->path(), over);
  tellPlayingEnd(true);
}

bool AudioSessionManager::isPlayingAudio() const { return voice_ && voice_->isPlaying(); }

bool AudioSessionManager::isPlayingAudio(const std::string& path) const {
  // Compares with the path handed to play(), which for a voice message is the decoded WAV.
  return isPlayingAudio() && playName_ == path;
}

bool AudioSessionManager::resumePlayAudio(const std::string& path) {
  // Starts the same file again from its beginning on the current route. The pending status is kept
  // and is told at the real end.
  if (!isPlayingAudio(path)) return false;
  voice_->stop();
  voice_->setCurrentTime(0);
  applyPlayMode();
  voice_->play();
  return true;
}

void AudioSessionManager::continueOnNewRoute() {
  // Unlike resumePlayAudio() this does not rewind, so the listener goes on from the same place
  // after plugging in or out.
  if (!isPlayingAudio()) return;
  voice_->stop();  // keeps its place
  setAudioPlayMode(playMode_);
  voice_->play();
}

void AudioSessionManager::stopPlayAudio(bool deactivate) {
  if (voice_) {
    // A copy, because finished() empties voice_ while it still needs the player.
    auto player = voice_;
    player->stop();
    finished(player, false);
  }
  // Separate from the block above: the session is deactivated on request even when nothing was
  // playing.
  if (deactivate) av::AudioSession::sharedInstance().setActive(false, true);
}

void AudioSessionManager::stopPlayAudioCus() { stopPlayAudio(false); }

void AudioSessionManager::playCustomerSound(std::string_view fileName, bool replay) {
  replay_ = replay;
  // The caller of the earlier playback is told here that it was stopped, before adopt() replaces
  // its player.
  if (isPlayingAudio()) stopPlayAudio(false);
  auto player = av::AudioPlayer::withBundleResource(fileName);
  if (!player) return;
  adopt(player);
  // A bundled sound has no path; with the old name left, isPlayingAudio(path) would report the
  // previous file as playing.
  playName_.clear();
  // -1 repeats until it is stopped, 0 plays once.
  player->numberOfLoops = replay ? -1 : 0;
  // Solo ambient obeys the silent switch, unlike the play-and-record category that voice messages
  // use.
  av::AudioSession::sharedInstance().setCategory(av::kAudioSessionCategorySoloAmbient);
  setAudioSessionActive(true);
  player->setCurrentTime(0);
  player->play();
}

void AudioSessionManager::stopPlayCustomer() {
  // The player stays loaded and rewound, and since finished() is not involved, no status is told.
  if (voice_) {
    voice_->setCurrentTime(0);
    voice_->stop();
  }
  setAudioSessionActive(false);
}

void AudioSessionManager::pauseAudio() {
  if (!isPlayingAudio()) return;
  if (meteringTimer_) meteringTimer_->invalidate();
  // The player pauses before the session is deactivated below, as a session does not go inactive
  // properly under running audio.
  voice_->pause();
  if (auto delegate = audioDelegate()) delegate->notifyPause(true);
  av::AudioSession::sharedInstance().setActive(false, true);
}

void AudioSessionManager::resumeAudio() {
  // The session must be active before the player can be heard again, so this comes first.
  av::AudioSession::sharedInstance().setActive(true);
  if (voice_) voice_->play();
  if (auto delegate = audioDelegate()) delegate->notifyPause(false);
}

void AudioSessionManager::interrupted(int state) {
  // A recording is not resumed after an interruption; the delegate is asked to end it. Playback is
  // paused and marked, and only marked playback resumes, so a sound the user had paused stays
  // paused. The exchange clears the mark, so a second end notice does nothing.
  if (state == av::kAudioSessionBeginInterruption) {
    if (recorder_->IsRunning()) stopRecordByInterrupt();
    if (isPlayingAudio()) {
      playbackWasInterrupted_ = true;
      pauseAudio();
    }
  } else if (playbackWasInterrupted_.exchange(false)) {
    resumeAudio();
  }
}

void AudioSessionManager::routeChanged(const av::AudioRouteChange& change) {
  // play() and startRecordAudio() change the category themselves; reacting to that would restart
  // the player because of its own start.
  if (change.reason == av::kAudioSessionRouteChangeReasonCategoryChange) return;
  PLX_LOG_INFO("audio route change {}: {} -> {}", change.reason, change.oldRoute, change.newRoute);
  if (change.reason == av::kAudioSessionRouteChangeReasonOldDeviceUnavailable ||
      change.reason == av::kAudioSessionRouteChangeReasonRouteConfigurationChange) {
    continueOnNewRoute();
  }
}

std::optional<std::string> AudioSessionManager::convertAmr2Wav(const std::string& amrPath) {
  // Only the final "amr" becomes "wav": any other path would be decoded
  // over itself.
  constexpr std::string_view kAmr = "amr";
  // Compared exactly, so "a.wav" and also "a.AMR" come back unchanged for the player to open as
  // they are.
  if (amrPath.size() < kAmr.size() || amrPath.compare(amrPath.size() - kAmr.size(), kAmr.size(), kAmr) != 0) {
    return amrPath;
  }
  // The dot stays in the kept part: "x/voice.amr" becomes "x/voice.wav", written beside the
  // original.
  const std::string wavPath = amrPath.substr(0, amrPath.size() - kAmr.size()) + "wav";
  decoding_ = true;
  const int frames = DecodeAmrFileToWavFile(amrPath.c_str(), wavPath.c_str());
  decoding_ = false;
  // No frame decoded is the only failure told apart here, and it gives no path.
  if (frames == 0) {
    PLX_LOG_WARN("not an AMR file: {}", amrPath);
    return std::nullopt;
  }
  return wavPath;
}

void AudioSessionManager::setAudioDelegate(std::weak_ptr<ZZAudioDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  audioDelegate_ = std::move(delegate);
}

std::shared_ptr<ZZAudioDelegate> AudioSessionManager::audioDelegate() const {
  // The lock covers only the lookup. The caller gets a strong reference, so the delegate outlives
  // the call made on it, and it may call setAudioDelegate() from within that call without a
  // deadlock.
  std::lock_guard lock(delegateMutex_);
  return audioDelegate_.lock();
}

std::string AudioSessionManager::recName() const {
  std::lock_guard lock(delegateMutex_);
  return recName_;
}

void AudioSessionManager::sessionOpen() {
  playbackWasInterrupted_ = false;
  recordStop_ = true;
  encoding_ = false;
  decoding_ = false;
}

void AudioSessionManager::sessionClose() {
  av::AudioSession::sharedInstance().setActive(false, true);
  stopRecordAudio();
}

void AudioSessionManager::setAudioSessionActive(bool active) {
  const bool ok = av::AudioSession::sharedInstance().setActive(active, true);
  PLX_LOG_VERBOSE("audio session {}: {}", active ? "active" : "inactive", ok);
}

bool AudioSessionManager::isRecordingAudio() const { return recording_ || recorder_->IsRunning(); }

bool AudioSessionManager::startRecordAudio(const std::string& path) {
  av::AudioSession::sharedInstance().setCategory(av::kAudioSessionCategoryRecord);
  // An encoding still reads the last recording's file, so a new recording waits until it is over.
  if (encoding_) return false;
  // Cleared before the recorder starts; cleared afterwards, it would wipe out a stop that arrived
  // during the start.
  recordStop_ = false;
  // A start during a recording acts as a stop: the running one ends and the caller gets false.
  if (recorder_->IsRunning()) {
    stopRecord();
    return false;
  }
  audio_session_manager::keepScreenOn(true);
  std::string name = path.empty() ? std::string("audio.rec") : path;
  {
    std::lock_guard lock(delegateMutex_);
    recName_ = name;
  }
  recorder_->StartRecord(name);
  // After StartRecord(), as the delegate is to receive the queue of this recording.
  setAq(recorder_->Queue(), 0);
  // A stop that came from another thread while starting ends the start.
  if (recordStop_) stopRecordAudio();
  return true;
}

void AudioSessionManager::stopRecordAudio() {
  audio_session_manager::keepScreenOn(false);
  // Set even when no recorder is running yet, so that a start in progress on another thread finds
  // it and ends itself.
  recordStop_ = true;
  if (recorder_->IsRunning()) stopRecord();
}

void AudioSessionManager::stopRecord() {
  // Posted before the stop, so the delegate is told to let go of the queue it reads levels from.
  setAq(nullptr, 0);
  // The capture thread may wait for the main thread with a chunk: a stop on
  // the main thread hands those chunks over itself while it waits.
  std::function<void()> whileWaiting;
  // On other threads there is nothing to drain: the main thread is free to take the waiting chunk
  // itself.
  if (base::isMainThread()) whileWaiting = [] { MainThreadHandOff::shared().drain(); };
  recorder_->StopRecord(whileWaiting);
}

void AudioSessionManager::stopRecordByInterrupt() {
  // Only asks; the recorder runs on until the delegate calls a stop, which lets the screen finish
  // the recording its own way.
  if (auto delegate = audioDelegate()) delegate->audioShouldStopRecord();
}

void AudioSessionManager::setAq(const std::shared_ptr<av::AudioInputQueue>& queue, int kind) {
  std::weak_ptr<AudioSessionManager> weak = weak_from_this();
  // Posted even from the main thread, so the notices of a start and a stop keep their order and
  // the caller has returned first. The delegate is looked up on delivery, so one set in between
  // gets the notice.
  base::mainQueue().async([weak, queue, kind] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->audioDelegate()) delegate->audioSetAq(queue, kind);
  });
}

std::optional<std::string> AudioSessionManager::getVoiceSpanId() {
  auto delegate = audioDelegate();
  return delegate ? delegate->getVoiceSpanId() : std::nullopt;
}

void AudioSessionManager::notifyRecordSeqcount(int sequenceNumber) {
  // Stays on the calling thread, like the other reports of the recorder here; moving to the main
  // thread is up to the delegate.
  if (auto delegate = audioDelegate()) delegate->notifyRecordEndWith(sequenceNumber);
}

void AudioSessionManager::sendVoice(const std::optional<std::string>& spanId, int sequenceNumber,
                                    const std::optional<base::Data>& content) {
  if (auto delegate = audioDelegate()) delegate->sendVoice(spanId, sequenceNumber, content);
}

void AudioSessionManager::recordFileNotWritten(av::AudioStatus status) {
  if (auto delegate = audioDelegate()) delegate->recordFileNotWritten(status);
}

int AudioSessionManager::convertWav2Amr(const std::string& fileName) {
  // Makes startRecordAudio() refuse while the recording's file is being read.
  encoding_ = true;
  const std::string dest = base::Sandbox::tmpPath() + "/" + fileName;
  const int frames = convertWav2Amr(recName(), dest);
  encoding_ = false;
  if (auto delegate = audioDelegate()) {
    // Frames over 320 (not 50 a second) as the receivers have always had it;
    // none of them reads it.
    delegate->recordGotAmr(frames != 0, dest, float(std::ceil(frames / 320.0)));
  }
  return frames;
}

int AudioSessionManager::convertWav2Amr(const std::string& source, const std::string& dest) {
  return EncodePcmFileToAmrFile(source.c_str(), dest.c_str(), 1, 16);
}

void AudioSessionManager::convertAmr2WavAsync(const std::string& amrPath,
                                              std::function<void(std::optional<std::string>)> completion) {
  // The manager is not captured, so a conversion outlives a purge; the completion always runs on
  // the main queue, with no path when decoding failed.
  base::globalQueue().async([amrPath, completion = std::move(completion)]() mutable {
    auto wav = convertAmr2Wav(amrPath);
    base::mainQueue().async([wav = std::move(wav), completion = std::move(completion)] {
      if (completion) completion(wav);
    });
  });
}

}  // namespace parlix
