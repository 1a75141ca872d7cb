/*
 * Runs the web sign-in end to end against a local service: a small HTTP client plays the browser,
 * and a picture fed to the camera plays the code on its page. The fixture starts the service and
 * the app's client, signs one account in, then gives the browser the service's port. Each test
 * puts screens on a navigation stack, taps through the confirmation and checks what the phone
 * shows; the sign-in and sign-out test also checks which state the service reports to the browser.
 * Replies come over loopback, so the tests wait for conditions instead of counting on an immediate
 * answer.
 */
#include "app/BarcodeWebLoginViewController.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "platform/av/CaptureSession.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/YondaSDK.h"
#include "service/ServiceHost.h"
#include "service/WebSessions.h"
#include "share/BarcodeScannerViewController.h"
#include "share/KRShareSetup.h"
#include "share/test/QrPicture.h"

namespace parlix {
namespace barcode_web_login_view_controller_test {

using Screen = BarcodeWebLoginViewController;
constexpr const char* kUid = "20031";

// A web client of the local service: asks for a code and watches its state.
class WebClient {
 public:
  explicit WebClient(uint16_t port) : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
    // Five seconds bounds a read, so a stuck service fails the test instead of hanging it.
    client_->set_read_timeout(5, 0);
  }
  // The text the web client shows as a QR picture.
  std::string askForCode() {
    auto reply = client_->Post("/web/login_code");
    if (!reply) return "";
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    // Kept for state(), which puts it in its query: askForCode() has to come first, and a second
    // call moves the client on to the new code.
    code = body["result"].value("code", "");
    return body["result"].value("qr", "");
  }
  nlohmann::json state() {
    auto reply = client_->Get("/web/login_state?code=" + code);
    if (!reply) return nullptr;
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    // A body that does not parse is a discarded value and not an object, so it gives null, as a
    // missing result does.
    return body.is_object() ? body.value("result", nlohmann::json()) : nlohmann::json();
  }
  std::string code;

 private:
  std::unique_ptr<httplib::Client> client_;
};

class WebSignInTest : public test::ShellServiceTest {
 protected:
  void SetUp() override {
    test::ShellServiceTest::SetUp();
    // The camera and the screen factories are reset through statics that outlive a test, so this
    // is done here and again in TearDown. The screens are registered after the reset, which would
    // otherwise drop them.
    av::CaptureDevice::resetForTesting();
    KRScreenFactories::resetForTesting();
    installShareScreens();
    Screen::registerScreen();
    service::ServiceHostOptions options;
    options.world = {{"accounts",
                      {{{"username", "13800000031"}, {"password", "pass-31"}, {"uid", kUid},
                        {"userInfo", {{"id", kUid}, {"name", "网页"}}}}}}};
    // The order counts: the client needs a running service, the sign-in needs both, and the
    // browser needs the host's port.
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    startClient();
    ASSERT_NO_FATAL_FAILURE(signIn("13800000031", "pass-31", kUid));
    web = std::make_unique<WebClient>(host_->apiPort());
  }
  void TearDown() override {
    av::CaptureDevice::resetForTesting();
    KRScreenFactories::resetForTesting();
    test::ShellServiceTest::TearDown();
  }

  // Null when another kind of screen is on top, which scan() takes to mean that the scanner is
  // still there. The stack must not be empty, as back() is undefined then.
  std::shared_ptr<Screen> top() const { return std::dynamic_pointer_cast<Screen>(nav->viewControllers().back()); }

  // Shows the web client's QR text to the camera and waits for the scanner to open the confirmation.
  std::shared_ptr<Screen> scan(const std::string& qrText) {
    const std::string path = sandbox_.root() + "/qr.png";
    EXPECT_TRUE(test::writeQrPicture(path, qrText));
    av::CaptureDevice::queueFrameFile(path);
    // Each poll moves the mock clock by one frame interval, giving the capture session time to
    // take the queued picture. On a timeout the failure is recorded and null comes back, so the
    // caller has to check.
    EXPECT_TRUE(waitFor([&] {
      env_.advance(av::CaptureSession::kFrameInterval);
      return top() != nullptr;
    }));
    driver.settle();
    return top();
  }

  std::unique_ptr<WebClient> web;
  // Sits between the root and the scanner in the first test, to tell a return to it from a return
  // to the root.
  std::shared_ptr<ui::ViewController> opener = std::make_shared<ui::ViewController>();
};

TEST_F(WebSignInTest, AScannedCodeSignsTheWebClientInAndTheSignOutModeSignsItOut) {
  showInNavigation(std::make_shared<ui::ViewController>());
  nav->pushViewController(opener, false);
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBarcodeScanner), false);
  driver.settle();
  const std::string qr = web->askForCode();
  ASSERT_FALSE(web->code.empty());
  EXPECT_EQ(web->state().value("state", ""), "waiting");

  auto confirm = scan(qr);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->barcodestr, web->code);
  EXPECT_TRUE(confirm->iswebLogin);
  EXPECT_TRUE(driver.isShowing(Screen::kConfirmText));
  screenshot("web-sign-in-confirm");

  // "MAuth " is six characters, so substr(6) leaves the bare token. Without an authorisation the
  // fallback is just the prefix, the rest is empty, and the next line stops the test.
  const std::string token = engine_->ruZoduInstance()->yondaGetMAuth().value_or("MAuth ").substr(6);
  ASSERT_FALSE(token.empty());
  // Capturing starts before the tap, so the lines of the sign-in request are in it.
  test::ScopedLogCapture logs;
  ASSERT_TRUE(driver.tap(confirm->webloginbtn));
  // Disabled while the request runs (a quick loopback reply may already have
  // ended it).
  EXPECT_TRUE(!confirm->webloginbtn->isEnabled() || driver.isShowing(Screen::kSucceeded)) << "one request at a time";
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kSucceeded); }));
  EXPECT_TRUE(confirm->webloginbtn->isEnabled());
  EXPECT_EQ(web->state(), (nlohmann::json{{"state", "signed_in"}, {"uid", kUid}}));
  ASSERT_TRUE(waitTicking([&] { return engine_->webOnlineNoticeType() == 1027; })) << "the phone is told";
  EXPECT_TRUE(logs.linesWith(token).empty()) << "the authorisation is sent as a form field, never logged";
  // Keeps the check above from passing on an empty capture.
  EXPECT_FALSE(logs.linesWith("/login_by_code").empty()) << "the request itself was logged";

  ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
  driver.settle();
  EXPECT_EQ(nav->viewControllers().back(), opener) << "back where the scanner was opened from";

  // The conversation list's web-client bar opens the sign-out mode.
  auto signOut = std::dynamic_pointer_cast<Screen>(
      KRScreenFactories::make(KRScreenFactories::kBarcodeWebLogin, {.iswebLogin = false}));
  ASSERT_TRUE(signOut);
  // Pushed straight onto the opener with no scanner between, so leaving goes back a single screen
  // here.
  nav->pushViewController(signOut, false);
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Screen::kSignedInText));
  EXPECT_TRUE(signOut->webloginbtn->isHidden());
  EXPECT_TRUE(signOut->setNewMessageView->isHidden());
  EXPECT_EQ(signOut->cancelbtn->titleForState(ui::ControlState::Normal), Screen::kSignOutTitle);
  screenshot("web-sign-out");
  ASSERT_TRUE(driver.tap(signOut->cancelbtn));
  ASSERT_TRUE(driver.tapAlertButton(Screen::kNo));
  driver.settle();
  EXPECT_EQ(top(), signOut) << "否 leaves it open";
  // The service is asked as well, since an open screen alone would not show that the browser is
  // still signed in.
  EXPECT_EQ(web->state().value("state", ""), "signed_in");
  ASSERT_TRUE(driver.tap(signOut->cancelbtn));
  ASSERT_TRUE(driver.tapAlertButton(Screen::kYes));
  driver.settle();
  EXPECT_EQ(nav->viewControllers().back(), opener);
  // The browser's state is read after the engine has heard back; straight after the tap it could
  // still be "signed_in".
  ASSERT_TRUE(waitTicking([&] { return engine_->webOnlineNoticeType() == 1028; })) << "the sign-out is answered";
  EXPECT_EQ(web->state().value("state", ""), "signed_out");
}

// Root and confirmation are the whole stack here, so there is no scanner or opener to go back
// past.
TEST_F(WebSignInTest, OnAShortStackASignInReturnsToTheRoot) {
  auto confirm = std::dynamic_pointer_cast<Screen>(
      KRScreenFactories::make(KRScreenFactories::kBarcodeWebLogin, {.barcodestr = "", .iswebLogin = true}));
  showInNavigation(std::make_shared<ui::ViewController>());
  auto root = nav->viewControllers().front();
  web->askForCode();
  // The screen was made before a code existed, so the code goes into its field before the push.
  confirm->barcodestr = web->code;
  nav->pushViewController(confirm, false);
  driver.settle();
  ASSERT_TRUE(driver.tap(confirm->webloginbtn));
  ASSERT_TRUE(waitTicking([&] { return driver.isShowing(Screen::kSucceeded); }));
  ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
  driver.settle();
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->viewControllers().back(), root);
}

TEST_F(WebSignInTest, ARefusedCodeAlertsAndAnErrorLeavesTheScreenWaiting) {
  showInNavigation(std::make_shared<ui::ViewController>());
  struct Case {
    std::string code;
    bool stopService;
  };
  web->askForCode();
  // Uses the code up under another uid, so the second case meets a code that exists but is taken.
  ASSERT_TRUE(service::WebSessions::signIn(host_->store(), web->code, "20099"));
  // An unknown code, a code another user used, and no service at all.
  for (const auto& c : {Case{"no-such-code", false}, Case{web->code, false}, Case{"any", true}}) {
    SCOPED_TRACE(c.code);
    auto confirm = std::dynamic_pointer_cast<Screen>(
        KRScreenFactories::make(KRScreenFactories::kBarcodeWebLogin, {.barcodestr = c.code, .iswebLogin = true}));
    nav->pushViewController(confirm, false);
    driver.settle();
    // The host is not started again within the loop, so this case has to stay last.
    if (c.stopService) host_.reset();
    // The service holds its answer until the waiting button has been seen;
    // a refused connection can be answered before the tap returns.
    if (!c.stopService) host_->api().stall("POST", "/login_by_code");
    ASSERT_TRUE(driver.tap(confirm->webloginbtn));
    if (!c.stopService) {
      // The stalled reply makes this check reliable; without the release that follows, the wait
      // below would run out.
      EXPECT_FALSE(confirm->webloginbtn->isEnabled());
      host_->api().release();
    }
    // The button comes back after a refusal and after an error alike, so it marks the end of the
    // request in each case.
    ASSERT_TRUE(waitTicking([&] { return confirm->webloginbtn->isEnabled(); }));
    EXPECT_FALSE(driver.isShowing(Screen::kSucceeded));
    EXPECT_EQ(driver.isShowing(Screen::kFailed), !c.stopService) << "a refusal alerts, an error only tips";
    if (!c.stopService) ASSERT_TRUE(driver.tapAlertButton(Screen::kOk));
    env_.advance(3);  // the tip hides itself
    driver.settle();
    EXPECT_EQ(top(), confirm) << "the screen stays";
    ASSERT_TRUE(driver.tap(confirm->cancelbtn));
    driver.settle();
    // The root alone is also the stack that the next case starts from.
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "cancel leaves";
  }
}

}  // namespace
}  // namespace parlix
