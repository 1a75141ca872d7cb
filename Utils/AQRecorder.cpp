/*
 * Records from the audio input queue into a CAF file and, at the same time, cuts the PCM into
 * chunks that are encoded to AMR and handed to the owner. StartRecord sets up the session, queue,
 * file and buffers; from then on the queue calls handle, which writes a buffer to the file, passes
 * it to OnInputBuffer and enqueues it again. StopRecord stops the queue before it releases what
 * the handler uses. sequence_ carries the state of the stream: 0 before the first chunk, then
 * counting up from 1, and -1 once the end is reached.
 */
#include "Utils/AQRecorder.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Utils/AmrWavCodec.h"
#include "platform/av/AudioInputQueue.h"
#include "platform/av/AudioSession.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"

namespace parlix {

namespace aq_recorder {

// A failed step of the audio services: reported and the step ends.
struct StepFailed {
  const char* step;
  av::AudioStatus status;
};
// Throws so that a failure deep in a step leaves the whole step at once; StartRecord, StopRecord
// and handle catch it, so call it only beneath one of them.
void check(av::AudioStatus status, const char* step) {
  if (status != av::kAudioNoErr) throw StepFailed{step, status};
}
void report(const StepFailed& failed) { av::printAudioError(failed.step, failed.status); }

av::AudioStreamDescription recordFormat() {
  av::AudioStreamDescription f;
  f.sampleRate = 8000.0;
  f.formatID = av::kAudioFormatLinearPCM;
  f.formatFlags = av::kLinearPCMFormatFlagIsSignedInteger | av::kLinearPCMFormatFlagIsPacked;
  f.bytesPerPacket = 2;
  f.framesPerPacket = 1;
  f.bytesPerFrame = 2;
  f.channelsPerFrame = 1;
  f.bitsPerChannel = 16;
  return f;
}

// A fixed frame size gives the result directly: 0.5 s at 8000 Hz is 4000 frames of 2 bytes, so
// 8000 bytes. That equals kChunkBytes, so a full buffer makes one chunk. The packet path serves
// formats without a frame size and allows for at least one packet.
uint32_t bufferBytesForSeconds(const av::AudioStreamDescription& format, const av::AudioInputQueue& queue,
                               double seconds) {
  const auto frames = uint32_t(std::ceil(seconds * format.sampleRate));
  if (format.bytesPerFrame > 0) return frames * format.bytesPerFrame;
  uint32_t maxPacket = format.bytesPerPacket;
  if (maxPacket == 0) check(queue.maximumOutputPacketSize(&maxPacket), "couldn't get queue's maximum output packet size");
  uint32_t packets = format.framesPerPacket > 0 ? frames / format.framesPerPacket : frames;
  return std::max<uint32_t>(packets, 1) * maxPacket;
}

}  // namespace aq_recorder

base::Error AQRecorder::fileErrorOf(av::AudioStatus status) {
  const int code = status == av::kAudioDiskFullErr            ? ENOSPC
                   : status == av::kAudioWritePermissionErr ? EACCES
                                                            : EIO;
  return base::Error::make(std::string(base::file::kErrorDomain), code,
                           "the recording's file was not written (" + av::audioStatusString(status) + ")");
}

AQRecorder::~AQRecorder() {
  // The queue goes first, since its callback captures this and uses the file and the owner.
  if (queue_) (void)queue_->dispose();
  queue_.reset();
  file_.reset();
  owner_ = nullptr;
}

void AQRecorder::StartRecord(const std::string& path) {
  try {
    av::AudioSession::sharedInstance().setActive(true);
    // Kept for the whole recording, so that its chunks and its end marker carry the same id.
    spanId_ = owner_ ? owner_->getVoiceSpanId() : std::nullopt;
    sequence_ = 0;
    pending_ = 0;
    lastBuf_.fill(0);
    filePath_ = path;
    format_ = aq_recorder::recordFormat();
    std::shared_ptr<av::AudioInputQueue> queue;
    aq_recorder::check(av::AudioInputQueue::newInput(format_, [this](av::AudioInputQueue&, av::AudioQueueBuffer& b) { handle(b); },
                                        &queue),
          "AudioQueueNewInput failed");
    queue_ = queue;
    packetIndex_ = 0;
    // Overwrites the requested format with the one the queue reports; the file and the buffer size
    // below follow that one.
    aq_recorder::check(queue_->streamDescription(&format_), "couldn't get queue's format");
    file_ = std::make_unique<av::CafWriter>();
    fileFailed_ = false;
    // Without its file the recording still goes out as chunks: the owner
    // decides what a recording without its copy is worth.
    if (av::AudioStatus status = file_->create(filePath_, format_); status != av::kAudioNoErr) {
      av::printAudioError("AudioFileCreateWithURL failed", status);
      fileNotWritten(status);
    } else {
      copyCookieToFile();
    }
    const uint32_t bytes = aq_recorder::bufferBytesForSeconds(format_, *queue_, 0.5);
    for (auto& buffer : buffers_) {
      aq_recorder::check(queue_->allocateBuffer(bytes, &buffer), "AudioQueueAllocateBuffer failed");
      aq_recorder::check(queue_->enqueueBuffer(buffer), "AudioQueueEnqueueBuffer failed");
    }
    // Set before the queue starts, because a buffer handled while this is still false would be
    // sent as the last chunk.
    running_ = true;
    aq_recorder::check(queue_->start(), "AudioQueueStart failed");
  } catch (const aq_recorder::StepFailed& failed) {
    aq_recorder::report(failed);
  } catch (...) {
    std::fprintf(stderr, "An unknown error occurred\n");
  }
}

void AQRecorder::fileNotWritten(av::AudioStatus status) {
  // From here on handle skips the file, which is why the owner is not told again for later
  // buffers.
  fileFailed_ = true;
  if (owner_) owner_->recordFileNotWritten(status);
}

void AQRecorder::copyCookieToFile() {
  uint32_t size = 0;
  // Linear PCM has no cookie: nothing to copy.
  if (queue_->magicCookieSize(&size) != av::kAudioNoErr || size == 0) return;
  aq_recorder::check(av::fourCC("cok?"), "get audio converter's magic cookie");
}

void AQRecorder::handle(av::AudioQueueBuffer& buffer) {
  try {
    if (buffer.packetCount > 0 && running_ && !fileFailed_) {
      const av::AudioStatus status =
          file_->writePackets(buffer.audioData.data(), buffer.audioDataByteSize, packetIndex_, buffer.packetCount);
      if (status != av::kAudioNoErr) {
        av::printAudioError("AudioFileWritePackets failed", status);
        fileNotWritten(status);
      } else {
        // Advances only after a successful write, so the next write continues where the file ends.
        packetIndex_ += buffer.packetCount;
      }
    }
    if (OnInputBuffer(buffer.audioData.data(), buffer.audioDataByteSize, buffer.packetCount)) {
      aq_recorder::check(queue_->enqueueBuffer(&buffer), "AudioQueueEnqueueBuffer failed");
    }
  } catch (const aq_recorder::StepFailed& failed) {
    aq_recorder::report(failed);
  } catch (...) {
    std::fprintf(stderr, "An unknown error occurred\n");
  }
}

bool AQRecorder::OnInputBuffer(const uint8_t* bytes, uint32_t byteCount, uint32_t packetCount) {
  if (packetCount == 0) return running_;
  const int n = int(byteCount);
  const uint8_t* chunk = bytes;
  int chunkLength = n;
  int rest = 0;
  bool fromLastBuf = false;
  if (running_) {
    // With nothing pending, a full buffer is encoded straight from the caller's memory; only a
    // short one is copied and waits for more.
    if (pending_ == 0) {
      if (n < kChunkBytes) {
        std::memcpy(lastBuf_.data(), bytes, size_t(n));
        pending_ = n;
        return true;
      }
      ++sequence_;
    } else {
      // With 6000 bytes pending, a 3000-byte buffer gives its first 2000 to complete the chunk,
      // and its last 1000 become the new pending PCM.
      const int need = kChunkBytes - pending_;
      if (n < need) {
        std::memcpy(lastBuf_.data() + pending_, bytes, size_t(n));
        pending_ += n;
        return true;
      }
      std::memcpy(lastBuf_.data() + pending_, bytes, size_t(need));
      rest = n - need;
      pending_ = kChunkBytes;
      ++sequence_;
      chunk = lastBuf_.data();
      chunkLength = kChunkBytes;
      fromLastBuf = true;
    }
  } else {
    // Delivered after the end: the last chunk.
    pending_ = 0;
    lastBuf_.fill(0);
    sequence_ = -1;
  }
  uint8_t out[kAmrChunkOutputBytes];
  const int written = EncodeData(chunk, chunkLength, 1, 16, out, sizeof out, sequence_);
  if (fromLastBuf) {
    // lastBuf_ may be refilled only now, after EncodeData has read the chunk from it.
    lastBuf_.fill(0);
    // A buffer larger than a chunk keeps at most one chunk's worth pending.
    rest = std::min(rest, kChunkBytes);
    if (rest > 0) std::memcpy(lastBuf_.data(), bytes + n - rest, size_t(rest));
    pending_ = rest;
  }
  // A chunk that encodes to nothing is not handed on, but the end is, because the owner must still
  // learn that the stream is over.
  if (written > 0 || sequence_ == -1) {
    if (sequence_ == -1) ReleaseStreamEncoder();
    hand(sequence_, out, written);
  }
  return running_;
}

void AQRecorder::hand(int sequenceNumber, const uint8_t* bytes, int length) {
  if (!owner_) return;
  owner_->notifyRecordSeqcount(sequenceNumber);
  owner_->sendVoice(spanId_, sequenceNumber, base::Data(bytes, bytes + length));
}

void AQRecorder::StopRecord(const std::function<void()>& whileStopWaits) {
  try {
    // Must come first: a running handler uses the file, the pending PCM and the encoder that the
    // lines below give up.
    if (queue_) aq_recorder::check(queue_->stop(whileStopWaits), "AudioQueueStop failed");
    if (queue_ && !fileFailed_) copyCookieToFile();
  } catch (const aq_recorder::StepFailed& failed) {
    aq_recorder::report(failed);
  }
  // The cleanup stands outside the try, so it also runs after a failed stop or a start that never
  // made a queue.
  filePath_.clear();
  if (queue_) (void)queue_->dispose();
  queue_.reset();
  buffers_.fill(nullptr);
  if (file_) (void)file_->close();
  file_.reset();
  ReleaseStreamEncoder();
  av::AudioSession::sharedInstance().setActive(false, true);
  // 0 means no chunk was cut, so there is nothing to end; -1 means OnInputBuffer has already sent
  // the end.
  if (sequence_ >= 1) {
    sequence_ = -1;
    if (owner_) owner_->sendVoice(spanId_, -1, std::nullopt);
  }
  if (owner_) owner_->notifyRecordSeqcount(-1);
  // Cleared after the stop, so a buffer handled while the queue is stopping still counts as part
  // of the recording and does not become an end chunk.
  running_ = false;
}

}  // namespace parlix
