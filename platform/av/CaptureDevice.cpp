#include "platform/av/CaptureDevice.h"

#include <atomic>

namespace parlix::av {

namespace {
std::atomic<bool> cameraAvailable{true};
std::atomic<CaptureAuthorizationStatus> authorization{CaptureAuthorizationStatus::Authorized};
}  // namespace

bool CaptureDevice::isCameraAvailable() { return cameraAvailable.load(); }
void CaptureDevice::setCameraAvailable(bool available) { cameraAvailable = available; }
CaptureAuthorizationStatus CaptureDevice::authorizationStatus() { return authorization.load(); }
void CaptureDevice::setAuthorizationStatus(CaptureAuthorizationStatus status) { authorization = status; }
void CaptureDevice::resetForTesting() {
  cameraAvailable = true;
  authorization = CaptureAuthorizationStatus::Authorized;
}

}  // namespace parlix::av
