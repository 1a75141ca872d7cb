// The like-and-comment count button: what it shows for each count, how wide
// it grows, and that its right edge stays where the owner put it.

#include <gtest/gtest.h>

#include <string>

#include "Utils/Feeds/FeedCommentView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace feed_comment_view_test {

using ui::Rect;

constexpr double kRight = 250;  // the right edge the owner gives it
constexpr double kHeight = 30;

double textWidth(unsigned count) {
  // Measures the digits in the same 12 point system font the labels use, so the expected widths
  // follow the font in use instead of fixed numbers.
  return ui::TextLayout::sizeWithFont(std::to_string(count), ui::Font::systemFont(12)).width;
}

class FeedCommentViewTest : public test::UtilsViewTest {
 protected:
  // Puts a button under root with its right edge at 250 (x 130, width 120), sets both counts in
  // one call and lets the layout run before handing it back.
  std::shared_ptr<FeedCommentView> place(unsigned comments, unsigned likes) {
    auto view = FeedCommentView::make(Rect(kRight - 120, 10, 120, kHeight));
    root->addSubview(view);
    view->setCommentCount(comments, likes);
    driver.settle();
    return view;
  }
};

// Walks along the button from left to right and works out where each icon and count must stand
// from the widths of those before it. The cases cover one, two and four digits, and each count
// alone beside a zero.
TEST_F(FeedCommentViewTest, CountsFollowTheirIconsAndTheViewGrowsToTheLeft) {
  struct Case {
    unsigned comments, likes;
  };
  const Case cases[] = {{0, 0}, {9, 9}, {99, 99}, {1000, 1000}, {12, 0}, {0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.comments) + " comments, " + std::to_string(c.likes) + " likes");
    auto view = place(c.comments, c.likes);
    // (30 - 16) / 2 gives 7, which centres the 16 high icons and labels in the button.
    const double y = (kHeight - 16) / 2;
    EXPECT_EQ(view->favourImageView()->frame(), Rect(6, y, 16, 16));
    // x holds the right edge of the last thing placed: the like icon starts at 6 and is 16 wide,
    // so it ends at 22.
    double x = 22;
    auto& likeLabel = *view->favourCountLabel();
    EXPECT_EQ(likeLabel.isHidden(), c.likes == 0);
    // A hidden count takes no room. Without likes x stays at 22 and the comment icon moves up to
    // 25.
    if (c.likes) {
      EXPECT_EQ(likeLabel.frame(), Rect(x + 1, y, textWidth(c.likes), 16));
      EXPECT_EQ(likeLabel.text(), std::to_string(c.likes));
      x += 1 + textWidth(c.likes);
    }
    EXPECT_EQ(view->commentImageView()->frame(), Rect(x + 3, y, 16, 16));
    x += 3 + 16;
    auto& commentLabel = *view->commentCountLabel();
    EXPECT_EQ(commentLabel.isHidden(), c.comments == 0);
    if (c.comments) {
      EXPECT_EQ(commentLabel.frame(), Rect(x + 1, y, textWidth(c.comments), 16));
      EXPECT_EQ(commentLabel.text(), std::to_string(c.comments));
      x += 1 + textWidth(c.comments);
    }
    EXPECT_DOUBLE_EQ(view->frame().width(), x + 6);
    EXPECT_DOUBLE_EQ(view->frame().maxX(), kRight) << "the right edge stays";
    EXPECT_EQ(view->frame().y(), 10);
    EXPECT_EQ(view->frame().height(), kHeight);
    // With both counts hidden the width is 22 + 3 + 16 + 6 = 47.
    if (c.comments == 0 && c.likes == 0) EXPECT_EQ(view->frame().width(), 47);
    if (c.comments == 12 && c.likes == 0) {
      EXPECT_EQ(view->commentImageView()->frame().x(), 25);
      EXPECT_EQ(commentLabel.frame().x(), 42);
    }
    view->removeFromSuperview();
  }
}

TEST_F(FeedCommentViewTest, ANewCountKeepsTheRightEdgeAndOneCountAloneWaitsForTheNextLayout) {
  auto view = place(1000, 99);
  const double wide = view->frame().width();
  view->setCommentCount(3, 0);
  driver.settle();
  EXPECT_LT(view->frame().width(), wide);
  EXPECT_DOUBLE_EQ(view->frame().maxX(), kRight);
  EXPECT_TRUE(view->favourCountLabel()->isHidden());
  EXPECT_EQ(view->favourCountLabel()->text(), "0") << "a hidden count still reads true";

  // A single count is stored at once, so commentCount() answers 55 while the label still reads 3.
  // Only the setNeedsLayout() below brings it to the label.
  view->setCommentCount(55u);
  view->setFavourCount(6);
  driver.settle();
  EXPECT_EQ(view->commentCountLabel()->text(), "3") << "shown only at the next layout";
  EXPECT_EQ(view->commentCount(), 55u);
  view->setNeedsLayout();
  driver.settle();
  EXPECT_EQ(view->commentCountLabel()->text(), "55");
  EXPECT_EQ(view->favourCountLabel()->text(), "6");
  EXPECT_DOUBLE_EQ(view->frame().maxX(), kRight);
}

TEST_F(FeedCommentViewTest, IconsAreTheDefaultsUnlessNamedAndCountsAreGreyTwelvePoint) {
  auto view = place(4, 2);
  ASSERT_TRUE(view->favourImageView()->image());
  EXPECT_EQ(view->favourImageView()->image()->name(), FeedCommentView::kFavourIcon);
  EXPECT_FALSE(view->favourImageView()->image()->isPlaceholder());
  ASSERT_TRUE(view->commentImageView()->image());
  EXPECT_EQ(view->commentImageView()->image()->name(), FeedCommentView::kCommentIcon);
  EXPECT_FALSE(view->commentImageView()->image()->isPlaceholder());
  EXPECT_EQ(view->commentCountLabel()->textColor(), ui::Color::rgb255(192, 192, 192));
  EXPECT_EQ(view->commentCountLabel()->font(), ui::Font::systemFont(12));
  // The like pair comes first on screen and in the view.
  std::vector<ui::View*> order;
  // Only the four known views are picked out, so another subview, such as a background, does not
  // disturb the comparison.
  for (const auto& sub : view->subviews()) {
    if (sub == view->favourImageView() || sub == view->favourCountLabel() || sub == view->commentImageView() ||
        sub == view->commentCountLabel())
      order.push_back(sub.get());
  }
  EXPECT_EQ(order, (std::vector<ui::View*>{view->favourImageView().get(), view->favourCountLabel().get(),
                                           view->commentImageView().get(), view->commentCountLabel().get()}));

  // Only the like icon gets a name of its own; the comment icon has to keep its default.
  view->setFavourImageName("s_new_feed_like");
  view->setNeedsLayout();
  driver.settle();
  EXPECT_EQ(view->favourImageView()->image()->name(), "s_new_feed_like");
  EXPECT_EQ(view->commentImageView()->image()->name(), FeedCommentView::kCommentIcon);
}

// Holds no expectation of its own: it lays three buttons on a dark bar and hands the screen to
// keepScreenshot().
TEST_F(FeedCommentViewTest, Pictured) {
  auto bar = std::make_shared<ui::View>(Rect(0, 200, 320, 44));
  bar->setBackgroundColor(ui::Color::white(0, 0.75));
  root->addSubview(bar);
  const struct {
    unsigned comments, likes;
    double right;
  } views[] = {{0, 0, 100}, {12, 0, 200}, {1000, 99, 310}};
  for (const auto& v : views) {
    // Each button starts 60 wide and ends at its `right`; 7 above and below centres its 30 in the
    // bar's 44. The counts set after that make it shrink or grow leftwards.
    auto view = FeedCommentView::make(Rect(v.right - 60, 7, 60, 30));
    view->setBackgroundImage(ui::Image::named("feed_comment_button_bg")->stretchableImage(20, 10));
    bar->addSubview(view);
    view->setCommentCount(v.comments, v.likes);
  }
  driver.settle();
  uitest::keepScreenshot(driver, "feed-comment-view");
}

}  // namespace feed_comment_view_test
}  // namespace parlix
