// The square crop step: where the square falls on the picture as it is
// moved and zoomed by hand, and the step between the picker and its caller.

#include <gtest/gtest.h>

#include <functional>

#include "media/HNAssetPickerController.h"
#include "media/KRAssetViewController.h"
#include "media/test/PickerTaps.h"
#include "media/KRPhotoPickers.h"
#include "media/KRSquareCropViewController.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "testing/ui/NavigationScreenTest.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_square_crop_view_controller_test {

// A picture of four coloured quarters, so a PNG shows which part is in the square.
ui::ImagePtr quarters(double w, double h) {
  auto ctx = ui::GraphicsContext::makeBitmap({w, h});
  const ui::Color colours[] = {ui::Color::hex(0xE53935), ui::Color::hex(0x1E88E5), ui::Color::hex(0x43A047),
                               ui::Color::hex(0xFDD835)};
  for (int i = 0; i < 4; ++i) {
    ctx->setFillColor(colours[i]);
    // The remainder picks the column and the integer division the row: i = 3 fills the quarter
    // starting at (w/2, h/2).
    ctx->fillRect({(i % 2) * w / 2, (i / 2) * h / 2, w / 2, h / 2});
  }
  return ctx->image();
}

// The shared photo library is dropped before and after each test, so no test sees pictures saved
// by another.
class KRSquareCropViewControllerTest : public uitest::NavigationScreenTest {
 protected:
  void SetUp() override { sys::PhotoLibrary::purgeSharedInstance(); }
  void TearDown() override { sys::PhotoLibrary::purgeSharedInstance(); }

  // Presents without animation and settles, so that the view is loaded and laid out before a test
  // measures or drags.
  std::shared_ptr<KRSquareCropViewController> present(const ui::ImagePtr& image) {
    showInNavigation(std::make_shared<ui::ViewController>());
    auto crop = std::make_shared<KRSquareCropViewController>(image);
    nav->presentViewController(crop, false);
    driver.settle();
    return crop;
  }
  // The tolerance lets the table give thirds with two decimals, such as 253.33.
  static void expectRect(const ui::Rect& got, const ui::Rect& want) {
    EXPECT_NEAR(got.x(), want.x(), 0.01);
    EXPECT_NEAR(got.y(), want.y(), 0.01);
    EXPECT_NEAR(got.width(), want.width(), 0.01);
    EXPECT_NEAR(got.height(), want.height(), 0.01);
  }

  // As a member it is built before SetUp and destroyed after TearDown, so both purges happen
  // inside the sandbox.
  base::test::ScopedSandbox sandbox;
};

TEST_F(KRSquareCropViewControllerTest, TheSquareCoversThePictureWhereverItIsMovedOrZoomedByHand) {
  using Gesture = std::function<void(KRSquareCropViewController&)>;
  auto drag = [this](double dx, double dy) -> Gesture {
    return [this, dx, dy](KRSquareCropViewController& crop) {
      // The start point is read when the gesture runs, as the crop step does not exist yet while
      // the table is built.
      const ui::Point from = uitest::UIDriver::screenCenterOf(*crop.squareFrame);
      driver.drag(from, {from.x + dx, from.y + dy});
    };
  };
  auto pinch = [this](double scale) -> Gesture {
    return [this, scale](KRSquareCropViewController& crop) { driver.pinch(crop.view(), scale); };
  };
  // The expected values assume a screen 320 points wide. A 640 by 400 picture opens at zoom 0.8,
  // so a drag of -40 moves the crop by 40 / 0.8 = 50 points, from 120 to 170. The pinch by 10
  // stops at 3 times 0.8 = 2.4, where the square spans 320 / 2.4 = 133.33 points around the
  // picture's centre (320, 200), hence 253.33 and 133.33.
  struct Case {
    const char* what;
    ui::Size picture;
    Gesture gesture;  // null: as the step opens
    ui::Rect expected;  // in picture points
  } cases[] = {
      {"a wide picture opens covering the square, centred", {640, 400}, nullptr, {120, 0, 400, 400}},
      {"a tall picture too", {300, 900}, nullptr, {0, 300, 300, 300}},
      {"a camera's 4:3 picture", {640, 480}, nullptr, {80, 0, 480, 480}},
      {"a small picture is enlarged to cover it", {100, 50}, nullptr, {25, 0, 50, 50}},
      {"moved left, the square shows more of the right", {640, 400}, drag(-40, 0), {170, 0, 400, 400}},
      {"moved far right, the left edge stops at the square", {640, 400}, drag(300, 0), {0, 0, 400, 400}},
      {"moved up past the end, nothing outside the picture", {300, 900}, drag(0, -800), {0, 600, 300, 300}},
      {"zoomed in about the centre", {640, 400}, pinch(2), {220, 100, 200, 200}},
      {"zoomed in no further than three times", {640, 400}, pinch(10), {253.33, 133.33, 133.33, 133.33}},
      {"zoomed out no further than covering", {640, 400}, pinch(0.3), {120, 0, 400, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto crop = present(quarters(c.picture.width, c.picture.height));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->cropSquare().width(), crop->view()->bounds().width());
    if (c.gesture) c.gesture(*crop);
    driver.settle();
    expectRect(crop->cropRect(), c.expected);
    // What shows in the square is what the crop takes.
    const ui::Rect shown = crop->imageView->frame();
    // The four checks say that the picture reaches at least to each edge of the square; the small
    // margin allows for floating point error.
    EXPECT_LE(shown.minX(), crop->cropSquare().minX() + 1e-6);
    EXPECT_GE(shown.maxX(), crop->cropSquare().maxX() - 1e-6);
    EXPECT_LE(shown.minY(), crop->cropSquare().minY() + 1e-6);
    EXPECT_GE(shown.maxY(), crop->cropSquare().maxY() - 1e-6);
    auto cut = crop->croppedImage();
    ASSERT_TRUE(cut);
    // Compared in pixels, where rounding the sides separately would show as a difference of one.
    EXPECT_EQ(cut->pixelWidth(), cut->pixelHeight()) << "always square";
    // Each case opens its own crop step, so this one has to go first.
    nav->dismissViewController(false);
    driver.settle();
  }
}

TEST_F(KRSquareCropViewControllerTest, APickedPictureIsCutToTheChosenSquareBeforeTheCallerHearsOfIt) {
  // The single picture in the library is 400 by 240, so a whole picture and a square cut of at
  // most 240 are easy to tell apart.
  ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(quarters(400, 240)->jpegData(0.9)));
  showInNavigation(std::make_shared<ui::ViewController>());
  std::vector<ui::ImagePtr> heard;
  int answers = 0;
  // Although 9 is passed, the way through the square crop ends with one picture, as the size of
  // heard shows below.
  presentLibraryPicker(
      nav, 9,
      [&](const std::vector<ui::ImagePtr>& pictures) {
        // Counting the answers as well as keeping the pictures shows both an answer that comes too
        // early and one that comes twice.
        heard = pictures;
        ++answers;
      },
      /*squareCrop=*/true);
  driver.settle();
  auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav->presentedViewController());
  ASSERT_TRUE(picker);
  // One picture for the crop step: the crop step's "选取" is the one
  // confirmation; the grid has no ticks, and no Done, finish, "原图" or "发送".
  for (const std::string& text : std::vector<std::string>{"完成", "发送", "原图", KRAssetViewController::finishTitle(0, 1)}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(driver.isShowing(text));
  }
  auto cell = std::dynamic_pointer_cast<HNAssetsTableViewCell>(picker->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  // Checked before the tick button of column 0 is used; the library holds one picture, so the row
  // has one column.
  ASSERT_EQ(cell->columnCount(), 1u);
  EXPECT_TRUE(cell->tickButton(0)->isHidden());
  EXPECT_TRUE(driver.isShowing(HNAssetPickerController::kCancelTitle)) << "the way out stays";
  uitest::keepScreenshot(driver, "square-crop-picker");
  // The ASSERT inside leaves the lambda alone, so each call is wrapped again to end the test on
  // failure.
  auto pick = [&] { ASSERT_NO_FATAL_FAILURE(test::tapPictureToPick(driver, picker, 0)); };
  ASSERT_NO_FATAL_FAILURE(pick());
  auto crop = std::dynamic_pointer_cast<KRSquareCropViewController>(picker->presentedViewController());
  ASSERT_TRUE(crop) << "the crop step comes over the picker";
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(driver.isShowing(KRSquareCropViewController::kTitle));

  // Cancel goes back to the picker, where the picture can be picked again.
  ASSERT_TRUE(driver.tap(KRSquareCropViewController::kCancelTitle));
  driver.settle();
  // Cancelling closes one level: the picker is still the presented screen, with nothing over it
  // and no answer given.
  EXPECT_EQ(nav->presentedViewController(), picker);
  EXPECT_FALSE(picker->presentedViewController());
  EXPECT_EQ(answers, 0);
  ASSERT_NO_FATAL_FAILURE(pick());
  // The second pick opens a new crop step, so the pointer from the first must be replaced.
  crop = std::dynamic_pointer_cast<KRSquareCropViewController>(picker->presentedViewController());
  ASSERT_TRUE(crop);
  const ui::Point from = uitest::UIDriver::screenCenterOf(*crop->squareFrame);
  // At zoom 320 / 240 = 1.33 the picture is about 533 wide, with some 107 points to spare on each
  // side. A drag of 60 therefore stays clear of the edge and moves the crop by 45 picture points,
  // from 80 to 35.
  driver.drag(from, {from.x + 60, from.y});
  driver.settle();
  uitest::keepScreenshot(driver, "square-crop-moved");
  // Noted before choosing, because the crop step closes with the choice.
  const ui::Rect chosen = crop->cropRect();

  ASSERT_TRUE(driver.tap(KRSquareCropViewController::kChooseTitle));
  driver.settle();
  EXPECT_FALSE(nav->presentedViewController()) << "the crop step and the picker close together";
  ASSERT_EQ(answers, 1);
  ASSERT_EQ(heard.size(), 1u);
  // The cut is rounded to whole pixels, so it may differ from the chosen area by up to a point.
  // The height is held against the width too, since the area is square.
  EXPECT_NEAR(heard[0]->size().width, chosen.width(), 1.0);
  EXPECT_NEAR(heard[0]->size().height, chosen.width(), 1.0);
  EXPECT_LT(heard[0]->size().width, 400) << "the square, not the whole picture";
}

}  // namespace kr_square_crop_view_controller_test
}  // namespace parlix
