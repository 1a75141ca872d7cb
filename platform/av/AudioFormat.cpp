/*
 * Reads 16-bit PCM out of WAV and CAF bytes and writes CAF recordings that can be read while they
 * still grow. Both readers go through parse(), which yields the format, the span of the samples
 * and their byte order; findPcmData hands on the span alone, while readPcmAudio copies the samples
 * out in whole little-endian frames. CafWriter runs create, writePackets, close: create writes a
 * header of fixed length with the data size left open, writePackets seeks by packet index behind
 * it, and close goes back to fill in the size. The parser takes an open size as running to the end
 * of the file.
 */
#include "platform/av/AudioFormat.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/base/BigEndian.h"
#include "platform/base/FileUtil.h"

namespace parlix::av {

namespace audio_format {

// CAF's own format flags for linear PCM.
constexpr uint32_t kCafFlagIsFloat = 1;
// Without this flag the samples are big-endian, so parseCaf reports them for swapping.
constexpr uint32_t kCafFlagIsLittleEndian = 2;
// 8 + 12 + 32 + 4 = 56. close() seeks here to patch the size, so this must move with any change to
// the header create() writes.
constexpr size_t kCafDataSizeOffset = 56;  // "caff" header 8, desc chunk 12 + 32, "data" 4
constexpr size_t kCafPcmOffset = 68;       // then the size (8) and the edit count (4)

// Reads four bytes without a bounds check; callers make sure they are there first.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
using base::bigendian::get32;
using base::bigendian::get64;

// The status of a write that failed with `code` (an errno value).
AudioStatus writeFailure(int code) {
  // Anything not listed gets the general status, also a code of 0 when the failed call set no
  // errno.
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return kAudioDiskFullErr;
    case EROFS:
    case EACCES:
    case EPERM:
      return kAudioWritePermissionErr;
    default:
      return fourCC("wht?");
  }
}

// Highest byte first, as CAF stores its numbers: 32 becomes 00 00 00 20.
void putBe32(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xff));
}
void putBe64(std::string& out, uint64_t v) {
  putBe32(out, uint32_t(v >> 32));
  putBe32(out, uint32_t(v));
}

// False when the tag would run past the end, so short or empty input simply does not match.
bool tagIs(std::span<const uint8_t> bytes, size_t at, std::string_view tag) {
  return at + tag.size() <= bytes.size() && std::memcmp(bytes.data() + at, tag.data(), tag.size()) == 0;
}

// A CAF rate comes from raw bits and may be NaN; NaN fails both comparisons and is refused. At
// least one channel also keeps bytesPerFrame above zero for the modulo in readPcmAudio.
bool isBoundedFormat(double rate, uint32_t channels) {
  return channels >= 1 && channels <= kMaxPcmChannels && rate >= kMinPcmSampleRate && rate <= kMaxPcmSampleRate;
}

struct Found {
  AudioStreamDescription format;
  PcmSpan data;
  bool bigEndian = false;
};

// Walks the chunks after the 12-byte RIFF header, skipping those it does not know. "fmt " must
// come before "data", since the samples mean nothing without it.
std::optional<Found> parseWav(std::span<const uint8_t> bytes) {
  if (!tagIs(bytes, 0, "RIFF") || !tagIs(bytes, 8, "WAVE")) return std::nullopt;
  std::optional<AudioStreamDescription> format;
  // Eight bytes left for the chunk header means body is at most bytes.size(), so the subtraction
  // for the data length cannot wrap.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint64_t size = le32(bytes.data() + at + 4);
    const size_t body = at + 8;
    if (tagIs(bytes, at, "fmt ")) {
      if (size < 16 || body + 16 > bytes.size()) return std::nullopt;
      const uint8_t* f = bytes.data() + body;
      const uint16_t channels = le16(f + 2);
      const uint16_t bits = le16(f + 14);
      // Format tag 1 is plain PCM. The header's byte rate and block size are not read; pcm16
      // derives them from the channels.
      if (le16(f) != 1 || bits != 16 || !isBoundedFormat(le32(f + 4), channels)) return std::nullopt;
      format = AudioStreamDescription::pcm16(le32(f + 4), channels);
    } else if (tagIs(bytes, at, "data")) {
      if (!format) return std::nullopt;
      // A size larger than the file is cut to what is there: a claim of 1000 bytes with 300 left
      // gives 300.
      const size_t length = size_t(std::min<uint64_t>(size, bytes.size() - body));
      return Found{*format, {body, length}, false};
    }
    // RIFF chunks are padded to an even length: one of 5 bytes is followed by its neighbour at
    // body + 6.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

// Same walk as parseWav with CAF's layout: an 8-byte file header, then chunks with a 4-byte tag
// and a 64-bit big-endian size. CAF chunks have no padding.
std::optional<Found> parseCaf(std::span<const uint8_t> bytes) {
  if (!tagIs(bytes, 0, "caff")) return std::nullopt;
  std::optional<AudioStreamDescription> format;
  bool bigEndian = false;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint64_t size = get64(bytes.data() + at + 4);
    const size_t body = at + 12;
    const size_t available = bytes.size() - body;
    if (tagIs(bytes, at, "desc")) {
      if (size < 32 || available < 32) return std::nullopt;
      const uint8_t* d = bytes.data() + body;
      double rate;
      const uint64_t rateBits = get64(d);
      // The rate is a big-endian double: its bits are put in order as an integer, then copied over
      // unchanged, not converted.
      std::memcpy(&rate, &rateBits, sizeof rate);
      const uint32_t flags = get32(d + 12);
      const uint32_t channels = get32(d + 24);
      if (get32(d + 8) != kAudioFormatLinearPCM || (flags & kCafFlagIsFloat) || get32(d + 28) != 16 ||
          !isBoundedFormat(rate, channels)) {
        return std::nullopt;
      }
      format = AudioStreamDescription::pcm16(rate, channels);
      bigEndian = !(flags & kCafFlagIsLittleEndian);
    } else if (tagIs(bytes, at, "data")) {
      if (!format || available < 4) return std::nullopt;
      // A size of -1 (still recording) runs to the end of the file.
      const uint64_t length = size == ~uint64_t(0) || size < 4 ? available - 4 : std::min<uint64_t>(size - 4, available - 4);
      // The data chunk opens with a 4-byte edit count, which its size includes, so the samples
      // start 4 bytes in and are 4 bytes shorter.
      return Found{*format, {body + 4, size_t(length)}, bigEndian};
    }
    // Refusing a chunk longer than the file also keeps the next position from wrapping on a huge
    // 64-bit size.
    if (size > available) return std::nullopt;
    at = body + size_t(size);
  }
  return std::nullopt;
}

std::optional<Found> parse(std::span<const uint8_t> bytes) {
  if (auto wav = parseWav(bytes)) return wav;
  return parseCaf(bytes);
}

}  // namespace audio_format

// One frame to a packet, so packet and frame sizes are equal: 2 bytes in mono, 4 in stereo.
AudioStreamDescription AudioStreamDescription::pcm16(double sampleRate, uint32_t channels) {
  AudioStreamDescription d;
  d.sampleRate = sampleRate;
  d.formatID = kAudioFormatLinearPCM;
  d.formatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
  d.bytesPerPacket = 2 * channels;
  d.framesPerPacket = 1;
  d.bytesPerFrame = 2 * channels;
  d.channelsPerFrame = channels;
  d.bitsPerChannel = 16;
  return d;
}

// 32000 bytes of 8000 Hz mono, at 16000 bytes a second, last 2 seconds. A default format has a
// byte rate of 0 and answers 0 instead of dividing by it.
double PcmAudio::duration() const {
  const double byteRate = format.sampleRate * format.bytesPerFrame;
  return byteRate > 0 ? double(pcm.size()) / byteRate : 0;
}

// The span is as found: not cut to whole frames, and big-endian CAF samples stay as they are,
// unlike in readPcmAudio.
std::optional<PcmSpan> findPcmData(std::span<const uint8_t> bytes) {
  auto found = audio_format::parse(bytes);
  if (!found) return std::nullopt;
  return found->data;
}

std::optional<PcmAudio> readPcmAudio(std::span<const uint8_t> bytes) {
  auto found = audio_format::parse(bytes);
  if (!found) return std::nullopt;
  PcmAudio audio;
  audio.format = found->format;
  // Drops an incomplete last frame: 10 bytes of stereo at 4 a frame keep 8.
  const size_t length = found->data.length - found->data.length % found->format.bytesPerFrame;
  audio.pcm.assign(bytes.begin() + ptrdiff_t(found->data.offset), bytes.begin() + ptrdiff_t(found->data.offset + length));
  if (found->bigEndian) {
    for (size_t i = 0; i + 1 < audio.pcm.size(); i += 2) std::swap(audio.pcm[i], audio.pcm[i + 1]);
  }
  return audio;
}

std::optional<PcmAudio> readPcmAudioFile(const std::string& path) {
  auto bytes = base::file::readData(path);
  if (!bytes) return std::nullopt;
  return readPcmAudio(*bytes);
}

AudioStatus CafWriter::create(const std::string& path, const AudioStreamDescription& format) {
  // A writer still open finishes its earlier file first, so one object can write several in turn.
  close();
  if (AudioStatus fault = audioFault("AudioFileCreateWithURL")) return fault;
  // Checked before fopen, whose "wb" would already have erased an existing file.
  if (format.formatID != kAudioFormatLinearPCM || format.bitsPerChannel != 16) return fourCC("fmt?");
  if (int refused = base::file::refusedWriteForTesting(path)) return audio_format::writeFailure(refused);
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return audio_format::writeFailure(errno);
  path_ = path;
  format_ = format;
  dataBytes_ = 0;
  std::string head = "caff";
  // The length is given because the bytes contain zeros; taken as a C string, the literal would
  // end at the first one. They are CAF version 1 and no file flags.
  head += std::string("\x00\x01\x00\x00", 4);
  head += "desc";
  audio_format::putBe64(head, 32);
  uint64_t rateBits;
  std::memcpy(&rateBits, &format.sampleRate, sizeof rateBits);
  audio_format::putBe64(head, rateBits);
  audio_format::putBe32(head, kAudioFormatLinearPCM);
  audio_format::putBe32(head, audio_format::kCafFlagIsLittleEndian);  // samples as the queue delivers them
  audio_format::putBe32(head, format.bytesPerPacket);
  audio_format::putBe32(head, format.framesPerPacket);
  audio_format::putBe32(head, format.channelsPerFrame);
  audio_format::putBe32(head, format.bitsPerChannel);
  head += "data";
  audio_format::putBe64(head, ~uint64_t(0));  // unknown until closed
  audio_format::putBe32(head, 0);             // edit count
  if (std::fwrite(head.data(), 1, head.size(), file_) != head.size()) {
    // Kept before close(), whose own file calls may change errno.
    const int code = errno;
    close();
    return audio_format::writeFailure(code);
  }
  return kAudioNoErr;
}

AudioStatus CafWriter::writePackets(const uint8_t* bytes, uint32_t byteCount, int64_t at, uint32_t packets) {
  if (!file_) return fourCC("wht?");
  if (AudioStatus fault = audioFault("AudioFileWritePackets")) return fault;
  // The product is taken in 64 bits, so a large packet count cannot wrap and pass the check.
  if (format_.bytesPerPacket == 0 || uint64_t(packets) * format_.bytesPerPacket > byteCount || at < 0) return fourCC("pck?");
  // Packet 10 of 2-byte packets lands at 68 + 20 = 88.
  const uint64_t offset = audio_format::kCafPcmOffset + uint64_t(at) * format_.bytesPerPacket;
  const size_t length = size_t(packets) * format_.bytesPerPacket;
  if (int refused = base::file::refusedWriteForTesting(path_)) return audio_format::writeFailure(refused);
  // Flushed, so that the copy can be read while the recording goes on.
  errno = 0;
  if (std::fseek(file_, long(offset), SEEK_SET) != 0 || std::fwrite(bytes, 1, length, file_) != length ||
      std::fflush(file_) != 0) {
    return audio_format::writeFailure(errno);
  }
  // The furthest end written so far, so writing earlier packets again does not shorten the data
  // size close() stores.
  dataBytes_ = std::max<uint64_t>(dataBytes_, offset + length - audio_format::kCafPcmOffset);
  return kAudioNoErr;
}

AudioStatus CafWriter::close() {
  if (!file_) return kAudioNoErr;
  std::string size;
  // The size counts the edit count too: 16000 bytes of samples are stored as 16004.
  audio_format::putBe64(size, 4 + dataBytes_);
  const bool ok = std::fseek(file_, long(audio_format::kCafDataSizeOffset), SEEK_SET) == 0 &&
                  std::fwrite(size.data(), 1, size.size(), file_) == size.size();
  // Closed even when the patch failed, so the handle is not leaked. Buffered bytes go out here, so
  // a failure counts as well.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed ? kAudioNoErr : fourCC("wht?");
}

}  // namespace parlix::av
