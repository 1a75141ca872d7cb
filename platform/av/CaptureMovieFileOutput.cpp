/*
 * Buffers every frame of a recording in memory and encodes them in one go at the stop, so memory
 * grows with its length. Both delegate calls are posted to the main queue behind weak references,
 * so an output or delegate that is gone by then is skipped.
 */
#include "platform/av/CaptureMovieFileOutput.h"

#include <cmath>

#include "platform/av/MovieFile.h"
#include "platform/base/Dispatch.h"

namespace parlix::av {

void CaptureMovieFileOutput::startRecordingToOutputFile(const std::string& path,
                                                        std::weak_ptr<CaptureFileOutputRecordingDelegate> delegate) {
  if (recording_) return;
  recording_ = true;
  path_ = path;
  frames_.clear();
  delegate_ = std::move(delegate);
  std::weak_ptr<CaptureMovieFileOutput> weak = weak_from_this();
  base::mainQueue().async([weak, path] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) d->captureOutputDidStartRecording(*self, path);
  });
}

void CaptureMovieFileOutput::didOutputFrame(const VideoFrame& frame) {
  if (recording_) frames_.push_back(frame);
}

void CaptureMovieFileOutput::stopRecording() {
  if (!recording_) return;
  recording_ = false;
  base::Error error;
  // Rounding guards against 1 / (1.0 / 15) landing just under 15, which truncation would turn into
  // 14.
  const int fps = int(std::lround(1 / CaptureSession::kFrameInterval));
  std::optional<base::Error> failure;
  if (!writeMovieFile(path_, frames_, fps, &error))
    failure = base::Error::make(std::string(kErrorDomain), -11806, error.description);
  frames_.clear();
  std::weak_ptr<CaptureMovieFileOutput> weak = weak_from_this();
  base::mainQueue().async([weak, path = path_, failure] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) d->captureOutputDidFinishRecording(*self, path, failure);
  });
}

}  // namespace parlix::av
