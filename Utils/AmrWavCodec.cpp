/*
 * Turns PCM into AMR-NB frames and back through the opencore-amrnb encoder and decoder. PCM is cut
 * into frames of 160 samples, reduced to 16-bit mono and encoded. The live path keeps one encoder
 * in locked, process-wide state between calls, while the file paths create their own and free it
 * before they return. A live stream opens with the magic when no encoder exists and ends on
 * sequence number -1 or an explicit release, so an unrelated stream needs that end first. Decoding
 * writes the WAV header twice, because the length is known only after the last frame.
 */
#include "Utils/AmrWavCodec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/av/AudioFormat.h"

namespace parlix {

namespace amr_wav_codec {

constexpr int kSamples = 160;
// Fits the largest entry of the frame table, 32 bytes for mode 7.
constexpr int kFrameArea = 32;
constexpr Mode kStreamMode = MR515;

int RoundHalfUp(double x) { return int(std::floor(x + 0.5)); }

// Speech modes 0 to 7 from their bit rates; the rest by the storage format.
constexpr std::array<int, 8> kBitRates = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
const std::array<int, 16>& frameTable() {
  static const std::array<int, 16> table = [] {
    std::array<int, 16> t{};
    // The inner rounding gives the speech bytes of 20 ms, and adding 0.5 before the outer one adds
    // the header byte. For 5150: 12.875 rounds to 13, then 13.5 rounds to 14. For 7400: 18.5 gives
    // 19, then 20.
    for (size_t m = 0; m < kBitRates.size(); ++m) t[m] = RoundHalfUp(RoundHalfUp(kBitRates[m] / 50.0 / 8.0) + 0.5);
    t[8] = 6;
    for (size_t m = 9; m < t.size(); ++m) t[m] = 1;
    return t;
  }();
  return table;
}

// The one stream encoder; the lock makes the hand-over between the capture
// thread and the stopping thread clear.
struct StreamEncoder {
  std::mutex mutex;
  // Null means that no stream is open; EncodeData then writes the magic before it creates the
  // encoder.
  void* state = nullptr;
};
StreamEncoder& streamEncoder() {
  static StreamEncoder e;
  return e;
}

// One frame of 160 samples from interleaved PCM of `channels` channels of
// `bits` bits (channels mixed down, 8-bit widened).
void takePcmFrame(const uint8_t* in, int channels, int bits, int16_t* samples) {
  if (channels == 1 && bits == 16) {
    // Mono 16-bit input is already in the encoder's layout, provided the host is little-endian
    // like the data.
    std::memcpy(samples, in, kAmrPcmFrameBytes);
    return;
  }
  const int bytes = bits / 8;
  for (int i = 0; i < kSamples; ++i) {
    int sum = 0;
    for (int c = 0; c < channels; ++c) {
      const uint8_t* s = in + (i * channels + c) * bytes;
      // 8-bit PCM is unsigned around 128, so 0 becomes -32768 and 255 becomes 32512. Eight
      // channels sum to at most 262144 in magnitude, well inside an int, and the average fits 16
      // bits again.
      sum += bytes == 2 ? int16_t(uint16_t(s[0] | s[1] << 8)) : (int(s[0]) - 128) << 8;
    }
    samples[i] = int16_t(sum / channels);
  }
}

// Answers 0 for a layout that takePcmFrame does not handle; the encoding loops test for that and
// then encode nothing. The largest answer is 160 * 8 * 2 = 2560 bytes.
int pcmFrameBytes(int channels, int bits) {
  if (channels < 1 || channels > 8 || (bits != 8 && bits != 16)) return 0;
  return kSamples * channels * (bits / 8);
}

void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Reads a frame whose header byte is already in area[0]; false at the end.
bool readFrameBody(std::FILE* in, uint8_t* area, int size) {
  // A frame of one byte is complete with its header, so nothing is read for it.
  return size <= 1 || std::fread(area + 1, 1, size_t(size - 1), in) == size_t(size - 1);
}

}  // namespace amr_wav_codec

// The mode sits in bits 3 to 6, so the other bits do not matter: 0x0C masks to 0x08, mode 1, 14
// bytes.
int AmrFrameBytes(uint8_t header) { return amr_wav_codec::frameTable()[(header & 0x78) >> 3]; }

int EncodeData(const uint8_t* pcm, int length, int channels, int bitsPerSample, uint8_t* out, int outCapacity,
               int sequenceNumber) {
  const int frameBytes = amr_wav_codec::pcmFrameBytes(channels, bitsPerSample);
  auto& encoder = amr_wav_codec::streamEncoder();
  std::lock_guard lock(encoder.mutex);
  int written = 0;
  if (!encoder.state) {
    // Leaves before an encoder exists, so the next call with enough room still starts with the
    // magic.
    if (outCapacity < int(kAmrMagic.size())) return 0;
    std::memcpy(out, kAmrMagic.data(), kAmrMagic.size());
    written = int(kAmrMagic.size());
    encoder.state = Encoder_Interface_init(0);
  }
  std::array<int16_t, amr_wav_codec::kSamples> samples;
  std::array<uint8_t, amr_wav_codec::kFrameArea> frame;
  // For 8000 bytes of mono 16-bit PCM this makes 25 frames, 350 bytes, or 356 with the magic.
  for (int at = 0; encoder.state && frameBytes > 0 && pcm && length - at >= frameBytes; at += frameBytes) {
    amr_wav_codec::takePcmFrame(pcm + at, channels, bitsPerSample, samples.data());
    const int n = Encoder_Interface_Encode(encoder.state, amr_wav_codec::kStreamMode, samples.data(), frame.data(), 0);
    // The frame is encoded into a local area first, so its size is known before `out` is touched.
    // The first frame that does not fit ends the call.
    if (n <= 0 || written + n > outCapacity) break;
    std::memcpy(out + written, frame.data(), size_t(n));
    written += n;
  }
  // Comes after the loop so that the last chunk's PCM still passes through the same encoder.
  if (sequenceNumber == -1 && encoder.state) {
    Encoder_Interface_exit(encoder.state);
    encoder.state = nullptr;
  }
  return written;
}

// Does nothing when no stream is open, so it may be called repeatedly.
void ReleaseStreamEncoder() {
  auto& encoder = amr_wav_codec::streamEncoder();
  std::lock_guard lock(encoder.mutex);
  if (encoder.state) Encoder_Interface_exit(encoder.state);
  encoder.state = nullptr;
}

bool HasStreamEncoderForTesting() {
  auto& encoder = amr_wav_codec::streamEncoder();
  std::lock_guard lock(encoder.mutex);
  return encoder.state != nullptr;
}

int EncodePcmFileToAmrFile(const char* source, const char* destination, int channels, int bitsPerSample) {
  const int frameBytes = amr_wav_codec::pcmFrameBytes(channels, bitsPerSample);
  std::FILE* in = std::fopen(source, "rb");
  if (!in) return 0;
  std::FILE* out = std::fopen(destination, "wb");
  if (!out) {
    std::fclose(in);
    return 0;
  }
  // A WAV or CAF header is skipped: only its PCM is encoded.
  uint64_t left = ~uint64_t(0);
  std::array<uint8_t, 4096> head{};
  const size_t headBytes = std::fread(head.data(), 1, head.size(), in);
  // Raw PCM starts at byte 0. The seek also clears the end-of-file mark that a file shorter than
  // 4096 bytes has set by now.
  std::fseek(in, 0, SEEK_SET);
  if (auto data = av::findPcmData(std::span<const uint8_t>(head.data(), headBytes))) {
    std::fseek(in, long(data->offset), SEEK_SET);
    // The span is cut to the bytes read so far; only a data chunk that ends
    // inside them bounds the PCM.
    if (data->offset + data->length < headBytes) left = data->length;
  }
  std::fwrite(kAmrMagic.data(), 1, kAmrMagic.size(), out);
  void* encoder = Encoder_Interface_init(0);
  int frames = 0;
  // 5120 bytes, twice the largest frame pcmFrameBytes can answer.
  std::array<uint8_t, kAmrPcmFrameBytes * 16> pcm;
  std::array<int16_t, amr_wav_codec::kSamples> samples;
  std::array<uint8_t, amr_wav_codec::kFrameArea> frame;
  while (frameBytes > 0 && left >= uint64_t(frameBytes) &&
         std::fread(pcm.data(), 1, size_t(frameBytes), in) == size_t(frameBytes)) {
    left -= uint64_t(frameBytes);
    amr_wav_codec::takePcmFrame(pcm.data(), channels, bitsPerSample, samples.data());
    const int n = Encoder_Interface_Encode(encoder, amr_wav_codec::kStreamMode, samples.data(), frame.data(), 0);
    if (n > 0) std::fwrite(frame.data(), 1, size_t(n), out);
    ++frames;
  }
  Encoder_Interface_exit(encoder);
  std::fclose(out);
  std::fclose(in);
  return frames;
}

// The format chunk is 20 bytes long instead of the usual 16, so bytes 36 to 39 stay zero and the
// samples start at 48. The RIFF size leaves out its own first 8 bytes: 25 frames are 8000 data
// bytes and a RIFF size of 8040. A negative count is taken as 0.
void PutWavHeader(std::FILE* file, int frames) {
  const uint32_t data = uint32_t(kAmrPcmFrameBytes) * uint32_t(std::max(frames, 0));
  uint8_t h[kWavHeaderBytes] = {};
  std::memcpy(h, "RIFF", 4);
  amr_wav_codec::putLe32(h + 4, 40 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  amr_wav_codec::putLe32(h + 16, 20);
  amr_wav_codec::putLe16(h + 20, 1);
  amr_wav_codec::putLe16(h + 22, 1);
  amr_wav_codec::putLe32(h + 24, 8000);
  amr_wav_codec::putLe32(h + 28, 16000);
  amr_wav_codec::putLe16(h + 32, 2);
  amr_wav_codec::putLe16(h + 34, 16);
  std::memcpy(h + 40, "data", 4);
  amr_wav_codec::putLe32(h + 44, data);
  std::fwrite(h, 1, sizeof h, file);
}

int DecodeAmrFileToWavFile(const char* amrPath, const char* wavPath) {
  std::FILE* in = std::fopen(amrPath, "rb");
  if (!in) return 0;
  char magic[6];
  if (std::fread(magic, 1, sizeof magic, in) != sizeof magic || std::memcmp(magic, kAmrMagic.data(), 6) != 0) {
    std::fclose(in);
    return 0;
  }
  std::FILE* out = std::fopen(wavPath, "wb");
  if (!out) {
    std::fclose(in);
    return 0;
  }
  // Holds the place of the header; its lengths are filled in once the frames are counted.
  PutWavHeader(out, 0);
  void* decoder = Decoder_Interface_init();
  std::array<uint8_t, amr_wav_codec::kFrameArea> area{};
  std::array<int16_t, amr_wav_codec::kSamples> samples{};
  // The first frame's header byte is the one every later frame must match.
  int reference = std::fgetc(in);
  int size = 0;
  if (reference != EOF) {
    area[0] = uint8_t(reference);
    size = AmrFrameBytes(area[0]);
    amr_wav_codec::readFrameBody(in, area.data(), size);
  }
  int frames = 0;
  for (;;) {
    // Decodes before looking for more input, so a file with nothing after the magic still yields
    // one frame, from the zeroed area.
    Decoder_Interface_Decode(decoder, area.data(), samples.data(), 0);
    ++frames;
    std::fwrite(samples.data(), 1, sizeof samples, out);
    area.fill(0);
    samples.fill(0);
    if (reference == EOF) break;
    int c;
    // Searches for the next byte equal to the first header, which lets decoding pick up again
    // after stray bytes between frames.
    while ((c = std::fgetc(in)) != EOF && c != reference) {
    }
    if (c == EOF) break;
    area[0] = uint8_t(c);
    // A body cut off by the end of the file stops the loop before it is decoded or counted.
    if (!amr_wav_codec::readFrameBody(in, area.data(), size)) break;
  }
  Decoder_Interface_exit(decoder);
  std::fclose(out);
  // Reopened without truncation, after the close has flushed the samples, so only the first 48
  // bytes are overwritten.
  if (std::FILE* again = std::fopen(wavPath, "r+b")) {
    PutWavHeader(again, frames);
    std::fclose(again);
  }
  std::fclose(in);
  return frames;
}

}  // namespace parlix
