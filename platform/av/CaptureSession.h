#pragma once
// The camera: a capture session whose frames are pictures a test (or a
// person, through the device view) queues as files. A running session takes
// one queued picture per frame interval, turns it into a 32-bit BGRA frame
// and hands it to its frame handler on the main queue. A queue that runs dry
// delivers nothing until the next picture is queued. Frames that arrive
// while the session is stopped stay queued.
//
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/av/CaptureDevice.h"
#include "platform/base/Data.h"

namespace parlix::base {
class Timer;
}

namespace parlix::av {

// One camera frame: rows of BGRA pixels (blue first, alpha last).
struct VideoFrame {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  base::Data pixels;
};

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
 public:
  static constexpr double kFrameInterval = 1.0 / 15;
  using FrameHandler = std::function<void(const VideoFrame& frame)>;

  static std::shared_ptr<CaptureSession> make(std::shared_ptr<CaptureDevice> input);
  ~CaptureSession();

  // Called on the main queue with each frame while running.
  void setFrameHandler(FrameHandler handler) { handler_ = std::move(handler); }
  void startRunning();
  void stopRunning();
  bool isRunning() const { return running_; }
  // Sessions running in the process.
  static int runningCountForTesting();

 private:
  explicit CaptureSession(std::shared_ptr<CaptureDevice> input) : input_(std::move(input)) {}
  void deliverNext();

  std::shared_ptr<CaptureDevice> input_;
  FrameHandler handler_;
  std::shared_ptr<base::Timer> timer_;
  bool running_ = false;
};

// A PNG picture file as a camera frame; false when it does not decode.
bool frameFromPictureFile(const std::string& path, VideoFrame& frame);

}  // namespace parlix::av
