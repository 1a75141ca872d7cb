/*
 * Answers whether the camera can be used, telling the user when it cannot, and picks a connection
 * out of a list by media type.
 */
#include "media/LensoUtilities.h"

#include <algorithm>

#include "Utils/Common/KRUIUtils.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"

namespace parlix {

bool LensoUtilities::userCameraIsUsable() { return av::CaptureDevice::isCameraAvailable(); }

bool LensoUtilities::userCaptureIsAuthorization() {
  // Tests for the two refusals, so any other status passes.
  auto status = av::CaptureDevice::authorizationStatus();
  return status != av::CaptureAuthorizationStatus::Denied && status != av::CaptureAuthorizationStatus::Restricted;
}

bool LensoUtilities::cameraIsReadyElseAlert() {
  // Presence comes before permission, and each failure returns at once, so the user sees one alert
  // at most.
  if (!userCameraIsUsable()) {
    utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::documentOfCameraDenied());
    return false;
  }
  if (!userCaptureIsAuthorization()) {
    utils::KRUIUtils::showAlertWithMsg(utils::KRUIUtils::documentOfAVCaptureDenied());
    return false;
  }
  return true;
}

std::shared_ptr<av::CaptureConnection> LensoUtilities::connectionWithMediaType(
    av::CaptureMediaType type, const std::vector<std::shared_ptr<av::CaptureConnection>>& connections) {
  for (const auto& c : connections) {
    // Null entries are skipped, and all port types of a connection are searched, since it can list
    // several.
    if (c && std::find(c->inputPortMediaTypes.begin(), c->inputPortMediaTypes.end(), type) !=
                 c->inputPortMediaTypes.end())
      return c;
  }
  return nullptr;
}

}  // namespace parlix
