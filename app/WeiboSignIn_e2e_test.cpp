// Weibo sign-on through the device's Weibo application, as a person goes
// through it in the device view: "微博登录" opens the Weibo application's
// authorisation page over the application, which asks for the Weibo password
// the first time in a sandbox; "授权" comes back with a token Weibo (the
// local service) issued and signs in the Weibo user's account, "取消" comes
// back with nothing changed; a bound Weibo account then shares.

#include "app/test/SignInFlowTest.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "Utils/Shell/KRWeiboAuthManager.h"
#include "Utils/Shell/KRWeiboBinding.h"
#include "Utils/Shell/WelcomeViewController.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "platform/apps/WeiboApplication.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/sys/Keychain.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "service/WeiboPostRoutes.h"
#include "share/ShareWeiboViewController.h"

namespace parlix::test {
namespace weibo_sign_in_e2e_test {

// The demo world's Weibo user, whom the device's Weibo application is signed in as.
constexpr const char* kWeiboUid = "5550101";
constexpr const char* kWeiboName = "山野画册";
// Its password in the demo world.
constexpr const char* kWeiboPassword = "weibo-pass-1";

class WeiboSignOnTest : public SignInFlowTest {
 protected:
  void SetUp() override {
    SignInFlowTest::SetUp();
    DeploymentSettings::overrideForTests({{"weibo", {{"uploadBaseUrl", host_->apiBaseUrl()}}}});
    weibo_ = apps::WeiboApplication::install(host_->apiBaseUrl());
  }

  // Waits for the Weibo application's page to show its user, ready for "授权".
  void waitForAuthorisationPage() {
    ASSERT_TRUE(waitFor([&] { return weibo_->window() && driver_.isShowing(kWeiboName); })) << driver_.dump();
    ASSERT_EQ(driver_.windowsFrontToBack().front(), weibo_->window()) << "in front of the application";
  }

  // Types the password into the page that asks for it, then "授权".
  void authoriseWithPassword(const std::string& password) {
    ASSERT_TRUE(weibo_->asksPassword()) << driver_.dump();
    ASSERT_TRUE(driver_.tap(apps::WeiboApplication::kPasswordPlaceholder)) << driver_.lastMiss();
    ASSERT_TRUE(driver_.typeText(password));
    auto field = driver_.find<ui::TextField>(password);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->displayText().find(password), std::string::npos) << "drawn as bullets";
    // The keyboard is up: what a person needs next is above it.
    ASSERT_TRUE(ui::Keyboard::isVisible());
    for (auto title : {apps::WeiboApplication::kAuthorizeTitle, apps::WeiboApplication::kCancelTitle}) {
      auto button = driver_.find(title);
      ASSERT_TRUE(button) << title;
      EXPECT_LE(button->convertRect(button->bounds(), nullptr).maxY(), ui::Keyboard::frame().minY()) << title;
    }
    ASSERT_TRUE(driver_.tap(apps::WeiboApplication::kAuthorizeTitle)) << driver_.lastMiss();
  }

  int64_t weiboGrants() {
    return host_->store().with(
        [](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM weibo_grants").getInt64(); });
  }

  // The page is gone and its answer was heard.
  void waitForPageClosed() {
    ASSERT_TRUE(waitFor([&] { return !weibo_->window(); }));
    env_.runUntilIdle();
    EXPECT_FALSE(driver_.isShowing(apps::WeiboApplication::kAuthorizeTitle));
  }

  std::optional<std::string> accountOfWeiboUser() {
    for (const auto& uid : host_->store().userIds()) {
      auto profile = host_->store().user(uid);
      if (profile && base::json::stringForKey(*profile, "wb_uid") == kWeiboUid) return uid;
    }
    return std::nullopt;
  }

  std::shared_ptr<apps::WeiboApplication> weibo_;
};

TEST_F(WeiboSignOnTest, AuthorisingInTheWeiboApplicationSignsInTheWeiboUsersAccount) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kWeiboTitle)) << driver_.lastMiss();
  ASSERT_NO_FATAL_FAILURE(waitForAuthorisationPage());
  ASSERT_TRUE(waitFor([&] { return weibo_->showsAvatar(); })) << "the Weibo user's picture";
  screenshot("weibo-authorisation-page");
  ASSERT_NO_FATAL_FAILURE(authoriseWithPassword(kWeiboPassword));
  ASSERT_NO_FATAL_FAILURE(waitForPageClosed());

  ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
  const auto account = accountOfWeiboUser();
  ASSERT_TRUE(account) << "the service made the Weibo user an account";
  EXPECT_EQ(engine_->uid(), *account);
  EXPECT_EQ(host_->store().accountByUid(*account)->username, std::string("weibo:") + kWeiboUid);
  // The token is one Weibo issued, and the account now holds it.
  ASSERT_TRUE(engine_->wbToken());
  EXPECT_EQ(service::WeiboUsers::uidForToken(host_->store(), *engine_->wbToken()), kWeiboUid);
  EXPECT_EQ(base::json::stringForKey(host_->store().user(*account).value_or(nlohmann::json::object()),
                                     "wb_access_token"),
            *engine_->wbToken());
  EXPECT_TRUE(engine_->wbRefreshToken() && !engine_->wbRefreshToken()->empty());
  ASSERT_TRUE(KRWeiboAuthManager::shareInstance().authResponse());
  EXPECT_EQ(KRWeiboAuthManager::shareInstance().authResponse()->userID, kWeiboUid);
  // A new account has no phone: the intro pages lead to binding one.
  ASSERT_TRUE(waitTop<XKIntroViewController>());
  ASSERT_TRUE(engine_->userInfo());
  EXPECT_EQ(engine_->userInfo()->uid, *account);
}

TEST_F(WeiboSignOnTest, CancellingInTheWeiboApplicationLeavesTheWelcomeScreenAsItWas) {
  ASSERT_NO_FATAL_FAILURE(launchSignedOut());
  auto welcome = top<WelcomeViewController>();
  ASSERT_TRUE(welcome);
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kWeiboTitle)) << driver_.lastMiss();
  ASSERT_NO_FATAL_FAILURE(waitForAuthorisationPage());
  ASSERT_TRUE(driver_.tap(apps::WeiboApplication::kCancelTitle)) << driver_.lastMiss();
  ASSERT_NO_FATAL_FAILURE(waitForPageClosed());
  env_.advance(1);

  ASSERT_TRUE(KRWeiboAuthManager::shareInstance().authResponse()) << "the answer came back";
  EXPECT_EQ(KRWeiboAuthManager::shareInstance().authResponse()->statusCode, social::WeiboSDK::kStatusCancelled);
  EXPECT_FALSE(engine_->wbToken());
  EXPECT_FALSE(engine_->isAuthed());
  EXPECT_EQ(top<WelcomeViewController>(), welcome);
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(welcome->view())) << "nothing is shown";
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_FALSE(accountOfWeiboUser());
  // And the way is open for another try.
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kWeiboTitle)) << driver_.lastMiss();
  ASSERT_NO_FATAL_FAILURE(waitForAuthorisationPage());
}

// Like a Weibo application signed out, the page asks for the password: with
// none "授权" does nothing, a wrong one is refused on the page (no token
// anywhere) and may be typed again. Signed in once, the application keeps
// its Weibo session, never the password, and asks no more in this sandbox;
// a new sandbox asks again.
TEST_F(WeiboSignOnTest, TheWeiboApplicationAsksForThePasswordOncePerSandbox) {
  launchSignedOut();
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kWeiboTitle)) << driver_.lastMiss();
  ASSERT_NO_FATAL_FAILURE(waitForAuthorisationPage());
  ASSERT_TRUE(weibo_->asksPassword());
  auto authorise = driver_.find<ui::Button>(apps::WeiboApplication::kAuthorizeTitle);
  ASSERT_TRUE(authorise);
  EXPECT_FALSE(authorise->isEnabled());
  EXPECT_FALSE(driver_.tap(authorise));
  env_.advance(1);
  EXPECT_EQ(host_->api().requestCount(std::string(apps::WeiboApplication::kAuthorizePath)), 0u)
      << "nothing to show Weibo yet";

  ASSERT_NO_FATAL_FAILURE(authoriseWithPassword("weibo-pass-2"));
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing(apps::WeiboApplication::kWrongPassword); })) << driver_.dump();
  ASSERT_TRUE(weibo_->window()) << "the page stays for another try";
  EXPECT_EQ(weiboGrants(), 0);
  EXPECT_FALSE(KRWeiboAuthManager::shareInstance().authResponse()) << "no answer went back";
  EXPECT_FALSE(engine_->isAuthed());
  EXPECT_TRUE(driver_.isShowing(apps::WeiboApplication::kPasswordPlaceholder)) << "the field was emptied";
  screenshot("weibo-wrong-password");

  ASSERT_NO_FATAL_FAILURE(authoriseWithPassword(kWeiboPassword));
  ASSERT_NO_FATAL_FAILURE(waitForPageClosed());
  EXPECT_FALSE(ui::Keyboard::isVisible()) << "the keyboard went with the page";
  ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
  const std::string keychain = base::file::readString(sys::Keychain::shared().path()).value_or("");
  EXPECT_NE(keychain.find(apps::WeiboApplication::kKeychainService), std::string::npos) << "signed in to Weibo";
  EXPECT_EQ(keychain.find(kWeiboPassword), std::string::npos) << "never the password";

  // Again in this sandbox: straight to "授权".
  const auto asked = [&] {
    KRWeiboAuthManager::shareInstance().authWithResult([](const social::WBAuthorizeResponse&) {});
    waitForAuthorisationPage();
    return weibo_->asksPassword();
  };
  EXPECT_FALSE(asked());
  ASSERT_TRUE(driver_.tap(apps::WeiboApplication::kAuthorizeTitle)) << driver_.lastMiss();
  ASSERT_NO_FATAL_FAILURE(waitForPageClosed());
  ASSERT_TRUE(KRWeiboAuthManager::shareInstance().authResponse());
  EXPECT_EQ(KRWeiboAuthManager::shareInstance().authResponse()->statusCode, 0);
  EXPECT_EQ(weiboGrants(), 2);
  {
    base::test::ScopedSandbox another;
    EXPECT_TRUE(asked()) << "a new sandbox has never signed in";
    ASSERT_TRUE(driver_.tap(apps::WeiboApplication::kCancelTitle));
    ASSERT_NO_FATAL_FAILURE(waitForPageClosed());
  }
  EXPECT_FALSE(asked()) << "back in the first sandbox";
}

// Weibo forgot the application's session (its data was reset): the page
// forgets it too and asks for the password again.
TEST_F(WeiboSignOnTest, ASessionWeiboNoLongerKnowsAsksForThePasswordAgain) {
  launchSignedOut();
  ASSERT_TRUE(sys::Keychain::shared().setPassword("0123456789abcdef", apps::WeiboApplication::kKeychainService,
                                                  host_->apiBaseUrl()));
  ASSERT_TRUE(driver_.tap(WelcomeViewController::kWeiboTitle)) << driver_.lastMiss();
  ASSERT_NO_FATAL_FAILURE(waitForAuthorisationPage());
  ASSERT_FALSE(weibo_->asksPassword());
  ASSERT_TRUE(driver_.tap(apps::WeiboApplication::kAuthorizeTitle)) << driver_.lastMiss();
  ASSERT_TRUE(waitFor([&] { return driver_.isShowing(apps::WeiboApplication::kSessionEnded); })) << driver_.dump();
  ASSERT_NO_FATAL_FAILURE(waitForAuthorisationPage());
  EXPECT_TRUE(weibo_->asksPassword());
  EXPECT_FALSE(sys::Keychain::shared().passwordForService(apps::WeiboApplication::kKeychainService,
                                                          host_->apiBaseUrl()));
  ASSERT_NO_FATAL_FAILURE(authoriseWithPassword(kWeiboPassword));
  ASSERT_NO_FATAL_FAILURE(waitForPageClosed());
  ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
}

TEST_F(WeiboSignOnTest, ABoundWeiboAccountSharesAStatus) {
  ASSERT_NO_FATAL_FAILURE(signIn("13800000001", "demo-pass-1", "20001"));
  ASSERT_NO_FATAL_FAILURE(relaunchSignedIn());
  auto root = nav()->topViewController();
  ASSERT_TRUE(root);
  KRWeiboBinding::doSSO_Process(root->view());
  ASSERT_NO_FATAL_FAILURE(waitForAuthorisationPage());
  ASSERT_NO_FATAL_FAILURE(authoriseWithPassword(kWeiboPassword));
  ASSERT_NO_FATAL_FAILURE(waitForPageClosed());
  ASSERT_TRUE(waitFor([&] { return accountOfWeiboUser() == "20001"; })) << "bound to the demo account";
  ASSERT_TRUE(waitFor([&] { return KRWeiboBinding::isBoundWeibo(); }));

  auto composer = std::make_shared<ShareWeiboViewController>();
  composer->titleName = "周末爬山";
  composer->shareDescription = "一起去爬山吧，";
  composer->linkString = "http://www.parlix.example/g/1";
  nav()->presentViewController(composer, false);
  driver_.settle();
  ASSERT_TRUE(driver_.typeText("山顶见"));
  ASSERT_TRUE(driver_.tap(ShareWeiboViewController::kShareTitle)) << driver_.lastMiss();
  ASSERT_TRUE(waitFor([&] {
    driver_.settle();
    return driver_.isShowing(ShareWeiboViewController::kSent);
  })) << driver_.dump();
  const auto posts = service::WeiboPosts::all(host_->store());
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["wb_uid"], kWeiboUid);
  EXPECT_NE(posts[0]["text"].get<std::string>().find("一起去爬山吧，山顶见"), std::string::npos) << posts[0].dump();
}

}  // namespace weibo_sign_in_e2e_test
}  // namespace parlix::test
