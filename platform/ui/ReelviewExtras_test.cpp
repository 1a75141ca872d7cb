// Rescaling without keeping the aspect and cropping the stored bitmap.

#include <gtest/gtest.h>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ReelviewExtras.h"

namespace parlix::ui {
namespace reelview_extras_test {

// A picture of `points` at `scale` whose left half is red, right half blue,
// with a green square at points (10..40, 20..60).
ImagePtr marked(Size points, double scale) {
  // The drawing below is in points, so scale 1 and scale 2 give the same picture with one or four
  // pixels a point. The green square goes in last because it covers part of the red half.
  auto context = GraphicsContext::makeBitmap(points, scale);
  context->setFillColor(Color::redColor());
  context->fillRect(Rect(0, 0, points.width / 2, points.height));
  context->setFillColor(Color::blueColor());
  context->fillRect(Rect(points.width / 2, 0, points.width / 2, points.height));
  context->setFillColor(Color::greenColor());
  context->fillRect(Rect(10, 20, 30, 40));
  return context->image();
}

TEST(ReelviewExtrasTest, RescaleSqueezesIntoTheSizeAtScaleOne) {
  auto wide = marked({200, 100}, 2);
  auto square = ReelviewExtras::rescaleImageToSize(*wide, {50, 50});
  ASSERT_TRUE(square);
  EXPECT_EQ(square->scale(), 1);
  EXPECT_EQ(square->pixelWidth(), 50);
  EXPECT_EQ(square->pixelHeight(), 50);
  // Row 45 of 50 is y = 90 of the 100 source points, below the green square, which squeezes into
  // rows 10 to 30. Only red and blue can show there.
  EXPECT_EQ(square->pixelAt(2, 45), Color::redColor());
  EXPECT_EQ(square->pixelAt(47, 45), Color::blueColor());
  EXPECT_FALSE(ReelviewExtras::rescaleImageToSize(*wide, {0, 10}));
  EXPECT_FALSE(ReelviewExtras::rescaleImageToSize(*Image::placeholder("none"), {10, 10}));
}

TEST(ReelviewExtrasTest, CropTakesTheRectangleFromTheTopLeft) {
  for (double scale : {1.0, 2.0}) {
    auto picture = marked({100, 100}, scale);
    // At scale 2 the green square fills pixels 20..80 by 40..120, so a rectangle read in pixels
    // would start on red. Green at both ends shows it is read in points.
    auto part = ReelviewExtras::cropImageToRect(*picture, Rect(10, 20, 30, 40));
    ASSERT_TRUE(part) << scale;
    EXPECT_EQ(part->scale(), 1);
    EXPECT_EQ(part->pixelWidth(), 30);
    EXPECT_EQ(part->pixelHeight(), 40);
    EXPECT_EQ(part->pixelAt(0, 0), Color::greenColor()) << scale;
    EXPECT_EQ(part->pixelAt(29, 39), Color::greenColor()) << scale;

    // The cut runs from x = 45 to 55 over the colour edge at 50: columns 0 to 4 are red, 5 to 9
    // blue.
    auto corner = ReelviewExtras::cropImageToRect(*picture, Rect(45, 0, 10, 10));
    EXPECT_EQ(corner->pixelAt(2, 5), Color::redColor());
    EXPECT_EQ(corner->pixelAt(7, 5), Color::blueColor());
  }
}

TEST(ReelviewExtrasTest, CropIgnoresTheOrientationFlag) {
  auto picture = marked({100, 100}, 1);
  auto turned = picture->withOrientation(ImageOrientation::Down);
  // Upright, the stored top-left corner (red) would be at the bottom right.
  auto part = ReelviewExtras::cropImageToRect(*turned, Rect(0, 0, 5, 5));
  EXPECT_EQ(part->pixelAt(2, 2), Color::redColor());
  // Turned by 180 degrees, the upright top-left corner is the stored bottom-right one, which is
  // blue.
  auto upright = turned->croppedToRect(Rect(0, 0, 5, 5));
  EXPECT_EQ(upright->pixelAt(2, 2), Color::blueColor()) << "the flag matters to the other crop";
  EXPECT_FALSE(ReelviewExtras::cropImageToRect(*picture, Rect(0, 0, 0, 5)));
}

}  // namespace
}  // namespace parlix::ui
