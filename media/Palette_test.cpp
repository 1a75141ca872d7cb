// The whisper canvas under a finger: strokes in their own colours and
// widths, a tap that counts for undo without being drawn, undo down to
// nothing with one cleared report, clear, and a cancelled touch.

#include <gtest/gtest.h>

#include "media/Palette.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Event.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace palette_test {

// Puts one Palette in a key window and counts the calls to its two callbacks. gtest builds a fresh
// fixture for each test, so both counts start at 0.
class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UIDriver::resetUIState();
    window = ui::Window::make();
    window->setBackgroundColor(ui::Color::whiteColor());
    palette = Palette::initWithFrame(window->bounds());
    palette->clearDrawingBlock = [this] { ++cleared; };
    palette->startDrawingBlock = [this] { ++started; };
    window->addSubview(palette);
    window->makeKeyAndVisible();
  }
  // Renders the palette rather than the window, so the window's white background stays out and
  // unpainted pixels can be told by their alpha.
  ui::Color pixel(double x, double y) {
    auto image = ui::Renderer::render(*palette, 1);
    return image->pixelAt(int(x), int(y));
  }
  static bool inked(const ui::Color& c) { return c.alpha > 0.5; }

  base::test::TaskEnvironment env;
  uitest::UIDriver driver{env};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Palette> palette;
  int cleared = 0, started = 0;
};

TEST_F(PaletteTest, StrokesKeepTheirInkAndUndoReportsOnlyTheLastOne) {
  palette->drawColor = ui::Color::rgba(1, 0, 0);
  palette->drawWith = 8;
  driver.drag({40, 100}, {280, 100});
  palette->drawColor = ui::Color::rgba(0, 0, 1);
  driver.tapAt({160, 300});  // one point: kept, never drawn
  palette->drawColor = ui::Color::rgba(0, 0.8, 0);
  palette->drawWith = 20;
  driver.drag({160, 380}, {160, 520});
  driver.settle();
  // The tap is counted too, because the start callback runs at touch-down, before any movement.
  EXPECT_EQ(started, 3);
  ASSERT_EQ(palette->strokeCount(), 3u);
  EXPECT_EQ(palette->lines()[1].size(), 1u);
  EXPECT_EQ(palette->colors(), (std::vector<ui::Color>{ui::Color::rgba(1, 0, 0), ui::Color::rgba(0, 0, 1),
                                                      ui::Color::rgba(0, 0.8, 0)}));
  // The tap also took 8: the width is copied at touch-down, and 20 was set only afterwards.
  EXPECT_EQ(palette->widths(), (std::vector<double>{8, 8, 20}));

  EXPECT_EQ(pixel(160, 100), ui::Color::rgba(1, 0, 0));
  // Width 8 is stroked as 9 and reaches 4.5 to each side of y = 100, so 103 is inside and 106
  // outside.
  EXPECT_TRUE(inked(pixel(160, 103))) << "drawn 9 wide";
  EXPECT_FALSE(inked(pixel(160, 106)));
  EXPECT_FALSE(inked(pixel(160, 300))) << "a single point is not drawn";
  // A stroke 21 wide reaches 10.5 to each side of x = 160, which takes in 168.
  EXPECT_TRUE(inked(pixel(168, 450))) << "drawn 21 wide";
  EXPECT_FALSE(inked(pixel(160, 80)));

  palette->undo();
  EXPECT_FALSE(inked(pixel(160, 450)));
  palette->undo();  // the tap
  // Two strokes were left when the tap was undone, and the report needs exactly one.
  EXPECT_EQ(cleared, 0);
  EXPECT_TRUE(inked(pixel(160, 100)));
  palette->undo();
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(palette->strokeCount(), 0u);
  EXPECT_FALSE(inked(pixel(160, 100)));
  palette->undo();  // nothing left: only a redraw
  EXPECT_EQ(cleared, 1);
  EXPECT_TRUE(palette->colors().empty());
}

// Clearing empties the lists without calling clearDrawingBlock, which only undo does. The second
// clear finds no lines and returns at once.
TEST_F(PaletteTest, ClearForgetsEverythingWithoutReporting) {
  driver.drag({40, 100}, {280, 100});
  driver.drag({40, 200}, {280, 200});
  palette->clear();
  EXPECT_EQ(palette->strokeCount(), 0u);
  EXPECT_TRUE(palette->colors().empty());
  EXPECT_EQ(cleared, 0);
  EXPECT_FALSE(inked(pixel(160, 100)));
  palette->clear();
  EXPECT_EQ(cleared, 0);
}

// Were the cancel ignored, there would be 1 colour and 0 lines. The next touch would make it 2
// colours, and saveTheDrawingLine, which wants exactly one more colour than lines, would drop that
// stroke.
TEST_F(PaletteTest, ACancelledTouchEndsItsStrokeSoTheNextKeepsItsOwnInk) {
  palette->drawColor = ui::Color::rgba(1, 0, 0);
  auto touch = driver.touchDown({40, 100});
  driver.touchMove(touch, {160, 100});
  driver.touchMove(touch, {280, 100});
  // Called on the palette directly, in place of a lift.
  palette->touchesCancelled({touch}, nullptr);
  EXPECT_EQ(palette->strokeCount(), 1u);
  EXPECT_EQ(palette->colors().size(), 1u);

  palette->drawColor = ui::Color::rgba(0, 0, 1);
  driver.drag({40, 300}, {280, 300});
  ASSERT_EQ(palette->strokeCount(), 2u);
  EXPECT_EQ(palette->colors().size(), 2u);
  EXPECT_EQ(pixel(160, 300), ui::Color::rgba(0, 0, 1));
  EXPECT_EQ(pixel(160, 100), ui::Color::rgba(1, 0, 0));
  palette->undo();
  palette->undo();
  EXPECT_EQ(cleared, 1);
}

}  // namespace palette_test
}  // namespace parlix
