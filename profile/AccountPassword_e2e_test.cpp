// A person's own password, end to end against the local service: set from
// the account screen, changed after a wrong and then the right old password,
// and the next sign-in takes the new one.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRResetPwdVc.h"
#include "service/AuthCodes.h"
#include "platform/base/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "profile/KRSettingViewController.h"
#include "profile/MyAccountViewController.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/PasswordHash.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace account_password_e2e_test {

using A = MyAccountViewController;

class AccountPasswordTest : public test::ProfileScreensTest {
 protected:
  void TearDown() override {
    ui::AlertView::removeAllSilently();
    ProfileScreensTest::TearDown();
  }

  std::shared_ptr<ChatSettingCell> cellOf(ui::TableView& table, int section, int row) {
    return std::dynamic_pointer_cast<ChatSettingCell>(table.cellForRowAtIndexPath({section, row}));
  }

  void type(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
    ASSERT_TRUE(driver_.tap(field)) << driver_.lastMiss();
    ASSERT_TRUE(driver_.typeText(text));
  }

  // On the new-password screen: the password twice, then done, and back.
  void enterNewPassword(const std::string& password) {
    ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "KRResetPwdVc"; }));
    auto screen = std::dynamic_pointer_cast<KRResetPwdVc>(nav_->topViewController());
    ASSERT_NO_FATAL_FAILURE(type(screen->pwdTextEdit, password));
    ASSERT_NO_FATAL_FAILURE(type(screen->pwdTextEditCfm, password));
    ASSERT_TRUE(driver_.tap(screen->doneBtn));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(KRResetPwdVc::kSuccess); }));
    env_.advance(KRResetPwdVc::kLeaveDelay + 0.5);
    driver_.settle();
    ASSERT_EQ(nav_->topViewController()->className(), "MyAccountViewController");
  }

  void answerPrompt(const std::shared_ptr<A>& account, const std::string& password) {
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(A::kPromptMessage); }));
    ASSERT_NO_FATAL_FAILURE(type(account->authAlert->textFieldAtIndex(0), password));
    ASSERT_TRUE(driver_.tapAlertButton(A::kConfirm));
    driver_.settle();
  }
};

TEST_F(AccountPasswordTest, SetThenChangeAfterAWrongAndARightOldOneThenSignInWithIt) {
  // Every line the client and the service write, down to verbose: no
  // password typed here may be among them.
  base::Log::setMinLevel(base::LogLevel::verbose);
  base::Log::addCaptureSink();
  host_->store().updateUser(kMeUid, {{"phone", kMe}});
  engine_->userInfo()->phone = kMe;
  // As an account a first Weibo sign-in made: nobody was told its password.
  service::UntoldPasswords::mark(host_->store(), kMeUid);

  // Settings, then the account row.
  auto settings = std::make_shared<KRSettingViewController>();
  nav_->pushViewController(settings, false);
  driver_.settle();
  ASSERT_TRUE(driver_.tap(cellOf(*settings->tableView, 0, 0)->SettingBg));
  driver_.settle();
  auto account = std::dynamic_pointer_cast<A>(nav_->topViewController());
  ASSERT_TRUE(account);

  // No password of his own yet: straight to setting one.
  ASSERT_TRUE(driver_.tap(cellOf(*account->tableView, 2, 0)->SettingBg));
  ASSERT_NO_FATAL_FAILURE(enterNewPassword("mine-111"));
  EXPECT_TRUE(service::passwordMatches("mine-111", host_->store().accountByUid(kMeUid)->password));

  // Now he has one: the old one first; a wrong one leads back to the prompt.
  ASSERT_TRUE(driver_.tap(cellOf(*account->tableView, 2, 0)->SettingBg));
  ASSERT_NO_FATAL_FAILURE(answerPrompt(account, "not-mine"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(A::kWrongPassword); }));
  uitest::keepScreenshot(driver_, "account-wrong-password");
  ASSERT_TRUE(driver_.tapAlertButton(A::kConfirm));
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(answerPrompt(account, "mine-111"));
  ASSERT_NO_FATAL_FAILURE(enterNewPassword("mine-222"));
  EXPECT_TRUE(service::passwordMatches("mine-222", host_->store().accountByUid(kMeUid)->password));

  const auto lines = base::Log::capturedLines();
  base::Log::removeCaptureSink();
  base::Log::setMinLevel(base::LogLevel::info);
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines)
    for (const char* typed : {"mine-111", "mine-222", "not-mine"}) EXPECT_EQ(line.find(typed), std::string::npos) << line;

  // The next sign-in takes the new password.
  account.reset();
  settings.reset();
  ASSERT_NO_FATAL_FAILURE(switchAccount(kMe, "mine-222", kMeUid));
  EXPECT_TRUE(engine_->isAuthed());
}

}  // namespace account_password_e2e_test
}  // namespace parlix
