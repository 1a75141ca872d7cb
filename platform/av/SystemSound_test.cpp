// System sounds, the audio session and the resource player as tests see them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/SystemSound.h"
#include "platform/av/test/WavFixtures.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::av {
namespace system_sound_test {

using ::testing::ElementsAre;

// Gives each test an empty registry, a purged audio session and a folder of its own holding one
// short WAV file. The process id in the folder name keeps test processes running side by side
// apart.
class SoundFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemSound::resetForTesting();
    AudioSession::purgeSharedInstance();
    dir = std::filesystem::temp_directory_path() / ("parlix-av-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ding = (dir / "ding.wav").string();
    // 1600 bytes at 16000 bytes a second are 0.1 s of silence. The temporary stream closes at the
    // end of the statement, so the file is complete before a test opens it.
    std::ofstream(ding, std::ios::binary) << test::wavBytes(16000, 1600);
  }
  void TearDown() override {
    SystemSound::resetForTesting();
    std::filesystem::remove_all(dir);
  }
  base::test::TaskEnvironment env;
  std::filesystem::path dir;
  std::string ding;
};

TEST_F(SoundFiles, PlaysAreLoggedWithFileAndTimeAndMissingFilesStaySilent) {
  SystemSoundID id = SystemSound::create(ding);
  ASSERT_NE(id, kInvalidSystemSoundID);
  EXPECT_NE(id, kSystemSoundID_Vibrate);
  EXPECT_EQ(SystemSound::create((dir / "missing.wav").string()), kInvalidSystemSoundID);
  EXPECT_EQ(SystemSound::create(dir.string()), kInvalidSystemSoundID);  // a folder is no sound

  SystemSound::play(id);
  // Moves the test clock, not real time, which is why the two log times can be compared to within
  // a microsecond.
  env.advance(0.05);
  SystemSound::play(id);  // a second play right after also starts
  SystemSound::play(kInvalidSystemSoundID);
  SystemSound::play(kSystemSoundID_Vibrate);

  auto log = SystemSound::playLogForTesting();
  // Two plays of the file and one vibration; the invalid id left no entry.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].file, ding);
  EXPECT_EQ(log[1].file, ding);
  EXPECT_NEAR(log[1].time - log[0].time, 0.05, 1e-6);
  EXPECT_TRUE(log[2].vibrate);
  EXPECT_EQ(log[2].file, "");

  SystemSound::dispose(id);
  SystemSound::play(id);
  // Playing a disposed id adds nothing, and the three earlier entries remain.
  EXPECT_EQ(SystemSound::playLogForTesting().size(), 3u);
}

TEST_F(SoundFiles, BundleSoundsPlayOnceByName) {
  // The generated bundle holds the application's tones.
  EXPECT_TRUE(SystemSound::playBundleSound("beep_sound.caf"));
  EXPECT_FALSE(SystemSound::playBundleSound("no_such_sound.wav"));
  // Only the successful call is logged. Its entry still has the path, although playBundleSound
  // disposed the id before returning.
  auto log = SystemSound::playLogForTesting();
  ASSERT_EQ(log.size(), 1u);
  // Just the file name is compared, so the test does not depend on where the bundle lies.
  EXPECT_EQ(std::filesystem::path(log[0].file).filename(), "beep_sound.caf");
}

TEST_F(SoundFiles, DeactivatingWithNotifyLetsOthersResume) {
  auto& session = AudioSession::sharedInstance();
  int notified = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  // The callback holds `notified` by reference, so the counter is declared first and outlives the
  // observation.
  base::ScopedObservation observation(
      center, center.addObserver(std::string(kAudioSessionOthersMayResumeNotification), nullptr,
                                 [&](const base::Notification&) { ++notified; }));
  session.setCategory(kAudioSessionCategorySoloAmbient);
  session.setActive(true);
  EXPECT_TRUE(session.isActive());
  session.setActive(false);
  EXPECT_EQ(notified, 0);
  // The session is inactive already, yet a deactivation that asks to notify must still post once.
  session.setActive(false, true);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(session.isActive());
  // The match is exact, down to the repeated deactivation, so it depends on SetUp having purged
  // the session's history.
  EXPECT_THAT(session.historyForTesting(),
              ElementsAre("category AVAudioSessionCategorySoloAmbient", "active", "inactive", "inactive notify"));
}

TEST_F(SoundFiles, PlayerLoopsUntilStoppedOrPlaysItsPasses) {
  EXPECT_EQ(AudioPlayer::withContentsOfFile((dir / "missing.wav").string()), nullptr);
  EXPECT_EQ(AudioPlayer::withBundleResource("missing.wav"), nullptr);

  auto looping = AudioPlayer::withContentsOfFile(ding);
  ASSERT_TRUE(looping);
  // A negative count loops without end: five finished passes below leave the player running until
  // stop().
  looping->numberOfLoops = -1;
  EXPECT_TRUE(looping->play());
  // A player that is already playing refuses a second start.
  EXPECT_FALSE(looping->play());
  for (int i = 0; i < 5; ++i) looping->finishPassForTesting();
  EXPECT_TRUE(looping->isPlaying());
  EXPECT_THAT(AudioPlayer::playingPlayersForTesting(), ElementsAre(looping));
  looping->stop();
  EXPECT_FALSE(looping->isPlaying());
  EXPECT_TRUE(AudioPlayer::playingPlayersForTesting().empty());

  auto twice = AudioPlayer::withContentsOfFile(ding);
  // The count is of repeats, not passes: 1 means two passes, so the player goes on after the first
  // and ends with the second.
  twice->numberOfLoops = 1;
  int finished = 0;
  // The weights tell outcomes apart in one number: a single success gives 1, two give 2, and a
  // failure adds 100.
  twice->didFinishPlaying = [&](AudioPlayer&, bool ok) { finished += ok ? 1 : 100; };
  twice->play();
  twice->finishPassForTesting();
  EXPECT_TRUE(twice->isPlaying());
  twice->finishPassForTesting();
  EXPECT_FALSE(twice->isPlaying());
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace parlix::av

namespace parlix::av {
namespace system_sound_test {

// Sounds may be played from any thread: on real threads every play is
// logged once and nothing is lost or torn.
TEST(SystemSoundThreads, PlaysFromSeveralThreadsAreAllLogged) {
  SystemSound::resetForTesting();
  auto path = std::filesystem::temp_directory_path() / ("parlix-av-threads-" + std::to_string(::getpid()) + ".wav");
  // Four bytes are enough, as create only asks for a regular file and does not read it.
  std::ofstream(path) << "RIFF";
  SystemSoundID id = SystemSound::create(path.string());
  ASSERT_NE(id, kInvalidSystemSoundID);
  constexpr int kThreads = 4, kPlays = 200;
  // The joins run in a task of their own so that the test's thread can wait for them with a time
  // limit.
  auto work = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPlays; ++i) {
          // Odd rounds play the file and even ones vibrate, 100 of each per thread, so both kinds
          // of record mix in the log.
          SystemSound::play(i % 2 ? id : kSystemSoundID_Vibrate);
          // One create halfway through changes the id map while other threads may be looking up
          // theirs.
          if (t == 0 && i == kPlays / 2) SystemSound::create(path.string());
        }
      });
    }
    for (auto& th : threads) th.join();
  });
  ASSERT_EQ(work.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "plays did not finish";
  auto log = SystemSound::playLogForTesting();
  // 4 threads with 200 plays each must leave 800 entries; a lost or doubled append would change
  // the sum.
  EXPECT_EQ(log.size(), size_t(kThreads * kPlays));
  // A torn record would show up as a vibration with a file or a sound without its path.
  for (auto& p : log) EXPECT_TRUE(p.vibrate ? p.file.empty() : p.file == path.string());
  SystemSound::resetForTesting();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace parlix::av
