// The phone sign-in and registration flow through its screens, as a new or
// returning user goes through it, against the local service.

#include "app/test/SignInFlowTest.h"

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRLoginVc.h"
#include "Utils/Shell/WelcomeViewController.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "app/KRAuthPhoneVc.h"
#include "app/KRBindWeiboVc.h"
#include "app/KREditBriefInfoVc.h"
#include "app/KRInputPwdVc.h"
#include "contacts/KRRecommendViewController.h"
#include "platform/base/FileUtil.h"
#include "profile/KREditProfileVc.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "service/PasswordHash.h"

namespace parlix::test {
namespace kr_login_vc_e2e_test {

// The tests sign in to this account without creating it, so the local service must already have it
// with this password and uid.
constexpr const char* kDemoPhone = "13800000001";
constexpr const char* kDemoPassword = "demo-pass-1";
constexpr const char* kDemoUid = "20001";
constexpr const char* kWeiboUid = "5550001";

// Drives the real screens through the driver and checks three places: what is on screen, what the
// engine holds and what the service stored. The helpers cover the stretches that several tests
// share.
class PhoneSignInTest : public SignInFlowTest {
 protected:
  // Welcome, registration entry, phone, code, intro pages, phone-book prompt
  // answered with `pbButton`: ends on the Weibo binding screen.
  std::shared_ptr<KRBindWeiboVc> registerNewPhone(const std::string& number, const std::string& pbButton,
                                                  bool photograph = false) {
    launchSignedOut();
    // A fatal failure inside launchSignedOut returns only from that function, so it has to be
    // asked for here. This function returns a value and cannot use the ASSERT macros itself; it
    // gives null instead, and callers assert on the result.
    if (HasFatalFailure()) return nullptr;
    if (!driver_.tap(WelcomeViewController::kRegisterTitle)) return nullptr;
    auto login = waitTop<KRLoginVc>();
    if (!login) return nullptr;
    EXPECT_EQ(login->showtype(), KRLoginVc::kShowRegister);
    EXPECT_TRUE(typeInto(login->AccountTextField, number));
    if (photograph) screenshot("KRLoginVc");
    EXPECT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
    auto auth = waitTop<KRAuthPhoneVc>();
    if (!auth) return nullptr;
    // The region code is joined to the number without a gap: "13900001111" shows as
    // "+8613900001111". The SMS code is looked up under the same form.
    EXPECT_EQ(auth->authPhoneLabel->text(), "+86" + number);
    EXPECT_TRUE(typeInto(auth->authEdit, smsCode("+86" + number)));
    if (photograph) screenshot("KRAuthPhoneVc");
    EXPECT_TRUE(driver_.tap(KRAuthPhoneVc::kConfirmTitle));
    auto intro = waitTop<XKIntroViewController>();
    if (!intro) return nullptr;
    // Ends the intro directly instead of paging through it; the phone-book prompt is expected only
    // after that.
    intro->finished();
    if (!waitFor([&] { return driver_.isShowing(KRAuthPhoneVc::kPbTitle); })) return nullptr;
    EXPECT_TRUE(driver_.tapAlertButton(pbButton));
    return waitTop<KRBindWeiboVc>();
  }

  // Reads the service's copy, not the client's. An unknown uid gives an empty object, because
  // value() on a null JSON would throw where an empty object yields the default.
  nlohmann::json profileOf(const std::string& uid) { return host_->store().user(uid).value_or(nlohmann::json::object()); }

  // Finishes the recommendations as the user leaving them.
  void leaveRecommendations() {
    ASSERT_TRUE(waitKind(std::string(KRScreenFactories::kRecommend)));
    ASSERT_TRUE(std::dynamic_pointer_cast<KRRecommendViewController>(topScreen()));
    ASSERT_TRUE(driver_.tap(KRRecommendViewController::kNextTitle));
    // Gives what the tap started time to finish before the caller looks at the root.
    env_.advance(1);
  }
};

TEST_F(PhoneSignInTest, RegistrationWithPhoneBookAndWeiboBindingEndsOnTheRootAsAFirstSignIn) {
  // Undecided at the start, so that agreeing to the match has to lead to one system request,
  // counted below.
  social::AddressBook::shared().setAuthorizationStatus(social::AddressBookAuthorization::NotDetermined);
  auto bind = registerNewPhone("13900001111", std::string(KRAuthPhoneVc::kPbMatch), true);
  ASSERT_TRUE(bind);
  // The account exists with the generated password the client signed in with.
  const std::string uid = engine_->uid();
  auto account = host_->store().accountByUsername("+8613900001111");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->uid, uid);
  ASSERT_TRUE(engine_->genPwd());
  // The stored password is compared through passwordMatches, not as plain text.
  EXPECT_TRUE(service::passwordMatches(*engine_->genPwd(), account->password));
  // The phone book was asked once, and matching is on.
  EXPECT_EQ(social::AddressBook::shared().requestsAsked(), 1);
  EXPECT_EQ(social::AddressBook::shared().authorizationStatus(), social::AddressBookAuthorization::Authorized);
  // Waited for, since the setting reaches the service apart from the screen change. The default is
  // false, so a profile without the key does not pass.
  EXPECT_TRUE(waitFor([&] { return profileOf(uid).value("allow_address_book_match", false); }));
  screenshot("KRBindWeiboVc");

  // A real picture: the service refuses an avatar that does not decode. Small
  // enough that the Weibo address's size leaves it as it is.
  const base::Data avatar = ui::Image::withColor(ui::Color::rgb255(230, 80, 60), {48, 48})->pngData();
  // The service has to know the Weibo user before the binding asks for it; name, gender and avatar
  // set here are what the profile must show at the end.
  service::WeiboUsers::put(host_->store(), {{"id", 5550001}, {"idstr", kWeiboUid}, {"name", "微博小明"}, {"gender", "m"}},
                           avatar);
  social::WBAuthorizeResponse answer;
  // Status 0 stands for a granted authorization; the failing test further down uses -1 for a
  // cancelled one.
  answer.statusCode = 0;
  answer.userID = kWeiboUid;
  answer.accessToken = "wb-access-1";
  // The token has to be known to the service for this very user, as the answer alone only tells
  // the client about it.
  service::WeiboUsers::grantToken(host_->store(), "wb-access-1", kWeiboUid);
  answer.expirationDate = base::Date(2000000000);
  answer.userInfo = {{"refresh_token", "wb-refresh-1"}, {"uid", kWeiboUid}};
  // The scripted answer must be in place before its response URL is opened.
  social::WeiboSDK::shared().setScriptedResponse(answer);
  ASSERT_TRUE(driver_.tap(KRBindWeiboVc::kBindTitle));
  // Requests are numbered from 1, so after a single tap the count is also the number of the latest
  // request.
  const size_t request = social::WeiboSDK::shared().authorizeRequests().size();
  ASSERT_EQ(request, 1u);
  // Opening the URL plays the return from Weibo to the app. A false result would mean that nothing
  // took it.
  ASSERT_TRUE(ui::Application::shared().handleOpenURL(social::WeiboSDK::shared().responseURLForRequest(request)));

  ASSERT_TRUE(waitKind(std::string(KRScreenFactories::kRecommend)));
  EXPECT_EQ(engine_->wbToken(), "wb-access-1");
  EXPECT_EQ(engine_->wbRefreshToken(), "wb-refresh-1");
  const auto profile = profileOf(uid);
  EXPECT_EQ(base::json::stringForKey(profile, "nickname"), "微博小明");
  EXPECT_EQ(base::json::stringForKey(profile, "gender"), "m");
  EXPECT_EQ(base::json::stringForKey(profile, "wb_access_token"), "wb-access-1");
  // The profile holds a file id, not the picture, so the bytes are fetched from the store by that
  // id. They must equal the PNG exactly, which a second encoding on the way could break.
  const std::string avatarId = base::json::stringForKey(profile, "avatar");
  ASSERT_FALSE(avatarId.empty());
  EXPECT_EQ(host_->store().fileBytes(avatarId), avatar) << "the Weibo avatar became the user's";
  EXPECT_EQ(base::file::readData(base::Sandbox::documentsPath() + "/tempAvatar"), avatar);
  ASSERT_TRUE(engine_->userInfo());
  EXPECT_EQ(engine_->userInfo()->nickName(), "微博小明");

  ASSERT_NO_FATAL_FAILURE(leaveRecommendations());
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  EXPECT_TRUE(delegate_->firstLogin());
  const auto paths = events(std::string(KRUserActionPathManager::kEvent));
  // One event for the whole registration, not one for each screen; the screens' class names are
  // joined in it by "-" in the order they were visited.
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_NE(paths.front().find("registActionPath"), std::string::npos) << paths.front();
  EXPECT_NE(paths.front().find("KRLoginVc-KRAuthPhoneVc-"), std::string::npos) << paths.front();
}

TEST_F(PhoneSignInTest, SkippingWeiboAsksForANameAndGenderInstead) {
  auto bind = registerNewPhone("13900001112", std::string(KRAuthPhoneVc::kPbSkip));
  ASSERT_TRUE(bind);
  // Skipping in the app's own prompt must leave the system permission unasked.
  EXPECT_EQ(social::AddressBook::shared().requestsAsked(), 0);
  const std::string uid = engine_->uid();
  ASSERT_TRUE(driver_.tap(KRBindWeiboVc::kSkipTitle));
  auto brief = waitTop<KREditBriefInfoVc>();
  ASSERT_TRUE(brief);
  // The gender buttons are not public members, so they are found by their tags, 100 and 101.
  auto male = std::dynamic_pointer_cast<ui::Button>(brief->view()->viewWithTag(KREditBriefInfoVc::kMaleTag));
  auto female = std::dynamic_pointer_cast<ui::Button>(brief->view()->viewWithTag(KREditBriefInfoVc::kFemaleTag));
  ASSERT_TRUE(male && female);
  EXPECT_FALSE(brief->nextBtn->isEnabled());
  ASSERT_TRUE(driver_.tap(male));
  EXPECT_FALSE(brief->nextBtn->isEnabled()) << "a gender without a name";
  ASSERT_TRUE(typeInto(brief->nameEdit, "   "));
  // The button looks only at whether there is text and a gender, so three spaces are enough to
  // enable it. The check that finds the name empty comes with the tap, as the alert below shows.
  EXPECT_TRUE(brief->nextBtn->isEnabled());
  ASSERT_TRUE(driver_.tap(brief->nextBtn));
  ASSERT_TRUE(driver_.isShowing(KREditBriefInfoVc::kEmptyName)) << "spaces only are no name";
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  brief->nameEdit->setText("");
  // The spaces around the name must be gone by the time it is saved: " 小周 " ends up as "小周" in the
  // profile.
  ASSERT_TRUE(typeInto(brief->nameEdit, " 小周 "));
  // Changes the earlier choice of male. The two buttons exclude each other, and the later choice
  // is the one saved, as "f".
  ASSERT_TRUE(driver_.tap(female));
  EXPECT_TRUE(female->isSelected());
  EXPECT_FALSE(male->isSelected());
  screenshot("KREditBriefInfoVc");
  ASSERT_TRUE(driver_.tap(brief->nextBtn));

  ASSERT_NO_FATAL_FAILURE(leaveRecommendations());
  const auto profile = profileOf(uid);
  EXPECT_EQ(base::json::stringForKey(profile, "nickname"), "小周");
  EXPECT_EQ(base::json::stringForKey(profile, "gender"), "f");
  EXPECT_EQ(rootKind(), "KRTabBarViewController");
  EXPECT_TRUE(delegate_->firstLogin());
}

TEST_F(PhoneSignInTest, PasswordSignInReachesTheRoot) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kPhoneSignInTitle));
  auto login = waitTop<KRLoginVc>();
  ASSERT_TRUE(login);
  // Signing in and registering share KRLoginVc. These three checks pin the sign-in look: no
  // registration tip, the Weibo entry offered, no button at the right of the bar.
  EXPECT_TRUE(login->registerTipView->isHidden());
  EXPECT_FALSE(login->loginWithWeiboView->isHidden());
  EXPECT_TRUE(login->titleNavBarRightBtn->isHidden());
  ASSERT_TRUE(typeInto(login->AccountTextField, kDemoPhone));
  // The terms are not consulted when signing in.
  login->readPtotocolCheckBtn->setSelected(false);
  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  auto pwd = waitTop<KRInputPwdVc>();
  ASSERT_TRUE(pwd);
  // The account text is the region, a comma and the number: "中国 +86,13800000001". The password
  // screen gets the account from here.
  EXPECT_EQ(engine_->accountID(), std::string("中国 +86,") + kDemoPhone);

  ASSERT_TRUE(driver_.tap(pwd->loginBtn));
  ASSERT_TRUE(driver_.isShowing(KRInputPwdVc::kEmptyPassword));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  ASSERT_TRUE(typeInto(pwd->pwdEditText, "not-the-password"));
  screenshot("KRInputPwdVc");
  ASSERT_TRUE(driver_.tap(pwd->loginBtn));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing(KRInputPwdVc::kWrongPassword); }));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The HUD pointer must be gone after a refusal, so that the next try starts with a fresh one.
  EXPECT_FALSE(pwd->hud);

  // Starts from an empty field, so that the wrong password is not part of the next one.
  pwd->pwdEditText->setText("");
  ASSERT_TRUE(typeInto(pwd->pwdEditText, kDemoPassword));
  ASSERT_TRUE(driver_.tap(pwd->loginBtn));
  ASSERT_TRUE(waitFor([&] { return rootKind() == "KRTabBarViewController"; }));
  EXPECT_EQ(engine_->uid(), kDemoUid);
  EXPECT_EQ(engine_->userPassword(), kDemoPassword);
  // This is what sets a returning user apart from the registrations above, which reach the same
  // root with the flag set.
  EXPECT_FALSE(delegate_->firstLogin());
}

TEST_F(PhoneSignInTest, ForgottenPasswordIsReplacedByCodeAndSignsIn) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kPhoneSignInTitle));
  auto login = waitTop<KRLoginVc>();
  ASSERT_TRUE(login);
  ASSERT_TRUE(typeInto(login->AccountTextField, kDemoPhone));
  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  auto pwd = waitTop<KRInputPwdVc>();
  ASSERT_TRUE(pwd);
  // Left in the field on purpose: the sign-in after the reset must use the generated password and
  // not this text.
  ASSERT_TRUE(typeInto(pwd->pwdEditText, "forgotten"));
  ASSERT_TRUE(driver_.tap(KRInputPwdVc::kAuthCodeTitle));
  auto reset = waitTop<KRAuthPhoneVc>();
  ASSERT_TRUE(reset);
  EXPECT_TRUE(reset->bResetPwd);
  // The password screen dismisses the code screen when the reset succeeds, which needs it
  // presented and not pushed.
  EXPECT_TRUE(reset->presentingViewController()) << "presented modally";
  ASSERT_TRUE(typeInto(reset->authEdit, smsCode(std::string("+86") + kDemoPhone)));
  ASSERT_TRUE(driver_.tap(KRAuthPhoneVc::kConfirmTitle));

  ASSERT_TRUE(waitFor([&] { return rootKind() == "KRTabBarViewController"; }));
  ASSERT_TRUE(engine_->genPwd());
  EXPECT_EQ(engine_->userPassword(), engine_->genPwd()) << "signed in with the generated password";
  // The demo account is stored under the bare number, while accounts registered by these tests are
  // found under the form with "+86". The SMS code above still goes by the dialled form.
  EXPECT_TRUE(service::passwordMatches(*engine_->genPwd(), host_->store().accountByUsername(kDemoPhone)->password));
  EXPECT_EQ(engine_->uid(), kDemoUid);
}

TEST_F(PhoneSignInTest, PhoneBindingAfterAWeiboSignUpOffersThePhoneBookThenTheProfileForm) {
  // A user with a name but no phone, whose account name is not a number, as after a sign-up
  // through Weibo.
  host_->store().putUser("29001", {{"id", "29001"}, {"nickname", "微博来客"}, {"name", "微博来客"}});
  host_->store().putAccount({"wb-guest", "guest-pw", "29001"});
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  ASSERT_NO_FATAL_FAILURE(signIn("wb-guest", "guest-pw", "29001"));
  // Set before the screen is made, so that it finds the permission to skip when it builds its bar.
  engine_->setGlobalDefaultConfig({{"switchs", {{"allow_skip_bind_phone", true}}}});
  auto login = std::make_shared<KRLoginVc>();
  // The mode has to be chosen before the push, because the push loads the view that depends on it.
  login->setShowtype(KRLoginVc::kShowBindPhone);
  nav()->pushViewController(login, true);
  env_.advance(1);
  EXPECT_EQ(login->title(), KRLoginVc::kBindPhoneTitle);
  EXPECT_FALSE(login->titleNavBarRightBtn->isHidden()) << "the configuration allows skipping";
  EXPECT_TRUE(login->hasAccoutBtn->isHidden());
  // An account name without a region is offered whole, in the default region.
  EXPECT_EQ(login->AccountTextField->text(), "wb-guest");
  EXPECT_EQ(login->numberCode, KRLoginVc::kDefaultNumberCode);
  login->AccountTextField->setText("");
  ASSERT_TRUE(typeInto(login->AccountTextField, "13900002222"));
  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  auto auth = waitTop<KRAuthPhoneVc>();
  ASSERT_TRUE(auth) << driver_.dump();
  EXPECT_TRUE(auth->isBindPhone);
  ASSERT_TRUE(typeInto(auth->authEdit, smsCode("+8613900002222")));
  ASSERT_TRUE(driver_.tap(KRAuthPhoneVc::kConfirmTitle));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing(KRAuthPhoneVc::kPbTitle); }));
  // The phone is already stored when the prompt shows, so the answer to the prompt cannot affect
  // the binding.
  EXPECT_EQ(base::json::stringForKey(profileOf("29001"), "phone"), "+8613900002222");
  ASSERT_TRUE(driver_.tapAlertButton(KRAuthPhoneVc::kPbSkip));
  ASSERT_TRUE(waitKind(std::string(KRScreenFactories::kEditProfile)));
  auto form = std::dynamic_pointer_cast<KREditProfileVc>(topScreen());
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->editForWeiboRegist);
  EXPECT_TRUE(driver_.isShowing(KREditProfileVc::kNextTitle)) << "the sign-up editor";
  // The default is true here, so a missing key does not count as switched off; the client must
  // really have sent false.
  EXPECT_TRUE(waitFor([&] { return profileOf("29001").value("allow_address_book_match", true) == false; }))
      << "matching switched off";
}

TEST_F(PhoneSignInTest, RegionChoiceAndTheWeiboHandOffOfTheSignInMode) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  // Stored before the screen opens, which must take it apart again: "61234567" for the field,
  // "+852:" and "中国香港" for the two labels.
  engine_->setAccountID(std::string("中国香港 +852,61234567"));
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kPhoneSignInTitle));
  auto login = waitTop<KRLoginVc>();
  ASSERT_TRUE(login);
  EXPECT_EQ(login->AccountTextField->text(), "61234567");
  EXPECT_EQ(login->regionCodeLabel->text(), "+852:");
  EXPECT_EQ(login->regionCityLabel->text(), "中国香港");
  const struct {
    const char* chosen;
    const char* code;
    const char* city;
  } cases[] = {{"日本 +81", "+81:", "日本"}, {"nowhere", "+81:", "日本"}, {"中国 +86", "+86:", "中国"}};
  for (const auto& c : cases) {
    login->chooseRegionCodeFor(c.chosen);
    EXPECT_EQ(login->numberCode, c.chosen);
    EXPECT_EQ(login->regionCodeLabel->text(), c.code) << c.chosen;
    EXPECT_EQ(login->regionCityLabel->text(), c.city) << c.chosen;
  }
  // The Weibo entry goes back to the welcome screen's Weibo sign-on.
  int asked = 0;
  // Counts the calls in place of a real Weibo sign-on.
  WelcomeViewController::setWeiboAuthorizer([&](auto) { ++asked; });
  ASSERT_TRUE(driver_.tap(KRLoginVc::kWeiboTitle));
  env_.advance(1);
  // The authorizer is static and the lambda refers to the local counter, so it must be cleared
  // before the test ends.
  WelcomeViewController::setWeiboAuthorizer(nullptr);
  EXPECT_EQ(topScreen()->className(), "WelcomeViewController");
  EXPECT_EQ(asked, 1);
}

TEST_F(PhoneSignInTest, PhoneEntryFailuresKeepTheScreen) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kRegisterTitle));
  auto login = waitTop<KRLoginVc>();
  ASSERT_TRUE(login);
  EXPECT_FALSE(login->registerTipView->isHidden());
  EXPECT_TRUE(login->loginWithWeiboView->isHidden());

  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  EXPECT_TRUE(driver_.isShowing(KRLoginVc::kEmptyPhone));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));

  ASSERT_TRUE(typeInto(login->AccountTextField, "12"));
  // The box starts ticked in the registration mode, so this tap clears it and the next tap on it
  // restores it.
  ASSERT_TRUE(driver_.tap(login->readPtotocolCheckBtn));
  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  EXPECT_TRUE(driver_.isShowing(KRLoginVc::kReadProtocolFirst));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  EXPECT_EQ(engine_->accountID(), "中国 +86,12") << "the account text is stored before the terms check";

  // Refused ("apistatus" "0"): the local text of the error.
  ASSERT_TRUE(driver_.tap(login->readPtotocolCheckBtn));
  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  // The expected text is built by the same function the screens use for refusals, so the test
  // follows its wording. The dereference relies on that function having a text for this error.
  const std::string refused = *utils::KRUIUtils::getLocalErrorMsgWithJsonRet(
      nlohmann::json{{"apistatus", 0}, {"result", {{"error_code", "20205"}, {"error", "手机号码格式不正确"}}}});
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing(refused); }));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The same screen object, not a new one of the same kind.
  EXPECT_EQ(top<KRLoginVc>(), login);

  // A registered number: the alert names it and goes back.
  login->AccountTextField->setText(kDemoPhone);
  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  auto auth = waitTop<KRAuthPhoneVc>();
  ASSERT_TRUE(auth);
  ASSERT_TRUE(driver_.tap(KRAuthPhoneVc::kConfirmTitle));
  EXPECT_TRUE(driver_.isShowing(KRAuthPhoneVc::kEmptyCode));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The code itself is of no account here, as the alert waited for is the one about the registered
  // number: "手机号码(+8613800000001)已注册".
  ASSERT_TRUE(typeInto(auth->authEdit, "000000"));
  ASSERT_TRUE(driver_.tap(KRAuthPhoneVc::kConfirmTitle));
  const std::string registered = std::string("手机号码(+86") + kDemoPhone + ")已注册";
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing(registered); }));
  EXPECT_FALSE(auth->progressHud);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  ASSERT_TRUE(waitTop<KRLoginVc>());

  // No reply at all.
  stopService();
  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing(KRLoginVc::kCodeNetworkError); }));
  EXPECT_FALSE(login->hud);
  EXPECT_EQ(top<KRLoginVc>(), login);
}

TEST_F(PhoneSignInTest, AWrongCodeIsRefusedAndTheScreenStays) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kRegisterTitle));
  auto login = waitTop<KRLoginVc>();
  ASSERT_TRUE(login);
  ASSERT_TRUE(typeInto(login->AccountTextField, "13900001113"));
  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  auto auth = waitTop<KRAuthPhoneVc>();
  ASSERT_TRUE(auth);
  const std::string code = smsCode("+8613900001113");
  // Makes sure the code is wrong: should the service have issued "000000", "111111" is typed
  // instead.
  ASSERT_TRUE(typeInto(auth->authEdit, code == "000000" ? "111111" : "000000"));
  ASSERT_TRUE(driver_.tap(KRAuthPhoneVc::kConfirmTitle));
  const std::string refused = *utils::KRUIUtils::getLocalErrorMsgWithJsonRet(
      nlohmann::json{{"apistatus", 0}, {"result", {{"error_code", "20105"}, {"error", "验证码校验错误"}}}});
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing(refused); }));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The code screen stays, so the user can type again without asking for a new code.
  EXPECT_EQ(top<KRAuthPhoneVc>(), auth);
  // The refusal must come before an account is made.
  EXPECT_FALSE(host_->store().accountByUsername("+8613900001113"));
}

// Going on after "live elsewhere" signs in again with the account just made
// and its generated password; registering again could only be refused.
TEST_F(PhoneSignInTest, ContinuingAfterLiveElsewhereSignsInWithTheGeneratedPassword) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kRegisterTitle));
  auto login = waitTop<KRLoginVc>();
  ASSERT_TRUE(login);
  ASSERT_TRUE(typeInto(login->AccountTextField, "13900001114"));
  ASSERT_TRUE(driver_.tap(KRLoginVc::kNextTitle));
  auto auth = waitTop<KRAuthPhoneVc>();
  ASSERT_TRUE(auth);
  ASSERT_TRUE(typeInto(auth->authEdit, smsCode("+8613900001114")));
  ASSERT_TRUE(driver_.tap(KRAuthPhoneVc::kConfirmTitle));
  // The intro shows that registration and first sign-in are through, so the account and its
  // generated password exist by now.
  ASSERT_TRUE(waitTop<XKIntroViewController>());
  const auto generated = engine_->genPwd();
  ASSERT_TRUE(generated);
  // Counted with the intro on the stack, for comparison after it has been popped and pushed again.
  const size_t screens = nav()->viewControllers().size();

  // The sign-in result as when the gateway refuses a second live device.
  nav()->popViewController(false);
  env_.advance(1);
  // The result is delivered by hand. Code 14 is the value KRInputPwdVc names kErrorElsewhereCode.
  auth->onyondaAuth(nullptr, nlohmann::json(), base::Error{"YondaErrorDomain", 14, "已在其他设备登录", {}});
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing("继续"); }));
  ASSERT_TRUE(driver_.tapAlertButton("继续"));
  const std::string registered = "手机号码(+8613900001114)已注册";
  // Waits for either outcome, so a wrong second registration ends the wait at once and is reported
  // by the check below instead of by a timeout.
  ASSERT_TRUE(waitFor([&] { return top<XKIntroViewController>() != nullptr || driver_.isShowing(registered); }));
  EXPECT_FALSE(driver_.isShowing(registered));
  EXPECT_TRUE(top<XKIntroViewController>());
  // An equal count means the intro was pushed once more and not twice.
  EXPECT_EQ(nav()->viewControllers().size(), screens);
  // Going on must not generate a new password, since the account was stored with the first one.
  EXPECT_EQ(engine_->genPwd(), generated);
  EXPECT_EQ(engine_->userPassword(), generated);
  EXPECT_TRUE(service::passwordMatches(*generated, host_->store().accountByUsername("+8613900001114")->password));
}

// When the engine will not start the sign-in (no account text), nothing will
// answer: the HUD goes and the reason is shown.
TEST_F(PhoneSignInTest, ASignInTheEngineRefusesToStartTakesTheHudDown) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  auto pwd = std::make_shared<KRInputPwdVc>();
  nav()->pushViewController(pwd, false);
  env_.advance(1);
  // The typed password passes the empty check, so the missing account is what stops the sign-in.
  engine_->setAccountID(std::nullopt);
  ASSERT_TRUE(typeInto(pwd->pwdEditText, "anything"));
  ASSERT_TRUE(driver_.tap(pwd->loginBtn));
  env_.advance(1);
  EXPECT_FALSE(pwd->hud);
  // The check above covers the screen's pointer, this one the view: a HUD could still be showing
  // after the pointer was dropped.
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(pwd->view()));
  // Looks for the alert's button, as the text of the reason comes from the engine.
  EXPECT_TRUE(driver_.isShowing("确定")) << "the reason is alerted";
  EXPECT_FALSE(engine_->isAuthed());
}

TEST_F(PhoneSignInTest, WeiboStepsThatFailLeaveTheBindingScreenUp) {
  auto bind = registerNewPhone("13900001115", std::string(KRAuthPhoneVc::kPbSkip));
  ASSERT_TRUE(bind);
  social::WBAuthorizeResponse cancelled;
  cancelled.statusCode = -1;
  social::WeiboSDK::shared().setScriptedResponse(cancelled);
  ASSERT_TRUE(driver_.tap(KRBindWeiboVc::kBindTitle));
  // The cancelled try is request 1, so the second tap below is answered as request 2.
  ASSERT_TRUE(ui::Application::shared().handleOpenURL(social::WeiboSDK::shared().responseURLForRequest(1)));
  env_.advance(1);
  EXPECT_FALSE(bind->progressHud);
  EXPECT_FALSE(engine_->wbToken());

  // A Weibo user the Weibo API does not know.
  social::WBAuthorizeResponse unknown;
  unknown.statusCode = 0;
  unknown.userID = "404404";
  unknown.accessToken = "wb-access-2";
  // The token is granted but no Weibo user is put for this id, so the authorization succeeds and
  // the later fetch of the user is what fails.
  service::WeiboUsers::grantToken(host_->store(), "wb-access-2", "404404");
  unknown.userInfo = {{"refresh_token", "wb-refresh-2"}};
  social::WeiboSDK::shared().setScriptedResponse(unknown);
  ASSERT_TRUE(driver_.tap(KRBindWeiboVc::kBindTitle));
  ASSERT_TRUE(ui::Application::shared().handleOpenURL(social::WeiboSDK::shared().responseURLForRequest(2)));
  ASSERT_TRUE(waitFor([&] {
    auto hud = ui::ProgressHUD::HUDForView(bind->view());
    // The failure is told by a HUD in text mode. Only the beginning is compared, because the
    // reason after the colon can vary.
    return hud && hud->mode() == ui::ProgressHUDMode::Text &&
           hud->detailsLabelText().starts_with("获取微博用户信息失败:");
  }));
  EXPECT_EQ(top<KRBindWeiboVc>(), bind);
  EXPECT_EQ(engine_->wbToken(), "wb-access-2") << "the tokens stay for another try";
  // Called directly, so the test does not depend on a back button being shown.
  bind->backAction(nullptr);
  env_.advance(1);
  EXPECT_EQ(top<KRBindWeiboVc>(), bind) << "no way back";
}

TEST_F(PhoneSignInTest, NoCodeGeneratedPasswordOrWeiboTokenReachesTheLog) {
  // The lowest level and the sink are set before the registration starts, so that lines written
  // while the code, the password and the tokens pass through are captured as well.
  base::Log::setMinLevel(base::LogLevel::verbose);
  base::Log::addCaptureSink();
  auto bind = registerNewPhone("13900001116", std::string(KRAuthPhoneVc::kPbSkip));
  ASSERT_TRUE(bind);
  social::WBAuthorizeResponse answer;
  answer.statusCode = 0;
  answer.userID = "404405";
  answer.accessToken = "wb-secret-access";
  // As in the test above, a granted token without a known user makes the flow handle both tokens
  // and then stop on the binding screen.
  service::WeiboUsers::grantToken(host_->store(), "wb-secret-access", "404405");
  answer.userInfo = {{"refresh_token", "wb-secret-refresh"}};
  social::WeiboSDK::shared().setScriptedResponse(answer);
  ASSERT_TRUE(driver_.tap(KRBindWeiboVc::kBindTitle));
  ASSERT_TRUE(ui::Application::shared().handleOpenURL(social::WeiboSDK::shared().responseURLForRequest(1)));
  // The failure text marks the end of the flow; reading the lines earlier could miss some of them.
  ASSERT_TRUE(waitFor([&] { return ui::ProgressHUD::HUDForView(bind->view()) != nullptr &&
                                   ui::ProgressHUD::HUDForView(bind->view())->mode() == ui::ProgressHUDMode::Text; }));
  const auto texts = service::AuthCodes::inbox(host_->store(), "+8613900001116");
  const auto lines = base::Log::capturedLines();
  // The log settings are shared by the process, so they are put back before the first assertion
  // that could leave the test.
  base::Log::removeCaptureSink();
  base::Log::setMinLevel(base::LogLevel::info);
  ASSERT_EQ(texts.size(), 1u);
  // Takes six characters from the first digit of the message, so the text must have no other digit
  // before the code.
  const std::string code = texts.front().substr(texts.front().find_first_of("0123456789"), 6);
  ASSERT_TRUE(engine_->genPwd());
  // With nothing captured the loop below would pass without checking anything.
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(*engine_->genPwd()), std::string::npos) << line;
    // Searched with the words before it, since six bare digits could also turn up inside an
    // unrelated number.
    EXPECT_EQ(line.find("验证码 " + code), std::string::npos) << line;
    EXPECT_EQ(line.find("is " + code), std::string::npos) << line;
    // The common beginning covers the access token and the refresh token in one search.
    EXPECT_EQ(line.find("wb-secret-"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace parlix::test
