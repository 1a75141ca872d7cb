#pragma once
// Whether the device has a camera and whether the application may use it.
// A headless machine has neither a camera nor a privacy prompt: both answers
// are settings that the device view and tests switch. Main thread.

namespace parlix::av {

enum class CaptureAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class CaptureDevice {
 public:
  // The back camera is there (default: yes).
  static bool isCameraAvailable();
  static void setCameraAvailable(bool available);
  // Access to video capture (default: authorised).
  static CaptureAuthorizationStatus authorizationStatus();
  static void setAuthorizationStatus(CaptureAuthorizationStatus status);
  // Back to the defaults.
  static void resetForTesting();
};

}  // namespace parlix::av
