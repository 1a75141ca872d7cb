#pragma once
// The voice layer's audio session: one shared player of voice files, the
// play mode (loudspeaker or receiver; a headset always wins), the recording
// flag the recorder keeps, and the application's resource sounds (it is the
// KRCustomerSoundPlayer once made). A voice file's play ends by itself after
// the file's length, through the platform player's own clock.
//
// Main thread, except convertAmr2Wav(), which may run on any queue, and
// convertAmr2WavAsync(), which decodes on the global queue and answers on
// the main queue.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Utils/KRCustomerSoundPlayer.h"

namespace parlix {

class AudioSessionManager : public KRBundleCustomerSoundPlayer,
                            public std::enable_shared_from_this<AudioSessionManager> {
 public:
  static constexpr int kPlayModeReceiver = 0;
  static constexpr int kPlayModeSpeaker = 1;

  static AudioSessionManager& shareInstance();
  static std::shared_ptr<AudioSessionManager> shareInstancePtr();
  // Forgets the shared manager (and puts the bundle sound player back).
  static void purgeSharedInstance();

  // 1 routes playback to the loudspeaker, 0 to the receiver.
  void setAudioPlayMode(int mode);
  int audioPlayMode() const { return playMode_; }
  // The mode the user's earpiece setting asks for: the receiver when it is
  // on, else the loudspeaker (nobody signed in: the loudspeaker).
  void applySpeekModeSetting();

  // Kept by the recorder while a recording runs.
  void setRecordingAudio(bool recording) { recording_ = recording; }
  bool isRecordingAudio() const { return recording_; }

  // Whether a play running to its end deactivates the session (a chain of
  // plays keeps it active until its last one). A stop asked with deactivate
  // always deactivates.
  void setBStopActiveFlag(bool flag) { stopActiveFlag_ = flag; }
  bool bStopActiveFlag() const { return stopActiveFlag_; }

  // Told when the voice file's play ends: over is true when it ran to its
  // end, false when it was stopped.
  using PlayStatus = std::function<void(const std::string& path, bool over)>;

  // Plays a voice file (WAV; convert AMR first) in the current play mode,
  // stopping the one playing. False for a missing file.
  bool playAudio(const std::string& path, PlayStatus status = {});
  bool isPlayingAudio() const;
  bool isPlayingAudio(const std::string& path) const;
  // Restarts the file playing now from its start in the current play mode;
  // false when that file is not playing.
  bool resumePlayAudio(const std::string& path);
  // Stops the voice playing; with deactivate the session goes inactive and
  // other applications may resume.
  void stopPlayAudio(bool deactivate);

  // Decodes an AMR-NB file ("#!AMR\n") to a 16-bit 8 kHz mono WAV beside it
  // (same name, ".wav"), written atomically. The WAV path, or nothing when
  // the file is missing or not AMR.
  static std::optional<std::string> convertAmr2Wav(const std::string& amrPath);
  static void convertAmr2WavAsync(const std::string& amrPath,
                                  std::function<void(std::optional<std::string> wavPath)> completion);

  AudioSessionManager() = default;

 private:
  void applyPlayMode();
  void finished(const std::shared_ptr<av::AudioPlayer>& player, bool over);

  int playMode_ = kPlayModeSpeaker;
  std::atomic<bool> recording_{false};
  bool stopActiveFlag_ = true;
  std::shared_ptr<av::AudioPlayer> voice_;
  PlayStatus status_;
};

}  // namespace parlix
