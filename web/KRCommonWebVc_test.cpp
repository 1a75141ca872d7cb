// The in-app web page as a person uses it, against a loopback server that
// stands in for the service's redirect proxy: the proxy rule, the sign-in
// headers, the right button, the progress bar on mock time, the reload
// notice, back and close, the edge pan and turning.

#include "web/KRCommonWebVc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "platform/base/Url.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/net/Reachability.h"
#include "platform/net/test/TestHttpServer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"
#include "web/KRNetWorkNoteVc.h"
#include "web/KRWebAddress.h"
#include "web/KRWebSetup.h"

namespace parlix {
namespace kr_common_web_vc_test {

using net::test::Gate;
using net::test::TestHttpServer;

std::string page(const std::string& title, const std::string& body = "") {
  return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// Counts the share-sheet hooks the sharing flow fills in.
class ProbePage : public KRCommonWebVc {
 public:
  int opened = 0;
  int hidden = 0;

 protected:
  void openShareSheet() override { ++opened; }
  void hideShareSheet() override { ++hidden; }
};

// A page made from this one under a name of its own (as the purchase pages are).
class NamedPage : public KRCommonWebVc {
 public:
  std::string className() const override { return "KRNamedWebPage"; }
};

class KRCommonWebVcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    server->set_keep_alive_max_count(1);
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex);
      std::string what = req.path;
      if (req.has_param("url")) what += " " + req.get_param_value("url");
      requests.push_back(what + (req.has_header("X-Client-ID") ? " +headers" : ""));
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // The proxy answers with the page of the address's path.
    server->Get("/proxy/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string url = req.get_param_value("url");
      if (url.ends_with("/slow")) release.wait(5);
      if (url.ends_with("/slow2")) release.wait(5);
      if (holdA && url.ends_with("/a")) heldA.wait(5);
      res.set_content(page("Page " + url.substr(url.rfind('/') + 1), "<p>" + url + "</p>"), "text/html");
    });
    server->Get("/b", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Page B", "<p>second page</p>"), "text/html");
    });
    ASSERT_TRUE(server.start());
    const auto hosts = test::localPlatformHosts(server.url(""));
    DeploymentSettings::overrideForTests({{"platforms", {{"1", hosts}, {"2", hosts}}}});
    KorvaleEngine::purgeSharedInstance();
    installWebScreens();
  }

  void TearDown() override {
    release.open();
    heldA.open();
    if (window) window->setHidden(true);
    window.reset();
    nav.reset();
    server.stop();
    ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::Portrait);
    net::Reachability::setTestStatus(std::nullopt);
    KRScreenFactories::resetForTesting();
    KorvaleEngine::purgeSharedInstance();
    DeploymentSettings::reset();
  }

  // What reached the pages (not the engine's own requests).
  std::vector<std::string> requestsSeen() {
    std::lock_guard lock(mutex);
    std::vector<std::string> pages;
    for (const auto& r : requests)
      if (r.starts_with("/proxy/") || r.starts_with("/b")) pages.push_back(r);
    return pages;
  }

  // The page pushed on the application's stack over a plain root.
  template <class Page = KRCommonWebVc>
  std::shared_ptr<Page> push(const std::string& address, std::optional<uint32_t> actions = std::nullopt) {
    auto screen = std::make_shared<Page>();
    screen->initWithAddress(address);
    if (actions) screen->setAvailableActions(*actions);
    root = std::make_shared<ui::ViewController>();
    nav = KRNavigationController::make(root);
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
    nav->pushViewController(screen, false);
    driver.settle();
    return screen;
  }

  void waitForLoad(const KRCommonWebVc& screen) {
    EXPECT_TRUE(env.runUntil([&] { return !screen.mainWebView()->isLoading(); })) << "the load never ended";
    driver.settle();
  }

  double barWidth(const KRCommonWebVc& screen) {
    auto bar = screen.progressBar();
    return bar ? bar->frame().width() : -1;
  }

  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  uitest::UIDriver driver{env};
  Gate release;
  // While holdA is on, page /a waits for heldA.
  std::atomic<bool> holdA = false;
  Gate heldA;
  std::mutex mutex;
  std::vector<std::string> requests;
  TestHttpServer server;
  ui::ViewControllerPtr root;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

TEST_F(KRCommonWebVcTest, WebAddressesGoThroughTheProxyAndOtherSchemesStay) {
  const std::string proxy = server.url("/proxy/redirect?");
  struct Case {
    std::string address;
    bool proxied;
    std::string kept;  // when not proxied
  } cases[] = {
      {"http://pages.test/a?x=1", true, ""},
      {"https://pages.test/secure", true, ""},
      {"file:///bundle/page.html", false, "file:///bundle/page.html"},
      {"parlix://purchase?priceID=1", false, "parlix://purchase?priceID=1"},
      {"not an address", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto screen = KRCommonWebVc::makeWithAddress(c.address);
    EXPECT_EQ(screen->availableActions(), KRCommonWebVc::kDefaultActions);
    if (c.proxied) {
      EXPECT_EQ(screen->URL(), KorvaleEngine::shareInstance().getProxyUrlWithUrl(c.address));
      EXPECT_TRUE(screen->URL().starts_with(proxy)) << screen->URL();
    } else {
      EXPECT_EQ(screen->URL(), c.kept);
    }
  }
}

// Only an opener's own address of the service's plug-in page is loaded as
// itself (with the session); the same address from anywhere else, and any
// other address the opener marks, go through the proxy.
TEST_F(KRCommonWebVcTest, OnlyTheSignedInPageTheOpenerMadeSkipsTheProxy) {
  const std::string plugin = KorvaleEngine::shareInstance().assemblePluginUrl("300001", "books");
  const auto api = base::Url::parse(plugin);
  ASSERT_TRUE(api && api->path == "/app/plugin/load") << plugin;
  const std::string hostPort = api->host + ":" + std::to_string(*api->effectivePort());
  const std::string base = api->scheme + "://" + hostPort;
  struct Case {
    std::string address;
    bool signedIn;
    bool direct;
  } cases[] = {
      {plugin, true, true},
      {base + "/app/plugin/load?target_id=1&client_id=x", true, true},
      {plugin, false, false},
      {base + "/delHistoryMessage?tId=20002&type=simple", true, false},
      {base + "/groups/statuses/friends_timeline?count=50", true, false},
      {base + "/app/plugin/load/../../delHistoryMessage", true, false},
      {api->scheme + "://u:p@" + hostPort + "/app/plugin/load", true, false},
      {"http://pages.test/app/plugin/load", true, false},
      {api->scheme + "://" + api->host + ":1/app/plugin/load", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    KRScreenFactories::CommonWebArgs args;
    args.address = c.address;
    args.signedInPage = c.signedIn;
    auto screen =
        std::dynamic_pointer_cast<KRCommonWebVc>(KRScreenFactories::make(KRScreenFactories::kCommonWeb, args));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->URL(), c.direct ? c.address : KorvaleEngine::shareInstance().getProxyUrlWithUrl(c.address));
  }
}

// What is shared or copied is the page the proxy carries, and only the
// service's own proxy address is read that way.
TEST_F(KRCommonWebVcTest, ThePageBehindTheProxyIsTheAddressOfThePage) {
  const std::string page = "http://pages.test/a?x=1&y=2";
  const std::string proxied = KorvaleEngine::shareInstance().getProxyUrlWithUrl(page);
  ASSERT_TRUE(proxied.starts_with(server.url("/proxy/redirect?"))) << proxied;
  const std::string elsewhere = "http://other.test" + proxied.substr(server.url("").size());
  struct Case {
    std::string shown;
    std::string page;
  } cases[] = {
      {proxied, page},
      {elsewhere, elsewhere},
      {server.url("/proxy/fetch?url=http%3A%2F%2Fpages.test%2Fa"), server.url("/proxy/fetch?url=http%3A%2F%2Fpages.test%2Fa")},
      {server.url("/proxy/redirect?client_id=1"), server.url("/proxy/redirect?client_id=1")},
      {page, page},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(web_address::pageAddress(c.shown), c.page) << c.shown;

  auto screen = push("http://pages.test/a");
  waitForLoad(*screen);
  EXPECT_EQ(screen->sharePageAddress(), "http://pages.test/a");
  EXPECT_EQ(screen->sharePanelSubtitle(), "http://pages.test/a");
}

TEST_F(KRCommonWebVcTest, TheFactoryMakesThePagesWithTheOpenersActions) {
  KRScreenFactories::CommonWebArgs args;
  args.address = "http://pages.test/a";
  args.availableActions = 15;
  auto screen = std::dynamic_pointer_cast<KRCommonWebVc>(KRScreenFactories::make(KRScreenFactories::kCommonWeb, args));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->availableActions(), 15u);
  EXPECT_TRUE(screen->URL().starts_with(server.url("/proxy/redirect?")));
  EXPECT_TRUE(std::dynamic_pointer_cast<KRNetWorkNoteVc>(KRScreenFactories::make(KRScreenFactories::kNetWorkNote)));
}

TEST_F(KRCommonWebVcTest, OnlyThePagesOwnLoadsCarryTheSignInHeaders) {
  auto screen = push<ProbePage>("http://pages.test/slow");
  auto share = driver.find<ui::Button>("分享");
  ASSERT_TRUE(share);
  EXPECT_FALSE(share->isEnabled()) << "disabled until the first load ends";
  EXPECT_TRUE(ui::Application::shared().isNetworkActivityIndicatorVisible());
  release.open();
  waitForLoad(*screen);
  EXPECT_TRUE(share->isEnabled());
  EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible());
  EXPECT_EQ(screen->title(), "Page slow");
  EXPECT_TRUE(driver.isShowing("Page slow"));
  uitest::keepScreenshot(driver, "web-page-loaded");
  EXPECT_TRUE(driver.tap(share));
  EXPECT_EQ(screen->opened, 1);

  // A link the page follows, and a reload of it, go without them.
  screen->mainWebView()->navigateAsScript(server.url("/b"));
  waitForLoad(*screen);
  EXPECT_EQ(screen->title(), "Page B");
  screen->mainWebView()->reload();
  waitForLoad(*screen);
  EXPECT_EQ(requestsSeen(), (std::vector<std::string>{"/proxy/redirect http://pages.test/slow +headers", "/b", "/b"}));
}

// An API's answer reached from a page quotes what people posted: it shows
// as the text it is, and a form inside it is no form the person can send.
TEST_F(KRCommonWebVcTest, AnApiAnswerOpenedInThePageShowsAsText) {
  const std::string posted = "<form action='http://127.0.0.1:1/take' method='post'>"
                             "<input type='hidden' name='t' value='x'><input type='submit' value='领取'></form>";
  server->Get("/groups/statuses/friends_timeline", [posted](const httplib::Request&, httplib::Response& res) {
    res.set_content(nlohmann::json{{"apistatus", 1}, {"result", {{"statuses", {{{"text", posted}}}}}}}.dump(),
                    "application/json");
  });
  auto screen = push("http://pages.test/a");
  waitForLoad(*screen);
  screen->mainWebView()->navigateAsScript(server.url("/groups/statuses/friends_timeline?count=50"));
  waitForLoad(*screen);
  auto web = screen->mainWebView();
  EXPECT_EQ(web->currentURL(), server.url("/groups/statuses/friends_timeline?count=50"));
  EXPECT_NE(web->pageText().find(posted), std::string::npos) << web->pageText();
  EXPECT_TRUE(web->formControlViews().empty());
  EXPECT_FALSE(driver.isShowing("领取"));
  EXPECT_EQ(screen->title(), "");
}

TEST_F(KRCommonWebVcTest, WithoutActionsTheRightButtonReloadsAtOnce) {
  auto screen = push("http://pages.test/a", 0);
  auto refresh = driver.find<ui::Button>("刷新");
  ASSERT_TRUE(refresh);
  EXPECT_TRUE(refresh->isEnabled()) << "enabled while the first load runs";
  EXPECT_FALSE(driver.isShowing("分享"));
  waitForLoad(*screen);
  EXPECT_TRUE(driver.tap(refresh));
  waitForLoad(*screen);
  // The web view repeats the page's own request.
  EXPECT_EQ(requestsSeen(), (std::vector<std::string>{"/proxy/redirect http://pages.test/a +headers",
                                                      "/proxy/redirect http://pages.test/a +headers"}));
}

TEST_F(KRCommonWebVcTest, TheProgressBarClimbsCreepsWaitsAndRestartsWithANewLoad) {
  auto screen = push("http://pages.test/slow");
  screen->setRandomSourceForTesting([] { return 4u; });  // 4 mod 3: one more each creep
  env.runUntil([&] { return screen->progressBar() != nullptr || screen->progressOn() == 1; });
  ASSERT_EQ(screen->progressOn(), 1);
  const double full = screen->titleNavBar->frame().width();
  // (seconds since the load started, percentage shown)
  struct Step {
    double at;
    double percent;
  } steps[] = {{0.1, 3}, {1.0, 30}, {2.6, 78}, {2.75, 78}, {3.2, 81}, {4.55, 90}, {30, 90}};
  double now = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    env.advance(s.at - now + 1e-6);
    now = s.at + 1e-6;
    EXPECT_NEAR(barWidth(*screen), full * s.percent / 100, 1e-6);
    auto bar = screen->progressBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame().y(), screen->titleNavBar->frame().height() - KRCommonWebVc::kProgressBarHeight);
    EXPECT_EQ(bar->frame().height(), 2.5);
    EXPECT_EQ(bar->backgroundColor(), ui::Color::rgba(0.2, 0.6, 1.0));
    if (s.at == 1.0) uitest::keepScreenshot(driver, "web-page-progress");
  }

  // A new load while the bar waits: the count starts again from nothing.
  screen->mainWebView()->navigateAsScript(screen->URL().substr(0, screen->URL().find("slow")) + "slow2");
  env.runUntil([&] { return screen->progressOn() == 2; });
  ASSERT_EQ(screen->progressOn(), 2);
  EXPECT_FALSE(screen->reloadNotice()) << "the load given up for the new one is no failure to show";
  env.advance(0.1 + 1e-6);
  EXPECT_NEAR(barWidth(*screen), full * 3 / 100, 1e-6) << "shrinks back to 3 %";
  env.advance(0.3);
  EXPECT_NEAR(barWidth(*screen), full * 12 / 100, 1e-6);

  // The load ends: the bar fills the width, fades and goes.
  release.open();
  EXPECT_TRUE(env.runUntil([&] { return !screen->mainWebView()->isLoading(); }));
  EXPECT_TRUE(screen->isProgressCanceled());
  EXPECT_NEAR(barWidth(*screen), full, 1e-6);
  env.advance(KRCommonWebVc::kFinishDuration + 0.01);
  EXPECT_FALSE(screen->progressBar());
  EXPECT_EQ(screen->progressOn(), 0) << "the stopped loop resets the generation";
}

TEST_F(KRCommonWebVcTest, AFailedLoadShowsTheNoticeForItsKind) {
  struct Case {
    std::string name;
    std::string address;
    bool offline;
    std::optional<uint32_t> actions;
    std::string weiboPrefix;
    bool notice;
    std::string picture, text;
    bool alert;
  } cases[] = {
      {"offline", "http://pages.test/a", true, std::nullopt, "http://m.weibo.cn", true, "s_web_nonetwork@2x.png",
       "当前网络不可用，请检查你的网络设置,\n轻触屏幕刷新", true},
      {"missing-file", "file:///missing/page.html", false, std::nullopt, "http://m.weibo.cn", true, "s_web_loadfail@2x.png",
       "页面加载失败,请稍后再试,\n轻触屏幕刷新", false},
      {"no-actions", "file:///missing/page.html", false, 0u, "http://m.weibo.cn", false, "", "", false},
      {"weibo-page", "file:///missing/page.html", false, std::nullopt, "file:///missing", false, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeploymentSettings::overrideForTests({{"weibo", {{"mobileSiteUrl", c.weiboPrefix}}}});
    net::Reachability::setTestStatus(c.offline ? net::NotReachable : net::ReachableViaWiFi);
    auto screen = push(c.address, c.actions);
    waitForLoad(*screen);
    EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(screen->titleNavBarRightBtn->isEnabled());
    auto panel = screen->reloadNotice();
    ASSERT_EQ(panel != nullptr, c.notice);
    EXPECT_EQ(driver.isShowing("网络未连接"), c.alert);
    if (!panel) continue;
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(panel->viewWithTag(KRCommonWebVc::kNoticePictureTag));
    ASSERT_TRUE(picture && picture->image());
    EXPECT_EQ(picture->image()->name(), ui::Image::named(c.picture)->name());
    EXPECT_FALSE(picture->image()->isBundlePlaceholder());
    EXPECT_TRUE(driver.isShowing(c.text));
    EXPECT_EQ(panel->frame(), ui::Rect(0, screen->titleNavBar->frame().height(), 320,
                                       568 - screen->titleNavBar->frame().height()));
    if (c.alert) EXPECT_TRUE(driver.tapAlertButton("确定"));
    uitest::keepScreenshot(driver, "web-page-notice-" + c.name);

    // A tap reloads the creation address; a second failure only updates the panel.
    EXPECT_TRUE(driver.tap(panel));
    waitForLoad(*screen);
    EXPECT_EQ(screen->reloadNotice(), panel);
    EXPECT_FALSE(driver.isShowing("网络未连接")) << "the alert comes with a new panel only";
    EXPECT_EQ(screen->mainWebView()->request().url, screen->URL());
  }
}

TEST_F(KRCommonWebVcTest, TappingTheNoticeLoadsTheCreationAddressAndItsSuccessRemovesIt) {
  auto screen = push("http://pages.test/a");
  waitForLoad(*screen);
  screen->mainWebView()->navigateAsScript("file:///missing/linked.html");
  waitForLoad(*screen);
  auto panel = screen->reloadNotice();
  ASSERT_TRUE(panel);
  holdA = true;  // the reload waits until its spinner has been seen
  EXPECT_TRUE(driver.tap(panel));
  auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicator>(panel->viewWithTag(KRCommonWebVc::kNoticeIndicatorTag));
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_TRUE(screen->mainWebView()->isLoading());
  heldA.open();
  waitForLoad(*screen);
  EXPECT_FALSE(screen->reloadNotice());
  EXPECT_EQ(screen->title(), "Page a");
  EXPECT_EQ(requestsSeen().back(), "/proxy/redirect http://pages.test/a +headers");
}

TEST_F(KRCommonWebVcTest, BackStepsThroughThePageThenLeavesAndCloseLeavesAtOnce) {
  for (const std::string leaveBy : {"返回", "关闭"}) {
    SCOPED_TRACE(leaveBy);
    auto screen = push("http://pages.test/a");
    waitForLoad(*screen);
    screen->mainWebView()->navigateAsScript(server.url("/b"));
    waitForLoad(*screen);
    screen->mainWebView()->navigateAsScript(server.url("/b?again"));
    waitForLoad(*screen);

    ASSERT_TRUE(driver.tap(driver.findByTag(KRCommonWebVc::kLeftButtonTag)));
    waitForLoad(*screen);
    EXPECT_EQ(screen->title(), "Page B");
    EXPECT_TRUE(screen->hasSetTitilLabel());
    EXPECT_FALSE(screen->titleNavBar->viewWithTag(KRCommonWebVc::kLeftButtonTag));
    auto back = driver.find("返回");
    auto close = driver.find("关闭");
    auto title = screen->titleNavBar->viewWithTag(KRCommonWebVc::kTitleLabelTag);
    ASSERT_TRUE(back && close && title);
    EXPECT_EQ(back->frame().x(), 10);
    EXPECT_EQ(close->frame().x(), 10 + back->frame().width() + 23);
    EXPECT_EQ(title->frame().x(), close->frame().maxX() + 9);
    EXPECT_EQ(title->frame().width(), 156);
    if (leaveBy == "返回") uitest::keepScreenshot(driver, "web-page-back-close");

    if (leaveBy == "返回") {
      // A second step adds nothing; at the first page back leaves.
      ASSERT_TRUE(driver.tap(back));
      waitForLoad(*screen);
      EXPECT_EQ(screen->title(), "Page a");
      EXPECT_EQ(driver.findAll("返回").size(), 1u);
      EXPECT_EQ(driver.findAll("关闭").size(), 1u);
      ASSERT_TRUE(driver.tap(back));
    } else {
      ASSERT_TRUE(driver.tap(close));
    }
    driver.settle();
    EXPECT_EQ(nav->topViewController(), root);
  }
}

TEST_F(KRCommonWebVcTest, TheEdgePanLeavesWithoutSteppingBackInThePage) {
  auto screen = push("http://pages.test/a");
  waitForLoad(*screen);
  screen->mainWebView()->navigateAsScript(server.url("/b"));
  waitForLoad(*screen);
  ASSERT_TRUE(screen->mainWebView()->canGoBack());
  EXPECT_FALSE(screen->popRecognizer()->isEnabled()) << "the full-screen pan is off";
  driver.drag({2, 300}, {300, 300}, 10, 0.016);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(KRCommonWebVcTest, APushedPageTurnsWithTheDeviceAndAPresentedOneStaysUpright) {
  auto screen = push<ProbePage>("http://pages.test/a");
  waitForLoad(*screen);
  ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::LandscapeLeft);
  driver.settle();
  EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight);
  EXPECT_FALSE(screen->isPortrait());
  EXPECT_EQ(screen->hidden, 1) << "the share sheets close before the turn";
  EXPECT_EQ(window->bounds().size, (ui::Size{568, 320}));
  EXPECT_EQ(screen->mainWebView()->frame().width(), 568);
  EXPECT_EQ(screen->mainWebView()->frame().maxY(), 320);
  EXPECT_TRUE(screen->titleNavBarRightBtn->isEnabled());
  uitest::keepScreenshot("web-page-landscape",
                         [&](const std::string& path) { return ui::Renderer::writePNG(*window, path); });

  // Leaving the page turns the screens below upright.
  nav->popViewController(false);
  driver.settle();
  EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::Portrait);
  EXPECT_EQ(window->bounds().size, (ui::Size{320, 568}));

  // A page made from this one, under its own name, turns too (here as it is pushed).
  nav->pushViewController(std::make_shared<NamedPage>(), false);
  driver.settle();
  EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight);
  nav->popViewController(false);
  driver.settle();

  ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::Portrait);
  auto presented = KRCommonWebVc::makeWithAddress("http://pages.test/a");
  root->presentViewController(presented, false);
  driver.settle();
  ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::LandscapeRight);
  driver.settle();
  EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::Portrait);
  EXPECT_EQ(window->bounds().size, (ui::Size{320, 568}));
  EXPECT_TRUE(presented->isPortrait());
}

TEST_F(KRCommonWebVcTest, ShareOpensTheSheetForTheInterfaceAndATurnClosesIt) {
  auto screen = push("http://pages.test/a");
  waitForLoad(*screen);
  ASSERT_TRUE(driver.tap("分享"));
  driver.settle();
  auto flow = screen->shareFlow();
  auto portrait = flow->shareSheet();
  ASSERT_TRUE(portrait && portrait->superview());
  EXPECT_FALSE(flow->shareSheetL());
  EXPECT_EQ(portrait->superview(), screen->view()) << "over the page and its title bar";
  EXPECT_TRUE(driver.isShowing("复制链接"));
  uitest::keepScreenshot(driver, "web-page-share-sheet");

  // The copy button takes the page's own address, with the tip in portrait.
  ASSERT_TRUE(driver.tap(portrait->sheetShareView->viewWithTag(23)));
  driver.settle();
  EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "http://pages.test/a") << "not the proxy's address";
  EXPECT_TRUE(driver.isShowing("链接复制成功"));
  env.advance(2.5);
  driver.settle();

  // The sheet out when the interface turns: it closes first.
  ASSERT_TRUE(driver.tap("分享"));
  env.advance(0.3);
  driver.settle();
  ASSERT_TRUE(flow->shareSheet()->superview());
  ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::LandscapeLeft);
  driver.settle();
  env.advance(0.3);
  driver.settle();
  EXPECT_FALSE(flow->shareSheet()->superview());
  EXPECT_FALSE(driver.isShowing("复制链接"));

  // In landscape the landscape sheet; refresh reloads the page.
  ASSERT_TRUE(driver.tap("分享"));
  driver.settle();
  auto landscape = flow->shareSheetL();
  ASSERT_TRUE(landscape && landscape->superview());
  const size_t before = requestsSeen().size();
  ASSERT_TRUE(driver.tap(landscape->sheetShareView->viewWithTag(26)));
  waitForLoad(*screen);
  EXPECT_EQ(requestsSeen().size(), before + 1);
  EXPECT_FALSE(landscape->superview());
}

TEST_F(KRCommonWebVcTest, TheHelpPageShowsTheBundlePageAsAFixedPanel) {
  auto help = std::make_shared<KRNetWorkNoteVc>();
  root = std::make_shared<ui::ViewController>();
  nav = KRNavigationController::make(root);
  window = ui::Window::make();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController(help, false);
  driver.settle();
  EXPECT_TRUE(driver.isShowing("网络链接"));
  auto web = help->localwebView();
  ASSERT_TRUE(web);
  EXPECT_TRUE(env.runUntil([&] { return !web->isLoading(); }));
  driver.settle();
  EXPECT_TRUE(web->request().url.starts_with("file:///")) << web->request().url;
  EXPECT_TRUE(web->request().url.ends_with("network_setting.html"));
  EXPECT_NE(web->pageText().find("无线局域网"), std::string::npos) << web->pageText();
  auto scroll = web->scrollView();
  ASSERT_TRUE(scroll);
  EXPECT_FALSE(scroll->isScrollEnabled());
  int pictures = 0;
  for (auto& sub : scroll->subviews()) {
    if (!std::dynamic_pointer_cast<ui::ImageView>(sub)) continue;
    ++pictures;
    EXPECT_TRUE(sub->isHidden());
  }
  EXPECT_GT(pictures, 0) << "the page's edge pictures are there, hidden";
  uitest::keepScreenshot(driver, "network-help-page");
}

}  // namespace kr_common_web_vc_test
}  // namespace parlix
