/*
 * Turns picture files into camera frames at a fixed rate. On a timer tick a running session picks
 * at most one file, a queued one before a looped one, decodes it, keeps it as the last frame and
 * passes it to its outputs, then its observers, then its handler. A still capture reads the kept
 * frame at once, without waiting for a tick. The file lists and the count of running sessions sit
 * behind the shared camera mutex, while a session's own members have no lock and rely on the main
 * thread.
 */
#include "platform/av/CaptureSession.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/av/CaptureRegistry.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"

namespace parlix::av {
using detail::camera;

// Leaves `frame` untouched on failure. Only the two 32-bit formats are accepted, because the copy
// below assumes four bytes per pixel.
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
      // Source rows are Cairo's stride apart and frame rows exactly width * 4, so each row is
      // copied on its own.
      std::memcpy(frame.pixels.data() + std::size_t(y) * frame.bytesPerRow, data + std::size_t(y) * stride,
                  std::size_t(frame.bytesPerRow));
      // A picture without alpha leaves that byte undefined: the camera's is opaque.
      if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) {
        for (int x = 0; x < width; ++x) frame.pixels[std::size_t(y) * frame.bytesPerRow + x * 4 + 3] = 255;
      }
    }
  }
  // Cairo returns a surface object even when loading failed, so it is destroyed on both paths.
  cairo_surface_destroy(surface);
  return ok;
}

std::shared_ptr<CaptureSession> CaptureSession::make(std::shared_ptr<CaptureDevice> input) {
  // The constructor is private, which rules out make_shared. Shared ownership is required, since
  // the timer and the outputs take weak_from_this().
  return std::shared_ptr<CaptureSession>(new CaptureSession(std::move(input)));
}

std::shared_ptr<CaptureSession> CaptureSession::make() { return make(nullptr); }

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
  if (!input || !input->device() || input->device()->sessionRefusesInput()) return false;
  // Comparing devices as well as input objects stops a second input made from the same device.
  return std::none_of(inputs_.begin(), inputs_.end(),
                      [&](const auto& in) { return in == input || in->device() == input->device(); });
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  if (!canAddInput(input)) {
    PLX_LOG_WARN("capture session: input refused");
    return;
  }
  inputs_.push_back(input);
  if (input->device()->hasMediaType(CaptureMediaType::Video)) {
    // With the old camera's picture gone, currentFrame() falls back to the files of the device,
    // and clearing the loop flag lets the looped picture now due be delivered again.
    lastFrame_.reset();
    loopShown_ = false;
  }
  rebuildConnections();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  std::erase(inputs_, input);
  rebuildConnections();
}

// An output belongs to one live session at a time. Once that session is destroyed its weak
// reference expires, and the output can be added elsewhere.
bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  return output && std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end() &&
         output->session_.expired();
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
  if (!canAddOutput(output)) {
    PLX_LOG_WARN("capture session: output refused");
    return;
  }
  output->session_ = weak_from_this();
  outputs_.push_back(output);
  rebuildConnections();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  if (!output || std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end()) return;
  std::erase(outputs_, output);
  output->session_.reset();
  output->connections_.clear();
}

void CaptureSession::commitConfiguration() {
  if (configuring_ == 0) return;
  // Blocks nest and only the outermost commit counts: begin, begin, commit, commit adds one.
  if (--configuring_ == 0) ++commits_;
}

// Rebuilds each output's list with video before audio, dropping types that no input offers any
// more. Existing connection objects are reused, not replaced, because a still capture accepts a
// connection by identity and a caller may be holding one. The front() is valid because each
// connection made here has exactly one type.
void CaptureSession::rebuildConnections() {
  for (auto& output : outputs_) {
    // A connection keeps its orientation while its media type stays.
    std::vector<std::shared_ptr<CaptureConnection>> next;
    for (CaptureMediaType type : {CaptureMediaType::Video, CaptureMediaType::Audio}) {
      const bool present = std::any_of(inputs_.begin(), inputs_.end(),
                                       [&](const auto& in) { return in->device()->hasMediaType(type); }) ||
                           (type == CaptureMediaType::Video && input_);
      if (!present) continue;
      auto it = std::find_if(output->connections_.begin(), output->connections_.end(),
                             [&](const auto& c) { return c->inputPortMediaTypes.front() == type; });
      if (it != output->connections_.end()) {
        next.push_back(*it);
      } else {
        auto c = std::make_shared<CaptureConnection>();
        c->inputPortMediaTypes = {type};
        c->supportsVideoOrientation = type == CaptureMediaType::Video;
        next.push_back(c);
      }
    }
    output->connections_ = std::move(next);
  }
}

std::shared_ptr<CaptureDevice> CaptureSession::videoDevice() const {
  for (const auto& in : inputs_)
    if (in->device()->hasMediaType(CaptureMediaType::Video)) return in->device();
  return input_;
}

std::optional<VideoFrame> CaptureSession::currentFrame() const {
  if (lastFrame_) return lastFrame_;
  auto device = videoDevice();
  if (!device) return std::nullopt;
  for (const auto& file : device->frameFiles()) {
    VideoFrame frame;
    // A file that does not decode is passed over, so the result is the first readable picture.
    if (frameFromPictureFile(file, frame)) return frame;
  }
  return std::nullopt;
}

namespace capture_session {
struct CaptureScript {
  std::mutex mutex;
  bool failNext = false;
  std::optional<base::Error> error;
};
CaptureScript& captureScript() {
  static CaptureScript s;
  return s;
}
base::Queue& captureQueue() {
  static auto queue = base::SerialQueue::make("com.parlix.capture.still");
  return *queue;
}
}  // namespace capture_session

void CaptureStillImageOutput::failNextCaptureForTesting(std::optional<base::Error> error) {
  std::lock_guard lock(capture_session::captureScript().mutex);
  capture_session::captureScript().failNext = true;
  capture_session::captureScript().error = std::move(error);
}

// Picture and error are settled during the call, so later frames or a stop do not change the
// result; only the completion runs later, on the capture queue. A scripted failure skips the
// checks, which is how a completion can receive neither frame nor error.
void CaptureStillImageOutput::captureStillImageAsynchronously(const std::shared_ptr<CaptureConnection>& connection,
                                                              Completion completion) {
  std::optional<VideoFrame> frame;
  std::optional<base::Error> error;
  bool scriptedFailure = false;
  {
    std::lock_guard lock(capture_session::captureScript().mutex);
    if (capture_session::captureScript().failNext) {
      scriptedFailure = true;
      error = capture_session::captureScript().error;
      // Cleared as it is taken, so one request fails one capture.
      capture_session::captureScript().failNext = false;
      capture_session::captureScript().error.reset();
    }
  }
  auto session = session_.lock();
  if (!scriptedFailure) {
    const bool connected = connection && std::find(connections_.begin(), connections_.end(), connection) !=
                                             connections_.end();
    if (!session || !connected) {
      error = detail::captureError(-11803, "无法拍照", "相机没有连接");
    } else if (!session->isRunning()) {
      error = detail::captureError(-11803, "无法拍照", "相机还没有打开");
    } else if (!(frame = session->currentFrame())) {
      error = detail::captureError(-11800, "无法拍照", "相机没有画面");
    }
  }
  capture_session::captureQueue().async([completion = std::move(completion), frame = std::move(frame), error = std::move(error)] {
    if (completion) completion(frame, error);
  });
}

void CaptureVideoDataOutput::setSampleBufferHandler(FrameHandler handler, std::shared_ptr<base::Queue> queue) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  queue_ = std::move(queue);
}

bool CaptureVideoDataOutput::alwaysDiscardsLateVideoFrames() const {
  std::lock_guard lock(mutex_);
  return discardsLate_;
}

void CaptureVideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discard) {
  std::lock_guard lock(mutex_);
  discardsLate_ = discard;
}

uint32_t CaptureVideoDataOutput::pixelFormat() const {
  std::lock_guard lock(mutex_);
  return pixelFormat_;
}

void CaptureVideoDataOutput::setPixelFormat(uint32_t format) {
  std::lock_guard lock(mutex_);
  pixelFormat_ = format;
}

int CaptureVideoDataOutput::droppedFrameCount() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// Handler and queue are copied under the lock and used outside it, so a handler being replaced
// meanwhile does not affect this frame. With discarding on, frames 1, 2, 3 arriving before the
// queue runs post 1 and count 2 as dropped.
void CaptureVideoDataOutput::didOutputFrame(const VideoFrame& frame) {
  FrameHandler handler;
  std::shared_ptr<base::Queue> queue;
  {
    std::lock_guard lock(mutex_);
    if (!handler_ || !queue_) return;
    if (discardsLate_ && inFlight_) {
      ++dropped_;
      return;
    }
    inFlight_ = true;
    handler = handler_;
    queue = queue_;
  }
  // The output lives with its session; a frame after it is gone is not handed on.
  std::weak_ptr<CaptureVideoDataOutput> weak = weak_from_this();
  queue->async([weak, handler = std::move(handler), frame] {
    // Runs without the mutex, so the handler may call this output's setters. The flag is cleared
    // only afterwards, so a frame arriving during the handler still counts as late.
    handler(frame);
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      self->inFlight_ = false;
    }
  });
}

CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::startRunning() {
  if (running_ || !videoDevice()) return;
  running_ = true;
  startedAt_ = base::Clock::uptime();
  loopShown_ = false;
  {
    std::lock_guard lock(camera().mutex);
    ++camera().running;
  }
  std::weak_ptr<CaptureSession> weak = weak_from_this();
  // The session owns the timer, so a strong capture here would form a cycle and the destructor
  // would not run.
  timer_ = base::Timer::scheduled(kFrameInterval, true, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->deliverNext();
  });
}

void CaptureSession::stopRunning() {
  // Makes repeated stops harmless to the shared count, including the one from the destructor.
  if (!running_) return;
  running_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  std::lock_guard lock(camera().mutex);
  --camera().running;
}

uint64_t CaptureSession::addFrameObserver(FrameHandler observer) {
  if (!observer) return 0;
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void CaptureSession::removeFrameObserver(uint64_t token) {
  std::erase_if(observers_, [token](const auto& o) { return o.first == token; });
}

int CaptureSession::runningCountForTesting() {
  std::lock_guard lock(camera().mutex);
  return camera().running;
}

// The camera mutex covers only the choice of a file. Decoding and callbacks come after it is
// released: a handler that calls stopRunning() takes the same non-recursive mutex and would
// deadlock.
void CaptureSession::deliverNext() {
  if (!running_) return;
  std::string path;
  {
    std::lock_guard lock(camera().mutex);
    auto& cam = camera();
    if (!cam.files.empty()) {
      path = std::move(cam.files.front());
      cam.files.pop_front();
    } else if (!cam.looped.empty()) {
      // The picture follows from elapsed time, not from a tick count. With three pictures of 2 s
      // each, 5 s gives 2.5, so index 2, and 6.1 s gives 3, which wraps to 0.
      const double shown = std::max(0.0, base::Clock::uptime() - startedAt_);
      const auto index = std::size_t(shown / CaptureDevice::kLoopedPictureSeconds) % cam.looped.size();
      // The picture up now was handed on already.
      if (loopShown_ && index == loopIndex_) return;
      loopIndex_ = index;
      loopShown_ = true;
      path = cam.looped[index];
    } else {
      return;
    }
  }
  VideoFrame frame;
  if (!frameFromPictureFile(path, frame)) {
    PLX_LOG_WARN("camera picture does not decode: {}", path);
    return;
  }
  // Stored before the callbacks, so one that asks for currentFrame() gets this very frame.
  lastFrame_ = frame;
  // The handler may stop this session.
  auto keep = shared_from_this();
  for (auto output : outputs_) output->didOutputFrame(frame);
  for (auto observer : observers_) observer.second(frame);
  if (handler_) handler_(frame);
}

}  // namespace parlix::av
