#pragma once
// AMR-NB framing over opencore-amr: the voice chunks of a recording (one
// stream encoder kept from the first chunk to the end, so the chunks join
// into one AMR file), whole PCM files to AMR files, and AMR files to WAV
// files with our 48-byte header. Frames are 5.15 kbit/s storage-format
// frames (header 0x0C, 14 bytes), DTX off.
//
// The stream encoder is process-wide: one recording at a time. The file
// functions keep nothing between calls and may run on any thread.

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace parlix {

inline constexpr std::string_view kAmrMagic = "#!AMR\n";
inline constexpr int kAmrPcmFrameBytes = 320;  // 160 samples, 20 ms
inline constexpr int kAmrStreamFrameBytes = 14;
inline constexpr int kWavHeaderBytes = 48;
// Room for one encoded 0.5 s chunk, as the recorder keeps it.
inline constexpr int kAmrChunkOutputBytes = 1000;

// Bytes of the frame whose header byte this is, the header included: the
// eight speech modes, then 6 for a SID frame (mode 8) and 1 (the header
// alone) for modes 9 to 15. Never more than 32.
int AmrFrameBytes(uint8_t header);

// Encodes whole 320-byte frames of `pcm` into `out` (at most `outCapacity`
// bytes) with the stream encoder, creating it (and writing the magic first)
// when there is none; a partial last frame, and frames that would not fit,
// are dropped. Sequence number -1 releases the encoder afterwards. Answers
// the bytes written.
int EncodeData(const uint8_t* pcm, int length, int channels, int bitsPerSample, uint8_t* out, int outCapacity,
               int sequenceNumber);
void ReleaseStreamEncoder();
bool HasStreamEncoderForTesting();

// Encodes a PCM file (raw, or the PCM of a WAV or CAF file) into an AMR file;
// the frames encoded, 0 when a file cannot be opened.
int EncodePcmFileToAmrFile(const char* source, const char* destination, int channels, int bitsPerSample);
// Decodes an AMR file into a WAV file; the frames decoded, 0 when the AMR
// file cannot be opened or lacks the magic (no WAV is made then), or the WAV
// cannot be created. Frames whose header differs from the first frame's are
// skipped byte by byte.
int DecodeAmrFileToWavFile(const char* amrPath, const char* wavPath);
// Writes the 48-byte WAV header for `frames` frames at the file's position.
void PutWavHeader(std::FILE* file, int frames);

}  // namespace parlix
