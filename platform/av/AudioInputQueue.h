#pragma once
// An audio input queue, as the recorder uses the platform's one: a format,
// buffers the owner allocates and enqueues, a handler that receives each
// filled buffer on the queue's own serial queue, an immediate stop, and level
// metering computed from the PCM delivered. There is no microphone here: the
// PCM comes from a `PcmSource` (a tone, a WAV file, silence, a scripted list
// of buffer sizes) paced by base::Clock, so under mock time a test decides
// when each buffer arrives. The device's microphone, when it has no sound
// card, hears a sound file (setMicrophoneFile), looped. Every operation can be made to fail with a chosen
// status (setAudioFaultForTesting with the operation's platform name).
//
// Thread-safe. The handler runs on the queue's serial queue; stop() returns
// only when no handler runs any more, unless called from the handler itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/AudioFormat.h"
#include "platform/av/AudioStatus.h"

namespace parlix::base {
class SerialQueue;
}

namespace parlix::av {

// Where captured PCM comes from. read() fills up to `capacity` bytes of
// 16-bit PCM in the queue's format and answers how many, 0 for a buffer with
// no packets, or nothing once the source has ended.
class PcmSource {
 public:
  virtual ~PcmSource() = default;
  virtual std::optional<size_t> read(uint8_t* out, size_t capacity) = 0;

  // A sine (or, with square, a square wave) of `frequency` Hz whose RMS level
  // is `levelDbfs` (0 dBFS: RMS of a full-scale square wave), `seconds` long
  // (negative: endless), mono at `sampleRate`.
  static std::unique_ptr<PcmSource> tone(double frequency, double levelDbfs, double seconds,
                                         double sampleRate = 8000, bool square = false);
  static std::unique_ptr<PcmSource> silence(double seconds, double sampleRate = 8000);
  // The PCM of a WAV or CAF file (any rate: it is delivered as it stands);
  // a file that cannot be read ends at once.
  static std::unique_ptr<PcmSource> file(const std::string& path);
  // Decoded sound as a microphone hears it: mixed to mono, at `sampleRate`,
  // played again from the start at its end; endless silence when empty.
  static std::unique_ptr<PcmSource> looped(const PcmAudio& audio, double sampleRate = 8000);
  // Buffers of exactly these sizes (0 is a buffer with no packets), their
  // bytes taken from `content` (silence when null), then the end.
  static std::unique_ptr<PcmSource> scripted(std::vector<size_t> sizes, std::unique_ptr<PcmSource> content = nullptr);
};

struct AudioQueueBuffer {
  std::vector<uint8_t> audioData;  // capacity: audioData.size()
  uint32_t audioDataByteSize = 0;
  uint32_t packetCount = 0;
};

// Average and peak power of one channel, in dB (full scale 0 dB).
struct AudioQueueLevelMeterState {
  float averagePower = -120;
  float peakPower = -120;
};

class AudioInputQueue : public std::enable_shared_from_this<AudioInputQueue> {
 public:
  using Handler = std::function<void(AudioInputQueue&, AudioQueueBuffer&)>;

  // "AudioQueueNewInput": a queue of `format` (16-bit linear PCM) whose
  // handler runs on its own serial queue. The source comes from the factory
  // installed for tests, else the microphone's file, else endless silence.
  static AudioStatus newInput(const AudioStreamDescription& format, Handler handler,
                              std::shared_ptr<AudioInputQueue>* out);
  // The source of every queue made from now on (null: silence again).
  static void setSourceFactoryForTesting(std::function<std::unique_ptr<PcmSource>()> factory);
  // What the microphone hears from now on ("": silence): the file, read
  // once here, looped at each queue's rate. False, and nothing changed, when
  // the file is larger than kMaxMicrophoneFileBytes or holds no sound.
  static bool setMicrophoneFile(const std::string& path);
  static constexpr uint64_t kMaxMicrophoneFileBytes = 32u << 20;

  ~AudioInputQueue();

  // "AudioQueueGetProperty" of the stream description.
  AudioStatus streamDescription(AudioStreamDescription* out) const;
  // Linear PCM has no magic cookie: size 0.
  AudioStatus magicCookieSize(uint32_t* out) const;
  AudioStatus maximumOutputPacketSize(uint32_t* out) const;

  // "AudioQueueAllocateBuffer": the buffer stays owned by the queue.
  AudioStatus allocateBuffer(uint32_t bytes, AudioQueueBuffer** out);
  // "AudioQueueEnqueueBuffer": hands a buffer back to be filled.
  AudioStatus enqueueBuffer(AudioQueueBuffer* buffer);
  // "AudioQueueStart".
  AudioStatus start();
  // "AudioQueueStop" (always immediate here): no handler runs after it
  // returns; pending buffers are dropped. While it waits for a running
  // handler it calls `whileStopWaits` on its own thread, if set.
  AudioStatus stop(const std::function<void()>& whileStopWaits = nullptr);
  // "AudioQueueDispose" (immediate): stops and frees the buffers.
  AudioStatus dispose();
  bool isRunning() const { return running_; }

  // "AudioQueueSetProperty" of level metering.
  AudioStatus setLevelMeteringEnabled(bool enabled);
  // "AudioQueueGetProperty" of the current level, one record per channel of
  // the last buffer delivered (-120 dB before the first); fails with
  // 'nmet' while metering is off.
  AudioStatus currentLevelMeterDB(std::vector<AudioQueueLevelMeterState>* out) const;
  // The levels of PCM in `format`, per channel.
  static std::vector<AudioQueueLevelMeterState> levelsOf(const uint8_t* pcm, size_t bytes, uint32_t channels);

 private:
  AudioInputQueue(const AudioStreamDescription& format, Handler handler, std::unique_ptr<PcmSource> source);
  void scheduleNext();
  void deliver(uint64_t generation);

  AudioStreamDescription format_;
  Handler handler_;
  std::shared_ptr<base::SerialQueue> queue_;

  mutable std::mutex mutex_;
  std::condition_variable handlerDone_;
  std::unique_ptr<PcmSource> source_;
  std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
  std::deque<AudioQueueBuffer*> enqueued_;
  AudioQueueBuffer* filling_ = nullptr;  // read from the source, due at its time
  uint64_t generation_ = 0;
  bool inHandler_ = false;
  bool metering_ = false;
  std::vector<AudioQueueLevelMeterState> levels_;
  std::atomic<bool> running_{false};
};

}  // namespace parlix::av
