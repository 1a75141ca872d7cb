/*
 * Drives sessions and outputs with a controlled clock and small generated PNGs. Most checks tell
 * pictures apart by their width, so a list of widths shows which frames arrived and in what order.
 * Advancing the clock fires the session's ticks, while running until idle lets posted handlers and
 * completions finish. The last test covers the device's presets and zoom and needs no session
 * object.
 */
#include "platform/av/CaptureSession.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "platform/av/test/CameraFixtures.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::av {
namespace capture_session_test {

class CaptureSessionTest : public ::testing::Test {
 protected:
  // Queued files, looped files and devices are shared between tests, so each starts and ends with
  // a reset.
  CaptureSessionTest() { CaptureDevice::resetForTesting(); }
  ~CaptureSessionTest() override { CaptureDevice::resetForTesting(); }

  // A PNG of `width` x 8 pixels in one opaque colour.
  std::string picture(int width, int r, int g, int b) {
    const std::string path = sandbox.root() + "/p" + std::to_string(++count) + ".png";
    EXPECT_TRUE(test::writeSolidPng(path, width, 8, r, g, b));
    return path;
  }

  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  int count = 0;
};

TEST_F(CaptureSessionTest, QueuedPicturesArriveAsBgraFramesOnePerIntervalWhileRunning) {
  auto session = CaptureSession::make(CaptureDevice::defaultVideoDevice());
  std::vector<VideoFrame> frames;
  session->setFrameHandler([&](const VideoFrame& f) { frames.push_back(f); });
  CaptureDevice::queueFrameFile(picture(10, 10, 20, 30));
  const std::string broken = sandbox.root() + "/broken.png";
  ASSERT_TRUE(base::file::writeAtomically(broken, std::string("not a picture")));
  CaptureDevice::queueFrameFile(broken);
  CaptureDevice::queueFrameFile(picture(12, 200, 100, 0));

  env.advance(1);
  EXPECT_TRUE(frames.empty()) << "nothing arrives before the session runs";
  EXPECT_EQ(CaptureDevice::queuedFrameCount(), 3u);

  session->startRunning();
  // Stops halfway between the first and second tick, so exactly one picture has been taken. Its
  // rows are 10 * 4 = 40 bytes.
  env.advance(CaptureSession::kFrameInterval * 1.5);
  ASSERT_EQ(frames.size(), 1u) << "one picture per interval";
  EXPECT_EQ(frames[0].width, 10);
  EXPECT_EQ(frames[0].height, 8);
  EXPECT_EQ(frames[0].bytesPerRow, 40);
  EXPECT_EQ(std::vector<uint8_t>(frames[0].pixels.begin(), frames[0].pixels.begin() + 4),
            (std::vector<uint8_t>{30, 20, 10, 255}))
      << "blue, green, red, alpha";
  // The ticks at 2 and 3 intervals fall in this step. The broken file uses up the first of them
  // without a frame, so two intervals bring only one more.
  env.advance(CaptureSession::kFrameInterval * 2);  // the broken one, then the next
  ASSERT_EQ(frames.size(), 2u) << "a picture that does not decode is skipped";
  EXPECT_EQ(frames[1].width, 12);

  CaptureDevice::queueFrameFile(picture(14, 0, 0, 0));
  session->stopRunning();
  env.advance(1);
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_EQ(CaptureDevice::queuedFrameCount(), 1u) << "kept for the next session";
  EXPECT_EQ(CaptureSession::runningCountForTesting(), 0);
}

// The looped pictures: each once as it comes up, in turn and over again,
// a queued picture before them; a still picture is the one up now, and a
// camera with no files of its own names them as its pictures.
TEST_F(CaptureSessionTest, LoopedPicturesShowInTurnWhileNothingIsQueued) {
  const std::vector<std::string> looped = {picture(20, 1, 0, 0), picture(22, 2, 0, 0), picture(24, 3, 0, 0)};
  CaptureDevice::setLoopedFrameFiles(looped);
  auto back = CaptureDevice::defaultVideoDevice();
  EXPECT_EQ(back->frameFiles(), looped);
  auto session = CaptureSession::make();
  session->addInput(CaptureDeviceInput::deviceInputWithDevice(back, nullptr));
  auto still = std::make_shared<CaptureStillImageOutput>();
  session->addOutput(still);
  std::vector<int> widths;
  session->setFrameHandler([&](const VideoFrame& f) { widths.push_back(f.width); });
  // No frame has been delivered yet, so this one is decoded straight from the first file the
  // device names.
  ASSERT_EQ(session->currentFrame().value_or(VideoFrame{}).width, 20) << "the first is its picture before it runs";

  // Ticks come every frame interval; the pictures change every two seconds.
  static_assert(CaptureDevice::kLoopedPictureSeconds == 2);
  session->startRunning();
  // The first tick comes at about 0.067 s, within this step. Later ticks find index 0 already
  // shown and deliver nothing.
  env.advance(0.1);
  EXPECT_EQ(widths, (std::vector<int>{20})) << "the first at once, and once";
  env.advance(1.8);  // 1.9 s
  EXPECT_EQ(widths, (std::vector<int>{20}));
  CaptureDevice::queueFrameFile(picture(30, 9, 9, 9));
  // Time moves from 1.9 s to about 1.967 s, and the tick at 29 / 15 = 1.933 s takes the queued
  // picture. The loop's position is left alone, so picture 20 is not repeated after it.
  env.advance(CaptureSession::kFrameInterval);
  EXPECT_EQ(widths, (std::vector<int>{20, 30})) << "a queued picture goes first";
  env.advance(0.2);  // past 2 s
  EXPECT_EQ(widths, (std::vector<int>{20, 30, 22}));
  // The clock reaches about 6.17 s: index 2 comes up at 4 s, and at 6 s the index 3 wraps to 0.
  env.advance(4);  // past 6 s
  EXPECT_EQ(widths, (std::vector<int>{20, 30, 22, 24, 20})) << "over again";

  std::optional<VideoFrame> shot;
  // The connection exists because the session already had a video input when the output was added.
  // The completion runs on the capture queue, so `shot` is filled only by the run below.
  still->captureStillImageAsynchronously(still->connections().front(),
                                         [&](const auto& frame, const auto&) { shot = frame; });
  env.runUntilIdle();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 20) << "the picture up now";

  // A camera's own files stay its own.
  back->setFrameFiles({looped[2]});
  EXPECT_EQ(back->frameFiles(), std::vector<std::string>{looped[2]});
  session->stopRunning();
  CaptureDevice::resetForTesting();
  EXPECT_TRUE(CaptureDevice::loopedFrameFiles().empty());
}

TEST_F(CaptureSessionTest, WithoutACameraThereIsNoDevice) {
  EXPECT_TRUE(CaptureDevice::defaultVideoDevice());
  CaptureDevice::setCameraAvailable(false);
  EXPECT_FALSE(CaptureDevice::defaultVideoDevice());
  auto session = CaptureSession::make(nullptr);
  // With neither an input nor a device of its own, the session returns before it makes a timer or
  // raises the running count.
  session->startRunning();
  EXPECT_FALSE(session->isRunning());
}

// A frame handed while the one before still waits for its handler is
// dropped when late frames are discarded; kept otherwise.
TEST_F(CaptureSessionTest, AVideoDataOutputDropsFramesThatComeWhileOneIsPending) {
  for (const bool discard : {true, false}) {
    SCOPED_TRACE(discard ? "discarding late frames" : "keeping late frames");
    // Frames are handed to the output directly, so no session or clock takes part. It must be
    // owned by a shared_ptr, or the weak reference it takes would be empty and the pending flag
    // would stay set.
    auto output = std::make_shared<CaptureVideoDataOutput>();
    EXPECT_TRUE(output->alwaysDiscardsLateVideoFrames()) << "the default";
    output->setAlwaysDiscardsLateVideoFrames(discard);
    std::vector<int> widths;
    output->setSampleBufferHandler([&](const VideoFrame& f) { widths.push_back(f.width); },
                                   base::MainQueue::sharedPtr());
    // With discarding on, frame 1 is posted and marks the output busy, so 2 and 3 are dropped.
    // Running the queue clears the mark, which is why frame 4 gets through.
    for (int width : {1, 2, 3}) output->didOutputFrame(VideoFrame{.width = width});
    EXPECT_TRUE(widths.empty()) << "frames arrive on the handler's queue, later";
    env.runUntilIdle();
    output->didOutputFrame(VideoFrame{.width = 4});
    env.runUntilIdle();
    EXPECT_EQ(widths, discard ? std::vector<int>({1, 4}) : std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(output->droppedFrameCount(), discard ? 2 : 0);
  }
}

// Each case asks for the same zoom twice, first without the configuration lock and then with it.
// Under the lock the factor is held between 1 and the camera's maximum: 1.5 becomes 1.2 when that
// is the limit, and 0.5 becomes 1. A camera that offers no zoom stays at 1 even with a maximum of
// 4. An empty preset list stands for every preset, as the first case shows.
TEST_F(CaptureSessionTest, PresetsAndZoomFollowWhatTheCameraCanDo) {
  const struct {
    const char* what;
    std::vector<std::string> presets;
    bool offersZoom;
    double maxZoom;
    double asked;
    bool iFrame;     // the camera gives iFrame960x540
    double zoomed;   // the factor after asking, under the lock
  } cases[] = {
      {"every preset, zoom to 4", {}, true, 4, 1.5, true, 1.5},
      {"medium only, zoom to 1.2", {"Medium"}, true, 1.2, 1.5, false, 1.2},
      {"below 1 stays 1", {"Medium", "iFrame960x540"}, true, 3, 0.5, true, 1},
      {"no zoom offered", {"High"}, false, 4, 1.5, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureDeviceSpec spec = CaptureDeviceSpec::backCamera();
    spec.presets = c.presets;
    spec.offersVideoZoom = c.offersZoom;
    spec.videoMaxZoomFactor = c.maxZoom;
    CaptureDevice::setDevicesForTesting({spec});
    auto device = CaptureDevice::defaultVideoDevice();
    EXPECT_EQ(device->supportsSessionPreset(CaptureSession::kPresetiFrame960x540), c.iFrame);
    EXPECT_EQ(device->offersVideoZoomFactor(), c.offersZoom);
    device->setVideoZoomFactor(c.asked);
    EXPECT_EQ(device->videoZoomFactor(), 1) << "ignored without the lock";
    ASSERT_TRUE(device->lockForConfiguration(nullptr));
    device->setVideoZoomFactor(c.asked);
    device->unlockForConfiguration();
    // Read after unlocking: the factor set under the lock remains in force.
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), c.zoomed);
  }
}

}  // namespace
}  // namespace parlix::av
