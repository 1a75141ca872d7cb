// The voice player of the chat: plays end after the file's length on mock
// time, stops with or without the session, play modes, AMR decoding (also
// across queues on real threads) and the recorder view over it.

#include <gtest/gtest.h>

#include <opencore-amrnb/interf_enc.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/KRCustomerSoundPlayer.h"
#include "Utils/test/AudioFixtures.h"
#include "data/KRSettingConfig.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace parlix {
namespace audio_session_manager_test {

namespace fs = std::filesystem;
using test::amrOfTone;
using test::wavOfSilence;

using test::AudioFiles;

// Drives the process-wide player and session singletons on mock time. What one test leaves
// playing, active or routed would reach the next, so both SetUp and TearDown reset the voice
// state, while env_ and files_ still exist.
class AudioSessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::resetVoiceSession(); }
  void TearDown() override { test::resetVoiceSession(); }

  AudioSessionManager& manager() { return AudioSessionManager::shareInstance(); }
  av::AudioSession& session() { return av::AudioSession::sharedInstance(); }
  // The callback captures the fixture, so it must not be called after the fixture is gone. It
  // keeps just the file name, so expected values need no temporary directory: "/tmp/x/a.wav" with
  // over false becomes "a.wav stopped".
  AudioSessionManager::PlayStatus record() {
    return [this](const std::string& path, bool over) {
      heard_.push_back(fs::path(path).filename().string() + (over ? " over" : " stopped"));
    };
  }

  base::test::TaskEnvironment env_;
  AudioFiles files_;
  // End notices in the order they arrive; a size check on it also shows that a play was not told
  // twice.
  std::vector<std::string> heard_;
};

TEST_F(AudioSessionManagerTest, APlayEndsAfterTheFileLengthAndTellsItsCaller) {
  const std::string two = files_.write("two.wav", wavOfSilence(2.0));
  ASSERT_TRUE(manager().playAudio(two, record()));
  EXPECT_TRUE(session().isActive());
  EXPECT_EQ(session().category(), av::kAudioSessionCategoryPlayAndRecord);
  EXPECT_TRUE(manager().isPlayingAudio());
  EXPECT_TRUE(manager().isPlayingAudio(two));
  // The path is compared whole: a longer path that starts with the playing one does not match.
  EXPECT_FALSE(manager().isPlayingAudio(two + ".other"));
  // The two steps bracket the end of the 2.0 s file: nothing at 1.9 s, the notice by 2.1 s.
  env_.advance(1.9);
  EXPECT_TRUE(heard_.empty());
  env_.advance(0.2);
  EXPECT_EQ(heard_, std::vector<std::string>{"two.wav over"});
  EXPECT_FALSE(manager().isPlayingAudio());
  EXPECT_FALSE(manager().playAudio(files_.dir_.string() + "/missing.wav"));
}

TEST_F(AudioSessionManagerTest, StopsKeepOrDeactivateTheSession) {
  const std::string a = files_.write("a.wav", wavOfSilence(3.0));
  const std::string b = files_.write("b.wav", wavOfSilence(3.0));
  // In these rows activeAfter is the opposite of deactivate whatever the flag says, so an explicit
  // stop follows its argument alone.
  struct Case {
    const char* what;
    bool deactivate;
    bool stopActiveFlag;
    bool activeAfter;
  } cases[] = {
      {"stop and deactivate", true, true, false},
      {"stop only", false, true, true},
      {"a stop asked to deactivate does so whatever the flag", true, false, false},
      {"stop only, flag off", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one fixture, so notices of the row before must go first.
    heard_.clear();
    manager().setBStopActiveFlag(c.stopActiveFlag);
    ASSERT_TRUE(manager().playAudio(a, record()));
    manager().stopPlayAudio(c.deactivate);
    // No time passes between the stop and this check: the notice has to come from inside
    // stopPlayAudio, not from a queued task.
    EXPECT_EQ(heard_, std::vector<std::string>{"a.wav stopped"});
    EXPECT_EQ(session().isActive(), c.activeAfter);
    // 5 s is well past the 3.0 s file, so an end timer that survived the stop would add a second
    // notice here.
    env_.advance(5);
    EXPECT_EQ(heard_.size(), 1u) << "a stopped play does not end again";
  }

  // Another play stops the first (told as stopped) and keeps the session.
  manager().setBStopActiveFlag(true);
  heard_.clear();
  ASSERT_TRUE(manager().playAudio(a, record()));
  // The second play gives the first caller its "stopped" before returning. The flag is on here,
  // yet the last session change must still be an activation, since a handover between plays is not
  // an end.
  ASSERT_TRUE(manager().playAudio(b, record()));
  EXPECT_EQ(heard_, std::vector<std::string>{"a.wav stopped"});
  EXPECT_TRUE(manager().isPlayingAudio(b));
  EXPECT_EQ(session().historyForTesting().back(), "active");
  // Counted from the start of b, which lasts 3.0 s. The first play would have ended by now too, so
  // the exact list also shows that its timer is dead.
  env_.advance(3.1);
  EXPECT_EQ(heard_, (std::vector<std::string>{"a.wav stopped", "b.wav over"}));
}

// The flag decides what the natural end of a play does to the session: a
// chain of plays keeps it, the last one lets other applications resume.
TEST_F(AudioSessionManagerTest, ANaturalEndDeactivatesOnlyWithTheStopActiveFlag) {
  const std::string one = files_.write("one.wav", wavOfSilence(1.0));
  for (bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    heard_.clear();
    manager().setBStopActiveFlag(flag);
    ASSERT_TRUE(manager().playAudio(one, record()));
    EXPECT_TRUE(session().isActive());
    env_.advance(1.1);
    EXPECT_EQ(heard_, std::vector<std::string>{"one.wav over"});
    // With the flag on, the natural end deactivates the session; with it off, the session stays
    // active for a following play.
    EXPECT_EQ(session().isActive(), !flag);
    if (flag) EXPECT_EQ(session().historyForTesting().back(), "inactive notify");
  }
  // A play started from the end notice finds the session active.
  manager().setBStopActiveFlag(true);
  bool activeInNext = false;
  // The end notice starts the next play itself. An ASSERT inside the lambda leaves just the
  // lambda, but activeInNext then stays false and the check after the advance fails.
  ASSERT_TRUE(manager().playAudio(one, [&](const std::string&, bool) {
    ASSERT_TRUE(manager().playAudio(one));
    activeInNext = session().isActive();
  }));
  env_.advance(1.1);
  EXPECT_TRUE(activeInNext);
  // The second play begins when the first ends at 1.0 s, so about 0.1 s of its own 1.0 s has run.
  // A deactivation belonging to the first end must not have stopped it.
  EXPECT_TRUE(manager().isPlayingAudio(one));
}

TEST_F(AudioSessionManagerTest, ResumeRestartsTheFileInTheCurrentMode) {
  const std::string two = files_.write("two.wav", wavOfSilence(2.0));
  EXPECT_FALSE(manager().resumePlayAudio(two)) << "nothing plays";
  ASSERT_TRUE(manager().playAudio(two, record()));
  env_.advance(1.5);
  manager().setAudioPlayMode(AudioSessionManager::kPlayModeReceiver);
  EXPECT_EQ(session().currentRoute(), av::AudioSession::kRouteReceiver);
  // Resuming takes no callback; the one given to playAudio stays in use and is not told "stopped"
  // by the restart.
  ASSERT_TRUE(manager().resumePlayAudio(two));
  // This is 2.5 s after the first start, beyond the original end at 2.0 s, and continuing from the
  // 1.5 s position would have finished after another 0.5 s. Silence here proves both a restart
  // from zero and a cancelled old timer.
  env_.advance(1.0);
  EXPECT_TRUE(heard_.empty()) << "the restarted file runs its whole length again";
  EXPECT_TRUE(manager().isPlayingAudio(two));
  // 1.0 + 1.1 = 2.1 s since the restart, just past the full 2.0 s.
  env_.advance(1.1);
  EXPECT_EQ(heard_, std::vector<std::string>{"two.wav over"});
}

TEST_F(AudioSessionManagerTest, PlayModeFollowsTheEarpieceSettingAndAHeadsetWins) {
  auto& settings = KRSettingConfig::staticInstance();
  struct Case {
    bool earpiece;
    bool headset;
    std::string_view route;
  } cases[] = {
      {false, false, av::AudioSession::kRouteSpeaker},
      {true, false, av::AudioSession::kRouteReceiver},
      {true, true, av::AudioSession::kRouteHeadphones},
      {false, true, av::AudioSession::kRouteHeadphones},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + (c.earpiece ? " earpiece" : ""));
    settings.setBSpeekMode(c.earpiece);
    session().setHeadsetConnectedForTesting(c.headset);
    manager().applySpeekModeSetting();
    // The mode mirrors the setting, 0 for the earpiece and 1 otherwise, even with a headset
    // connected; the headset changes the route and leaves the mode alone.
    EXPECT_EQ(manager().audioPlayMode(), c.earpiece ? 0 : 1);
    EXPECT_EQ(session().currentRoute(), c.route);
  }
  // The settings object is static and outlives the test, so the value is put back for those that
  // follow.
  settings.setBSpeekMode(false);
}

TEST_F(AudioSessionManagerTest, ResourceSoundsGoThroughTheManagerOnceMade) {
  // Called for its side effect: making the manager installs it as the current sound player.
  manager();
  EXPECT_EQ(&KRCustomerSoundPlayer::current(), &manager());
  AudioSessionManager::purgeSharedInstance();
  // After the purge the old address means nothing, so the test checks the type: current() must now
  // refer to a player that is not an AudioSessionManager.
  EXPECT_EQ(dynamic_cast<AudioSessionManager*>(&KRCustomerSoundPlayer::current()), nullptr);
}

TEST_F(AudioSessionManagerTest, AmrDecodesToAWavOfTheSameLengthBesideIt) {
  // An AMR frame lasts 20 ms, so 50 frames make 1.0 s.
  const std::string amr = files_.write("voice.amr", amrOfTone(50));
  auto wav = AudioSessionManager::convertAmr2Wav(amr);
  ASSERT_TRUE(wav);
  EXPECT_EQ(*wav, (files_.dir_ / "voice.wav").string());
  EXPECT_NEAR(av::AudioPlayer::durationOfFile(*wav), 1.0, 1e-9);
  auto bytes = base::file::readData(*wav);
  ASSERT_TRUE(bytes);
  // 48 bytes come before the samples, then 160 samples of 2 bytes for each 20 ms frame at 8 kHz:
  // 48 + 16000 = 16048.
  ASSERT_EQ(bytes->size(), 48u + 50 * 160 * 2);
  // The tone comes back: loud samples after the codec's start-up.
  int loud = 0;
  // Skips the first 800 samples, five frames or 100 ms, which leaves 7200 to look at.
  for (size_t i = 48 + 2 * 800; i + 1 < bytes->size(); i += 2) {
    // Samples are stored low byte first. The shift binds tighter than the or, and the cast to
    // int16_t brings back the sign before the absolute value is taken.
    loud += std::abs(int16_t((*bytes)[i] | (*bytes)[i + 1] << 8)) > 2000;
  }
  EXPECT_GT(loud, 1000);

  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"text.amr", "no sound here"}, {"empty.amr", ""}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(AudioSessionManager::convertAmr2Wav(files_.write(name, content)));
  }
  EXPECT_FALSE(AudioSessionManager::convertAmr2Wav((files_.dir_ / "missing.amr").string()));
  // A cut last frame ends the sound there.
  const std::string cut = files_.write("cut.amr", amrOfTone(10).substr(0, 6 + 9 * 32 + 7));
  auto shorter = AudioSessionManager::convertAmr2Wav(cut);
  ASSERT_TRUE(shorter);
  EXPECT_NEAR(av::AudioPlayer::durationOfFile(*shorter), 0.18, 1e-9);
}

// The fixture is its own delegate and logs in the same form as record(), so both kinds of test
// compare heard_ alike.
class AudioRecViewTest : public AudioSessionManagerTest, public AudioRecViewDelegate {
 protected:
  void audioPlayStatus(const std::string& path, bool over) override {
    heard_.push_back(fs::path(path).filename().string() + (over ? " over" : " stopped"));
  }
  std::shared_ptr<AudioRecViewTest> asDelegate() {
    // The deleter does nothing because the test framework owns the fixture; an ordinary shared_ptr
    // would delete it a second time.
    return std::shared_ptr<AudioRecViewTest>(this, [](AudioRecViewTest*) {});
  }
};

TEST_F(AudioRecViewTest, PlaysAmrThroughTheSessionAndTellsItsDelegate) {
  auto parent = ui::View::make(ui::Rect{0, 0, 320, 480});
  auto view = AudioRecView::initWithView(parent);
  auto delegate = asDelegate();
  view->setDelegate(delegate);
  EXPECT_EQ(view->superview(), parent);
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(view->frame(), parent->bounds());

  const std::string amr = files_.write("voice.amr", amrOfTone(75));  // 1.5 s
  ASSERT_TRUE(view->startAudioPlay(amr));
  // The manager plays the decoded WAV, while the delegate hears the name of the AMR file it asked
  // for. The view has to map one back to the other.
  EXPECT_TRUE(manager().isPlayingAudio((files_.dir_ / "voice.wav").string()));
  env_.advance(1.6);
  EXPECT_EQ(heard_, std::vector<std::string>{"voice.amr over"});

  ASSERT_TRUE(view->startAudioPlay(amr));
  view->stopAudioPlay(true);
  EXPECT_EQ(heard_.back(), "voice.amr stopped");
  EXPECT_FALSE(session().isActive());
  EXPECT_FALSE(view->startAudioPlay(files_.write("bad.amr", "not amr")));

  view->startAudioRec(files_.path("rec.wav"));
  // Queued work is run before the recording state is asked for, here and after the stop.
  env_.runUntilIdle();
  EXPECT_TRUE(manager().isRecordingAudio());
  view->stopAudioRec();
  env_.runUntilIdle();
  EXPECT_FALSE(manager().isRecordingAudio());
}

// On real threads: the decoding runs on the global queue and its answer
// comes back on the main queue.
TEST(AudioSessionManagerThreadsTest, AsyncDecodingAnswersOnTheMainQueue) {
  AudioFiles files;
  const std::string amr = files.write("voice.amr", amrOfTone(25));
  bool answered = false;
  bool onMain = false;
  std::optional<std::string> wav;
  // The callback writes to locals by reference, so they must live until it has run; the wait below
  // keeps this scope open.
  AudioSessionManager::convertAmr2WavAsync(amr, [&](std::optional<std::string> path) {
    answered = true;
    onMain = base::isMainThread();
    wav = std::move(path);
  });
  // Without a task environment nobody else runs the main queue: this call pumps it on the test's
  // own thread until the answer comes or 10 s pass.
  ASSERT_TRUE(base::MainQueue::shared().runFor(10.0, [&] { return answered; })) << "no answer in 10 s";
  EXPECT_TRUE(onMain);
  ASSERT_TRUE(wav);
  EXPECT_NEAR(av::AudioPlayer::durationOfFile(*wav), 0.5, 1e-9);
}

}  // namespace
}  // namespace parlix
