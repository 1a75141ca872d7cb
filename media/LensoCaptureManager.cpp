/*
 * Drives one capture session from three sides: calls by the owning screen, device and orientation
 * notifications, and callbacks from a recorder. setupSession builds the session, the camera input
 * and the still-image output that the rest relies on; before it, a still capture only reports a
 * failure, and switching, flash, torch and focus calls simply return. The input in videoInput_
 * decides which camera is meant, while orientation_, kept current by notifications, decides how
 * pictures and movies are turned. Results and errors leave through a weakly held delegate, so they
 * go unheard once it is gone.
 */
#include "media/LensoCaptureManager.h"

#include <any>

#include "Engine/Common/KRCommonUtils.h"
#include "media/KRImagePickerController.h"
#include "media/LensoUtilities.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace parlix {

namespace lenso_capture_manager {
using av::CaptureDevice;
using av::CaptureDevicePosition;
using av::CaptureMediaType;

// Modes travel as plain numbers here, and setupSession uses this one value for both the flash and
// the torch.
constexpr int kFlashAuto = 2;

// The pointer form of any_cast gives null instead of throwing when the object holds another type.
// Such a notification becomes a null device, which deviceConnected and deviceDisconnected both
// accept.
std::shared_ptr<CaptureDevice> deviceOf(const base::Notification& n) {
  if (auto p = std::any_cast<std::shared_ptr<CaptureDevice>>(&n.object)) return *p;
  return nullptr;
}
}  // namespace lenso_capture_manager

// Construction takes two steps because weak_from_this gives an empty pointer until a shared_ptr
// owns the object; observing from the constructor would register handlers that never reach the
// manager. The constructor is private, which also rules out make_shared here.
std::shared_ptr<LensoCaptureManager> LensoCaptureManager::make() {
  auto manager = std::shared_ptr<LensoCaptureManager>(new LensoCaptureManager());
  manager->observe();
  return manager;
}

// Each handler holds a weak pointer, so the notification centre does not keep the manager alive,
// and a notification that arrives during destruction finds nothing to lock. The returned ids are
// what the destructor needs to remove the handlers.
void LensoCaptureManager::observe() {
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<LensoCaptureManager> weak = weak_from_this();
  connectedObserver_ = center.addObserver(std::string(av::CaptureDevice::kWasConnectedNotification), nullptr,
                                          [weak](const base::Notification& n) {
                                            if (auto self = weak.lock()) self->deviceConnected(lenso_capture_manager::deviceOf(n));
                                          });
  disconnectedObserver_ = center.addObserver(std::string(av::CaptureDevice::kWasDisconnectedNotification), nullptr,
                                             [weak](const base::Notification& n) {
                                               if (auto self = weak.lock()) self->deviceDisconnected(lenso_capture_manager::deviceOf(n));
                                             });
  orientationObserver_ = center.addObserver(std::string(ui::kDeviceOrientationDidChangeNotification), nullptr,
                                            [weak](const base::Notification&) {
                                              if (auto self = weak.lock()) self->deviceOrientationDidChange();
                                            });
}

// session() hands out the shared pointer, so others may still own the session. Letting go of it
// here would not be enough to end it, hence the explicit stop; it is null if setupSession was
// never called.
LensoCaptureManager::~LensoCaptureManager() {
  auto& center = base::NotificationCenter::defaultCenter();
  center.removeObserver(connectedObserver_);
  center.removeObserver(disconnectedObserver_);
  center.removeObserver(orientationObserver_);
  if (session_) session_->stopRunning();
}

void LensoCaptureManager::fail(const std::optional<base::Error>& error) {
  if (auto d = delegate.lock()) d->captureManagerDidFailWithError(*this, error);
}

// The front camera serves only when there is no back camera. With neither, the session and the
// still-image output are made all the same. The flash and torch locks are tried without an error
// object, so a camera that refuses them keeps its modes and nothing is reported.
bool LensoCaptureManager::setupSession() {
  auto back = backFacingCamera();
  // The lock is the last condition, so it is taken only for a camera with a flash, and a lock that
  // was taken is matched by the unlock in the body.
  if (back && back->hasFlash() && back->lockForConfiguration(nullptr)) {
    if (back->isFlashModeSupported(lenso_capture_manager::kFlashAuto)) back->setFlashMode(lenso_capture_manager::kFlashAuto);
    back->unlockForConfiguration();
  }
  if (back && back->hasTorch() && back->lockForConfiguration(nullptr)) {
    if (back->isTorchModeSupported(lenso_capture_manager::kFlashAuto)) back->setTorchMode(lenso_capture_manager::kFlashAuto);
    back->unlockForConfiguration();
  }
  auto camera = back ? back : frontFacingCamera();
  auto input = av::CaptureDeviceInput::deviceInputWithDevice(camera, nullptr);
  auto output = std::make_shared<av::CaptureStillImageOutput>();
  output->codec = std::string(av::CaptureStillImageOutput::kCodecJPEG);
  auto session = av::CaptureSession::make();
  if (session->canAddInput(input)) session->addInput(input);
  if (session->canAddOutput(output)) session->addOutput(output);
  stillImageOutput_ = output;
  videoInput_ = input;
  session_ = session;
  return true;
}

// The picture arrives later, in the handler, so both orientation values are fixed at the moment of
// the request. Turning the device or switching cameras before the frame comes does not change
// them.
void LensoCaptureManager::captureStillImage() {
  if (!stillImageOutput_) {
    fail(std::nullopt);
    return;
  }
  auto connection = LensoUtilities::connectionWithMediaType(av::CaptureMediaType::Video,
                                                            stillImageOutput_->connections());
  // The connection gets the device orientation, the delegate the picture orientation, and the two
  // count differently: device orientation 3 is picture orientation 3 on the back camera but 7 on
  // the front one.
  if (connection && connection->supportsVideoOrientation) connection->videoOrientation = orientation_;
  std::weak_ptr<LensoCaptureManager> weak = weak_from_this();
  const int pictureOrientation = getImageOrientation();
  stillImageOutput_->captureStillImageAsynchronously(
      connection, [weak, pictureOrientation](const std::optional<av::VideoFrame>& buffer,
                                             const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        // A capture that ends with neither a frame nor an error is a failure too, and passes on
        // the empty error.
        if (!buffer || error) {
          self->fail(error);
          return;
        }
        auto image = KRImagePickerController::imageFromFrame(*buffer);
        const base::Data jpeg = image ? image->jpegData(1.0) : base::Data();
        auto d = self->delegate.lock();
        // A delegate that has gone by now counts like one without the callback: the picture is
        // saved even when isAutoSavePicture is false.
        if (d && d->captureManagerStillImageCaptured) {
          d->captureManagerStillImageCaptured(*self, jpeg, pictureOrientation);
          if (self->isAutoSavePicture) self->saveToAlbum(jpeg);
        } else {
          self->saveToAlbum(jpeg);
        }
      });
}

void LensoCaptureManager::saveToAlbum(const base::Data& jpeg) {
  base::Error error;
  if (!KRCommonUtils::writeImageDataToSavedPhotosAlbum(jpeg, &error)) fail(error);
}

bool LensoCaptureManager::toggleCamera() {
  if (cameraCount() < 2 || !videoInput_ || !session_) return false;
  std::shared_ptr<av::CaptureDevice> next;
  switch (videoInput_->device()->position()) {
    case av::CaptureDevicePosition::Front:
      next = backFacingCamera();
      break;
    case av::CaptureDevicePosition::Back:
      next = frontFacingCamera();
      break;
    default:
      return false;
  }
  base::Error error;
  auto input = av::CaptureDeviceInput::deviceInputWithDevice(next, &error);
  if (!input) {
    // An error still at its defaults, code 0 and no description, has nothing to tell, so the
    // switch then just returns false.
    if (!error.description.empty() || error.code != 0) fail(error);
    return false;
  }
  // The old input has to leave before canAddInput is asked, so that the new camera is judged
  // against a session without one. Both steps are committed as one change. videoInput_ moves only
  // once the new input is in, so it keeps naming the input that the session holds.
  session_->beginConfiguration();
  session_->removeInput(videoInput_);
  if (session_->canAddInput(input)) {
    session_->addInput(input);
    videoInput_ = input;
  } else {
    // Never left without a camera.
    session_->addInput(videoInput_);
  }
  session_->commitConfiguration();
  // This is also reached when the session refused the new input, so a caller that must know which
  // camera is in use asks isFrontCamera().
  return true;
}

// Applies to the camera in use at this moment. The manager does not remember the mode, so it is
// not carried over when toggleCamera changes the camera.
void LensoCaptureManager::setFlashMode(int mode) {
  auto device = videoInput_ ? videoInput_->device() : nullptr;
  if (!device || !device->hasFlash() || !session_) return;
  session_->beginConfiguration();
  base::Error error;
  // A refused lock is reported but does not return early, because the configuration begun above
  // still has to be committed.
  if (device->lockForConfiguration(&error)) {
    device->setFlashMode(mode);
    device->unlockForConfiguration();
  } else {
    fail(error);
  }
  session_->commitConfiguration();
}

// Takes the same steps as setFlashMode, so a change to the order of begin, lock, unlock and commit
// belongs in both.
void LensoCaptureManager::setTorchMode(int mode) {
  auto device = videoInput_ ? videoInput_->device() : nullptr;
  if (!device || !device->hasTorch() || !session_) return;
  session_->beginConfiguration();
  base::Error error;
  if (device->lockForConfiguration(&error)) {
    device->setTorchMode(mode);
    device->unlockForConfiguration();
  } else {
    fail(error);
  }
  session_->commitConfiguration();
}

// Speaks of the camera in use only, so the answer can change after toggleCamera.
bool LensoCaptureManager::hasTorchOrFlash() const {
  auto device = videoInput_ ? videoInput_->device() : nullptr;
  return device && (device->hasFlash() || device->hasTorch());
}

// Changes only the device, not the session, so it needs the device lock but no session
// configuration. A camera without a focus point or without this mode is passed over silently; only
// a refused lock is reported.
void LensoCaptureManager::focus(av::CapturePoint point, int mode) {
  auto device = videoInput_ ? videoInput_->device() : nullptr;
  const auto focusMode = static_cast<av::CaptureFocusMode>(mode);
  if (!device || !device->isFocusPointOfInterestSupported() || !device->isFocusModeSupported(focusMode)) return;
  base::Error error;
  if (!device->lockForConfiguration(&error)) {
    fail(error);
    return;
  }
  // The point goes in first, so that it is already in place when the mode is set.
  device->setFocusPointOfInterest(point);
  device->setFocusMode(focusMode);
  device->unlockForConfiguration();
}

void LensoCaptureManager::autoFocusAtPoint(av::CapturePoint point) {
  focus(point, static_cast<int>(av::CaptureFocusMode::AutoFocus));
}

void LensoCaptureManager::continuousFocusAtPoint(av::CapturePoint point) {
  focus(point, static_cast<int>(av::CaptureFocusMode::ContinuousAutoFocus));
}

// orientation_ starts at 1 and is written only here, so it stays within 1 to 4, the range that
// imageOrientationFor maps.
void LensoCaptureManager::deviceOrientationDidChange() {
  const int o = static_cast<int>(ui::Device::currentDevice().orientation());
  // Face up, face down and unknown keep the last orientation.
  if (o >= 1 && o <= 4) orientation_ = o;
}

// A device that gives sound counts as audio and any other as video. It joins the session only if
// no input supplies that kind yet, so a second camera leaves the current one in place. The
// delegate is told in every case, even when no input changed or no session exists.
void LensoCaptureManager::deviceConnected(const std::shared_ptr<av::CaptureDevice>& device) {
  if (device && session_) {
    const av::CaptureMediaType type =
        device->hasMediaType(av::CaptureMediaType::Audio) ? av::CaptureMediaType::Audio : av::CaptureMediaType::Video;
    bool present = false;
    for (const auto& in : session_->inputs()) present = present || in->device()->hasMediaType(type);
    if (!present) {
      auto input = av::CaptureDeviceInput::deviceInputWithDevice(device, nullptr);
      if (session_->canAddInput(input)) {
        session_->addInput(input);
        (type == av::CaptureMediaType::Audio ? audioInput_ : videoInput_) = input;
      }
    }
  }
  if (auto d = delegate.lock()) d->captureManagerDeviceConfigurationChanged(*this);
}

void LensoCaptureManager::deviceDisconnected(const std::shared_ptr<av::CaptureDevice>& device) {
  if (device && session_) {
    if (device->hasMediaType(av::CaptureMediaType::Audio)) {
      if (audioInput_) session_->removeInput(audioInput_);
      audioInput_.reset();
    } else if (device->hasMediaType(av::CaptureMediaType::Video)) {
      if (videoInput_) session_->removeInput(videoInput_);
      videoInput_.reset();
    }
  }
  if (auto d = delegate.lock()) d->captureManagerDeviceConfigurationChanged(*this);
}

unsigned LensoCaptureManager::cameraCount() {
  return static_cast<unsigned>(av::CaptureDevice::devicesWithMediaType(av::CaptureMediaType::Video).size());
}

unsigned LensoCaptureManager::micCount() {
  return static_cast<unsigned>(av::CaptureDevice::devicesWithMediaType(av::CaptureMediaType::Audio).size());
}

// Gives the first match in the order of the device list, or null, which setupSession uses to fall
// back to the front camera.
std::shared_ptr<av::CaptureDevice> LensoCaptureManager::cameraWithPosition(int position) {
  for (const auto& d : av::CaptureDevice::devicesWithMediaType(av::CaptureMediaType::Video))
    if (static_cast<int>(d->position()) == position) return d;
  return nullptr;
}

std::shared_ptr<av::CaptureDevice> LensoCaptureManager::frontFacingCamera() {
  return cameraWithPosition(static_cast<int>(av::CaptureDevicePosition::Front));
}

std::shared_ptr<av::CaptureDevice> LensoCaptureManager::backFacingCamera() {
  return cameraWithPosition(static_cast<int>(av::CaptureDevicePosition::Back));
}

std::shared_ptr<av::CaptureDevice> LensoCaptureManager::audioDevice() {
  auto all = av::CaptureDevice::devicesWithMediaType(av::CaptureMediaType::Audio);
  return all.empty() ? nullptr : all.front();
}

// The background task is opened before the recorder starts and stays open until the finish
// callback closes it, so the movie can be completed after the application leaves the foreground.
// An old file that cannot be removed is reported, but the recording is still started.
void LensoCaptureManager::startRecording() {
  if (!recorder) return;
  backgroundRecordingID_ = ui::Application::shared().beginBackgroundTask([] {});
  const std::string& path = recorder->outputFileURL();
  base::Error error;
  if (base::file::exists(path) && !base::file::remove(path, &error)) fail(error);
  recorder->startRecordingWithOrientation(orientation_);
}

void LensoCaptureManager::stopRecording() {
  if (recorder) recorder->stopRecording();
}

void LensoCaptureManager::recorderRecordingDidBegin(LensoRecorder&) {
  if (auto d = delegate.lock()) d->captureManagerRecordingBegan(*this);
}

// The prefix brings its own slash, so the name grows as the Documents path, "/output_",
// "2026-01-01_00-00-00" and ".mov". Reading gives back no reason for a failure, so an error is
// made here for that case.
std::optional<std::string> LensoCaptureManager::copyFileToDocuments(const std::string& path) {
  const std::string target = base::Sandbox::documentsPath() + std::string(kDocumentsMoviePrefix) +
                              base::DateFormatter(kDocumentsMovieDateFormat).string(base::Date::now()) + ".mov";
  base::Error error;
  auto bytes = base::file::readData(path);
  if (!bytes) error = base::Error::make("LensoCaptureManager", 1, "the movie cannot be read");
  if (bytes && base::file::createDirectories(base::Sandbox::documentsPath()) &&
      base::file::writeAtomically(target, *bytes, &error))
    return target;
  fail(error);
  return std::nullopt;
}

// Ends what startRecording began. The recorder passed in decides where the movie goes, not the
// recorder member. The delegate hears the end after a failure as well, then with an empty address.
void LensoCaptureManager::recorderRecordingDidFinishToOutputFileURL(LensoRecorder& finished,
                                                                    const std::string& outputFileURL,
                                                                    const std::optional<base::Error>& error) {
  auto endTask = [this] {
    ui::Application::shared().endBackgroundTask(backgroundRecordingID_);
    backgroundRecordingID_ = 0;
  };
  std::string url;
  if (finished.recordsAudio() && !finished.recordsVideo()) {
    url = copyFileToDocuments(outputFileURL).value_or("");
  } else {
    base::Error saveError;
    // A failed recording is not offered to the album, so either the recording error or the save
    // error is reported, not both.
    auto saved = error ? std::nullopt : sys::PhotoLibrary::shared().saveVideoFile(outputFileURL, &saveError);
    if (error)
      fail(error);
    else if (!saved)
      fail(saveError);
    url = saved.value_or("");
  }
  // The background task must outlast the copy or the save above; it is closed before the delegate
  // is called.
  endTask();
  if (auto d = delegate.lock()) d->captureManagerRecordingFinished(*this, url);
}

std::string LensoCaptureManager::tempFileURL() {
  // Inside the temporary folder, not a file beside it.
  return base::Sandbox::tmpPath() + "/" + std::string(kTempMovieName);
}

bool LensoCaptureManager::isFrontCamera() const {
  return videoInput_ && videoInput_->device()->position() == av::CaptureDevicePosition::Front;
}

// For 1 to 4 the front value is the back value plus 4: orientation 2 gives 1 or 5, and orientation
// 4 gives 2 or 6. Note that 3 and 4 map to 3 and 2, not in rising order. Any other number gives 0
// for both cameras.
int LensoCaptureManager::imageOrientationFor(int orientation, bool frontCamera) {
  switch (orientation) {
    case 1:
      return frontCamera ? 4 : 0;
    case 2:
      return frontCamera ? 5 : 1;
    case 3:
      return frontCamera ? 7 : 3;
    case 4:
      return frontCamera ? 6 : 2;
    default:
      return 0;
  }
}

int LensoCaptureManager::getImageOrientation() const { return imageOrientationFor(orientation_, isFrontCamera()); }

}  // namespace parlix
