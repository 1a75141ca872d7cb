#pragma once
// Status codes of the audio services (0 is success) and the failures tests
// script: a named operation ("AudioQueueStart", "AudioFileWritePackets", ...)
// answers the chosen status until the faults are cleared.
//
// Any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace parlix::av {

using AudioStatus = int32_t;
inline constexpr AudioStatus kAudioNoErr = 0;
// The file services' answers for a write the disk refused: full, or the
// file may not be written; any other failure of the file is an I/O error.
inline constexpr AudioStatus kAudioDiskFullErr = -34;
inline constexpr AudioStatus kAudioWritePermissionErr = -61;
inline constexpr AudioStatus kAudioIOErr = -36;

// A status written as its four characters: fourCC("wht?").
constexpr AudioStatus fourCC(const char (&code)[5]) {
  return AudioStatus(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                     uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}

// The status as a four-character code in single quotes when all four bytes
// are printable, else decimal when strictly between -200000 and 200000,
// else "0x%x".
std::string audioStatusString(AudioStatus status);

// Writes "Error: <step> (<audioStatusString>)\n" to stderr, as the audio
// services' callers report a failed step.
void printAudioError(std::string_view step, AudioStatus status);

// The scripted status of `operation`, or kAudioNoErr.
AudioStatus audioFault(std::string_view operation);
void setAudioFaultForTesting(std::string_view operation, AudioStatus status);
void clearAudioFaultsForTesting();

}  // namespace parlix::av
