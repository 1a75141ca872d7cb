// The player's file lengths and its passes that end by themselves on mock time.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/av/AudioPlayer.h"
#include "platform/av/test/WavFixtures.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::av {
namespace audio_player_test {

using test::wavBytes;

// `frames` AMR-NB frames of mode 7 (32 bytes each, 20 ms each).
std::string amrBytes(int frames) {
  std::string out = "#!AMR\n";
  for (int i = 0; i < frames; ++i) {
    out.push_back(char(0x3c));
    out.append(31, '\0');
  }
  return out;
}

class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("parlix-player-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  base::test::TaskEnvironment env_;
  std::filesystem::path dir_;
};

TEST_F(AudioPlayerTest, LengthComesFromTheFileHeader) {
  struct Case {
    const char* name;
    std::string bytes;
    double seconds;
  } cases[] = {
      {"two seconds.wav", wavBytes(16000, 32000), 2.0},
      {"a cut data chunk.wav", wavBytes(16000, 32000).substr(0, 44 + 8000), 0.5},
      {"fifty frames.amr", amrBytes(50), 1.0},
      {"a cut last frame.amr", amrBytes(10).substr(0, 6 + 9 * 32 + 5), 0.18},
      {"text.wav", "hello, not a sound", 0.0},
      {"empty.amr", "", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(AudioPlayer::durationOfFile(file(c.name, c.bytes)), c.seconds, 1e-9);
  }
  EXPECT_EQ(AudioPlayer::durationOfFile((dir_ / "missing.wav").string()), 0.0);
}

TEST_F(AudioPlayerTest, APassEndsByItselfAfterTheFileLength) {
  auto player = AudioPlayer::withContentsOfFile(file("one.wav", wavBytes(8000, 12000)));  // 1.5 s
  ASSERT_TRUE(player);
  player->endsAfterDuration = true;
  int ended = 0;
  player->didFinishPlaying = [&](AudioPlayer&, bool ok) { ended += ok; };
  ASSERT_TRUE(player->play());
  env_.advance(1.4);
  EXPECT_TRUE(player->isPlaying());
  env_.advance(0.2);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(ended, 1);
}

TEST_F(AudioPlayerTest, AStopOrARestartDropsThePendingEnd) {
  auto player = AudioPlayer::withContentsOfFile(file("one.wav", wavBytes(8000, 8000)));  // 1 s
  ASSERT_TRUE(player);
  player->endsAfterDuration = true;
  int ended = 0;
  player->didFinishPlaying = [&](AudioPlayer&, bool) { ++ended; };
  ASSERT_TRUE(player->play());
  env_.advance(0.6);
  player->stop();
  ASSERT_TRUE(player->play());  // a new second from here
  env_.advance(0.6);
  EXPECT_TRUE(player->isPlaying()) << "the first play's end must not stop the second";
  EXPECT_EQ(ended, 0);
  env_.advance(0.5);
  EXPECT_EQ(ended, 1);

  // Loops run pass after pass until stopped.
  player->numberOfLoops = 1;
  ASSERT_TRUE(player->play());
  env_.advance(1.05);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(player->passesPlayed(), 1);
  env_.advance(1.0);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(ended, 2);
}

TEST_F(AudioPlayerTest, WithoutTheFlagOnlyTheTestEndsAPass) {
  auto player = AudioPlayer::withContentsOfFile(file("one.wav", wavBytes(8000, 8000)));
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->play());
  env_.advance(5);
  EXPECT_TRUE(player->isPlaying());
  player->finishPassForTesting();
  EXPECT_FALSE(player->isPlaying());
}

}  // namespace
}  // namespace parlix::av
