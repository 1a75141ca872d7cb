// The publishing flight in a real key window with mock time: the waiting
// state that blocks the application, the start on the timeline's signal or
// the 5 s fallback (once), the grid's flight into the new row by the number
// and size of the pictures, the end notification and the window's touches
// coming back, also when the view goes without flying.

#include <gtest/gtest.h>

#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/test/UtilsViewTest.h"
#include "data/KRFeedPulishManager.h"
#include "feeds/FeedTransitView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace feed_transit_view_test {

using Transit = FeedTransitView;

// The shade runs through three colours, so neighbouring pictures differ in a screenshot; shade 3
// gives the first colour again.
std::shared_ptr<ui::Image> picture(double width, double height, int shade = 0) {
  const ui::Color colors[] = {ui::Color::rgb255(230, 90, 60), ui::Color::rgb255(60, 160, 90),
                              ui::Color::rgb255(60, 110, 220)};
  return ui::Image::withColor(colors[shade % 3], {width, height});
}

// Puts a composer with a picture grid into the window, counts the flight's end notifications in
// finished, and offers helpers to show a view and to send the timeline's signal.
class FeedTransitViewTest : public test::UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    auto& center = base::NotificationCenter::defaultCenter();
    finishes_ = center.addObserver(std::string(KRFeedPulishManager::kFeedAnimationFinishNotification), nullptr,
                                   [this](const base::Notification&) { ++finished; });
    // The composer's picture grid, under its title bar.
    composer = std::make_shared<ui::View>(window->bounds());
    // Known numbers for the cases below: flights start from y 150, and send widens 234 to 244
    // before it moves the grid.
    composerGrid = std::make_shared<ui::View>(ui::Rect(0, 150, 234, 80));
    composer->addSubview(composerGrid);
    root->addSubview(composer);
    feed = std::make_shared<KRFeedInfo>();
    feed->text = "up the hill";
    feed->groupId = "g1";
  }
  void TearDown() override {
    // The observer captures this, so it has to go before the fixture is destroyed.
    base::NotificationCenter::defaultCenter().removeObserver(finishes_);
    UtilsViewTest::TearDown();
  }

  std::shared_ptr<Transit> showWith(std::vector<std::shared_ptr<ui::Image>> pictures) {
    auto transit = Transit::make(composer->frame());
    // The pictures go in before showFromView, which loads the grid from them.
    transit->images = std::move(pictures);
    transit->feedInfo = feed;
    transit->showFromView(composerGrid);
    return transit;
  }
  static void signal() {
    base::NotificationCenter::defaultCenter().post(KRFeedPulishManager::kTableScrollFinishNotification);
  }
  bool inWindow(const std::shared_ptr<ui::View>& view) const { return view && view->superview().get() == window.get(); }
  // Asks the same function as send does, so the tests follow the row's layout instead of fixing it
  // in numbers.
  double targetY() { return FeedTimelineCell2::pointOfFeedImageContainerViewForFeedInfo(*feed).y; }

  int finished = 0;
  std::shared_ptr<ui::View> composer, composerGrid;
  std::shared_ptr<KRFeedInfo> feed;

 private:
  uint64_t finishes_ = 0;
};

TEST_F(FeedTransitViewTest, WaitingBlocksTheWindowThenTheSignalFliesOnceAndGivesTouchesBack) {
  auto transit = showWith({picture(300, 200, 0), picture(120, 200, 1), picture(200, 200, 2)});
  composer->removeFromSuperview();  // the composer leaves; the flight stays in the window
  driver.settle();

  EXPECT_FALSE(window->isUserInteractionEnabled());
  EXPECT_EQ(window->backgroundColor(), ui::Color::black());
  EXPECT_TRUE(inWindow(transit));
  EXPECT_EQ(transit->frame(), window->bounds());
  EXPECT_EQ(transit->alpha(), 1);
  const ui::Rect origin(0, 150, 234, 80);
  EXPECT_EQ(transit->originRect(), origin);
  auto grid = transit->gridView();
  ASSERT_TRUE(inWindow(grid));
  EXPECT_EQ(window->subviews().back(), grid) << "the grid above the backdrop";
  EXPECT_EQ(grid->frame(), origin);
  EXPECT_EQ(grid->numberOfItems(), 3);
  auto first = grid->cellForItemAtIndex(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frame().size, (ui::Size{70, 70}));
  EXPECT_EQ(first->frame().x(), 10) << "the grid's left inset";
  auto picture0 = std::dynamic_pointer_cast<ui::ImageView>(first->subviews().front());
  ASSERT_TRUE(picture0);
  EXPECT_EQ(picture0->image(), transit->images[0]);
  EXPECT_EQ(picture0->contentMode(), ui::ContentMode::ScaleAspectFill);
  uitest::keepScreenshot(driver, "feed-flight-waiting-three-pictures");

  env.advance(2);
  EXPECT_FALSE(transit->isSend());
  signal();
  EXPECT_TRUE(transit->isSend());
  // send leaves the smallest positive float rather than zero, hence the check from both sides.
  EXPECT_GT(transit->alpha(), 0);
  EXPECT_LT(transit->alpha(), 1e-6);
  // The frame holds its end value as soon as the animation starts. The width is 234 + 10 - 52 =
  // 192, the height 80 + 10 = 90.
  EXPECT_EQ(grid->frame(), ui::Rect(44, 150 + targetY(), 244 - 52, 80 + 10));
  EXPECT_EQ(grid->itemSpacing(), Transit::kFlyingItemSpacing);
  EXPECT_EQ(finished, 0) << "the flight takes 0.6 s";
  EXPECT_FALSE(window->isUserInteractionEnabled());

  env.advance(0.6);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(window->isUserInteractionEnabled());
  // The quick dismissal takes 0.01 s, after which both views are out of the window.
  env.advance(0.05);
  EXPECT_FALSE(inWindow(transit));
  EXPECT_FALSE(inWindow(grid));
  EXPECT_EQ(window->backgroundColor(), ui::Color::black()) << "the window stays black";

  signal();
  env.advance(10);
  EXPECT_EQ(finished, 1) << "a later signal or the fallback starts nothing";
}

TEST_F(FeedTransitViewTest, WithoutASignalTheFlightStartsAfterFiveSecondsAndASignalDuringItChangesNothing) {
  auto transit = showWith({picture(300, 300)});
  env.advance(4.9);
  EXPECT_FALSE(transit->isSend());
  // Together with the 4.9 s before, this reaches the 5 s fallback.
  env.advance(0.1);
  EXPECT_TRUE(transit->isSend());
  // Kept for comparison: a second send would widen the grid again and shift it another 44 to the
  // right.
  const ui::Rect flown = transit->gridView()->frame();
  signal();
  EXPECT_EQ(transit->gridView()->frame(), flown) << "no second start";
  env.advance(1);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(window->isUserInteractionEnabled());
}

TEST_F(FeedTransitViewTest, TheGridFliesToTheRowByTheNumberOfPictures) {
  // Grid before the flight: 244 wide; 80 high for up to three pictures, 78 more per further row.
  struct Case {
    int pictures;
    // Worked through for 4 pictures: one further row makes 80 + 78 = 158, the flight adds 10, and
    // the width is 244 - 152 = 92.
    double width, height;
  } cases[] = {
      {2, 244 - 52, 80 + 10},  {3, 244 - 52, 80 + 10},  {4, 244 - 152, 158 + 10},
      {5, 244 - 52, 158 + 10}, {6, 244 - 52, 158 + 10}, {7, 244 - 52, 236 + 10},
      {9, 244 - 52, 236 + 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pictures);
    std::vector<std::shared_ptr<ui::Image>> pictures;
    for (int i = 0; i < c.pictures; ++i) pictures.push_back(picture(200, 150, i));
    auto transit = showWith(pictures);
    auto grid = transit->gridView();
    driver.settle();
    auto first = grid->cellForItemAtIndex(0);
    ASSERT_TRUE(first);
    // Read before the signal, because moveCells adds its 78 to the place the cell has then.
    const double x = first->frame().x();
    signal();
    EXPECT_EQ(grid->frame(), ui::Rect(44, 150 + targetY(), c.width, c.height));
    EXPECT_EQ(first->frame().x(), x + 78);
    // The cells stay 70 wide while the pictures inside grow to 75, as the loop below checks.
    EXPECT_EQ(first->frame().size, (ui::Size{70, 70}));
    for (int index : grid->visibleIndexes()) {
      EXPECT_EQ(grid->cellForItemAtIndex(index)->subviews().front()->frame(), ui::Rect(0, 0, 75, 75)) << index;
    }
    // Lets the flight and the dismissal finish, 0.61 s together, so the next case starts without
    // this view in the window.
    env.advance(1);
    EXPECT_FALSE(inWindow(transit));
  }
  EXPECT_EQ(finished, int(std::size(cases)));
}

TEST_F(FeedTransitViewTest, OnePictureFliesAtItsRowSize) {
  // Pictures with a side of 150 or more get their size from disposePicSize, so the expected value
  // comes from there too.
  const ui::Size disposed = FeedTimelineCell2::disposePicSize({2000, 1000});
  struct Case {
    const char* what;
    std::shared_ptr<ui::Image> image;
    ui::Size cell;  // the picture's size in the row
    // Follows the enlarged size even where the cell is smaller: 40 x 30 scales to 150 x 112.5, so
    // the grid ends 80 + 112.5 - 50 = 142.5 high while the cell is 50 x 50.
    double rowHeight;  // what the picture adds to the grid's 80
  } cases[] = {
      {"40 x 30", picture(40, 30), {50, 50}, 150 * 30 / 40.0},
      {"100 x 60", picture(100, 60), {150, 90}, 90},
      {"60 x 100", picture(60, 100), {90, 150}, 150},
      {"2000 x 1000", picture(2000, 1000), disposed, disposed.height},
      {"missing", nullptr, {50, 50}, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto transit = showWith({c.image});
    auto grid = transit->gridView();
    driver.settle();
    auto cell = grid->cellForItemAtIndex(0);
    ASSERT_TRUE(cell);
    const double x = cell->frame().x();
    signal();
    EXPECT_EQ(cell->frame().size, c.cell);
    EXPECT_EQ(cell->frame().x(), x + 78);
    EXPECT_EQ(cell->subviews().front()->frame(), ui::Rect(0, 0, c.cell.width, c.cell.height));
    EXPECT_EQ(grid->frame(), ui::Rect(44, 150 + targetY(), 244, 80 + c.rowHeight - 50));
    env.advance(1);
  }
  EXPECT_EQ(finished, int(std::size(cases)));
}

// With no pictures the grid has no cells, yet the flight's animation runs, and its completion
// posts the end and frees the window.
TEST_F(FeedTransitViewTest, AFeedSentWithoutTheFlightStillBlocksUntilTheSignalOrTheFallback) {
  for (bool withSignal : {true, false}) {
    SCOPED_TRACE(withSignal ? "signal" : "fallback");
    finished = 0;
    // The empty frame doesn't matter for the blocking: showFromView gives the view the window's
    // bounds.
    auto transit = Transit::make(ui::Rect());
    transit->setBackgroundColor(ui::Color::clear());
    transit->feedInfo = feed;
    transit->showFromView(nullptr);
    EXPECT_TRUE(transit->originRect().isEmpty());
    EXPECT_EQ(transit->gridView()->numberOfItems(), 0);
    EXPECT_FALSE(window->isUserInteractionEnabled());
    // In the fallback case the steps of 4.9 and 0.1 add up to 5 s; in the other case the signal
    // comes after one second.
    env.advance(withSignal ? 1 : 4.9);
    EXPECT_FALSE(window->isUserInteractionEnabled());
    if (withSignal) {
      signal();
    } else {
      env.advance(0.1);
    }
    env.advance(0.6);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(window->isUserInteractionEnabled());
    env.advance(0.05);
    EXPECT_FALSE(inWindow(transit));
  }
}

TEST_F(FeedTransitViewTest, AViewReleasedBeforeItsFlightGivesTheWindowItsTouchesBack) {
  auto transit = showWith({picture(100, 100)});
  // Holding the grid lets the test check later that the destructor took it out of the window.
  auto grid = transit->gridView();
  ASSERT_FALSE(window->isUserInteractionEnabled());
  // Something else clears the window before the flight.
  transit->removeFromSuperview();
  // The last strong reference goes here. The observer and the fallback hold weak ones, so the
  // destructor runs at once.
  transit.reset();
  EXPECT_TRUE(window->isUserInteractionEnabled());
  EXPECT_FALSE(inWindow(grid));
  // Both starts are tried after the view is gone: the signal now, the fallback's time within the
  // next 10 s.
  signal();
  env.advance(10);
  EXPECT_EQ(finished, 0) << "nothing flew";
  EXPECT_TRUE(window->isUserInteractionEnabled());
}

}  // namespace feed_transit_view_test
}  // namespace parlix
