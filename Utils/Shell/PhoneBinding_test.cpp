// Binding a phone as a person does it against the local service: the number,
// the code the service sent, the countdown before a new code, the way back on
// an invalid number, and what a request without a reply shows.

#include <gtest/gtest.h>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/BindPhoneViewController.h"
#include "Utils/Shell/PhoneAuthViewController.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "service/AuthCodes.h"
#include "service/ServiceStore.h"

namespace parlix::test {
namespace phone_binding_test {

// Drives the phone-binding screens by taps and typed text and checks them against a local
// service's store, the engine's user record and the captured logs. PhoneBindingTest starts the
// service and then the client, and puts a plain opener screen at the bottom of the navigation
// stack. Its two helpers push either the number entry or the verification screen, so a test
// decides how deep the stack is, which decides where a binding or an alert leads. The region test
// runs on an engine without a service and fills the picker by hand.
constexpr const char* kNetworkText = "请检查网络连接是否正常";

// The name may hold blanks itself, as in "Bosnia and Herzegovina +387", so cutting at the first
// blank would give the wrong part. "+44" covers an entry without a name.
TEST(BindPhoneCallingCodeTest, TheCodeIsThePlusPartWhateverBlanksTheNameHas) {
  const struct {
    const char* codePhone;
    const char* code;
  } cases[] = {
      {"中国 +86", "+86"},
      {"United States +1", "+1"},
      {"Bosnia and Herzegovina +387", "+387"},
      {"+44", "+44"},
  };
  for (const auto& c : cases) EXPECT_EQ(BindPhoneViewController::callingCodeOf(c.codePhone), c.code) << c.codePhone;
}

class PhoneBindingTest : public ShellServiceTest {
 protected:
  void SetUp() override {
    ShellServiceTest::SetUp();
    service::ServiceHostOptions options;
    // The account has no phone, so a stored number can only come from the binding under test.
    options.world = {{"accounts",
                      {{{"username", "nophone"}, {"password", "pass-np"}, {"uid", "20009"},
                        {"userInfo", {{"id", "20009"}, {"name", "无号"}}}}}}};
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    startClient();
    showInNavigation(opener);
  }

  std::shared_ptr<BindPhoneViewController> openBindPhone() {
    auto bind = std::make_shared<BindPhoneViewController>();
    bind->enterTag = 1;
    nav->pushViewController(bind, false);
    driver.settle();
    return bind;
  }

  // Opens the verification screen directly, without a code having been requested. On its own this
  // gives a stack of two, the opener and this screen.
  std::shared_ptr<PhoneAuthViewController> openVerification(const std::string& phone) {
    auto auth = std::make_shared<PhoneAuthViewController>();
    auth->phoneNum = phone;
    auth->isBindPhone = true;
    auth->enterTag = 1;
    nav->pushViewController(auth, false);
    driver.settle();
    return auth;
  }

  // Reads the service's store, not the client's copy. An unknown user and a user without a phone
  // both read as empty.
  std::string storedPhone() {
    return base::json::stringForKey(host_->store().user("20009").value_or(nlohmann::json::object()), "phone");
  }

  std::shared_ptr<KRSuperViewController> opener = std::make_shared<KRSuperViewController>();
};

TEST_F(PhoneBindingTest, TheCodeTheServiceSentBindsThePhoneToTheUserRecord) {
  // Capture starts before sign-in so that the log checks at the end cover the whole flow.
  ScopedLogCapture logs;
  ASSERT_NO_FATAL_FAILURE(signIn("nophone", "pass-np", "20009"));
  auto bind = openBindPhone();
  EXPECT_EQ(bind->title(), BindPhoneViewController::kTitle);
  ASSERT_TRUE(driver.tap(bind->phoneTextField));
  ASSERT_TRUE(driver.typeText("13911112222"));
  screenshot("bind-phone");
  ASSERT_TRUE(driver.tap(BindPhoneViewController::kGetCodeTitle));
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<PhoneAuthViewController>(nav->topViewController()) != nullptr; }));
  driver.settle();
  auto auth = std::dynamic_pointer_cast<PhoneAuthViewController>(nav->topViewController());
  // The number entry puts the default calling code +86 directly before the typed digits.
  EXPECT_EQ(auth->phoneNum, "+8613911112222");
  EXPECT_TRUE(driver.isShowing("验证码已发送到 +8613911112222"));
  EXPECT_EQ(auth->stepLabel->text(), "绑定手机");

  // Taken from the service's store, standing in for the message a person would read.
  auto code = service::AuthCodes::liveCodeForTesting(host_->store(), "+8613911112222");
  ASSERT_TRUE(code) << "the service keeps the code it sent";
  ASSERT_TRUE(driver.tap(auth->authCodeTextField));
  ASSERT_TRUE(driver.typeText(*code));
  screenshot("phone-verification");
  ASSERT_TRUE(driver.tap(PhoneAuthViewController::kSubmitTitle));
  // The stack is opener, number entry, verification: three screens, so the binding pops to the
  // first.
  ASSERT_TRUE(waitFor([&] { return nav->topViewController() == opener; }))
      << "back to the screen that opened the binding";
  EXPECT_EQ(storedPhone(), "+8613911112222");
  // Waited for separately, because the refreshed record may arrive after the screens have already
  // moved.
  ASSERT_TRUE(waitFor([&] { return engine_->userInfo() && engine_->userInfo()->phone == "+8613911112222"; }))
      << "the signed-in user's record is refreshed";
  // The service tells the person the code; the client never logs it.
  for (const auto& line : ScopedLogCapture::linesWith(*code)) {
    EXPECT_NE(line.find("AuthCodes.cpp"), std::string::npos) << line;
  }
  // The service's own line names the phone by its end only.
  EXPECT_EQ(ScopedLogCapture::linesWith("verification code for ****2222").size(), 1u);
  EXPECT_TRUE(ScopedLogCapture::linesWith("13911112222").empty());
}

TEST_F(PhoneBindingTest, AWrongCodeKeepsTheUserOnTheVerificationScreen) {
  ASSERT_NO_FATAL_FAILURE(signIn("nophone", "pass-np", "20009"));
  auto auth = openVerification("+8613911112222");
  // Issues a code first, so the submit below fails for not matching a live code rather than for
  // want of one.
  service::AuthCodes::issue(host_->store(), "+8613911112222");
  ASSERT_TRUE(driver.tap(PhoneAuthViewController::kSubmitTitle));
  // This alert has to be closed before the next submit, because the wait below looks for the same
  // button text.
  EXPECT_TRUE(driver.tapAlertButton("确定")) << "an empty code is refused";
  // Set directly on the field, since the text is not digits and the field asks for a number pad.
  auth->authCodeTextField->setText("abc");
  ASSERT_TRUE(driver.tap(PhoneAuthViewController::kSubmitTitle));
  ASSERT_TRUE(waitFor([&] { return driver.isShowing("确定"); }));
  EXPECT_EQ(nav->topViewController(), auth);
  EXPECT_EQ(storedPhone(), "");
}

TEST_F(PhoneBindingTest, ABindingFromAShortStackStaysOnTheVerificationScreen) {
  ASSERT_NO_FATAL_FAILURE(signIn("nophone", "pass-np", "20009"));
  auto auth = openVerification("+8613911112222");
  const std::string code = service::AuthCodes::issue(host_->store(), "+8613911112222").value_or("");
  auth->authCodeTextField->setText(code);
  ASSERT_TRUE(driver.tap(PhoneAuthViewController::kSubmitTitle));
  // The refreshed record shows the binding's completion has run.
  ASSERT_TRUE(waitFor([&] { return engine_->userInfo() && engine_->userInfo()->phone == "+8613911112222"; }));
  driver.settle();
  EXPECT_EQ(nav->topViewController(), auth) << "two screens: nothing to go back to";
}

TEST_F(PhoneBindingTest, ANewCodeWaitsTheConfiguredSecondsAndAnInvalidNumberLeadsBack) {
  engine_->setGlobalDefaultConfig({{"variables", {{"get_next_notify_time", 3}}}});
  auto bind = openBindPhone();
  // Pushed over the number entry, so that going back from the invalid number has a screen to land
  // on.
  auto auth = openVerification("+8613911112222");
  auto button = auth->getAuthcodeBtn;
  ASSERT_TRUE(driver.tap(button));
  EXPECT_FALSE(button->isEnabled());
  // The full count shows right after the tap, before any second has passed.
  EXPECT_EQ(button->titleForState(ui::ControlState::Normal), "正在获取验证码(3秒)");
  env_.advance(1);
  EXPECT_EQ(button->titleForState(ui::ControlState::Normal), "正在获取验证码(2秒)");
  env_.advance(1);
  EXPECT_EQ(button->titleForState(ui::ControlState::Normal), "正在获取验证码(1秒)");
  // At 1 the button is still disabled; the third tick enables it.
  EXPECT_FALSE(button->isEnabled());
  env_.advance(1);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->titleForState(ui::ControlState::Normal), "重新获取验证码");
  // The tap replaced this text with the fetching one, so seeing it again means the service
  // accepted the request.
  ASSERT_TRUE(waitFor([&] { return driver.isShowing("验证码已发送到 +8613911112222"); }));

  // Without the setting a new code may be asked for at once.
  engine_->setGlobalDefaultConfig(nlohmann::json::object());
  ASSERT_TRUE(driver.tap(button));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(auth->isCountingDown());
  // The service still holds the last code back; its alert must be gone before
  // the next request, or the two alerts race for the tap below.
  ASSERT_TRUE(waitFor([&] { return driver.isShowing("确定"); }));
  ASSERT_TRUE(driver.tapAlertButton("确定"));

  // The service refuses a number with blanks: the alert leads back to the number.
  engine_->setGlobalDefaultConfig({{"variables", {{"get_next_notify_time", 60}}}});
  auth->phoneNum = "+86 139";
  ASSERT_TRUE(driver.tap(button));
  ASSERT_TRUE(waitFor([&] { return driver.isShowing("不合法的电话号码"); }));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_EQ(nav->topViewController(), bind);
  EXPECT_FALSE(auth->isCountingDown()) << "leaving the screen stops the countdown";
}

TEST_F(PhoneBindingTest, ACodeRequestWithoutAReplyShowsTheNetworkTextAndStays) {
  auto bind = openBindPhone();
  // Stopped only after the client is up, so the request itself is what fails.
  stopService();
  ASSERT_TRUE(driver.tap(bind->phoneTextField));
  ASSERT_TRUE(driver.typeText("13911112222"));
  ASSERT_TRUE(driver.tap(BindPhoneViewController::kGetCodeTitle));
  ASSERT_TRUE(waitFor([&] { return driver.isShowing(kNetworkText); }));
  EXPECT_EQ(nav->topViewController(), bind) << "nothing was sent: no verification screen";
}

TEST_F(PhoneBindingTest, ANewCodeRequestWithoutAReplyIsNotCountedAsSent) {
  // The sent text is already showing once this screen loads. The tap replaces it with the fetching
  // text, and without a reply it must not come back.
  auto auth = openVerification("+8613911112222");
  stopService();
  ASSERT_TRUE(driver.tap(auth->getAuthcodeBtn));
  ASSERT_TRUE(waitFor([&] { return driver.isShowing(kNetworkText); }));
  EXPECT_FALSE(driver.isShowing("验证码已发送到 +8613911112222")) << "not counted as sent";
}

class BindPhoneRegionTest : public ShellEngineTest {};

TEST_F(BindPhoneRegionTest, APickedRegionChangesTheLabelsAndTheNumberAtOnce) {
  auto bind = std::make_shared<BindPhoneViewController>();
  showInNavigation(bind);
  EXPECT_EQ(bind->title(), BindPhoneViewController::kTitleStep) << "opened without an enter tag";
  ASSERT_TRUE(driver.tap(bind->phoneTextField));
  ASSERT_TRUE(driver.typeText(" 139 1111"));
  // The calling code and the field's text are joined unchanged; the blank between them is the
  // typed one.
  EXPECT_EQ(bind->fullPhoneNumber(), "+86 139 1111") << "typed blanks are kept";
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("国家和地区")));
  ASSERT_TRUE(driver.isShowing(KRRegionCodeVc::kTitle));
  // The engine here reaches no service: the list is given as it would answer.
  auto picker = std::dynamic_pointer_cast<KRRegionCodeVc>(
      bind->presentedViewController() ? bind->presentedViewController() : nav->presentedViewController());
  ASSERT_TRUE(picker);
  // The picker's own request has to end first, so that its failure cannot disturb the list given
  // below.
  ASSERT_TRUE(env_.runUntil([&] { return !picker->hud; }, 10.0)) << "the request fails here";
  // Codes come without a plus sign; the choice below shows "1" as "+1:".
  picker->regionCodeData = {{{"name", "中国"}, {"code", "86"}}, {{"name", "美国"}, {"code", "1"}}};
  // Rebuilds the rows from the assigned data, so it has to follow the assignment.
  picker->organizaDataSource();
  driver.settle();
  screenshot("region-picker");
  ASSERT_TRUE(driver.tap("美国"));
  EXPECT_FALSE(driver.isShowing(KRRegionCodeVc::kTitle)) << "the picker leaves after the choice";
  EXPECT_EQ(bind->cityCodeLabel->text(), "+1:");
  EXPECT_EQ(bind->regionCityLabel->text(), "美国");
  EXPECT_EQ(bind->fullPhoneNumber(), "+1 139 1111");
  // A name with blanks must stay whole on the label, with only the code split off.
  bind->chooseRegionCodeFor("Bosnia and Herzegovina +387");
  EXPECT_EQ(bind->cityCodeLabel->text(), "+387:");
  EXPECT_EQ(bind->regionCityLabel->text(), "Bosnia and Herzegovina");
  // The region code alone does not count as a number: an empty field is refused although +387 is
  // chosen.
  bind->phoneTextField->setText("");
  ASSERT_TRUE(driver.tap(BindPhoneViewController::kGetCodeTitle));
  EXPECT_TRUE(driver.isShowing(BindPhoneViewController::kEmptyNumber));
}

}  // namespace
}  // namespace parlix::test
