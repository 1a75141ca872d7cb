/*
 * Rescales a tall banded picture whose colours show which part of it survived: filling cuts the
 * top and bottom bands, stretching keeps the top one. An empty size and a null picture have to
 * give null.
 */
#include "platform/ui/ImageScaling.h"

#include <gtest/gtest.h>

#include "platform/ui/GraphicsContext.h"

namespace parlix::ui {
namespace image_scaling_test {

// A tall picture in three bands, red over green over blue.
ImagePtr bands(Size size) {
  auto context = GraphicsContext::makeBitmap(size, 1, true);
  const double h = size.height / 3;
  const Color colors[] = {Color::rgba(1, 0, 0), Color::rgba(0, 1, 0), Color::rgba(0, 0, 1)};
  for (int i = 0; i < 3; ++i) {
    context->setFillColor(colors[i]);
    context->fillRect(Rect(0, i * h, size.width, h));
  }
  return context->image();
}

bool isGreen(const Color& c) { return c.green > 0.9 && c.red < 0.1 && c.blue < 0.1; }

TEST(ImageScalingTest, AspectFillKeepsTheMiddleAndStretchKeepsEverything) {
  auto tall = bands({30, 90});
  // 30 x 90 fills 10 x 10 at a scale of 1/3, which makes it 10 x 30; centred, the canvas shows
  // rows 10 to 20 of that, the green band.
  auto filled = ImageScaling::scaleImage(tall, {10, 10}, false, ContentMode::ScaleAspectFill);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->size().width, 10);
  EXPECT_EQ(filled->size().height, 10);
  const int w = filled->pixelWidth(), h = filled->pixelHeight();
  // The rows follow from the pixel height, as the result has the main screen's scale.
  for (int y : {0, h / 2, h - 1}) EXPECT_TRUE(isGreen(filled->pixelAt(w / 2, y))) << "row " << y;

  auto stretched = ImageScaling::scaleImage(tall, {10, 10});
  ASSERT_TRUE(stretched);
  EXPECT_EQ(stretched->size().width, 10);
  EXPECT_FALSE(isGreen(stretched->pixelAt(5, 0))) << "the top band stays";

  EXPECT_FALSE(ImageScaling::scaleImage(tall, {0, 10}, false, ContentMode::ScaleAspectFill));
  EXPECT_FALSE(ImageScaling::scaleImage(nullptr, {10, 10}));
}

}  // namespace
}  // namespace parlix::ui
