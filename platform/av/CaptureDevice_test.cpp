// The camera stand-in's devices, inputs, configuration and still pictures.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/FileUtil.h"

#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/test/CameraFixtures.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::av {
namespace capture_device_test {

// Devices, looped files and authorisation are shared by the whole process, so they are reset
// before and after each test; otherwise one test's cameras would show up in the next. The
// destructor's body runs before the members are destroyed, so the sandbox still exists during the
// last reset.
class CaptureDeviceTest : public ::testing::Test {
 protected:
  CaptureDeviceTest() { CaptureDevice::resetForTesting(); }
  ~CaptureDeviceTest() override { CaptureDevice::resetForTesting(); }
  std::string png(int w, int h) {
    // The counter gives each picture its own file, f1.png, then f2.png, so a second call does not
    // overwrite the first.
    const std::string path = sandbox.root() + "/f" + std::to_string(++count) + ".png";
    EXPECT_TRUE(test::writeSolidPng(path, w, h, 25, 180, 75));
    return path;
  }
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  int count = 0;
};

TEST_F(CaptureDeviceTest, NoneOneOrTwoCamerasWithTheBackOneAsDefault) {
  struct Case {
    const char* what;
    std::vector<CaptureDeviceSpec> specs;
    size_t cameras;
    // Compared only when there is a default camera, so the value in the "none" case is a filler.
    CaptureDevicePosition defaultPosition;
  } cases[] = {
      {"none", {CaptureDeviceSpec::microphone()}, 0, CaptureDevicePosition::Unspecified},
      {"front only", {CaptureDeviceSpec::frontCamera()}, 1, CaptureDevicePosition::Front},
      {"front listed first", {CaptureDeviceSpec::frontCamera(), CaptureDeviceSpec::backCamera()}, 2,
       CaptureDevicePosition::Back},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureDevice::setDevicesForTesting(c.specs);
    EXPECT_EQ(CaptureDevice::devicesWithMediaType(CaptureMediaType::Video).size(), c.cameras);
    auto def = CaptureDevice::defaultVideoDevice();
    EXPECT_EQ(def != nullptr, c.cameras > 0);
    EXPECT_EQ(CaptureDevice::isCameraAvailable(), c.cameras > 0);
    if (def) EXPECT_EQ(def->position(), c.defaultPosition);
  }
  CaptureDevice::resetForTesting();
  EXPECT_EQ(CaptureDevice::devicesWithMediaType(CaptureMediaType::Audio).size(), 1u);
  // The back camera is still in the list after the reset; the switch alone hides it.
  CaptureDevice::setCameraAvailable(false);
  EXPECT_FALSE(CaptureDevice::defaultVideoDevice());
}

TEST_F(CaptureDeviceTest, SettingsNeedTheLockAndTheLockCanFail) {
  auto back = CaptureDevice::defaultVideoDevice();
  back->setFlashMode(2);
  EXPECT_EQ(back->flashMode(), 0) << "ignored without the lock";
  ASSERT_TRUE(back->lockForConfiguration(nullptr));
  back->setFlashMode(2);
  back->setFocusPointOfInterest({0.25, 0.75});
  back->unlockForConfiguration();
  // Reading needs no configuration lock, and the values outlast the unlock.
  EXPECT_EQ(back->flashMode(), 2);
  EXPECT_EQ(back->focusPointOfInterest(), (CapturePoint{0.25, 0.75}));

  auto spec = CaptureDeviceSpec::backCamera();
  spec.lockFails = true;
  // Replaces the listed devices, so the default camera must be fetched again; back still refers to
  // the earlier one.
  CaptureDevice::setDevicesForTesting({spec});
  base::Error error;
  EXPECT_FALSE(CaptureDevice::defaultVideoDevice()->lockForConfiguration(&error));
  EXPECT_EQ(error.domain, CaptureDevice::kLockErrorDomain);
  // backCamera lists modes 0, 1 and 2, so 3 is refused. Asking needs no lock, which this device
  // could not give.
  EXPECT_FALSE(CaptureDevice::defaultVideoDevice()->isFlashModeSupported(3));
}

TEST_F(CaptureDeviceTest, InputsAreAddedOnlyWhenTheSessionTakesThem) {
  auto front = CaptureDeviceSpec::frontCamera();
  front.sessionRefusesInput = true;
  auto broken = CaptureDeviceSpec::backCamera();
  broken.uniqueID = "broken";
  broken.inputFails = true;
  CaptureDevice::setDevicesForTesting({CaptureDeviceSpec::backCamera(), front, broken});
  // The broken camera also has the back position, so the sorted order differs from the order
  // given: back camera at 0, broken at 1, front at 2.
  auto devices = CaptureDevice::devicesWithMediaType(CaptureMediaType::Video);
  auto session = CaptureSession::make();
  auto back = CaptureDeviceInput::deviceInputWithDevice(devices[0], nullptr);
  ASSERT_TRUE(back);
  EXPECT_TRUE(session->canAddInput(back));
  session->addInput(back);
  EXPECT_FALSE(session->canAddInput(back)) << "the same device twice";
  // sessionRefusesInput plays no part in making the input. The input exists, and the refusal comes
  // from the session's canAddInput.
  auto frontInput = CaptureDeviceInput::deviceInputWithDevice(devices[2], nullptr);
  ASSERT_TRUE(frontInput);
  EXPECT_FALSE(session->canAddInput(frontInput));
  base::Error error;
  // inputFails stops things one step earlier: there is no input to offer to a session.
  EXPECT_FALSE(CaptureDeviceInput::deviceInputWithDevice(devices[1], &error));
  EXPECT_FALSE(error.description.empty());
  session->beginConfiguration();
  // The device has to be taken out first, since a session refuses one that it already has.
  session->removeInput(back);
  session->addInput(back);
  EXPECT_TRUE(session->isConfiguring());
  session->commitConfiguration();
  // The first addInput came before beginConfiguration and is not counted; the remove and add
  // inside the pair make one commit.
  EXPECT_EQ(session->commitCountForTesting(), 1);
  EXPECT_EQ(session->videoDevice(), devices[0]);
}

TEST_F(CaptureDeviceTest, StillPicturesComeFromTheCurrentFrameOrFailAsScripted) {
  auto back = CaptureDevice::defaultVideoDevice();
  // A camera's own files take precedence over the looped ones, so the frame's expected width is
  // this picture's 64.
  back->setFrameFiles({png(64, 48)});
  auto session = CaptureSession::make();
  session->addInput(CaptureDeviceInput::deviceInputWithDevice(back, nullptr));
  auto output = std::make_shared<CaptureStillImageOutput>();
  ASSERT_TRUE(session->canAddOutput(output));
  session->addOutput(output);
  ASSERT_EQ(output->connections().size(), 1u);
  auto connection = output->connections().front();
  EXPECT_EQ(connection->inputPortMediaTypes.front(), CaptureMediaType::Video);

  struct Result {
    std::optional<VideoFrame> frame;
    std::optional<base::Error> error;
    bool called = false;
  };
  auto capture = [&] {
    Result r;
    // The callback writes to r by reference, so it must have run before the lambda returns;
    // runUntilIdle below sees to that.
    output->captureStillImageAsynchronously(connection, [&](const auto& f, const auto& e) {
      r.frame = f;
      r.error = e;
      r.called = true;
    });
    EXPECT_FALSE(r.called) << "answers on the capture queue";
    env.runUntilIdle();
    EXPECT_TRUE(r.called);
    return r;
  };
  auto stopped = capture();
  EXPECT_TRUE(stopped.error) << "a stopped session takes nothing";
  session->startRunning();
  auto ok = capture();
  ASSERT_TRUE(ok.frame);
  EXPECT_EQ(ok.frame->width, 64);
  EXPECT_FALSE(ok.error);
  // The outcome is scripted for one capture, so it is set again before the next one that should
  // fail.
  CaptureStillImageOutput::failNextCaptureForTesting(base::Error::make("AVFoundationErrorDomain", -11800, "x"));
  auto failed = capture();
  EXPECT_FALSE(failed.frame);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code, -11800);
  // An empty optional still scripts a failure: the callback gets neither a frame nor an error, so
  // callers cannot take a missing error as success.
  CaptureStillImageOutput::failNextCaptureForTesting(std::nullopt);
  auto empty = capture();
  EXPECT_FALSE(empty.frame);
  EXPECT_FALSE(empty.error) << "no buffer and no error";
  session->stopRunning();
}

// A folder of camera pictures from the command line: its PNGs by name, no
// more than the bound; what is no PNG, does not decode or is too large a
// side is left out; a folder with none changes nothing.
TEST_F(CaptureDeviceTest, AFolderOfPicturesIsLoopedWithinItsBounds) {
  namespace fs = std::filesystem;
  const std::string folder = sandbox.root() + "/camera";
  // This folder's name passes the extension test, so it takes the regular-file test to leave it
  // out.
  fs::create_directories(folder + "/inner.png");
  auto put = [&](const std::string& name, int w, int h) {
    EXPECT_TRUE(test::writeSolidPng(folder + "/" + name, w, h, 10, 20, 30));
  };
  put("b.png", 8, 6);
  put("a.png", 6, 8);
  // One pixel over the limit on one side; the limit is on each side, not on the area.
  put("wide.png", int(4097), 1);
  // A real PNG inside, but left out by its name.
  put("c.PNG.txt", 4, 4);
  // The signature is right, but the file has only 8 + 8 = 16 bytes, short of the 24 that pngSize
  // needs.
  ASSERT_TRUE(base::file::writeAtomically(folder + "/broken.png", std::string("\x89PNG\r\n\x1a\n not one")));
  const std::string dark = sandbox.root() + "/empty";
  fs::create_directories(dark);
  EXPECT_EQ(CaptureDevice::loopFramesOfFolder(dark), 0u);
  EXPECT_EQ(CaptureDevice::loopFramesOfFolder(sandbox.root() + "/missing"), 0u);
  EXPECT_TRUE(CaptureDevice::loopedFrameFiles().empty());

  EXPECT_EQ(CaptureDevice::loopFramesOfFolder(folder), 2u);
  // b.png was written first, so this order shows that the pictures are sorted by name.
  EXPECT_EQ(CaptureDevice::loopedFrameFiles(), (std::vector<std::string>{folder + "/a.png", folder + "/b.png"}));
  EXPECT_EQ(CaptureDevice::loopFramesOfFolder(dark), 0u);
  EXPECT_EQ(CaptureDevice::loopedFrameFiles().size(), 2u) << "kept";

  // Starting at 100 keeps every number at three digits, so name order is number order. Of the 19
  // new files 14 are taken, many100 to many113, after a.png and b.png. broken.png and inner.png
  // come before them in name order but use up no place.
  for (std::size_t i = 0; i < CaptureDevice::kMaxLoopedPictures + 3; ++i) put("many" + std::to_string(100 + i) + ".png", 2, 2);
  EXPECT_EQ(CaptureDevice::loopFramesOfFolder(folder), CaptureDevice::kMaxLoopedPictures);
  // Without files of its own, the camera's port takes its size from the first.
  auto input = CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::defaultVideoDevice(), nullptr);
  ASSERT_TRUE(input->ports().front().cleanAperture);
  // a.png is first by name; its 6 by 8 pixels are turned to landscape.
  EXPECT_EQ(*input->ports().front().cleanAperture, (CleanAperture{8, 6}));
}

TEST_F(CaptureDeviceTest, ConnectingAndDisconnectingPostTheDevice) {
  std::vector<std::pair<std::string, std::string>> seen;
  auto& center = base::NotificationCenter::defaultCenter();
  auto record = [&](const base::Notification& n) {
    // std::any_cast needs the exact stored type and throws on any other, so this also checks that
    // the object is a shared_ptr to the device.
    auto device = std::any_cast<std::shared_ptr<CaptureDevice>>(n.object);
    seen.emplace_back(n.name, device->uniqueID());
  };
  auto t1 = center.addObserver(std::string(CaptureDevice::kWasConnectedNotification), nullptr, record);
  auto t2 = center.addObserver(std::string(CaptureDevice::kWasDisconnectedNotification), nullptr, record);
  CaptureDevice::connectDeviceForTesting(CaptureDeviceSpec::frontCamera());
  // The default back camera and the new front one.
  EXPECT_EQ(CaptureDevice::devicesWithMediaType(CaptureMediaType::Video).size(), 2u);
  CaptureDevice::disconnectDeviceForTesting("front-camera");
  CaptureDevice::disconnectDeviceForTesting("no-such-device");
  // The observers write to seen by reference, so they must be gone before it is destroyed.
  center.removeObserver(t1);
  center.removeObserver(t2);
  // Disconnecting the unknown ID posted nothing, or there would be three.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"AVCaptureDeviceWasConnectedNotification", "front-camera"}));
  EXPECT_EQ(seen[1].first, "AVCaptureDeviceWasDisconnectedNotification");
}

}  // namespace capture_device_test
}  // namespace parlix::av
