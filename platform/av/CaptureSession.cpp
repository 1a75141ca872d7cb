#include "platform/av/CaptureSession.h"

#include <cairo.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"

namespace parlix::av {
namespace {

struct Camera {
  std::mutex mutex;
  bool available = true;
  CaptureAuthorizationStatus authorization = CaptureAuthorizationStatus::Authorized;
  std::deque<std::string> files;
  int running = 0;
};

Camera& camera() {
  static Camera c;
  return c;
}

}  // namespace

std::shared_ptr<CaptureDevice> CaptureDevice::defaultVideoDevice() {
  std::lock_guard lock(camera().mutex);
  if (!camera().available) return nullptr;
  return std::make_shared<CaptureDevice>();
}

void CaptureDevice::queueFrameFile(const std::string& path) {
  std::lock_guard lock(camera().mutex);
  camera().files.push_back(path);
}

std::size_t CaptureDevice::queuedFrameCount() {
  std::lock_guard lock(camera().mutex);
  return camera().files.size();
}

bool CaptureDevice::isCameraAvailable() {
  std::lock_guard lock(camera().mutex);
  return camera().available;
}

void CaptureDevice::setCameraAvailable(bool available) {
  std::lock_guard lock(camera().mutex);
  camera().available = available;
}

CaptureAuthorizationStatus CaptureDevice::authorizationStatus() {
  std::lock_guard lock(camera().mutex);
  return camera().authorization;
}

void CaptureDevice::setAuthorizationStatus(CaptureAuthorizationStatus status) {
  std::lock_guard lock(camera().mutex);
  camera().authorization = status;
}

void CaptureDevice::resetForTesting() {
  std::lock_guard lock(camera().mutex);
  camera().available = true;
  camera().authorization = CaptureAuthorizationStatus::Authorized;
  camera().files.clear();
}

bool frameFromPictureFile(const std::string& path, VideoFrame& frame) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                  (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 ||
                   cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24);
  if (ok) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    frame.width = width;
    frame.height = height;
    frame.bytesPerRow = width * 4;
    frame.pixels.assign(std::size_t(frame.bytesPerRow) * height, 0);
    // Cairo keeps native-endian 32-bit words: B, G, R, A bytes on this machine.
    for (int y = 0; y < height; ++y) {
      std::memcpy(frame.pixels.data() + std::size_t(y) * frame.bytesPerRow, data + std::size_t(y) * stride,
                  std::size_t(frame.bytesPerRow));
      // A picture without alpha leaves that byte undefined: the camera's is opaque.
      if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) {
        for (int x = 0; x < width; ++x) frame.pixels[std::size_t(y) * frame.bytesPerRow + x * 4 + 3] = 255;
      }
    }
  }
  cairo_surface_destroy(surface);
  return ok;
}

std::shared_ptr<CaptureSession> CaptureSession::make(std::shared_ptr<CaptureDevice> input) {
  return std::shared_ptr<CaptureSession>(new CaptureSession(std::move(input)));
}

CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::startRunning() {
  if (running_ || !input_) return;
  running_ = true;
  {
    std::lock_guard lock(camera().mutex);
    ++camera().running;
  }
  std::weak_ptr<CaptureSession> weak = weak_from_this();
  timer_ = base::Timer::scheduled(kFrameInterval, true, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->deliverNext();
  });
}

void CaptureSession::stopRunning() {
  if (!running_) return;
  running_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  std::lock_guard lock(camera().mutex);
  --camera().running;
}

int CaptureSession::runningCountForTesting() {
  std::lock_guard lock(camera().mutex);
  return camera().running;
}

void CaptureSession::deliverNext() {
  if (!running_) return;
  std::string path;
  {
    std::lock_guard lock(camera().mutex);
    if (camera().files.empty()) return;
    path = std::move(camera().files.front());
    camera().files.pop_front();
  }
  VideoFrame frame;
  if (!frameFromPictureFile(path, frame)) {
    PLX_LOG_WARN("camera picture does not decode: {}", path);
    return;
  }
  // The handler may stop this session.
  auto keep = shared_from_this();
  if (handler_) handler_(frame);
}

}  // namespace parlix::av
