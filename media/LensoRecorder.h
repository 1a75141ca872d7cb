#pragma once
// A movie recorder on a capture session: a movie-file output added to the
// session while the recorder lives, recording to one file. Its start and end
// go to its delegate.
//
// Main thread.
#include <memory>
#include <optional>
#include <string>

#include "platform/av/CaptureMovieFileOutput.h"

namespace parlix {

class LensoRecorder;

class LensoRecorderDelegate {
 public:
  virtual ~LensoRecorderDelegate() = default;
  virtual void recorderRecordingDidBegin(LensoRecorder& recorder) = 0;
  virtual void recorderRecordingDidFinishToOutputFileURL(LensoRecorder& recorder, const std::string& outputFileURL,
                                                         const std::optional<base::Error>& error) = 0;
};

class LensoRecorder : public av::CaptureFileOutputRecordingDelegate,
                      public std::enable_shared_from_this<LensoRecorder> {
 public:
  // The output joins the session when the session takes it.
  static std::shared_ptr<LensoRecorder> initWithSession(std::shared_ptr<av::CaptureSession> session,
                                                        std::string outputFileURL);
  ~LensoRecorder() override;

  const std::shared_ptr<av::CaptureSession>& session() const { return session_; }
  const std::shared_ptr<av::CaptureMovieFileOutput>& movieFileOutput() const { return movieFileOutput_; }
  const std::string& outputFileURL() const { return outputFileURL_; }
  // Whether the output has a video, or an audio, connection.
  bool recordsVideo() const;
  bool recordsAudio() const;
  bool isRecording() const { return movieFileOutput_->isRecording(); }
  // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
  void startRecordingWithOrientation(int orientation);
  void stopRecording() { movieFileOutput_->stopRecording(); }
  std::weak_ptr<LensoRecorderDelegate> delegate;

  void captureOutputDidStartRecording(av::CaptureMovieFileOutput& output, const std::string& path) override;
  void captureOutputDidFinishRecording(av::CaptureMovieFileOutput& output, const std::string& path,
                                       const std::optional<base::Error>& error) override;

 private:
  LensoRecorder() = default;
  bool hasConnection(av::CaptureMediaType type) const;
  std::shared_ptr<av::CaptureSession> session_;
  std::shared_ptr<av::CaptureMovieFileOutput> movieFileOutput_;
  std::string outputFileURL_;
};

}  // namespace parlix
