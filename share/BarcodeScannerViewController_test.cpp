#include "share/BarcodeScannerViewController.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "media/HNAssetPickerController.h"
#include "media/HNAssetPickerState.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/SystemSound.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "share/KRShareSetup.h"
#include "share/test/QrPicture.h"

namespace parlix {
namespace barcode_scanner_view_controller_test {

class BarcodeScannerTest : public test::ShellScreenTest {
 protected:
  BarcodeScannerTest() {
    av::CaptureDevice::resetForTesting();
    KRScreenFactories::resetForTesting();
    installShareScreens();
  }
  ~BarcodeScannerTest() override {
    av::CaptureDevice::resetForTesting();
    KRScreenFactories::resetForTesting();
    uitest::UIDriver::resetUIState();
  }

  // The scanner pushed over an opener, shown and capturing.
  std::shared_ptr<BarcodeScannerViewController> openScanner() {
    showInNavigation(std::make_shared<ui::ViewController>());
    auto scanner = std::dynamic_pointer_cast<BarcodeScannerViewController>(
        KRScreenFactories::make(KRScreenFactories::kBarcodeScanner));
    EXPECT_TRUE(scanner) << "the share feature registers its scanner";
    if (!scanner) return nullptr;
    nav->pushViewController(scanner, false);
    driver.settle();
    return scanner;
  }

  // Queues a picture of `text` (or a blank one for nullopt) on the camera.
  void queue(const std::optional<std::string>& text, test::QrPicture look = {}) {
    const std::string path = (dir / ("frame" + std::to_string(++frames) + ".png")).string();
    ASSERT_TRUE(test::writeQrPicture(path, text.value_or("x"), text ? look : test::QrPicture{.moduleSize = 0}));
    av::CaptureDevice::queueFrameFile(path);
  }

  // Lets the camera deliver what is queued and the main queue dispatch it.
  void runCamera() {
    for (int i = 0; i < 20 && av::CaptureDevice::queuedFrameCount() > 0; ++i) env.advance(av::CaptureSession::kFrameInterval);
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
    queue(c.text);
    runCamera();
    EXPECT_EQ(scanner->resultStr, c.text);
    if (c.code) {
      auto opened = std::dynamic_pointer_cast<KRPlaceholderScreen>(top());
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->className(), KRScreenFactories::kBarcodeWebLogin);
      EXPECT_EQ(opened->args(KRScreenFactories::kBarcodeWebLogin)->barcodestr, c.code);
      EXPECT_EQ(opened->args(KRScreenFactories::kBarcodeWebLogin)->iswebLogin, true);
      EXPECT_FALSE(scanner->captureSession) << "capture stops when the scanner is covered";
    } else {
      EXPECT_EQ(top(), scanner);
      EXPECT_TRUE(driver.isShowing(BarcodeScannerViewController::kResultTitle));
      EXPECT_TRUE(driver.isShowing(c.text));
      ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk));
    }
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
    scanner->groupInfo = c.fromInvite ? group : nullptr;
    queue(c.text);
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
        EXPECT_EQ(args->groupInfo, c.fromInvite ? group : nullptr);
        EXPECT_FALSE(scanner->decoding);
        break;
      }
      case Then::AskCancel:
      case Then::AskOpen:
        ASSERT_TRUE(driver.isShowing(BarcodeScannerViewController::kOpenLinkTitle));
        EXPECT_FALSE(driver.isShowing(BarcodeScannerViewController::kResultTitle));
        if (c.then == Then::AskCancel) {
          ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kCancel));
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
  DeploymentSettings::reset();
}

// A picture of the album is read whole, scaled down (never up) to a shorter
// side of 360 pixels.
TEST_F(BarcodeScannerTest, AlbumPicturesAreReadWhole) {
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
    auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
    ASSERT_TRUE(picker) << "the album's picker";
    const std::string path = (dir / "picked.png").string();
    ASSERT_TRUE(test::writeQrPicture(path, c.text.value_or("x"), c.text ? test::QrPicture{} : test::QrPicture{.moduleSize = 0}));
    picker->onFinish({HNPickedPhoto{{}, ui::Image::fromFile(path)}}, false);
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
  auto scanner = openScanner();
  ASSERT_TRUE(scanner);
  ASSERT_TRUE(driver.tap(scanner->titleNavBarRightBtn));
  ASSERT_TRUE(driver.tapActionSheetButton(BarcodeScannerViewController::kMyCard));
  driver.settle();
  EXPECT_EQ(top()->className(), KRScreenFactories::kBarcodeCard.name);
}

TEST_F(BarcodeScannerTest, ReadingStopsAtAFoundTextAndGoesOnAfterItsAlert) {
  av::SystemSound::resetForTesting();
  auto scanner = openScanner();
  ASSERT_TRUE(scanner);
  EXPECT_TRUE(scanner->maskView->isHidden()) << "the camera runs";
  screenshot("barcode-scanner");
  queue("first");
  queue("second");
  env.advance(av::CaptureSession::kFrameInterval);
  EXPECT_FALSE(scanner->decoding) << "a found text stops reading at once";
  runCamera();
  EXPECT_EQ(scanner->resultStr, "first") << "the frame after it was not read";
  // Found: the bundle's beep, once.
  const auto played = av::SystemSound::playLogForTesting();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(std::filesystem::path(played[0].file).filename(), "beep-beep.aiff");
  EXPECT_EQ(driver.findAll(BarcodeScannerViewController::kResultTitle).size(), 1u);
  ASSERT_TRUE(driver.tapAlertButton(BarcodeScannerViewController::kOk));
  EXPECT_TRUE(scanner->decoding);
  queue(std::nullopt);  // nothing in view
  queue("third");
  runCamera();
  EXPECT_EQ(scanner->resultStr, "third");
}

TEST_F(BarcodeScannerTest, OnlyTheMiddleSquareIsRead) {
  auto scanner = openScanner();
  ASSERT_TRUE(scanner);
  queue("PXQR-login://corner", {.centreX = 0.2, .centreY = 0.15});
  runCamera();
  EXPECT_TRUE(scanner->resultStr.empty());
  EXPECT_TRUE(scanner->decoding);
  queue("PXQR-login://middle");
  runCamera();
  EXPECT_EQ(scanner->resultStr, "PXQR-login://middle");
}

TEST_F(BarcodeScannerTest, WithoutACameraTheMaskStaysAndNothingIsRead) {
  av::CaptureDevice::setCameraAvailable(false);
  auto scanner = openScanner();
  ASSERT_TRUE(scanner);
  EXPECT_FALSE(scanner->maskView->isHidden());
  queue("PXQR-login://abc");
  runCamera();
  EXPECT_TRUE(scanner->resultStr.empty());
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
  queue("kept");
  runCamera();
  EXPECT_EQ(av::CaptureDevice::queuedFrameCount(), 1u) << "frames wait while nothing captures";
  nav->popViewController(false);
  driver.settle();
  EXPECT_EQ(av::CaptureSession::runningCountForTesting(), 1) << "a fresh session on coming back";
  runCamera();
  EXPECT_EQ(scanner->resultStr, "kept");
}

}  // namespace
}  // namespace parlix
