#pragma once
// What the camera stand-in shares between its devices and sessions (inside
// platform/av only).
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/av/CaptureDevice.h"

namespace parlix::av::detail {

struct Camera {
  std::mutex mutex;
  bool available = true;
  CaptureAuthorizationStatus authorization = CaptureAuthorizationStatus::Authorized;
  std::vector<std::shared_ptr<CaptureDevice>> devices;
  std::deque<std::string> files;
  // Shown in turn while nothing is queued.
  std::vector<std::string> looped;
  int running = 0;
};

Camera& camera();

// A capture failure as the system tells it to a person: a title, and its
// reason under NSLocalizedFailureReason.
inline base::Error captureError(int code, std::string title, std::string reason) {
  return base::Error::make(std::string(CaptureDevice::kLockErrorDomain), code, std::move(title),
                           {{"NSLocalizedFailureReason", std::move(reason)}});
}

}  // namespace parlix::av::detail
