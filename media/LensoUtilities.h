#pragma once
// Camera checks made before a screen that captures opens.

namespace parlix {

class LensoUtilities {
 public:
  // The device has a camera.
  static bool userCameraIsUsable();
  // Camera access is neither denied nor restricted.
  static bool userCaptureIsAuthorization();
};

}  // namespace parlix
