// The player's file lengths and its passes that end by themselves on mock time.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/test/RecordingAudioSink.h"
#include "platform/av/test/WavFixtures.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::av {
namespace audio_player_test {

using test::wavBytes;

// `frames` AMR-NB frames of mode 7 (32 bytes each, 20 ms each).
std::string amrBytes(int frames) {
  std::string out = "#!AMR\n";
  for (int i = 0; i < frames; ++i) {
    // The first byte of a frame is its header and carries the mode; the 31 zero bytes after it
    // stand where the speech data goes. Fifty frames make 6 + 50 * 32 = 1606 bytes and last 50 *
    // 0.02 = 1 s.
    out.push_back(char(0x3c));
    out.append(31, '\0');
  }
  return out;
}

// Gives each test mock time, which moves only through env_.advance(), and a directory of its own
// for sound files, removed with its contents afterwards.
class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("parlix-player-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its path is returned. Binary mode keeps newline bytes in the samples unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  base::test::TaskEnvironment env_;
  std::filesystem::path dir_;
};

TEST_F(AudioPlayerTest, LengthComesFromTheFileHeader) {
  // The first argument of wavBytes counts bytes per second and the second bytes of data: 32000 /
  // 16000 = 2 s. The cut WAV still declares 32000 bytes but holds 8000, and its length follows
  // what is there: 0.5 s. The cut AMR file keeps nine whole frames and 5 bytes of the tenth, which
  // does not count: 9 * 0.02 = 0.18 s.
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
  // Adding `ok` counts only passes that ended successfully, so the final 1 checks the flag as well
  // as the call.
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
  // stop() keeps the position at 0.6 s, so without this the second play would have only 0.4 s
  // left.
  player->setCurrentTime(0);
  ASSERT_TRUE(player->play());  // a new second from here
  // Now 1.2 s after the first play, whose end was due at 1.0 s; the second play's end is due at
  // 1.6 s.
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
  // Five times the length of the file passes, and still nothing ends the pass.
  env_.advance(5);
  EXPECT_TRUE(player->isPlaying());
  player->finishPassForTesting();
  EXPECT_FALSE(player->isPlaying());
}

// 16-bit PCM of a full-scale square wave, then as much silence.
std::string squareThenSilence(size_t samples) {
  std::string pcm;
  // The sign flips every 10 samples, a 400 Hz tone at 8 kHz. The byte pairs are little-endian
  // 32767 and -32767.
  for (size_t i = 0; i < samples; ++i) pcm += (i / 10) % 2 ? std::string("\x01\x80", 2) : std::string("\xff\x7f", 2);
  return pcm + std::string(2 * samples, '\0');
}

TEST_F(AudioPlayerTest, WavAndCafSamplesPlayIntoTheSinkOnTheRouteInForce) {
  const std::string pcm = squareThenSilence(8000);  // 1 s loud, 1 s silent at 8 kHz
  // Builds the 48-byte header: 16 bytes up to the "fmt " tag, then a chunk length of 20 and its
  // fields (PCM, one channel, 8000 Hz, 16000 bytes per second, 2 bytes per frame, 16 bits). Four
  // zero bytes fill the chunk up to 20, and "data" ends at byte 44. The explicit length 20 is
  // needed because the literal contains zero bytes.
  std::string ours = wavBytes(16000, 0).substr(0, 16) + std::string("\x14\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 20) +
                     std::string(4, '\0') + "data";
  // Appends the data length as four bytes, lowest first: 32000 is 0x7d00, written 00 7d 00 00.
  for (int i = 0; i < 4; ++i) ours.push_back(char((pcm.size() >> (8 * i)) & 0xff));
  ours += pcm;
  ASSERT_EQ(ours.size(), 48 + pcm.size());
  // The usual 44-byte header has its "data" tag at byte 36, so only the four length bytes are
  // taken over from `ours`.
  const std::string usual = wavBytes(16000, 0).substr(0, 40) + ours.substr(44, 4) + pcm;
  const std::string cafPath = (dir_ / "tone.caf").string();
  CafWriter caf;
  ASSERT_EQ(caf.create(cafPath, AudioStreamDescription::pcm16(8000, 1)), 0);
  // A packet is one 16-bit mono sample here, so the packet count is half the byte count.
  ASSERT_EQ(caf.writePackets(reinterpret_cast<const uint8_t*>(pcm.data()), uint32_t(pcm.size()), 0,
                             uint32_t(pcm.size() / 2)), 0);
  ASSERT_EQ(caf.close(), 0);

  auto sink = std::make_shared<test::RecordingAudioSink>();
  AudioPlayer::setSinkForTesting(sink);
  // Starts from a fresh session, so no headset or named route left by another test can decide the
  // route.
  AudioSession::purgeSharedInstance();
  for (const auto& path : {file("ours.wav", ours), file("usual.wav", usual), cafPath}) {
    SCOPED_TRACE(path);
    sink->byRoute.clear();
    // The previous file left the output on the receiver.
    AudioSession::sharedInstance().setOutputToSpeaker(true);
    auto player = AudioPlayer::withContentsOfFile(path);
    ASSERT_TRUE(player);
    EXPECT_DOUBLE_EQ(player->duration(), 2.0);
    EXPECT_EQ(player->numberOfChannels(), 1u);
    player->endsAfterDuration = true;
    player->setMeteringEnabled(true);
    ASSERT_TRUE(player->play());
    env_.advance(0.5);
    player->updateMeters();
    EXPECT_NEAR(player->averagePowerForChannel(0), 0, 0.1) << "the loud half";
    // Pausing comes before the route switch: the 0.5 s played so far, 8000 bytes, must reach the
    // sink as "Speaker".
    player->pause();
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.5);
    env_.advance(3);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.5) << "a paused player keeps its place";
    AudioSession::sharedInstance().setOutputToSpeaker(false);
    ASSERT_TRUE(player->play());
    // The position is now 0.5 + 1.2 = 1.7 s, so the metered 0.1 s lies wholly in the silence that
    // starts at 1 s.
    env_.advance(1.2);
    player->updateMeters();
    EXPECT_EQ(player->averagePowerForChannel(0), -160) << "the silent half";
    env_.advance(0.4);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(sink->byRoute["Speaker"], pcm.substr(0, 8000));
    EXPECT_EQ(sink->byRoute["Receiver"], pcm.substr(8000));
  }
  // The sink is shared by all players, so it must not stay installed for later tests.
  AudioPlayer::setSinkForTesting(nullptr);
}

TEST_F(AudioPlayerTest, ThePositionCanBeSetAndUnreadableFilesMakeNoPlayer) {
  auto player = AudioPlayer::withContentsOfFile(file("two.wav", wavBytes(16000, 32000)));
  ASSERT_TRUE(player);
  player->endsAfterDuration = true;
  int ended = 0;
  player->didFinishPlaying = [&](AudioPlayer&, bool) { ++ended; };
  player->setCurrentTime(1.5);
  player->setVolume(0.25f);
  EXPECT_FLOAT_EQ(player->volume(), 0.25f);
  ASSERT_TRUE(player->play());
  // Starting at 1.5 s leaves 0.5 s of the file, so the end is still 0.01 s away.
  env_.advance(0.49);
  EXPECT_EQ(ended, 0);
  // Moving back to 1.9 s while playing puts the end 0.1 s from now, which the next 0.11 s passes.
  player->setCurrentTime(1.9);
  env_.advance(0.11);
  EXPECT_EQ(ended, 1) << "the end moves with the position";
  EXPECT_DOUBLE_EQ(player->currentTime(), 0) << "a pass that ran out starts again at 0";

  // Byte 34 of the WAV header is the low byte of the bits per sample; setting it to 8 leaves a
  // well-formed file whose samples are not 16-bit.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"text.wav", "hello, not a sound"}, {"riff only.wav", "RIFF"}, {"8 bit.wav", wavBytes(8000, 8).replace(34, 1, "\x08")},
           {"empty.caf", ""}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(AudioPlayer::withContentsOfFile(file(name, bytes)), nullptr);
  }
  EXPECT_TRUE(AudioPlayer::withContentsOfFile(file("fifty.amr", amrBytes(50)))) << "AMR plays its length";
}

// The generated CAF tones say their samples are little-endian, and are: a
// byte-swapped tone would peak far above the 12000 it was drawn at.
TEST_F(AudioPlayerTest, TheBundlesCafTonesReadAsDrawn) {
  for (const char* name : {"beep_sound.caf", "sms-received1.caf"}) {
    SCOPED_TRACE(name);
    auto player = AudioPlayer::withBundleResource(name);
    ASSERT_TRUE(player);
    EXPECT_GT(player->duration(), 0.1);
    auto audio = readPcmAudioFile(player->path());
    ASSERT_TRUE(audio);
    int peak = 0;
    // Joins low and high byte, e.g. e0 2e to 0x2ee0 = 12000. Read the wrong way round, a quiet
    // 0x0070 = 112 would become 0x7000 = 28672. The bound i + 1 skips an odd last byte.
    for (size_t i = 0; i + 1 < audio->pcm.size(); i += 2) {
      peak = std::max(peak, std::abs(int(int16_t(uint16_t(audio->pcm[i] | audio->pcm[i + 1] << 8)))));
    }
    EXPECT_GT(peak, 11000);
    EXPECT_LE(peak, 12000);
  }
}

}  // namespace
}  // namespace parlix::av
