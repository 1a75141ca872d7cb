// The bitmap drawing pad: paint strokes committed at their opacity and
// undone stroke by stroke, the airbrush piling up while the finger rests,
// its dab and flow limits, 999 undo levels, and saving to the album.

#include <gtest/gtest.h>

#include <cmath>

#include "media/RBScratchPadView.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace rb_scratch_pad_view_test {

TEST(RBScratchPadViewDabTest, FlowIsClampedAndSetsTheDabsCentre) {
  auto pad = RBScratchPadView::initWithFrame(ui::Rect(0, 0, 50, 50));
  struct Case {
    double set, stored;
  } flows[] = {{3, 1}, {-1, 0}, {0.5, 0.5}, {1, 1}};
  for (const auto& c : flows) {
    pad->setAirBrushFlow(c.set);
    EXPECT_EQ(pad->airBrushFlow(), c.stored) << c.set;
  }
  for (double flow : {0.5, 1.0}) {
    // The odd size puts the middle, 10.5, inside pixel 10, where alpha is close to its peak of
    // 0.156 or 0.309. Pixel 0 lies about 10 of 10.5 points out, so some 5% of the peak is left
    // there, under the 0.02 limit.
    auto dab = RBScratchPadView::airBrushDab(ui::Color::rgba(1, 0, 0), 21, flow);
    ASSERT_TRUE(dab);
    EXPECT_EQ(dab->size(), (ui::Size{21, 21}));
    EXPECT_NEAR(dab->pixelAt(10, 10).alpha, std::sin(flow / 5 * M_PI / 2), 0.02) << flow;
    EXPECT_LT(dab->pixelAt(0, 10).alpha, 0.02) << "transparent at the rim";
  }
}

// Shows a 320 x 400 pad with blue ink in a key window. The photo library is purged before and
// after each test so that asset counts start afresh, and env is declared before driver, which is
// built from it.
class RBScratchPadViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UIDriver::resetUIState();
    sys::PhotoLibrary::purgeSharedInstance();
    window = ui::Window::make();
    window->setBackgroundColor(ui::Color::whiteColor());
    pad = RBScratchPadView::initWithFrame(ui::Rect(0, 0, 320, 400));
    pad->drawColor = ui::Color::rgba(0, 0, 1);
    window->addSubview(pad);
    window->makeKeyAndVisible();
    driver.settle();
  }
  void TearDown() override { sys::PhotoLibrary::purgeSharedInstance(); }

  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  uitest::UIDriver driver{env};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<RBScratchPadView> pad;
};

TEST_F(RBScratchPadViewTest, PaintStrokesCommitAtTheirOpacityAndUndoStepsBack) {
  pad->setSketch(ui::Image::withColor(ui::Color::rgba(1, 0, 0), {320, 400}));
  EXPECT_FALSE(pad->getSketch()) << "a fresh pad has no committed picture to replace";
  int started = 0;
  pad->startDrawingBlock = [&] { ++started; };
  pad->drawWidth = 10;
  driver.drag({20, 100}, {300, 100});
  ASSERT_TRUE(pad->getSketch());
  EXPECT_EQ(pad->getSketch()->pixelAt(160, 100), ui::Color::rgba(0, 0, 1));
  EXPECT_FALSE(pad->strokeView()->image()) << "the stroke layer empties on commit";

  pad->setDrawOpacity(0.5);
  EXPECT_EQ(pad->strokeView()->alpha(), 0.5);
  pad->drawColor = ui::Color::rgba(1, 0, 0);
  // Starts 100 points below the first stroke, so the pixel read at (160, 300) holds this stroke
  // alone and its alpha is the draw opacity.
  driver.drag({160, 200}, {160, 380});
  EXPECT_NEAR(pad->getSketch()->pixelAt(160, 300).alpha, 0.5, 0.02);
  EXPECT_EQ(started, 2);
  uitest::keepScreenshot(driver, "scratch_pad_strokes");

  // The stack now holds the fill from initCommon, then null, then the first stroke's picture. The
  // first undo restores that picture and the second the null.
  pad->undo();
  EXPECT_LT(pad->getSketch()->pixelAt(160, 300).alpha, 0.02);
  EXPECT_EQ(pad->getSketch()->pixelAt(160, 100), ui::Color::rgba(0, 0, 1));
  pad->undo();
  EXPECT_FALSE(pad->getSketch()) << "back to no committed picture";
  // This pops the fill, which setSketch ignores because there is no sketch; the next call finds
  // the stack empty.
  pad->undo();
  pad->undo();
  EXPECT_FALSE(pad->getSketch()) << "further undos change nothing";

  pad->isAllowDrawing = false;
  driver.drag({20, 100}, {300, 100});
  EXPECT_FALSE(pad->getSketch());
}

TEST_F(RBScratchPadViewTest, AnAirbrushHeldStillPilesUpAboutThirtyDabsInHalfASecond) {
  pad->toolType = RBScratchPadView::kAirBrush;
  pad->drawWidth = 20;
  auto touch = driver.touchDown({100, 100});
  // Half a second at 60 ticks a second is about 30 ticks. The first only records the point, which
  // leaves about 29 dabs, and the limits allow for a tick or so either way.
  env.advance(0.5);
  EXPECT_GE(pad->dabsDrawn(), 28);
  EXPECT_LE(pad->dabsDrawn(), 31);
  const int resting = pad->dabsDrawn();
  // The 40-point move draws 40 dabs at once; the check accepts 39 to leave room for rounding.
  driver.touchMove(touch, {140, 100}, 0);
  EXPECT_GE(pad->dabsDrawn() - resting, 39) << "one dab per point along a move";
  driver.touchUp(touch, {140, 100});
  ASSERT_TRUE(pad->getSketch());
  // At the default flow a dab's centre alpha is about 0.156. Some 29 of them on one spot leave
  // roughly 0.844 to the power 29, less than 0.01, uncovered.
  EXPECT_GT(pad->getSketch()->pixelAt(100, 100).alpha, 0.9) << "piled up";
  const int done = pad->dabsDrawn();
  env.advance(0.5);
  EXPECT_EQ(pad->dabsDrawn(), done) << "the timer ends with the touch";
}

TEST_F(RBScratchPadViewTest, UndoKeeps999StrokesAndTheAlbumGetsTheDrawing) {
  pad->drawWidth = 4;
  // Each tap adds one undo entry. With the entry from initCommon that makes 1,006 pushes, so the
  // seven oldest are dropped: the fill, the null and the pictures after taps 1 to 5. The last undo
  // therefore returns to the picture after tap 6, not to an empty pad.
  for (int i = 0; i < 1005; ++i) {
    auto t = driver.touchDown({double(10 + i % 300), double(10 + i / 300 * 10)});
    driver.touchUp(t, {double(10 + i % 300), double(10 + i / 300 * 10)});
  }
  int undone = 0;
  while (pad->canUndo()) {
    pad->undo();
    ++undone;
  }
  EXPECT_EQ(undone, 999);
  ASSERT_TRUE(pad->getSketch()) << "the oldest strokes stay";

  pad->setBackgroudImage(ui::Image::withColor(ui::Color::rgba(0.9, 0.9, 0.5), {320, 400}));
  EXPECT_TRUE(pad->originImage());
  pad->saveToAlbum();
  ASSERT_EQ(sys::PhotoLibrary::shared().assets().size(), 1u);
}

}  // namespace rb_scratch_pad_view_test
}  // namespace parlix
