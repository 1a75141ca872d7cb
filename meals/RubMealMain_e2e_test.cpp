// The meal list against the local service, as a new user tries it: the
// invitations around him nearest first, narrowed to women hosts today, the
// next page, and his own invitations under "我的".

#include <gtest/gtest.h>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRRubMealInfo.h"
#include "meals/RubMealMainViewController.h"
#include "meals/test/MealScreensTest.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace rub_meal_main_e2e_test {

using Screen = RubMealMainViewController;

class RubMealMainEndToEndTest : public test::MealScreensTest {
 protected:
  // Soon (today by the service clock) unless said otherwise. A's fix reaches
  // the service on the grid of China's maps, about 39.9101 north.
  std::vector<Meal> meals() const override {
    std::vector<Meal> out = {
        {kHostB, "老板娘的火锅", 0, 2, 60, 39.9100, 116.3975},
        {kHostC, "大刘的烤串", 1, 2, 60, 39.9090, 116.3975},
        {kHostD, "小美的甜品", 2, 0, 60, 39.9300, 116.3975},
        {kHostB, "老板娘下周的饭", 1, 2, 4 * 24 * kHour, 39.9095, 116.3975},
        {kMeUid, "阿明请客", 0, 1, 60, 39.9088, 116.3975},
    };
    // Enough of C's far away to need a second page.
    for (int i = 0; i < 20; ++i) out.push_back({kHostC, "远处的饭局" + std::to_string(i), 1, 2, 60, 40.5, 116.3975});
    return out;
  }
  bool idle() { return !screen->loadingIndicator->isAnimating(); }

  std::shared_ptr<Screen> screen;
};

TEST_F(RubMealMainEndToEndTest, WomenHostsTodayNearestFirstThenTheOwnList) {
  screen = Screen::make();
  nav->pushViewController(screen, false);
  driver.settle();
  standAt(kMyLatitude, kMyLongitude);
  ASSERT_TRUE(waitTicking([&] { return asked("/recommend/cengfan") >= 1 && screen->feedInfos && idle(); }));
  auto all = topicsOf(screen->feedInfos);
  ASSERT_EQ(all.size(), 20u) << "a page of twenty";
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4),
            (std::vector<std::string>{"老板娘的火锅", "老板娘下周的饭", "大刘的烤串", "阿明请客"}));
  EXPECT_TRUE(screen->feedFooter->isShown());
  screen->feedFooter->triggerLoading();
  ASSERT_TRUE(waitTicking([&] { return screen->feedInfos->size() == 25u; }));
  EXPECT_FALSE(screen->feedFooter->isShown()) << "the last page";

  ASSERT_TRUE(driver.tap(screen->sexButton));
  ASSERT_TRUE(driver.tapActionSheetButton("只看女"));
  ASSERT_TRUE(waitTicking([&] { return asked("/recommend/cengfan") >= 3 && idle(); }));
  ASSERT_TRUE(driver.tap(screen->timeButton));
  ASSERT_TRUE(driver.tapActionSheetButton("今天"));
  ASSERT_TRUE(waitTicking([&] { return asked("/recommend/cengfan") >= 4 && idle(); }));
  EXPECT_EQ(topicsOf(screen->feedInfos), (std::vector<std::string>{"老板娘的火锅", "小美的甜品"}));
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

  // Nobody pays for a guest today: the service finds nothing and the list says so.
  ASSERT_TRUE(driver.tap(screen->typeButton));
  ASSERT_TRUE(driver.tapActionSheetButton("你请客"));
  ASSERT_TRUE(waitTicking([&] { return asked("/recommend/cengfan") >= 5 && idle(); }));
  EXPECT_EQ(topicsOf(screen->feedInfos), std::vector<std::string>{"小美的甜品"});
  ASSERT_TRUE(driver.tap(screen->typeButton));
  ASSERT_TRUE(driver.tapActionSheetButton("我请客"));
  ASSERT_TRUE(waitTicking([&] { return asked("/recommend/cengfan") >= 6 && idle(); }));
  EXPECT_EQ(topicsOf(screen->feedInfos), std::vector<std::string>{"老板娘的火锅"});

  ASSERT_TRUE(driver.tap(screen->myCengfanButton));
  ASSERT_TRUE(waitTicking([&] { return asked("/cengfan/mycengfan") >= 1 && screen->myFeedInfos && idle(); }));
  EXPECT_EQ(topicsOf(screen->myFeedInfos), std::vector<std::string>{"阿明请客"});
  EXPECT_TRUE(screen->myCengfanEmptyTipView->isHidden());
}

}  // namespace rub_meal_main_e2e_test
}  // namespace parlix
