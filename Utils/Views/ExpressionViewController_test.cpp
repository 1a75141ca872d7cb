// The expression picker and the emoji keyboard, driven as a finger uses them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"
#include "platform/ui/Event.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace expression_view_controller_test {

// One recorder serves both panels' tests: choices from either interface land in `chosen` in order,
// while `deletes` counts only the picker's delete key. The emoji keyboard reports its delete key
// as a word through `selectedFacialView`, so that one shows up in `chosen`.
struct Recorder : ExpressionViewControllerDelegate, IEmoJiViewDelegate {
  void selectExpressionText(const std::string& text) override { chosen.push_back(text); }
  void deleteBtnClick() override { ++deletes; }
  void selectedFacialView(const std::string& text) override { chosen.push_back(text); }
  std::vector<std::string> chosen;
  int deletes = 0;
};

ui::Point shift(ui::Point p, double dx, double dy) { return {p.x + dx, p.y + dy}; }

// Takes only the page's direct subviews and keeps their order; a later test relies on that order
// to get the delete key with `back()`.
std::vector<std::shared_ptr<ui::Button>> buttonsOf(const ui::View& page) {
  std::vector<std::shared_ptr<ui::Button>> out;
  for (const auto& v : page.subviews())
    if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) out.push_back(b);
  return out;
}

class PanelScreen : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    root = std::make_shared<ui::ViewController>();
    showInNavigation(root);
    // The fixture must hold the recorder itself, because the picker keeps its delegate only as a
    // weak pointer.
    recorder = std::make_shared<Recorder>();
  }
  // The centre of a view on the screen.
  ui::Point centre(const ui::View& v) { return uitest::UIDriver::screenCenterOf(v); }

  ui::ViewControllerPtr root;
  std::shared_ptr<Recorder> recorder;
};

class ExpressionViewControllerTest : public PanelScreen {
 protected:
  void SetUp() override {
    PanelScreen::SetUp();
    picker = std::make_shared<ExpressionViewController>(ui::Size{320, 216});
    picker->setDelegate(recorder);
    root->addChildViewController(picker);
    picker->view()->setFrame({0, root->view()->bounds().height() - 216, 320, 216});
    root->view()->addSubview(picker->view());
    driver.settle();
  }
  std::shared_ptr<ui::View> page(int p) { return picker->scrollView->subviews().at(p); }
  // Finds a button by the centre of its grid cell, with cells of 42 points starting at (13, 20).
  // Cell (1, 3) is probed at x = 13 + 126 + 21 = 160 and y = 20 + 42 + 21 = 83. A cell without a
  // button gives null, and row 2, column 6 gives the delete key.
  std::shared_ptr<ui::Button> cell(int p, int r, int c) {
    for (const auto& b : buttonsOf(*page(p))) {
      const ui::Rect f = b->frame();
      if (f.contains(ui::Point{13 + 42.0 * c + 21, 20 + 42.0 * r + 21})) return b;
    }
    return nullptr;
  }
  void showPage(int p) {
    picker->scrollView->setContentOffset({320.0 * p, 0});
    driver.settle();
  }

  std::shared_ptr<ExpressionViewController> picker;
};

TEST_F(ExpressionViewControllerTest, PagesHoldTheirIndexesWithLoadedPicturesAndADeleteKeyEach) {
  ASSERT_EQ(picker->scrollView->subviews().size(), 6u);
  EXPECT_EQ(picker->pageControl->numberOfPages(), 6);
  EXPECT_EQ(picker->scrollView->contentSize().width, 6 * 320.0);
  for (int p = 0; p < 6; ++p) {
    SCOPED_TRACE(p);
    auto buttons = buttonsOf(*page(p));
    // Five full pages hold 20 expressions and the delete key. The last page holds the remaining
    // 115 - 100 = 15 and its delete key, which makes 16.
    ASSERT_EQ(buttons.size(), p < 5 ? 21u : 16u);
    int deleteKeys = 0;
    for (const auto& b : buttons) {
      // Tag 0 marks the delete key, since expression tags start at 1. It is also the one button
      // here that takes touches itself; the expressions leave theirs to the page's recognisers.
      if (b->tag() == 0) {
        ++deleteKeys;
        EXPECT_EQ(b->frame(), ui::Rect(264, 104, 42, 42));
        EXPECT_TRUE(b->isUserInteractionEnabled());
        continue;
      }
      EXPECT_GE(b->tag(), 1 + 20 * p);
      EXPECT_LE(b->tag(), std::min(20 * p + 20, 115));
      // The generated picture is there: a button without one is disabled.
      EXPECT_TRUE(b->isEnabled()) << b->tag();
      EXPECT_FALSE(b->isUserInteractionEnabled());
    }
    EXPECT_EQ(deleteKeys, 1);
  }
  // Each page advances the index by 20, not 21, because the delete key uses up a cell: 1 + 20 * 1
  // + 7 * 1 + 3 = 31. The last expression is 1 + 20 * 5 + 7 * 2 + 0 = 115, so the cell to its
  // right is empty.
  EXPECT_EQ(cell(1, 1, 3)->tag(), 31);
  EXPECT_EQ(cell(5, 2, 0)->tag(), 115);
  EXPECT_EQ(cell(5, 2, 1), nullptr);
  EXPECT_EQ(ExpressionViewController::indexAt(1, 1, 3), 31);
  auto picture = ui::Image::named("expression/Expression31_60@2x.png");
  ASSERT_TRUE(picture);
  EXPECT_GT(picture->size().width, 0);
  screenshot("expression_picker");
}

TEST_F(ExpressionViewControllerTest, TapsChooseTheExpressionUnderTheFingerAndTheDeleteKeyOnlyDeletes) {
  showPage(1);
  auto fendou = cell(1, 1, 3);
  driver.tapAt(centre(*fendou));
  EXPECT_THAT(recorder->chosen, ::testing::ElementsAre("[奋斗]"));
  EXPECT_EQ(recorder->deletes, 0);
  // The preview stays 0.1 s after the choice.
  EXPECT_TRUE(picker->preExpContainerView->superview());
  env.advance(0.1);
  EXPECT_FALSE(picker->preExpContainerView->superview());
  EXPECT_FALSE(fendou->isHighlighted());

  // The delete key is the last button in the page's subviews; the tag check guards that assumption
  // before the key is used.
  auto del = buttonsOf(*page(1)).back();
  ASSERT_EQ(del->tag(), 0);
  // The lookup must skip the delete key even at its exact centre, otherwise a tap there could be
  // taken for an expression as well as a deletion.
  EXPECT_EQ(picker->buttonInView(*page(1), del->center()), nullptr);
  driver.tapAt(centre(*del));
  EXPECT_EQ(recorder->deletes, 1);
  EXPECT_EQ(recorder->chosen.size(), 1u);

  // Empty space on the last page: nothing chosen, no preview.
  showPage(5);
  // 84 points are two cells, so the tap lands in row 2, column 2 of the last page, past expression
  // 115.
  driver.tapAt(shift(centre(*cell(5, 2, 0)), 84, 0));
  EXPECT_EQ(recorder->chosen.size(), 1u);
  EXPECT_FALSE(picker->preExpContainerView->superview());

  // Without a delegate a choice goes nowhere.
  picker->setDelegate({});
  driver.tapAt(centre(*cell(5, 0, 0)));
  EXPECT_EQ(recorder->chosen.size(), 1u);
}

TEST_F(ExpressionViewControllerTest, ALongPressSlidingBetweenExpressionsMovesThePreview) {
  auto first = cell(0, 0, 0);
  auto below = cell(0, 1, 0);
  auto touch = driver.touchDown(centre(*first));
  // Holding for 0.35 s exceeds the press duration of 0.3 s, so the long press begins without the
  // finger having moved.
  driver.touchMove(touch, centre(*first), 0.35);
  ASSERT_TRUE(picker->preExpContainerView->superview());
  const ui::Rect shown = picker->preExpContainerView->frame();
  const ui::Rect at = first->convertRect(first->bounds(), picker->view().get());
  // The preview is centred horizontally on the button, and its bottom edge lies a third of the
  // button's height below the button's top, so the two overlap slightly.
  EXPECT_DOUBLE_EQ(shown.x(), at.x() - (shown.width() - at.width()) / 2);
  EXPECT_DOUBLE_EQ(shown.y(), at.y() - shown.height() + at.height() / 3);
  EXPECT_EQ(picker->preExpImageView->image()->name(), "expression/Expression01_60@2x.png");
  EXPECT_TRUE(first->isHighlighted());
  EXPECT_TRUE(recorder->chosen.empty());

  // Six moves of 7 points add up to 42, exactly one row down, so the finger goes from index 1 to
  // index 1 + 7 = 8 in small steps, as a slide would.
  for (int i = 1; i <= 6; ++i) driver.touchMove(touch, shift(centre(*first), 0, 7.0 * i));
  EXPECT_EQ(picker->preExpImageView->image()->name(), "expression/Expression08_60@2x.png");
  EXPECT_FALSE(first->isHighlighted());
  EXPECT_TRUE(below->isHighlighted());
  screenshot("expression_picker_preview");
  driver.touchUp(touch, centre(*below));
  EXPECT_THAT(recorder->chosen, ::testing::ElementsAre(*utils::KRUIUtils::getExpressionMeansByIndex(8)));

  // Lifted over empty space: the preview goes, nothing is chosen.
  showPage(5);
  auto last = cell(5, 2, 0);
  touch = driver.touchDown(centre(*last));
  driver.touchMove(touch, centre(*last), 0.35);
  ASSERT_TRUE(picker->preExpContainerView->superview());
  // The last row's centre is at y = 125, so 42 points further down is 167, below the grid's lower
  // edge at 146 but still inside the 216-point panel.
  for (int i = 1; i <= 6; ++i) driver.touchMove(touch, shift(centre(*last), 0, 7.0 * i));
  driver.touchUp(touch, shift(centre(*last), 0, 42));
  EXPECT_FALSE(picker->preExpContainerView->superview());
  EXPECT_EQ(recorder->chosen.size(), 1u);
}

TEST_F(ExpressionViewControllerTest, HalfAPageScrolledTurnsThePickersPageAndThePageControlScrolls) {
  struct Case {
    double offset;
    int page;
  };
  // The page turns once half of the next one is in view: 159 / 320 is just under a half and stays
  // on page 0, 160 reaches it. In the same way 480 is one and a half pages and gives page 2.
  for (const Case& c : {Case{0, 0}, Case{159, 0}, Case{160, 1}, Case{479, 1}, Case{480, 2}, Case{1600, 5}}) {
    SCOPED_TRACE(c.offset);
    picker->scrollView->setContentOffset({c.offset, 0});
    EXPECT_EQ(picker->pageControl->currentPage(), c.page);
  }
  picker->scrollView->setContentOffset({0, 0});
  // A tap right of the page control's centre steps one page forward, and the scroll view must
  // follow to 1 * 320.
  driver.tapAt(shift(centre(*picker->pageControl), 40, 0));
  EXPECT_EQ(picker->pageControl->currentPage(), 1);
  EXPECT_EQ(picker->scrollView->contentOffset().x, 320);
}

class EmoJiViewTest : public PanelScreen {
 protected:
  void SetUp() override {
    PanelScreen::SetUp();
    keyboard = EmoJiView::make({0, root->view()->bounds().height() - 216, 320, 216});
    keyboard->setEmojiDelegate(recorder);
    root->view()->addSubview(keyboard);
    driver.settle();
  }
  // Gives null both when no view has the tag and when the view found is not a button.
  std::shared_ptr<ui::Button> button(int tag) {
    return std::dynamic_pointer_cast<ui::Button>(keyboard->viewWithTag(tag));
  }
  std::shared_ptr<EmoJiView> keyboard;
};

TEST_F(EmoJiViewTest, TheTableRunsFromTheFirstToTheLastEmojiWithLegacyCodesAlongside) {
  const auto& table = EmoJiView::table();
  ASSERT_EQ(table.size(), 160u);
  EXPECT_EQ(table.front().first, "\U0001F604");
  EXPECT_EQ(table.front().second, "\uE415");
  EXPECT_EQ(table[38].first, "\u2755");
  EXPECT_EQ(table.back().first, "\u274C");
  EXPECT_EQ(table.back().second, "\uE333");
  ASSERT_EQ(keyboard->emojis5().size(), 160u);
  EXPECT_EQ(keyboard->emojis5()[159], "\u274C");
  // 160 emojis over 8 pages make 20 a page, and button tags run from 2110 by table index, so the
  // last one is 2110 + 159 = 2269.
  ASSERT_EQ(keyboard->scrollView()->subviews().size(), 8u);
  ASSERT_TRUE(button(2110));
  EXPECT_EQ(button(2110)->frame(), ui::Rect(11, 9, 33, 43));
  ASSERT_TRUE(button(2269));
  EXPECT_EQ(button(2269)->superview(), keyboard->scrollView()->subviews()[7]);
  // Index 159 is the 20th on its page. With seven columns, 19 = 2 * 7 + 5, which puts it in column
  // 5 (44 points apart) and row 2 (43 points apart, hence 86).
  EXPECT_EQ(button(2269)->frame(), ui::Rect(11 + 44 * 5, 9 + 86, 33, 43));
  EXPECT_EQ(keyboard->pageControl()->frame(), ui::Rect(85, 186, 150, 30));
  screenshot("emoji_keyboard");
}

TEST_F(EmoJiViewTest, TapsHandTheEmojiOrTheDeleteWord) {
  ASSERT_TRUE(driver.tap(button(2110)));
  auto del = button(EmoJiView::kDeleteTag);
  ASSERT_TRUE(del);
  EXPECT_EQ(del->frame(), ui::Rect(277, 105, 31, 26));
  ASSERT_TRUE(driver.tap(del));
  EXPECT_THAT(recorder->chosen, ::testing::ElementsAre("\U0001F604", "删除"));
  // The press highlight goes 0.1 s after a choice.
  env.advance(0.1);
  // After a choice the highlight leaves the view tree altogether, whereas dragging off an emoji
  // merely hides it.
  EXPECT_FALSE(keyboard->viewWithTag(EmoJiView::kHighlightTag));

  keyboard->scrollView()->setContentOffset({320 * 7, 0});
  driver.settle();
  ASSERT_TRUE(driver.tap(button(2269)));
  EXPECT_EQ(recorder->chosen.back(), "\u274C");
}

TEST_F(EmoJiViewTest, DraggingOffAnEmojiHidesTheHighlightAndLiftingOutsideChoosesNothing) {
  auto b = button(2111);
  const ui::Point c = centre(*b);
  auto touch = driver.touchDown(c);
  auto mark = keyboard->viewWithTag(EmoJiView::kHighlightTag);
  ASSERT_TRUE(mark);
  EXPECT_FALSE(mark->isHidden());
  EXPECT_EQ(mark->frame(), ui::Rect(b->frame().x(), b->frame().y() + 6, 32, 30));
  // Straight down, so that the paged scroll view keeps still.
  for (int i = 1; i <= 10; ++i) driver.touchMove(touch, shift(c, 0, 12.0 * i));
  EXPECT_TRUE(mark->isHidden());
  for (int i = 9; i >= 0; --i) driver.touchMove(touch, shift(c, 0, 12.0 * i));
  EXPECT_FALSE(mark->isHidden());
  for (int i = 1; i <= 10; ++i) driver.touchMove(touch, shift(c, 0, 12.0 * i));
  driver.touchUp(touch, shift(c, 0, 120));
  EXPECT_TRUE(recorder->chosen.empty());
}

TEST_F(EmoJiViewTest, OnlyAWholePageScrolledTurnsTheKeyboardsPage) {
  struct Case {
    double offset;
    int page;
  };
  // Unlike the picker, the keyboard rounds the offset down: 319 is still page 0 and 639 still page
  // 1, and page 7 needs the full 7 * 320 = 2240.
  for (const Case& c : {Case{0, 0}, Case{160, 0}, Case{319, 0}, Case{320, 1}, Case{639, 1}, Case{2240, 7}}) {
    SCOPED_TRACE(c.offset);
    keyboard->scrollView()->setContentOffset({c.offset, 0});
    EXPECT_EQ(keyboard->pageControl()->currentPage(), c.page);
  }
  keyboard->scrollView()->setContentOffset({0, 0});
  driver.tapAt(shift(centre(*keyboard->pageControl()), 40, 0));
  EXPECT_EQ(keyboard->pageControl()->currentPage(), 1);
  EXPECT_EQ(keyboard->scrollView()->contentOffset().x, 320);
}

}  // namespace expression_view_controller_test
}  // namespace parlix
