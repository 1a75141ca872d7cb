// The DIY camera as a person uses it: frames from picture files, the heads
// and their overlays, the shot cut through the chosen head's mask, the
// stored flash mode, switching cameras, failures and the albums.
#include "chat/EmojiAVCameraViewController.h"

#include <gtest/gtest.h>

#include "Utils/Controllers/KRNavigationController.h"
#include "chat/DIYHeadMasks.h"
#include "chat/PhotoDIYEmojiVc.h"
#include "data/KRSettingConfig.h"
#include "data/test/MsgManagerTestSupport.h"
#include "media/HNAssetPickerController.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/base/FileUtil.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Window.h"
#include "platform/vision/test/DrawnFace.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace emoji_av_camera_view_controller_test {

using Camera = EmojiAVCameraViewController;

// Pushes a camera screen onto a real navigation controller in a window, with test cameras that
// read their frames from picture files. Faces are collected through faceMade, so the generation
// screen is never pushed here.
class EmojiAVCameraViewControllerTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    uitest::UIDriver::resetUIState();
    // Devices and UI state are shared by the whole process, so each test starts by clearing them.
    av::CaptureDevice::resetForTesting();
    back = av::CaptureDeviceSpec::backCamera();
    front = av::CaptureDeviceSpec::frontCamera();
    backFrame = file("back.png");
    frontFrame = file("front.png");
    // The back camera gives a plain colour and the front one a drawn face, so the two can be told
    // apart.
    ASSERT_TRUE(base::file::writeAtomically(backFrame, ui::Image::withColor(ui::Color::hex(0x3366CC), {480, 640})->pngData()));
    ASSERT_TRUE(base::file::writeAtomically(frontFrame, test::drawnFacePicture()->pngData()));
    back.frameFiles = {backFrame};
    // Only the back camera is given a flash here; a test that needs one on the front adds it
    // before calling open.
    back.hasFlash = true;
    back.flashModes = {0, 1, 2};
    front.frameFiles = {frontFrame};
    opener = std::make_shared<ui::ViewController>();
    nav = KRNavigationController::make(opener);
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
  }
  void TearDown() override {
    camera.reset();
    nav.reset();
    window.reset();
    // Runs the blocks still queued after the screens are released. Their weak pointers find
    // nothing, and no work is carried into the next test.
    env_.runUntilIdle();
    av::CaptureDevice::resetForTesting();
    // Undoes the size and scale that the screen class test sets.
    ui::Screen::reset();
    LoggedInMsgManagerTest::TearDown();
  }
  std::string file(const std::string& name) { return engine_->getCurrentAccoutDocDirectory() + "/" + name; }
  // The devices must be in place before the push, because the session is set up when the screen
  // appears. The first settle brings the screen up, runUntilIdle lets the background start and its
  // report finish, and the last settle applies the button states. It can be called repeatedly, but
  // madeIds keeps growing.
  void open(std::vector<av::CaptureDeviceSpec> devices) {
    av::CaptureDevice::setDevicesForTesting(std::move(devices));
    camera = std::make_shared<Camera>();
    camera->faceMade = [this](const std::string& faceId, const std::shared_ptr<ui::Image>& face) {
      madeIds.push_back(faceId);
      madeFace = face;
    };
    nav->pushViewController(camera, false);
    driver.settle();
    env_.runUntilIdle();
    driver.settle();
  }
  // Finds a head button by its tag, the base plus the head number; null if there is none.
  std::shared_ptr<ui::Button> head(int number) {
    return std::dynamic_pointer_cast<ui::Button>(
        camera->headButtonBackScrollView()->viewWithTag(DIYHeadMasks::kButtonTagBase + number));
  }

  av::CaptureDeviceSpec back, front;
  std::string backFrame, frontFrame;
  std::shared_ptr<ui::ViewController> opener;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Camera> camera;
  std::vector<std::string> madeIds;
  std::shared_ptr<ui::Image> madeFace;
  uitest::UIDriver driver{env_};
};

TEST_F(EmojiAVCameraViewControllerTest, AShotUnderTheSecondBoysHeadKeepsOnlyTheFaceWindow) {
  open({back, front});
  EXPECT_TRUE(camera->takePhotoBtn()->isEnabled());
  EXPECT_TRUE(camera->changeCameraBtn()->isEnabled());
  EXPECT_EQ(camera->captureManager()->session()->videoDevice()->uniqueID(), front.uniqueID)
      << "the front camera when there are two";
  EXPECT_TRUE(camera->prefersStatusBarHidden());
  ASSERT_TRUE(driver.tap(head(1)));
  EXPECT_TRUE(head(1)->isSelected());
  EXPECT_FALSE(head(0)->isSelected());
  EXPECT_EQ(camera->headBckImage()->image()->name(), "diy_back_boy_tow_i5");
  // Supplies a frame of the face, so that the kept screenshot has a live picture under the
  // overlay.
  av::CaptureDevice::queueFrameFile(frontFrame);
  env_.advance(0.2);
  driver.settle();
  uitest::keepScreenshot(driver, "EmojiAVCameraViewController");

  ASSERT_TRUE(driver.tap(Camera::kTakeTitle));
  // The picture comes back in a block on the main queue, so the queues must run before the result
  // is checked.
  env_.runUntilIdle();
  driver.settle();
  // The id is the head number as text, here the second head, counted from 0.
  ASSERT_EQ(madeIds, std::vector<std::string>{"1"});
  ASSERT_TRUE(madeFace);
  EXPECT_EQ(madeFace->pixelWidth(), 280);
  EXPECT_EQ(madeFace->pixelHeight(), 280);
  // The mask's window is 180 x 210 around the face target: the middle is the
  // photo, the corners and the sides are transparent.
  EXPECT_EQ(madeFace->pixelAt(140, 170).alpha, 1);
  // A 180 wide window centred in 280 runs from 50 to 230, so x = 20 and x = 260 lie outside it
  // while 140 lies inside.
  for (auto [x, y] : {std::pair{2, 2}, {277, 2}, {2, 277}, {277, 277}, {20, 170}, {260, 170}}) {
    EXPECT_EQ(madeFace->pixelAt(x, y).alpha, 0) << x << "," << y;
  }
  // hideHud drops the pointer as well as the view, so the getter returns null.
  EXPECT_FALSE(camera->hud());
  EXPECT_FALSE(camera->prefersStatusBarHidden()) << "shown again when handing over";
  EXPECT_TRUE(camera->selectPictureBtn()->isEnabled());
  uitest::keepScreenshot("EmojiAVCameraViewController-face",
                         [&](const std::string& path) { return madeFace->writePNG(path); });
}

// The height decides the class: 568 points gives 5 and 480 gives 4, at scale 1 as well as 2. The
// class in turn decides overlay, mask, crop and session preset.
TEST_F(EmojiAVCameraViewControllerTest, ScreenClassPicksPicturesCropAndPreset) {
  struct Case {
    ui::Size size;
    double scale;
    int resolution;
    const char* overlay;
    double cropTop;
    std::string_view preset;
  } cases[] = {
      {{320, 568}, 2, 5, "diy_back_boy_one_i5", 90, av::CaptureSession::kPresetHigh},
      {{320, 480}, 2, 4, "diy_back_boy_one_i4", 40, av::CaptureSession::kPresetPhoto},
      {{320, 480}, 1, 4, "diy_back_boy_one_i4", 40, av::CaptureSession::kPresetPhoto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overlay + std::to_string(c.scale));
    // Set before open, because viewDidLoad reads the screen once and keeps the class.
    ui::Screen::mainScreen().setSize(c.size);
    ui::Screen::mainScreen().setScale(c.scale);
    open({back});
    EXPECT_EQ(camera->deviceResolution(), c.resolution);
    EXPECT_EQ(camera->headBckImage()->image()->name(), c.overlay);
    EXPECT_EQ(camera->maskString(), std::string(c.overlay) + "_mask");
    EXPECT_EQ(DIYHeadMasks::cropRect(c.resolution).y(), c.cropTop);
    EXPECT_EQ(camera->captureManager()->session()->sessionPreset, c.preset);
    // Pops the camera so that the next case is pushed on the opener again.
    nav->popViewController(false);
    driver.settle();
  }
}

TEST_F(EmojiAVCameraViewControllerTest, TheStoredFlashModeIsClampedAndShownOnceTheCameraRuns) {
  // The session starts on the front camera, and the options are set at the start only if the
  // running camera has a flash.
  front.hasFlash = true;
  struct Case {
    // The option is 2 minus the clamped mode: 7 is clamped to 2 and gives 0, -1 is clamped to 0
    // and gives 2, 1 stays 1.
    int stored, option;
  } cases[] = {{7, 0}, {-1, 2}, {1, 1}, {0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    KRSettingConfig::staticInstance().setWhisperCameraFlashStatus(c.stored);
    open({back, front});
    EXPECT_FALSE(camera->torchModeView()->isHidden());
    EXPECT_EQ(camera->torchModeButton()->selectedSegmentIndex(), c.option);
    nav->popViewController(false);
    driver.settle();
  }
  // Choosing an option stores it and sets the camera's flash.
  open({back, front});
  // The middle item is index 1, so the mode is 2 - 1 = 1. The last case left 0 in the store, so
  // the 1 found there comes from this tap.
  ASSERT_TRUE(driver.tap("打开"));
  EXPECT_EQ(camera->currentFlashMode(), 1);
  EXPECT_EQ(KRSettingConfig::staticInstance().whisperCameraFlashStatus(), 1);
}

TEST_F(EmojiAVCameraViewControllerTest, OnlyTheFirstSwitchSetsTheFlashOptionsFromTheStore) {
  KRSettingConfig::staticInstance().setWhisperCameraFlashStatus(0);
  open({back, front});  // the front camera has no flash: nothing set at the start
  auto options = camera->torchModeButton();
  // Set from code, so toggleFlashlight doesn't run and the mode stays 0. The first switch
  // therefore puts the index back to 2 - 0 = 2.
  options->setSelectedSegmentIndex(1);
  ASSERT_TRUE(driver.tap(Camera::kSwitchTitle));
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(camera->captureManager()->session()->videoDevice()->uniqueID(), back.uniqueID);
  EXPECT_EQ(options->selectedSegmentIndex(), 2) << "关闭, from the store";
  EXPECT_FALSE(camera->torchModeView()->isHidden()) << "the back camera has a flash";
  // The same change again, but the flag for the first switch is now set, so the index must stay at
  // 1.
  options->setSelectedSegmentIndex(1);
  ASSERT_TRUE(driver.tap(Camera::kSwitchTitle));
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(options->selectedSegmentIndex(), 1) << "left alone the second time";
  EXPECT_TRUE(camera->torchModeView()->isHidden());
}

TEST_F(EmojiAVCameraViewControllerTest, WithOneCameraTheSwitchStaysOff) {
  // toggleCamera still runs at the start; with a single device the session stays on it.
  open({back});
  EXPECT_FALSE(camera->changeCameraBtn()->isEnabled());
  EXPECT_TRUE(camera->takePhotoBtn()->isEnabled());
  EXPECT_EQ(camera->captureManager()->session()->videoDevice()->uniqueID(), back.uniqueID);
}

TEST_F(EmojiAVCameraViewControllerTest, AFailedShotShowsTheSystemsTextsAndFreesTheButtons) {
  open({back, front});
  // Makes the next capture report an error that carries both texts: the description becomes the
  // alert's title and the reason its message.
  av::CaptureStillImageOutput::failNextCaptureForTesting(base::Error::make(
      "AVFoundationErrorDomain", -11800, "无法完成操作", {{"NSLocalizedFailureReason", "相机暂时不可用"}}));
  ASSERT_TRUE(driver.tap(Camera::kTakeTitle));
  env_.runUntilIdle();
  driver.settle();
  EXPECT_TRUE(madeIds.empty());
  EXPECT_TRUE(driver.find("无法完成操作"));
  EXPECT_TRUE(driver.find("相机暂时不可用"));
  EXPECT_FALSE(camera->hud());
  // tackPic had turned these off, so finding them on shows that the failure path ran
  // updateButtonStates.
  EXPECT_TRUE(camera->takePhotoBtn()->isEnabled());
  EXPECT_TRUE(camera->backBtn()->isEnabled());
  EXPECT_EQ(nav->topViewController(), camera);
}

TEST_F(EmojiAVCameraViewControllerTest, AnAlbumPictureIsFramedUnderTheChosenHeadFirst) {
  // Starts from an empty library so that the picker lists exactly one asset, the one saved next.
  sys::PhotoLibrary::purgeSharedInstance();
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(test::drawnFacePicture()->jpegData(0.9)));
  // With detection replaced by one that finds no face, the framing doesn't depend on what a
  // detector makes of the drawing.
  PhotoDIYEmojiVc::setFaceDetectForTesting([](const ui::Image&) { return std::vector<vision::FaceFeature>{}; });
  open({back, front});
  ASSERT_TRUE(driver.tap(head(3)));
  ASSERT_TRUE(driver.tap(Camera::kAlbumTitle));
  driver.settle();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
  ASSERT_TRUE(picker) << "the album is presented over the camera";
  EXPECT_FALSE(camera->prefersStatusBarHidden());
  ASSERT_EQ(picker->assets().size(), 1u);
  picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, 0});
  driver.settle();
  ASSERT_TRUE(driver.tap(HNAssetPickerController::kSendTitle));
  std::shared_ptr<PhotoDIYEmojiVc> framing;
  // Delivery and the picker's dismissal take several steps, so time is advanced up to 20 retry
  // intervals until the framing screen is on top.
  for (int i = 0; i < 20 && !framing; ++i) {
    env_.advance(HNAssetPickerController::kDeliveryRetryInterval);
    driver.settle();
    framing = std::dynamic_pointer_cast<PhotoDIYEmojiVc>(nav->topViewController());
  }
  ASSERT_TRUE(framing) << "the framing screen comes before the generation";
  EXPECT_EQ(framing->curHeadTag, 3);
  EXPECT_EQ(framing->originalPic->size(), (ui::Size{480, 640})) << "the stored picture, not a copy";
  ASSERT_TRUE(driver.tap(framing->finishButton()));
  // The face arrived through handOn with the head chosen on the camera. faceMade only records it,
  // so the framing screen is still there to be cancelled.
  EXPECT_EQ(madeIds, std::vector<std::string>{"3"});
  ASSERT_TRUE(driver.tap(framing->cancelButtonView()));
  EXPECT_EQ(nav->topViewController(), camera);
  // The replacement is static and would otherwise stay in force for later tests.
  PhotoDIYEmojiVc::setFaceDetectForTesting(nullptr);
  sys::PhotoLibrary::purgeSharedInstance();
}

TEST_F(EmojiAVCameraViewControllerTest, BackShowsTheStatusBarAndLeaves) {
  open({back});
  ASSERT_TRUE(driver.tap(Camera::kBackTitle));
  EXPECT_EQ(nav->topViewController(), opener);
  // The test holds its own pointer to the camera, so the flag can still be read after the pop.
  EXPECT_FALSE(camera->prefersStatusBarHidden());
}

}  // namespace emoji_av_camera_view_controller_test
}  // namespace parlix
