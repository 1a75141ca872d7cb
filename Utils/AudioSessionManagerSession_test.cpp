// The manager's session model: recording through the recorder with its
// categories, idle timer and hand-overs, interruptions, routes and the
// headset, playback notices and levels, and the AMR made from a recording.
// The last test crosses real threads: a stop on the main thread while the
// capture thread waits for it with a chunk.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Utils/AmrWavCodec.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/MainThreadHandOff.h"
#include "Utils/test/AudioFixtures.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/test/RecordingAudioSink.h"
#include "platform/base/Dispatch.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace parlix {
namespace audio_session_manager_session_test {

using ::testing::Contains;
using ::testing::ElementsAre;
using test::AudioFiles;

// Test double that flattens every notice it overrides into one list, in order of arrival, so a
// test can compare a whole sequence with a single matcher. Levels go to a list of their own,
// because one arrives every 0.1 s and would swamp the sequence.
class Delegate : public ZZAudioDelegate {
 public:
  void audioShouldStopRecord() override { events.push_back("should stop"); }
  void audioSetAq(const std::shared_ptr<av::AudioInputQueue>& q, int kind) override {
    events.push_back(std::string("aq ") + (q ? "queue " : "none ") + std::to_string(kind));
  }
  void recordGotAmr(bool ok, const std::string& path, float during) override {
    events.push_back("amr " + std::to_string(ok) + " " + std::to_string(during));
    amrPath = path;
  }
  // The hook runs inside the manager's own call, so a test can act at the moment a recording is
  // being started.
  std::optional<std::string> getVoiceSpanId() override {
    if (onSpan) onSpan();
    return "span";
  }
  // The size is appended only when there is content. A chunk reads "send 1 356", while the end of
  // a recording, which carries none, reads "send -1".
  void sendVoice(const std::optional<std::string>&, int n, const std::optional<base::Data>& content) override {
    events.push_back("send " + std::to_string(n) + (content ? " " + std::to_string(content->size()) : ""));
  }
  void notifyRecordEndWith(int n) override { events.push_back("notify " + std::to_string(n)); }
  // The flag is false when playback begins, so false is recorded as a start.
  void notifyPlayingEnd(bool ended) override { events.push_back(ended ? "play ended" : "play started"); }
  void notifyPause(bool paused) override { events.push_back(paused ? "paused" : "resumed"); }
  void notifyPlayMetering(float level) override { levels.push_back(level); }

  std::vector<std::string> events;
  std::vector<float> levels;
  std::string amrPath;
  std::function<void()> onSpan;
};

class AudioSessionManagerSessionTest : public ::testing::Test {
 protected:
  // The manager holds its delegate weakly, so the fixture's member is what keeps it alive. The
  // sink is static to the player, which is why it has to be set for each test and taken away
  // afterwards.
  void SetUp() override {
    test::resetVoiceSession();
    manager().setAudioDelegate(delegate_);
    av::AudioPlayer::setSinkForTesting(sink_);
  }
  // Sink and source factory are static and would carry over into the next test. The factory is
  // cleared here for whichever test set one.
  void TearDown() override {
    av::AudioPlayer::setSinkForTesting(nullptr);
    av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
    test::resetVoiceSession();
    ReleaseStreamEncoder();
  }
  // Looked up on each call instead of being kept in a member: one test purges both shared
  // instances halfway, and a stored reference would then dangle.
  AudioSessionManager& manager() { return AudioSessionManager::shareInstance(); }
  av::AudioSession& session() { return av::AudioSession::sharedInstance(); }
  // Writes 8 kHz, 16-bit mono PCM that alternates between 32767 and -32767 every 8 samples. Such a
  // full-scale square wave has an average power of about 0 dB, so its metering level must come out
  // near 1.
  std::string loudWav(const std::string& name, double seconds) {
    std::string pcm;
    for (size_t i = 0; i < size_t(seconds * 8000); ++i) pcm += (i / 8) % 2 ? std::string("\x01\x80", 2) : std::string("\xff\x7f", 2);
    std::string wav = test::wavBytes(16000, 0);
    // Keeps the header up to the data chunk's size field, which takes bytes 40 to 43, and writes
    // that field anew in little-endian order. For 2.0 s there are 16000 samples, or 32000 bytes
    // (0x7D00), so the bytes are 00 7D 00 00.
    wav.resize(40);
    for (int i = 0; i < 4; ++i) wav.push_back(char((pcm.size() >> (8 * i)) & 0xff));
    return files_.write(name, wav + pcm);
  }

  // Declared first, so it is built before the other members and destroyed after them.
  base::test::TaskEnvironment env_;
  AudioFiles files_;
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  std::shared_ptr<test::RecordingAudioSink> sink_ = std::make_shared<test::RecordingAudioSink>();
};

TEST_F(AudioSessionManagerSessionTest, ARecordingRunsThroughTheRecorderAndItsNotices) {
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, 1.0); });
  auto& app = ui::Application::shared();
  ASSERT_TRUE(manager().startRecordAudio(files_.path("rec.wav")));
  EXPECT_TRUE(manager().isRecordingAudio());
  EXPECT_TRUE(app.isIdleTimerDisabled());
  EXPECT_EQ(session().category(), av::kAudioSessionCategoryRecord);
  EXPECT_FALSE(manager().startRecordAudio(files_.path("again.wav"))) << "a second start stops the first";
  EXPECT_FALSE(manager().isRecordingAudio());

  // Lets the first recording's late notices arrive before the list is cleared; otherwise they
  // would turn up in the exact sequence expected below.
  env_.runUntilIdle();
  delegate_->events.clear();
  ASSERT_TRUE(manager().startRecordAudio(files_.path("rec.wav")));
  env_.advance(1.2);
  manager().stopRecordAudio();
  env_.runUntilIdle();
  EXPECT_FALSE(app.isIdleTimerDisabled());
  // Each chunk's number is notified before its content is sent, but at the end the order turns
  // round: "send -1" comes before "notify -1". The queue is withdrawn last.
  EXPECT_THAT(delegate_->events, ElementsAre("aq queue 0", "notify 1", "send 1 356", "notify 2", "send 2 350",
                                             "send -1", "notify -1", "aq none 0"));
  EXPECT_TRUE(manager().recordStop());

  // 500 frames of the recording's PCM: 500 ÷ 320 rounded up, as the
  // receivers have always been told (none of them reads it).
  const std::string rec = files_.write("long.pcm", std::string(500 * 320, '\0'));
  // Starting a recording makes this path the current recording file, which is the source that
  // convertWav2Amr(fileName) reads.
  ASSERT_TRUE(manager().startRecordAudio(rec));
  manager().stopRecordAudio();
  // The recorder was started on this same path, so the PCM is put back to make the frame count
  // independent of what was recorded. A frame is 160 samples of 2 bytes, so 500 * 320 bytes give
  // 500 frames.
  files_.write("long.pcm", std::string(500 * 320, '\0'));
  EXPECT_EQ(manager().convertWav2Amr("long.amr"), 500);
  EXPECT_THAT(delegate_->events, Contains("amr 1 2.000000"));
  EXPECT_FALSE(manager().isEncodingWav());
}

TEST_F(AudioSessionManagerSessionTest, AStopThatCameWhileStartingEndsTheStart) {
  // The stop comes from within the request for the span id, before startRecordAudio() has
  // returned. The start still answers true, yet nothing is recording afterwards and the end is
  // announced as usual.
  delegate_->onSpan = [this] { manager().stopRecordAudio(); };
  ASSERT_TRUE(manager().startRecordAudio(files_.path("rec.wav")));
  EXPECT_FALSE(manager().isRecordingAudio());
  EXPECT_THAT(delegate_->events, Contains("notify -1"));
}

TEST_F(AudioSessionManagerSessionTest, InterruptionsStopRecordingAndPausePlayback) {
  manager().startRecordAudio(files_.path("rec.wav"));
  session().beginInterruptionForTesting();
  EXPECT_THAT(delegate_->events, Contains("should stop"));
  // The interruption only asks the delegate to stop. This double merely records the request, so
  // the test makes the call that a real delegate would make.
  manager().stopRecordAudio();
  session().endInterruptionForTesting();

  env_.runUntilIdle();
  delegate_->events.clear();
  const std::string two = loudWav("two.wav", 2.0);
  ASSERT_TRUE(manager().startPlayAudioCus(two));
  env_.advance(0.5);
  const size_t levelsBefore = delegate_->levels.size();
  EXPECT_EQ(levelsBefore, 5u) << "0.1 s metering";
  EXPECT_NEAR(delegate_->levels.back(), 1.0, 0.01) << "a full-scale square wave";
  session().beginInterruptionForTesting();
  EXPECT_FALSE(manager().isPlayingAudio());
  EXPECT_FALSE(session().isActive());
  // Longer than the 1.5 s left to play. If the player's clock ran on during the pause, the file
  // would have ended here and could not resume.
  env_.advance(5);
  session().endInterruptionForTesting();
  EXPECT_TRUE(manager().isPlayingAudio());
  EXPECT_TRUE(session().isActive());
  // 0.5 s were played before the pause, so 1.6 s more reaches 2.1 s, just past the end of the 2 s
  // file. The sink must then hold 0.5 + 1.5 = 2.0 s.
  env_.advance(1.6);
  EXPECT_EQ(delegate_->levels.size(), levelsBefore) << "no metering after the resume";
  EXPECT_THAT(delegate_->events, ElementsAre("play started", "paused", "resumed", "play ended"));
  EXPECT_NEAR(sink_->seconds, 2.0, 0.01) << "the pause lost nothing";
}

TEST_F(AudioSessionManagerSessionTest, TheHeadsetWinsAndAnUnplugGoesOnWhereItWas) {
  const std::string two = loudWav("two.wav", 2.0);
  // Plugged in before the mode is set, so that asking for the loudspeaker meets a headset already
  // present.
  session().plugHeadsetForTesting(true);
  manager().setAudioPlayMode(AudioSessionManager::kPlayModeSpeaker);
  EXPECT_TRUE(manager().hasHeadset());
  EXPECT_FALSE(session().outputToSpeaker()) << "the override is removed";
  ASSERT_TRUE(manager().startPlayAudioCus(two));
  env_.advance(1.0);
  session().unplugHeadsetForTesting();
  EXPECT_TRUE(session().outputToSpeaker()) << "the play mode again";
  // Covers the one second left, with a little over. At 8000 samples of 2 bytes a second, each
  // route must have received 16000 bytes; a restart would have sent the loudspeaker more than
  // that.
  env_.advance(1.1);
  EXPECT_EQ(sink_->byRoute["HeadsetInOut"].size(), 16000u);
  EXPECT_EQ(sink_->byRoute["Speaker"].size(), 16000u) << "the second half, not a restart";
  session().setSilentForTesting(true);
  EXPECT_FALSE(manager().hasHeadset());
  EXPECT_THAT(session().historyForTesting(),
              Contains("category AVAudioSessionCategoryPlayAndRecord options 4"));
}

TEST_F(AudioSessionManagerSessionTest, AnotherFileReplacesThePlayingOneAndTheSameFileRestarts) {
  const std::string a = loudWav("a.wav", 1.0);
  const std::string b = loudWav("b.wav", 2.0);
  ASSERT_TRUE(manager().startPlayAudioCus(a));
  env_.advance(0.5);
  ASSERT_TRUE(manager().startPlayAudioCus(b));
  EXPECT_TRUE(manager().isPlayingAudio(b));
  EXPECT_FALSE(manager().isPlayingAudio(a));
  // The first file would have ended 0.5 s into this step. Playback going on shows that its end did
  // not stop its successor.
  env_.advance(1.0);
  EXPECT_TRUE(manager().isPlayingAudio()) << "the new file, 2 s long, is what plays";
  ASSERT_TRUE(manager().startPlayAudioCus(b));
  // The second file had already played 1.0 s, so without a restart it would have ended at 2.0 s,
  // halfway through this step. After the restart it stands at 1.5 s, and the 0.6 s below takes it
  // past its end.
  env_.advance(1.5);
  EXPECT_TRUE(manager().isPlayingAudio()) << "restarted from its start";
  env_.advance(0.6);
  EXPECT_FALSE(manager().isPlayingAudio());
  // The file exists but cannot be read as sound: the call answers false, and the delegate is still
  // told of an end.
  EXPECT_FALSE(manager().startPlayAudioCus(files_.write("bad.wav", "not a sound")));
  EXPECT_EQ(delegate_->events.back(), "play ended");

  // The scale is linear in decibels between its limits: -30 dB gives (-30 + 60) / 60 = 0.5, and
  // -70 dB is held at 0.
  const struct {
    float db;
    float level;
  } levels[] = {{-70, 0}, {-60, 0}, {-30, 0.5}, {0, 1}};
  for (const auto& l : levels) EXPECT_FLOAT_EQ(AudioSessionManager::levelOfPower(l.db), l.level) << l.db;
}

TEST_F(AudioSessionManagerSessionTest, ResourceSoundsTakeOverTheOnePlayer) {
  ASSERT_TRUE(manager().startPlayAudioCus(loudWav("voice.wav", 2.0)));
  env_.advance(0.5);
  // Drops the voice's "play started", so the list shows only what the takeover causes. The looping
  // sound adds no notice of its own.
  delegate_->events.clear();
  manager().playCustomerSound("hold.wav", true);
  EXPECT_THAT(delegate_->events, ElementsAre("play ended")) << "the voice stopped";
  EXPECT_TRUE(manager().bReplay());
  EXPECT_EQ(session().category(), av::kAudioSessionCategorySoloAmbient);
  EXPECT_TRUE(session().isActive());
  env_.advance(5);
  EXPECT_TRUE(manager().isPlayingAudio()) << "a looping sound plays on";
  manager().stopPlayCustomer();
  EXPECT_FALSE(manager().isPlayingAudio());
  EXPECT_FALSE(session().isActive());
  // The session's last act is a deactivation that tells other applications they may resume.
  EXPECT_EQ(session().historyForTesting().back(), "inactive notify");

  delegate_->events.clear();
  manager().playCustomerSound("play_over.wav", false);
  env_.advance(1);
  EXPECT_THAT(delegate_->events, ElementsAre("play ended")) << "a sound that ends says so";
  delegate_->events.clear();
  manager().playCustomerSound("no-such-sound.wav", false);
  env_.advance(1);
  EXPECT_TRUE(delegate_->events.empty());

  // The categories of the summary: creation, recording, voice, resource sound.
  av::AudioSession::purgeSharedInstance();
  // With both instances purged, the next manager() call builds a manager on a fresh session, so
  // the history starts with the category set at creation. The new manager has no delegate, as none
  // is set again.
  AudioSessionManager::purgeSharedInstance();
  manager().startRecordAudio(files_.path("r.wav"));
  manager().stopRecordAudio();
  manager().startPlayAudioCus(loudWav("v.wav", 0.2));
  manager().playCustomerSound("hold.wav", false);
  std::vector<std::string> categories;
  // The history also holds activations and the like; only category changes are compared, in exact
  // order and number.
  for (const auto& line : session().historyForTesting()) {
    if (line.rfind("category ", 0) == 0) categories.push_back(line);
  }
  EXPECT_THAT(categories, ElementsAre("category AVAudioSessionCategoryPlayAndRecord",
                                      "category AVAudioSessionCategoryRecord",
                                      "category AVAudioSessionCategoryPlayAndRecord options 4",
                                      "category AVAudioSessionCategorySoloAmbient"));
}

// Real threads: the capture thread hands a chunk to the main thread and
// waits; the main thread closes the session meanwhile. The stop drains the
// hand-over instead of waiting for it.
class HandingDelegate : public ZZAudioDelegate {
 public:
  void audioShouldStopRecord() override {}
  void sendVoice(const std::optional<std::string>&, int n, const std::optional<base::Data>&) override {
    // Set before the hand-over blocks this thread, so the main thread learns that a chunk is on
    // its way while it has not yet drained it. Capturing by reference is sound because run() waits
    // until the closure has run.
    waiting = true;
    MainThreadHandOff::shared().run([&] { sent.push_back(n); });
  }
  std::atomic<bool> waiting{false};
  std::vector<int> sent;  // main thread only
};

TEST(AudioSessionManagerThreadsTest, AStopOnTheMainThreadNeverWaitsForAHandOverToIt) {
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1); });
  auto manager = AudioSessionManager::shareInstancePtr();
  auto delegate = std::make_shared<HandingDelegate>();
  manager->setAudioDelegate(delegate);
  AudioFiles files;
  std::atomic<bool> done{false};
  // A deadlocked main thread could never reach a failing expectation, so a second thread ends the
  // process after 200 * 50 ms = 10 s. When all goes well it leaves within about 50 ms of done
  // being set.
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) {
      std::fprintf(stderr, "deadlock: the stop waited for the capture thread, which waited for it\n");
      std::abort();
    }
  });
  ASSERT_TRUE(manager->startRecordAudio(files.path("rec.wav")));
  // The wait for the first chunk gives up after 5 s, well before the watchdog's 10 s. The loop
  // does not run the main queue, so the chunk stays pending until the session is closed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!delegate->waiting && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(delegate->waiting);
  // Closing stops the recording on this thread, which must run the pending closure while it waits
  // for the capture thread.
  manager->sessionClose();
  done = true;
  watchdog.join();
  EXPECT_FALSE(manager->isRecordingAudio());
  EXPECT_THAT(delegate->sent, ElementsAre(1, -1)) << "the chunk went through, then the end";
  av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
  AudioSessionManager::purgeSharedInstance();
  // Lets work still queued for the main thread run within this test.
  base::MainQueue::shared().runFor(0.1);
}

// Real threads: the manager goes away on the main thread (as at exit) while
// the capture thread waits to hand it a chunk. The recording ends as a stop
// would, handing the chunk over, instead of waiting for that thread.
TEST(AudioSessionManagerThreadsTest, ReleasingTheManagerWhileAChunkWaitsForTheMainThread) {
  av::AudioInputQueue::setSourceFactoryForTesting([] { return av::PcmSource::tone(440, -12, -1); });
  auto manager = AudioSessionManager::shareInstancePtr();
  auto delegate = std::make_shared<HandingDelegate>();
  manager->setAudioDelegate(delegate);
  AudioFiles files;
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) {
      std::fprintf(stderr, "deadlock: the release waited for the capture thread, which waited for it\n");
      std::abort();
    }
  });
  ASSERT_TRUE(manager->startRecordAudio(files.path("rec.wav")));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!delegate->waiting && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(delegate->waiting);
  // Gives up the test's own reference first, so that the purge on the next line drops the shared
  // one and the manager is destroyed here, on the main thread. The delegate outlives it through
  // the test's pointer and can still receive the final -1.
  manager.reset();
  AudioSessionManager::purgeSharedInstance();
  done = true;
  watchdog.join();
  EXPECT_THAT(delegate->sent, ElementsAre(1, -1)) << "the chunk went through, then the end";
  av::AudioInputQueue::setSourceFactoryForTesting(nullptr);
  base::MainQueue::shared().runFor(0.1);
}

}  // namespace audio_session_manager_session_test
}  // namespace parlix
