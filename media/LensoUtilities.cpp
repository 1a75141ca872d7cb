#include "media/LensoUtilities.h"

#include "platform/av/CaptureDevice.h"

namespace parlix {

bool LensoUtilities::userCameraIsUsable() { return av::CaptureDevice::isCameraAvailable(); }

bool LensoUtilities::userCaptureIsAuthorization() {
  auto status = av::CaptureDevice::authorizationStatus();
  return status != av::CaptureAuthorizationStatus::Denied && status != av::CaptureAuthorizationStatus::Restricted;
}

}  // namespace parlix
