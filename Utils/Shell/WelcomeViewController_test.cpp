// The welcome screen as a new user meets it: signing in with an account and
// password against the local service hands over to the signed-in root, or,
// for an account without a phone, to the intro pages and phone binding; every
// failure ends in its one alert.

#include "Utils/Shell/WelcomeViewController.h"

#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Shell/KRLoginVc.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix::test {
namespace welcome_view_controller_test {

using nlohmann::json;

// Runs the whole path from typed text to the engine's answer against a service started for each
// test.
class WelcomeSignInTest : public ShellServiceTest {
 protected:
  void SetUp() override {
    ShellServiceTest::SetUp();
    // The demo world a person tries, and one account without a phone.
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SOURCE_DIR "/service/demo-world.json", options, &error))
        << error.description;
    // The record has no phone entry, which is what sends checkAuthedUserInfo to the intro pages.
    // The account has to be added before startService takes the options over.
    options.world["accounts"].push_back({{"username", "nophone"},
                                         {"password", "pass-np"},
                                         {"uid", "20009"},
                                         {"userInfo", {{"id", "20009"}, {"name", "无号"}}}});
    // A failed ASSERT inside a helper only returns from that helper; this wrapper makes SetUp stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    startClient();
    showInNavigation(welcome);
    nav->setNavigationBarHidden(true);
    // Lets the panel's slide finish, so the tests find the controls at their resting place.
    driver.settle();
  }

  // Goes through tap and keyboard as a user would, so it also proves that the field can be reached
  // and takes focus.
  void typeInto(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
    ASSERT_TRUE(driver.tap(field));
    // Clears what the field was filled with, so the result is exactly the given text.
    field->setText("");
    ASSERT_TRUE(driver.typeText(text));
  }

  std::shared_ptr<WelcomeViewController> welcome = std::make_shared<WelcomeViewController>();
};

TEST_F(WelcomeSignInTest, ADemoAccountSignsInWithItsPasswordAndReachesTheSignedInRoot) {
  // Declared first so that it captures the whole sign-in; the last check searches those lines for
  // the password.
  ScopedLogCapture logs;
  EXPECT_TRUE(welcome->passwordTextField->isSecureTextEntry());
  EXPECT_EQ(welcome->loginContainerView->frame().maxY(), welcome->view()->bounds().height())
      << "the panel slid up to the bottom edge";
  EXPECT_EQ(welcome->bgMaskImgview->alpha(), 1);
  EXPECT_EQ(welcome->view()->subviews().back(), welcome->loginContainerView) << "in front once the slide ends";
  ASSERT_NO_FATAL_FAILURE(typeInto(welcome->AccountTextField, "13800000001"));
  ASSERT_NO_FATAL_FAILURE(typeInto(welcome->passwordTextField, "demo-pass-1"));
  screenshot("welcome-filled");
  host_->gateway().stall(service::kHandshakeCallbackId);  // the sign-in waits until its HUD has been seen
  ASSERT_TRUE(driver.tap(welcome->signInButton));
  ASSERT_TRUE(welcome->hud() && welcome->hud()->isShowing());
  EXPECT_EQ(welcome->hud()->labelText(), WelcomeViewController::kSigningIn);
  host_->gateway().release();
  // signIn is the last call in checkAuthedUserInfo, so once it has been counted the user is
  // already stored and the checks below needn't wait.
  ASSERT_TRUE(waitFor([&] { return app->signIns == 1; }));
  EXPECT_EQ(engine_->uid(), "20001");
  ASSERT_TRUE(engine_->userInfo());
  EXPECT_EQ(engine_->userInfo()->phone, "13800000001");
  EXPECT_EQ(nav->topViewController(), welcome) << "the delegate replaces the screen, not the stack";
  EXPECT_TRUE(ScopedLogCapture::linesWith("demo-pass-1").empty()) << "no password in any log";
}

TEST_F(WelcomeSignInTest, WithNothingStoredTheDeploymentsSignInDefaultsAreOffered) {
  EXPECT_EQ(welcome->AccountTextField->text(), "") << "nothing stored, no defaults";
  // The fields are filled when the layout is built, so the screen from SetUp can't pick up this
  // override. A second controller is shown to read it.
  DeploymentSettings::overrideForTests({{"signInDefaults", {{"account", "13800000002"}, {"password", "demo-pass-2"}}}});
  auto offered = std::make_shared<WelcomeViewController>();
  showInNavigation(offered);
  driver.settle();
  EXPECT_EQ(offered->AccountTextField->text(), "13800000002");
  EXPECT_EQ(offered->passwordTextField->text(), "demo-pass-2");
  ASSERT_TRUE(driver.tap(offered->signInButton));
  ASSERT_TRUE(waitFor([&] { return app->signIns == 1; }));
  EXPECT_EQ(engine_->uid(), "20002");
}

// The service accepts the password, but the record lacks a phone: the intro pages must come first,
// and leaving them must open the binding mode of the login screen.
TEST_F(WelcomeSignInTest, AnAccountWithoutAPhoneSeesTheIntroPagesThenPhoneBinding) {
  ASSERT_NO_FATAL_FAILURE(typeInto(welcome->AccountTextField, "nophone"));
  ASSERT_NO_FATAL_FAILURE(typeInto(welcome->passwordTextField, "pass-np"));
  ASSERT_TRUE(driver.tap(WelcomeViewController::kSignInTitle));
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<XKIntroViewController>(nav->topViewController()) != nullptr; }));
  driver.settle();
  // Authentication alone isn't the hand-over: the missing phone returns before signIn is called.
  EXPECT_EQ(app->signIns, 0);
  auto intro = std::dynamic_pointer_cast<XKIntroViewController>(nav->topViewController());
  // Four spacings of 320 give offset 1280, the fifth page, which is the one that carries the leave
  // button.
  intro->introView()->scrollView()->setContentOffset({4 * XKIntroView::kPageSpacing, 0});
  driver.settle();
  ASSERT_TRUE(driver.tap(intro->introView()->loginBtn));
  auto login = std::dynamic_pointer_cast<KRLoginVc>(nav->topViewController());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->showtype(), KRLoginVc::kShowBindPhone);
}

// One empty field is enough to refuse. The null HUD shows that doLogin returned before its first
// visible step, and isLogining that the engine got no request.
TEST_F(WelcomeSignInTest, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
  welcome->AccountTextField->setText("13800000001");
  welcome->passwordTextField->setText("");
  ASSERT_TRUE(driver.tap(welcome->signInButton));
  EXPECT_TRUE(driver.isShowing(WelcomeViewController::kEmptyFields));
  EXPECT_FALSE(welcome->hud());
  EXPECT_FALSE(engine_->isLogining());
}

// Feeds results straight into the controller, so errors can be tested without making a service
// produce them.
class WelcomeResultTest : public ShellEngineTest {
 protected:
  void SetUp() override {
    ShellEngineTest::SetUp();
    showInNavigation(welcome);
  }
  std::shared_ptr<WelcomeViewController> welcome = std::make_shared<WelcomeViewController>();
};

// Runs each error through onyondaAuth and checks both what the user sees and what the app delegate
// is told. Codes 14 and 15 show no alert from the table and are counted by the delegate instead,
// once each.
TEST_F(WelcomeResultTest, EachAuthenticationErrorEndsInItsAlert) {
  // Two different errors, sdk 32 and timeout 408, share one text. Code 17 has a text that isn't
  // among the three the controller passes in.
  const struct {
    base::Error error;
    const char* alert;  // null: no alert
    int elsewhere;
    int upgrades;
  } cases[] = {
      {{"sdk", 32, "x"}, "超时，请重新再试", 0, 0},
      {{"timeout", 408, "x"}, "超时，请重新再试", 0, 0},
      {{"sdk", 31, "x"}, "网络不可用，请检查", 0, 0},
      {{"sdk", 16, "x"}, "账号或密码错误，请重新再试", 0, 0},
      {{"sdk", 17, "x"}, "服务已更换，请重新启动客户端以重新登录", 0, 0},
      {{"sdk", 14, "x"}, nullptr, 1, 0},
      {{"sdk", 15, "x"}, nullptr, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.code);
    *app = RecordingAppDelegate();
    // The null SDK is fine because onyondaAuth doesn't use that parameter.
    welcome->onyondaAuth(nullptr, json::object(), c.error);
    driver.settle();
    if (c.alert) {
      EXPECT_TRUE(driver.isShowing(c.alert));
      // The alert must be gone before the next case: the first two expect the same text, so one
      // left open would let the second pass without showing its own.
      EXPECT_TRUE(driver.tapAlertButton("确定"));
      EXPECT_FALSE(driver.isShowing(c.alert));
    }
    EXPECT_EQ(int(app->elsewhereErrors.size()), c.elsewhere);
    EXPECT_EQ(app->upgrades, c.upgrades);
    EXPECT_EQ(app->signIns, 0);
  }
}

// Calling doLogin first matters, since it sets lastWay_ to the password way; a fresh controller
// would retry with the token.
TEST_F(WelcomeResultTest, TakingOverAfterAPasswordSignInSignsInWithThePasswordAgain) {
  welcome->AccountTextField->setText("13800000001");
  welcome->passwordTextField->setText("demo-pass-1");
  welcome->doLogin();
  ASSERT_TRUE(engine_->isLogining());
  app->answerTakeOver = true;
  // With answerTakeOver set, this one call runs through the retry to signInAgain and doLogin, so
  // the engine is signing in again by the time it returns.
  welcome->onyondaAuth(nullptr, json::object(), base::Error{"sdk", 14, "elsewhere"});
  ASSERT_EQ(app->elsewhereErrors, std::vector<int>{14});
  EXPECT_TRUE(engine_->isLogining());
  EXPECT_EQ(engine_->accountID(), "13800000001") << "not the Weibo token";
  EXPECT_EQ(engine_->userPassword(), "demo-pass-1");
}

TEST_F(WelcomeResultTest, AGrantedWeiboAuthorisationSignsInWithItsTokenAndARefusalDoesNothing) {
  std::function<void(const WelcomeViewController::WeiboAuthResponse&)> answer;
  // Keeps the callback instead of answering, so the test can check the state between the request
  // and each answer.
  WelcomeViewController::setWeiboAuthorizer([&](auto result) { answer = std::move(result); });
  ASSERT_TRUE(driver.tap(WelcomeViewController::kWeiboTitle));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(app->willLeaveForSSO);

  // Status 1 stands for any nonzero status. The tokens are filled in on purpose, to show that the
  // status alone decides.
  answer({1, "token-x", "refresh-x", base::Date{2000000000}});
  EXPECT_FALSE(engine_->wbToken()) << "a cancelled authorisation changes nothing";
  EXPECT_FALSE(welcome->hud());

  // The same callback is answered again, now with status 0: the token values are stored and the
  // sign-in starts within this call.
  answer({0, "token-1", "refresh-1", base::Date{2000000000}});
  EXPECT_EQ(engine_->wbToken(), "token-1");
  EXPECT_EQ(engine_->wbRefreshToken(), "refresh-1");
  ASSERT_TRUE(engine_->wbExpireDate());
  EXPECT_EQ(engine_->wbExpireDate()->seconds, 2000000000);
  EXPECT_TRUE(engine_->isLogining());
  ASSERT_TRUE(welcome->hud());
  EXPECT_EQ(welcome->hud()->labelText(), WelcomeViewController::kSigningIn);
  // The authorizer is static and the lambda refers to a local of this test, so it has to be
  // cleared before that local goes away.
  WelcomeViewController::setWeiboAuthorizer(nullptr);
}

// No field is tapped a second time: the typed text reaches the password field only because the
// first return moved the focus there.
TEST_F(WelcomeResultTest, ReturnInTheFieldsMovesOnThenOpensThePhoneEntry) {
  ASSERT_TRUE(driver.tap(welcome->AccountTextField));
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_EQ(driver.firstResponderInput(), welcome->passwordTextField.get());
  ASSERT_TRUE(driver.typeText("secret"));
  ASSERT_TRUE(driver.pressReturn());
  auto login = std::dynamic_pointer_cast<KRLoginVc>(nav->topViewController());
  ASSERT_TRUE(login) << "return opens the phone-entry screen rather than signing in";
  EXPECT_EQ(login->showtype(), KRLoginVc::kShowLogin);
  // The filled password field doesn't matter here; return must not start a request.
  EXPECT_FALSE(engine_->isLogining());
}

}  // namespace
}  // namespace parlix::test
