/*
 * These tests drive a real scroll view inside a window, by synthesized touches or by direct drag
 * calls, and check the offset together with the delegate calls it causes. The fixture gives 1000
 * points of content to a view 400 points high, so the vertical offset rests between 0 and 600. A
 * new offset applies at once while ends of motion arrive later, so the tests look at the offset
 * first and then advance the mock clock to collect the final call.
 */
#include "platform/ui/ScrollView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/test/TouchSynthesizer.h"

namespace parlix::ui {
namespace scroll_view_test {

using ::testing::ElementsAre;

// Records every delegate call by name (didScroll with the offset).
class RecordingDelegate : public ScrollViewDelegate {
 public:
  // Calls are kept in arrival order, because most tests check the sequence and not just the
  // presence of a call.
  std::vector<std::string> calls;
  // Turned off in the touch tests, where one drag is split into several moves and the didScroll
  // entries would drown the calls that mark its phases.
  bool recordScrolls = true;
  // When set, replaces the resting offset the scroll view proposes at release.
  std::optional<Point> forcedTarget;
  bool allowTop = true;
  // Null until a test assigns it, which tells the scroll view that nothing zooms.
  ViewPtr zoomView;

  void scrollViewDidScroll(ScrollView& sv) override {
    if (recordScrolls) {
      // The casts drop fractions toward zero, so the recorded text is exact only for whole
      // offsets; tests that compare it use whole points.
      calls.push_back("didScroll " + std::to_string(int(sv.contentOffset().x)) + "," +
                      std::to_string(int(sv.contentOffset().y)));
    }
  }
  void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBeginDragging"); }
  void scrollViewWillEndDragging(ScrollView&, Point, Point* target) override {
    calls.push_back("willEndDragging");
    if (forcedTarget) *target = *forcedTarget;
  }
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    calls.push_back(decelerate ? "didEndDragging decelerate" : "didEndDragging");
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("didEndScrollingAnimation"); }
  ViewPtr viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
  void scrollViewDidZoom(ScrollView& sv) override { calls.push_back("didZoom"); }
  bool scrollViewShouldScrollToTop(ScrollView&) override { return allowTop; }
  void scrollViewDidScrollToTop(ScrollView&) override { calls.push_back("didScrollToTop"); }
};

// Members are destroyed in reverse order, so the task environment, declared first, outlives the
// window, the views and the delegate. TearDown runs before any of them go.
class ScrollViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    // The view leaves the lowest 80 points of the window free, from y 400 to 480, where the status
    // bar test puts a second scroll view.
    scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    scroll->setContentSize({320, 1000});
    window->addSubview(scroll);
    // The scroll view holds its delegate weakly, so the fixture's pointer is what keeps the
    // recorder alive.
    delegate = std::make_shared<RecordingDelegate>();
    scroll->setDelegate(delegate);
  }
  void TearDown() override { Application::purgeSharedInstance(); }

  base::test::TaskEnvironment env;
  WindowPtr window;
  ScrollViewPtr scroll;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(ScrollViewTest, OffsetIsTheBoundsOriginSoSubviewsScrollAndHitTestsFollow) {
  auto inner = std::make_shared<View>(Rect(0, 500, 320, 50));
  scroll->addSubview(inner);
  scroll->setContentOffset({0, 450});
  EXPECT_EQ(scroll->bounds().origin, (Point{0, 450}));
  // Content y 500 shows 50 points below the scroll view's top.
  EXPECT_EQ(inner->convertRectTo(inner->bounds(), nullptr), Rect(0, 50, 320, 50));
  // Window y 60 is content y 60 + 450 = 510, inside the inner view's 500 to 550. Window y 10 is
  // content y 460, above it, so the scroll view itself is hit.
  EXPECT_EQ(window->hitTest({10, 60}), inner);
  EXPECT_EQ(window->hitTest({10, 10}), scroll);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didScroll 0,450"});
  // Setting the same offset again is not a scroll.
  scroll->setContentOffset({0, 450});
  EXPECT_EQ(delegate->calls.size(), 1u);
}

// The lowest offset is minus the top inset; the highest is content plus bottom inset less the
// view's size, as in 1000 + 44 - 400 = 644. With content 100 high and a top inset of 20 that upper
// limit is -300, below the minimum of -20, and the minimum wins.
TEST_F(ScrollViewTest, RestingOffsetsAreClampedToContentWithInsets) {
  struct Case {
    Size content;
    EdgeInsets inset;
    Point wanted;
    Point expected;
  } cases[] = {
      {{320, 1000}, {}, {0, -50}, {0, 0}},
      {{320, 1000}, {}, {0, 900}, {0, 600}},
      {{320, 1000}, {64, 0, 0, 0}, {0, -100}, {0, -64}},
      {{320, 1000}, {0, 0, 44, 0}, {0, 900}, {0, 644}},
      // Content shorter than the view: it rests at the top.
      {{320, 100}, {}, {0, 50}, {0, 0}},
      {{320, 100}, {20, 0, 0, 0}, {0, 50}, {0, -20}},
      {{960, 400}, {}, {700, 0}, {640, 0}},
  };
  for (const auto& c : cases) {
    scroll->setContentSize(c.content);
    scroll->setContentInset(c.inset);
    EXPECT_EQ(scroll->clampedContentOffset(c.wanted), c.expected)
        << c.content.width << "x" << c.content.height << " inset top " << c.inset.top;
  }
}

TEST_F(ScrollViewTest, DragThroughTouchesMakesTheDelegateCallsInOrder) {
  delegate->recordScrolls = false;
  test::TouchSynthesizer fingers(window);
  // Slow drag: the content follows the finger and rests where it was let go.
  fingers.drag({100, 300}, {100, 100}, 10, /*restBeforeLift=*/true);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 200}));
  EXPECT_THAT(delegate->calls, ElementsAre("willBeginDragging", "willEndDragging", "didEndDragging"));
  EXPECT_FALSE(scroll->isDragging());
  EXPECT_FALSE(scroll->isDecelerating());

  // A flick keeps going after the finger lifts; the end comes through the main queue.
  delegate->calls.clear();
  // The flick starts from offset 200 and the finger carries it to 300. What lies beyond 300 comes
  // from the release velocity, and 600 is the last resting offset.
  auto t = fingers.down({100, 300});
  fingers.moveTo(t, {100, 200}, 5);
  fingers.up(t);
  EXPECT_THAT(delegate->calls, ElementsAre("willBeginDragging", "willEndDragging", "didEndDragging decelerate",
                                           "willBeginDecelerating"));
  EXPECT_TRUE(scroll->isDecelerating());
  EXPECT_GT(scroll->contentOffset().y, 300);
  EXPECT_LE(scroll->contentOffset().y, 600);
  // Running the queue without moving the clock must not end the deceleration: the completion is
  // delayed, not merely posted.
  env.runUntilIdle();
  EXPECT_TRUE(scroll->isDecelerating());
  env.advance(ScrollView::kDecelerationDuration);
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_EQ(delegate->calls.back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, DraggingScrollsEveryStepAndTheDelegateMayMoveTheTarget) {
  // Released at 60 with no velocity, the content would stay there. The delegate's 120 differs from
  // the current offset, and that alone makes the view decelerate.
  delegate->forcedTarget = Point{0, 120};
  scroll->beginDragging();
  scroll->dragBy({0, -30});
  // Translations count from the start of the drag and do not add up: -30 followed by -60 leaves
  // the offset at 60, not 90.
  scroll->dragBy({0, -60});
  scroll->endDragging({0, 0});
  EXPECT_THAT(delegate->calls,
              ElementsAre("willBeginDragging", "didScroll 0,30", "didScroll 0,60", "willEndDragging",
                          "didEndDragging decelerate", "willBeginDecelerating", "didScroll 0,120"));
  env.advance(ScrollView::kDecelerationDuration);
  EXPECT_EQ(delegate->calls.back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, OverscrollNeedsBouncesAndSettlesBackAtTheEdge) {
  // Without bounce the finger cannot pull the content past its edges.
  scroll->setBounces(false);
  scroll->beginDragging();
  scroll->dragBy({0, 80});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  // Measured from the start offset 0, this asks for 2000 and is held at 600. The earlier pull of
  // 80 leaves nothing to make up for.
  scroll->dragBy({0, -2000});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));
  scroll->endDragging();
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));

  // With bounce it follows the finger and springs back on release.
  scroll->setBounces(true);
  scroll->setContentOffset({0, 0});
  scroll->beginDragging();
  scroll->dragBy({0, 80});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -80}));
  // The release has no velocity, yet -80 lies outside the resting range, so the view decelerates.
  // The offset is 0 at once and only the end of the motion waits for the clock.
  scroll->endDragging();
  EXPECT_TRUE(scroll->isDecelerating());
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  env.advance(ScrollView::kDecelerationDuration);
  EXPECT_FALSE(scroll->isDecelerating());
}

// Four pages of 320 put the last resting offset at 960. A finger velocity of 800 points per second
// is 0.8 per millisecond, above the 0.3 threshold, and its sign is opposite to the content's
// movement. A flick counts from the page where the drag began: 700 points from page 0 reach offset
// 700, past page 2, but the view settles on page 1. Without velocity the nearest page wins, so 200
// / 320 = 0.625 goes to page 1 and 100 / 320 = 0.31 goes back to page 0.
TEST_F(ScrollViewTest, PagingSnapsToWholePagesOnePageAFlick) {
  scroll->setContentSize({320 * 4, 400});
  scroll->setPagingEnabled(true);
  struct Case {
    double startPage;
    double fingerDx;
    double fingerVelocity;  // points per second
    double expectedPage;
  } cases[] = {
      {0, -100, 0, 0},      // less than half a page: back
      {0, -200, 0, 1},      // more than half: next page
      {1, -60, -800, 2},    // a flick to the left turns a page even when short
      {1, 60, 800, 0},      // and to the right
      {0, -700, -800, 1},   // one page a flick at most
      {3, -200, -800, 3},   // no page after the last
      {0, 100, 800, 0},     // none before the first
  };
  for (const auto& c : cases) {
    scroll->setContentOffset({c.startPage * 320, 0});
    scroll->beginDragging();
    scroll->dragBy({c.fingerDx, 0});
    scroll->endDragging({c.fingerVelocity, 0});
    // The offset is final at release; advancing lets a pending end of deceleration run before the
    // next case moves the view again.
    env.advance(ScrollView::kDecelerationDuration);
    EXPECT_EQ(scroll->contentOffset().x, c.expectedPage * 320)
        << "from page " << c.startPage << " by " << c.fingerDx << " at " << c.fingerVelocity;
  }
}

TEST_F(ScrollViewTest, HorizontalSwipeOnAVerticalListIsNotADrag) {
  test::TouchSynthesizer fingers(window);
  // The finger goes 150 points sideways and only 5 down, while the content is exactly as wide as
  // the view and has no horizontal travel.
  fingers.drag({250, 200}, {100, 205}, 10);
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  // The direction is judged from where each finger went down.
  delegate->recordScrolls = false;
  // The same synthesizer is reused on purpose: the sideways direction of the first touch must not
  // carry over to this one.
  fingers.drag({300, 300}, {300, 100}, 10);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 200}));
  delegate->calls.clear();
  scroll->setContentOffset({0, 0});
  delegate->calls.clear();
  // Nor does anything move while scrolling is off.
  scroll->setScrollEnabled(false);
  // With scrolling off even willBeginDragging stays away, so the drag is refused from the start
  // and not just held in place.
  fingers.drag({100, 300}, {100, 100}, 10);
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ScrollViewTest, AnimatedScrollEndsThroughTheMainQueue) {
  scroll->setContentOffset({0, 300}, true);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 300}));
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didScroll 0,300"});
  // Only the clock brings the end of the animation, so draining the queue leaves the single
  // didScroll call.
  env.runUntilIdle();
  EXPECT_EQ(delegate->calls.size(), 1u);
  env.advance(ScrollView::kScrollAnimationDuration);
  EXPECT_EQ(delegate->calls.back(), "didEndScrollingAnimation");

  // A drag that starts during the animation supersedes its end.
  delegate->calls.clear();
  scroll->setContentOffset({0, 100}, true);
  scroll->beginDragging();
  scroll->endDragging();
  // One second exceeds both the 0.3 of the animation and the 0.5 of a deceleration, so a stale
  // completion would have had its chance to report.
  env.advance(1);
  EXPECT_THAT(delegate->calls, ::testing::Not(::testing::Contains("didEndScrollingAnimation")));
}

// The visible part runs from offset + 20, under the inset, to offset + 400. A rect ending at 550
// needs offset 550 - 400 = 150, and one starting at 200 needs 200 - 20 = 180. The last rect ends
// at 1150 and would need 750, which is clamped to 600.
TEST_F(ScrollViewTest, ScrollRectToVisibleMovesTheLeastNeeded) {
  scroll->setContentInset({20, 0, 0, 0});
  struct Case {
    double startY;
    Rect rect;
    double expectedY;
  } cases[] = {
      {0, Rect(0, 100, 320, 50), 0},       // already visible
      {0, Rect(0, 500, 320, 50), 150},     // below: its bottom at the bottom edge
      {300, Rect(0, 200, 320, 50), 180},   // above: its top under the inset
      {0, Rect(0, 950, 320, 200), 600},    // past the end: clamped
  };
  for (const auto& c : cases) {
    scroll->setContentOffset({0, c.startY});
    scroll->scrollRectToVisible(c.rect, false);
    EXPECT_EQ(scroll->contentOffset().y, c.expectedY) << "rect at " << c.rect.y();
  }
}

TEST_F(ScrollViewTest, ZoomScalesTheDelegatesViewWithinLimits) {
  // Both limits are 1 by default, so no other scale could be reached without widening them first.
  scroll->setMinimumZoomScale(0.5);
  scroll->setMaximumZoomScale(3);
  scroll->setZoomScale(2);
  EXPECT_EQ(scroll->zoomScale(), 1) << "no zooming view: nothing zooms";
  EXPECT_TRUE(delegate->calls.empty());

  auto photo = std::make_shared<View>(Rect(0, 0, 320, 400));
  scroll->addSubview(photo);
  delegate->zoomView = photo;
  scroll->setZoomScale(5);
  EXPECT_EQ(scroll->zoomScale(), 3);
  // The content takes the size of the zoomed view, 320x400 times 3. The earlier content size of
  // 320x1000 plays no part in the result.
  EXPECT_EQ(scroll->contentSize(), (Size{960, 1200}));
  EXPECT_EQ(photo->frame(), Rect(0, 0, 960, 1200));
  EXPECT_EQ(delegate->calls.back(), "didZoom");
  scroll->setZoomScale(0.1);
  EXPECT_EQ(scroll->zoomScale(), 0.5);
}

// Scrolling to the top needs exactly one candidate and the delegate's consent. The offset is 0 as
// soon as the tap is handled, while didScrollToTop is looked for after the animation's time has
// passed.
TEST_F(ScrollViewTest, StatusBarTapScrollsTheOnlyScrollsToTopView) {
  scroll->setContentOffset({0, 300});
  delegate->calls.clear();
  EXPECT_TRUE(ScrollView::handleStatusBarTap(window));
  EXPECT_EQ(scroll->contentOffset().y, 0);
  env.advance(ScrollView::kScrollAnimationDuration);
  EXPECT_EQ(delegate->calls.back(), "didScrollToTop");

  // The delegate may refuse.
  scroll->setContentOffset({0, 300});
  delegate->allowTop = false;
  EXPECT_FALSE(ScrollView::handleStatusBarTap(window));
  EXPECT_EQ(scroll->contentOffset().y, 300);
  delegate->allowTop = true;

  // Two candidates: nobody scrolls.
  auto other = std::make_shared<ScrollView>(Rect(0, 400, 320, 80));
  // The second view has scrollsToTop on by default, which makes the choice ambiguous until it is
  // turned off below.
  window->addSubview(other);
  EXPECT_FALSE(ScrollView::handleStatusBarTap(window));
  other->setScrollsToTop(false);
  EXPECT_TRUE(ScrollView::handleStatusBarTap(window));
}

}  // namespace
}  // namespace parlix::ui
