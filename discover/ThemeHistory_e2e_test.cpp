// The past topics against the local service seeded with the demo world: both
// past topics listed with their pictures, the one without a link opening the
// topic page as a past topic under its name, the linked one through its link.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "discover/ThemeHistoryViewController.h"
#include "discover/ThemeViewCell.h"
#include "discover/test/DemoWorldScreenTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace theme_history_e2e_test {

class ThemeHistoryE2eTest : public test::DemoWorldScreenTest {
 protected:
  void registerScreens() override {
    KRScreenFactories::registerFactory(KRScreenFactories::kTheme,
                                       [this](const KRScreenFactories::ThemeArgs& args) -> ui::ViewControllerPtr {
                                         opened.push_back(args);
                                         return std::make_shared<ui::ViewController>();
                                       });
  }

  // Every row's picture came from the service: a drawn topic, wider than the placeholder.
  bool picturesShown(const ThemeHistoryViewController& screen) const {
    if (screen.themeInfos.empty()) return false;
    for (const auto& cell : screen.tableView->visibleCells()) {
      auto row = std::dynamic_pointer_cast<ThemeViewCell>(cell);
      if (!row || KRImageLoader::shared().isLoading(*row->themeImage)) return false;
      auto image = row->themeImage->image();
      if (!image || image->size().width < 2 * image->size().height) return false;
    }
    return true;
  }

  std::vector<KRScreenFactories::ThemeArgs> opened;
};

TEST_F(ThemeHistoryE2eTest, TheDemoPastTopicsAreListedAndOpenAsPastTopics) {
  auto screen = std::make_shared<ThemeHistoryViewController>();
  show(screen);
  ASSERT_TRUE(settledUntil([&] { return driver.isShowing("春日赏花好去处") && driver.isShowing("城市咖啡地图"); }))
      << driver.dump();
  EXPECT_EQ(screen->themeInfos.size(), 2u);
  EXPECT_TRUE(settledUntil([&] { return picturesShown(*screen); })) << "the topics' pictures from the service";
  uitest::keepScreenshot(driver, "past-topics-demo");

  ASSERT_TRUE(driver.tap("城市咖啡地图"));
  driver.settle();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].themeid, "803");
  EXPECT_TRUE(opened[0].bHistory);
  EXPECT_EQ(opened[0].themeTitle, "城市咖啡地图");
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  nav->popViewController(false);
  driver.settle();
  ASSERT_TRUE(driver.tap("春日赏花好去处"));
  driver.settle();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].themeid, "802");
  EXPECT_TRUE(opened[1].bHistory) << "its link went to the link handler marked past";
  EXPECT_EQ(nav->viewControllers().size(), 2u);
}

}  // namespace theme_history_e2e_test
}  // namespace parlix
