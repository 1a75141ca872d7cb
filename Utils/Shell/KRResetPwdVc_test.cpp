// Setting a new password against the local service: the local refusals, the
// change itself, the screen leaving a second after success, and the old
// password no longer signing in while the new one does.

#include "Utils/Shell/KRResetPwdVc.h"

#include <gtest/gtest.h>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "platform/ui/TextField.h"
#include "service/PasswordHash.h"
#include "service/ServiceStore.h"

namespace parlix::test {
namespace kr_reset_pwd_vc_test {

// Counts calls rather than setting a flag, so a test can tell one callback from two.
class Told : public KRResetPwdDlg {
 public:
  void passwdRestCallBK() override { ++calls; }
  int calls = 0;
};

// The rows overlap on purpose to pin the order. An empty entry beside "abcdef" also differs from
// it, yet must give the empty text; "abc" beside "abcd" is also short, yet must give the mismatch
// text. Five and six letters bracket kMinLength.
TEST(KRResetPwdVcRefusalTest, EmptyThenDifferentThenShortInThatOrder) {
  const struct {
    const char* fresh;
    const char* confirmation;
    const char* refusal;  // null: may be sent
  } cases[] = {
      {"", "abcdef", "密码不能为空"},
      {"abcdef", "", "密码不能为空"},
      {"abc", "abcd", "两次密码输入不一致！"},
      {"abcde", "abcde", "密码长度不可以小于六位"},
      {"abcdef", "abcdef", nullptr},
      {"密码六个字符", "密码六个字符", nullptr},
  };
  for (const auto& c : cases) {
    auto refusal = KRResetPwdVc::localRefusal(c.fresh, c.confirmation);
    // A null expectation needs its own branch, since comparing with it would build a string_view
    // from a null pointer.
    if (c.refusal) {
      EXPECT_EQ(refusal, c.refusal) << c.fresh << " / " << c.confirmation;
    } else {
      EXPECT_FALSE(refusal) << c.fresh;
    }
  }
}

class KRResetPwdVcTest : public ShellServiceTest {
 protected:
  // The order matters: the service must run before the client signs in, and the change needs a
  // signed-in account. The opener is shown first so that the screen has something beneath it to
  // return to.
  void SetUp() override {
    ShellServiceTest::SetUp();
    service::ServiceHostOptions options;
    options.world = {{"accounts",
                      {{{"username", "13800000001"}, {"password", "demo-pass-1"}, {"uid", "20001"},
                        {"userInfo", {{"id", "20001"}, {"name", "小林"}, {"phone", "13800000001"}}}}}}};
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    startClient();
    ASSERT_NO_FATAL_FAILURE(signIn("13800000001", "demo-pass-1", "20001"));
    showInNavigation(opener);
    // The screen holds its delegate weakly; the fixture's member keeps it alive.
    screen->resetPwdDlg = told;
    nav->pushViewController(screen, false);
    driver.settle();
  }

  void typeBoth(const std::string& fresh, const std::string& confirmation) {
    screen->pwdTextEdit->setText(fresh);
    screen->pwdTextEditCfm->setText(confirmation);
  }

  // Signs in again on a new client; whether the service took the password.
  bool signsInWith(const std::string& password) {
    // A new client has to sign in from scratch, while the service keeps running with whatever
    // password it now stores.
    stopClient();
    startClient();
    base::Error error;
    if (!engine_->loginYondaWithAccount("13800000001", password, &error)) return false;
    waitFor([&] { return !engine_->isLogining(); });
    return engine_->isAuthed();
  }

  std::shared_ptr<KRSuperViewController> opener = std::make_shared<KRSuperViewController>();
  std::shared_ptr<KRResetPwdVc> screen = std::make_shared<KRResetPwdVc>();
  std::shared_ptr<Told> told = std::make_shared<Told>();
};

TEST_F(KRResetPwdVcTest, AShortPasswordIsRefusedHereAndSendsNothing) {
  typeBoth("abcde", "abcde");
  ASSERT_TRUE(driver.tap(KRResetPwdVc::kFinishSetting));
  EXPECT_TRUE(driver.isShowing(KRResetPwdVc::kTooShort));
  // No progress display and an unchanged stored password together show that the refusal came
  // before any request.
  EXPECT_FALSE(screen->progressHud());
  EXPECT_TRUE(service::passwordMatches("demo-pass-1", host_->store().accountByUid("20001")->password));
}

TEST_F(KRResetPwdVcTest, AfterAChangeTheOldPasswordFailsAndTheNewOneWorks) {
  // bSetWhenExit is false by default, and the skip button is then hidden.
  EXPECT_TRUE(screen->titleNavBarRightBtn->isHidden()) << "no skipping from the account page";
  typeBoth("new-pass-9", "new-pass-9");
  screenshot("reset-password");
  ASSERT_TRUE(driver.tap(KRResetPwdVc::kFinishSetting));
  ASSERT_TRUE(waitFor([&] { return told->calls == 1; }));
  EXPECT_TRUE(driver.isShowing(KRResetPwdVc::kSuccess));
  EXPECT_EQ(engine_->userPassword(), "new-pass-9");
  EXPECT_EQ(nav->topViewController(), screen) << "the delegate is told before the screen leaves";
  // The two steps bracket kLeaveDelay of 1.0: at 0.9 seconds the screen is still on top, at 1.1 it
  // has gone.
  env_.advance(0.9);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), screen);
  env_.advance(0.2);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), opener) << "gone one second after the tip";

  EXPECT_FALSE(signsInWith("demo-pass-1"));
  EXPECT_TRUE(signsInWith("new-pass-9"));
}

TEST_F(KRResetPwdVcTest, SkippingTellsTheDelegateAndStays) {
  auto skipping = std::make_shared<KRResetPwdVc>();
  // This shows the skip button. The second screen lies over the fixture's one and shares its
  // delegate, so the count must be exactly one.
  skipping->bSetWhenExit = true;
  skipping->resetPwdDlg = told;
  nav->pushViewController(skipping, false);
  driver.settle();
  ASSERT_TRUE(driver.tap(KRResetPwdVc::kSkip));
  EXPECT_EQ(told->calls, 1);
  EXPECT_EQ(nav->topViewController(), skipping);
}

}  // namespace
}  // namespace parlix::test
