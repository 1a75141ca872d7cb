// The page dots drawn with the control's own pictures.

#include <gtest/gtest.h>

#include "Utils/Views/GiftPageControl.h"
#include "platform/ui/ImageView.h"

namespace parlix {
namespace gift_page_control_test {

// Lists the image of each dot in page order, with null for a dot that has no picture view yet, so
// a test can tell "not drawn" from "inactive".
std::vector<ui::ConstImagePtr> dotPictures(const GiftPageControl& control) {
  std::vector<ui::ConstImagePtr> out;
  for (const auto& dot : control.dots()) {
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(dot->viewWithTag(GiftPageControl::kDotPictureTag));
    out.push_back(picture ? picture->image() : nullptr);
  }
  return out;
}

// Compares image pointers with the control's own two images, which is why both must have loaded
// first: two null images would make the active and inactive dots look alike.
TEST(GiftPageControlTest, OnlyTheCurrentDotIsActiveAndNewPagesWaitForTheNextPage) {
  auto control = std::make_shared<GiftPageControl>(ui::Rect(0, 0, 150, 30));
  ASSERT_TRUE(control->activeImage);
  ASSERT_TRUE(control->inactiveImage);
  control->setNumberOfPages(3);
  control->setCurrentPage(1);
  auto pictures = dotPictures(*control);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0], control->inactiveImage);
  EXPECT_EQ(pictures[1], control->activeImage);
  EXPECT_EQ(pictures[2], control->inactiveImage);

  // More pages alone redraw nothing; the new dot has no picture yet.
  control->setNumberOfPages(4);
  pictures = dotPictures(*control);
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_EQ(pictures[1], control->activeImage);
  EXPECT_EQ(pictures[3], nullptr);
  control->setCurrentPage(3);
  pictures = dotPictures(*control);
  EXPECT_EQ(pictures[1], control->inactiveImage);
  EXPECT_EQ(pictures[3], control->activeImage);

  // Page 3 is gone with two pages left, so the current page is expected to fall back to the last
  // one, 1.
  control->setNumberOfPages(2);
  EXPECT_EQ(control->dots().size(), 2u);
  EXPECT_EQ(control->currentPage(), 1);
  // A new count only marks the layout as stale; the frames are right after this pass. Two dots
  // span 16 + 7 = 23 points.
  control->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(control->dots()[0]->frame().x(), (150 - 23) / 2.0);
  EXPECT_DOUBLE_EQ(control->dots()[1]->frame().x() - control->dots()[0]->frame().x(), 16);
}

}  // namespace gift_page_control_test
}  // namespace parlix
