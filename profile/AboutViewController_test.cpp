// The about screen as a signed-in person uses it against the local service:
// the version label, rating, the welcome pages, the version check with the
// service's version file, the feedback page with the device's details, and
// the terms page.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <future>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRVersionFile.h"
#include "Utils/Shell/KRAppCommentGuideVc.h"
#include "Utils/Shell/XKIntroViewController.h"
#include "platform/base/Url.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "profile/AboutViewController.h"
#include "profile/test/ProfileScreensTest.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/ApiServer.h"
#include "service/ConfigRoutes.h"
#include "service/SupportWebPages.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace about_view_controller_test {

using nlohmann::json;

// Runs each test on the navigation stack and local service of ProfileScreensTest. SetUp makes
// https an openable scheme, so rating and the update button are offered unless a test takes the
// scheme away before opening the screen. Screen size, reachability, device info and the scheme are
// process-wide, so TearDown puts them back before the base fixture goes; otherwise they would leak
// into the next test.
class AboutScreenTest : public ProfileScreensTest {
 protected:
  void SetUp() override {
    ProfileScreensTest::SetUp();
    // The store's pages open in the store application.
    ui::Application::shared().registerURLScheme("https");
  }
  void TearDown() override {
    ui::Application::shared().unregisterURLScheme("https");
    ui::Screen::reset();
    net::Reachability::setTestStatus(std::nullopt);
    // The rating test's provider captures its loop variable by reference, so it must not stay
    // installed beyond that test.
    KRCommonUtils::setDeviceInfoProvider(nullptr);
    ProfileScreensTest::TearDown();
  }

  // Pushes without animation and settles, so the screen's controls exist when this returns. Tests
  // that need another screen size or no store scheme set that up before calling it.
  std::shared_ptr<AboutViewController> openAbout() {
    auto about = std::make_shared<AboutViewController>();
    nav_->pushViewController(about, false);
    driver_.settle();
    return about;
  }

  // The service's own pages on the local service as the web host.
  std::string webBase() const { return "http://127.0.0.1:" + std::to_string(host_->apiPort()); }
  void pointWebAtService() {
    DeploymentSettings::overrideForTests({{"web",
                                           {{"host", "127.0.0.1:" + std::to_string(host_->apiPort())},
                                            {"supportUrl", webBase() + "/support"},
                                            {"termsUrl", webBase() + "/terms"}}}});
  }

  // The in-app browser on top and its address.
  std::string browserAddress() {
    // The in-app browser is a placeholder screen that keeps the arguments it was made with. With
    // another screen on top, or no address among the arguments, the result is "", so a page that
    // failed to open shows up as a plain mismatch.
    auto web = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    const auto* args = web ? web->args(KRScreenFactories::kCommonWeb) : nullptr;
    return args && args->address ? *args->address : std::string();
  }
  // Takes only port, path and query from the address and always connects to 127.0.0.1. An address
  // that cannot be parsed, or has no port, ends up at port 1, where no service is expected, and
  // the callers' check of the result reports it.
  httplib::Result fetch(const std::string& address) {
    const base::Url url = base::Url::parse(address).value_or(base::Url{});
    httplib::Client client("127.0.0.1", url.port.value_or(1));
    client.set_read_timeout(5, 0);
    return client.Get(url.path + (url.query.empty() ? "" : "?" + url.query));
  }
};

TEST_F(AboutScreenTest, TheVersionLabelNamesTheChannelOutsideTheStore) {
  // The first three checks call the static function alone, so the rule for the channel is tested
  // whatever channel this build has.
  EXPECT_EQ(AboutViewController::versionText("2.1", "AppStore"), "版本:2.1");
  EXPECT_EQ(AboutViewController::versionText("2.1", "beta"), "版本:2.1_beta");
  EXPECT_EQ(AboutViewController::versionText("2.1", "appstore"), "版本:2.1_appstore") << "the channel is matched exactly";

  auto about = openAbout();
  EXPECT_TRUE(driver_.isShowing("关于Fenro"));
  // Expected text is built from the running bundle's version and channel, so the check holds for a
  // store build as well as for others.
  EXPECT_EQ(about->versionLabel->text(),
            AboutViewController::versionText(KorvaleEngineCore::bundleVersion(), KRCommonUtils::clientChannel()));
  for (auto row : AboutViewController::kRows) EXPECT_TRUE(driver_.isShowing(row)) << row;
  EXPECT_TRUE(driver_.isShowing(AboutViewController::kTermsTitle));
  // The full 180 applies because the default test screen is not below kShortFrame; the next test
  // covers the lower header.
  EXPECT_EQ(about->headView->frame().height(), AboutViewController::kHeadHeight);
  uitest::keepScreenshot(driver_, "about");
  // Back leaves the screen.
  ASSERT_TRUE(about->titleNavBarLeftButton);
  ASSERT_TRUE(driver_.tap(about->titleNavBarLeftButton));
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), about);
}

TEST_F(AboutScreenTest, TheHeaderIsLowerOnTheSmallPhoneAndStillShowsTheVersion) {
  // A height of 480 is under kShortFrame (500), so the header loses kShortHeadCut: 180 - 90 = 90.
  // The size has to be set before the screen is opened and laid out.
  ui::Screen::mainScreen().setSize({320, 480});
  auto about = openAbout();
  EXPECT_EQ(about->headView->frame().height(), AboutViewController::kHeadHeight - AboutViewController::kShortHeadCut);
  // Halving the header must not push the label over its upper or lower edge, so the label's frame
  // is held against the header's bounds.
  const ui::Rect label = about->versionLabel->frame();
  EXPECT_GE(label.minY(), 0);
  EXPECT_LE(label.maxY(), about->headView->bounds().height());
  EXPECT_TRUE(driver_.isShowing(about->versionLabel->text()));
  uitest::keepScreenshot(driver_, "about_small_phone");
}

TEST_F(AboutScreenTest, RatingOpensTheReviewPageByTheSystemAndTheServicesSwitch) {
  const std::string review = DeploymentSettings::text(KRAppCommentGuideVc::kStoreReviewSetting);
  const std::string page = DeploymentSettings::text(KRAppCommentGuideVc::kStorePageSetting);
  // Were the two settings equal, the cases below could not tell which page was opened.
  ASSERT_NE(review, page);
  struct Case {
    int system;
    std::optional<bool> access;
    std::string opened;
  };
  openAbout();
  // System 6 opens the review page even with the switch off. On system 7 the switch decides: true
  // opens the review page, false or a missing switch the store page.
  for (const auto& c : {Case{6, false, review}, Case{7, true, review}, Case{7, false, page}, Case{7, std::nullopt, page}}) {
    SCOPED_TRACE(testing::Message() << c.system << " " << c.access.value_or(false));
    KRCommonUtils::setDeviceInfoProvider([&] { return KRCommonUtils::DeviceInfo{568, c.system}; });
    json config = {{"switchs", json::object()}};
    // A case without a value leaves the key out altogether, which is how the missing switch is
    // tested; the trace prints it as 0, the same as false.
    if (c.access) config["switchs"]["appstore_comment_page_access"] = *c.access;
    KorvaleEngine::shareInstance().setGlobalDefaultConfig(config);
    // Opened addresses pile up over the loop, so each case looks for exactly one more than before
    // its own tap.
    const size_t before = ui::Application::shared().openedURLs().size();
    ASSERT_TRUE(driver_.tap("去评分"));
    driver_.settle();
    ASSERT_EQ(ui::Application::shared().openedURLs().size(), before + 1);
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), c.opened);
  }
}

// A device without an application for the store's pages: nothing offers
// what cannot happen, and the news of a version comes without its button.
TEST_F(AboutScreenTest, WithoutAStoreApplicationRatingAndUpdatingAreNotOffered) {
  // Undoes what SetUp registered, and does so before the screen opens, so the rows are chosen
  // without a store application.
  ui::Application::shared().unregisterURLScheme("https");
  auto about = openAbout();
  EXPECT_FALSE(driver_.isShowing("去评分"));
  // Four titles in kRows less the rating row.
  EXPECT_EQ(about->aboutTable->numberOfRowsInSection(0), 3);
  for (auto row : {"欢迎页", "版本更新", "意见反馈"}) EXPECT_TRUE(driver_.isShowing(row)) << row;
  uitest::keepScreenshot(driver_, "about_without_store");
  service::putServiceVersion(host_->store(), json{{"version_name", "99.1"}, {"notes", "更快更稳定"}});
  // With rating gone the table's rows no longer match the indexes of kRows: this title is entry 2
  // there but stands in table row 1. The tap therefore also checks that the selected row is
  // translated through rows_.
  ASSERT_TRUE(driver_.tap("版本更新"));
  // The answer comes over a real connection, so the test keeps ticking until the text appears
  // instead of advancing by a fixed time.
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("99.1版本已上线"); })) << driver_.dump();
  EXPECT_FALSE(driver_.isShowing(KRVersionFile::kUpdateNow));
  uitest::keepScreenshot(driver_, "about_version_newer_without_store");
  ASSERT_TRUE(driver_.tapAlertButton(KRVersionFile::kCancel));
  EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

TEST_F(AboutScreenTest, TheWelcomePagesComeBackToAboutWhenTheyFinish) {
  auto about = openAbout();
  ASSERT_TRUE(driver_.tap("欢迎页"));
  driver_.settle();
  // The welcome pages are pushed on the same navigation stack, so finishing them can lead back to
  // the screen below.
  auto intro = std::dynamic_pointer_cast<XKIntroViewController>(nav_->topViewController());
  ASSERT_TRUE(intro);
  // Paged through to the last page, whose button leaves them.
  intro->introView()->scrollView()->setContentOffset({4 * XKIntroView::kPageSpacing, 0});
  driver_.settle();
  ASSERT_TRUE(driver_.tap(intro->introView()->loginBtn));
  driver_.settle();
  // Compared by pointer: the very screen that was left must be on top again, not a new one.
  EXPECT_EQ(nav_->topViewController(), about);
}

// A check against the version file the service publishes; the bundle's
// version is the installed one.
TEST_F(AboutScreenTest, TheVersionCheckAnnouncesANewerVersionOtherwiseSaysUpToDateOrThatItFailed) {
  const std::string installed = KorvaleEngineCore::bundleVersion();
  const std::string storePage = DeploymentSettings::text(KRAppCommentGuideVc::kStorePageSetting);
  // Each case fills either file or rawFile and leaves the other empty. An empty screenshot name
  // means that no picture is kept.
  struct Case {
    const char* name;
    std::optional<json> file;           // stored by the service
    std::optional<std::string> rawFile;  // or served as it is
    std::string shown;
    std::string screenshot;
  };
  // The numeric 99 would be newer than the installed version, yet it has to count as a failed
  // check because it is not text. The raw reply comes last, since the loop never takes it off the
  // route again.
  const Case cases[] = {
      {"newer", json{{"version_name", "99.1"}, {"notes", "更快更稳定"}}, std::nullopt, "99.1版本已上线",
       "about_version_newer"},
      {"equal", json{{"version_name", installed}, {"notes", "n"}}, std::nullopt,
       std::string(AboutViewController::kUpToDate), "about_version_current"},
      {"version name not text", json{{"version_name", 99}, {"notes", "n"}}, std::nullopt,
       std::string(AboutViewController::kCheckFailed), "about_version_failed"},
      {"no version name", json{{"notes", "n"}}, std::nullopt, std::string(AboutViewController::kCheckFailed), ""},
      {"not JSON", std::nullopt, std::string("version 99.1"), std::string(AboutViewController::kCheckFailed), ""},
  };
  // One screen goes through all the cases, which also shows that a finished check, successful or
  // not, leaves the next one free to start.
  auto about = openAbout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) service::putServiceVersion(host_->store(), *c.file);
    if (c.rawFile) host_->api().setRawReply("GET", "/ios/checkVersion.txt", *c.rawFile);
    ASSERT_TRUE(driver_.tap("版本更新"));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(c.shown); })) << driver_.dump();
    if (!c.screenshot.empty()) uitest::keepScreenshot(driver_, c.screenshot);
    if (c.shown == "99.1版本已上线") {
      // Gives the progress display time to go before the test checks that its text is no longer
      // there.
      env_.advance(0.5);
      EXPECT_TRUE(driver_.isShowing("更快更稳定"));
      EXPECT_FALSE(driver_.isShowing(AboutViewController::kCheckingText));
      const size_t before = ui::Application::shared().openedURLs().size();
      ASSERT_TRUE(driver_.tapAlertButton(KRVersionFile::kUpdateNow));
      ASSERT_EQ(ui::Application::shared().openedURLs().size(), before + 1);
      EXPECT_EQ(ui::Application::shared().openedURLs().back(), storePage);
    } else {
      // Picks the opposite result, so that a failed check cannot also claim the version is
      // current, nor the other way round.
      const std::string_view other = c.shown == AboutViewController::kUpToDate ? AboutViewController::kCheckFailed
                                                                                : AboutViewController::kUpToDate;
      EXPECT_FALSE(driver_.isShowing(other));
      // 1.5 + 0.5 = 2 seconds, past the end of the result. The wait matters for the next case too:
      // three failures follow each other with the same text, and one left standing would satisfy
      // the next wait at once.
      env_.advance(AboutViewController::kResultSeconds + 0.5);
      EXPECT_FALSE(driver_.isShowing(c.shown)) << "the result goes after a moment";
    }
  }
  EXPECT_EQ(nav_->topViewController(), about);
}

TEST_F(AboutScreenTest, TheCheckShowsItsProgressUntilTheServiceAnswersAndRunsOnceAtATime) {
  auto about = openAbout();
  // The service holds its answer until the test lets it go: an error page.
  auto gate = std::make_shared<std::promise<void>>();
  // A shared future can be copied into the handler, which a plain one cannot.
  std::shared_future<void> opened = gate->get_future().share();
  host_->api().setHandler("GET", "/ios/checkVersion.txt", [opened](const service::ApiRequest&) {
    // Waits ten seconds at most. If the test returns early, the promise is destroyed with it, and
    // that lets the handler go as well.
    opened.wait_for(std::chrono::seconds(10));
    return service::ApiReply{503, "<html>busy</html>", "text/html"};
  });
  ASSERT_TRUE(driver_.tap("版本更新"));
  // The request must have reached the service first; otherwise the count of one below would prove
  // nothing about a second check.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/ios/checkVersion.txt") == 1; }));
  // Longer than kResultSeconds (1.5), so progress that wrongly went away like a result would be
  // noticed.
  env_.advance(2);
  EXPECT_TRUE(driver_.isShowing(AboutViewController::kCheckingText));
  uitest::keepScreenshot(driver_, "about_version_checking");
  // The progress covers the rows; a second check asked for meanwhile is not sent.
  about->checkVersion();
  // Leaves a second request time to arrive before the count is read.
  env_.advance(1);
  EXPECT_EQ(host_->api().requestCount("/ios/checkVersion.txt"), 1u) << "one check at a time";
  // Lets the 503 answer go out; an error page must end as a failed check, never as an up-to-date
  // version.
  gate->set_value();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(AboutViewController::kCheckFailed); })) << driver_.dump();
  EXPECT_FALSE(driver_.isShowing(AboutViewController::kUpToDate));
}

// The feedback page carries the user's id and phone number: it opens only on
// the service's own web host, which records what it was sent.
TEST_F(AboutScreenTest, FeedbackOpensTheServicesPageWithTheDevicesDetails) {
  pointWebAtService();
  net::Reachability::setTestStatus(net::ReachableViaWiFi);
  auto& engine = KorvaleEngine::shareInstance();
  ASSERT_TRUE(engine.userInfo());
  engine.userInfo()->phone = kMe;
  auto about = openAbout();
  ASSERT_TRUE(driver_.tap("意见反馈"));
  driver_.settle();
  const std::string address = browserAddress();
  // Searching backwards from position 0 can only match at the start, so this asks whether the
  // address begins with the support page and a query.
  ASSERT_EQ(address.rfind(webBase() + "/support?", 0), 0u) << address;
  // The placeholder browser loads nothing, so the test requests the address itself; only then does
  // the service have a visit to show.
  auto page = fetch(address);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(kMe), std::string::npos) << page->body;
  auto visits = service::webPageVisits(host_->store(), "/support");
  ASSERT_EQ(visits.size(), 1u);
  const auto& device = ui::Device::currentDevice();
  // The whole query is compared, so a detail sent in addition fails the test just as a missing one
  // does.
  EXPECT_EQ(visits[0].query, (json{{"uid", kMeUid},
                                   {"px_device", device.model},
                                   {"px_system", "iOS " + device.systemVersion},
                                   {"px_network", "wifi"},
                                   {"px_version", KorvaleEngineCore::bundleVersion()},
                                   {"telephone", kMe}}));
  // Goes back to the about screen, whose row is tapped again below.
  nav_->popToViewController(about, false);

  // Without a phone number and off Wi-Fi.
  engine.userInfo()->phone.reset();
  // Reachable, but by mobile network: the page is told "not_wifi", not that there is no
  // connection.
  net::Reachability::setTestStatus(net::ReachableViaWWAN);
  ASSERT_TRUE(driver_.tap("意见反馈"));
  driver_.settle();
  ASSERT_TRUE(fetch(browserAddress()));
  visits = service::webPageVisits(host_->store(), "/support");
  ASSERT_EQ(visits.size(), 2u);
  // Without a phone number the key is left out instead of being sent empty.
  EXPECT_FALSE(visits[1].query.contains("telephone"));
  EXPECT_EQ(visits[1].query.value("px_network", ""), "not_wifi");
  nav_->popToViewController(about, false);

  // A support address on another host gets nothing.
  DeploymentSettings::overrideForTests({{"web", {{"supportUrl", "http://elsewhere.example/support"}}}});
  ASSERT_TRUE(driver_.tap("意见反馈"));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), about);
}

TEST_F(AboutScreenTest, TheTermsButtonOpensTheTermsPageOfTheWebHost) {
  pointWebAtService();
  openAbout();
  ASSERT_TRUE(driver_.tap(AboutViewController::kTermsTitle));
  driver_.settle();
  const std::string address = browserAddress();
  // An exact match: the terms address goes out as configured, with none of the user's details
  // attached.
  EXPECT_EQ(address, webBase() + "/terms");
  auto page = fetch(address);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>服务条款</title>"), std::string::npos);
  // The visit recorded is the test's own fetch above.
  EXPECT_EQ(service::webPageVisits(host_->store(), "/terms").size(), 1u);
}

}  // namespace about_view_controller_test
}  // namespace parlix::test
