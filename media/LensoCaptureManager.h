#pragma once
// The camera under the application's own camera screens: one capture session
// with one camera input and a JPEG still-image output. Takes still pictures
// in the current device orientation, switches between the front and back
// cameras, sets flash and torch, focuses on a point and follows capture
// devices that come and go; everything is reported to one delegate.
//
// The owning screen puts a preview on `session()` and starts it; the manager
// never starts the session itself, so a picture can only be taken once the
// screen has. Every failure is reported once through didFailWithError and
// changes nothing else.
//
// Main thread; still-picture and album completions reach the delegate on the
// capture queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Data.h"
#include "media/LensoRecorder.h"
#include "platform/base/Error.h"

namespace parlix::av {
class CaptureDevice;
class CaptureDeviceInput;
class CaptureSession;
class CaptureStillImageOutput;
struct CapturePoint;
}  // namespace parlix::av

namespace parlix {

class LensoCaptureManager;

class LensoCaptureManagerDelegate {
 public:
  virtual ~LensoCaptureManagerDelegate() = default;
  // `error` is empty when the capture gave neither a picture nor an error.
  virtual void captureManagerDidFailWithError(LensoCaptureManager& manager, const std::optional<base::Error>& error) {}
  virtual void captureManagerRecordingBegan(LensoCaptureManager& manager) {}
  virtual void captureManagerRecordingFinished(LensoCaptureManager& manager, const std::string& videoUrl) {}
  virtual void captureManagerDeviceConfigurationChanged(LensoCaptureManager& manager) {}
  // Whether the delegate takes pictures decides whether they go to the album:
  // without it every picture does. (JPEG data, picture orientation.)
  std::function<void(LensoCaptureManager& manager, const base::Data& imageData, int orientation)>
      captureManagerStillImageCaptured;
};

class LensoCaptureManager : public LensoRecorderDelegate, public std::enable_shared_from_this<LensoCaptureManager> {
 public:
  static constexpr std::string_view kTempMovieName = "output.mov";
  // A sound-only movie is kept in Documents under this name and the time.
  static constexpr std::string_view kDocumentsMoviePrefix = "/output_";
  static constexpr std::string_view kDocumentsMovieDateFormat = "yyyy-MM-dd_HH-mm-ss";

  // Observes device connections and the device's orientation.
  static std::shared_ptr<LensoCaptureManager> make();
  ~LensoCaptureManager();

  // Builds the session (back camera, else front; flash and torch automatic
  // where supported). Always true.
  bool setupSession();
  void captureStillImage();
  // False with fewer than 2 cameras, an unknown position or an input that
  // cannot be made; a refused new input puts the old one back.
  bool toggleCamera();
  // 0 off, 1 on, 2 automatic.
  void setFlashMode(int mode);
  void setTorchMode(int mode);
  bool hasTorchOrFlash() const;
  void autoFocusAtPoint(av::CapturePoint point);
  void continuousFocusAtPoint(av::CapturePoint point);
  // Records with `recorder` (none after setupSession: a caller that wants
  // movies makes one on `session()` with this manager as its delegate). The
  // old file at its address goes first. A finished movie with picture goes
  // to the album, a sound-only one to Documents.
  void startRecording();
  void stopRecording();
  std::shared_ptr<LensoRecorder> recorder;
  // Copies a movie into Documents; its new path, or nothing (reported).
  std::optional<std::string> copyFileToDocuments(const std::string& path);
  void recorderRecordingDidBegin(LensoRecorder& recorder) override;
  void recorderRecordingDidFinishToOutputFileURL(LensoRecorder& recorder, const std::string& outputFileURL,
                                                 const std::optional<base::Error>& error) override;

  static unsigned cameraCount();
  static unsigned micCount();
  static std::shared_ptr<av::CaptureDevice> cameraWithPosition(int position);
  static std::shared_ptr<av::CaptureDevice> frontFacingCamera();
  static std::shared_ptr<av::CaptureDevice> backFacingCamera();
  static std::shared_ptr<av::CaptureDevice> audioDevice();
  // The movie file in the temporary folder.
  static std::string tempFileURL();
  // The picture orientation for `orientation` and the camera side.
  int getImageOrientation() const;
  static int imageOrientationFor(int orientation, bool frontCamera);

  const std::shared_ptr<av::CaptureSession>& session() const { return session_; }
  const std::shared_ptr<av::CaptureDeviceInput>& videoInput() const { return videoInput_; }
  const std::shared_ptr<av::CaptureDeviceInput>& audioInput() const { return audioInput_; }
  const std::shared_ptr<av::CaptureStillImageOutput>& stillImageOutput() const { return stillImageOutput_; }
  // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
  int orientation() const { return orientation_; }
  bool isFrontCamera() const;
  bool isAutoSavePicture = false;
  std::weak_ptr<LensoCaptureManagerDelegate> delegate;

 private:
  LensoCaptureManager() = default;
  void observe();
  void deviceOrientationDidChange();
  void deviceConnected(const std::shared_ptr<av::CaptureDevice>& device);
  void deviceDisconnected(const std::shared_ptr<av::CaptureDevice>& device);
  void fail(const std::optional<base::Error>& error);
  void saveToAlbum(const base::Data& jpeg);
  void focus(av::CapturePoint point, int mode);

  std::shared_ptr<av::CaptureSession> session_;
  std::shared_ptr<av::CaptureDeviceInput> videoInput_;
  std::shared_ptr<av::CaptureDeviceInput> audioInput_;
  std::shared_ptr<av::CaptureStillImageOutput> stillImageOutput_;
  int orientation_ = 1;
  uint64_t connectedObserver_ = 0;
  uint64_t disconnectedObserver_ = 0;
  uint64_t orientationObserver_ = 0;
  uint64_t backgroundRecordingID_ = 0;
};

}  // namespace parlix
