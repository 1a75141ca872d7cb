// The verification-code screen's countdown and phone-book prompt, and the
// dialled form of the account text on the three phone screens.

#include "app/test/SignInFlowTest.h"

#include <optional>

#include "Utils/Shell/KRLoginVc.h"
#include "app/KRAuthPhoneVc.h"
#include "app/KRInputPwdVc.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace parlix::test {
namespace kr_auth_phone_vc_test {

// The fixture adds to the signed-out flow a way to push the code screen for a given account and a
// way to read its countdown text. Tests move the countdown with env_.advance instead of waiting in
// real time.
class AuthPhoneScreenTest : public SignInFlowTest {
 protected:
  // The account is set before the screen is built, because the screen's label shows the dialled
  // form of the engine's account. GoogleTest's ASSERT macros need a void function, so a failed
  // launch is passed on as a null pointer, which callers must check before use.
  std::shared_ptr<KRAuthPhoneVc> openCodeScreen(const std::string& account, bool bindPhone) {
    launchSignedOut();
    if (HasFatalFailure()) return nullptr;
    engine_->setAccountID(account);
    auto auth = std::make_shared<KRAuthPhoneVc>();
    auth->isBindPhone = bindPhone;
    nav()->pushViewController(auth, false);
    env_.runUntilIdle();
    return auth;
  }

  // The countdown is the title of the Disabled state and the ask-again text that of Normal, so
  // this reads the last countdown whatever state the button is in.
  std::string waitingTitle(const std::shared_ptr<KRAuthPhoneVc>& auth) const {
    return auth->authTimeBtn->titleForState(ui::ControlState::Disabled);
  }
};

// The two forms differ only for a text without a comma: the entry form is empty, while the code
// form returns the text as it is. With a comma, the number is the second piece, so "中国 +86,138,9"
// gives "+86138" and drops the 9. Text after the dialling code is dropped too, and a country
// without a code leaves the number alone, as "中国,139" gives "139".
TEST(PhoneScreensTest, DialledFormOfTheAccountText) {
  const struct {
    const char* account;
    const char* entry;  // phone entry and password screens
    const char* code;   // verification-code screen
  } cases[] = {
      {"中国 +86,13800000001", "+8613800000001", "+8613800000001"},
      {"中国香港 +852,61234567", "+85261234567", "+85261234567"},
      {"13800000001", "", "13800000001"},
      {"ann", "", "ann"},
      {"", "", ""},
      {"中国,139", "139", "139"},
      {"中国 +86,138,9", "+86138", "+86138"},
      {"中国 +86 x,5", "+865", "+865"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KRLoginVc::dialledForm(c.account, false), c.entry) << c.account;
    EXPECT_EQ(KRLoginVc::dialledForm(c.account, true), c.code) << c.account;
  }
}

// Checks which form each screen uses, through the engine's account rather than the static
// function. "ann" is the row that tells them apart: the login and password screens must give an
// empty text and the code screen "ann".
TEST_F(AuthPhoneScreenTest, EachScreenDialsTheEngineAccountItsWay) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  const struct {
    const char* account;
    const char* entry;
    const char* code;
  } cases[] = {{"中国 +86,13800000001", "+8613800000001", "+8613800000001"}, {"ann", "", "ann"}};
  for (const auto& c : cases) {
    engine_->setAccountID(std::string(c.account));
    EXPECT_EQ(std::make_shared<KRLoginVc>()->getCodeAndPhone(), c.entry) << c.account;
    EXPECT_EQ(std::make_shared<KRInputPwdVc>()->getCodeAndPhone(), c.entry) << c.account;
    EXPECT_EQ(std::make_shared<KRAuthPhoneVc>()->getCodeAndPhone(), c.code) << c.account;
  }
}

TEST_F(AuthPhoneScreenTest, ResendWaits15SecondsThen60AndStopsWhenTheScreenGoes) {
  auto auth = openCodeScreen("中国 +86,13800000001", false);
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->title(), KRAuthPhoneVc::kTitle);
  EXPECT_EQ(auth->authPhoneLabel->text(), "+8613800000001");
  EXPECT_FALSE(auth->authTimeBtn->isEnabled());
  EXPECT_EQ(waitingTitle(auth), "15秒后可重新请求验证码");
  // 15 - 14 leaves 1, still disabled; the next second reaches zero and enables the button, so both
  // sides of the boundary are checked.
  env_.advance(14);
  EXPECT_EQ(waitingTitle(auth), "1秒后可重新请求验证码");
  EXPECT_FALSE(auth->authTimeBtn->isEnabled());
  env_.advance(1);
  EXPECT_TRUE(auth->authTimeBtn->isEnabled());
  EXPECT_EQ(auth->authTimeBtn->titleForState(ui::ControlState::Normal), KRAuthPhoneVc::kRequestAgain);

  // Asking again must disable the button at once and start from 60 rather than 15.
  ASSERT_TRUE(driver_.tap(auth->authTimeBtn));
  EXPECT_TRUE(driver_.isShowing(KRAuthPhoneVc::kRequestSent));
  EXPECT_FALSE(auth->authTimeBtn->isEnabled());
  EXPECT_EQ(waitingTitle(auth), "60秒后可重新请求验证码");
  // The new code was asked for (its reply is not read).
  EXPECT_FALSE(smsCode("+8613800000001").empty());
  env_.advance(10);
  EXPECT_EQ(auth->currentSecond, 50);

  nav()->popViewController(false);
  // 120 s is more than the 50 s left, so a timer still running would have reached zero and enabled
  // the button. Finding 50, a disabled button and no timer shows that leaving the screen ended the
  // countdown.
  env_.advance(120);
  EXPECT_EQ(auth->currentSecond, 50) << "stopped when the screen went, not restarted";
  EXPECT_FALSE(auth->authTimer);
  EXPECT_EQ(waitingTitle(auth), "50秒后可重新请求验证码");
  EXPECT_FALSE(auth->authTimeBtn->isEnabled());
}

// Each row gives the system version, the stored access status, the answer the address book would
// give and the button tapped. In the denied and authorized rows the answer is the opposite of the
// status, so a needless request would change the outcome as well as the count. Below 6.0 the
// status is ignored: even Denied ends with matching on and nothing asked.
TEST_F(AuthPhoneScreenTest, PhoneBookPromptByAnswerAndSystem) {
  using Status = social::AddressBookAuthorization;
  const struct {
    const char* name;
    const char* system;
    Status status;
    bool answer;
    const char* button;
    bool refusalAlert;
    std::string matching;  // the service's flag afterwards: "on", "off" or "" (nothing sent)
    int asked;
  } cases[] = {
      {"skip", "7.0", Status::NotDetermined, true, "跳过", false, "off", 0},
      {"not determined, allowed", "7.0", Status::NotDetermined, true, "匹配", false, "on", 1},
      {"not determined, refused", "7.0", Status::NotDetermined, false, "匹配", true, "", 1},
      {"denied before", "7.0", Status::Denied, true, "匹配", true, "", 0},
      {"authorized before", "7.0", Status::Authorized, false, "匹配", false, "on", 0},
      {"below 6.0 asks nothing", "5.1", Status::Denied, false, "匹配", false, "on", 0},
  };
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  ASSERT_NO_FATAL_FAILURE(signIn("13800000001", "demo-pass-1", "20001"));
  // Reads the flag from the service's own store, so it shows what was really sent. A missing user,
  // a missing key and a null value all read as "", which is distinct from a stored false, read as
  // "off".
  auto flag = [this]() -> std::string {
    auto user = host_->store().user("20001").value_or(nlohmann::json::object());
    auto it = user.find("allow_address_book_match");
    if (it == user.end() || !it->is_boolean()) return "";
    return it->get<bool>() ? "on" : "off";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the flag keeps one row's result from satisfying the next. The address book and
    // device are shared objects too, so their state is set afresh for each row, and the request
    // count is expected per row.
    host_->store().updateUser("20001", {{"allow_address_book_match", nullptr}});
    social::AddressBook::shared().resetForTesting();
    social::AddressBook::shared().setAuthorizationStatus(c.status);
    social::AddressBook::shared().setRequestAnswer(c.answer);
    ui::Device::currentDevice().systemVersion = c.system;
    auto auth = std::make_shared<KRAuthPhoneVc>();
    auth->isBindPhone = true;
    nav()->pushViewController(auth, false);
    env_.runUntilIdle();

    // The prompt is opened directly, so no code has to be verified first.
    auth->doalertAccessPhoneBook();
    ASSERT_TRUE(driver_.isShowing(KRAuthPhoneVc::kPbTitle));
    ASSERT_TRUE(driver_.tapAlertButton(c.button));
    if (c.refusalAlert) {
      ASSERT_TRUE(waitFor([&] { return driver_.isShowing("请在系统设置的“隐私-通讯录”选项中，选择允许Fenro访问你的通讯录"); }));
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    }
    // Skipping, matching and being refused all lead on to the profile screen; a refusal only adds
    // an alert before it.
    ASSERT_TRUE(waitKind(std::string(KRScreenFactories::kEditProfile)));
    const std::string expected = c.matching;
    // A row that expects "" has nothing to wait for, so the queues are drained first and the flag
    // compared afterwards. That also catches a value sent when none should be.
    if (!expected.empty()) EXPECT_TRUE(waitFor([&] { return flag() == expected; }));
    env_.runUntilIdle();
    EXPECT_EQ(flag(), expected);
    EXPECT_EQ(social::AddressBook::shared().requestsAsked(), c.asked);
    nav()->popToRootViewController(false);
    env_.runUntilIdle();
  }
}

// Real threads: the access answer comes on the address book's thread and is
// carried to the main queue before anything acts on it.
TEST(PhoneBookAccessThreadsTest, TheAnswerReachesTheMainQueue) {
  // base::isMainThread has to know which thread counts as main, so the test's own thread is marked
  // before the answer is checked against it.
  base::markMainThread();
  auto& book = social::AddressBook::shared();
  book.resetForTesting();
  book.setAuthorizationStatus(social::AddressBookAuthorization::NotDetermined);
  book.setRequestAnswer(true);
  // An optional keeps "no answer yet" apart from a refusal, which a plain bool could not do.
  std::optional<bool> granted;
  bool onMain = false;
  KRAuthPhoneVc::requestPhoneBookAccess([&](bool answer) {
    granted = answer;
    onMain = base::isMainThread();
  });
  // By now the address book's thread has answered, but the main queue has not been run, so the
  // callback must still be pending. Only runFor below lets it run, within 5 s.
  book.waitForAnswersForTesting();
  EXPECT_FALSE(granted) << "not run on the answering thread";
  ASSERT_TRUE(base::MainQueue::shared().runFor(5, [&] { return granted.has_value(); }));
  EXPECT_TRUE(*granted);
  EXPECT_TRUE(onMain);
  book.resetForTesting();
}

}  // namespace
}  // namespace parlix::test
