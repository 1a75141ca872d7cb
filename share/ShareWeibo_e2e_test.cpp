// End to end on the local service: a user bound to Weibo types in the Weibo
// composer and shares; the status arrives at the Weibo stand-in with the link
// and the picture (bytes, or the address when there is one), and the composer
// closes 1.5 s after the success tip. A refused or unreadable answer leaves
// it open with the text for another try.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/AuthCodes.h"
#include "service/ServiceStore.h"
#include "service/WeiboPostRoutes.h"
#include "share/KRShareSetup.h"
#include "share/ShareWeiboViewController.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace share_weibo_e2e_test {

using Composer = ShareWeiboViewController;
using nlohmann::json;

// Two accounts drive the tests: SetUp binds kBound to the Weibo uid kWbUid and leaves kLoose
// without a Weibo binding, so the same service can both accept and refuse a status.
constexpr const char* kBound = "13800000961";
constexpr const char* kBoundUid = "20961";
constexpr const char* kLoose = "13800000962";
constexpr const char* kLooseUid = "20962";
constexpr const char* kWbUid = "5550961";
constexpr const char* kLink = "http://www.parlix.example/feed/8812";
constexpr const char* kDescription = "周末去爬山，风景很好";

// The status posts: text, a picture, a picture's address.
constexpr const char* kStatusPaths[] = {"/2/statuses/update.json", "/2/statuses/upload.json",
                                        "/2/statuses/upload_url_text.json"};

// Answers the status posts with text that is no JSON, or JSON that is no status.
struct PlainWeibo {
  service::ApiServer server;
  // Each path gets a different bad body, so the kind of post a case makes decides which answer it
  // meets: text only gets "OK", picture bytes get HTML, an address gets a JSON list. Gives 0 when
  // the server does not start, which the caller asserts against.
  int start() {
    server.setRawReply("POST", kStatusPaths[0], "OK", "text/plain");
    server.setRawReply("POST", kStatusPaths[1], "<html>busy</html>", "text/html");
    // JSON, but no status.
    server.setRawReply("POST", kStatusPaths[2], "[]", "application/json");
    return server.start() ? server.port() : 0;
  }
};

class ShareWeiboE2eTest : public test::LocalServiceTest {
 protected:
  // The order matters: the Weibo addresses come from host_, so the service must run before the
  // settings are overridden, and the share screens must be registered before open() asks the
  // factories for a composer.
  void SetUp() override {
    LocalServiceTest::SetUp();
    KRShellHooks::reset();
    ui::Device::purgeSharedInstance();
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-wbshare-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so from here on dataDir_ holds the real directory
    // name, which TearDown removes.
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    service::ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    startService(std::move(options));
    // A fatal failure inside startService only returns from that helper; without this check SetUp
    // would go on to use host_.
    if (HasFatalFailure()) return;
    auto& store = host_->store();
    store.putAccount({kBound, "pass-61", kBoundUid});
    store.putUser(kBoundUid, {{"id", kBoundUid}});
    // The same token is granted to kWbUid and stored in the binding, so a status posted with it
    // can be traced back to kWbUid.
    service::WeiboUsers::grantToken(store, "wb-tok-61", kWbUid);
    service::WeiboUsers::bind(store, kBoundUid, kWbUid, "wb-tok-61", "");
    store.putAccount({kLoose, "pass-62", kLooseUid});
    store.putUser(kLooseUid, {{"id", kLooseUid}});
    // Both base addresses point at the local service, so posts with and without a picture end up
    // in the same store.
    DeploymentSettings::overrideForTests(
        {{"weibo", {{"apiBaseUrl", host_->apiBaseUrl()}, {"uploadBaseUrl", host_->apiBaseUrl()}}}});
    startClient();
    KRScreenFactories::resetForTesting();
    installShareScreens();
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    driver_.settle();
  }

  void TearDown() override {
    // The window and the navigation controller are let go before the shared UI state is reset. The
    // data directory goes last, once the service is torn down and queued work has run.
    window_.reset();
    nav_.reset();
    uitest::UIDriver::resetUIState();
    KRScreenFactories::resetForTesting();
    KRShellHooks::reset();
    LocalServiceTest::TearDown();
    env_.runUntilIdle();
    base::file::remove(dataDir_);
  }

  // ASSERT macros need a void function, so a missing composer is recorded with EXPECT and handed
  // back as null for the caller to assert on.
  std::shared_ptr<Composer> open(const base::Data& picture, const std::optional<std::string>& imageUrl) {
    KRScreenFactories::ShareWeiboArgs args;
    args.titleName = "阿明 的Fenro";
    args.shareDescription = kDescription;
    args.linkString = kLink;
    args.thumbnailImg = ui::Image::named("icon");
    args.imgData = picture;
    args.imageUrl = imageUrl;
    auto composer = std::dynamic_pointer_cast<Composer>(KRScreenFactories::make(KRScreenFactories::kShareWeibo, args));
    EXPECT_TRUE(composer);
    if (!composer) return nullptr;
    nav_->presentViewController(composer, true);
    driver_.settle();
    return composer;
  }

  // Types, shares and waits until the tip `outcome` shows. The Weibo host
  // holds its answer until the sending tip has been seen.
  void share(const std::string& typed, std::string_view outcome, service::ApiServer& weibo) {
    ASSERT_TRUE(driver_.typeText(typed));
    // All three paths are held, since this helper does not know which one the composer will
    // choose. An answer that came at once could replace the sending tip before it is looked for.
    for (const char* path : kStatusPaths) weibo.stall("POST", path);
    ASSERT_TRUE(driver_.tap(Composer::kShareTitle));
    EXPECT_TRUE(driver_.isShowing(Composer::kSending));
    weibo.release();
    // Not settled while waiting: the time the tip came is what counts.
    ASSERT_TRUE(waitFor([&] { return driver_.isShowing(outcome); })) << driver_.dump();
    // Taken before settle(), so time spent settling counts towards the 1.5 s.
    shownAt_ = base::Clock::uptime();
    driver_.settle();
  }

  // Runs until `seconds` after the outcome's tip came.
  void runUntilAfterTip(double seconds) {
    // Measured from the tip, not from now: with the tip at 10.0 and the clock at 11.4, a value of
    // 1.6 advances 0.2 s. A moment already past advances by 0.
    env_.advance(std::max(0.0, shownAt_ + seconds - base::Clock::uptime()));
    driver_.settle();
  }

  bool presented(const std::shared_ptr<Composer>& c) const { return nav_->presentedViewController() == c; }

  std::string dataDir_;
  double shownAt_ = 0;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  uitest::UIDriver driver_{env_};
};

TEST_F(ShareWeiboE2eTest, ATypedStatusArrivesAtWeiboWithItsLinkAndPictureAndThePageCloses) {
  ASSERT_NO_FATAL_FAILURE(signIn(kBound, "pass-61", kBoundUid));
  const base::Data picture = ui::Image::named("icon")->pngData();
  ASSERT_FALSE(picture.empty());
  // The second case hands over both bytes and an address; a stored size of 0 shows that only the
  // address was sent.
  const struct {
    const char* what;
    base::Data bytes;
    std::optional<std::string> url;
    size_t picSize;
    std::string storedUrl;
  } cases[] = {
      {"picture bytes", picture, std::nullopt, picture.size(), ""},
      {"an address wins over the bytes", picture, "https://pics.example/mountain.jpg", 0,
       "https://pics.example/mountain.jpg"},
      {"no picture", {}, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The store is kept across the cases, so each one checks that the count grew by exactly one
    // and then reads the newest post.
    const size_t before = service::WeiboPosts::all(host_->store()).size();
    auto composer = open(c.bytes, c.url);
    ASSERT_TRUE(composer);
    ASSERT_NO_FATAL_FAILURE(share("，推荐给大家", Composer::kSent, host_->api()));
    const auto posts = service::WeiboPosts::all(host_->store());
    ASSERT_EQ(posts.size(), before + 1);
    EXPECT_EQ(posts.back()["wb_uid"], kWbUid);
    // The typed text follows the description already in the composer, and the link comes last
    // after a space.
    EXPECT_EQ(posts.back()["text"], std::string(kDescription) + "，推荐给大家 " + kLink);
    EXPECT_EQ(posts.back()["pic_size"], c.picSize);
    EXPECT_EQ(posts.back()["url"], c.storedUrl);
    if (c.picSize) EXPECT_EQ(host_->store().fileBytes(posts.back()["pic_file"].get<std::string>()), c.bytes);

    // Makes sure the advance below is positive. If settling took 0.3 s, the clock moves 1.1 s to
    // stand at 1.4 s after the tip; the next step goes to 1.6 s, so the two checks enclose the 1.5
    // s closing time.
    ASSERT_LT(base::Clock::uptime() - shownAt_, 1.4);
    env_.advance(1.4 - (base::Clock::uptime() - shownAt_));
    EXPECT_TRUE(presented(composer)) << "still open just before 1.5 s";
    runUntilAfterTip(1.6);
    EXPECT_FALSE(presented(composer)) << "closed 1.5 s after the success";
  }
}

TEST_F(ShareWeiboE2eTest, ARefusedOrUnreadableAnswerKeepsThePageAndItsText) {
  // This account has no Weibo binding, so even the regular service refuses its status in the first
  // case.
  ASSERT_NO_FATAL_FAILURE(signIn(kLoose, "pass-62", kLooseUid));
  // A Weibo host that answers in plain text.
  PlainWeibo plain;
  ASSERT_GT(plain.start(), 0);

  const struct {
    const char* what;
    // Not owned: host_ and plain both outlive the loop.
    service::ApiServer* weibo;  // the Weibo host
    base::Data picture;
    std::optional<std::string> url;
    std::string tip;
  } cases[] = {
      {"Weibo refuses a token of no bound user", &host_->api(), {}, {}, "invalid_access_token"},
      {"a plain-text answer", &plain.server, {}, {}, std::string(Composer::kSendFailed)},
      {"an HTML answer to a picture post", &plain.server, {1, 2, 3}, {}, std::string(Composer::kSendFailed)},
      {"a list for an answer", &plain.server, {}, "https://pics.example/1.jpg", std::string(Composer::kSendFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string host = c.weibo->baseUrl();
    // Set before open(), so the composer of this round posts to the host of its own case.
    DeploymentSettings::overrideForTests({{"weibo", {{"apiBaseUrl", host}, {"uploadBaseUrl", host}}}});
    auto composer = open(c.picture, c.url);
    ASSERT_TRUE(composer);
    ASSERT_NO_FATAL_FAILURE(share("！", c.tip, *c.weibo));
    EXPECT_FALSE(driver_.isShowing(Composer::kSent));
    EXPECT_FALSE(driver_.isShowing(Composer::kSending));
    EXPECT_TRUE(composer->titleNavBarRightBtn->isEnabled()) << "can try again";
    // Well beyond the 1.5 s after which a success would have closed the page.
    env_.advance(5);
    driver_.settle();
    EXPECT_TRUE(presented(composer));
    EXPECT_EQ(composer->inputTextView->text(), std::string(kDescription) + "！");
    // The composer stays up after a failure, so it is dismissed here to let the next case present
    // its own.
    composer->dismissViewController(false);
    driver_.settle();
  }
  // Covers the refused post; the other three went to the plain server and could not reach this
  // store.
  EXPECT_TRUE(service::WeiboPosts::all(host_->store()).empty());
}

}  // namespace share_weibo_e2e_test
}  // namespace parlix
