#pragma once
// The device's camera. A headless machine has neither a camera nor a privacy
// prompt: whether there is one and whether the application may use it are
// settings that the device view and tests switch, and the pictures it sees are
// files queued for it (see CaptureSession).

#include <cstddef>
#include <memory>
#include <string>

namespace parlix::av {

enum class CaptureAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// The device's camera: whether there is one, and the pictures it will see.
class CaptureDevice {
 public:
  // The default video device; null when the device has no camera.
  static std::shared_ptr<CaptureDevice> defaultVideoDevice();

  // Queues a PNG picture file as the next frame the camera sees.
  static void queueFrameFile(const std::string& path);
  static std::size_t queuedFrameCount();
  // The back camera is there (default: yes); a device without one gives no
  // default video device.
  static bool isCameraAvailable();
  static void setCameraAvailable(bool available);
  // Access to video capture (default: authorised).
  static CaptureAuthorizationStatus authorizationStatus();
  static void setAuthorizationStatus(CaptureAuthorizationStatus status);
  // A camera again, authorised, with nothing queued.
  static void resetForTesting();
};

}  // namespace parlix::av
