// Weibo sign-on through the device's Weibo application, as a person goes
// through it in the device view: "微博登录" opens the Weibo application's
// authorisation page over the application, "授权" comes back with a token
// Weibo (the local service) issued and signs in the Weibo user's account,
// "取消" comes back with nothing changed; a bound Weibo account then shares.

#include "app/test/SignInFlowTest.h"

#include "Utils/Shell/KRWeiboAuthManager.h"
#include "Utils/Shell/KRWeiboBinding.h"
#include "Utils/Shell/WelcomeViewController.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "platform/apps/WeiboApplication.h"
#include "platform/base/Json.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "service/WeiboPostRoutes.h"
#include "share/ShareWeiboViewController.h"

namespace parlix::test {
namespace weibo_sign_in_e2e_test {

// The demo world's Weibo user, whom the device's Weibo application is signed in as.
constexpr const char* kWeiboUid = "5550101";
constexpr const char* kWeiboName = "山野画册";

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
  ASSERT_TRUE(driver_.tap(apps::WeiboApplication::kAuthorizeTitle)) << driver_.lastMiss();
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

TEST_F(WeiboSignOnTest, ABoundWeiboAccountSharesAStatus) {
  ASSERT_NO_FATAL_FAILURE(signIn("13800000001", "demo-pass-1", "20001"));
  ASSERT_NO_FATAL_FAILURE(relaunchSignedIn());
  auto root = nav()->topViewController();
  ASSERT_TRUE(root);
  KRWeiboBinding::doSSO_Process(root->view());
  ASSERT_NO_FATAL_FAILURE(waitForAuthorisationPage());
  ASSERT_TRUE(driver_.tap(apps::WeiboApplication::kAuthorizeTitle)) << driver_.lastMiss();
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
