#pragma once
// The queue recorder: 8 kHz mono 16-bit PCM from an audio input queue, a
// full CAF copy of the recording, and for every 0.5 s one AMR chunk handed
// to its owner with the recording's span id and a sequence number counting
// from 1 (the first chunk starts with "#!AMR\n"). The end is a hand-over
// with sequence number -1 and no content; a recording shorter than 0.5 s
// sends nothing, and the PCM still pending at the stop is not sent.
//
// StartRecord and StopRecord run on the caller's thread (one at a time);
// chunks reach the owner on the queue's thread, the end on the stopping one.
// Failures of the audio services are written to stderr as
// "Error: <step> (<status>)" and end the step; nothing reaches the owner,
// except that the recording's file could not be created or written: the
// owner is told once, and the chunks go on without the file copy.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/av/AudioFormat.h"
#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix {

namespace av {
class AudioInputQueue;
struct AudioQueueBuffer;
}  // namespace av

class AQRecorderOwner {
 public:
  virtual ~AQRecorderOwner() = default;
  // Asked once at every start.
  virtual std::optional<std::string> getVoiceSpanId() = 0;
  // Before every chunk with its sequence number, and with -1 at every end.
  virtual void notifyRecordSeqcount(int sequenceNumber) = 0;
  // One chunk, or the end marker (-1, no content).
  virtual void sendVoice(const std::optional<std::string>& spanId, int sequenceNumber,
                         const std::optional<base::Data>& content) = 0;
  // The recording's file could not be created or written (the file
  // services' status: kAudioDiskFullErr, kAudioWritePermissionErr, ...):
  // once per recording, before the chunk of the buffer that was not written.
  virtual void recordFileNotWritten(av::AudioStatus /*status*/) {}
};

class AQRecorder {
 public:
  static constexpr int kChunkBytes = 8000;  // 0.5 s
  static constexpr int kBufferCount = 3;

  explicit AQRecorder(AQRecorderOwner* owner) : owner_(owner) {}
  ~AQRecorder();
  AQRecorder(const AQRecorder&) = delete;
  AQRecorder& operator=(const AQRecorder&) = delete;

  void StartRecord(const std::string& path);
  // While it waits for a buffer handler that is running, `whileStopWaits`
  // runs on the stopping thread (the main thread drains its hand-overs so
  // that a handler waiting for it can finish).
  void StopRecord(const std::function<void()>& whileStopWaits = nullptr);
  bool IsRunning() const { return running_; }
  // A refused file's status as an error of the platform's file layer:
  // ENOSPC for a full disk, EACCES for a file that may not be written, EIO
  // for any other failure.
  static base::Error fileErrorOf(av::AudioStatus status);
  std::shared_ptr<av::AudioInputQueue> Queue() const { return queue_; }

  // The chunking of one filled buffer (steps of the buffer handler after the
  // file write); answers whether the buffer goes back to the queue.
  bool OnInputBuffer(const uint8_t* bytes, uint32_t byteCount, uint32_t packetCount);
  int pendingBytesForTesting() const { return pending_; }
  int sequenceNumberForTesting() const { return sequence_; }
  void setRunningForTesting(bool running) { running_ = running; }

 private:
  void handle(av::AudioQueueBuffer& buffer);
  void copyCookieToFile();
  void fileNotWritten(av::AudioStatus status);
  void hand(int sequenceNumber, const uint8_t* bytes, int length);

  AQRecorderOwner* owner_;
  std::shared_ptr<av::AudioInputQueue> queue_;
  std::array<av::AudioQueueBuffer*, kBufferCount> buffers_{};
  std::unique_ptr<av::CafWriter> file_;
  std::string filePath_;
  int64_t packetIndex_ = 0;
  av::AudioStreamDescription format_;
  std::atomic<bool> running_{false};
  std::array<uint8_t, kChunkBytes> lastBuf_{};
  int pending_ = 0;
  // Touched by the handler while the queue runs and by start and stop while
  // it does not; the queue's immediate stop is the hand-over.
  std::optional<std::string> spanId_;
  int sequence_ = 0;
  // The file refused a write this recording: no more are tried.
  bool fileFailed_ = false;
};

}  // namespace parlix
