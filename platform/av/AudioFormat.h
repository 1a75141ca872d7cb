#pragma once
// Linear PCM as the audio services describe it, and the two file forms the
// client reads and writes: WAV (any RIFF PCM header, our 48-byte one among
// them) and CAF (Core Audio Format, linear PCM). `CafWriter` keeps the full
// copy of a recording; its sizes are patched when it is closed.
//
// Readers take outside data: they check every size against the bytes there.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/av/AudioStatus.h"

namespace parlix::av {

inline constexpr uint32_t kAudioFormatLinearPCM = 0x6c70636d;  // 'lpcm'
inline constexpr uint32_t kLinearPCMFormatFlagIsSignedInteger = 4;
inline constexpr uint32_t kLinearPCMFormatFlagIsPacked = 8;
inline constexpr uint32_t kLinearPCMFormatFlagIsBigEndian = 2;

struct AudioStreamDescription {
  double sampleRate = 0;
  uint32_t formatID = 0;
  uint32_t formatFlags = 0;
  uint32_t bytesPerPacket = 0;
  uint32_t framesPerPacket = 0;
  uint32_t bytesPerFrame = 0;
  uint32_t channelsPerFrame = 0;
  uint32_t bitsPerChannel = 0;
  uint32_t reserved = 0;

  bool operator==(const AudioStreamDescription&) const = default;
  // 16-bit signed, packed, little-endian PCM.
  static AudioStreamDescription pcm16(double sampleRate, uint32_t channels);
};

// Decoded file: the format and its samples as 16-bit little-endian PCM.
struct PcmAudio {
  AudioStreamDescription format;
  std::vector<uint8_t> pcm;
  double duration() const;
};

// What a sound file may claim, WAV and CAF alike: a rate a sound is
// recorded at and a handful of channels. Past them a header is outside
// data gone wrong (1 Hz, 65,535 channels), and playing or resampling it
// would cost without bound.
inline constexpr double kMinPcmSampleRate = 4000;
inline constexpr double kMaxPcmSampleRate = 192000;
inline constexpr uint32_t kMaxPcmChannels = 8;

// WAV (16-bit PCM) or CAF (16-bit linear PCM, either byte order) within the
// bounds above; nothing for anything else or a header that does not fit
// the data.
std::optional<PcmAudio> readPcmAudio(std::span<const uint8_t> bytes);
std::optional<PcmAudio> readPcmAudioFile(const std::string& path);

// Where the PCM of a WAV or CAF file starts and how long it is (the data
// chunk, cut to the bytes present); nothing when `head` is neither.
struct PcmSpan {
  size_t offset = 0;
  size_t length = 0;
};
std::optional<PcmSpan> findPcmData(std::span<const uint8_t> bytes);

class CafWriter {
 public:
  CafWriter() = default;
  ~CafWriter() { close(); }
  CafWriter(const CafWriter&) = delete;
  CafWriter& operator=(const CafWriter&) = delete;

  // Creates the file, erasing one that exists ("AudioFileCreateWithURL").
  AudioStatus create(const std::string& path, const AudioStreamDescription& format);
  // Writes `packets` packets at packet index `at` ("AudioFileWritePackets").
  // A disk that refuses the write answers kAudioDiskFullErr or
  // kAudioWritePermissionErr.
  AudioStatus writePackets(const uint8_t* bytes, uint32_t byteCount, int64_t at, uint32_t packets);
  // Patches the data size and closes ("AudioFileClose"); closed files answer 0.
  AudioStatus close();
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  AudioStreamDescription format_;
  uint64_t dataBytes_ = 0;
};

}  // namespace parlix::av
