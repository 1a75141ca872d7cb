#pragma once
// The device's cameras and microphone. A headless machine has neither a
// camera nor a privacy prompt: which devices there are (none, a back camera,
// a back and a front camera, a microphone), what each can do (flash, torch,
// focus point), whether locking one for configuration or making an input of
// it fails, and whether the application may use them are settings that the
// device view and tests switch. The pictures a camera sees are files: a list
// per camera, and a queue that every running session takes frames from (see
// CaptureSession).
//
// Thread-safe.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Error.h"

namespace parlix::av {

// "Not offered" stands for a system without an authorisation status.
enum class CaptureAuthorizationStatus {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  Authorized = 3,
  NotOffered = -1
};
enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class CaptureMediaType { Video, Audio };
// Flash and torch modes share the numbering: 0 off, 1 on, 2 automatic.
enum class CaptureFocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
// A point of the picture, x and y from 0 to 1.
struct CapturePoint {
  double x = 0.5, y = 0.5;
  bool operator==(const CapturePoint&) const = default;
};

// What a scripted device is and can do.
struct CaptureDeviceSpec {
  std::string uniqueID;
  CaptureMediaType mediaType = CaptureMediaType::Video;
  CaptureDevicePosition position = CaptureDevicePosition::Unspecified;
  bool hasFlash = false;
  bool hasTorch = false;
  std::vector<int> flashModes;  // supported modes
  std::vector<int> torchModes;
  bool focusPointOfInterestSupported = false;
  std::vector<CaptureFocusMode> focusModes;
  // Failures a test chooses.
  bool lockFails = false;
  bool inputFails = false;
  bool sessionRefusesInput = false;
  // The clean aperture of its video port, in pixels; 0 when it has none.
  double apertureWidth = 0;
  double apertureHeight = 0;
  // PNG files this camera shows (the first is its current picture).
  std::vector<std::string> frameFiles;
  // Video zoom: whether the system offers it (system 7 and later), and the
  // largest factor of the active format.
  bool offersVideoZoom = true;
  double videoMaxZoomFactor = 4;
  // The session presets the camera can give; empty: every preset.
  std::vector<std::string> presets;

  static CaptureDeviceSpec backCamera();
  static CaptureDeviceSpec frontCamera();
  static CaptureDeviceSpec microphone();
};

class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
 public:
  static constexpr std::string_view kWasConnectedNotification = "AVCaptureDeviceWasConnectedNotification";
  static constexpr std::string_view kWasDisconnectedNotification = "AVCaptureDeviceWasDisconnectedNotification";
  static constexpr std::string_view kLockErrorDomain = "AVFoundationErrorDomain";

  explicit CaptureDevice(CaptureDeviceSpec spec) : spec_(std::move(spec)) {}

  // The first video device (the back camera when there is one); null when
  // the device has no camera.
  static std::shared_ptr<CaptureDevice> defaultVideoDevice();
  static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(CaptureMediaType type);
  // Replaces the devices (default: a back camera and a microphone).
  static void setDevicesForTesting(std::vector<CaptureDeviceSpec> specs);
  // Adds or removes a device and posts the connected or disconnected
  // notification with the device as its object (a shared_ptr).
  static std::shared_ptr<CaptureDevice> connectDeviceForTesting(CaptureDeviceSpec spec);
  static void disconnectDeviceForTesting(std::string_view uniqueID);

  // Queues a PNG picture file as the next frame the running sessions see.
  static void queueFrameFile(const std::string& path);
  static std::size_t queuedFrameCount();
  // What every camera sees while nothing is queued: these PNG files, each
  // for kLoopedPictureSeconds, in turn and over again; a camera without
  // files of its own shows them as its current picture. A machine without a
  // camera is fed them, as its microphone hears a file. Empty: nothing.
  static constexpr double kLoopedPictureSeconds = 2;
  static void setLoopedFrameFiles(std::vector<std::string> files);
  static std::vector<std::string> loopedFrameFiles();
  // Loops the PNG pictures of a folder, by name, the first
  // kMaxLoopedPictures that decode; how many. None: nothing changes.
  static constexpr std::size_t kMaxLoopedPictures = 16;
  static std::size_t loopFramesOfFolder(const std::string& folder);
  // A back camera is there (default: yes); false takes every camera away.
  static bool isCameraAvailable();
  static void setCameraAvailable(bool available);
  // Access to video capture (default: authorised).
  static CaptureAuthorizationStatus authorizationStatus();
  static void setAuthorizationStatus(CaptureAuthorizationStatus status);
  // A back camera and a microphone again, authorised, nothing queued or looped.
  static void resetForTesting();

  const std::string& uniqueID() const { return spec_.uniqueID; }
  CaptureDevicePosition position() const { return spec_.position; }
  bool hasMediaType(CaptureMediaType type) const { return spec_.mediaType == type; }
  bool hasFlash() const { return spec_.hasFlash; }
  bool hasTorch() const { return spec_.hasTorch; }
  bool isFlashModeSupported(int mode) const;
  bool isTorchModeSupported(int mode) const;
  bool isFocusPointOfInterestSupported() const { return spec_.focusPointOfInterestSupported; }
  bool isFocusModeSupported(CaptureFocusMode mode) const;
  // The clean aperture of its first video port (width, height); none without one.
  std::optional<std::pair<double, double>> cleanAperture() const {
    if (!(spec_.apertureWidth > 0) || !(spec_.apertureHeight > 0)) return std::nullopt;
    return std::pair{spec_.apertureWidth, spec_.apertureHeight};
  }
  bool inputFails() const { return spec_.inputFails; }
  bool sessionRefusesInput() const { return spec_.sessionRefusesInput; }
  // Its own files, else the looped ones.
  std::vector<std::string> frameFiles() const;
  void setFrameFiles(std::vector<std::string> files);

  // Settings need the lock; setting without it is ignored (and logged).
  [[nodiscard]] bool lockForConfiguration(base::Error* error);
  void unlockForConfiguration();
  bool isLockedForConfiguration() const;
  int flashMode() const;
  void setFlashMode(int mode);
  int torchMode() const;
  void setTorchMode(int mode);
  CapturePoint focusPointOfInterest() const;
  void setFocusPointOfInterest(CapturePoint point);
  CaptureFocusMode focusMode() const;
  void setFocusMode(CaptureFocusMode mode);
  bool supportsSessionPreset(std::string_view preset) const;
  // Zoom is there only when offered; the factor stays within 1 and the
  // active format's maximum.
  bool offersVideoZoomFactor() const { return spec_.offersVideoZoom; }
  double activeFormatVideoMaxZoomFactor() const { return spec_.videoMaxZoomFactor; }
  double videoZoomFactor() const;
  void setVideoZoomFactor(double factor);

 private:
  bool lockedOrLog(std::string_view what) const;
  mutable std::mutex mutex_;
  CaptureDeviceSpec spec_;
  bool locked_ = false;
  int flashMode_ = 0;
  int torchMode_ = 0;
  CapturePoint focusPoint_;
  CaptureFocusMode focusMode_ = CaptureFocusMode::ContinuousAutoFocus;
  double zoomFactor_ = 1;
};

// The picture a camera's sensor gives, in the sensor's own (landscape) terms.
struct CleanAperture {
  double width = 0, height = 0;
  bool operator==(const CleanAperture&) const = default;
};

struct CaptureInputPort {
  CaptureMediaType mediaType = CaptureMediaType::Video;
  // A camera's: its first picture file turned to landscape; none without.
  std::optional<CleanAperture> cleanAperture;
};

// An input made of a device; fails as the device was told to.
class CaptureDeviceInput {
 public:
  // One port of the device's media type.
  std::vector<CaptureInputPort> ports() const;
  static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<CaptureDevice>& device,
                                                                  base::Error* error);
  const std::shared_ptr<CaptureDevice>& device() const { return device_; }
  explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}

 private:
  std::shared_ptr<CaptureDevice> device_;
};

}  // namespace parlix::av
