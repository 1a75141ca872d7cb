// The discovery tab against the local service seeded with the demo world:
// signed in as the first demo account, the banner shows the world's three
// banners with their pictures from the service, and tapping the first opens
// its topic. PNG: the tab with the demo banner.

#include <gtest/gtest.h>

#include <cmath>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Shell/KRLaunchTasks.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/test/ContactTabStandIn.h"
#include "Utils/test/FriendsTimelineTabStandIn.h"
#include "Utils/test/MineTabStandIn.h"
#include "Utils/test/RecordingScreen.h"
#include "data/test/MsgManagerServiceTest.h"
#include "discover/FoundViewController.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace found_view_controller_e2e_test {

using F = KRScreenFactories;
using Topic = test::RecordingScreen<F::ThemeArgs>;

class FoundTabEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    KRScreenFactories::resetForTesting();
    Topic::registerFor(F::kTheme);
    KRLaunchTasks::reset();
    KRLaunchTasks::firstFrameShown();
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SOURCE_DIR "/service/demo-world.json", options, &error))
        << error.description;
    startService(std::move(options));
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    ui::Screen::mainScreen().setSize({320, 568});
  }
  void TearDown() override {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    found_.reset();
    uitest::UIDriver::resetUIState();
    KRScreenFactories::resetForTesting();
    KRLaunchTasks::reset();
    net::Reachability::setTestStatus(std::nullopt);
    MsgManagerServiceTest::TearDown();
  }

  void openTab() {
    found_ = std::make_shared<FoundViewController>();
    auto tabs = std::make_shared<KRTabBarViewController>();
    tabs->viewControllers = {std::make_shared<SuperMainViewController>(), found_,
                             std::make_shared<test::FriendsTimelineTabStandIn>(),
                             std::make_shared<test::ContactTabStandIn>(), std::make_shared<test::MineTabStandIn>()};
    tabs->initialIndex = 1;
    nav_ = KRNavigationController::make(tabs);
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    driver_.settle();
  }
  // The page button at banner position `p`, and the picture over it.
  std::shared_ptr<ui::View> page(int p) const {
    for (const auto& v : found_->adsScrollView->subviews())
      if (std::lround(v->frame().x() / v->frame().width()) == p) return v;
    return nullptr;
  }
  template <class T>
  static std::shared_ptr<T> inside(const std::shared_ptr<ui::View>& page) {
    for (const auto& sub : page ? page->subviews() : std::vector<ui::ViewPtr>{})
      if (auto t = std::dynamic_pointer_cast<T>(sub)) return t;
    return nullptr;
  }
  static bool loaded(const std::shared_ptr<ui::View>& page) {
    auto picture = inside<ui::ImageView>(page);
    return picture && picture->image() && picture->image()->name() != FoundViewController::kAdsPlaceholder;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<FoundViewController> found_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(FoundTabEndToEndTest, TheDemoBannerShowsItsThreeTopicsAndTheFirstOpensItsTopic) {
  signIn("13800000001", "demo-pass-1", "20001");
  ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
  openTab();
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return found_->adsThemeArray.size() == 3;
  })) << "no banner from the service";
  EXPECT_EQ(found_->tableview->tableHeaderView(), found_->adsViewContainer);
  EXPECT_EQ(found_->adsPageControl->numberOfPages(), 3);
  EXPECT_EQ(found_->adsScrollView->subviews().size(), 5u);
  EXPECT_EQ(found_->adsThemeArray[0]->themeTitle, "周末去哪儿");
  EXPECT_EQ(found_->adsThemeArray[2]->themeActionUrl, "fenro://open_group_topic?tid=804");
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return loaded(page(1)) && loaded(page(2)) && loaded(page(3));
  })) << "the pictures come from the service";
  uitest::keepScreenshot(driver_, "discover_tab_demo_banner");

  // The banner turned while the service answered: back on the first topic, held still.
  found_->stopTimer();
  found_->adsScrollView->setContentOffset({found_->adsScrollView->bounds().width(), 0});
  ASSERT_TRUE(driver_.tap(inside<ui::Button>(page(1)))) << driver_.lastMiss();
  driver_.settle();
  auto topic = std::dynamic_pointer_cast<Topic>(nav_->topViewController());
  ASSERT_TRUE(topic) << nav_->topViewController()->className();
  EXPECT_EQ(topic->args.themeid, "801");
  EXPECT_FALSE(topic->args.bHistory);
  EXPECT_EQ(topic->args.themeTitle, "周末去哪儿");
}

}  // namespace found_view_controller_e2e_test
}  // namespace parlix
