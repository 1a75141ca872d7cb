/*
 * Drives both views through a ScrollView, with drags made by beginDragging(), dragBy() and
 * endDragging() and with time moved by a task environment, so delays can be checked to the
 * fraction of a second. The pull tests share a fixture that records state changes, handler runs
 * and finishes; the footer test builds its own scroll view. Distances lie close to either side of
 * the thresholds.
 */
#include "platform/ui/PullToRefreshView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/DateFormatter.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Label.h"

namespace parlix::ui {
namespace pull_to_refresh_view_test {

using ::testing::ElementsAre;

class PullToRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::setDefaultTimeZone("Asia/Shanghai");
    scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    scroll->setContentSize({320, 1000});
    refresh = PullToRefreshView::attach(scroll, [this] { ++refreshes; });
    refresh->onStateChange = [this](PullToRefreshState s) { states.push_back(s); };
    refresh->onFinish = [this] { ++finished; };
  }

  // A finger pulling the content down by each distance in turn (from the
  // drag's start), then letting go.
  void pull(std::initializer_list<double> distances) {
    scroll->beginDragging();
    // The distances are positions, not steps: 40 then 66 ends 66 from the start, not 106.
    for (double d : distances) scroll->dragBy({0, d});
    scroll->endDragging();
  }

  // Declared before the views, so it is destroyed after them.
  base::test::TaskEnvironment env;
  ScrollViewPtr scroll;
  std::shared_ptr<PullToRefreshView> refresh;
  std::vector<PullToRefreshState> states;
  int refreshes = 0;
  int finished = 0;
};

TEST_F(PullToRefreshTest, PullPastTheThresholdAndReleaseLoadsUntilStopped) {
  EXPECT_EQ(refresh->frame(), Rect(0, -60, 320, 60));
  EXPECT_EQ(refresh->statusLabel()->text(), "下拉可以刷新");

  // Going past and back again only flips the text.
  pull({40, 66, 50, 80});
  // 66 passes 65, 50 drops back, 80 passes again, and the release turns Pulling into Loading.
  EXPECT_THAT(states, ElementsAre(PullToRefreshState::Pulling, PullToRefreshState::Idle, PullToRefreshState::Pulling,
                                  PullToRefreshState::Loading));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(refresh->statusLabel()->text(), "加载中...");
  EXPECT_EQ(scroll->contentInset().top, PullToRefreshView::kLoadingHeight);
  // The content settles with the band open.
  EXPECT_EQ(scroll->contentOffset().y, -PullToRefreshView::kLoadingHeight);

  // Pulling again while loading starts nothing.
  pull({120});
  EXPECT_EQ(refreshes, 1);

  env.advance(1);
  refresh->stopLoading();
  EXPECT_EQ(refresh->state(), PullToRefreshState::Idle);
  EXPECT_EQ(scroll->contentInset().top, 0);
  EXPECT_EQ(scroll->contentOffset().y, 0);
  ASSERT_TRUE(refresh->lastUpdated());
  EXPECT_EQ(refresh->lastUpdatedLabel()->text(),
            "最后更新: " + base::DateFormatter("yyyy-MM-dd HH:mm", "zh_CN").string(*refresh->lastUpdated()));
  // Inset and offset already have their final values here; only onFinish waits for the animation's
  // 0.3 seconds.
  EXPECT_EQ(finished, 0);
  env.advance(PullToRefreshView::kCloseDuration);
  EXPECT_EQ(finished, 1);
}

TEST_F(PullToRefreshTest, ThresholdIsMeasuredFromTheRestingTopWhateverTheInset) {
  // Exactly 65 must not load. At inset 64 a pull of 30 puts the offset at -94, which would count
  // as past the threshold if measured from zero instead of from -64.
  struct Case {
    double topInset;
    double pulled;
    bool loads;
  } cases[] = {{0, 65, false}, {0, 66, true}, {64, 65, false}, {64, 66, true}, {64, 30, false}};
  for (const auto& c : cases) {
    // Overwriting the whole inset works only with the band closed, which the stopLoading() of the
    // round before ensures.
    scroll->setContentInset({c.topInset, 0, 0, 0});
    scroll->setContentOffset({0, -c.topInset});
    refreshes = 0;
    pull({c.pulled});
    EXPECT_EQ(refreshes, c.loads ? 1 : 0) << "inset " << c.topInset << " pulled " << c.pulled;
    EXPECT_EQ(scroll->contentInset().top, c.topInset + (c.loads ? 60 : 0));
    refresh->stopLoading();
    EXPECT_EQ(scroll->contentInset().top, c.topInset);
    env.advance(1);
  }
}

TEST_F(PullToRefreshTest, ResultTextShowsBeforeTheBandCloses) {
  refresh->triggerRefresh();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(scroll->contentOffset().y, -60) << "started by code, the band is brought into view";
  refresh->stopLoading("刷新成功");
  EXPECT_EQ(refresh->statusLabel()->text(), "刷新成功");
  EXPECT_TRUE(refresh->isLoading());
  env.advance(0.5);
  EXPECT_TRUE(refresh->isLoading());
  // Brings the wait to exactly 0.8 seconds, when the delayed close runs.
  env.advance(PullToRefreshView::kResultDisplayDuration - 0.5);
  EXPECT_FALSE(refresh->isLoading());
  EXPECT_EQ(refresh->statusLabel()->text(), "下拉可以刷新");
  EXPECT_EQ(scroll->contentInset().top, 0);

  // startLoading shows the band without the handler; a disabled view ignores pulls.
  refresh->startLoading();
  EXPECT_EQ(refreshes, 1);
  refresh->stopLoading();
  refresh->setEnabled(false);
  pull({100});
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(refresh->isHidden());
}

TEST(InfiniteScrollTest, NearTheEndTheFooterLoadsOncePerPage) {
  base::test::TaskEnvironment env;
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
  scroll->setContentSize({320, 1000});
  int loads = 0;
  auto footer = InfiniteScrollView::attach(scroll, [&] { ++loads; });
  EXPECT_EQ(footer->frame(), Rect(0, 1000, 320, InfiniteScrollView::kHeight));
  EXPECT_EQ(scroll->contentInset().bottom, InfiniteScrollView::kHeight);

  // Code that scrolls to the end asks for nothing.
  scroll->setContentOffset({0, 600});
  // The visible bottom is 1000, the very end, but the view is neither dragged nor decelerating.
  EXPECT_EQ(loads, 0);

  auto dragTo = [&](double y) {
    scroll->beginDragging();
    // Dragging down lowers the offset, so going from 0 to 530 takes a drag of -530.
    scroll->dragBy({0, scroll->contentOffset().y - y});
    scroll->endDragging();
    env.advance(1);
  };
  scroll->setContentOffset({0, 0});
  dragTo(530);  // 70 from the end
  // The visible bottom of 930 is short of the trigger at 940; offset 545 below reaches 945.
  EXPECT_EQ(loads, 0);
  dragTo(545);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(footer->statusLabel()->text(), "加载中...");
  dragTo(600);
  EXPECT_EQ(loads, 1) << "one page at a time";

  // The page came: the footer moves under the new content.
  scroll->setContentSize({320, 1500});
  // Called after the content has grown; a footer made idle before that would still see the old end
  // and could ask again.
  footer->stopLoading();
  EXPECT_EQ(footer->frame().y(), 1500);
  dragTo(1000);
  // 1500 of content moves the trigger to 1440: offset 1000 shows up to 1400, offset 1100 up to
  // 1500.
  EXPECT_EQ(loads, 1);
  dragTo(1100);
  EXPECT_EQ(loads, 2);

  // No more pages.
  footer->stopLoading();
  footer->setShown(false);
  EXPECT_EQ(scroll->contentInset().bottom, 0);
  scroll->setContentOffset({0, 0});
  dragTo(1100);
  EXPECT_EQ(loads, 2);
}

}  // namespace
}  // namespace parlix::ui
