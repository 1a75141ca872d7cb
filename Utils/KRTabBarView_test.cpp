// The main tab bar and its badges, driven by touches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/KRBadgeView.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace parlix {
namespace kr_tab_bar_view_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Notes each report as the tab's index, with " code" added if the bar's simulateSelected() holds
// during the callback. The flag has to be read here, since it is false again once selectIndex()
// has returned.
class Recorder : public KRTabBarDelegate {
 public:
  std::vector<std::string> calls;
  void tabBarDidSelectTabAtIndex(KRTabBarView& bar, unsigned index) override {
    calls.push_back(std::to_string(index) + (bar.simulateSelected() ? " code" : ""));
  }
};

class KRTabBarViewTest : public test::UtilsViewTest {
 protected:
  // The delegate is set before the items so that the selection made while the bar fills gets
  // recorded. Bars built in one test share the same recorder, so their calls add up in one list.
  std::shared_ptr<KRTabBarView> bar(double width, int count) {
    auto b = std::make_shared<KRTabBarView>(ui::Rect(0, 519, width, 49));
    b->delegate = recorder;
    root->addSubview(b);
    std::vector<std::shared_ptr<KRTabBarItemView>> items;
    for (int i = 0; i < count; ++i) items.push_back(KRTabBarItemView::loadFromInterface());
    b->setItems(items);
    b->layoutIfNeeded();
    return b;
  }
  // One entry per item in tab order, so a comparison also catches a second tab left selected.
  std::vector<bool> selection(const KRTabBarView& b) {
    std::vector<bool> out;
    for (auto& item : b.items()) out.push_back(item->selected());
    return out;
  }
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(KRTabBarViewTest, ItemsShareTheWidthAndTheLastTakesTheRemainder) {
  struct Case {
    double width;
    int count;
    std::vector<double> widths;
  };
  // Widths are whole points and the last item takes what is left: 320 over 3 gives 106, 106 and
  // 320 - 212 = 108; 321 over 2 gives 160 and 161.
  const Case cases[] = {
      {320, 5, {64, 64, 64, 64, 64}},
      {320, 3, {106, 106, 108}},
      {321, 2, {160, 161}},
  };
  for (const Case& c : cases) {
    auto b = bar(c.width, c.count);
    std::vector<double> widths;
    // Runs along the right edges, so an item must start exactly where the one before it ends,
    // without gap or overlap.
    double x = 0;
    for (auto& item : b->items()) {
      EXPECT_EQ(item->frame().x(), x);
      EXPECT_EQ(item->frame().height(), 49);
      widths.push_back(item->frame().width());
      x += item->frame().width();
    }
    EXPECT_EQ(widths, c.widths);
    // Bars would otherwise pile up in the same root from one case to the next.
    b->removeFromSuperview();
  }
}

TEST_F(KRTabBarViewTest, TouchingSelectsAndTouchingTheSelectedTabNotifiesAgain) {
  auto b = bar(320, 5);
  // No touch has happened yet: filling the bar selects the first tab and reports it.
  EXPECT_THAT(recorder->calls, ElementsAre("0"));
  EXPECT_THAT(selection(*b), ElementsAre(true, false, false, false, false));

  ASSERT_TRUE(driver.tap(b->items()[2]->itemBtn));
  // The tab is already selected here; the second "2" below shows that the touch is still reported.
  ASSERT_TRUE(driver.tap(b->items()[2]->itemBtn));
  EXPECT_THAT(recorder->calls, ElementsAre("0", "2", "2"));
  EXPECT_THAT(selection(*b), ElementsAre(false, false, true, false, false));
  EXPECT_EQ(b->selectedTabBarItem(), b->items()[2]);
  // The selection shows on the background and the icon too.
  EXPECT_TRUE(b->items()[2]->bkImageView->isHighlighted());
  EXPECT_TRUE(b->items()[2]->itemIconImageView->isHighlighted());
  // The tab selected at the start has to lose its highlight again, not just its selected flag.
  EXPECT_FALSE(b->items()[0]->bkImageView->isHighlighted());

  // From code: the same notification, marked as simulated only meanwhile.
  b->selectIndex(2);
  // Together with the call before it this covers both cases: index 2 was already selected and is
  // reported again, index 4 is a real change.
  b->selectIndex(4);
  EXPECT_FALSE(b->simulateSelected());
  EXPECT_THAT(recorder->calls, ElementsAre("0", "2", "2", "2 code", "4 code"));
  EXPECT_THAT(selection(*b), ElementsAre(false, false, false, false, true));
}

TEST_F(KRTabBarViewTest, InitialIndexAndReplacingTheItems) {
  auto b = std::make_shared<KRTabBarView>(ui::Rect(0, 519, 320, 49));
  b->delegate = recorder;
  // Set before the items arrive, because the first selection happens while they are put in place;
  // the report is then "1" without a "0" before it.
  b->initialIndex = 1;
  root->addSubview(b);
  std::vector<std::shared_ptr<KRTabBarItemView>> items = {KRTabBarItemView::loadFromInterface(),
                                                          KRTabBarItemView::loadFromInterface()};
  b->setItems(items);
  b->layoutIfNeeded();
  EXPECT_THAT(recorder->calls, ElementsAre("1"));
  EXPECT_THAT(selection(*b), ElementsAre(false, true));

  // Emptied so that the check below sees just what replacing the items reports.
  recorder->calls.clear();
  b->setItems({});
  b->layoutIfNeeded();
  EXPECT_THAT(recorder->calls, IsEmpty());
  // The local vector still owns both items, so they can be asked for their superview after the bar
  // has let go of them.
  EXPECT_EQ(items[0]->superview(), nullptr);
  EXPECT_EQ(items[1]->superview(), nullptr);
  EXPECT_EQ(b->selectedTabBarItem(), nullptr);
}

class KRBadgeViewTest : public test::UtilsViewTest {};

// Measures with the 13-point system font, so the expected widths follow the platform's text
// measuring instead of fixed numbers.
double textWidth(const std::string& text) {
  return ui::TextLayout::sizeWithFont(text, ui::Font::systemFont(13)).width;
}

TEST_F(KRBadgeViewTest, WidthGrowsToTheLeftWithTheNumber) {
  struct Case {
    int number;
    std::string text;
    double minimum;
  };
  // One character needs at least 20 points, longer texts at least 24. 99 is the last number shown
  // as it is; 100 and 4321 both read "99+".
  const Case cases[] = {
      {5, "5", 20}, {9, "9", 20}, {10, "10", 24}, {12, "12", 24}, {99, "99", 24}, {100, "99+", 24}, {4321, "99+", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    auto badge = std::make_shared<KRBadgeView>(ui::Rect(280, 10, 20, 18));
    root->addSubview(badge);
    badge->setUnreadNum(c.number);
    double w = textWidth(c.text);
    // The text gets 9 points of room unless the minimum is larger. A text 12 points wide would ask
    // for 21, so the two-character minimum of 24 wins.
    double expected = std::max(w + 9, c.minimum);
    EXPECT_EQ(badge->text(), c.text);
    EXPECT_EQ(badge->label()->text(), c.text);
    // The badge starts at x 280 with width 20, so its right edge is 300. That edge stays put and
    // growth moves the left one: a width of 24 puts x at 276.
    EXPECT_EQ(badge->frame(), ui::Rect(300 - expected, 10, expected, 18));
    // The label is as wide as its text and centred, leaving half of the spare width on either
    // side.
    EXPECT_EQ(badge->label()->frame(), ui::Rect((expected - w) / 2, 0, w, 18));
    EXPECT_EQ(badge->imageView()->frame().size, (ui::Size{expected, 18}));
  }
  // Single digits are round: the minimum wins over the text.
  auto five = std::make_shared<KRBadgeView>(ui::Rect(0, 0, 20, 18));
  five->setUnreadNum(5);
  EXPECT_EQ(five->frame().width(), 20);
}

TEST_F(KRBadgeViewTest, TheSameNumberTwiceTouchesNothingButTextAlwaysDoes) {
  auto badge = std::make_shared<KRBadgeView>(ui::Rect(280, 10, 20, 18));
  badge->setUnreadNum(12);
  // A frame and, below, a label text that showing 12 would not produce, so any new layout by the
  // repeated number would be visible.
  ui::Rect placed(100, 50, 40, 18);
  badge->setFrame(placed);
  badge->label()->setText("x");
  badge->setUnreadNum(12);
  EXPECT_EQ(badge->frame(), placed);
  EXPECT_EQ(badge->label()->text(), "x");

  // Setting the text doesn't compare with the current one: the label is written and the badge
  // sized again. The right edge stays at 100 + 40 = 140 while the width drops from 40 to 24.
  badge->setText("12");
  EXPECT_EQ(badge->label()->text(), "12");
  EXPECT_EQ(badge->frame().x() + badge->frame().width(), 140);
  EXPECT_EQ(badge->frame().width(), 24);

  // A plain text (the "new" mark) sizes the same way.
  badge->setText("new");
  EXPECT_EQ(badge->frame().width(), std::max(textWidth("new") + 9, 24.0));
  badge->updateBadgeViewImage("");
  EXPECT_EQ(badge->imageView()->image()->name(), "s_n_round_red");
}

}  // namespace
}  // namespace parlix
