// The carousel on mock time: rolling, wrap-around, dragging, taps; and the
// page dots.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/KRPageControl.h"
#include "Utils/KRPageScrollView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"

namespace parlix {
namespace kr_page_scroll_view_test {

using ::testing::ElementsAre;

// Serves as data source and delegate in one object. The carousel holds both only weakly, so the
// fixture's source member is what keeps them alive during a test.
class Pages : public KRPageScrollViewDatasource, public KRPageScrollViewDelegate {
 public:
  int count = 3;
  // Counts the views built, which shows how often the carousel rebuilt its slots.
  int made = 0;
  std::vector<int> clicked;
  int numberOfPages() override { return count; }
  std::shared_ptr<ui::View> cellForItemAtIndex(int index) override {
    ++made;
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, 320, 150));
    label->setText("page " + std::to_string(index));
    // The carousel puts its tap button inside this label, so the label itself has to let touches
    // through.
    label->setUserInteractionEnabled(true);
    return label;
  }
  void didClickPage(KRPageScrollView&, int index) override { clicked.push_back(index); }
};

class KRPageScrollViewTest : public test::UtilsViewTest {
 protected:
  // The page count is set before setDataource, because that call reloads at once and numberOfPages
  // is read only on a reload.
  std::shared_ptr<KRPageScrollView> carousel(int pages) {
    source->count = pages;
    auto view = KRPageScrollView::make(ui::Rect(0, 64, 320, 150));
    root->addSubview(view);
    view->pageDelegate = source;
    view->setDataource(source);
    return view;
  }
  // Lists the slots from left to right by their text. The cast holds because Pages builds nothing
  // but labels.
  static std::vector<std::string> shown(const KRPageScrollView& view) {
    std::vector<std::string> out;
    for (auto& v : view.curViews()) out.push_back(std::static_pointer_cast<ui::Label>(v)->text());
    return out;
  }
  std::shared_ptr<Pages> source = std::make_shared<Pages>();
};

TEST_F(KRPageScrollViewTest, RollsEveryThreeSecondsAndWrapsAround) {
  auto view = carousel(3);
  // Index 0 of 3 has page 2 on its left through the wrap-around, and the offset of one width, 320,
  // shows the middle slot.
  EXPECT_THAT(shown(*view), ElementsAre("page 2", "page 0", "page 1"));
  EXPECT_EQ(view->scrollView()->contentOffset().x, 320);
  EXPECT_EQ(view->scrollView()->contentSize(), (ui::Size{960, 150}));
  for (auto& v : view->curViews()) EXPECT_EQ(v->superview(), view->scrollView());
  // The third slot starts at two page widths, 2 * 320.
  EXPECT_EQ(view->curViews()[2]->frame().x(), 640);

  std::vector<int> indexes;
  for (int i = 0; i < 4; ++i) {
    // Stopping at 2.9 s proves that the page does not turn early; the last 0.1 s completes the 3 s
    // interval.
    env.advance(2.9);
    EXPECT_EQ(view->currentIndex(), indexes.empty() ? 0 : indexes.back());
    env.advance(0.1);
    indexes.push_back(view->currentIndex());
    // The new page slides in from the right and rests in the middle.
    EXPECT_EQ(view->scrollView()->contentOffset().x, 320);
    EXPECT_EQ(view->pageControl()->currentPage(), view->currentIndex());
  }
  // The third roll goes from 2 to 0, and the fourth ends on 1 with pages 0, 1 and 2 in the slots.
  EXPECT_THAT(indexes, ElementsAre(1, 2, 0, 1));
  EXPECT_THAT(shown(*view), ElementsAre("page 0", "page 1", "page 2"));
}

TEST_F(KRPageScrollViewTest, OnePageFillsEverySlotAndStillRolls) {
  auto view = carousel(1);
  EXPECT_THAT(shown(*view), ElementsAre("page 0", "page 0", "page 0"));
  int made = source->made;
  env.advance(3);
  // A roll rebuilds all three slots even though the index stays 0, since 0 + 1 equals the page
  // count and wraps.
  EXPECT_EQ(source->made, made + 3);
  EXPECT_EQ(view->currentIndex(), 0);
  EXPECT_TRUE(view->isRolling());

  // No pages: nothing is built and nothing rolls.
  auto none = carousel(0);
  // The zero count makes reloadData return before it builds slots or starts a timer.
  EXPECT_TRUE(none->curViews().empty());
  EXPECT_FALSE(none->isRolling());
}

TEST_F(KRPageScrollViewTest, ADragStopsTheRollUntilTheContentSettles) {
  auto view = carousel(3);
  auto scroll = view->scrollView();
  scroll->beginDragging();
  EXPECT_FALSE(view->isRolling());
  env.advance(10);
  EXPECT_EQ(view->currentIndex(), 0);
  // Moving 60 of 320 points keeps the offset strictly between 0 and 640, so scrollViewDidScroll
  // leaves the index alone.
  scroll->dragBy({-60, 0});  // not far enough to turn the page
  scroll->endDragging();
  env.advance(3);
  EXPECT_EQ(view->currentIndex(), 0);
  // The deceleration ended half a second after the release: the roll is back.
  EXPECT_TRUE(view->isRolling());
  // The timer restarted 0.5 s after the release, so it fires 3.5 s after it: the 3 s above plus
  // this half second.
  env.advance(0.5);
  EXPECT_EQ(view->currentIndex(), 1);
}

TEST_F(KRPageScrollViewTest, DraggingAPageOverTurnsItBothWays) {
  auto view = carousel(3);
  // The centre of the carousel, whose frame starts at y 64 and is 150 high.
  ui::Point middle{160, 64 + 75};
  driver.drag(middle, {middle.x - 250, middle.y}, 5, 0.02);
  EXPECT_EQ(view->currentIndex(), 1);
  EXPECT_THAT(shown(*view), ElementsAre("page 0", "page 1", "page 2"));
  EXPECT_EQ(view->scrollView()->contentOffset().x, 320);
  // Two drags to the right go from 1 to 0 and then wrap to 2.
  driver.drag(middle, {middle.x + 250, middle.y}, 5, 0.02);
  driver.drag(middle, {middle.x + 250, middle.y}, 5, 0.02);
  EXPECT_EQ(view->currentIndex(), 2);
  EXPECT_EQ(view->pageControl()->currentPage(), 2);
}

TEST_F(KRPageScrollViewTest, TappingAPageTellsTheDelegateItsIndex) {
  auto view = carousel(3);
  env.advance(3);
  // After one roll the middle slot shows page 1, and the button covering it reports currentIndex_.
  ASSERT_TRUE(driver.tap(view->curViews()[1]));
  EXPECT_THAT(source->clicked, ElementsAre(1));
}

TEST(KRPageControlTest, DotsSitAtTheRightAndShowTheCurrentPage) {
  auto dots = std::make_shared<KRPageControl>(ui::Rect(0, 0, 320, 30));
  dots->setNumberOfPages(3);
  std::vector<double> xs;
  for (auto& d : dots->pageImageViews()) {
    xs.push_back(d->frame().x());
    EXPECT_EQ(d->frame().y(), 7.5);
    EXPECT_EQ(d->frame().size, (ui::Size{15, 15}));
  }
  // Dots are 25 apart and end 15 short of the right edge: 320 - 3 * 25 - 15 = 230 for the first
  // one.
  EXPECT_THAT(xs, ElementsAre(230, 255, 280));
  auto names = [&] {
    std::vector<std::string> out;
    for (auto& d : dots->pageImageViews()) out.push_back(d->image()->name());
    return out;
  };
  EXPECT_THAT(names(), ElementsAre("s_choose_hover_bg.png", "s_choose_bg.png", "s_choose_bg.png"));
  dots->setCurrentPage(2);
  EXPECT_THAT(names(), ElementsAre("s_choose_bg.png", "s_choose_bg.png", "s_choose_hover_bg.png"));
  dots->setNumberOfPages(5);
  // A new page count puts the current page back from 2 to 0.
  EXPECT_EQ(dots->currentPage(), 0);
  EXPECT_EQ(dots->pageImageViews().front()->frame().x(), 320 - 125 - 15);
  dots->setNumberOfPages(0);
  EXPECT_TRUE(dots->subviews().empty());
}

}  // namespace
}  // namespace parlix
