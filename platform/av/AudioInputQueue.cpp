/*
 * Plays the part of a recording queue: buffers the client enqueues are filled from a PcmSource and
 * handed to its handler after the time their audio would have taken to record. scheduleNext()
 * fills one buffer at a time and sets a timer on the serial queue; deliver() passes it to the
 * handler and schedules the next, and the handler enqueues the buffer again to keep the cycle
 * going. A mutex guards the shared state but is released around the handler, and a generation
 * number makes timers from before a stop or start do nothing. The sources themselves are tones,
 * silence, files, loops and scripted sizes.
 */
#include "platform/av/AudioInputQueue.h"

#include <utility>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"

namespace parlix::av {

namespace audio_input_queue {

// The 0 dB reference for the generated tones and the meter alike, so a tone's level and its
// reading can be compared.
constexpr double kFullScale = 32767.0;

// Guards both sourceFactory() and microphoneSound(), which return plain references; hold it while
// using either.
std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
std::function<std::unique_ptr<PcmSource>()>& sourceFactory() {
  static std::function<std::unique_ptr<PcmSource>()> f;
  return f;
}
std::shared_ptr<const PcmAudio>& microphoneSound() {
  static std::shared_ptr<const PcmAudio> sound;
  return sound;
}

// Whole samples of a length in seconds (negative: endless).
int64_t samplesOf(double seconds, double rate) { return seconds < 0 ? -1 : int64_t(std::llround(seconds * rate)); }

// Computes samples by running index, so a wave continues without a break from one read to the
// next. left_ counts down to the end, and a negative value never ends. 0.5 seconds at 8000 Hz are
// 4000 samples: five reads of 1600 bytes, then nullopt.
class SampleSource : public PcmSource {
 public:
  SampleSource(int64_t total, std::function<int16_t(int64_t)> sample) : left_(total), sample_(std::move(sample)) {}
  std::optional<size_t> read(uint8_t* out, size_t capacity) override {
    // nullopt means the source has ended; a read of 0 bytes would only mean an empty buffer.
    if (left_ == 0) return std::nullopt;
    size_t count = capacity / 2;
    if (left_ > 0) count = size_t(std::min<int64_t>(left_, int64_t(count)));
    for (size_t i = 0; i < count; ++i) {
      const auto s = uint16_t(sample_(at_++));
      out[2 * i] = uint8_t(s & 0xff);
      out[2 * i + 1] = uint8_t(s >> 8);
    }
    if (left_ > 0) left_ -= int64_t(count);
    return count * 2;
  }

 private:
  int64_t left_;
  int64_t at_ = 0;
  std::function<int16_t(int64_t)> sample_;
};

class BytesSource : public PcmSource {
 public:
  explicit BytesSource(std::vector<uint8_t> pcm) : pcm_(std::move(pcm)) {}
  std::optional<size_t> read(uint8_t* out, size_t capacity) override {
    if (at_ >= pcm_.size()) return std::nullopt;
    // The capacity is rounded down to even so that a sample is not split between two reads.
    const size_t n = std::min(capacity & ~size_t(1), pcm_.size() - at_);
    std::memcpy(out, pcm_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::vector<uint8_t> pcm_;
  size_t at_ = 0;
};

// Mono samples at `rate` from decoded audio: channels averaged, the rate
// changed by linear interpolation.
std::vector<int16_t> monoAt(const PcmAudio& audio, double rate) {
  // At least 1, so that a description without channels does not divide by zero.
  const uint32_t channels = std::max<uint32_t>(audio.format.channelsPerFrame, 1);
  const size_t frames = audio.pcm.size() / (2 * channels);
  std::vector<int16_t> mono(frames);
  for (size_t f = 0; f < frames; ++f) {
    int sum = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      const size_t at = 2 * (f * channels + c);
      sum += int16_t(uint16_t(audio.pcm[at] | audio.pcm[at + 1] << 8));
    }
    // The sum is an int, as two loud channels together already exceed 16 bits.
    mono[f] = int16_t(sum / int(channels));
  }
  const double from = audio.format.sampleRate;
  // Nothing to convert, or no usable rate to convert with: the samples go back as they are.
  if (mono.empty() || !(from > 0) || !(rate > 0) || from == rate) return mono;
  // The length in time is kept: 3 frames at 8000 Hz become 6 at 16000 Hz.
  const auto count = size_t(std::floor(double(frames) * rate / from));
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    const double at = double(i) * from / rate;
    const auto lo = size_t(at);
    // The last outputs may fall behind the last input frame, which is then held. In the example of
    // 3 frames made 6, output 5 sits at 2.5, between frame 2 and a frame 3 that does not exist.
    const size_t hi = std::min(lo + 1, frames - 1);
    const double w = at - double(lo);
    out[i] = int16_t(std::lround(mono[lo] * (1 - w) + mono[hi] * w));
  }
  return out;
}

// Repeats its samples without end, so it never returns nullopt; without samples it delivers zeros.
class LoopSource : public PcmSource {
 public:
  explicit LoopSource(std::vector<int16_t> samples) : samples_(std::move(samples)) {}
  std::optional<size_t> read(uint8_t* out, size_t capacity) override {
    const size_t count = capacity / 2;
    for (size_t i = 0; i < count; ++i) {
      const auto s = samples_.empty() ? uint16_t(0) : uint16_t(samples_[at_]);
      if (!samples_.empty()) at_ = (at_ + 1) % samples_.size();
      out[2 * i] = uint8_t(s & 0xff);
      out[2 * i + 1] = uint8_t(s >> 8);
    }
    return count * 2;
  }

 private:
  std::vector<int16_t> samples_;
  size_t at_ = 0;
};

// Gives each read the next size in the list, so that the lengths of the buffers can be chosen
// exactly, 0 included. It ends with the list, whatever content is left.
class ScriptedSource : public PcmSource {
 public:
  ScriptedSource(std::vector<size_t> sizes, std::unique_ptr<PcmSource> content)
      : sizes_(std::move(sizes)), content_(std::move(content)) {}
  std::optional<size_t> read(uint8_t* out, size_t capacity) override {
    if (next_ >= sizes_.size()) return std::nullopt;
    // A size above the capacity is cut, and the rest is not carried over to the next read.
    const size_t n = std::min(sizes_[next_++], capacity);
    // Zeros first, so that content that is absent or ends early leaves silence and not the
    // buffer's old audio.
    std::memset(out, 0, n);
    for (size_t at = 0; content_ && at < n;) {
      auto got = content_->read(out + at, n - at);
      // Stopping at 0 bytes matters too: a source that makes no progress would keep this loop
      // running forever.
      if (!got || *got == 0) break;
      at += *got;
    }
    return n;
  }

 private:
  std::vector<size_t> sizes_;
  size_t next_ = 0;
  std::unique_ptr<PcmSource> content_;
};

// The meter reports hundredths of a decibel.
float decibels(double ratio) {
  // Half of full scale, -6.0206 dB, reads -6.02. The floor of -120 also stands for silence, whose
  // logarithm has no finite value.
  return ratio > 0 ? float(std::round(std::max(-120.0, 20 * std::log10(ratio)) * 100) / 100) : -120.f;
}

}  // namespace audio_input_queue

std::unique_ptr<PcmSource> PcmSource::tone(double frequency, double levelDbfs, double seconds, double sampleRate,
                                           bool square) {
  const double rms = std::pow(10.0, levelDbfs / 20.0) * audio_input_queue::kFullScale;
  // The level is an RMS value. A sine's peak is √2 above its RMS: at -20 dBFS the RMS is 3276.7
  // and the amplitude about 4634. A square wave's peak equals its RMS. The cap keeps samples
  // within 16 bits, so a sine gets no louder than about -3 dBFS.
  const double amplitude = std::min(audio_input_queue::kFullScale, square ? rms : rms * std::sqrt(2.0));
  return std::make_unique<audio_input_queue::SampleSource>(audio_input_queue::samplesOf(seconds, sampleRate), [=](int64_t i) {
    const double phase = 2 * M_PI * frequency * double(i) / sampleRate;
    const double v = square ? (std::sin(phase) >= 0 ? 1.0 : -1.0) : std::sin(phase);
    return int16_t(std::lround(amplitude * v));
  });
}

std::unique_ptr<PcmSource> PcmSource::silence(double seconds, double sampleRate) {
  return std::make_unique<audio_input_queue::SampleSource>(audio_input_queue::samplesOf(seconds, sampleRate), [](int64_t) { return int16_t(0); });
}

std::unique_ptr<PcmSource> PcmSource::file(const std::string& path) {
  auto audio = readPcmAudioFile(path);
  if (!audio) PLX_LOG_WARN("no PCM in {}", path);
  // A file that cannot be read gives a source that ends at its first read. The samples keep the
  // file's own rate and channels; looped() is the one that converts.
  return std::make_unique<audio_input_queue::BytesSource>(audio ? std::move(audio->pcm) : std::vector<uint8_t>{});
}

std::unique_ptr<PcmSource> PcmSource::looped(const PcmAudio& audio, double sampleRate) {
  return std::make_unique<audio_input_queue::LoopSource>(audio_input_queue::monoAt(audio, sampleRate));
}

std::unique_ptr<PcmSource> PcmSource::scripted(std::vector<size_t> sizes, std::unique_ptr<PcmSource> content) {
  return std::make_unique<audio_input_queue::ScriptedSource>(std::move(sizes), std::move(content));
}

void AudioInputQueue::setSourceFactoryForTesting(std::function<std::unique_ptr<PcmSource>()> factory) {
  std::lock_guard lock(audio_input_queue::factoryMutex());
  audio_input_queue::sourceFactory() = std::move(factory);
}

// An empty path removes the sound. A refused file leaves the earlier one in place. Queues already
// made keep what they have, since looped() converts into samples of its own.
bool AudioInputQueue::setMicrophoneFile(const std::string& path) {
  std::shared_ptr<const PcmAudio> sound;
  if (!path.empty()) {
    // The size is checked first, so an oversized file is never loaded into memory.
    const auto size = base::file::fileSize(path);
    if (!size || *size > kMaxMicrophoneFileBytes) {
      PLX_LOG_WARN("microphone file {}: {}", path, size ? "too large" : "cannot be read");
      return false;
    }
    auto audio = readPcmAudioFile(path);
    if (!audio || audio->pcm.size() < 2 || !(audio->format.sampleRate > 0)) {
      PLX_LOG_WARN("microphone file {}: no 16-bit PCM sound", path);
      return false;
    }
    sound = std::make_shared<const PcmAudio>(std::move(*audio));
  }
  // Taken only now, so that reading and decoding do not hold up a newInput() on another thread.
  std::lock_guard lock(audio_input_queue::factoryMutex());
  audio_input_queue::microphoneSound() = std::move(sound);
  return true;
}

AudioStatus AudioInputQueue::newInput(const AudioStreamDescription& format, Handler handler,
                                      std::shared_ptr<AudioInputQueue>* out) {
  if (AudioStatus fault = audioFault("AudioQueueNewInput")) return fault;
  // A rate and frame size above zero keep the byte rate that scheduleNext() divides by above zero;
  // the negated comparison refuses a NaN rate too.
  if (format.formatID != kAudioFormatLinearPCM || format.bitsPerChannel != 16 || format.channelsPerFrame == 0 ||
      format.bytesPerFrame == 0 || !(format.sampleRate > 0) || !handler || !out) {
    return fourCC("fmt?");
  }
  std::unique_ptr<PcmSource> source;
  {
    std::lock_guard lock(audio_input_queue::factoryMutex());
    // A factory goes before the microphone file, and endless silence stands in when neither gives
    // a source. The factory runs under the lock, so it must not call setSourceFactoryForTesting or
    // setMicrophoneFile, which would wait for the same mutex.
    if (audio_input_queue::sourceFactory()) source = audio_input_queue::sourceFactory()();
    else if (audio_input_queue::microphoneSound())
      source = PcmSource::looped(*audio_input_queue::microphoneSound(), format.sampleRate);
  }
  if (!source) source = PcmSource::silence(-1, format.sampleRate);
  // Owned by a shared_ptr from the start, which weak_from_this() in scheduleNext() depends on.
  out->reset(new AudioInputQueue(format, std::move(handler), std::move(source)));
  return kAudioNoErr;
}

AudioInputQueue::AudioInputQueue(const AudioStreamDescription& format, Handler handler,
                                 std::unique_ptr<PcmSource> source)
    : format_(format),
      handler_(std::move(handler)),
      queue_(base::SerialQueue::make("com.parlix.audio-input")),
      source_(std::move(source)),
      levels_(format.channelsPerFrame) {}

AudioInputQueue::~AudioInputQueue() { dispose(); }

AudioStatus AudioInputQueue::streamDescription(AudioStreamDescription* out) const {
  if (AudioStatus fault = audioFault("AudioQueueGetProperty")) return fault;
  *out = format_;
  return kAudioNoErr;
}

// Linear PCM needs no decoder setup data, so the cookie is empty.
AudioStatus AudioInputQueue::magicCookieSize(uint32_t* out) const {
  if (AudioStatus fault = audioFault("AudioQueueGetPropertySize")) return fault;
  *out = 0;
  return kAudioNoErr;
}

AudioStatus AudioInputQueue::maximumOutputPacketSize(uint32_t* out) const {
  if (AudioStatus fault = audioFault("AudioQueueGetProperty")) return fault;
  *out = format_.bytesPerPacket;
  return kAudioNoErr;
}

// The queue owns the buffer and the caller gets a plain pointer, valid until dispose() frees the
// buffers.
AudioStatus AudioInputQueue::allocateBuffer(uint32_t bytes, AudioQueueBuffer** out) {
  if (AudioStatus fault = audioFault("AudioQueueAllocateBuffer")) return fault;
  if (bytes == 0 || !out) return fourCC("siz?");
  auto buffer = std::make_unique<AudioQueueBuffer>();
  buffer->audioData.assign(bytes, 0);
  std::lock_guard lock(mutex_);
  *out = buffer.get();
  buffers_.push_back(std::move(buffer));
  return kAudioNoErr;
}

AudioStatus AudioInputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
  if (AudioStatus fault = audioFault("AudioQueueEnqueueBuffer")) return fault;
  {
    std::lock_guard lock(mutex_);
    // Only buffers from allocateBuffer() of this queue are taken; null matches none and is refused
    // as well.
    const bool ours = std::any_of(buffers_.begin(), buffers_.end(), [&](auto& b) { return b.get() == buffer; });
    if (!ours) return fourCC("buf?");
    enqueued_.push_back(buffer);
  }
  // Outside the block above because scheduleNext() locks the mutex itself. While another buffer is
  // filling it does nothing, and deliver() takes this one up in its turn.
  scheduleNext();
  return kAudioNoErr;
}

AudioStatus AudioInputQueue::start() {
  if (AudioStatus fault = audioFault("AudioQueueStart")) return fault;
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    // Timers set before this start carry an older number and are ignored by deliver().
    ++generation_;
  }
  scheduleNext();
  return kAudioNoErr;
}

void AudioInputQueue::scheduleNext() {
  std::lock_guard lock(mutex_);
  // filling_ allows one buffer under way at a time, which keeps deliveries in the order of
  // enqueueing.
  if (!running_ || filling_ || enqueued_.empty() || !source_) return;
  AudioQueueBuffer* buffer = enqueued_.front();
  auto got = source_->read(buffer->audioData.data(), buffer->audioData.size());
  if (!got) {
    source_.reset();  // ended: nothing more arrives
    return;
  }
  enqueued_.pop_front();
  filling_ = buffer;
  buffer->audioDataByteSize = uint32_t(*got);
  buffer->packetCount = uint32_t(*got / format_.bytesPerPacket);
  // A buffer arrives once its audio would have been captured.
  const double byteRate = format_.sampleRate * format_.bytesPerFrame;
  // 1600 bytes at 8000 Hz mono, 16000 bytes a second, arrive after 0.1 seconds. An empty read
  // waits as long as a full buffer would, so a run of them does not spin.
  const double seconds = double(*got > 0 ? *got : buffer->audioData.size()) / byteRate;
  // Weak, so a pending timer does not keep a released queue alive.
  std::weak_ptr<AudioInputQueue> weak = weak_from_this();
  const uint64_t generation = generation_;
  queue_->after(seconds, [weak, generation] {
    if (auto self = weak.lock()) self->deliver(generation);
  });
}

void AudioInputQueue::deliver(uint64_t generation) {
  AudioQueueBuffer* buffer = nullptr;
  {
    std::lock_guard lock(mutex_);
    // A timer set at generation n finds n + 2 after a stop and a restart and must not deliver: its
    // buffer was put back and may be filling anew.
    if (!running_ || generation != generation_ || !filling_) return;
    buffer = std::exchange(filling_, nullptr);
    // Measured before the handler runs, so the handler can already read the levels of the buffer
    // it is given.
    if (metering_) levels_ = levelsOf(buffer->audioData.data(), buffer->audioDataByteSize, format_.channelsPerFrame);
    inHandler_ = true;
  }
  // Called without the lock, so that the handler can enqueue buffers or stop the queue, which both
  // take it. inHandler_ tells stop() and dispose() that a call is still running.
  handler_(*this, *buffer);
  {
    std::lock_guard lock(mutex_);
    inHandler_ = false;
  }
  handlerDone_.notify_all();
  scheduleNext();
}

// Once this returns to another thread, no handler call is running and none begins before the next
// start().
AudioStatus AudioInputQueue::stop(const std::function<void()>& whileStopWaits) {
  if (AudioStatus fault = audioFault("AudioQueueStop")) return fault;
  std::unique_lock lock(mutex_);
  running_ = false;
  ++generation_;
  if (filling_) {
    // Back to the front, so the buffers keep their order for a restart. It is filled afresh then;
    // the audio already read into it is not delivered.
    enqueued_.push_front(std::exchange(filling_, nullptr));
  }
  if (queue_->isCurrent()) return kAudioNoErr;  // stopped from the handler itself
  while (inHandler_) {
    if (!whileStopWaits) {
      handlerDone_.wait(lock);
      continue;
    }
    handlerDone_.wait_for(lock, std::chrono::milliseconds(2));
    // Unlocked for the callback, as deliver() needs the mutex to clear inHandler_. The callback
    // lets the waiting thread do work the handler may itself be waiting for.
    lock.unlock();
    whileStopWaits();
    lock.lock();
  }
  return kAudioNoErr;
}

AudioStatus AudioInputQueue::dispose() {
  // Waiting for the handler from within the handler would never end, so that case only stops the
  // queue.
  const bool fromHandler = queue_->isCurrent();
  {
    std::unique_lock lock(mutex_);
    running_ = false;
    ++generation_;
    if (!fromHandler) handlerDone_.wait(lock, [&] { return !inHandler_; });
  }
  if (fromHandler) return kAudioNoErr;  // the buffers go with the queue
  std::lock_guard lock(mutex_);
  // enqueued_ and filling_ point into buffers_, so they are emptied along with it. A second call,
  // as from the destructor, finds nothing left to do.
  enqueued_.clear();
  filling_ = nullptr;
  buffers_.clear();
  return kAudioNoErr;
}

AudioStatus AudioInputQueue::setLevelMeteringEnabled(bool enabled) {
  if (AudioStatus fault = audioFault("AudioQueueSetProperty")) return fault;
  std::lock_guard lock(mutex_);
  metering_ = enabled;
  return kAudioNoErr;
}

// The levels are those of the last buffer delivered with metering on, not of the one being filled.
AudioStatus AudioInputQueue::currentLevelMeterDB(std::vector<AudioQueueLevelMeterState>* out) const {
  if (AudioStatus fault = audioFault("AudioQueueGetCurrentLevelMeterDB")) return fault;
  std::lock_guard lock(mutex_);
  if (!metering_) return fourCC("nmet");
  *out = levels_;
  return kAudioNoErr;
}

std::vector<AudioQueueLevelMeterState> AudioInputQueue::levelsOf(const uint8_t* pcm, size_t bytes,
                                                                 uint32_t channels) {
  std::vector<AudioQueueLevelMeterState> out(std::max<uint32_t>(channels, 1));
  const size_t frames = bytes / (2 * out.size());
  for (size_t c = 0; c < out.size(); ++c) {
    double energy = 0;
    int peak = 0;
    for (size_t f = 0; f < frames; ++f) {
      // Samples are interleaved: in stereo, frame 2 of channel 1 starts at byte 2 * (2 * 2 + 1) =
      // 10.
      const size_t at = 2 * (f * out.size() + c);
      const int s = int16_t(uint16_t(pcm[at] | pcm[at + 1] << 8));
      energy += double(s) * s;
      // Taken as an int, since 32768, the size of the lowest sample, does not fit in 16 bits. Its
      // ratio is just above 1 and still rounds to 0 dB.
      peak = std::max(peak, std::abs(s));
    }
    if (frames == 0) continue;
    out[c].averagePower = audio_input_queue::decibels(std::sqrt(energy / double(frames)) / audio_input_queue::kFullScale);
    out[c].peakPower = audio_input_queue::decibels(double(peak) / audio_input_queue::kFullScale);
  }
  return out;
}

}  // namespace parlix::av
