/*
 * Drives the account screen against the fixture's service: a test sets the user, opens the screen,
 * taps rows and looks at the labels, the alert and the top view controller. The service's request
 * counts show which steps were sent and which were decided on the device. The password tests
 * follow the path from the row through the prompt to KRResetPwdVc, and the places where it stops
 * early. setUser has to come before open, because the rows read the user when they are built. The
 * two static text functions are tested without a screen.
 */
#include "profile/MyAccountViewController.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRResetPwdVc.h"
#include "service/AuthCodes.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "profile/BindingWbViewController.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace my_account_view_controller_test {

using V = MyAccountViewController;

// A leftover name without a uid must still read as unbound, and two characters make the shortest
// phone that is shown.
TEST(MyAccountRowTexts, UnboundBelowTwoCharactersOrWithoutAWeiboUid) {
  const struct {
    std::string phone, expected;
  } phones[] = {{"", "未绑定"}, {"1", "未绑定"}, {"13", "13"}, {"13800000001", "13800000001"}};
  for (const auto& c : phones) EXPECT_EQ(V::phoneText(c.phone), c.expected) << c.phone;
  const struct {
    std::string uid, name, expected;
  } weibos[] = {{"", "旧名字", "未绑定"}, {"", "", "未绑定"}, {"wb-1", "微博名", "微博名"}};
  for (const auto& c : weibos) EXPECT_EQ(V::weiboText(c.uid, c.name), c.expected) << c.uid << "/" << c.name;
}

class AccountScreenTest : public test::ProfileScreensTest {
 protected:
  void TearDown() override {
    // Alerts left by a test go first, while the screen and the base fixture still exist, so none
    // stays up for the next test.
    ui::AlertView::removeAllSilently();
    account_.reset();
    ProfileScreensTest::TearDown();
  }

  void setUser(const std::string& phone, const std::string& wbUid, const std::string& wbName) {
    // The same values go to the service's store and to the engine's user record, so both sides
    // agree on the account; the screen itself reads only the engine's.
    host_->store().updateUser(kMeUid, {{"phone", phone}, {"wb_uid", wbUid}, {"wb_name", wbName}});
    if (!engine_->userInfo()) engine_->setUserInfo(std::make_shared<KRUserInfo>());
    auto user = engine_->userInfo();
    user->uid = kMeUid;
    user->phone = phone;
    user->wbUid = wbUid;
    user->wbName = wbName;
  }

  void open() {
    account_ = std::make_shared<MyAccountViewController>();
    nav_->pushViewController(account_, false);
    driver_.settle();
  }

  std::shared_ptr<ChatSettingCell> cellAt(int section, int row) {
    return std::dynamic_pointer_cast<ChatSettingCell>(account_->tableView->cellForRowAtIndexPath({section, row}));
  }
  std::string rightText(int section, int row) {
    auto cell = cellAt(section, row);
    // A hidden label counts as empty, so a text left in it does not pass for one the user sees.
    return cell && !cell->cellRightLabel->isHidden() ? cell->cellRightLabel->text() : "";
  }
  bool tapPasswordRow() { return driver_.tap(cellAt(2, 0)->SettingBg); }

  size_t checks(const char* path) { return host_->api().requestCount(path); }

  // Types into the prompt's field and confirms.
  void answerPrompt(const std::string& password) {
    // A failed ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(V::kPromptMessage); }));
    auto prompt = account_->authAlert;
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->tag(), V::kPromptTag);
    prompt->textFieldAtIndex(0)->setText(password);
    ASSERT_TRUE(driver_.tapAlertButton(V::kConfirm));
    driver_.settle();
  }

  std::shared_ptr<MyAccountViewController> account_;
};

TEST_F(AccountScreenTest, RowsShowTheAccountAsBound) {
  const struct {
    std::string phone, wbUid, wbName, phoneShown, weiboShown;
  } cases[] = {
      {"1", "", "留下的名字", "未绑定", "未绑定"},
      {"13800000841", "wb-100841", "阿明的微博", "13800000841", "阿明的微博"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    setUser(c.phone, c.wbUid, c.wbName);
    open();
    EXPECT_EQ(cellAt(0, 0)->settingLabel->text(), V::kUidRow);
    EXPECT_EQ(rightText(0, 0), kMeUid);
    EXPECT_TRUE(cellAt(0, 0)->settingDisClosure->isHidden()) << "the uid row has no arrow";
    EXPECT_EQ(rightText(1, 0), c.phoneShown);
    EXPECT_EQ(rightText(1, 1), c.weiboShown);
    EXPECT_EQ(cellAt(2, 0)->settingLabel->text(), V::kPasswordRow);
    EXPECT_FALSE(cellAt(2, 0)->settingDisClosure->isHidden());
    uitest::keepScreenshot(driver_, c.wbUid.empty() ? "account-unbound" : "account");
    // Without this the second pass would push its screen on top of the first.
    nav_->popViewController(false);
  }
}

TEST_F(AccountScreenTest, PhoneAndWeiboRowsOpenTheBindingScreen) {
  setUser("13800000841", "", "");
  open();
  for (int row : {0, 1}) {
    // The cell is looked up again on each pass, because the table reloads when the screen appears
    // after the pop.
    ASSERT_TRUE(driver_.tap(cellAt(1, row)->SettingBg));
    driver_.settle();
    auto binding = std::dynamic_pointer_cast<BindingWbViewController>(nav_->topViewController());
    ASSERT_TRUE(binding) << nav_->topViewController()->className();
    EXPECT_EQ(binding->queryTag(), row == 0 ? MyAccountViewController::kPhoneBindingTag : 0);
    nav_->popViewController(false);
    driver_.settle();
  }
}

TEST_F(AccountScreenTest, WithoutAPhoneThePasswordRowOnlyTells) {
  setUser("1", "", "");
  open();
  ASSERT_TRUE(tapPasswordRow());
  EXPECT_TRUE(driver_.isShowing(V::kNoPhoneTip));
  // Lets pending work finish, so that a request sent by mistake would be counted before the zero
  // is checked.
  env_.runUntilIdle();
  EXPECT_EQ(checks("/account/has_set_password"), 0u);
  EXPECT_EQ(nav_->topViewController(), account_);
}

TEST_F(AccountScreenTest, WithoutAPasswordOfHisOwnTheUserSetsOne) {
  setUser("13800000841", "", "");
  // Makes the service answer that he has no password of his own, so the check leads to the
  // new-password screen with no prompt between.
  service::UntoldPasswords::mark(host_->store(), kMeUid);
  open();
  ASSERT_TRUE(tapPasswordRow());
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "KRResetPwdVc"; }));
  auto reset = std::dynamic_pointer_cast<KRResetPwdVc>(nav_->topViewController());
  EXPECT_FALSE(reset->bSetWhenExit) << "no skip here";
  EXPECT_FALSE(account_->authAlert);
}

// An empty old password is wrong without a request; a wrong one is refused
// by the service; either way the alert leads back to the prompt; the right
// one opens the new-password screen and is kept by the engine.
TEST_F(AccountScreenTest, TheOldPasswordIsCheckedBeforeTheNewOne) {
  setUser("13800000841", "", "");
  // After this pass-a2 is the current password and pass-a an outdated one, which serves below as
  // the wrong answer.
  call([&](int32_t tag) { return engine_->changePasswd("pass-a", "pass-a2", tag, nullptr); });
  // Whatever the engine kept from the change is removed, so the password found at the end can only
  // come from the screen's own check.
  engine_->setUserPassword(std::nullopt);
  open();
  ASSERT_TRUE(tapPasswordRow());
  uitest::keepScreenshot(driver_, "account-checking");
  ASSERT_NO_FATAL_FAILURE(answerPrompt(""));
  EXPECT_EQ(checks("/account/check_password"), 0u);
  ASSERT_TRUE(driver_.isShowing(V::kWrongPassword));
  EXPECT_EQ(account_->authAlert->tag(), V::kWrongPasswordTag);
  ASSERT_TRUE(driver_.tapAlertButton(V::kConfirm));
  driver_.settle();

  ASSERT_NO_FATAL_FAILURE(answerPrompt("pass-a"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(V::kWrongPassword); }));
  // One request for two answers so far: the empty one was refused on the device, pass-a by the
  // service.
  EXPECT_EQ(checks("/account/check_password"), 1u);
  EXPECT_FALSE(engine_->userPassword());
  ASSERT_TRUE(driver_.tapAlertButton(V::kConfirm));
  driver_.settle();

  ASSERT_NO_FATAL_FAILURE(answerPrompt("pass-a2"));
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "KRResetPwdVc"; }));
  EXPECT_EQ(engine_->userPassword(), "pass-a2");
  EXPECT_FALSE(account_->authAlert);
}

TEST_F(AccountScreenTest, CancelClosesThePromptAndBackClosesItWithTheScreen) {
  setUser("13800000841", "", "");
  call([&](int32_t tag) { return engine_->changePasswd("pass-a", "pass-a2", tag, nullptr); });
  open();
  ASSERT_TRUE(tapPasswordRow());
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(V::kPromptMessage); }));
  uitest::keepScreenshot(driver_, "account-old-password-prompt");
  ASSERT_TRUE(driver_.tapAlertButton(V::kCancel));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(V::kPromptMessage));
  EXPECT_FALSE(account_->authAlert);

  // The first prompt was cancelled and authAlert cleared, so the row starts the whole check again.
  ASSERT_TRUE(tapPasswordRow());
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(V::kPromptMessage); }));
  account_->backAction(nullptr);
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing(V::kPromptMessage));
  // Had going back run the confirm block, the empty field would have brought up this alert.
  EXPECT_FALSE(driver_.isShowing(V::kWrongPassword));
  EXPECT_NE(nav_->topViewController(), account_);
  EXPECT_EQ(checks("/account/check_password"), 0u);
}

}  // namespace my_account_view_controller_test
}  // namespace parlix
