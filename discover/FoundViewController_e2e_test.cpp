// The discovery tab against the local service seeded with the demo world:
// signed in as the first demo account, the banner shows the world's three
// banners with their pictures from the service, and tapping the first opens
// its topic. PNG: the tab with the demo banner.

#include <gtest/gtest.h>

#include <memory>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/test/RecordingScreen.h"
#include "discover/FoundViewController.h"
#include "discover/test/DemoWorldScreenTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace found_view_controller_e2e_test {

using F = KRScreenFactories;
using Topic = test::RecordingScreen<F::ThemeArgs>;

class FoundTabEndToEndTest : public test::DemoWorldScreenTest {
 protected:
  void registerScreens() override { Topic::registerFor(F::kTheme); }
  void closeScreens() override { found.reset(); }

  void openTab() {
    found = std::make_shared<FoundViewController>();
    show(discoveryTabs(found));
    driver.settle();
  }
  std::shared_ptr<ui::View> page(int p) const { return bannerPage(*found, p); }

  std::shared_ptr<FoundViewController> found;
};

TEST_F(FoundTabEndToEndTest, TheDemoBannerShowsItsThreeTopicsAndTheFirstOpensItsTopic) {
  ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
  openTab();
  ASSERT_TRUE(settledUntil([&] { return found->adsThemeArray.size() == 3; })) << "no banner from the service";
  EXPECT_EQ(found->tableview->tableHeaderView(), found->adsViewContainer);
  EXPECT_EQ(found->adsPageControl->numberOfPages(), 3);
  EXPECT_EQ(found->adsScrollView->subviews().size(), 5u);
  EXPECT_EQ(found->adsThemeArray[0]->themeTitle, "周末去哪儿");
  EXPECT_EQ(found->adsThemeArray[2]->themeActionUrl, "fenro://open_group_topic?tid=804");
  ASSERT_TRUE(settledUntil([&] { return pictureLoaded(page(1)) && pictureLoaded(page(2)) && pictureLoaded(page(3)); }))
      << "the pictures come from the service";
  uitest::keepScreenshot(driver, "discover_tab_demo_banner");

  // The banner turned while the service answered: back on the first topic, held still.
  found->stopTimer();
  found->adsScrollView->setContentOffset({found->adsScrollView->bounds().width(), 0});
  ASSERT_TRUE(driver.tap(inside<ui::Button>(page(1)))) << driver.lastMiss();
  driver.settle();
  auto topic = std::dynamic_pointer_cast<Topic>(nav->topViewController());
  ASSERT_TRUE(topic) << nav->topViewController()->className();
  EXPECT_EQ(topic->args.themeid, "801");
  EXPECT_FALSE(topic->args.bHistory);
  EXPECT_EQ(topic->args.themeTitle, "周末去哪儿");
}

}  // namespace found_view_controller_e2e_test
}  // namespace parlix
