// The AMR framing: the kept stream encoder and its output bound, frame sizes
// of every mode, PCM files (raw, WAV, CAF) to AMR, AMR to the 48-byte WAV
// with its frame search, and the AMR path the manager derives.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Utils/AmrWavCodec.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/test/AudioFixtures.h"
#include "platform/av/AudioFormat.h"

namespace parlix {
namespace amr_wav_codec_test {

namespace fs = std::filesystem;
using test::AudioFiles;
using test::pcmOfTone;

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Puts the four bytes together lowest first, going through uint8_t so that a negative char does
// not spread its sign: 68 1F 00 00 reads as 8040.
uint32_t le32At(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// Gives the tests a fresh stream encoder and temporary files. The encoder is process-wide, so it
// is released on both sides of a test; otherwise a stream left open would make the next first
// chunk come without its magic.
class AmrWavCodecTest : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseStreamEncoder(); }
  void TearDown() override { ReleaseStreamEncoder(); }
  // One EncodeData call into a fresh area; answers the bytes.
  std::string encode(const std::string& pcm, int sequence, int capacity = kAmrChunkOutputBytes) {
    // 64 guard bytes follow the capacity given to EncodeData. They must still hold 0xAB
    // afterwards, which shows an overrun that the returned count alone would hide.
    std::vector<uint8_t> out(size_t(capacity) + 64, 0xAB);
    const int n = EncodeData(bytesOf(pcm), int(pcm.size()), 1, 16, out.data(), capacity, sequence);
    for (size_t i = size_t(capacity); i < out.size(); ++i) {
      EXPECT_EQ(out[i], 0xAB) << "written past the area at " << i;
    }
    return std::string(reinterpret_cast<const char*>(out.data()), size_t(std::max(n, 0)));
  }
  AudioFiles files_;
};

TEST_F(AmrWavCodecTest, TheStreamEncoderCarriesTheMagicOncePerStream) {
  // Half a second at 8000 samples per second is 8000 bytes, or 25 frames: 25 * 14 + 6 = 356 for
  // the first chunk and 350 for those that follow.
  const std::string half = pcmOfTone(0.5);
  const std::string first = encode(half, 1);
  ASSERT_EQ(first.size(), 356u);
  EXPECT_EQ(first.substr(0, 6), kAmrMagic);
  for (size_t at = 6; at < first.size(); at += 14) EXPECT_EQ(uint8_t(first[at]), 0x0C) << at;
  EXPECT_EQ(encode(half, 2).size(), 350u);
  // The chunk numbered -1 is encoded in full before the encoder goes, hence 350 bytes and not 0.
  EXPECT_EQ(encode(half, -1).size(), 350u);
  EXPECT_FALSE(HasStreamEncoderForTesting()) << "-1 releases the encoder";
  EXPECT_EQ(encode(half, 1).substr(0, 6), kAmrMagic) << "the next stream starts with the magic again";

  ReleaseStreamEncoder();
  // 300 bytes are 20 short of a frame, yet the call opens the stream: the magic is written and the
  // encoder stays.
  EXPECT_EQ(encode(std::string(300, '\0'), 1), kAmrMagic) << "less than a frame: the magic only";
  EXPECT_TRUE(HasStreamEncoderForTesting());
  ReleaseStreamEncoder();
  EXPECT_EQ(encode(pcmOfTone(0.5) + std::string(100, '\0'), 1).size(), 356u) << "a partial frame is dropped";
}

TEST_F(AmrWavCodecTest, EncodeDataNeverWritesBeyondItsArea) {
  // Three seconds make 150 frames, 2106 bytes with the magic, but 1000 bytes hold exactly the
  // magic and 71 frames. A capacity of 39 holds 34 bytes and leaves 5 unused, too few for a third
  // frame. With 5 bytes even the magic is refused.
  const struct {
    const char* what;
    size_t pcmBytes;
    int capacity;
    size_t expected;
  } cases[] = {
      {"a 3 s buffer into the chunk area", 48000, kAmrChunkOutputBytes, 6 + 14 * 71},
      {"the magic and two frames", 8000, 6 + 28 + 5, 34},
      {"no room for the magic", 8000, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the second case would continue the first one's stream and lack the magic it
    // counts on.
    ReleaseStreamEncoder();
    EXPECT_EQ(encode(pcmOfTone(double(c.pcmBytes) / 16000), 1, c.capacity).size(), c.expected);
  }
}

TEST_F(AmrWavCodecTest, FrameSizesCoverEveryMode) {
  const int expected[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
  for (int mode = 0; mode < 16; ++mode) {
    // Bit 2 is set as well, to show that bits outside the mode field do not change the size.
    EXPECT_EQ(AmrFrameBytes(uint8_t(mode << 3 | 0x04)), expected[mode]) << "mode " << mode;
  }
  // Covers headers with the top bit set too; 32 is the size of the decoder's frame area, so a
  // larger answer would overrun it.
  for (int header = 0; header < 256; ++header) {
    const int size = AmrFrameBytes(uint8_t(header));
    EXPECT_TRUE(size >= 1 && size <= 32) << header;
  }
}

TEST_F(AmrWavCodecTest, PcmFilesBecomeAmrFilesWithoutTheirHeaders) {
  const std::string pcm = pcmOfTone(1.0);
  const std::string raw = files_.write("tone.pcm", pcm);
  ASSERT_EQ(EncodePcmFileToAmrFile(raw.c_str(), files_.path("raw.amr").c_str(), 1, 16), 50);
  const std::string fromRaw = files_.read("raw.amr");
  EXPECT_EQ(fromRaw.size(), 6u + 50 * 14);

  // A WAV (the usual header, then a trailing chunk) and a CAF copy of the
  // same PCM give the same frames: their headers are not encoded as sound.
  std::string wav = test::wavBytes(16000, 0);
  // The last four bytes of the fixture's header are the data length. They are replaced with the
  // real one, 16000, lowest byte first: 80 3E 00 00.
  wav.resize(wav.size() - 4);
  for (int i = 0; i < 4; ++i) wav.push_back(char((pcm.size() >> (8 * i)) & 0xff));
  // The trailing chunk is 12 bytes, less than a 320-byte frame, so it cannot add a frame to the
  // expected 50.
  wav += pcm + "LIST" + std::string("\x04\0\0\0abcd", 8);
  const std::string wavPath = files_.write("tone.wav", wav);
  av::CafWriter caf;
  const std::string cafPath = files_.path("tone.caf");
  ASSERT_EQ(caf.create(cafPath, av::AudioStreamDescription::pcm16(8000, 1)), 0);
  // In 16-bit mono a packet is one sample of two bytes, so 16000 bytes are 8000 packets.
  ASSERT_EQ(caf.writePackets(bytesOf(pcm), uint32_t(pcm.size()), 0, uint32_t(pcm.size() / 2)), 0);
  ASSERT_EQ(caf.close(), 0);
  for (const auto& [what, path] : {std::pair{"wav", wavPath}, std::pair{"caf", cafPath}}) {
    SCOPED_TRACE(what);
    const std::string out = files_.path(std::string(what) + ".amr");
    EXPECT_EQ(AudioSessionManager::convertWav2Amr(path, out), 50);
    // Equal bytes prove more than an equal frame count: a start that is off by a few header bytes
    // would still give 50 frames, but different ones.
    EXPECT_EQ(files_.read(fs::path(out).filename()), fromRaw);
  }

  // 1000 bytes are three frames and 40 bytes over; the output is 6 + 3 * 14 = 48 bytes.
  const std::string small = files_.write("small.pcm", std::string(1000, '\0'));
  EXPECT_EQ(EncodePcmFileToAmrFile(small.c_str(), files_.path("small.amr").c_str(), 1, 16), 3);
  EXPECT_EQ(files_.read("small.amr").size(), 48u);
  EXPECT_EQ(EncodePcmFileToAmrFile(files_.path("missing").c_str(), files_.path("m.amr").c_str(), 1, 16), 0);
  EXPECT_EQ(EncodePcmFileToAmrFile(raw.c_str(), files_.path("no/such/folder.amr").c_str(), 1, 16), 0);
}

TEST_F(AmrWavCodecTest, AmrFilesBecomeWavFilesWithTheFortyEightByteHeader) {
  const std::string amr = test::amrOfTone(0).substr(0, 6) + encode(pcmOfTone(0.5), 1).substr(6);
  // The encode call above used sequence number 1, which leaves its stream open.
  ReleaseStreamEncoder();
  const std::string path = files_.write("a.amr", amr);
  ASSERT_EQ(DecodeAmrFileToWavFile(path.c_str(), files_.path("a.wav").c_str()), 25);
  const std::string wav = files_.read("a.wav");
  ASSERT_EQ(wav.size(), 48u + 320 * 25);
  // The sizes are little-endian: 68 1F is 8040, the file less 8 bytes, and 40 1F is 8000, both the
  // sample rate and the data length here. 80 3E is the byte rate, 16000.
  const std::string expectedHead =
      std::string("RIFF") + std::string("\x68\x1f\0\0", 4) + "WAVEfmt " + std::string("\x14\0\0\0\x01\0\x01\0", 8) +
      std::string("\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 12) + std::string(4, '\0') + "data" +
      std::string("\x40\x1f\0\0", 4);
  EXPECT_EQ(wav.substr(0, 48), expectedHead);
  EXPECT_EQ(le32At(wav, 4), 40u + 320 * 25);
  EXPECT_EQ(le32At(wav, 44), 320u * 25);

  // Bytes that differ from the first frame's header are skipped; a cut-off
  // last frame is dropped.
  std::string junk = amr.substr(0, 6 + 14) + "\x01\x02\x03" + amr.substr(6 + 14, 14 * 24) + amr.substr(6, 7);
  // None of the three stray bytes equals the header 0x0C, so the search passes over them. The
  // 7-byte tail does start with 0x0C but lacks half its body, which leaves 25 frames.
  const std::string junkPath = files_.write("junk.amr", junk);
  EXPECT_EQ(DecodeAmrFileToWavFile(junkPath.c_str(), files_.path("junk.wav").c_str()), 25);
  EXPECT_EQ(files_.read("junk.wav"), wav);

  const std::string magicOnly = files_.write("magic.amr", std::string(kAmrMagic));
  // Nothing follows the magic, yet one frame is decoded from the zeroed area.
  EXPECT_EQ(DecodeAmrFileToWavFile(magicOnly.c_str(), files_.path("magic.wav").c_str()), 1);
  const std::string notAmr = files_.write("not.amr", "RIFF....");
  EXPECT_EQ(DecodeAmrFileToWavFile(notAmr.c_str(), files_.path("not.wav").c_str()), 0);
  // The magic is checked before the output is created, so a refused file leaves nothing behind.
  EXPECT_FALSE(fs::exists(files_.path("not.wav")));
  EXPECT_EQ(DecodeAmrFileToWavFile(files_.path("missing.amr").c_str(), files_.path("m.wav").c_str()), 0);
}

TEST_F(AmrWavCodecTest, OnlyAFinalAmrBecomesWav) {
  fs::create_directories(files_.dir_ / "amr");
  const std::string amr = test::amrOfTone(5);
  const std::string nested = files_.write("amr/12.amr", amr);
  EXPECT_EQ(AudioSessionManager::convertAmr2Wav(nested), files_.path("amr/12.wav"));
  // Five frames of 320 bytes after the header make 1648 bytes.
  EXPECT_EQ(files_.read("amr/12.wav").size(), 48u + 320 * 5);

  // An AMR file already named .wav is answered as it is, not decoded over itself.
  const std::string named = files_.write("voice.wav", amr);
  EXPECT_EQ(AudioSessionManager::convertAmr2Wav(named), named);
  EXPECT_EQ(files_.read("voice.wav"), amr);
  EXPECT_EQ(AudioSessionManager::convertAmr2Wav(files_.path("gone.amr")), std::nullopt);
  EXPECT_FALSE(AudioSessionManager::shareInstance().isDecodingAmr());
  // Drops the shared manager that the line above may have created, so it does not outlast this
  // test.
  AudioSessionManager::purgeSharedInstance();
}

}  // namespace amr_wav_codec_test
}  // namespace parlix
