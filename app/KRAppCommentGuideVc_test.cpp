/*
 * Drives the rating prompt through a real launch and sign-in of the application delegate. One test
 * taps the complaint button and follows it to the service and the team chat; the other checks
 * which store address is chosen for each system version and switch, then taps the rating button.
 * Both expect the delegate to let go of the prompt afterwards. The device info provider and the
 * opened addresses are process-wide state, so set-up and tear-down matter here.
 */
#include "chat/ChatViewController.h"
#include "Utils/Shell/KRAppCommentGuideVc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "app/test/AppDelegateTestSupport.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace kr_app_comment_guide_vc_test {

class RatingPromptTest : public test::AppDelegateTest {
 protected:
  void SetUp() override {
    AppDelegateTest::SetUp();
    KRScreenFactories::resetForTesting();
    // The rating test reads back the addresses the application opened, so the scheme has to be
    // registered before the prompt is tapped.
    ui::Application::shared().registerURLScheme("https");
  }
  void TearDown() override {
    // The provider is global; left in place, it would go on answering for the tests that run next.
    KRCommonUtils::setDeviceInfoProvider(nullptr);
    AppDelegateTest::TearDown();
  }

  // Signed in for the fourth time since the count was reset, 30 s later.
  std::shared_ptr<KRAppCommentGuideVc> showPrompt() {
    storeSignedInAccount();
    versionStartedBefore();
    EXPECT_TRUE(launch());
    // Written after launch and before signIn, so the sign-in below raises the count from 3 to 4.
    // The clock then moves 30.5 s, half a second past the 30 s delay.
    base::UserDefaults::standard().setInteger(3, AppDelegate::kHasLoginCountKey);
    delegate_->signIn();
    env_.advance(30.5);
    driver_.settle();
    return delegate_->appCommentGuide();
  }
};

TEST_F(RatingPromptTest, ComplainingTellsTheServiceAndOpensTheTeamChat) {
  auto guide = showPrompt();
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->view()->backgroundColor(), ui::Color::clear());
  const auto container = guide->contentContainerView->frame();
  EXPECT_DOUBLE_EQ(container.y(), (guide->view()->bounds().height() - container.height()) / 2) << "centred";
  // The process id in the name keeps test processes running side by side from writing over each
  // other's picture.
  const auto shot = std::filesystem::temp_directory_path() / ("rating-prompt-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(driver_.screenshot(shot.string()));
  std::filesystem::remove(shot);

  ASSERT_TRUE(driver_.tap(std::string(KRAppCommentGuideVc::kComplainTitle)));
  env_.advance(1);
  driver_.settle();
  EXPECT_EQ(sentTo("/message/send_complain").size(), 1u);
  auto tabs = delegate_->mainTabViewController();
  ASSERT_TRUE(tabs && tabs->navigationController());
  auto top = tabs->navigationController()->viewControllers().back();
  EXPECT_EQ(top->className(), KRScreenFactories::kChat);
  auto chat = std::dynamic_pointer_cast<ChatViewController>(top);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->peerId, "1000");
  EXPECT_EQ(chat->peerName, "Fenro团队");
  EXPECT_FALSE(delegate_->appCommentGuide()) << "the prompt is taken away";
}

TEST_F(RatingPromptTest, RatingOpensTheReviewPageOrTheApplicationPage) {
  const std::string review = DeploymentSettings::text(KRAppCommentGuideVc::kStoreReviewSetting);
  const std::string page = DeploymentSettings::text(KRAppCommentGuideVc::kStorePageSetting);
  ASSERT_FALSE(review.empty());
  ASSERT_FALSE(page.empty());
  struct Case {
    int systemVersion;
    // Empty means the configuration lacks the switch altogether, which is a different case from a
    // switch set to false.
    std::optional<bool> reviewSwitch;
    std::string opened;
  };
  // Version 7 follows the switch: true gives the review page, false the application page. Version
  // 6 gives the review page even with the switch false, and version 8 without a switch gives the
  // application page.
  for (const auto& c : {Case{7, true, review}, Case{7, false, page}, Case{8, std::nullopt, page},
                        Case{6, false, review}, Case{6, std::nullopt, review}}) {
    SCOPED_TRACE(testing::Message() << c.systemVersion << " " << c.reviewSwitch.value_or(false));
    // The lambda refers to the loop's c and is valid for this pass alone, so the provider is
    // replaced on each pass and cleared right after the loop.
    KRCommonUtils::setDeviceInfoProvider([&] { return KRCommonUtils::DeviceInfo{568, c.systemVersion}; });
    nlohmann::json config = {{"switchs", nlohmann::json::object()}};
    if (c.reviewSwitch) config["switchs"]["appstore_comment_page_access"] = *c.reviewSwitch;
    engine_->setGlobalDefaultConfig(config);
    EXPECT_EQ(KRAppCommentGuideVc::storeAddressToRate(), c.opened);
  }
  KRCommonUtils::setDeviceInfoProvider(nullptr);
  engine_->setGlobalDefaultConfig({{"switchs", {{"appstore_comment_page_access", true}}}});
  ASSERT_TRUE(showPrompt());
  ASSERT_TRUE(driver_.tap(std::string(KRAppCommentGuideVc::kRateTitle)));
  env_.advance(1);
  ASSERT_FALSE(ui::Application::shared().openedURLs().empty());
  EXPECT_EQ(ui::Application::shared().openedURLs().back(), review);
  EXPECT_FALSE(delegate_->appCommentGuide());
}

}  // namespace
}  // namespace parlix
