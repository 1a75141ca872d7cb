// The strip back to a voice conference: shown at once over the status bar
// at the height of a plain one, its label, the tap going to the listener,
// and the rules of hiding for good and for a while.

#include "Utils/Shell/YBStatusBarOverlay.h"

#include <gtest/gtest.h>

#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace yb_status_bar_overlay_test {

// Counts taps and hide notices through a listener that the fixture owns, since the overlay holds
// it only weakly. The callbacks capture the fixture itself, so they must not outlive it.
class YBStatusBarOverlayTest : public UtilsViewTest {
 protected:
  void SetUp() override {
    UtilsViewTest::SetUp();
    listener->statusBarOverlayDidRecognizeGesture = [this](ui::GestureRecognizer&, YBStatusBarOverlay&) { ++taps; };
    listener->statusBarOverlayDidHide = [this](YBStatusBarOverlay&) { ++hidden; };
  }
  // Fixes the frame at 320 by 20, so that tests do not depend on the status bar the platform
  // reports.
  std::shared_ptr<YBStatusBarOverlay> make() {
    auto overlay = YBStatusBarOverlay::make();
    overlay->setCfdelegate(listener);
    overlay->setFrame(ui::Rect(0, 0, 320, 20));
    return overlay;
  }
  std::shared_ptr<YBStatusBarOverlayDelegate> listener = std::make_shared<YBStatusBarOverlayDelegate>();
  int taps = 0, hidden = 0;
};

TEST_F(YBStatusBarOverlayTest, ShowsItselfAtOnceOverTheStatusBarWithItsLabel) {
  // Made without the fixture's helper, because the frame checked below must be the one build()
  // chose.
  auto overlay = YBStatusBarOverlay::make();
  // The overlay's isHidden() covers the window's method of the same name, so the window's own
  // visibility needs the qualified call.
  EXPECT_FALSE(overlay->ui::Window::isHidden());
  EXPECT_EQ(overlay->alpha(), 1);
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_FALSE(overlay->isReallyHidden());
  EXPECT_EQ(overlay->windowLevel(), ui::kWindowLevelStatusBar + 2);
  EXPECT_EQ(overlay->frame().height(), 20);
  const auto& label = overlay->titlelabel();
  EXPECT_EQ(label->text(), "返回语音会议");
  EXPECT_EQ(label->frame(), ui::Rect(70, 0, 180, 20));
  EXPECT_EQ(label->font().pointSize, 10);
  // Black text belongs to the picture background, so this test expects the isUpperSDK() branch.
  EXPECT_EQ(label->textColor(), ui::Color::black());
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
  overlay->setFrame(ui::Rect(0, 0, 320, 20));
  EXPECT_EQ(overlay->barWidth(), 320);
  driver.settle();
  uitest::keepScreenshot(driver, "call_overlay");
  overlay->setHidden(true);
}

// The hang-up picture squeezed into the 20-point strip: its two caps meet
// on a whole pixel, so no line of the dark background shows between them.
TEST_F(YBStatusBarOverlayTest, TheSqueezedBarShowsNoSeamBetweenItsCaps) {
  auto overlay = make();
  // The letters would otherwise fall on sampled pixels and look like a seam.
  overlay->titlelabel()->setHidden(true);
  // At scale 2 the 320 by 20 strip becomes 640 by 40 pixels, and the coordinates below are in
  // those pixels.
  auto picture = ui::Renderer::render(*overlay, 2);
  ASSERT_TRUE(picture);
  // Away from the rounded corners every row has the bar's own colour.
  const ui::Color fill = picture->pixelAt(40, 8);
  // Rows 4 to 35 leave out two points at the top and bottom. The three columns sample near the
  // left end, the middle and near the right end, where a dark line across the bar would lower the
  // colour values.
  for (int y = 4; y < 36; ++y) {
    for (int x : {40, 320, 600}) {
      const ui::Color c = picture->pixelAt(x, y);
      EXPECT_NEAR(c.red, fill.red, 0.04) << x << "," << y;
      EXPECT_NEAR(c.green, fill.green, 0.04) << x << "," << y;
    }
  }
  overlay->setHidden(true);
}

TEST_F(YBStatusBarOverlayTest, TheStripIsTwentyPointsHighEvenUnderTheInCallBar) {
  const double width = ui::Screen::mainScreen().bounds().width();
  struct Case {
    ui::Rect statusBar, bar;
  };
  // The cases are a plain bar that stays as it is, a 40-point bar cut to 20, and an empty frame
  // replaced by one of the screen's width.
  for (const Case c : {Case{ui::Rect(0, 0, 320, 20), ui::Rect(0, 0, 320, 20)},
                       Case{ui::Rect(0, 0, 320, 40), ui::Rect(0, 0, 320, 20)},
                       Case{ui::Rect(), ui::Rect(0, 0, width, 20)}}) {
    SCOPED_TRACE(c.statusBar.height());
    EXPECT_EQ(YBStatusBarOverlay::barFrame(c.statusBar), c.bar);
  }
}

TEST_F(YBStatusBarOverlayTest, HidingForGoodTellsTheListenerOnceAndASecondHideOnlyHidesTheWindow) {
  auto overlay = make();
  overlay->hide();
  EXPECT_TRUE(overlay->isHidden());
  EXPECT_EQ(overlay->alpha(), 0);
  EXPECT_TRUE(overlay->backgroundView()->isHidden());
  // The first hide() works through the alpha and the background; the window itself stays shown
  // until the second call.
  EXPECT_FALSE(overlay->ui::Window::isHidden());
  // The listener is told from the animation's completion, so the count is right only after
  // settling.
  driver.settle();
  EXPECT_EQ(hidden, 1);
  overlay->hide();
  driver.settle();
  EXPECT_EQ(hidden, 1);
  EXPECT_TRUE(overlay->ui::Window::isHidden());
  // Hidden for good: the temporary hide and show change nothing.
  overlay->showFormTemporaryHide();
  EXPECT_TRUE(overlay->ui::Window::isHidden());
  EXPECT_TRUE(overlay->backgroundView()->isHidden());
  overlay->temporaryHideBar();
  // temporaryHideBar() returns before setting its flag once the strip is hidden for good.
  EXPECT_FALSE(overlay->forcedToHide());
}

TEST_F(YBStatusBarOverlayTest, HidingForAWhileAndTheWindowsOwnHidingLeaveTheFlag) {
  auto overlay = make();
  overlay->temporaryHideBar();
  EXPECT_TRUE(overlay->forcedToHide());
  EXPECT_TRUE(overlay->ui::Window::isHidden());
  EXPECT_TRUE(overlay->backgroundView()->isHidden());
  EXPECT_EQ(overlay->alpha(), 1) << "the alpha is not touched";
  EXPECT_FALSE(overlay->isHidden());
  overlay->showFormTemporaryHide();
  EXPECT_FALSE(overlay->forcedToHide());
  EXPECT_FALSE(overlay->ui::Window::isHidden());
  EXPECT_FALSE(overlay->backgroundView()->isHidden());
  // Changes only the window's visibility, which the overlay's own flag does not follow.
  overlay->ui::Window::setHidden(true);
  EXPECT_FALSE(overlay->isHidden()) << "the overlay's own flag, not the window's";
  overlay->setHidden(true, true);
  // isReallyHidden() is true for a zero alpha or for the flag; here the alpha alone makes it so.
  EXPECT_TRUE(overlay->isReallyHidden());
  EXPECT_FALSE(overlay->isHidden());
  // Of all the ways to hide, only hide() notifies the listener, and it was not called here.
  EXPECT_EQ(hidden, 0);
}

TEST_F(YBStatusBarOverlayTest, ATapGoesToTheListener) {
  auto overlay = make();
  // The recognizer sits on the window, so a tap on the label inside it must still get through.
  ASSERT_TRUE(driver.tap(overlay->titlelabel()));
  EXPECT_EQ(taps, 1);
  overlay->setHidden(true);
}

}  // namespace yb_status_bar_overlay_test
}  // namespace parlix::test
