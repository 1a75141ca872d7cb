#pragma once
// Records what the session shows to a movie file (see MovieFile.h): from the
// start of a recording every frame the running session delivers is kept, and
// stopping writes them out. The delegate hears of the start and of the end
// (with the error of a recording that made no file) on the main queue.
//
// Main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/CaptureSession.h"

namespace parlix::av {

class CaptureMovieFileOutput;

class CaptureFileOutputRecordingDelegate {
 public:
  virtual ~CaptureFileOutputRecordingDelegate() = default;
  virtual void captureOutputDidStartRecording(CaptureMovieFileOutput& output, const std::string& path) = 0;
  virtual void captureOutputDidFinishRecording(CaptureMovieFileOutput& output, const std::string& path,
                                               const std::optional<base::Error>& error) = 0;
};

class CaptureMovieFileOutput : public CaptureOutput, public std::enable_shared_from_this<CaptureMovieFileOutput> {
 public:
  static constexpr std::string_view kErrorDomain = "AVFoundationErrorDomain";
  // A recording already running is not replaced.
  void startRecordingToOutputFile(const std::string& path, std::weak_ptr<CaptureFileOutputRecordingDelegate> delegate);
  void stopRecording();
  bool isRecording() const { return recording_; }
  const std::string& outputFile() const { return path_; }
  size_t recordedFrameCount() const { return frames_.size(); }
  void didOutputFrame(const VideoFrame& frame) override;

 private:
  bool recording_ = false;
  std::string path_;
  std::vector<VideoFrame> frames_;
  std::weak_ptr<CaptureFileOutputRecordingDelegate> delegate_;
};

}  // namespace parlix::av
