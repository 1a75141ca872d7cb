#pragma once
// Fixture for sharing from web pages on mock time: the account "10001"
// signed in with the message manager logged in and its sends recorded, the
// engine's requests recorded and answered by the test, a stand-in browser
// screen (KRWebShareHost) in a navigation stack in the key window, and the
// UI driver. Header-only, for tests.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/test/KorvaleEngineTestSupport.h"
#include "Utils/KRUtilsSetup.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/social/MailComposer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"
#include "web/KRWebShareFlow.h"

namespace parlix::test {

// A browser screen as the flow sees it: a page address and title the test
// sets, and what the flow asked of it.
class ShareHostScreen : public ui::ViewController, public KRWebShareHost {
 public:
  std::string className() const override { return "ShareHostScreen"; }
  void loadView() override {
    ui::ViewController::loadView();
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto text = std::make_shared<ui::Label>(ui::Rect(20, 80, 280, 60));
    text->setText("今日新闻：城市公园的樱花开了，周末游人如织。");
    text->setNumberOfLines(0);
    view()->addSubview(text);
  }

  std::shared_ptr<ui::ViewController> shareHostController() override { return self(); }
  std::string sharePageAddress() override { return address; }
  std::string sharePageTitle() override { return pageTitle; }
  std::string sharePanelTitle() override { return panelTitle; }
  std::string sharePanelSubtitle() override { return address; }
  void shareReloadPage() override { ++reloads; }
  void shareEndEditing() override { ++endEditings; }
  void shareSheetChanged(bool open) override { sheetChanges.push_back(open); }

  std::string address = "http://news.example/a";
  std::string pageTitle = "今日新闻";
  std::string panelTitle;
  int reloads = 0;
  int endEditings = 0;
  std::vector<bool> sheetChanges;
};

class WebShareTest : public LoggedInMsgManagerTest {
 public:
  using json = nlohmann::json;
  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
  static json refused(const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error_code", "20601"}, {"error", text}}}};
  }

 protected:
  void SetUp() override {
    KRShellHooks::reset();
    ui::Screen::reset();
    LoggedInMsgManagerTest::SetUp();
    // A phone with its browser.
    ui::Application::shared().registerURLScheme("http");
    KRUtilsSetup::install();
    social::MailComposer::resetForTesting();
    ui::Pasteboard::generalPasteboard().setString(std::nullopt);
    engine_->setIsAuthed(true);
    listener = std::make_shared<RecordingMsgListener>();
    manager_->addMessageListener(listener);
    host = std::make_shared<ShareHostScreen>();
    nav = ui::NavigationController::withRoot(host);
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
  }
  void TearDown() override {
    flow.reset();
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    host.reset();
    env_.runUntilIdle();
    social::MailComposer::resetForTesting();
    ui::Application::shared().unregisterURLScheme("http");
    LoggedInMsgManagerTest::TearDown();
    KRShellHooks::reset();
    ui::Screen::reset();
  }

  void makeFlow(KRWebShareFlow::Options options = {}) { flow = KRWebShareFlow::make(host, options); }
  // The interface turned to landscape or back: the screen stays portrait
  // (as the device reports it), the window and the page lie sideways.
  void turn(bool portrait) {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    window->setFrame(portrait ? screen : ui::Rect(0, 0, screen.height(), screen.width()));
    nav->view()->setFrame(window->bounds());
    driver.settle();
  }
  void openSheet(bool portrait) {
    if (!flow) makeFlow();
    turn(portrait);
    flow->openSheet(portrait);
    driver.settle();
  }

  std::vector<KorvaleEngine::ShortRequest> requestsTo(const std::string& url) const {
    std::vector<KorvaleEngine::ShortRequest> out;
    for (const auto& r : sent_)
      if (r.url.find(url) != std::string::npos) out.push_back(r);
    return out;
  }
  void answerLast(const std::string& url, const std::optional<json>& reply) {
    auto requests = requestsTo(url);
    ASSERT_FALSE(requests.empty()) << url;
    auto block = engine_->getonAppServiceBlockByTag(requests.back().tag);
    ASSERT_TRUE(block) << url;
    engine_->removeOnAppServiceBlockForTag(requests.back().tag);
    block(requests.back().tag, reply, std::nullopt);
    env_.runUntilIdle();
    driver.settle();
  }

  // The messages this account sent, oldest first.
  std::vector<std::shared_ptr<KRMsgItemInfo>> sentMessages() const {
    std::vector<std::shared_ptr<KRMsgItemInfo>> out;
    for (const auto& a : listener->added)
      if (a.msg->isSender) out.push_back(a.msg);
    return out;
  }

  std::shared_ptr<ui::ProgressHUD> hud() const {
    auto view = host ? host->viewIfLoaded() : nullptr;
    return view ? ui::ProgressHUD::HUDForView(view) : nullptr;
  }

  std::shared_ptr<RecordingMsgListener> listener;
  std::shared_ptr<ShareHostScreen> host;
  std::shared_ptr<KRWebShareFlow> flow;
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<ui::Window> window;
  uitest::UIDriver driver{env_};
};

}  // namespace parlix::test
