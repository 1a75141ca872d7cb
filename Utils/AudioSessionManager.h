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
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Utils/AQRecorder.h"
#include "Utils/KRCustomerSoundPlayer.h"

namespace parlix {

namespace av {
class AudioInputQueue;
class AudioSession;
struct AudioRouteChange;
}  // namespace av
namespace base {
class Timer;
}

// What the manager reports; every operation but the first is optional and
// does nothing unless overridden. Recording notices arrive on the capture
// thread (the end on the stopping thread); the rest on the main thread.
class ZZAudioDelegate {
 public:
  virtual ~ZZAudioDelegate() = default;
  // An interruption began while recording: stop through the own stop path.
  virtual void audioShouldStopRecord() = 0;
  virtual void recordStart(bool) {}
  // The queue to meter (kind 0 recording, 1 playback); null when it ended.
  virtual void audioSetAq(const std::shared_ptr<av::AudioInputQueue>&, int /*playOrRec*/) {}
  virtual void recordGotAmr(bool /*success*/, const std::string& /*path*/, float /*during*/) {}
  virtual std::optional<std::string> getVoiceSpanId() { return std::nullopt; }
  virtual void sendVoice(const std::optional<std::string>& /*spanId*/, int /*sequenceNo*/,
                         const std::optional<base::Data>& /*content*/) {}
  virtual void notifyRecordEndWith(int /*sequenceNo*/) {}
  // The recording's file could not be written (AQRecorderOwner).
  virtual void recordFileNotWritten(av::AudioStatus /*status*/) {}
  virtual void notifyPlayingEnd(bool /*ended*/) {}
  virtual void notifyPause(bool /*paused*/) {}
  virtual void notifyPlayMetering(float /*level*/) {}
};

class AudioSessionManager : public KRBundleCustomerSoundPlayer,
                            public AQRecorderOwner,
                            public std::enable_shared_from_this<AudioSessionManager> {
 public:
  static constexpr int kPlayModeReceiver = 0;
  static constexpr int kPlayModeSpeaker = 1;

  static AudioSessionManager& shareInstance();
  static std::shared_ptr<AudioSessionManager> shareInstancePtr();
  // Forgets the shared manager (and puts the bundle sound player back).
  static void purgeSharedInstance();

  static constexpr double kPlayMeteringInterval = 0.1;
  // 1 routes playback to the loudspeaker, 0 to the receiver; with a headset
  // the override is removed and the headset plays.
  void setAudioPlayMode(int mode);
  bool hasHeadset() const;
  // A sound level from 0 to 1: -60 dB and below is 0, 0 dB is 1.
  static float levelOfPower(float averageDb);
  int audioPlayMode() const { return playMode_; }
  // The mode the user's earpiece setting asks for: the receiver when it is
  // on, else the loudspeaker (nobody signed in: the loudspeaker).
  void applySpeekModeSetting();

  // The one delegate, held weakly; read from the capture thread too.
  void setAudioDelegate(std::weak_ptr<ZZAudioDelegate> delegate);
  std::shared_ptr<ZZAudioDelegate> audioDelegate() const;

  // Resets the playback and recording flags (an overlay opens the session).
  void sessionOpen();
  // Deactivates the session (others may resume) and stops any recording.
  void sessionClose();
  void setAudioSessionActive(bool active);

  // Starts the recorder into `path` ("audio.rec" when empty); false while a
  // WAV-to-AMR conversion runs, and when a recording ran (it is stopped
  // instead). Any thread.
  bool startRecordAudio(const std::string& path);
  // Asks the recording to stop; stops the recorder when it runs. Any thread:
  // on the main thread it drains the chunks the capture thread hands over
  // while it waits for it.
  void stopRecordAudio();
  void stopRecord();
  // An interruption: the delegate stops through its own path.
  void stopRecordByInterrupt();
  // The recorder runs (or a screen said that a recording runs).
  void setRecordingAudio(bool recording) { recording_ = recording; }
  bool isRecordingAudio() const;
  bool recordStop() const { return recordStop_; }
  std::string recName() const;
  AQRecorder& recorder() { return *recorder_; }

  // AQRecorderOwner: forwarded to the delegate on the calling thread.
  std::optional<std::string> getVoiceSpanId() override;
  void notifyRecordSeqcount(int sequenceNumber) override;
  void sendVoice(const std::optional<std::string>& spanId, int sequenceNumber,
                 const std::optional<base::Data>& content) override;
  void recordFileNotWritten(av::AudioStatus status) override;

  // Encodes the current recording file into the temporary folder as
  // `fileName`, with the encoding flag set; tells the delegate
  // recordGotAmr(frames != 0, path, ceil(frames / 320)) (a unit no reader
  // uses). Answers the frames.
  int convertWav2Amr(const std::string& fileName);
  // Encodes `source` (raw PCM, or the PCM of a WAV or CAF file) into `dest`.
  static int convertWav2Amr(const std::string& source, const std::string& dest);
  bool isEncodingWav() const { return encoding_; }
  bool isDecodingAmr() const { return decoding_; }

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
  // Plays a voice file with notices to the audio delegate and its level
  // every 0.1 s. Another file playing is replaced; the same file restarts
  // from its start. A file that cannot be read ends at once (notified).
  bool startPlayAudioCus(const std::string& path);
  void stopPlayAudioCus();
  // Pausing deactivates the session; resuming activates it, without metering.
  void pauseAudio();
  void resumeAudio();
  // A bundle sound through the one player: a voice playing stops (told as
  // stopped), the sound loops without end with replay, in the solo-ambient
  // category on an active session. A sound that ends by itself is told as
  // the end of playback; a missing one plays nothing and tells nothing.
  void playCustomerSound(std::string_view fileName, bool replay) override;
  // Rewinds and stops the sound and deactivates the session.
  void stopPlayCustomer() override;
  bool bReplay() const { return replay_; }

  // When not 0, the volume of each playback.
  float playVolume = 0;
  bool isPlayingAudio() const;
  bool isPlayingAudio(const std::string& path) const;
  // Restarts the file playing now from its start in the current play mode;
  // false when that file is not playing.
  bool resumePlayAudio(const std::string& path);
  // Stops the voice playing; with deactivate the session goes inactive and
  // other applications may resume.
  void stopPlayAudio(bool deactivate);

  // Decodes an AMR-NB file ("#!AMR\n") to a WAV beside it, its final "amr"
  // replaced by "wav"; a path not ending in "amr" is answered unchanged and
  // nothing is decoded. Nothing when the file is missing or not AMR.
  static std::optional<std::string> convertAmr2Wav(const std::string& amrPath);
  static void convertAmr2WavAsync(const std::string& amrPath,
                                  std::function<void(std::optional<std::string> wavPath)> completion);

  AudioSessionManager();
  ~AudioSessionManager() override;

 private:
  void initAudioSession();
  void applyPlayMode();
  bool play(const std::string& path, PlayStatus status, bool restartSameFile);
  // The one player, ending by itself after the file's length.
  void adopt(const std::shared_ptr<av::AudioPlayer>& player);
  void tellPlayingEnd(bool ended);
  void refreshMetering();
  // Headphones unplugged or the route reconfigured: the voice goes on from
  // where it was, on the route now in force.
  void continueOnNewRoute();
  void interrupted(int state);
  void routeChanged(const av::AudioRouteChange& change);
  void setAq(const std::shared_ptr<av::AudioInputQueue>& queue, int kind);
  void finished(const std::shared_ptr<av::AudioPlayer>& player, bool over);

  int playMode_ = kPlayModeSpeaker;
  std::atomic<bool> recording_{false};
  std::unique_ptr<AQRecorder> recorder_;
  mutable std::mutex delegateMutex_;
  std::weak_ptr<ZZAudioDelegate> audioDelegate_;
  std::atomic<bool> recordStop_{true};
  std::string recName_;
  std::atomic<bool> encoding_{false};
  static std::atomic<bool> decoding_;
  std::atomic<bool> playbackWasInterrupted_{false};
  bool stopActiveFlag_ = true;
  std::shared_ptr<av::AudioPlayer> voice_;
  std::string playName_;
  bool replay_ = false;
  std::shared_ptr<base::Timer> meteringTimer_;
  std::vector<int> listeners_;
  std::weak_ptr<av::AudioSession> listenedSession_;
  PlayStatus status_;
};

}  // namespace parlix
