#pragma once
// Discovery screens against the local service seeded with the demo world:
// the network reachable, the launch past its first frame, the client signed
// in as the first demo account (unless the test picks who signs in), and a
// navigation in the key window for the screen under test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Controllers/SuperMainViewController.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Shell/KRLaunchTasks.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/test/ContactTabStandIn.h"
#include "Utils/test/FriendsTimelineTabStandIn.h"
#include "Utils/test/MineTabStandIn.h"
#include "data/test/MsgManagerServiceTest.h"
#include "discover/FoundViewController.h"
#include "discover/KRThemeViewController.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "service/ServiceHost.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class DemoWorldScreenTest : public MsgManagerServiceTest {
 protected:
  struct DemoAccount {
    const char* account;
    const char* password;
    const char* uid;
  };
  static constexpr DemoAccount kFirstDemoAccount{"13800000001", "demo-pass-1", "20001"};

  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    KRScreenFactories::resetForTesting();
    registerScreens();
    KRLaunchTasks::reset();
    KRLaunchTasks::firstFrameShown();
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SOURCE_DIR "/service/demo-world.json", options, &error))
        << error.description;
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    if (signsInAtStart()) signInAs(kFirstDemoAccount);
  }

  void TearDown() override {
    closeScreens();
    if (window) window->setRootViewController(nullptr);
    window.reset();
    nav.reset();
    uitest::UIDriver::resetUIState();
    KRImageLoader::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    KRLaunchTasks::reset();
    net::Reachability::setTestStatus(std::nullopt);
    MsgManagerServiceTest::TearDown();
  }

  // Registers the screens the test opens; runs before the service starts.
  virtual void registerScreens() {}
  // Lets go of the screens the test holds besides `nav` and `window`.
  virtual void closeScreens() {}
  // False where the test signs in itself.
  virtual bool signsInAtStart() const { return true; }

  void signInAs(const DemoAccount& a) { signIn(a.account, a.password, a.uid); }

  // `root` in a navigation of its own in the key window.
  void show(const ui::ViewControllerPtr& root) {
    nav = KRNavigationController::make(root);
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
  }
  // The tab bar on the discovery tab, the other tabs stood in for.
  static std::shared_ptr<KRTabBarViewController> discoveryTabs(const std::shared_ptr<FoundViewController>& found) {
    auto tabs = std::make_shared<KRTabBarViewController>();
    tabs->viewControllers = {std::make_shared<SuperMainViewController>(), found,
                             std::make_shared<FriendsTimelineTabStandIn>(), std::make_shared<ContactTabStandIn>(),
                             std::make_shared<MineTabStandIn>()};
    tabs->initialIndex = 1;
    return tabs;
  }

  bool settledUntil(const std::function<bool()>& done) {
    return waitTicking([&] {
      driver.settle();
      return done();
    });
  }
  bool tap(const std::shared_ptr<ui::View>& view) {
    const bool tapped = view && driver.tap(view);
    driver.settle();
    return tapped;
  }

  // ---- The discovery tab's banner ----
  // The page at banner position `p` (0 and 4 are the copies at the ends).
  static std::shared_ptr<ui::View> bannerPage(const FoundViewController& found, int p) {
    for (const auto& v : found.adsScrollView->subviews())
      if (std::lround(v->frame().x() / v->frame().width()) == p) return v;
    return nullptr;
  }
  template <class T>
  static std::shared_ptr<T> inside(const std::shared_ptr<ui::View>& page) {
    for (const auto& sub : page ? page->subviews() : std::vector<ui::ViewPtr>{})
      if (auto t = std::dynamic_pointer_cast<T>(sub)) return t;
    return nullptr;
  }
  // The page shows its picture from the service, not the placeholder.
  static bool pictureLoaded(const std::shared_ptr<ui::View>& page) {
    auto picture = inside<ui::ImageView>(page);
    return picture && picture->image() && picture->image()->name() != FoundViewController::kAdsPlaceholder;
  }

  // ---- The topic page ----
  // The listed feed whose text starts so.
  static KRThemeViewController::FeedPtr feedOf(const KRThemeViewController& page, std::string_view start) {
    if (page.feedInfos)
      for (const auto& feed : *page.feedInfos)
        if (feed->text.value_or("").starts_with(start)) return feed;
    return nullptr;
  }
  static int rowOf(const KRThemeViewController& page, const KRThemeViewController::FeedPtr& feed) {
    const auto& list = *page.feedInfos;
    return int(std::find(list.begin(), list.end(), feed) - list.begin());
  }
  // The feed's cell, scrolled into view as a finger would.
  std::shared_ptr<FeedTimelineCell2> cellOf(KRThemeViewController& page, const KRThemeViewController::FeedPtr& feed) {
    const ui::IndexPath at{page.timelineFeedSection(), rowOf(page, feed)};
    page.tableView->scrollToRowAtIndexPath(at, ui::TableViewScrollPosition::Middle, false);
    driver.settle();
    return std::dynamic_pointer_cast<FeedTimelineCell2>(page.tableView->cellForRowAtIndexPath(at));
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ui::Window> window;
};

}  // namespace parlix::test
