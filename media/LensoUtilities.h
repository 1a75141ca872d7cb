#pragma once
// Camera checks made before a screen that captures opens.
#include <memory>
#include <vector>

#include "platform/av/CaptureDevice.h"

namespace parlix::av {
struct CaptureConnection;
}

namespace parlix {

class LensoUtilities {
 public:
  // The device has a camera.
  static bool userCameraIsUsable();
  // Camera access is neither denied nor restricted (a system that offers no
  // status passes).
  static bool userCaptureIsAuthorization();
  // Both checks before a screen that uses the camera opens; false, with the
  // reason as an alert (no camera, or access not allowed), when it may not.
  static bool cameraIsReadyElseAlert();
  // The first connection with an input port of `type`, or null.
  static std::shared_ptr<av::CaptureConnection> connectionWithMediaType(
      av::CaptureMediaType type, const std::vector<std::shared_ptr<av::CaptureConnection>>& connections);
};

}  // namespace parlix
