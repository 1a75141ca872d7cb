/*
 * Checks the resulting size for pictures above, below and exactly at the width limit, and the null
 * result for a picture without pixels.
 */
#include "Utils/Common/KRCameraPicture.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/Image.h"

namespace parlix {
namespace kr_camera_picture_test {

TEST(KRCameraPictureTest, WidePicturesComeDownTo640KeepingTheirShape) {
  const struct {
    ui::Size taken, kept;
  } cases[] = {
      {{3000, 2000}, {640, 427}},  // 426.67 rounded
      {{1280, 960}, {640, 480}},
      {{600, 800}, {600, 800}},
      {{640, 100}, {640, 100}},
  };
  for (const auto& c : cases) {
    // Adds the taken size to a failure message, so the failing row can be told apart.
    SCOPED_TRACE(std::to_string(int(c.taken.width)) + "x" + std::to_string(int(c.taken.height)));
    auto kept = KRCameraPicture::noWiderThan(ui::Image::withColor(ui::Color::redColor(), c.taken, 1));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size().width, c.kept.width);
    EXPECT_EQ(kept->size().height, c.kept.height);
  }
  EXPECT_FALSE(KRCameraPicture::noWiderThan(nullptr));
  EXPECT_FALSE(KRCameraPicture::noWiderThan(ui::Image::placeholder("missing")));
}

}  // namespace kr_camera_picture_test
}  // namespace parlix
