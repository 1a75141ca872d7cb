/*
 * Drives a growing text view in a real window, by simulated typing and by text set from code, and
 * checks its frame against what the delegate was told. The fixture sets bounds of 35 and 120
 * points, and a recording delegate keeps the heights, the change count and the frame height at the
 * time of the first callback of each resize.
 */
#include "Utils/Views/KRGrowingTextView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Utils/Common/KRUIUtils.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_growing_text_view_test {

class RecordingDelegate : public KRGrowingTextViewDelegate {
 public:
  void growingTextViewWillChangeHeight(KRGrowingTextView& view, double height) override {
    willHeights.push_back(height);
    // Read inside the callback, because only here can a test see that the frame still has its old
    // height.
    frameHeightWhenTold = view.frame().height();
  }
  void growingTextViewDidChangeHeight(KRGrowingTextView&, double height) override { didHeights.push_back(height); }
  void growingTextViewDidChange(KRGrowingTextView&) override { ++changes; }
  bool growingTextViewShouldReturn(KRGrowingTextView&) override { return acceptReturn; }
  std::vector<double> willHeights, didHeights;
  double frameHeightWhenTold = 0;
  int changes = 0;
  bool acceptReturn = true;
};

class KRGrowingTextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = ui::Window::make();
    window->makeKeyAndVisible();
    view = KRGrowingTextView::make(ui::Rect(10, 10, 200, 35));
    view->setFont(ui::Font::systemFont(15));
    view->setMinHeight(35);
    view->setMaxHeight(120);
    // Attached after the font and the bounds, so refits made during setup are not recorded and the
    // lists start empty.
    view->setDelegate(delegate);
    window->addSubview(view);
  }
  // Lines typed as a person types them, one return key between them.
  void typeLines(int lines) {
    view->becomeFirstResponder();
    for (int i = 0; i < lines; ++i) {
      // Returns go between lines only, so a later call continues on the line where the last one
      // ended.
      if (i) driver.pressReturn();
      driver.typeText("line");
    }
  }

  base::test::TaskEnvironment env;
  // Built from env, so it must stay declared after it: members are initialised in declaration
  // order.
  uitest::UIDriver driver{env};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<KRGrowingTextView> view;
  // The view holds its delegate weakly, so the fixture has to keep it alive.
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(KRGrowingTextViewTest, GrowsWithTheTextBetweenItsBoundsAndTellsTheNewHeightFirst) {
  typeLines(1);
  EXPECT_DOUBLE_EQ(view->frame().height(), 35) << "one line fits the minimum";
  EXPECT_TRUE(delegate->willHeights.empty());

  // The first word joins the existing line, giving "lineline", "line", "line": three lines in all.
  typeLines(3);
  ASSERT_FALSE(delegate->willHeights.empty());
  const double grown = view->frame().height();
  EXPECT_GT(grown, 35);
  EXPECT_DOUBLE_EQ(delegate->willHeights.back(), grown);
  EXPECT_DOUBLE_EQ(delegate->didHeights.back(), grown);
  EXPECT_LT(delegate->frameHeightWhenTold, grown) << "told before the frame changes";
  EXPECT_EQ(view->internalTextView()->frame().height(), grown);
  EXPECT_FALSE(view->internalTextView()->isScrollEnabled());

  typeLines(20);
  EXPECT_DOUBLE_EQ(view->frame().height(), 120) << "stops at the maximum";
  EXPECT_TRUE(view->internalTextView()->isScrollEnabled()) << "scrolls once at the maximum";

  // Deleting everything brings it back to the minimum.
  view->setText("");
  EXPECT_DOUBLE_EQ(view->frame().height(), 35);
  // Shrinking is announced like growing, with the minimum as the last height told.
  EXPECT_DOUBLE_EQ(delegate->willHeights.back(), 35);
  EXPECT_FALSE(view->internalTextView()->isScrollEnabled());
}

TEST_F(KRGrowingTextViewTest, TextFromCodeAndInsertedExpressionsRefitToo) {
  // Goes to the inner text view, not through setText, and must still refit and count as one
  // change.
  utils::KRUIUtils::insertText("a\nb\nc\nd", view->internalTextView());
  EXPECT_GT(view->frame().height(), 35);
  EXPECT_EQ(delegate->changes, 1);
  const int told = static_cast<int>(delegate->willHeights.size());
  // The same text again needs the same height, so the change count rises while the list of heights
  // does not.
  view->setText("a\nb\nc\nd");
  EXPECT_EQ(static_cast<int>(delegate->willHeights.size()), told) << "same height: nothing to tell";
  EXPECT_EQ(delegate->changes, 2);
}

TEST_F(KRGrowingTextViewTest, LineBoundsFollowTheFont) {
  // A comment bar: one to three lines.
  view->setMinNumberOfLines(1);
  view->setMaxNumberOfLines(3);
  const double line = ui::TextLayout::lineHeight(view->internalTextView()->font());
  // The inset counts twice, for top and bottom, whatever the number of lines; one point is left
  // for rounding.
  EXPECT_NEAR(view->minHeight(), line + 2 * ui::TextView::kTextInset, 1);
  EXPECT_NEAR(view->maxHeight(), 3 * line + 2 * ui::TextView::kTextInset, 1);
  EXPECT_DOUBLE_EQ(view->frame().height(), view->minHeight());
  typeLines(6);
  EXPECT_DOUBLE_EQ(view->frame().height(), view->maxHeight());
}

TEST_F(KRGrowingTextViewTest, TheDelegateMayRefuseTheReturnKey) {
  delegate->acceptReturn = false;
  typeLines(3);
  // Both returns are refused but the typed words are kept, so the text stays on one line and the
  // height at the minimum.
  EXPECT_EQ(view->text(), "linelineline");
  EXPECT_DOUBLE_EQ(view->frame().height(), 35);
}

}  // namespace kr_growing_text_view_test
}  // namespace parlix
