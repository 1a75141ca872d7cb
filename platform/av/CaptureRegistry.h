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
  int running = 0;
};

Camera& camera();

}  // namespace parlix::av::detail
