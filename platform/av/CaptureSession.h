#pragma once
// The camera: a capture session whose frames are pictures a test (or a
// person, through the device view) queues as files. A running session takes
// one queued picture per frame interval, turns it into a 32-bit BGRA frame
// and hands it to its frame handler on the main queue. A queue that runs dry
// delivers nothing until the next picture is queued, except the looped
// pictures (CaptureDevice::setLoopedFrameFiles): each of them once as it
// comes up. Frames that arrive while the session is stopped stay queued.
//
// A session has inputs (made of devices) and outputs, each added only when
// the session can take it; changes may be grouped in a configuration block.
// A still-image output hands over the session's current picture (the last
// frame, else the first picture file of its camera) on its capture queue.
//
// Main thread, except the still-image completion (capture queue).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/av/CaptureDevice.h"
#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix::base {
class Queue;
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

class CaptureSession;

// A way from an input to an output, by the media types of its input ports.
struct CaptureConnection {
  std::vector<CaptureMediaType> inputPortMediaTypes;
  bool supportsVideoOrientation = true;
  // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
  int videoOrientation = 1;
};

class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
  // One connection per media type of the session's inputs, once added.
  std::vector<std::shared_ptr<CaptureConnection>> connections() const { return connections_; }
  // Each frame the running session delivers, on the main queue.
  virtual void didOutputFrame(const VideoFrame& frame) {}

 protected:
  friend class CaptureSession;
  std::weak_ptr<CaptureSession> session_;
  std::vector<std::shared_ptr<CaptureConnection>> connections_;
};

class CaptureStillImageOutput : public CaptureOutput {
 public:
  static constexpr std::string_view kCodecJPEG = "jpeg";
  // Either a frame or an error; a scripted failure may give neither.
  using Completion = std::function<void(const std::optional<VideoFrame>& sampleBuffer,
                                        const std::optional<base::Error>& error)>;
  std::string codec = std::string(kCodecJPEG);
  void captureStillImageAsynchronously(const std::shared_ptr<CaptureConnection>& connection, Completion completion);
  // The next capture fails with `error`, or gives no buffer and no error.
  static void failNextCaptureForTesting(std::optional<base::Error> error);
};

// Hands each frame to its handler on the handler's queue. With late frames
// discarded, a frame that comes while the previous one is still waiting for
// or inside its handler is dropped, so a busy queue reads one frame at a time
// and never a backlog.
//
// Thread-safe: a camera may hand frames from any thread.
class CaptureVideoDataOutput : public CaptureOutput, public std::enable_shared_from_this<CaptureVideoDataOutput> {
 public:
  // The four-character code of 32-bit BGRA pixels.
  static constexpr uint32_t kPixelFormat32BGRA = 0x42475241;  // 'BGRA'
  using FrameHandler = std::function<void(const VideoFrame& frame)>;

  void setSampleBufferHandler(FrameHandler handler, std::shared_ptr<base::Queue> queue);
  bool alwaysDiscardsLateVideoFrames() const;
  void setAlwaysDiscardsLateVideoFrames(bool discard);
  uint32_t pixelFormat() const;
  void setPixelFormat(uint32_t format);
  void didOutputFrame(const VideoFrame& frame) override;
  int droppedFrameCount() const;

 private:
  mutable std::mutex mutex_;
  FrameHandler handler_;
  std::shared_ptr<base::Queue> queue_;
  bool discardsLate_ = true;
  uint32_t pixelFormat_ = kPixelFormat32BGRA;
  bool inFlight_ = false;
  int dropped_ = 0;
};

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
 public:
  static constexpr double kFrameInterval = 1.0 / 15;
  static constexpr std::string_view kPresetHigh = "High";
  static constexpr std::string_view kPresetPhoto = "Photo";
  static constexpr std::string_view kPresetMedium = "Medium";
  static constexpr std::string_view kPresetiFrame960x540 = "iFrame960x540";
  using FrameHandler = std::function<void(const VideoFrame& frame)>;

  // A session that shows `input` (the older form, no input objects).
  static std::shared_ptr<CaptureSession> make(std::shared_ptr<CaptureDevice> input);
  static std::shared_ptr<CaptureSession> make();
  ~CaptureSession();

  // Refused: no input, a device already in the session, or a device that
  // was told to be refused.
  bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
  void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
  void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
  const std::vector<std::shared_ptr<CaptureDeviceInput>>& inputs() const { return inputs_; }
  bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
  void addOutput(const std::shared_ptr<CaptureOutput>& output);
  void removeOutput(const std::shared_ptr<CaptureOutput>& output);
  const std::vector<std::shared_ptr<CaptureOutput>>& outputs() const { return outputs_; }
  void beginConfiguration() { ++configuring_; }
  void commitConfiguration();
  bool isConfiguring() const { return configuring_ > 0; }
  int commitCountForTesting() const { return commits_; }
  // The camera the session shows: its video input's device, else the device
  // it was made with.
  std::shared_ptr<CaptureDevice> videoDevice() const;
  // The last frame, else the camera's first picture file; nothing without.
  std::optional<VideoFrame> currentFrame() const;

  // The quality asked for; frames come from the camera's files as they are.
  std::string sessionPreset = std::string(kPresetHigh);

  // Called on the main queue with each frame while running.
  void setFrameHandler(FrameHandler handler) { handler_ = std::move(handler); }
  // Preview layers watch the frames beside the handler; 0 is no observer.
  uint64_t addFrameObserver(FrameHandler observer);
  void removeFrameObserver(uint64_t token);
  void startRunning();
  void stopRunning();
  bool isRunning() const { return running_; }
  // Sessions running in the process.
  static int runningCountForTesting();

 private:
  explicit CaptureSession(std::shared_ptr<CaptureDevice> input) : input_(std::move(input)) {}
  void deliverNext();
  void rebuildConnections();

  std::shared_ptr<CaptureDevice> input_;
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  std::optional<VideoFrame> lastFrame_;
  int configuring_ = 0;
  int commits_ = 0;
  FrameHandler handler_;
  std::vector<std::pair<uint64_t, FrameHandler>> observers_;
  uint64_t nextObserver_ = 1;
  std::shared_ptr<base::Timer> timer_;
  bool running_ = false;
  // When it started running, and which looped picture it showed last.
  double startedAt_ = 0;
  std::size_t loopIndex_ = 0;
  bool loopShown_ = false;
};

// A PNG picture file as a camera frame; false when it does not decode.
bool frameFromPictureFile(const std::string& path, VideoFrame& frame);

}  // namespace parlix::av
