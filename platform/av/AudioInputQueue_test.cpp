// The input queue as the recorder sees it: buffers paced by the clock from
// each kind of source, level metering from the PCM delivered, scripted
// failures, the immediate stop (also across real threads), and the CAF copy
// and the WAV/CAF readers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/av/AudioFormat.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/test/WavFixtures.h"
#include "platform/base/Clock.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::av {
namespace audio_input_queue_test {

using ::testing::ElementsAre;

struct Delivered {
  double at;
  uint32_t bytes;
  uint32_t packets;
  bool operator==(const Delivered&) const = default;
};

// A queue of the recorder's format with three 0.5 s buffers, re-enqueued
// after each delivery.
class Recording {
 public:
  // The handler captures `this`, so a Recording must stay where it was built and outlive its
  // queue's deliveries.
  explicit Recording(std::unique_ptr<PcmSource> source, double start) : start_(start) {
    // The factory moves the source out through a reference to the constructor's parameter: it can
    // supply one queue only, and has to be uninstalled below before that parameter goes away.
    AudioInputQueue::setSourceFactoryForTesting([&source] { return std::move(source); });
    EXPECT_EQ(AudioInputQueue::newInput(
                  AudioStreamDescription::pcm16(8000, 1),
                  [this](AudioInputQueue& q, AudioQueueBuffer& b) {
                    // Rounding to 0.1 ms removes the error of the clock subtraction, so a buffer
                    // due at 2.3 s gives exactly the double written as 2.3 in the expectations,
                    // which Delivered compares with plain equality.
                    got.push_back({std::round((base::Clock::uptime() - start_) * 1e4) / 1e4, b.audioDataByteSize, b.packetCount});
                    pcm.append(reinterpret_cast<const char*>(b.audioData.data()), b.audioDataByteSize);
                    EXPECT_EQ(q.enqueueBuffer(&b), 0);
                  },
                  &queue),
              0);
    AudioInputQueue::setSourceFactoryForTesting(nullptr);
    for (int i = 0; i < 3; ++i) {
      AudioQueueBuffer* b = nullptr;
      // 8000 bytes hold 4000 mono 16-bit frames, 0.5 s at 8000 a second.
      EXPECT_EQ(queue->allocateBuffer(8000, &b), 0);
      EXPECT_EQ(queue->enqueueBuffer(b), 0);
    }
  }
  std::shared_ptr<AudioInputQueue> queue;
  std::vector<Delivered> got;
  std::string pcm;

 private:
  double start_;
};

class AudioInputQueueTest : public ::testing::Test {
 protected:
  // Faults are set by operation name, not per queue, so one left behind when an ASSERT ends a test
  // early would fail the next test's calls.
  void TearDown() override { clearAudioFaultsForTesting(); }
  base::test::TaskEnvironment env_;
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("parlix-aq-" + std::to_string(::getpid()));
};

TEST_F(AudioInputQueueTest, BuffersArriveAsTheirAudioWouldHaveBeenCaptured) {
  // 2.3 s at 16,000 bytes a second is 36,800 bytes: four full buffers of 8000 and a last one of
  // 4800, which arrives 0.3 s after the fourth instead of waiting for a full buffer's time.
  Recording r(PcmSource::tone(440, -12, 2.3), env_.uptime());
  ASSERT_EQ(r.queue->start(), 0);
  env_.advance(0.49);
  EXPECT_TRUE(r.got.empty());
  env_.advance(3);
  EXPECT_THAT(r.got, ElementsAre(Delivered{0.5, 8000, 4000}, Delivered{1.0, 8000, 4000}, Delivered{1.5, 8000, 4000},
                                 Delivered{2.0, 8000, 4000}, Delivered{2.3, 4800, 2400}));
  EXPECT_TRUE(r.queue->isRunning()) << "an ended source is a silent microphone, not a stop";

  // 3000 bytes are 1500 frames, or 0.1875 s. The empty buffer takes the 0.5 s its full capacity
  // would, so it lands at 0.6875, and the last at 0.6875 + 0.1875 = 0.875.
  Recording scripted(PcmSource::scripted({3000, 0, 3000}), env_.uptime());
  ASSERT_EQ(scripted.queue->start(), 0);
  env_.advance(2);
  EXPECT_THAT(scripted.got, ElementsAre(Delivered{0.1875, 3000, 1500}, Delivered{0.6875, 0, 0},
                                        Delivered{0.875, 3000, 1500}));
}

TEST_F(AudioInputQueueTest, FileAndSilenceSourcesDeliverTheirPcm) {
  std::filesystem::create_directories(dir_);
  const std::string wav = (dir_ / "tone.wav").string();
  std::string bytes = test::wavBytes(16000, 12000);
  // The 44 header bytes are left alone. In the data, neighbouring bytes differ, so PCM shifted by
  // a byte would not compare equal.
  for (size_t i = 44; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  std::ofstream(wav, std::ios::binary) << bytes;
  Recording fromFile(PcmSource::file(wav), env_.uptime());
  Recording silent(PcmSource::silence(0.25), env_.uptime());
  Recording missing(PcmSource::file((dir_ / "missing.wav").string()), env_.uptime());
  for (auto* r : {&fromFile, &silent, &missing}) ASSERT_EQ(r->queue->start(), 0);
  env_.advance(2);
  EXPECT_EQ(fromFile.pcm, bytes.substr(44));
  EXPECT_EQ(silent.pcm, std::string(4000, '\0'));
  EXPECT_TRUE(missing.got.empty());
  std::filesystem::remove_all(dir_);
}

// Without a sound card the microphone hears a file: mixed to mono, at the
// queue's rate, again from its start at its end. A file with no sound, or
// past the size bound, is refused and the one before stays.
TEST_F(AudioInputQueueTest, TheMicrophoneHearsItsFileAsMonoAtTheQueuesRateLooped) {
  std::filesystem::create_directories(dir_);
  // 0.25 s of 16 kHz stereo: frame f is f on the left, f + 2 on the right.
  std::string bytes = test::wavBytes(64000, 16000);
  bytes[22] = 2;                      // channels
  bytes[24] = char(16000 & 0xff);     // samples a second
  bytes[25] = char(16000 >> 8);
  bytes[32] = 4;                      // bytes a frame
  for (int f = 0; f < 4000; ++f)
    for (int c = 0; c < 2; ++c) {
      // Mixing to mono gives f + 1, and going from 16 kHz to 8 kHz keeps every second frame, so
      // output sample i is expected to be 2i + 1. The 4000 frames become 2000 samples before the
      // loop restarts.
      const auto v = uint16_t(f + 2 * c);
      bytes[44 + 4 * f + 2 * c] = char(v & 0xff);
      bytes[44 + 4 * f + 2 * c + 1] = char(v >> 8);
    }
  const std::string wav = (dir_ / "voice.wav").string();
  std::ofstream(wav, std::ios::binary) << bytes;
  const std::string notSound = (dir_ / "not-sound.wav").string();
  std::ofstream(notSound, std::ios::binary) << "RIFF, but nothing else";
  ASSERT_TRUE(AudioInputQueue::setMicrophoneFile(wav));
  EXPECT_FALSE(AudioInputQueue::setMicrophoneFile(notSound));
  EXPECT_FALSE(AudioInputQueue::setMicrophoneFile((dir_ / "missing.wav").string()));
  // Sound, but one byte past the bound.
  const std::string large = (dir_ / "large.wav").string();
  std::string header = test::wavBytes(16000, 0);
  // The data chunk claims 0x7fffffff bytes, more than the file will hold. The reader accepts data
  // that is cut short, so the header gives no cause for refusal and the size bound alone decides.
  header[40] = header[41] = header[42] = char(0xff);
  header[43] = 0x7f;
  std::ofstream(large, std::ios::binary) << header;
  std::filesystem::resize_file(large, AudioInputQueue::kMaxMicrophoneFileBytes + 1);
  EXPECT_FALSE(AudioInputQueue::setMicrophoneFile(large));
  ASSERT_TRUE(AudioInputQueue::setMicrophoneFile(wav));

  std::string pcm;
  std::shared_ptr<AudioInputQueue> queue;
  ASSERT_EQ(AudioInputQueue::newInput(
                AudioStreamDescription::pcm16(8000, 1),
                [&](AudioInputQueue& q, AudioQueueBuffer& b) {
                  pcm.append(reinterpret_cast<const char*>(b.audioData.data()), b.audioDataByteSize);
                  EXPECT_EQ(q.enqueueBuffer(&b), 0);
                },
                &queue),
            0);
  // The queue already has its source, so clearing the microphone now does not silence it; it only
  // keeps the sound from queues made later.
  AudioInputQueue::setMicrophoneFile("");
  AudioQueueBuffer* b = nullptr;
  // 3000 bytes last 0.1875 s, so within 0.6 s the single buffer goes round three times, at 0.1875,
  // 0.375 and 0.5625, for 9000 bytes.
  ASSERT_EQ(queue->allocateBuffer(3000, &b), 0);
  ASSERT_EQ(queue->enqueueBuffer(b), 0);
  ASSERT_EQ(queue->start(), 0);
  env_.advance(0.6);
  ASSERT_EQ(pcm.size(), 9000u) << "an endless microphone: 0.5625 s at 8000 a second";
  // The casts to uint8_t come first because a negative char would sign-extend and spoil the high
  // byte; the int16_t cast then restores the sign of the sample.
  auto sample = [&](size_t i) { return int(int16_t(uint16_t(uint8_t(pcm[2 * i]) | uint8_t(pcm[2 * i + 1]) << 8))); };
  // Samples 1999, 2000 and 2001 straddle the first restart, and 4321 lies in the third pass: 4321
  // % 2000 is 321, so 643 is expected.
  for (size_t i : {size_t(0), size_t(1), size_t(1999), size_t(2000), size_t(2001), size_t(4321)})
    EXPECT_EQ(sample(i), int(2 * (i % 2000)) + 1) << "sample " << i;
  queue->dispose();
  std::filesystem::remove_all(dir_);
}

TEST_F(AudioInputQueueTest, MeteringReadsTheLevelOfTheLastBuffer) {
  const struct {
    const char* what;
    double dbfs;
    bool square;
  } cases[] = {{"quiet sine", -70, false}, {"half-way sine", -30, false}, {"full-scale square", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r(PcmSource::tone(440, c.dbfs, -1, 8000, c.square), env_.uptime());
    std::vector<AudioQueueLevelMeterState> levels;
    EXPECT_EQ(r.queue->currentLevelMeterDB(&levels), fourCC("nmet")) << "metering is off until enabled";
    ASSERT_EQ(r.queue->setLevelMeteringEnabled(true), 0);
    ASSERT_EQ(r.queue->start(), 0);
    ASSERT_EQ(r.queue->currentLevelMeterDB(&levels), 0);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].averagePower, -120) << "nothing delivered yet";
    env_.advance(0.5);
    ASSERT_EQ(r.queue->currentLevelMeterDB(&levels), 0);
    EXPECT_NEAR(levels[0].averagePower, c.dbfs, 0.1);
    // A sine peaks at the square root of 2 times its RMS, 3.01 dB higher, while a square wave's
    // peak equals its RMS. At -70 dB the sine's peak is only about 15 sample steps, so rounding to
    // whole samples shifts it by tenths of a dB; hence the wider tolerance.
    EXPECT_NEAR(levels[0].peakPower, c.square ? 0 : c.dbfs + 3.01, 0.3);
    r.queue->stop();
  }
  auto stereo = AudioInputQueue::levelsOf(reinterpret_cast<const uint8_t*>("\xff\x7f\x00\x00\xff\x7f\x00\x00"), 8, 2);
  ASSERT_EQ(stereo.size(), 2u);
  EXPECT_NEAR(stereo[0].averagePower, 0, 0.01);
  EXPECT_EQ(stereo[1].averagePower, -120);
}

TEST_F(AudioInputQueueTest, EveryOperationCanFailWithAChosenStatus) {
  Recording r(PcmSource::silence(-1), env_.uptime());
  AudioQueueBuffer* b = nullptr;
  AudioStreamDescription format;
  std::vector<AudioQueueLevelMeterState> levels;
  // Each row pairs a fault name with a call that should report it. Reading the level has a name of
  // its own, so it can fail apart from streamDescription().
  const struct {
    const char* operation;
    std::function<AudioStatus()> call;
  } cases[] = {
      {"AudioQueueAllocateBuffer", [&] { return r.queue->allocateBuffer(10, &b); }},
      {"AudioQueueEnqueueBuffer", [&] { return r.queue->enqueueBuffer(b); }},
      {"AudioQueueGetProperty", [&] { return r.queue->streamDescription(&format); }},
      {"AudioQueueSetProperty", [&] { return r.queue->setLevelMeteringEnabled(true); }},
      {"AudioQueueGetCurrentLevelMeterDB", [&] { return r.queue->currentLevelMeterDB(&levels); }},
      {"AudioQueueStart", [&] { return r.queue->start(); }},
      {"AudioQueueStop", [&] { return r.queue->stop(); }},
      {"AudioQueueNewInput",
       [&] {
         std::shared_ptr<AudioInputQueue> q;
         return AudioInputQueue::newInput(format, [](auto&, auto&) {}, &q);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    setAudioFaultForTesting(c.operation, -50);
    EXPECT_EQ(c.call(), -50);
    clearAudioFaultsForTesting();
  }
  EXPECT_EQ(r.queue->start(), 0);
  env_.advance(0.5);
  EXPECT_EQ(r.got.size(), 1u) << "the failures left the queue working";

  // Four printable characters are shown quoted. Other values are decimal up to 199999 and
  // hexadecimal from 200000 in size, negatives as 32-bit two's complement: -200000 is 0xfffcf2c0.
  // The \x01 makes the last code unprintable, so it falls to hexadecimal.
  const struct {
    AudioStatus status;
    const char* text;
  } forms[] = {{fourCC("fmt?"), "'fmt?'"}, {-50, "-50"}, {199999, "199999"}, {200000, "0x30d40"},
               {-200000, "0xfffcf2c0"}, {fourCC("ab\x01z"), "0x6162017a"}};
  for (const auto& f : forms) EXPECT_EQ(audioStatusString(f.status), f.text);
}

TEST_F(AudioInputQueueTest, AnImmediateStopDropsWhatIsPending) {
  Recording r(PcmSource::tone(440, -12, -1), env_.uptime());
  ASSERT_EQ(r.queue->start(), 0);
  // At 0.75 s one buffer has arrived and the second, due at 1.0, is half way. stop() has to drop
  // that one for the count to stay at 1.
  env_.advance(0.75);
  ASSERT_EQ(r.queue->stop(), 0);
  env_.advance(3);
  EXPECT_EQ(r.got.size(), 1u);
  EXPECT_FALSE(r.queue->isRunning());
  // Nothing is enqueued again before this start, so the expected second delivery also shows that
  // stop() leaves the queue with a buffer to fill.
  ASSERT_EQ(r.queue->start(), 0);
  env_.advance(0.5);
  EXPECT_EQ(r.got.size(), 2u) << "a stopped queue starts again";
}

TEST_F(AudioInputQueueTest, TheCafCopyReadsBackEqualToThePcm) {
  std::filesystem::create_directories(dir_);
  const std::string path = (dir_ / "copy.caf").string();
  std::string pcm(20000, '\0');
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = char(i * 13 + 1);
  CafWriter caf;
  ASSERT_EQ(caf.create(path, AudioStreamDescription::pcm16(8000, 1)), 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  ASSERT_EQ(caf.writePackets(bytes, 8000, 0, 4000), 0);
  // The third argument is the first packet's index and the fourth the packet count; a packet is
  // one 2-byte frame. This write must begin at packet 4000, where the first ended, for the 20,000
  // bytes to read back as one run of 1.25 s.
  ASSERT_EQ(caf.writePackets(bytes + 8000, 12000, 4000, 6000), 0);
  auto open = readPcmAudioFile(path);
  ASSERT_TRUE(open) << "a copy still being written reads to its end";
  EXPECT_EQ(open->pcm.size(), pcm.size());
  ASSERT_EQ(caf.close(), 0);
  auto back = readPcmAudioFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->format, AudioStreamDescription::pcm16(8000, 1));
  EXPECT_EQ(std::string(back->pcm.begin(), back->pcm.end()), pcm);
  EXPECT_DOUBLE_EQ(back->duration(), 1.25);

  setAudioFaultForTesting("AudioFileCreateWithURL", fourCC("perm"));
  EXPECT_EQ(caf.create(path, AudioStreamDescription::pcm16(8000, 1)), fourCC("perm"));
  // The fault has to go first, or it would supply the failure and the missing folder would not be
  // tested.
  clearAudioFaultsForTesting();
  EXPECT_NE(caf.create((dir_ / "no/folder.caf").string(), AudioStreamDescription::pcm16(8000, 1)), 0);
  std::filesystem::remove_all(dir_);
}

TEST_F(AudioInputQueueTest, ReadersRefuseHeadersThatDoNotFit) {
  std::string wav = test::wavBytes(16000, 8);
  // The cuts count from a 44-byte header: bytes 16 to 19 are the fmt chunk's size and 34 to 35 the
  // bits per sample. Strings with a zero byte get an explicit length, or they would end there. In
  // the CAF row a data size of all 0xff bytes means unknown length, so the refusal is for the
  // absent description chunk.
  const struct {
    const char* what;
    std::string bytes;
    bool readable;
  } cases[] = {
      {"the usual WAV", wav, true},
      {"cut inside the data", wav.substr(0, wav.size() - 3), true},
      {"cut inside fmt", wav.substr(0, 30), false},
      {"8-bit", wav.substr(0, 34) + std::string("\x08\0", 2) + wav.substr(36), false},
      {"chunk size past the end", wav.substr(0, 16) + std::string("\xff\xff\xff\x7f", 4) + wav.substr(20), false},
      {"no header", "hello", false},
      {"CAF without desc", std::string("caff\0\x01\0\0data", 12) + std::string(8, '\xff') + "abcd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = readPcmAudio(std::span(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
    EXPECT_EQ(got.has_value(), c.readable);
  }
}

// The microphone file the client checks at start: a WAV or CAF header past
// what a recording is (1 Hz, 65,535 channels, a rate of a million) is
// refused, the two forms alike, and the edges of the bounds pass.
TEST_F(AudioInputQueueTest, TheMicrophoneFileMustClaimABoundedRateAndChannelCount) {
  std::filesystem::create_directories(dir_);
  int files = 0;
  auto wav = [&](uint32_t rate, uint16_t channels) {
    std::string bytes = test::wavBytes(16000, 64);
    for (int i = 0; i < 4; ++i) bytes[24 + i] = char((rate >> (8 * i)) & 0xff);
    bytes[22] = char(channels & 0xff);
    bytes[23] = char(channels >> 8);
    const std::string path = (dir_ / ("m" + std::to_string(++files) + ".wav")).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  };
  auto caf = [&](double rate, uint32_t channels) {
    const std::string path = (dir_ / ("m" + std::to_string(++files) + ".caf")).string();
    CafWriter writer;
    // CafWriter itself takes 1 Hz and 9 channels; the bounds are applied when setMicrophoneFile()
    // takes the file.
    EXPECT_EQ(writer.create(path, AudioStreamDescription::pcm16(rate, channels)), 0);
    const std::string pcm(64, '\1');
    // Two frames of 2 bytes a channel: at 9 channels that is 36 of the 64 bytes prepared.
    EXPECT_EQ(writer.writePackets(reinterpret_cast<const uint8_t*>(pcm.data()), 4 * channels, 0, 2), 0);
    EXPECT_EQ(writer.close(), 0);
    return path;
  };
  const struct {
    const char* what;
    std::string path;
    bool taken;
  } cases[] = {
      {"WAV at 8 kHz", wav(8000, 1), true},
      {"WAV at the lowest rate, 8 channels", wav(uint32_t(kMinPcmSampleRate), 8), true},
      {"WAV at the highest rate", wav(uint32_t(kMaxPcmSampleRate), 2), true},
      {"WAV at 1 Hz", wav(1, 1), false},
      {"WAV just under the lowest rate", wav(uint32_t(kMinPcmSampleRate) - 1, 1), false},
      {"WAV at a million a second", wav(1000000, 1), false},
      {"WAV with 65,535 channels", wav(16000, 65535), false},
      {"WAV with 9 channels", wav(16000, 9), false},
      {"CAF at 16 kHz", caf(16000, 2), true},
      {"CAF at 1 Hz", caf(1, 1), false},
      {"CAF with 9 channels", caf(16000, 9), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AudioInputQueue::setMicrophoneFile(c.path), c.taken);
  }
  AudioInputQueue::setMicrophoneFile("");
  std::filesystem::remove_all(dir_);
}

// Real threads: stop() returns only after a handler that is running has
// returned, and no handler starts afterwards.
TEST(AudioInputQueueThreadsTest, StopWaitsForARunningHandler) {
  // A plain TEST has no TaskEnvironment, so clock and threads are real. 160 bytes are 10 ms of
  // sound, so the handler is entered soon after the start and then stays busy for 50 ms.
  AudioInputQueue::setSourceFactoryForTesting([] { return PcmSource::scripted(std::vector<size_t>(1000, 160)); });
  std::atomic<bool> inside{false};
  std::atomic<int> after{0};
  std::atomic<bool> stopped{false};
  std::shared_ptr<AudioInputQueue> queue;
  ASSERT_EQ(AudioInputQueue::newInput(
                AudioStreamDescription::pcm16(8000, 1),
                [&](AudioInputQueue& q, AudioQueueBuffer& b) {
                  if (stopped) ++after;
                  inside = true;
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  inside = false;
                  (void)q.enqueueBuffer(&b);
                },
                &queue),
            0);
  AudioInputQueue::setSourceFactoryForTesting(nullptr);
  AudioQueueBuffer* b = nullptr;
  ASSERT_EQ(queue->allocateBuffer(8000, &b), 0);
  ASSERT_EQ(queue->enqueueBuffer(b), 0);
  ASSERT_EQ(queue->start(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!inside && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(inside);
  int waits = 0;
  // The callback runs on the thread that calls stop(), so `waits` needs no atomic.
  ASSERT_EQ(queue->stop([&] { ++waits; }), 0);
  // Set only after stop() has returned, so `after` counts just the handlers that began too late.
  stopped = true;
  EXPECT_FALSE(inside) << "stop returned while the handler ran";
  EXPECT_GT(waits, 0) << "the stopping thread was called back while it waited";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(after, 0);
  EXPECT_EQ(queue->dispose(), 0);
}

}  // namespace audio_input_queue_test
}  // namespace parlix::av
