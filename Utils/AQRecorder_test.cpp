// The queue recorder: the chunk stream for each edge of a recording, the CAF
// copy, failures of the audio services as they are reported, and the round
// trip of a real tone through chunks, AMR and WAV.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/AQRecorder.h"
#include "Utils/AmrWavCodec.h"
#include "Utils/test/AudioFixtures.h"
#include "platform/av/AudioFormat.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/av/AudioStatus.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace aq_recorder_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::AudioFiles;

// Writes the calls of all four callbacks into one ordered list, so a test checks not only what was
// sent but also how questions, notices and chunks interleave.
class Owner : public AQRecorderOwner {
 public:
  std::optional<std::string> getVoiceSpanId() override {
    events.push_back("span?");
    return span;
  }
  void notifyRecordSeqcount(int n) override { events.push_back("notify " + std::to_string(n)); }
  void sendVoice(const std::optional<std::string>& spanId, int n, const std::optional<base::Data>& content) override {
    // A missing content reads "none" and an empty one would read "0", which keeps the plain end
    // marker apart from an end chunk without bytes.
    events.push_back("send " + spanId.value_or("nil") + " " + std::to_string(n) + " " +
                     (content ? std::to_string(content->size()) : "none"));
    if (content) joined.append(content->begin(), content->end());
  }
  void recordFileNotWritten(av::AudioStatus status) override {
    events.push_back("told");
    told.push_back(status);
  }
  std::optional<std::string> span = "span-1";
  std::vector<std::string> events;
  std::vector<av::AudioStatus> told;
  std::string joined;
};

// Drives a real recorder with mock time and a scripted PCM source. The stream encoder, the audio
// session, the source factory and the audio faults outlive a single test, so they are reset around
// each one.
class AQRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseStreamEncoder();
    av::AudioSession::purgeSharedInstance();
  }
  void TearDown() override {
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    av::clearAudioFaultsForTesting();
    av::AudioSession::purgeSharedInstance();
    ReleaseStreamEncoder();
  }
  // Takes a factory rather than a source, so a test that starts several recordings can set it once
  // and still get the full tone each time.
  void useSource(std::function<std::unique_ptr<av::PcmSource>()> make) {
    av::AudioInputQueue::setSourceFactoryForTesting(std::move(make));
  }
  // Records from a fresh source for `seconds` of mock time, then stops.
  void record(double seconds) {
    recorder_.StartRecord(files_.path("rec.wav"));
    env_.advance(seconds);
    recorder_.StopRecord();
  }

  base::test::TaskEnvironment env_;
  AudioFiles files_;
  Owner owner_;
  // Declared last and so destroyed first, while the owner it points to and the task environment
  // still exist.
  AQRecorder recorder_{&owner_};
};

// 2.3 s are 36800 bytes: four chunks of 8000 and 4800 bytes that stay pending and are not sent. A
// chunk holds 4000 samples, which is 25 AMR frames of 20 ms; at 14 bytes each they make 350, and
// the first chunk adds the 6 bytes of the magic.
TEST_F(AQRecorderTest, ARecordingOf2point3SecondsSendsFourChunksAndTheEnd) {
  const std::string pcm = test::pcmOfTone(2.3);
  useSource([] { return av::PcmSource::tone(440, -12, 2.3); });
  // Longer than the tone, so the source has run dry before the stop.
  record(3);
  EXPECT_THAT(owner_.events, ElementsAre("span?", "notify 1", "send span-1 1 356", "notify 2", "send span-1 2 350",
                                         "notify 3", "send span-1 3 350", "notify 4", "send span-1 4 350",
                                         "send span-1 -1 none", "notify -1"));
  EXPECT_EQ(owner_.joined.substr(0, 6), kAmrMagic);
  EXPECT_FALSE(recorder_.IsRunning());
  EXPECT_FALSE(HasStreamEncoderForTesting());

  // The CAF copy holds the whole recording, the last 0.3 s too.
  auto copy = av::readPcmAudioFile(files_.path("rec.wav"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->format, av::AudioStreamDescription::pcm16(8000, 1));
  EXPECT_EQ(std::string(copy->pcm.begin(), copy->pcm.end()), pcm);
  // One activation at the start and one release at the stop.
  EXPECT_THAT(av::AudioSession::sharedInstance().historyForTesting(), ElementsAre("active", "inactive notify"));

  // The second recording starts again from 1, with the magic.
  owner_.events.clear();
  owner_.joined.clear();
  useSource([] { return av::PcmSource::tone(440, -12, 0.5); });
  record(1);
  EXPECT_THAT(owner_.events, ElementsAre("span?", "notify 1", "send span-1 1 356", "send span-1 -1 none", "notify -1"));
  EXPECT_EQ(owner_.joined.substr(0, 6), kAmrMagic);
}

TEST_F(AQRecorderTest, ShortAndOddlyCutRecordings) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<av::PcmSource>()> source;
    std::optional<std::string> span;
    std::vector<std::string> events;
    // PCM bytes that have not made a full chunk; 0.4 s, for example, are 3200 samples and so 6400
    // bytes.
    int pendingAtStop;
  } cases[] = {
      {"0.4 s sends nothing", [] { return av::PcmSource::tone(440, -12, 0.4); }, "s", {"span?", "notify -1"}, 6400},
      {"three 3000-byte buffers make one chunk and keep 1000 bytes",
       [] { return av::PcmSource::scripted({3000, 3000, 3000}, av::PcmSource::tone(440, -12, -1)); }, "s",
       {"span?", "notify 1", "send s 1 356", "send s -1 none", "notify -1"}, 1000},
      {"a buffer with no packets is only enqueued again",
       [] { return av::PcmSource::scripted({0, 8000, 0}); }, "s",
       {"span?", "notify 1", "send s 1 356", "send s -1 none", "notify -1"}, 0},
      {"no span id", [] { return av::PcmSource::tone(440, -12, 0.5); }, std::nullopt,
       {"span?", "notify 1", "send nil 1 356", "send nil -1 none", "notify -1"}, 0},
  };
  // The rows share one recorder, so the bytes one row leaves pending would leak into the next if
  // StartRecord did not clear them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    owner_.events.clear();
    owner_.span = c.span;
    useSource(c.source);
    recorder_.StartRecord(files_.path("rec.wav"));
    env_.advance(2);
    // Checked before the stop, to show what the handlers left over rather than anything the stop
    // does.
    EXPECT_EQ(recorder_.pendingBytesForTesting(), c.pendingAtStop);
    recorder_.StopRecord();
    EXPECT_THAT(owner_.events, ElementsAreArray(c.events));
  }
}

// Calls OnInputBuffer directly and lets no mock time pass, so the buffers here are the only ones
// the recorder sees.
TEST_F(AQRecorderTest, ABufferAfterTheEndBecomesTheLastChunk) {
  useSource([] { return av::PcmSource::silence(-1); });
  recorder_.StartRecord(files_.path("rec.wav"));
  const std::string pcm = test::pcmOfTone(0.6);
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  EXPECT_TRUE(recorder_.OnInputBuffer(bytes, 3000, 1500));
  // 5000 of these bytes complete the first chunk and the other 3000 are pending again.
  EXPECT_TRUE(recorder_.OnInputBuffer(bytes, 8000, 4000));
  EXPECT_EQ(recorder_.pendingBytesForTesting(), 3000);
  // Stands in for the end of the recording while the queue still exists.
  recorder_.setRunningForTesting(false);
  EXPECT_FALSE(recorder_.OnInputBuffer(bytes, 9600, 4800)) << "not enqueued again";
  // The 9600 bytes are 30 AMR frames of 14 bytes, so 420; the 3000 pending bytes are not among
  // them. Here the end carries content, and the notice comes before it as for other chunks.
  EXPECT_THAT(owner_.events, ElementsAre("span?", "notify 1", "send span-1 1 356", "notify -1", "send span-1 -1 420"));
  EXPECT_EQ(recorder_.pendingBytesForTesting(), 0) << "the pending PCM is dropped";
  // The last chunk closes the encoder itself, before StopRecord is called.
  EXPECT_FALSE(HasStreamEncoderForTesting());
  recorder_.StopRecord();
}

// The rows follow the order of the steps in StartRecord. Only the last one leaves the recorder
// running, because running_ is set just before the queue is started.
TEST_F(AQRecorderTest, FailingStepsArePrintedAndEndTheStart) {
  const struct {
    const char* operation;
    av::AudioStatus status;
    const char* printed;
    bool runningAfter;
  } cases[] = {
      {"AudioQueueNewInput", av::fourCC("fmt?"), "Error: AudioQueueNewInput failed ('fmt?')\n", false},
      {"AudioQueueGetProperty", -50, "Error: couldn't get queue's format (-50)\n", false},
      {"AudioQueueAllocateBuffer", -108, "Error: AudioQueueAllocateBuffer failed (-108)\n", false},
      {"AudioQueueEnqueueBuffer", av::fourCC("buf!"), "Error: AudioQueueEnqueueBuffer failed ('buf!')\n", false},
      {"AudioQueueStart", 561015905, "Error: AudioQueueStart failed ('!pla')\n", true},
  };
  useSource([] { return av::PcmSource::tone(440, -12, -1); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    owner_.events.clear();
    av::setAudioFaultForTesting(c.operation, c.status);
    ::testing::internal::CaptureStderr();
    recorder_.StartRecord(files_.path("rec.wav"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    // Cleared before the stop, so that only the start meets the fault.
    av::clearAudioFaultsForTesting();
    EXPECT_EQ(recorder_.IsRunning(), c.runningAfter);
    env_.advance(2);
    // The span id is asked for before the queue is made, so this event appears even when the first
    // step fails.
    EXPECT_THAT(owner_.events, ElementsAre("span?")) << "no chunk after a failed start";
    // Must cope with whatever the failed start left behind: no queue at all in the first row, a
    // queue that never ran in the later ones.
    recorder_.StopRecord();
    EXPECT_FALSE(recorder_.IsRunning());
  }

}

// A recording whose file the disk refuses (full, read-only, or a fault of the
// file services) still goes out as chunks; the owner is told once, before
// the first chunk that has no copy, and nothing more is written.
TEST_F(AQRecorderTest, AFileTheDiskRefusesIsToldOnceAndTheChunksGoOn) {
  const struct {
    const char* what;
    std::function<void()> refuse;
    std::string printed;
    av::AudioStatus told;
    // True where the refusal comes after StartRecord has created the file, false where the
    // creation itself fails.
    bool copyHeld;  // the CAF file holds a header
  } cases[] = {
      {"a full disk at the first write", [] { base::file::setWriteRefusalForTesting([](const std::string&) { return ENOSPC; }); },
       "Error: AudioFileWritePackets failed (-34)\n", av::kAudioDiskFullErr, true},
      {"a read-only disk at the start", [] { base::file::setWriteRefusalForTesting([](const std::string&) { return EROFS; }); },
       "Error: AudioFileCreateWithURL failed (-61)\n", av::kAudioWritePermissionErr, false},
      {"a fault of the file services", [] { av::setAudioFaultForTesting("AudioFileWritePackets", -36); },
       "Error: AudioFileWritePackets failed (-36)\n", av::kAudioIOErr, true},
  };
  // 1.0 s gives exactly two chunks, so each row can show that the second one follows without
  // another notice.
  useSource([] { return av::PcmSource::tone(440, -12, 1.0); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    owner_.events.clear();
    owner_.told.clear();
    (void)base::file::remove(files_.path("rec.wav"));
    // The row's text decides when the refusal is set: only a text containing "start" has it in
    // place before StartRecord. Keep this in mind when rewording a row.
    const bool atStart = std::string(c.what).find("start") != std::string::npos;
    if (atStart) c.refuse();
    ::testing::internal::CaptureStderr();
    recorder_.StartRecord(files_.path("rec.wav"));
    if (!atStart) c.refuse();
    env_.advance(2.1);
    recorder_.StopRecord();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << "reported once";
    // TearDown resets the audio faults but not this refusal, so it has to be lifted here, also for
    // the next row.
    base::file::setWriteRefusalForTesting(nullptr);
    av::clearAudioFaultsForTesting();
    EXPECT_THAT(owner_.told, ElementsAre(c.told));
    EXPECT_THAT(owner_.events, ElementsAre("span?", "told", "notify 1", "send span-1 1 356", "notify 2",
                                           "send span-1 2 350", "send span-1 -1 none", "notify -1"));
    // The copy of the previous row was removed above, so a file found here was created by this
    // row.
    EXPECT_EQ(base::file::exists(files_.path("rec.wav")), c.copyHeld);
  }
}

// A 2 s tone at -12 dBFS through the queue, the chunks joined into one AMR
// file, decoded to WAV and read back.
TEST_F(AQRecorderTest, ARealToneSurvivesTheRoundTrip) {
  useSource([] { return av::PcmSource::tone(440, -12, 2.0); });
  record(2.5);
  // Only the first chunk carries the magic, so the chunks put end to end already form a valid AMR
  // file.
  const std::string amr = files_.write("joined.amr", owner_.joined);
  // 2.0 s are four full chunks of 25 frames with nothing left pending, so all 100 frames arrive;
  // at 160 samples each they give the 16000 samples below.
  ASSERT_EQ(DecodeAmrFileToWavFile(amr.c_str(), files_.path("joined.wav").c_str()), 100);
  auto wav = av::readPcmAudioFile(files_.path("joined.wav"));
  ASSERT_TRUE(wav);
  const auto samples = test::samplesOf(std::string(wav->pcm.begin(), wav->pcm.end()));
  ASSERT_EQ(samples.size(), 16000u);
  // Skips the first 40 ms, 320 samples, where the codec has not yet settled on the tone.
  const size_t settled = 8000 * 40 / 1000;
  // AMR is lossy, so the level is only held to within 6 dB.
  EXPECT_NEAR(test::rmsDbfs(samples, settled), -12, 6);
  // The level alone would also pass for noise; the tone must stand at least 10 dB above two other
  // frequencies.
  const double at440 = test::energyDbAt(samples, 440, settled);
  EXPECT_GE(at440 - test::energyDbAt(samples, 1000, settled), 10);
  EXPECT_GE(at440 - test::energyDbAt(samples, 2000, settled), 10);
}

}  // namespace aq_recorder_test
}  // namespace parlix
