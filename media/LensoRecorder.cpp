/*
 * Keeps a movie-file output on a capture session and passes the output's start and finish
 * callbacks to a delegate. The factory offers the output to the session and the destructor takes
 * it off; in between, the output's connections tell which media are recorded.
 */
#include "media/LensoRecorder.h"

#include <algorithm>

#include "media/LensoUtilities.h"

namespace parlix {

std::shared_ptr<LensoRecorder> LensoRecorder::initWithSession(std::shared_ptr<av::CaptureSession> session,
                                                              std::string outputFileURL) {
  // The constructor is private, so make_shared cannot reach it; going through here also ensures a
  // shared owner, which weak_from_this needs later.
  auto recorder = std::shared_ptr<LensoRecorder>(new LensoRecorder());
  recorder->session_ = std::move(session);
  recorder->movieFileOutput_ = std::make_shared<av::CaptureMovieFileOutput>();
  recorder->outputFileURL_ = std::move(outputFileURL);
  // A null session or a refused output still yields a recorder with an output object, so the other
  // methods can use it without a null check.
  if (recorder->session_ && recorder->session_->canAddOutput(recorder->movieFileOutput_))
    recorder->session_->addOutput(recorder->movieFileOutput_);
  return recorder;
}

LensoRecorder::~LensoRecorder() {
  if (session_) session_->removeOutput(movieFileOutput_);
}

bool LensoRecorder::hasConnection(av::CaptureMediaType type) const {
  return LensoUtilities::connectionWithMediaType(type, movieFileOutput_->connections()) != nullptr;
}

bool LensoRecorder::recordsVideo() const { return hasConnection(av::CaptureMediaType::Video); }

bool LensoRecorder::recordsAudio() const { return hasConnection(av::CaptureMediaType::Audio); }

void LensoRecorder::startRecordingWithOrientation(int orientation) {
  auto video = LensoUtilities::connectionWithMediaType(av::CaptureMediaType::Video, movieFileOutput_->connections());
  // Set before the recording starts, and skipped when there is no video connection or it cannot be
  // turned.
  if (video && video->supportsVideoOrientation) video->videoOrientation = orientation;
  movieFileOutput_->startRecordingToOutputFile(outputFileURL_, weak_from_this());
}

void LensoRecorder::captureOutputDidStartRecording(av::CaptureMovieFileOutput&, const std::string&) {
  // The delegate is held weakly, so once it is gone the event is dropped.
  if (auto d = delegate.lock()) d->recorderRecordingDidBegin(*this);
}

void LensoRecorder::captureOutputDidFinishRecording(av::CaptureMovieFileOutput&, const std::string& path,
                                                    const std::optional<base::Error>& error) {
  if (auto d = delegate.lock()) d->recorderRecordingDidFinishToOutputFileURL(*this, path, error);
}

}  // namespace parlix
