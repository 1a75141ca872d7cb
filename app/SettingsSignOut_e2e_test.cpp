// Signing out from the settings screen in the whole application, against the
// local service: a user who signed in with his password lands on the welcome
// screen at once; one with a phone number and no password of his own is
// offered the password screen, skips it and lands there too; when the channel
// never answers the sign-out, the watchdog's alert signs out.

#include "app/test/SignInFlowTest.h"

#include "Utils/Shell/KRResetPwdVc.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/WelcomeViewController.h"
#include "platform/ui/Renderer.h"
#include "profile/KRSettingViewController.h"
#include "service/AuthCodes.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace settings_sign_out_e2e_test {

constexpr const char* kAccount = "13800000001";
constexpr const char* kPassword = "demo-pass-1";
constexpr const char* kUid = "20001";

using V = KRSettingViewController;

class SettingsSignOutTest : public SignInFlowTest {
 protected:
  void TearDown() override {
    ui::AlertView::removeAllSilently();
    SignInFlowTest::TearDown();
  }

  // Launches signed in as the demo user with this phone number, and opens
  // the settings over the tabs.
  void launchSignedInWithPhone(const std::string& phone) {
    host_->store().updateUser(kUid, {{"phone", phone}});
    ASSERT_NO_FATAL_FAILURE(signIn(kAccount, kPassword, kUid));
    ASSERT_TRUE(waitFor([&] { return engine_->userInfo() && engine_->userInfo()->nickName(); }));
    ASSERT_NO_FATAL_FAILURE(relaunchSignedIn());
    ASSERT_EQ(engine_->userInfo()->phone.value_or(""), phone);
    settings_ = std::make_shared<V>();
    delegate_->rootNavigation()->pushViewController(settings_, false);
    driver_.settle();
  }

  void confirmSignOut() {
    settings_->tableView->scrollToRowAtIndexPath({5, 1}, ui::TableViewScrollPosition::Top, false);
    driver_.settle();
    ASSERT_TRUE(driver_.tap(settings_->exitBtn)) << driver_.lastMiss();
    ASSERT_TRUE(driver_.tapActionSheetButton(V::kExitTitle));
    driver_.settle();
  }

  void screenshot(const std::string& name) {
    uitest::keepScreenshot(name, [](const std::string& path) { return ui::Renderer::writeApplicationPNG(path); });
  }

  std::shared_ptr<V> settings_;
};

struct SignOutCase {
  const char* name;
  bool untold;  // the account's password was never told to the person
};

class SettingsSignOutByPasswordTest : public SettingsSignOutTest, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SettingsSignOutByPasswordTest, OnlyAPhoneWithoutOwnPasswordIsOfferedTheScreenAndBothLandOnWelcome) {
  const SignOutCase& c = GetParam();
  if (c.untold) service::UntoldPasswords::mark(host_->store(), kUid);
  ASSERT_NO_FATAL_FAILURE(launchSignedInWithPhone(kAccount));
  ASSERT_NO_FATAL_FAILURE(confirmSignOut());
  if (c.untold) {
    ASSERT_TRUE(
        waitFor([&] { return delegate_->rootNavigation()->topViewController()->className() == "KRResetPwdVc"; }));
    EXPECT_EQ(rootKind(), "KRTabBarViewController") << "still signed in on the password screen";
    screenshot("settings-sign-out-set-password");
    ASSERT_TRUE(driver_.tap(KRResetPwdVc::kSkip));
  }
  ASSERT_TRUE(waitFor([&] { return rootKind() == "WelcomeViewController"; }));
  EXPECT_FALSE(engine_->hasAccoutLoggedin());
  env_.advance(V::kLogoutWatchdog + 1);
  EXPECT_FALSE(driver_.isShowing(V::kTimeoutAlertMessage)) << "the answer came: no watchdog";
  screenshot(std::string("settings-sign-out-welcome-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Accounts, SettingsSignOutByPasswordTest,
                         ::testing::Values(SignOutCase{"own-password", false}, SignOutCase{"no-own-password", true}),
                         [](const auto& info) { return std::string(info.param.untold ? "NoOwnPassword" : "OwnPassword"); });

TEST_F(SettingsSignOutTest, WithTheAnswerWithheldTheWatchdogAlertSignsOutAfterElevenSeconds) {
  ASSERT_NO_FATAL_FAILURE(launchSignedInWithPhone(""));
  host_->gateway().setWithholdLogoutReplies(true);
  ASSERT_NO_FATAL_FAILURE(confirmSignOut());
  ASSERT_TRUE(settings_->logoutTimeOutTimer);
  const double due = settings_->logoutTimeOutTimer->fireDate();
  env_.advance(due - env_.uptime() - 0.05);
  EXPECT_FALSE(driver_.isShowing(V::kTimeoutAlertMessage));
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  env_.advance(0.1);
  ASSERT_TRUE(driver_.isShowing(V::kTimeoutAlertMessage));
  screenshot("settings-sign-out-watchdog");
  ASSERT_TRUE(driver_.tapAlertButton(V::kTimeoutAlertButton));
  ASSERT_TRUE(waitFor([&] { return rootKind() == "WelcomeViewController"; }));
  host_->gateway().setWithholdLogoutReplies(false);
}

}  // namespace settings_sign_out_e2e_test
}  // namespace parlix::test
