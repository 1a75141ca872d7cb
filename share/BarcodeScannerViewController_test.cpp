/*
 * Checks the QR scanner from a camera frame to the screen or alert its text opens. Pictures of
 * codes are written to files and queued on a test camera; moving the mock clock lets the capture
 * session deliver them and the main queue dispatch the text, and the tests then look at the
 * scanner's fields, the alerts and the top screen. The camera, the screen factories, the device
 * and the main screen are shared by the process, so a test sets them up before it opens a scanner
 * and they are reset afterwards. The last test leaves mock time and feeds frames from a real
 * thread.
 */
#include "share/BarcodeScannerViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Utils/KRStatusBarUtils.h"
#include "platform/ui/Application.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "media/HNAssetPickerController.h"
#include "media/HNAssetPickerState.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/SystemSound.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "media/LensoPreviewView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "share/KRShareSetup.h"
#include "share/test/QrPicture.h"

namespace parlix {
namespace barcode_scanner_view_controller_test {

// Owns the sandbox the code pictures are written to and resets the shared state on both sides of a
// test. The helpers split the work: openScanner() shows a capturing scanner, queue() puts pictures
// on the camera, and runCamera() moves the clock until they are delivered and dispatched.
class BarcodeScannerTest : public test::ShellScreenTest {
 protected:
  BarcodeScannerTest() {
    // The reset comes before installShareScreens(), so the scanner is registered in empty
    // factories; the other way round the registration would be wiped and openScanner() would find
    // nothing to make.
    av::CaptureDevice::resetForTesting();
    KRScreenFactories::resetForTesting();
    installShareScreens();
  }
  ~BarcodeScannerTest() override {
    av::CaptureDevice::resetForTesting();
    KRScreenFactories::resetForTesting();
    uitest::UIDriver::resetUIState();
    // Tests change the machine name, the system version and the screen scale in place, so both
    // singletons are dropped here to keep those values out of the next test.
    ui::Device::purgeSharedInstance();
    ui::Screen::reset();
  }

  // The scanner pushed over an opener, shown and capturing. Settling runs the
  // scan line's sweeps (seconds of mock time); `settle` false stops as soon
  // as it has appeared.
  std::shared_ptr<BarcodeScannerViewController> openScanner(bool settle = true) {
    // The plain opener underneath gives the scanner a screen to be pushed over, so it appears by
    // the same navigation callbacks that start and stop capture.
    showInNavigation(std::make_shared<ui::ViewController>());
    auto scanner = std::dynamic_pointer_cast<BarcodeScannerViewController>(
        KRScreenFactories::make(KRScreenFactories::kBarcodeScanner));
    // A fatal assertion needs a function returning void, so the failure is only recorded here and
    // the null result is caught by the caller's ASSERT_TRUE.
    EXPECT_TRUE(scanner) << "the share feature registers its scanner";
    if (!scanner) return nullptr;
    nav->pushViewController(scanner, false);
    if (settle)
      driver.settle();
    else
      env.runUntilIdle();
    return scanner;
  }

  // A one-finger tap on the frame picture, without settling.
  void tapFrame(const BarcodeScannerViewController& scanner) {
    const ui::Point at = uitest::UIDriver::screenCenterOf(*scanner.bgImageView);
    // Down and up at one point, with no move between, make this a tap and not the zoom pan. Only
    // idle work is run afterwards, since settling could pass the 2 s after which the slider hides.
    auto touch = driver.touchDown(at);
    driver.touchUp(touch, at);
    env.runUntilIdle();
  }

  // Queues a picture of `text` (or a blank one for nullopt) on the camera.
  void queue(const std::optional<std::string>& text, test::QrPicture look = {}) {
    // The counter gives each picture its own file, so that two frames queued together do not
    // overwrite one another.
    const std::string path = (dir / ("frame" + std::to_string(++frames) + ".png")).string();
    // A module size of 0 draws no code, and "x" only fills the text argument then; `look` is
    // ignored for a blank frame. A failed assertion leaves just this helper, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(test::writeQrPicture(path, text.value_or("x"), text ? look : test::QrPicture{.moduleSize = 0}));
    av::CaptureDevice::queueFrameFile(path);
  }

  // Lets the camera deliver what is queued and the main queue dispatch it.
  void runCamera() {
    // One frame interval is passed for each queued picture. The limit of 20 rounds ends the loop
    // when no session is running, as without a camera or under another screen, where the queue
    // never empties.
    for (int i = 0; i < 20 && av::CaptureDevice::queuedFrameCount() > 0; ++i) env.advance(av::CaptureSession::kFrameInterval);
    // The found text is dispatched on a later turn than the frame it was read from, so time goes
    // on a little after the last delivery.
    env.advance(0.5);
    driver.settle();
  }

  ui::ViewControllerPtr top() const { return nav->viewControllers().back(); }

  base::test::ScopedSandbox sandbox;
  std::filesystem::path dir = sandbox.root();
  int frames = 0;
};

TEST_F(BarcodeScannerTest, ScannedTextsAreDispatchedByTheirForm) {
  struct Case {
    std::string text;
    std::optional<std::string> code;  // opens the web sign-in with this code
  };
  const Case cases[] = {
      {"PXQR-login://3f9a7c", "3f9a7c"},
      {"PXQR-login://", ""},                  // an empty code still opens it
      {"pxqr-login://3f9a7c", std::nullopt},  // case counts
      {"PXQR-login:/3f9a7c", std::nullopt},
      {"hello 你好", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto scanner = openScanner();
    ASSERT_TRUE(scanner);
    ASSERT_NO_FATAL_FAILURE(queue(c.text));
    runCamera();
    EXPECT_EQ(scanner->resultStr, c.text);
    if (c.code) {
      auto opened = std::dynamic_pointer_cast<KRPlaceholderScreen>(top());
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->className(), KRScreenFactories::kBarcodeWebLogin);
      // The placeholder records the arguments the scanner passed when it opened the screen, so the
      // code is checked as handed over, without the real sign-in screen.
      EXPECT_EQ(opened->args(KRScreenFactories::kBarcodeWebLogin)->barcodestr, c.code);
      EXPECT_EQ(opened->args(KRScreenFactories::kBarcodeWebLogin)->iswebLogin, true);
      EXPECT_FALSE(scanner->captureSession) << "capture stops when the scanner is covered";
    } else {
      // An alert does not join the navigation stack, so the scanner is still the top screen while
      // its result is showing.
      EXPECT_EQ(top(), scanner);
      EXPECT_TRUE(driver.isShowing(BarcodeScannerViewController::kResultTitle));
      EXPECT_TRUE(driver.isShowing(c.text));
      ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk));
    }
    // The shell is dropped before the next round, so each case opens a new scanner with an empty
    // resultStr and no alert left over from the case before.
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
}

// The application's links open their screen (a person with verification
// forced); web links in any case ask first; other schemes and short words are
// plain results.
TEST_F(BarcodeScannerTest, LinksOpenTheirScreenAndWebLinksAskFirst) {
  DeploymentSettings::overrideForTests({{"web", {{"codeHost", "qr.parlix.example"}}}});
  enum class Then { Profile, AskCancel, AskOpen, Plain };
  const struct Case {
    std::string text;
    bool fromInvite;
    Then then;
  } cases[] = {
      {"http://qr.parlix.example/user/20001", false, Then::Profile},
      {"http://qr.parlix.example/user/20001", true, Then::Profile},
      {"HTTPS://EXAMPLE.COM/x", false, Then::AskCancel},
      {"http://example.com/page", false, Then::AskOpen},
      {"ftp://example.com/file", false, Then::Plain},
      {"htt", false, Then::Plain},
  };
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupId(std::string("300001"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.fromInvite ? " (inviting)" : ""));
    auto scanner = openScanner();
    ASSERT_TRUE(scanner);
    scanner->bfromInvite = c.fromInvite;
    // The group is set only when inviting, so the Profile branch can tell that both the flag and
    // the group are passed on, and that neither appears for an ordinary scan.
    scanner->groupInfo = c.fromInvite ? group : nullptr;
    ASSERT_NO_FATAL_FAILURE(queue(c.text));
    runCamera();
    EXPECT_EQ(scanner->resultStr, c.text);
    switch (c.then) {
      case Then::Profile: {
        auto opened = std::dynamic_pointer_cast<KRPlaceholderScreen>(top());
        ASSERT_TRUE(opened);
        const auto* args = opened->args(KRScreenFactories::kProfile);
        ASSERT_TRUE(args);
        EXPECT_EQ(args->uid, "20001");
        EXPECT_TRUE(args->bforceVerify);
        EXPECT_EQ(args->sourceType, std::string(BarcodeScannerViewController::kQrSource));
        EXPECT_EQ(args->bfromInvite, c.fromInvite);
        // Shared pointers compare by address: the screen must receive this very group object, not
        // an equal copy.
        EXPECT_EQ(args->groupInfo, c.fromInvite ? group : nullptr);
        // Reading stays off once a screen was opened; it is the closing of an alert that turns it
        // on again, as the two other branches check.
        EXPECT_FALSE(scanner->decoding);
        break;
      }
      case Then::AskCancel:
      case Then::AskOpen:
        ASSERT_TRUE(driver.isShowing(BarcodeScannerViewController::kOpenLinkTitle));
        EXPECT_FALSE(driver.isShowing(BarcodeScannerViewController::kResultTitle));
        if (c.then == Then::AskCancel) {
          ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kCancel));
          // Declining the link has to resume reading, or the scanner would stay on screen without
          // taking any further code.
          EXPECT_TRUE(scanner->decoding) << "back to reading";
          EXPECT_EQ(top(), scanner);
        } else {
          ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk));
          driver.settle();
          EXPECT_NE(top(), scanner) << "the web page opens over the scanner";
        }
        break;
      case Then::Plain:
        EXPECT_TRUE(driver.isShowing(BarcodeScannerViewController::kResultTitle));
        EXPECT_FALSE(driver.isShowing(BarcodeScannerViewController::kOpenLinkTitle));
        ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk));
        EXPECT_TRUE(scanner->decoding);
        break;
    }
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
  // The override belongs to the process, not to the fixture, whose destructor does not undo it.
  DeploymentSettings::reset();
}

// A picture of the album is read whole, scaled down (never up) to a shorter
// side of 360 pixels.
TEST_F(BarcodeScannerTest, AlbumPicturesAreReadWhole) {
  // The large photo of 2000 x 1500 is scaled by 360 / 1500 = 0.24 to 480 x 360, which leaves 3.36
  // pixels of each 14-pixel module. The 160 x 160 picture is already under 360 and keeps its
  // 3-pixel modules. The code at a quarter and three quarters shows that the camera's middle
  // square does not apply here.
  const struct {
    const char* what;
    test::QrPicture look;
    bool readable;
  } cases[] = {
      {"a photo of the code", {}, true},
      {"a code off centre", {.centreX = 0.25, .centreY = 0.75}, true},
      {"a large photo, read smaller", {.width = 2000, .height = 1500, .moduleSize = 14}, true},
      {"a small picture, not enlarged", {.width = 160, .height = 160, .moduleSize = 3}, true},
      {"no code", {.moduleSize = 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir / "album.png").string();
    ASSERT_TRUE(test::writeQrPicture(path, "相册里的码", c.look));
    auto picture = ui::Image::fromFile(path);
    // Checked apart from the reading, so that a picture that failed to load is not taken for one
    // without a code.
    ASSERT_TRUE(picture && picture->hasPixels());
    EXPECT_EQ(BarcodeScannerViewController::decodePicture(*picture),
              c.readable ? std::optional<std::string>("相册里的码") : std::nullopt);
  }
}

// The title bar's menu: a picture from the album is dispatched as a camera
// result once the picker has closed ("未发现二维码" when it holds no code);
// the other row opens one's own card.
TEST_F(BarcodeScannerTest, TheMenuReadsAnAlbumPictureOrOpensOnesCard) {
  const struct {
    const char* what;
    std::optional<std::string> text;
  } cases[] = {{"a picture with a code", "hello 你好"}, {"a picture without", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto scanner = openScanner();
    ASSERT_TRUE(scanner);
    ASSERT_TRUE(driver.tap(scanner->titleNavBarRightBtn)) << driver.lastMiss();
    ASSERT_TRUE(driver.tapActionSheetButton(BarcodeScannerViewController::kFromAlbum));
    driver.settle();
    // The picker is presented over the navigation controller and not pushed, so it is found here
    // and not through top().
    auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
    ASSERT_TRUE(picker) << "the album's picker";
    const std::string path = (dir / "picked.png").string();
    ASSERT_TRUE(test::writeQrPicture(path, c.text.value_or("x"), c.text ? test::QrPicture{} : test::QrPicture{.moduleSize = 0}));
    // Calling onFinish by hand stands for the user's choice of one photo; the scanner gets the
    // picture through the callback it set on the picker.
    picker->onFinish({HNPickedPhoto{{}, ui::Image::fromFile(path)}}, false);
    // The text is dispatched only after the picker has closed, so its closing needs time before
    // the alert can be looked for.
    env.advance(1);
    driver.settle();
    EXPECT_FALSE(nav->presentedViewController()) << "the picker closed";
    if (c.text) {
      EXPECT_EQ(scanner->resultStr, *c.text);
      EXPECT_TRUE(driver.isShowing(BarcodeScannerViewController::kResultTitle));
      ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk));
    } else {
      EXPECT_TRUE(driver.isShowing(BarcodeScannerViewController::kNoCodeInPicture));
      ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk));
    }
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
  // The card row needs no picture, so it is tried once, after the loop, on a scanner of its own.
  auto scanner = openScanner();
  ASSERT_TRUE(scanner);
  ASSERT_TRUE(driver.tap(scanner->titleNavBarRightBtn));
  ASSERT_TRUE(driver.tapActionSheetButton(BarcodeScannerViewController::kMyCard));
  driver.settle();
  EXPECT_EQ(top()->className(), KRScreenFactories::kBarcodeCard.name);
}

TEST_F(BarcodeScannerTest, ReadingStopsAtAFoundTextAndGoesOnAfterItsAlert) {
  // The play log is shared by the process; emptied here, it holds just this test's sounds, and the
  // count of one below means one beep for one found text.
  av::SystemSound::resetForTesting();
  auto scanner = openScanner();
  ASSERT_TRUE(scanner);
  EXPECT_TRUE(scanner->maskView->isHidden()) << "the camera runs";
  screenshot("barcode-scanner");
  KRStatusBarUtils::setStatusBarHide(true);  // as a full-screen opener leaves it
  ASSERT_NO_FATAL_FAILURE(queue("first"));
  ASSERT_NO_FATAL_FAILURE(queue("second"));
  // Exactly one frame interval: "first" is delivered and "second" still waits. Reading must
  // already be off at this point, before the alert, or the second frame would be read as well and
  // replace the result.
  env.advance(av::CaptureSession::kFrameInterval);
  EXPECT_FALSE(scanner->decoding) << "a found text stops reading at once";
  runCamera();
  EXPECT_EQ(scanner->resultStr, "first") << "the frame after it was not read";
  EXPECT_FALSE(ui::Application::shared().isStatusBarHidden()) << "the result is read with the status bar back";
  // Found: the bundle's beep, once.
  const auto played = av::SystemSound::playLogForTesting();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(std::filesystem::path(played[0].file).filename(), "beep-beep.aiff");
  // Counts the alerts and does not just look for one, since a second dispatch would put another
  // alert over the first.
  EXPECT_EQ(driver.findAll(BarcodeScannerViewController::kResultTitle).size(), 1u);
  ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk));
  EXPECT_TRUE(scanner->decoding);
  // The blank frame comes first to show that a frame without a code leaves reading on, so that
  // "third" is still taken.
  ASSERT_NO_FATAL_FAILURE(queue(std::nullopt));  // nothing in view
  ASSERT_NO_FATAL_FAILURE(queue("third"));
  runCamera();
  EXPECT_EQ(scanner->resultStr, "third");
}

TEST_F(BarcodeScannerTest, OnlyTheMiddleSquareIsRead) {
  auto scanner = openScanner();
  ASSERT_TRUE(scanner);
  // The code is drawn near the upper left corner, outside the 225-pixel square in the middle, so
  // the frame counts as one without a code. Had it been read, the prefix would have opened the
  // sign-in screen.
  ASSERT_NO_FATAL_FAILURE(queue("PXQR-login://corner", {.centreX = 0.2, .centreY = 0.15}));
  runCamera();
  EXPECT_TRUE(scanner->resultStr.empty());
  EXPECT_TRUE(scanner->decoding);
  // The same scanner then reads a centred code, which shows that the first frame was missed for
  // its position and not because reading had stopped.
  ASSERT_NO_FATAL_FAILURE(queue("PXQR-login://middle"));
  runCamera();
  EXPECT_EQ(scanner->resultStr, "PXQR-login://middle");
}

TEST_F(BarcodeScannerTest, WithoutACameraTheMaskStaysAndNothingIsRead) {
  // Must come before the scanner opens, since the camera is looked up when capture is set up.
  av::CaptureDevice::setCameraAvailable(false);
  auto scanner = openScanner();
  ASSERT_TRUE(scanner);
  EXPECT_FALSE(scanner->maskView->isHidden());
  ASSERT_NO_FATAL_FAILURE(queue("PXQR-login://abc"));
  runCamera();
  EXPECT_TRUE(scanner->resultStr.empty());
  // The picture is still queued: with no session running nothing takes frames, so the empty result
  // does not come from a frame that was read in vain.
  EXPECT_EQ(av::CaptureDevice::queuedFrameCount(), 1u);
  EXPECT_EQ(av::CaptureSession::runningCountForTesting(), 0);
}

TEST_F(BarcodeScannerTest, CaptureRunsOnlyWhileTheScannerIsShown) {
  auto scanner = openScanner();
  ASSERT_TRUE(scanner);
  EXPECT_EQ(av::CaptureSession::runningCountForTesting(), 1);
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver.settle();
  EXPECT_EQ(av::CaptureSession::runningCountForTesting(), 0);
  // Nor does the scan line sweep under another screen: it would keep the
  // window busy for nobody.
  env.advance(3);
  // Twelve steps of 0.25 s cover 3 s, longer than one sweep of about 2 s with the half-second
  // pause after it, so a line that went on sweeping would be met in motion. The 3 s passed before
  // the loop let a sweep already under way come to its end.
  for (int i = 0; i < 12; ++i) {
    env.advance(0.25);
    ASSERT_TRUE(scanner->bAnimationDone) << "the scan line sweeps while covered";
  }
  ASSERT_NO_FATAL_FAILURE(queue("kept"));
  runCamera();
  EXPECT_EQ(av::CaptureDevice::queuedFrameCount(), 1u) << "frames wait while nothing captures";
  // Going back makes the scanner appear again, which builds a new session; the first one was
  // dropped when it was covered. The frame queued in the meantime is then read by the new session.
  nav->popViewController(false);
  driver.settle();
  EXPECT_EQ(av::CaptureSession::runningCountForTesting(), 1) << "a fresh session on coming back";
  bool swept = false;
  // Polled, because the moment the sweep restarts is not fixed; the loop ends at the first step
  // that finds the line moving.
  for (int i = 0; i < 12 && !swept; ++i) {
    env.advance(0.25);
    swept = !scanner->bAnimationDone;
  }
  EXPECT_TRUE(swept) << "the sweep starts again";
  runCamera();
  EXPECT_EQ(scanner->resultStr, "kept");
}

// After each frame read the scanner rests 15 ms on the main queue: a frame
// in that time is passed over, the next one after it is read.
TEST_F(BarcodeScannerTest, AFrameDuringTheRestAfterARead) {
  // Opened without settling and fed through the output directly, because the camera's own frame
  // interval would not let the test place a frame inside a rest of 15 ms.
  auto scanner = openScanner(false);
  ASSERT_TRUE(scanner && scanner->captureSession);
  auto output = std::dynamic_pointer_cast<av::CaptureVideoDataOutput>(scanner->captureSession->outputs().front());
  ASSERT_TRUE(output);
  const std::string blankPath = (dir / "blank.png").string(), codePath = (dir / "code.png").string();
  ASSERT_TRUE(test::writeQrPicture(blankPath, "x", test::QrPicture{.moduleSize = 0}));
  ASSERT_TRUE(test::writeQrPicture(codePath, "PXQR-login://rest"));
  av::VideoFrame blank, code;
  ASSERT_TRUE(av::frameFromPictureFile(blankPath, blank));
  ASSERT_TRUE(av::frameFromPictureFile(codePath, code));
  // Even a blank frame starts the rest, as the pause follows each frame read and not each code
  // found.
  output->didOutputFrame(blank);
  env.runUntilIdle();
  // 10 ms is inside the 15 ms rest, so the code is dropped although it could be read.
  env.advance(0.010);
  output->didOutputFrame(code);
  env.runUntilIdle();
  EXPECT_TRUE(scanner->decoding) << "passed over while resting";
  // Now 10 + 6 = 16 ms have passed since the blank frame, just over 15. That this frame is read
  // also shows that a dropped frame does not start the rest again: counted from the drop, only 6
  // ms would have passed.
  env.advance(0.006);
  output->didOutputFrame(code);
  env.runUntilIdle();
  EXPECT_FALSE(scanner->decoding) << "read after the rest";
  env.runUntilIdle();
  EXPECT_EQ(scanner->resultStr, "PXQR-login://rest");
}

// The zoom control follows what the camera can do: the camera's zoom from
// 1.5 (slider 1.2 to 1.8), else the preview drawn larger and scaled; none
// where the camera's zoom stops below 1.5 or the camera cannot be set.
TEST_F(BarcodeScannerTest, TheZoomControlFollowsTheCamera) {
  // The drag adds 0.6 x 100 / 2200 = 0.0273 to the slider's 0.3. With camera zoom that gives
  // 0.3273 + 1.2 = 1.5273, held at 1.5 where the camera ends there. Without it the preview's scale
  // becomes 0.3273 + 0.7 = 1.0273, worked out from the slider and not added to the 1.3 it starts
  // with. Rows without the control expect the drag to change nothing.
  const struct {
    const char* what;
    bool offersZoom;
    double maxZoom;
    bool lockFails;
    bool control;        // the slider and its gestures are there
    double zoom;         // the camera's factor once capturing
    double previewScale; // the preview's own scale once capturing
    double zoomAfterPan;
    double previewScaleAfterPan;
  } cases[] = {
      // A downward drag of 40 then 60 points past its start adds 0.6 x (40 + 60) / 2200.
      {"zoom up to 4", true, 4, false, true, 1.5, 1, 1.5 + 0.6 * 100 / 2200, 1},
      {"zoom up to exactly 1.5", true, 1.5, false, true, 1.5, 1, 1.5, 1},
      {"zoom only to 1.2", true, 1.2, false, false, 1.2, 1, 1.2, 1},
      {"no camera zoom", false, 4, false, true, 1, 1.3, 1, 0.3 + 0.7 + 0.6 * 100 / 2200},
      {"the camera cannot be set", true, 4, true, false, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    av::CaptureDeviceSpec spec = av::CaptureDeviceSpec::backCamera();
    spec.offersVideoZoom = c.offersZoom;
    spec.videoMaxZoomFactor = c.maxZoom;
    spec.lockFails = c.lockFails;
    av::CaptureDevice::setDevicesForTesting({spec});
    auto scanner = openScanner(false);
    ASSERT_TRUE(scanner);
    ASSERT_TRUE(scanner->prevLayer);
    const auto device = av::CaptureDevice::defaultVideoDevice();
    EXPECT_EQ(scanner->bZoomFactor, c.control);
    EXPECT_EQ(bool(scanner->captureSlider), c.control);
    EXPECT_DOUBLE_EQ(device->videoZoomFactor(), c.zoom);
    // The `a` of the transform is its horizontal scale, so 1 means the preview is not scaled.
    EXPECT_DOUBLE_EQ(scanner->prevLayer->transform().a, c.previewScale);
    const ui::Rect bounds = scanner->view()->bounds();
    EXPECT_EQ(scanner->prevLayer->bounds().size,
              (c.offersZoom ? bounds.size : ui::Size{bounds.width() * 1.5, bounds.height() * 1.5}))
        << "without camera zoom the preview is drawn larger";
    EXPECT_EQ(scanner->prevLayer->center(), (ui::Point{bounds.midX(), bounds.midY()}));
    if (c.control) {
      const double delY = utils::KRUIUtils::getDelYPos();
      // The slider is turned upright, so its own bounds are compared, which a rotation leaves
      // alone, and not its frame. The expected centre is the unturned origin plus half the size,
      // 220 / 2 = 110 and 2 / 2 = 1.
      EXPECT_EQ(scanner->captureSlider->bounds().size, (ui::Size{220, 2}));
      EXPECT_EQ(scanner->captureSlider->center(), (ui::Point{190 + 110, 240 + 1.5 * delY + 1}));
      EXPECT_EQ(scanner->captureSlider->minimumValue(), 0);
      EXPECT_EQ(scanner->captureSlider->maximumValue(), 0.6);
      EXPECT_EQ(scanner->captureSlider->value(), 0.3);
      // It stands upright, its minimum at the top.
      const ui::Point top = scanner->captureSlider->convertPoint({0, 1}, nullptr);
      // Both ends of the track are converted out of the slider's own coordinates: an equal x means
      // it is vertical, and the smaller y belongs to the minimum end. This is why a downward drag
      // raises the value.
      const ui::Point bottom = scanner->captureSlider->convertPoint({220, 1}, nullptr);
      EXPECT_NEAR(top.x, bottom.x, 1e-9);
      EXPECT_LT(top.y, bottom.y);
    }
    // A drag down the frame.
    const ui::Point from = uitest::UIDriver::screenCenterOf(*scanner->bgImageView);
    auto touch = driver.touchDown(from);
    // The move to 20 only gets the pan recognised. The next two each add their whole distance from
    // the start, 40 and then 60, which is the 100 in the expected values.
    for (double dy : {20.0, 40.0, 60.0}) driver.touchMove(touch, {from.x, from.y + dy});
    driver.touchUp(touch, {from.x, from.y + 60});
    env.runUntilIdle();
    EXPECT_NEAR(device->videoZoomFactor(), c.zoomAfterPan, 1e-9);
    EXPECT_NEAR(scanner->prevLayer->transform().a, c.previewScaleAfterPan, 1e-9);
    EXPECT_EQ(top(), scanner) << "the drag stays on the scanner";
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
}

// The slider shows on appearing, on a tap and while dragging; it fades 2 s
// after the last of them. A sideways drag changes nothing.
TEST_F(BarcodeScannerTest, TheSliderShowsOnATapOrAVerticalDragAndHidesTwoSecondsLater) {
  // Time moves only as the test says (the scan line's sweeps never settle).
  driver.setSettlesAnimations(false);
  auto scanner = openScanner(false);
  ASSERT_TRUE(scanner);
  ASSERT_TRUE(scanner->captureSlider);
  auto& slider = *scanner->captureSlider;
  auto device = av::CaptureDevice::defaultVideoDevice();
  // Moves the clock and then reads the slider. The pairs of 1.9 and 0.2 s below close in on the 2
  // s delay: still shown at 1.9, gone at 2.1.
  const auto alphaAfter = [&](double seconds) {
    env.advance(seconds);
    return slider.alpha();
  };
  EXPECT_EQ(slider.alpha(), 1) << "shown on appearing";
  EXPECT_EQ(alphaAfter(1.9), 1);
  EXPECT_EQ(alphaAfter(0.2), 0);

  tapFrame(*scanner);
  EXPECT_EQ(alphaAfter(1.0), 1);
  // Comes 1 s after the first tap, so the check 1.9 s later is 2.9 s after that one. The slider
  // would be gone by then if the earlier timer had not been cancelled.
  tapFrame(*scanner);  // a later tap starts the 2 s again
  EXPECT_EQ(alphaAfter(1.9), 1);
  EXPECT_EQ(alphaAfter(0.2), 0);

  // Held down the whole time: the slider stays while the finger does.
  const ui::Point from = uitest::UIDriver::screenCenterOf(*scanner->bgImageView);
  auto touch = driver.touchDown(from);
  driver.touchMove(touch, {from.x, from.y - 20});
  EXPECT_EQ(slider.alpha(), 1);
  // The 3 s spent in this move are longer than the hide delay, so a timer started by the drag's
  // beginning would have hidden the slider by now.
  driver.touchMove(touch, {from.x, from.y - 40}, 3.0);
  EXPECT_EQ(slider.alpha(), 1) << "no hide while dragging";
  EXPECT_LT(slider.value(), 0.3) << "up zooms out";
  const double zoomed = device->videoZoomFactor();
  EXPECT_NEAR(zoomed, slider.value() + 1.2, 1e-9);
  driver.touchUp(touch, {from.x, from.y - 40});
  // The 2 s count from the release and not from the last move.
  EXPECT_EQ(alphaAfter(1.9), 1);
  EXPECT_EQ(alphaAfter(0.2), 0);

  // Far up: the value stops at the minimum.
  touch = driver.touchDown(from);
  // Each move adds its whole distance from the start, so the ten of them sum to far more than 300
  // points. Counting from the second move that is 1620, or 0.6 x 1620 / 2200 = 0.44, more than the
  // slider has left; 300 points alone would take off just 0.08 and not reach the minimum.
  for (int i = 1; i <= 10; ++i) driver.touchMove(touch, {from.x, from.y - 30.0 * i});
  driver.touchUp(touch, {from.x, from.y - 300});
  EXPECT_EQ(slider.value(), 0);
  EXPECT_DOUBLE_EQ(device->videoZoomFactor(), 1.2);

  // Sideways (leftwards, away from the drag that goes back): nothing.
  alphaAfter(3);
  // The slider was given 3 s to hide first, so its alpha of 0 at the end shows that the sideways
  // drag did not bring it back. The steady 5 points downwards are too little to make the drag
  // vertical.
  touch = driver.touchDown(from);
  for (double dx : {-20.0, -40.0, -60.0}) driver.touchMove(touch, {from.x + dx, from.y + 5});
  driver.touchUp(touch, {from.x - 60, from.y + 5});
  env.runUntilIdle();
  EXPECT_EQ(slider.value(), 0);
  EXPECT_EQ(slider.alpha(), 0);
  EXPECT_EQ(top(), scanner);
}

TEST_F(BarcodeScannerTest, ThePresetIsTheIPadsRetinaOneWhereTheCameraGivesIt) {
  using S = av::CaptureSession;
  // The higher preset needs all of an iPad, system 5.0 or later, a scale of 2 and a camera that
  // offers it; the rows after the first two each take one of these away. The fallback is Medium,
  // and a camera with neither leaves the session's preset as it was.
  const struct {
    const char* machine;
    const char* system;
    double scale;
    std::vector<std::string> presets;  // empty: every one
    std::string_view preset;
  } cases[] = {
      {"iPad3,4", "7.0", 2, {}, S::kPresetiFrame960x540},
      {"iPad2,1", "5.0", 2, {}, S::kPresetiFrame960x540},
      {"iPad2,1", "4.3", 2, {}, S::kPresetMedium},
      {"iPad2,1", "7.0", 1, {}, S::kPresetMedium},
      {"iPhone6,1", "7.0", 2, {}, S::kPresetMedium},
      {"iPad3,4", "7.0", 2, {"Medium", "High"}, S::kPresetMedium},
      {"iPad3,4", "7.0", 2, {"High"}, S::kPresetHigh},  // neither: the session keeps its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " " + c.system + " @" + std::to_string(c.scale));
    // Device, screen and camera are all set before the scanner opens, because the preset is chosen
    // while capture is being set up.
    ui::Device::currentDevice().machine = c.machine;
    ui::Device::currentDevice().systemVersion = c.system;
    ui::Screen::mainScreen().setScale(c.scale);
    av::CaptureDeviceSpec spec = av::CaptureDeviceSpec::backCamera();
    spec.presets = c.presets;
    av::CaptureDevice::setDevicesForTesting({spec});
    auto scanner = openScanner(false);
    ASSERT_TRUE(scanner && scanner->captureSession);
    EXPECT_EQ(scanner->captureSession->sessionPreset, c.preset);
    EXPECT_TRUE(scanner->captureSession->isRunning());
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
}

// A scanned text may be as long as a code holds and more: the alerts show
// its start, the whole of it still goes to the link router.
TEST_F(BarcodeScannerTest, AVeryLongTextIsShownShortened) {
  std::string words;
  while (base::text::length16(words) < 20000) words += "很长的扫描结果 long text ";
  const std::string link = "http://example.com/p?q=" + std::string(20000, 'x');
  for (const std::string& text : {words, link}) {
    SCOPED_TRACE(text.substr(0, 24));
    auto scanner = openScanner();
    ASSERT_TRUE(scanner);
    // The text is handed over directly, as a QR code cannot hold 20000 characters. Reading is
    // switched off first, the state a found frame leaves, so that the check after the alert shows
    // it being switched on again.
    scanner->decoding = false;
    scanner->presentResultForString(text);
    driver.settle();
    EXPECT_EQ(scanner->resultStr, text);
    const bool isLink = text == link;
    auto message = driver.find(isLink ? BarcodeScannerViewController::kOpenLinkTitle : BarcodeScannerViewController::kResultTitle);
    ASSERT_TRUE(message);
    const std::string shown = BarcodeScannerViewController::shownText(text);
    // The limit of 300 plus one for the "…" that marks the cut, so 301 in all.
    EXPECT_EQ(base::text::length16(shown), BarcodeScannerViewController::kShownTextLength + 1);
    // size() counts bytes, and the "…" takes several, so its own byte length is cut off before the
    // rest is compared with the start of the text.
    EXPECT_TRUE(text.starts_with(shown.substr(0, shown.size() - std::string("…").size())));
    EXPECT_TRUE(driver.isShowing(shown));
    if (!isLink) {
      screenshot("barcode-scanner-long-result");
      ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk)) << "the button stays on screen";
      EXPECT_TRUE(scanner->decoding);
    } else {
      ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk)) << "the button stays on screen";
      driver.settle();
      auto page = std::dynamic_pointer_cast<KRPlaceholderScreen>(top());
      ASSERT_TRUE(page);
      const auto* args = page->args(KRScreenFactories::kCommonWeb);
      ASSERT_TRUE(args && args->address);
      EXPECT_EQ(*args->address, text) << "the router gets the whole link";
    }
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
  // A text within the limit comes back unchanged, without the mark.
  EXPECT_EQ(BarcodeScannerViewController::shownText("短"), "短");
}

TEST_F(BarcodeScannerTest, ScreenshotsOfTheScanLineAndTheSlider) {
  auto scanner = openScanner(false);
  ASSERT_TRUE(scanner);
  ASSERT_NO_FATAL_FAILURE(queue(std::nullopt));
  // One frame interval is enough for the session to start delivering, and short enough that the
  // slider is still showing and the first sweep still running.
  env.advance(av::CaptureSession::kFrameInterval);
  env.runUntilIdle();
  ASSERT_TRUE(scanner->captureSlider);
  EXPECT_EQ(scanner->captureSlider->alpha(), 1);
  // The line sweeps down inside the frame, clipped by it.
  ASSERT_TRUE(scanner->scanLineView && scanner->chipView);
  EXPECT_TRUE(scanner->chipView->clipsToBounds());
  // The view's frame holds the end of the sweep, -64 + 230 = 166, as soon as the animation starts,
  // so bAnimationDone is what tells that the line is still moving.
  EXPECT_EQ(scanner->scanLineView->frame().y(), -64 + BarcodeScannerViewController::kScanLineTravel);
  EXPECT_FALSE(scanner->bAnimationDone);
  screenshot("barcode-scanner-slider");
  // Long enough for the sweep to end but short of the next, which begins after a pause of half a
  // second; the slider's 2 s run out in the same step.
  env.advance(2.1);
  EXPECT_TRUE(scanner->bAnimationDone);
  env.advance(0.5);
  EXPECT_FALSE(scanner->bAnimationDone) << "the next sweep, half a second later";
  EXPECT_EQ(scanner->captureSlider->alpha(), 0);
  screenshot("barcode-scanner-scan-line");
}

// Frames come from a camera thread while the main queue runs: the scanner
// reads one at a time, the output drops the ones that come meanwhile, and the
// main queue is never held.
TEST(BarcodeScannerThreadsTest, FramesFromTheCameraThreadAreReadOneAtATime) {
  // The fixture is not used here because this test runs on real threads and real time, so its
  // resets are repeated by hand at both ends.
  av::CaptureDevice::resetForTesting();
  KRScreenFactories::resetForTesting();
  installShareScreens();
  base::test::ScopedSandbox sandbox;
  const std::string codePath = sandbox.root() + "/code.png";
  ASSERT_TRUE(test::writeQrPicture(codePath, "PXQR-login://threads"));
  av::VideoFrame code;
  ASSERT_TRUE(av::frameFromPictureFile(codePath, code));
  // The storm's frames are small: each one the output takes is copied, which
  // costs milliseconds a frame for a full picture in a sanitizer's build.
  av::VideoFrame blank;
  blank.width = 64;
  blank.height = 48;
  blank.bytesPerRow = 64 * 4;
  // Four bytes a pixel make 64 x 4 x 48 = 12288 bytes, all 0xFF: a plain frame with no code in it,
  // so reading stays on through the whole storm.
  blank.pixels.assign(size_t(blank.bytesPerRow) * size_t(blank.height), 0xFF);

  // The scanner is never shown, so no appearance callback starts it: the view is loaded, reading
  // switched on and capture set up by hand, in that order.
  auto scanner = std::make_shared<BarcodeScannerViewController>();
  scanner->view();
  scanner->decoding = true;
  scanner->initCapture();
  ASSERT_TRUE(scanner->captureSession && scanner->captureSession->isRunning());
  auto output = std::dynamic_pointer_cast<av::CaptureVideoDataOutput>(scanner->captureSession->outputs().front());
  ASSERT_TRUE(output);

  constexpr int kFrames = 300;
  constexpr int kWhileBusy = 20;
  std::atomic<int> handed{0};
  std::atomic<bool> done{false};
  // The main queue is busy with something else while the first frames come.
  base::MainQueue::shared().async([&] {
    while (handed < kWhileBusy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::thread camera([&] {
    for (int i = 0; i < kFrames; ++i) {
      output->didOutputFrame(blank);
      // Counted after the call returns, so once the busy task sees 20, twenty frames have really
      // been handed to the output.
      ++handed;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
  });
  // The main queue keeps turning: a task posted now runs within the storm.
  std::atomic<bool> ticked{false};
  // Posted behind the busy task, so it can run only after that one has let the queue go.
  base::MainQueue::shared().async([&] { ticked = true; });
  // Turns the main queue until the camera thread is done, for 10 s at most, so a deadlock fails
  // the test and does not hang it. The tasks refer to local variables, which is why the queue is
  // run and the thread joined before they go out of scope.
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return done.load(); })) << "no deadlock";
  camera.join();
  EXPECT_TRUE(ticked);
  // Lets the last waiting frame be read and its 15 ms rest run out; otherwise the single code
  // frame sent next could be dropped.
  base::MainQueue::shared().runFor(0.1);
  // While the queue is held, one of the first 20 frames waits and the other 19 find it waiting, so
  // at least 20 - 1 = 19 are dropped. The upper bound below shows that some frame did get through.
  EXPECT_GE(output->droppedFrameCount(), kWhileBusy - 1) << "frames that came while one waited are dropped";
  EXPECT_LT(output->droppedFrameCount(), kFrames);
  EXPECT_TRUE(scanner->decoding);

  std::thread again([&] { output->didOutputFrame(code); });
  again.join();
  EXPECT_TRUE(base::MainQueue::shared().runFor(10, [&] { return scanner->resultStr == "PXQR-login://threads"; }));
  EXPECT_FALSE(scanner->decoding);
  // As nothing will make the scanner disappear, capture is stopped by hand, and the queue is
  // turned once more for work still posted before the shared state is reset.
  scanner->stopCapture();
  base::MainQueue::shared().runFor(0.1);
  KRScreenFactories::resetForTesting();
  av::CaptureDevice::resetForTesting();
}

}  // namespace
}  // namespace parlix
