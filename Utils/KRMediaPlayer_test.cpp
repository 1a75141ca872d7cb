// The application's sounds: every short sound plays its bundle file once,
// the two looping sounds share one player, missing files are silent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "Utils/KRCustomerSoundPlayer.h"
#include "Utils/KRMediaPlayer.h"
#include "Utils/KRUtilsSetup.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/SystemSound.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace kr_media_player_test {

using ::testing::ElementsAre;

// Sounds, session and players are process-wide, so each test starts and ends by resetting them.
// The task environment supplies the clock that the tests move by hand.
class KRMediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    av::SystemSound::resetForTesting();
    av::AudioSession::purgeSharedInstance();
    // Installing null takes away a player left by another test; current() still answers afterwards
    // with a working one.
    KRCustomerSoundPlayer::install(nullptr);
    KRMediaPlayer::purgeSharedInstance();
  }
  void TearDown() override {
    // Goes through current() before the player is replaced below, so the stop reaches the player
    // that may still be looping.
    KRCustomerSoundPlayer::current().stopPlayCustomer();
    KRMediaPlayer::purgeSharedInstance();
    KRCustomerSoundPlayer::install(nullptr);
    av::SystemSound::resetForTesting();
  }
  static std::vector<std::string> playedFiles() {
    std::vector<std::string> names;
    // The log holds full paths. Only the file name is kept, so the expectations do not depend on
    // where the bundle lies.
    for (auto& p : av::SystemSound::playLogForTesting()) {
      names.push_back(std::filesystem::path(p.file).filename().string());
    }
    return names;
  }
  static std::vector<std::string> loopingFiles() {
    std::vector<std::string> names;
    for (auto& p : av::AudioPlayer::playingPlayersForTesting()) {
      names.push_back(std::filesystem::path(p->path()).filename().string() +
                      (p->numberOfLoops < 0 ? " looping" : ""));
    }
    return names;
  }
  base::test::TaskEnvironment env;
};

TEST_F(KRMediaPlayerTest, EveryShortSoundPlaysItsFileOnce) {
  // Pairs each play method with its file, so an id loaded from the wrong file or played by the
  // wrong method fails on its own row.
  struct Case {
    void (KRMediaPlayer::*play)();
    std::string file;
  };
  const Case cases[] = {
      {&KRMediaPlayer::playNewMsgSound, "sms-received1.caf"},
      {&KRMediaPlayer::playRefreshSound, "voice_refresh.wav"},
      {&KRMediaPlayer::playShowUserSound, "people_show.wav"},
      {&KRMediaPlayer::playSentDualSound, "sent_daub.wav"},
      {&KRMediaPlayer::playAudioOverSound, "play_over.wav"},
      {&KRMediaPlayer::playBeepSound, "beep_sound.caf"},
  };
  for (auto& c : cases) {
    // The log is emptied and the player made anew for each row, so a list of one name proves
    // exactly one play.
    av::SystemSound::resetForTesting();
    KRMediaPlayer::purgeSharedInstance();
    (KRMediaPlayer::shareInstance().*c.play)();
    EXPECT_THAT(playedFiles(), ElementsAre(c.file)) << c.file;
  }
}

TEST_F(KRMediaPlayerTest, TwoRingsInQuickSuccessionBothStart) {
  auto& player = KRMediaPlayer::shareInstance();
  player.playNewMsgSound();
  env.advance(0.01);
  player.playNewMsgSound();
  auto log = av::SystemSound::playLogForTesting();
  // Two entries 0.01 s apart show that the player itself does not hold back rings; throttling is
  // left to the message manager. The small tolerance only covers floating-point rounding.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NEAR(log[1].time - log[0].time, 0.01, 1e-6);
}

TEST_F(KRMediaPlayerTest, LoopingSoundsReplaceEachOtherAndEitherStopEndsThem) {
  auto& player = KRMediaPlayer::shareInstance();
  auto& session = av::AudioSession::sharedInstance();
  player.playNearbyUserSound();
  EXPECT_THAT(loopingFiles(), ElementsAre("push_add.wav looping"));
  // Starting a loop also sets the session's category and activates it, and the stop below must
  // deactivate it again.
  EXPECT_EQ(session.category(), av::kAudioSessionCategorySoloAmbient);
  EXPECT_TRUE(session.isActive());

  player.playConferenceSound();
  // One entry only: the nearby loop has ended, not merely been joined by the second one.
  EXPECT_THAT(loopingFiles(), ElementsAre("hold.wav looping"));

  // The nearby stop also ends the conference sound.
  player.stopPlayNearbyUserSound();
  EXPECT_TRUE(loopingFiles().empty());
  EXPECT_FALSE(session.isActive());

  // The same check the other way round: the conference stop ends the nearby sound.
  player.playNearbyUserSound();
  player.stopPlayConferenceSound();
  EXPECT_TRUE(loopingFiles().empty());
  // None of this is a system sound.
  EXPECT_TRUE(playedFiles().empty());
}

TEST_F(KRMediaPlayerTest, MissingFilesAreSilent) {
  auto& player = KRMediaPlayer::shareInstance();
  // Three ways to have no sound: a path that makes none, an invalid id played directly, and an
  // unknown file for the looping player. None may leave a trace in either list.
  player.playUnkonwSound("/nonexistent/ring.wav");
  player.playSystemSound(av::kInvalidSystemSoundID);
  KRCustomerSoundPlayer::current().playCustomerSound("no_such_loop.wav", true);
  EXPECT_TRUE(playedFiles().empty());
  EXPECT_TRUE(loopingFiles().empty());

  // A file that exists plays once and is forgotten.
  player.playUnkonwSound(av::SystemSound::pathOf(player.beepSoundID));
  // The path was borrowed from the beep's id, so its name is expected. Being the only entry, it
  // also shows that the silent calls above logged nothing.
  EXPECT_THAT(playedFiles(), ElementsAre("beep_sound.caf"));
}

TEST_F(KRMediaPlayerTest, SessionDeactivationLetsOthersResume) {
  auto& player = KRMediaPlayer::shareInstance();
  player.setAudioSessionActive(true);
  player.setAudioSessionActive(false);
  // The notify flag is passed in both calls but shows up only on the deactivation.
  EXPECT_THAT(av::AudioSession::sharedInstance().historyForTesting(), ElementsAre("active", "inactive notify"));
}

// The voice layer replaces the player; the media player then uses it.
TEST_F(KRMediaPlayerTest, AnInstalledCustomerPlayerTakesTheLoopingSounds) {
  // Writes down each call with its replay flag, so the test can see that a loop was asked for
  // without any audio being played.
  class Recorder : public KRCustomerSoundPlayer {
   public:
    std::vector<std::string> calls;
    void playCustomerSound(std::string_view file, bool replay) override {
      calls.push_back(std::string(file) + (replay ? " replay" : ""));
    }
    void stopPlayCustomer() override { calls.push_back("stop"); }
  };
  auto recorder = std::make_shared<Recorder>();
  KRCustomerSoundPlayer::install(recorder);
  auto& player = KRMediaPlayer::shareInstance();
  player.playConferenceSound();
  player.stopPlayConferenceSound();
  // Both calls reach the recorder, and the empty list below shows that the built-in player was not
  // used as well.
  EXPECT_THAT(recorder->calls, ElementsAre("hold.wav replay", "stop"));
  EXPECT_TRUE(loopingFiles().empty());
}

TEST_F(KRMediaPlayerTest, NewMessagesRingThroughThePlayerOnceTheUtilitiesAreInstalled) {
  KRUtilsSetup::installUtilities();
  auto& player = KRMediaPlayer::shareInstance();
  // Another sound behind the player's new-message id tells its path apart
  // from the message manager's own fallback.
  player.newMsgSoundID = player.refreshSoundID;
  auto& settings = KRSettingConfig::staticInstance();
  // With these settings the ring is expected to be heard, so the played file can tell which path
  // it took.
  settings.setBDisturbFlag(false);
  settings.setBVibFlag(false);
  settings.setBVoiceFlag(true);
  auto manager = std::make_shared<KRMsgManager>();
  // Rings are throttled by the message manager, so the clock is moved well on before asking for
  // one.
  env.advance(100);
  manager->vibrateOrRing(false);
  // voice_refresh.wav can only come from the id swapped above; sms-received1.caf here would mean
  // the ring went round the player.
  EXPECT_THAT(playedFiles(), ElementsAre(std::string(KRMediaPlayer::kRefreshSound)));
  // The ring player belongs to the class, not to this manager, so it is emptied to keep it out of
  // later tests.
  KRMsgManager::installRingPlayer({});
}


// The player made first in a fresh process outlives the sound table made
// inside its constructor; at exit it must still dispose of its sounds cleanly.
TEST(KRMediaPlayerExitTest, AProcessThatLeavesThePlayerAliveExitsCleanly) {
  // This style runs the test binary again for the child, so no earlier test has touched the shared
  // objects and the order in which they are made is the one under test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        KRMediaPlayer::shareInstance();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace kr_media_player_test
}  // namespace parlix
