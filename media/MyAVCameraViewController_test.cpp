// The whisper camera as a person uses it: the stored flash mode and its
// items, a shot cut to the camera area and handed to the composer, the
// sent whisper reaching the opener after both screens close, the one-shot
// guard, tap to focus, and the rules for points, crops and album sizes.

#include <gtest/gtest.h>

#include "Engine/Model/test/FakeEngineAccess.h"
#include "data/KRSettingConfig.h"
#include "data/test/MsgManagerTestSupport.h"
#include "media/HNAssetPickerController.h"
#include "media/MyAVCameraViewController.h"
#include "media/PreviewScreenViewController.h"
#include "platform/av/CaptureDevice.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace my_av_camera_view_controller_test {

using Json = nlohmann::json;
using Camera = MyAVCameraViewController;
using Gravity = MyAVCameraViewController::Gravity;

// Checks that the items run opposite to the modes, and that a stored number outside 0 to 2 goes to
// the nearer end: 5 becomes 2 and -1 becomes 0.
TEST(MyAVCameraViewControllerRulesTest, FlashItemsAndStoredModes) {
  EXPECT_EQ(Camera::flashModeForItem(0), 2) << "自动";
  EXPECT_EQ(Camera::flashModeForItem(1), 1) << "打开";
  EXPECT_EQ(Camera::flashModeForItem(2), 0) << "关闭";
  struct Case {
    int stored, mode;
  } cases[] = {{5, 2}, {-1, 0}, {0, 0}, {1, 1}, {2, 2}};
  for (const auto& c : cases) EXPECT_EQ(Camera::clampedFlashMode(c.stored), c.mode) << c.stored;
}

// Runs each gravity through the same 320x480 area, with expected values written as the arithmetic
// they come from, so a failing case shows which step differs.
TEST(MyAVCameraViewControllerRulesTest, PointsOfInterestForEachGravity) {
  const ui::Size area{320, 480};
  const ui::Size aperture{640, 480};  // aperture ratio 0.75; view ratio 0.667
  struct Case {
    const char* what;
    ui::Point point;
    Gravity gravity;
    std::optional<ui::Size> aperture;
    ui::Point result;
  } cases[] = {
      {"resize", {80, 120}, Gravity::Resize, std::nullopt, {0.25, 0.75}},
      {"no video port", {80, 120}, Gravity::AspectFill, std::nullopt, {0.5, 0.5}},
      // Aspect, view narrower than the aperture: bars above and below.
      {"aspect inside", {80, 240}, Gravity::Aspect, aperture, {(240 - (480 - 320 / 0.75) / 2) / (320 / 0.75), 0.75}},
      {"aspect on a bar", {80, 10}, Gravity::Aspect, aperture, {0.5, 0.5}},
      // Aspect fill, view narrower than the aperture: the sides are cut (x2 = 360).
      {"fill", {80, 120}, Gravity::AspectFill, aperture, {0.25, 1 - 100.0 / 360}},
      // Aspect fill, view wider than the aperture: top and bottom are cut (y2 = 640).
      {"fill wide", {80, 120}, Gravity::AspectFill, ui::Size{640, 320}, {200.0 / 640, 0.75}},
  };
  // The tolerance only absorbs rounding, since several expected values are fractions such as
  // 100/360 with no exact binary form.
  for (const auto& c : cases) {
    const ui::Point p = Camera::pointOfInterest(c.point, area, c.gravity, c.aperture);
    EXPECT_NEAR(p.x, c.result.x, 1e-9) << c.what;
    EXPECT_NEAR(p.y, c.result.y, 1e-9) << c.what;
  }
}

// Covers both size rules: cropToArea for shots, including the cases that must return the very same
// object, and albumScaledSize for picks.
TEST(MyAVCameraViewControllerRulesTest, CropsAndAlbumSizes) {
  auto photo = ui::Image::withColor(ui::Color::rgba(0.9, 0.5, 0.1), {2448, 3264});
  // The photo's ratio of 0.75 is wider than the area's 0.667, so it must really be redrawn and
  // trimmed at the sides.
  auto cut = Camera::cropToArea(photo, {320, 480});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), (ui::Size{320, 480}));
  EXPECT_EQ(cut->scale(), 1);
  auto same = ui::Image::withColor(ui::Color::rgba(0.9, 0.5, 0.1), {640, 960});
  // Compares pointers, not pixels: matching proportions must not cost a redraw.
  EXPECT_EQ(Camera::cropToArea(same, {320, 480}), same) << "same proportions";
  // 1501x1000 is off the turned ratio by 0.001, inside the limit of 0.003, so it too comes back
  // untouched.
  auto inverse = ui::Image::withColor(ui::Color::rgba(0.9, 0.5, 0.1), {1501, 1000});
  EXPECT_EQ(Camera::cropToArea(inverse, {320, 480}), inverse) << "the inverse within 0.003";
  // A ratio of 2 is too far from 1.5 to pass, so it is cut, and to the area turned on its side.
  auto wide = ui::Image::withColor(ui::Color::rgba(0.9, 0.5, 0.1), {2000, 1000});
  EXPECT_EQ(Camera::cropToArea(wide, {320, 480})->size(), (ui::Size{480, 320}));

  // The rows take one branch each: tall and limited by the height, wide and limited by the width,
  // narrow enough to be left alone, and 1000x800, which k = 0.64 brings to 640x512.
  struct Case {
    ui::Size picture;
    double screenHeight;
    ui::Size result;
  } cases[] = {{{1000, 3000}, 480, {320, 960}},
               {{2000, 1000}, 480, {640, 320}},
               {{600, 3000}, 480, {600, 3000}},
               {{1000, 800}, 568, {640, 512}}};
  for (const auto& c : cases) {
    EXPECT_EQ(Camera::albumScaledSize(c.picture, c.screenHeight), c.result) << c.picture.width;
  }
}

// Gives each test a signed-in account, two simulated cameras and a window whose root screen
// presents the camera. A test changes the back camera's spec, installs it again and then calls
// open(); the callback set there records what the opener would receive.
class MyAVCameraViewControllerTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    // The base class comes first, because sandboxFile needs its engine for the account folder.
    LoggedInMsgManagerTest::SetUp();
    uitest::UIDriver::resetUIState();
    // Devices left over from an earlier test would change the number of cameras and with it the
    // buttons.
    av::CaptureDevice::resetForTesting();
    back = av::CaptureDeviceSpec::backCamera();
    frame = sandboxFile("frame.png");
    ASSERT_TRUE(base::file::writeAtomically(
        frame, ui::Image::withColor(ui::Color::rgba(0.3, 0.6, 0.4), {480, 640})->pngData()));
    // The frame file is what the simulated camera films; the test with a failing shot empties this
    // list.
    back.frameFiles = {frame};
    back.hasFlash = true;
    back.flashModes = {0, 1, 2};
    // Two cameras, so that the switch button is enabled; tests about one camera install their own
    // list.
    av::CaptureDevice::setDevicesForTesting({back, av::CaptureDeviceSpec::frontCamera()});
    opener = std::make_shared<ui::ViewController>();
    window = ui::Window::make();
    window->setRootViewController(opener);
    window->makeKeyAndVisible();
    driver.settle();
  }
  void TearDown() override {
    // The camera is closed and released before the queue is drained, so blocks still waiting find
    // their weak reference empty. The devices are reset after that, and the base class, which owns
    // the account, goes last.
    if (camera) camera->dismissViewController(false);
    camera.reset();
    env_.runUntilIdle();
    window.reset();
    av::CaptureDevice::resetForTesting();
    LoggedInMsgManagerTest::TearDown();
  }
  std::string sandboxFile(const std::string& name) {
    return engine_->getCurrentAccoutDocDirectory() + "/" + name;
  }
  // Presents the camera as its opener would, after the test has set up devices and settings, since
  // the screen reads both while it opens.
  void open() {
    camera = std::make_shared<Camera>();
    // Without a user or group previewImage would return before making a composer.
    camera->userID = "20002";
    camera->sendWhisperMsgCallBack = [this](const std::shared_ptr<ui::Image>& picture, const Json& body) {
      sentPicture = picture;
      sentBody = body;
      // Looked up inside the callback, because the order matters: by the time the whisper arrives
      // the opener must have nothing presented over it.
      allClosed = opener->presentedViewController() == nullptr;
    };
    opener->presentViewController(camera, true);
    driver.settle();
  }

  // Kept as a member so that a test can alter it, but a change counts only after
  // setDevicesForTesting has been called again.
  av::CaptureDeviceSpec back;
  std::string frame;
  std::shared_ptr<ui::ViewController> opener;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Camera> camera;
  std::shared_ptr<ui::Image> sentPicture;
  Json sentBody;
  bool allClosed = false;
  uitest::UIDriver driver{env_};
};

// Follows one shot from the stored flash mode to the sent whisper, including the press that must
// be ignored.
TEST_F(MyAVCameraViewControllerTest, AShotIsCutToTheCameraAreaAndSentThroughTheComposer) {
  test::ScopedEngineAccess access;  // nothing configured: the built-in show time
  // Stored before open(), as viewDidLoad reads the mode once. 0 also differs from the field's
  // default of 2, so the check below proves that it was read.
  KRSettingConfig::staticInstance().setWhisperCameraFlashStatus(0);
  open();
  EXPECT_EQ(camera->currentFlashMode(), 0);
  EXPECT_FALSE(camera->torchModeButton()->isHidden()) << "the back camera has a flash";
  // Mode 0 is item 2, which shows that the start of the session carried the stored mode over to
  // the control.
  EXPECT_EQ(camera->torchModeButton()->selectedSegmentIndex(), 2) << "关闭";
  EXPECT_TRUE(camera->takePhotoBtn()->isEnabled());
  EXPECT_TRUE(camera->changeCameraBtn()->isEnabled());
  // A fresh frame has to pass from the frame handler to the main queue, so time is advanced before
  // the live picture is checked.
  av::CaptureDevice::queueFrameFile(frame);
  env_.advance(0.2);
  driver.settle();
  EXPECT_TRUE(camera->previewImageView()->image()) << "the live picture";
  uitest::keepScreenshot(driver, "whisper_camera");

  // Selects the item and calls the handler itself, in place of a finger on the control; item 0
  // must be stored as mode 2.
  camera->torchModeButton()->setSelectedSegmentIndex(0);
  camera->toggleFlashlight();
  EXPECT_EQ(KRSettingConfig::staticInstance().whisperCameraFlashStatus(), 2) << "自动 stored";

  ASSERT_TRUE(driver.tap(Camera::kShootTitle));
  EXPECT_TRUE(camera->bPressed());
  // bPressed_ is still set, so this call must return without taking another picture.
  camera->takePhotoAction();  // a second press while the first shot is under way
  driver.settle();
  auto composer = std::dynamic_pointer_cast<PreviewScreenViewController>(camera->presentedViewController());
  ASSERT_TRUE(composer) << "exactly one shot opened the composer";
  ASSERT_TRUE(composer->image);
  const ui::Size area = camera->previewView()->bounds().size;
  // The frame is 3:4 and the camera area is not, so equal proportions mean that the cut was made.
  // The tolerance allows for whole pixels.
  EXPECT_NEAR(composer->image->size().width / composer->image->size().height, area.width / area.height, 0.01);
  EXPECT_EQ(composer->userID, "20002");

  ASSERT_TRUE(driver.tap(PreviewScreenViewController::kSendTitle));
  driver.settle();
  ASSERT_TRUE(sentPicture);
  // The same object all the way: with nothing drawn on it, the composer passes on the picture it
  // was given.
  EXPECT_EQ(sentPicture, composer->image) << "nothing added: the shot itself";
  EXPECT_EQ(sentBody["time_left"], 3);
  EXPECT_TRUE(allClosed);
}

// Covers a camera that cannot focus on a point, where only the delay of the newest tap may take
// the square away.
TEST_F(MyAVCameraViewControllerTest, TapsWithoutAFocusPointHideTheSquareASecondAfterTheLastTap) {
  back.focusPointOfInterestSupported = false;
  // The changed spec has to be installed before open(), where the session picks its camera.
  av::CaptureDevice::setDevicesForTesting({back});
  open();
  auto area = camera->previewView();
  camera->tapToAutoFocus({100, 100});
  EXPECT_FALSE(camera->foucusView()->isHidden());
  // The frame after the shrinking animation: 50 points wide, centred on the tap.
  EXPECT_EQ(camera->foucusView()->frame(), ui::Rect(75, 75, 50, 50));
  EXPECT_TRUE(camera->foucusView()->layer().animationForKey("transition"));
  // The second tap comes at 0.6 s, before the first tap's hide at 1.0 s, so both hides are waiting
  // at once.
  env_.advance(0.6);
  camera->tapToAutoFocus({200, 200});
  EXPECT_EQ(camera->tapCount(), 2);
  // Now at 1.2 s: the first hide has run, but it carried count 1 while tapCount_ was 2.
  env_.advance(0.6);
  EXPECT_FALSE(camera->foucusView()->isHidden()) << "the newer tap keeps it up";
  // At 1.7 s the second hide, due at 1.6 s, has run; it also sets the count to zero and removes
  // the blink.
  env_.advance(0.5);
  EXPECT_TRUE(camera->foucusView()->isHidden());
  EXPECT_EQ(camera->tapCount(), 0);
  EXPECT_FALSE(camera->foucusView()->layer().animationForKey("transition"));
}

// Covers the other branch of tapToAutoFocus, where the square waits for the camera and not for a
// clock.
TEST_F(MyAVCameraViewControllerTest, WithAFocusPointTheSquareStaysUntilTheFocusLocks) {
  back.focusPointOfInterestSupported = true;
  back.focusModes = {av::CaptureFocusMode::Locked, av::CaptureFocusMode::AutoFocus,
                     av::CaptureFocusMode::ContinuousAutoFocus};
  av::CaptureDevice::setDevicesForTesting({back});
  open();
  camera->tapToAutoFocus({160, 100});
  // Zero shows that the branch without a timed hide was taken.
  EXPECT_EQ(camera->tapCount(), 0);
  auto device = camera->captureManager()->videoInput()->device();
  EXPECT_EQ(device->focusMode(), av::CaptureFocusMode::AutoFocus);
  // Twice the delay of a timed hide, so a square hidden by mistake would be gone by now.
  env_.advance(2);
  EXPECT_FALSE(camera->foucusView()->isHidden()) << "no timed hiding while focusing on a point";
  // The test plays the part of the camera finishing its focus; the device is locked for
  // configuration around the change.
  ASSERT_TRUE(device->lockForConfiguration(nullptr));
  device->setFocusMode(av::CaptureFocusMode::Locked);
  device->unlockForConfiguration();
  // The timer looks each 0.1 s, so it has seen the lock by now, but the hide waits another 0.3 s.
  // After 0.5 s in all it must have happened.
  env_.advance(0.2);
  EXPECT_FALSE(camera->foucusView()->isHidden());
  env_.advance(0.3);
  EXPECT_TRUE(camera->foucusView()->isHidden()) << "0.3 s after the focus locked";
}

// Hands the picture straight to albumDidFinish, which leaves the picker's own delivery to the next
// test and checks the scaling and the guard alone.
TEST_F(MyAVCameraViewControllerTest, AnAlbumPickIsScaledAndGuardedUntilTheScreenReturns) {
  open();
  camera->selectPhotoFromImages();
  EXPECT_TRUE(camera->bPressed());
  // The album is shown with a status bar, and albumDidFinish must hide it again.
  EXPECT_FALSE(camera->prefersStatusBarHidden());
  camera->albumDidFinish(ui::Image::withColor(ui::Color::rgba(0.2, 0.2, 0.7), {2000, 1000}));
  driver.settle();
  EXPECT_TRUE(camera->prefersStatusBarHidden());
  auto composer = std::dynamic_pointer_cast<PreviewScreenViewController>(camera->presentedViewController());
  ASSERT_TRUE(composer);
  // 2000x1000 is wider than 640, so k = 0.32 halves neither side exactly but keeps the 2:1
  // proportions.
  EXPECT_EQ(composer->image->size(), (ui::Size{640, 320}));
  composer->dismiss();
  driver.settle();
  // No code in the album path clears the flag; the camera's viewWillAppear does, once the composer
  // has gone.
  EXPECT_FALSE(camera->bPressed()) << "cleared when the camera is in front again";

  // Without a conversation no composer opens.
  camera->userID.reset();
  // Both userID and groupInfo are unset now, so previewImage has to return before presenting.
  camera->previewImage(ui::Image::withColor(ui::Color::rgba(0.2, 0.2, 0.7), {320, 480}), 0, nullptr);
  driver.settle();
  EXPECT_FALSE(camera->presentedViewController());
}

// The album button as a person uses it: the album opens over the camera, a
// picked photo reaches the composer scaled, cancelling leaves the camera ready.
TEST_F(MyAVCameraViewControllerTest, TheAlbumButtonOpensTheAlbumAndThePickReachesTheComposer) {
  // The library is shared between tests; it is emptied so that the picture saved next is the only
  // one, as the check for one asset further down expects.
  sys::PhotoLibrary::purgeSharedInstance();
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(
      ui::Image::withColor(ui::Color::rgba(0.8, 0.4, 0.2), {2000, 1000})->jpegData(0.8)));
  open();

  // Cancelling: no composer, the camera is usable again.
  ASSERT_TRUE(driver.tap(Camera::kAlbumTitle));
  driver.settle();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(camera->presentedViewController());
  ASSERT_TRUE(picker) << "the album is presented over the camera";
  EXPECT_EQ(picker->maxSelectNum(), 1);
  EXPECT_FALSE(camera->prefersStatusBarHidden());
  // The album opens on the saved photos; their list carries the cancel.
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kAlbumsTitle));
  driver.settle();
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kCancelTitle));
  driver.settle();
  EXPECT_FALSE(camera->presentedViewController());
  EXPECT_TRUE(camera->prefersStatusBarHidden());
  // Cancelling must release the guard, or the second tap on the album button below would do
  // nothing.
  EXPECT_FALSE(camera->bPressed());
  EXPECT_TRUE(camera->view()->window()) << "cancelling never closes the camera";

  // Picking: the photo goes to the composer at the album scale.
  ASSERT_TRUE(driver.tap(Camera::kAlbumTitle));
  driver.settle();
  picker = std::dynamic_pointer_cast<HNAssetPickerController>(camera->presentedViewController());
  ASSERT_TRUE(picker);
  ASSERT_EQ(picker->assets().size(), 1u);
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, 0});
  driver.settle();
  uitest::keepScreenshot(driver, "whisper-camera-album");
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kSendTitle));
  // The picker may need several tries to deliver, so time moves on one retry interval at a time,
  // up to 20, and the loop ends as soon as the composer is up.
  for (int i = 0; i < 20 && !std::dynamic_pointer_cast<PreviewScreenViewController>(camera->presentedViewController()); ++i) {
    env_.advance(HNAssetPickerController::kDeliveryRetryInterval);
    driver.settle();
  }
  auto composer = std::dynamic_pointer_cast<PreviewScreenViewController>(camera->presentedViewController());
  ASSERT_TRUE(composer) << "the picker gives way to the composer";
  // The saved picture is 2000x1000, so 640x320 is the album rule applied to it.
  EXPECT_EQ(composer->image->size(), (ui::Size{640, 320}));
  EXPECT_TRUE(camera->prefersStatusBarHidden());
  uitest::keepScreenshot(driver, "whisper-camera-album-picked");
  // Leaves no photo behind for the tests that follow.
  sys::PhotoLibrary::purgeSharedInstance();
}

// A camera that shows nothing: the shot fails with the system's reason in
// Chinese, and the album still opens, so a picture can still be sent.
TEST_F(MyAVCameraViewControllerTest, AFailedShotIsToldInChineseAndTheAlbumStillOpens) {
  // With no frames to film the shot has to fail, which takes the path through
  // captureManagerDidFailWithError.
  back.frameFiles.clear();
  av::CaptureDevice::setDevicesForTesting({back});
  sys::PhotoLibrary::purgeSharedInstance();
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(
      ui::Image::withColor(ui::Color::rgba(0.8, 0.4, 0.2), {800, 600})->jpegData(0.8)));
  open();
  ASSERT_TRUE(driver.tap(Camera::kShootTitle));
  env_.runUntilIdle();
  driver.settle();
  // The composer is presented only from stillImageCaptured, so the failure must not have reached
  // it.
  EXPECT_FALSE(camera->presentedViewController()) << "no picture, no composer";
  ASSERT_TRUE(driver.isShowing("无法拍照")) << driver.dump();
  EXPECT_TRUE(driver.isShowing("相机没有画面"));
  uitest::keepScreenshot(driver, "whisper-camera-shows-nothing");
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  // The camera was never covered by another screen here, so it is the error handler that cleared
  // the flag.
  EXPECT_FALSE(camera->bPressed());

  // Works only if the handler also enabled the album button again, as takePhotoAction had disabled
  // it.
  ASSERT_TRUE(driver.tap(Camera::kAlbumTitle));
  driver.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<HNAssetPickerController>(camera->presentedViewController()))
      << "the album opens after the failed shot";
  sys::PhotoLibrary::purgeSharedInstance();
}

// The session starts on a global queue and the shot arrives on the capture
// queue; both come back to the main thread without anyone waiting.
TEST(MyAVCameraViewControllerRealThreadTest, AShotFromTheCaptureQueueOpensTheComposerOnTheMainThread) {
  // Real queues replace the simulated clock of the tests above, so the hops between threads truly
  // happen and the test has to wait on conditions.
  test::RealQueueAccount account;
  av::CaptureDevice::resetForTesting();
  auto back = av::CaptureDeviceSpec::backCamera();
  const std::string frame = account.engine->getCurrentAccoutDocDirectory() + "/shot.png";
  ASSERT_TRUE(base::file::writeAtomically(
      frame, ui::Image::withColor(ui::Color::rgba(0.3, 0.6, 0.4), {480, 640})->pngData()));
  back.frameFiles = {frame};
  av::CaptureDevice::setDevicesForTesting({back});
  auto opener = std::make_shared<ui::ViewController>();
  auto window = ui::Window::make();
  window->setRootViewController(opener);
  window->makeKeyAndVisible();
  auto camera = std::make_shared<Camera>();
  camera->userID = "20002";
  opener->presentViewController(camera, false);
  auto& main = base::MainQueue::shared();
  // The shutter is disabled in viewDidLoad and enabled by the block posted after startRunning, so
  // its state tells that the start is complete. The main queue is run meanwhile, for at most 10
  // seconds.
  ASSERT_TRUE(main.runFor(10, [&] { return camera->takePhotoBtn()->isEnabled(); })) << "the session started";
  camera->takePhotoAction();
  // The composer can only appear if the shot was passed on to the main queue, which this call is
  // running.
  ASSERT_TRUE(main.runFor(10, [&] { return camera->presentedViewController() != nullptr; }));
  auto composer = std::dynamic_pointer_cast<PreviewScreenViewController>(camera->presentedViewController());
  ASSERT_TRUE(composer);
  EXPECT_TRUE(composer->image);
  camera->dismissViewController(false);
  // Lets blocks already posted to the main queue finish while the camera still exists, before it
  // and the devices are taken away.
  main.runFor(0.5);
  camera.reset();
  window.reset();
  av::CaptureDevice::resetForTesting();
}

}  // namespace my_av_camera_view_controller_test
}  // namespace parlix
