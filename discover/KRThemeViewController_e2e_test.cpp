// The demo topic against the local service seeded with the demo world: its
// modules and its own feeds followed by its groups' feeds, then a like and a
// comment made on one of them, which the service keeps.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "discover/KRDiscoverSetup.h"
#include "discover/KRThemeViewController.h"
#include "discover/test/DemoWorldScreenTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "service/FeedStore.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_theme_view_controller_e2e_test {

constexpr std::string_view kStreetWalk = "周末胡同扫街路线";

class KRThemeViewControllerE2eTest : public test::DemoWorldScreenTest {
 protected:
  void registerScreens() override { installDiscoverScreens(); }
  void closeScreens() override { screen.reset(); }

  std::shared_ptr<KRThemeViewController> screen;
};

TEST_F(KRThemeViewControllerE2eTest, TheDemoTopicListsItsModulesAndFeedsAndKeepsALikeAndAComment) {
  KRScreenFactories::ThemeArgs args;
  args.themeid = "801";
  screen = std::dynamic_pointer_cast<KRThemeViewController>(KRScreenFactories::make(KRScreenFactories::kTheme, args));
  ASSERT_TRUE(screen);
  show(screen);
  // The topic, then its own ten feeds followed by its groups' feeds.
  ASSERT_TRUE(settledUntil([&] {
    return screen->tempInfos.size() == 10 && screen->feedInfos && screen->feedInfos->size() > 10;
  })) << driver.dump();
  EXPECT_EQ(screen->titleLabel->text(), "周末去哪儿");
  EXPECT_EQ(screen->tableView->numberOfSections(), 3);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ((*screen->feedInfos)[i], screen->tempInfos[i]) << i;
  EXPECT_TRUE(driver.isShowing("热门户外群"));
  EXPECT_TRUE(driver.isShowing("城市生活"));
  uitest::keepScreenshot(driver, "topic-801-demo");

  // A like, shown at once and kept by the service.
  auto feed = feedOf(*screen, kStreetWalk);
  ASSERT_TRUE(feed);
  ASSERT_FALSE(feed->isLiked);
  const int likes = feed->likeCount;
  auto cell = cellOf(*screen, feed);
  ASSERT_TRUE(cell && tap(cell->likeAndCommentsBtn));
  ASSERT_TRUE(tap(screen->likeActionBtn));
  EXPECT_TRUE(feed->isLiked);
  EXPECT_EQ(feed->likeCount, likes + 1);
  ASSERT_TRUE(settledUntil([&] { return feed->likes() && !feed->likes()->empty() && feed->likes()->front()->likeId; }));
  EXPECT_EQ(feed->likeCount, likes + 1);
  service::FeedStore feeds(host_->store());
  const int64_t id = std::stoll(feed->feedId.value_or("0"));
  EXPECT_TRUE(feeds.likeOf(id, "20001"));

  // A comment, shown at once and replaced by the service's.
  cell = cellOf(*screen, feed);
  ASSERT_TRUE(cell && tap(cell->likeAndCommentsBtn));
  ASSERT_TRUE(tap(screen->commentActionBtn));
  ASSERT_TRUE(driver.typeText("我也想去"));
  ASSERT_TRUE(tap(screen->commentBar->emotionSendBtn));
  ASSERT_TRUE(feed->comments() && !feed->comments()->empty());
  EXPECT_EQ(feed->comments()->back()->text, "我也想去");
  ASSERT_TRUE(settledUntil([&] { return feed->comments()->back()->commentId.has_value(); }));
  const auto stored = feeds.comments(id, {});
  ASSERT_FALSE(stored.rows.empty());
  EXPECT_EQ(stored.rows.front().uid, "20001");
  EXPECT_EQ(stored.rows.front().text, "我也想去");
  EXPECT_EQ(feed->comments()->back()->commentId, std::to_string(stored.rows.front().id));
  uitest::keepScreenshot(driver, "topic-801-liked-and-commented");
}

}  // namespace kr_theme_view_controller_e2e_test
}  // namespace parlix
