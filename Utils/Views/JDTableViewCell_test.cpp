// The swipeable row inside a table with a section index, used as a person
// would: opened, closed, its buttons tapped, and selected by tapping and
// pressing; plus the widths and the drag-end decisions as tables of cases.

#include "Utils/Views/JDTableViewCell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/Controllers/test/ShellScreenTest.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/test/TouchSynthesizer.h"
#include "testing/ui/ScrollDriver.h"

namespace parlix::test {
namespace jd_table_view_cell_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The test's row type. It adds one label to the swipeable cell, created by the list when the cell
// is made and kept when the cell is reused.
class ConversationCell : public JDTableViewCell {
 public:
  // The identifier has to match the one the list dequeues with. With a different string no cell
  // would be handed on between rows, and the reload tests depend on that happening.
  ConversationCell() : JDTableViewCell(ui::TableViewCellStyle::Default, "conversation") {}
  std::string className() const override { return "ConversationCell"; }
  std::shared_ptr<ui::Label> name;
};

// One object acts as data source, table delegate and swipe delegate. Its callbacks append short
// strings to the same log, so a test can compare the exact order of selections, button taps and
// state changes across these roles.
class ConversationList : public ui::ViewController,
                         public ui::TableViewDataSource,
                         public ui::TableViewDelegate,
                         public JDTableViewCellDelegate {
 public:
  void viewDidLoad() override {
    table = std::make_shared<ui::TableView>(view()->bounds());
    // The rows are expected to take over this height: a cell whose height starts at 44 reports 64
    // once it is in this table.
    table->setRowHeight(64);
    auto self = std::static_pointer_cast<ConversationList>(ui::ViewController::self());
    table->setDataSource(self);
    table->setDelegate(self);
    view()->addSubview(table);
  }

  int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 4; }
  // Returning titles makes the table show a section index. That is what gives each row its 15
  // points of extra right padding.
  std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override { return {"A", "B"}; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override {
    auto cell = std::dynamic_pointer_cast<ConversationCell>(tv.dequeueReusableCell("conversation"));
    if (!cell) {
      cell = std::make_shared<ConversationCell>();
      cell->name = std::make_shared<ui::Label>(ui::Rect(70, 20, 200, 24));
      cell->contentView()->addSubview(cell->name);
    }
    auto self = std::static_pointer_cast<ConversationList>(ui::ViewController::self());
    std::weak_ptr<ui::TableView> weakTable = table;
    // With force false the block runs once per cell, so a dequeued cell keeps the table, delegate
    // and buttons it was first given. Whatever differs from row to row must be set outside the
    // block.
    cell->setAppearanceWithBlock(
        [&, self] {
          cell->setContainingTableView(table);
          cell->setDelegate(self);
          // The order of appending decides the index reported on a tap: 提醒 is 0 and 删除 is 1.
          std::vector<ui::ButtonPtr> right;
          JDUtilityButtons::jd_addUtilityButtonWithColor(right, ui::Color::rgb255(200, 199, 204), "提醒");
          JDUtilityButtons::jd_addUtilityButtonWithColor(right, ui::Color::rgb255(255, 59, 48), "删除");
          cell->setRightUtilityButtons(right);
        },
        false);
    // Set on each request, because a reused cell still carries the text of its former row. Section
    // 1, row 2 reads "会话 1-2".
    cell->name->setText("会话 " + std::to_string(ip.section) + "-" + std::to_string(ip.row));
    return cell;
  }

  // Returning the same path lets the selection go ahead, so a completed selection logs "will" and
  // then "did" for one row.
  std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    events.push_back("will " + std::to_string(ip.section) + "-" + std::to_string(ip.row));
    return ip;
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    events.push_back("did " + std::to_string(ip.section) + "-" + std::to_string(ip.row));
  }

  void swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(JDTableViewCell&, int index) override {
    events.push_back("button " + std::to_string(index));
  }
  // The number is the JDCellState value: 0 centre, 1 left, 2 right. The cell is not logged, so
  // entries from two rows can be told apart only by their order.
  void swipeableTableViewCellScrollingToState(JDTableViewCell& cell, int state) override {
    events.push_back("state " + std::to_string(state));
  }
  // Answering true is what lets a row that opens close the others. The default for an operation
  // left out would be false.
  bool swipeableTableViewCellShouldHideUtilityButtonsOnSwipe(JDTableViewCell&) override { return true; }
  // The flag governs the right side alone; moves to the centre or the left are allowed whatever
  // its value.
  bool swipeableTableViewCellCanSwipeToState(JDTableViewCell&, int state) override {
    return state != kCellStateRight || rightAllowed;
  }

  std::shared_ptr<ui::TableView> table;
  std::vector<std::string> events;
  bool rightAllowed = true;
};

class JDTableViewCellTest : public ShellScreenTest {
 protected:
  void SetUp() override {
    showInNavigation(list);
    // Drops whatever was logged while the list was being shown, so each test starts from an empty
    // log.
    list->events.clear();
  }

  // Gives null when the table returns no cell for the path or one of another class. After a reload
  // the same path may give a different cell, so fetch it again.
  std::shared_ptr<ConversationCell> row(int section, int r) {
    return std::dynamic_pointer_cast<ConversationCell>(list->table->cellForRowAtIndexPath({section, r}));
  }
  ui::Point centreOf(const std::shared_ptr<ConversationCell>& cell) { return uitest::UIDriver::screenCenterOf(*cell); }
  // Drags 160 points to the left, from 100 right of the centre to 60 left of it. That is further
  // than the 139 points the buttons take up.
  void open(const std::shared_ptr<ConversationCell>& cell) {
    ui::Point c = centreOf(cell);
    driver.drag(ui::Point{c.x + 100, c.y}, ui::Point{c.x - 60, c.y}, 10, 0.016);
  }

  std::shared_ptr<ConversationList> list = std::make_shared<ConversationList>();
};

TEST_F(JDTableViewCellTest, ARowOpensToItsButtonsAndTheirTapsReachTheDelegate) {
  auto cell = row(0, 1);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->additionalRightPadding(), 15) << "the table shows a section index";
  // Two buttons of 62 points plus 15 for the section index make 139, which is also the offset the
  // row rests at once opened.
  EXPECT_EQ(cell->rightUtilityButtonsWidth(), 2 * 62 + 15);
  EXPECT_EQ(cell->height(), 64);
  open(cell);
  EXPECT_EQ(cell->cellState(), kCellStateRight);
  EXPECT_EQ(cell->cellScrollView()->contentOffset().x, 139);
  EXPECT_THAT(list->events, ElementsAre("state 2"));
  // While the row is open the press recogniser is off, so touching the content cannot highlight or
  // select the row.
  EXPECT_FALSE(cell->longPressGestureRecognizer()->isEnabled());
  EXPECT_TRUE(cell->tapGestureRecognizer()->isEnabled()) << "resting open: a tap closes it";
  screenshot("swipeable-row-open");

  // The buttons are tapped in reverse order, so the logged 1 and then 0 show that the index comes
  // from a button's place in the row and not from the order of taps.
  ASSERT_TRUE(driver.tap(driver.findIn(cell, "删除")));
  ASSERT_TRUE(driver.tap(driver.findIn(cell, "提醒")));
  EXPECT_THAT(list->events, ElementsAre("state 2", "button 1", "button 0"));
  EXPECT_EQ(cell->cellState(), kCellStateRight) << "the row stays open after a button";

  // A tap on the open row's content closes it and selects nothing.
  list->events.clear();
  ASSERT_TRUE(driver.tap(cell->name));
  // Waits well past the 0.15 s selection delay; a selection still pending from the tap would have
  // been logged by now.
  driver.env().advance(0.5);
  EXPECT_EQ(cell->cellState(), kCellStateCenter);
  EXPECT_EQ(cell->cellScrollView()->contentOffset().x, 0);
  EXPECT_THAT(list->events, ElementsAre("state 0"));
  EXPECT_FALSE(list->table->indexPathForSelectedRow());
  EXPECT_TRUE(cell->longPressGestureRecognizer()->isEnabled());
}

TEST_F(JDTableViewCellTest, AQuickTapHighlightsAtOnceAndSelectsWhenTheTouchIsOldEnough) {
  auto cell = row(1, 2);
  // Settling after the tap could run the clock past the selection delay, and the state that is
  // highlighted but not yet selected could not be seen.
  driver.setSettlesAnimations(false);
  driver.tapAt(centreOf(cell));
  EXPECT_TRUE(cell->isHighlighted());
  EXPECT_FALSE(cell->isSelected());
  EXPECT_THAT(list->events, IsEmpty());
  driver.env().advance(0.2);
  EXPECT_TRUE(cell->isSelected());
  EXPECT_THAT(list->events, ElementsAre("will 1-2", "did 1-2"));
  EXPECT_EQ(list->table->indexPathForSelectedRow(), ui::IndexPath(1, 2));
}

// The delay counts from the start of the touch. A touch held for 0.03 s is still unselected at
// 0.149 s and selected at 0.151 s; counted from the lift, selection would come only at 0.18 s. The
// three holds are all shorter than both the delay and the press duration.
TEST_F(JDTableViewCellTest, AShortTouchIsSelectedWhenItIsOldEnoughNotLaterCountedFromTheLift) {
  for (double held : {0.03, 0.1, 0.14}) {
    SCOPED_TRACE(held);
    auto cell = row(1, 1);
    // The table's selection and the cell's own flag are both reset, since the previous pass left
    // row 1-1 selected.
    list->table->deselectRowAtIndexPath({1, 1}, false);
    cell->setSelected(false, false);
    list->events.clear();
    ui::test::TouchSynthesizer fingers(window);
    auto t = fingers.down(centreOf(cell));
    env.advance(held);
    fingers.up(t);
    EXPECT_TRUE(cell->isHighlighted()) << "highlighted at the lift";
    // Moves to one millisecond before the delay ends. With a hold of 0.1 s this adds 0.049 s, and
    // the next step of 0.002 s crosses the limit.
    env.advance(JDTableViewCell::kSelectDelay - held - 0.001);
    EXPECT_FALSE(cell->isSelected());
    env.advance(0.002);
    EXPECT_TRUE(cell->isSelected()) << "0.15 s after the touch began";
    EXPECT_THAT(list->events, ElementsAre("will 1-1", "did 1-1"));
  }
}

// A reload while the finger is down, or while a short touch waits out the
// delay, hands the touched cell to another row; the touch then selects
// nothing rather than that other row.
TEST_F(JDTableViewCellTest, ATouchSelectsNothingWhenAReloadReusedItsCellMeanwhile) {
  struct Case {
    const char* name;
    double held;
    bool reloadWhileDown;
  };
  // 0.03 s leaves the selection waiting after the lift, while 0.3 s is past the 0.2 s press
  // duration, so that release would select at once. Both routes have to notice the reuse.
  for (const Case& c : {Case{"short touch, reload after the lift", 0.03, false},
                        Case{"short touch, reload while down", 0.03, true},
                        Case{"long press, reload while down", 0.3, true}}) {
    SCOPED_TRACE(c.name);
    list->table->reloadData();
    list->events.clear();
    // Fetched after the reload at the top of the loop, because that reload can give row 0-0
    // another cell than in the previous pass.
    auto cell = row(0, 0);
    ui::test::TouchSynthesizer fingers(window);
    auto t = fingers.down(centreOf(cell));
    env.advance(c.held);
    if (c.reloadWhileDown) list->table->reloadData();
    fingers.up(t);
    if (!c.reloadWhileDown) {
      // Checked before the reload so that the missing highlight at the end shows it was removed,
      // and not that it was never there.
      ASSERT_TRUE(cell->isHighlighted());
      list->table->reloadData();
    }
    // Guards the premise. If the reload gave the row its old cell back, selecting it would be
    // correct and the checks below would test nothing.
    ASSERT_NE(row(0, 0), cell) << "the reload handed the touched cell to another row";
    // Counted from the lift, so even the shortest touch is 0.18 s old by then and a selection
    // still pending would have fired.
    env.advance(JDTableViewCell::kSelectDelay);
    EXPECT_THAT(list->events, IsEmpty());
    EXPECT_FALSE(list->table->indexPathForSelectedRow());
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_FALSE(cell->isSelected());
  }
}

TEST_F(JDTableViewCellTest, APressHighlightsAfterItsDurationAndSelectsOnRelease) {
  auto cell = row(0, 0);
  ui::test::TouchSynthesizer fingers(window);
  auto t = fingers.down(centreOf(cell));
  env.advance(0.1);
  EXPECT_FALSE(cell->isHighlighted());
  // Brings the touch to 0.25 s, past the 0.2 s press duration. The finger is still down, so there
  // is a highlight but no selection.
  env.advance(0.15);
  EXPECT_TRUE(cell->isHighlighted()) << "highlighted at 0.2 s";
  EXPECT_FALSE(cell->isSelected());
  fingers.up(t);
  // No further time is added: the touch is already older than the selection delay, so the release
  // has nothing left to wait for.
  env.runUntilIdle();
  EXPECT_TRUE(cell->isSelected());
  EXPECT_THAT(list->events, ElementsAre("will 0-0", "did 0-0"));
}

TEST_F(JDTableViewCellTest, ATouchThatMovesLeftOrVerticallyUnhighlightsAndSelectsNothing) {
  // Three points to the left or two points down are enough to call the press off, though neither
  // shift opens the row.
  for (ui::Point shift : {ui::Point{-3, 0}, ui::Point{0, 2}}) {
    SCOPED_TRACE(shift.x);
    auto cell = row(0, 3);
    ui::test::TouchSynthesizer fingers(window);
    ui::Point c = centreOf(cell);
    auto t = fingers.down(c);
    // Holds past the press duration first, so that the move has a highlight to take away.
    env.advance(0.3);
    ASSERT_TRUE(cell->isHighlighted());
    fingers.move(t, ui::Point{c.x + shift.x, c.y + shift.y});
    env.runUntilIdle();
    EXPECT_FALSE(cell->isHighlighted());
    fingers.up(t);
    env.advance(0.5);
    EXPECT_FALSE(cell->isSelected());
    EXPECT_THAT(list->events, IsEmpty());
  }
}

TEST_F(JDTableViewCellTest, OpeningARowClosesTheOtherOpenRow) {
  auto first = row(0, 0);
  auto second = row(0, 2);
  open(first);
  ASSERT_EQ(first->cellState(), kCellStateRight);
  list->events.clear();
  open(second);
  EXPECT_EQ(second->cellState(), kCellStateRight);
  EXPECT_EQ(first->cellState(), kCellStateCenter);
  EXPECT_EQ(first->cellScrollView()->contentOffset().x, 0);
  // Both rows report to the same delegate. The opening row announces state 2 first, and then the
  // row it closes announces state 0.
  EXPECT_THAT(list->events, ElementsAre("state 2", "state 0"));
}

TEST_F(JDTableViewCellTest, RowsStayClosedWhereTheyHaveNothingToShowOrTheDelegateSaysNo) {
  auto cell = row(0, 1);
  // No left buttons: dragging right leaves the row at its centre.
  ui::Point c = centreOf(cell);
  // The mirror image of the opening drag, 160 points to the right. With no left buttons the centre
  // is already the lowest offset.
  driver.drag(ui::Point{c.x - 100, c.y}, ui::Point{c.x + 60, c.y}, 10, 0.016);
  EXPECT_EQ(cell->cellScrollView()->contentOffset().x, 0);
  EXPECT_EQ(cell->cellState(), kCellStateCenter);
  EXPECT_TRUE(cell->tapGestureRecognizer()->isEnabled());
  // The row is not left half-asleep: a tap still selects it.
  ASSERT_TRUE(driver.tap(cell->name));
  env.advance(0.2);
  EXPECT_TRUE(cell->isSelected());
  // Undoes the selection in both the table and the cell, because a selected row cannot be slid and
  // the next check would then pass for the wrong reason.
  list->table->deselectRowAtIndexPath({0, 1}, false);
  cell->setSelected(false, false);
  // The delegate refuses the right side: the row does not follow the finger.
  list->rightAllowed = false;
  ui::test::TouchSynthesizer fingers(window);
  auto t = fingers.down(ui::Point{c.x + 100, c.y});
  fingers.moveTo(t, ui::Point{c.x - 40, c.y}, 10);
  // Checked while the finger is still down. After the lift, a row that had followed the finger
  // might already have sprung back to 0.
  EXPECT_EQ(cell->cellScrollView()->contentOffset().x, 0);
  fingers.up(t);
  driver.settle();
  // Closing a closed row tells nobody.
  list->events.clear();
  cell->hideUtilityButtonsAnimated(true);
  env.runUntilIdle();
  EXPECT_THAT(list->events, IsEmpty());
}

// Four buttons take 248 points and keep their full width. Five would take 310, so each shrinks to
// 260 / 5 = 52, and six shrink to about 43.3.
TEST(JDUtilityButtonViewTest, ButtonsAre62PointsUntilTheRowPasses260) {
  struct Case {
    size_t count;
    double width;
  };
  for (const Case& tc : {Case{1, 62}, Case{2, 62}, Case{4, 62}, Case{5, 52}, Case{6, 260.0 / 6}}) {
    SCOPED_TRACE(tc.count);
    EXPECT_DOUBLE_EQ(JDUtilityButtonView::calculateUtilityButtonWidth(tc.count), tc.width);
    std::vector<ui::ButtonPtr> buttons;
    for (size_t i = 0; i < tc.count; ++i) JDUtilityButtons::jd_addUtilityButtonWithColor(buttons, ui::Color::black(), "x");
    JDUtilityButtonView view(buttons, {}, &JDTableViewCell::rightUtilityButtonHandler);
    // The small allowance covers rounding, since 260 / 6 is not exact and is multiplied by six
    // again.
    EXPECT_LE(view.utilityButtonsWidth(), 260 + 1e-9);
  }
}

// Where a drag's end sends a row with two left buttons (124) and one right
// button (62): T = 155, L/2 = 62.
TEST(JDTableViewCellDragEndTest, TheReleaseSpeedAndTargetChooseTheState) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  struct Case {
    const char* name;
    double prepareVelocity;  // a first release that puts the row in its state (0: stays closed)
    double velocity;
    double target;
    double expectedTarget;
    int expectedState;
  };
  // A fast release moves one state at most: from left open, 0.6 goes to the centre at 124 and not
  // on to 186. Pushing further towards the side already open leaves the target as it was. For slow
  // releases both limits are inclusive: 62 goes left while 63 goes to the centre, and 155 goes
  // right.
  const Case cases[] = {
      {"closed, fast left-to-right content", 0, 0.6, 124, 186, kCellStateRight},
      {"closed, fast the other way", 0, -0.6, 124, 0, kCellStateLeft},
      {"closed, slow past T", 0, 0.1, 160, 186, kCellStateRight},
      {"closed, slow below L/2", 0, 0.1, 60, 0, kCellStateLeft},
      {"closed, slow between", 0, 0.1, 100, 124, kCellStateCenter},
      {"left open, fast", -0.6, 0.6, 30, 124, kCellStateCenter},
      {"left open, fast back keeps the target", -0.6, -0.6, 30, 30, kCellStateLeft},
      {"left open, slow at T", -0.6, 0, 155, 186, kCellStateRight},
      {"left open, slow past L/2", -0.6, 0, 63, 124, kCellStateCenter},
      {"left open, slow at L/2", -0.6, 0, 62, 0, kCellStateLeft},
      {"right open, fast keeps the target", 0.6, 0.6, 170, 170, kCellStateRight},
      {"right open, fast back", 0.6, -0.6, 170, 124, kCellStateCenter},
      {"right open, slow at L/2", 0.6, 0, 62, 0, kCellStateLeft},
      {"right open, slow below T", 0.6, 0, 150, 124, kCellStateCenter},
      {"right open, slow at T", 0.6, 0, 155, 186, kCellStateRight},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto holder = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 64));
    auto cell = std::make_shared<JDTableViewCell>();
    cell->setFrame(ui::Rect(0, 0, 320, 64));
    holder->addSubview(cell);
    std::vector<ui::ButtonPtr> left, right;
    JDUtilityButtons::jd_addUtilityButtonWithColor(left, ui::Color::black(), "a");
    JDUtilityButtons::jd_addUtilityButtonWithColor(left, ui::Color::black(), "b");
    JDUtilityButtons::jd_addUtilityButtonWithColor(right, ui::Color::black(), "c");
    cell->setLeftUtilityButtons(left);
    cell->setRightUtilityButtons(right);
    cell->layoutIfNeeded();
    ASSERT_EQ(cell->leftUtilityButtonsWidth(), 124);
    ASSERT_EQ(cell->rightUtilityButtonsWidth(), 62);
    auto& sv = *cell->cellScrollView();
    if (tc.prepareVelocity != 0) {
      // Only the state this first release leaves behind matters; its adjusted target is thrown
      // away.
      ui::Point t{124, 0};
      cell->scrollViewWillEndDragging(sv, ui::Point{tc.prepareVelocity, 0}, &t);
    }
    ui::Point target{tc.target, 0};
    // Called directly, without a real drag. The target is both input and output: the row
    // overwrites it with the resting offset it chose.
    cell->scrollViewWillEndDragging(sv, ui::Point{tc.velocity, 0}, &target);
    EXPECT_DOUBLE_EQ(target.x, tc.expectedTarget);
    EXPECT_EQ(cell->cellState(), tc.expectedState);
  }
}

TEST(JDTableViewCellStandaloneTest, TheContentMovesIntoTheSlidingViewAndTheRightStripFollowsTheFinger) {
  base::test::TaskEnvironment env;
  uitest::UIDriver driver(env);
  auto holder = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 64));
  auto cell = std::make_shared<JDTableViewCell>();
  cell->setFrame(ui::Rect(0, 0, 320, 64));
  auto label = std::make_shared<ui::Label>(ui::Rect(10, 10, 100, 20));
  cell->contentView()->addSubview(label);
  holder->addSubview(cell);
  std::vector<ui::ButtonPtr> right;
  JDUtilityButtons::jd_addUtilityButtonWithColor(right, ui::Color::black(), "删除");
  cell->setRightUtilityButtons(right);
  // Replaces the default height of 44, so that the button strip checked below is 64 points high.
  cell->setCellHeight(64);
  EXPECT_EQ(cell->subviews().front(), cell->cellScrollView());
  EXPECT_TRUE(label->isDescendantOf(cell->scrollViewContentView().get()));
  // Without a table there is no section index padding, so the scrollable width is the row plus one
  // button, 382 points.
  EXPECT_EQ(cell->cellScrollView()->contentSize().width, 320 + 62);
  // Half open: the strip at the right edge is exactly as wide as the movement.
  cell->cellScrollView()->setContentOffset(ui::Point{30, 0});
  auto rightView = cell->scrollViewButtonViewRight();
  // At offset 30 the visible part spans 30 to 350. The strip starts at 320 and is 30 wide, so its
  // right edge stays on the row's right edge.
  EXPECT_EQ(rightView->frame(), ui::Rect(30 + 320 - 30, 0, 30, 64));
  // The bounds start at 62 - 30 = 32, so the strip shows the last 30 points of its buttons and
  // keeps the other 32 clipped.
  EXPECT_EQ(rightView->bounds().x(), 32);
  // A selected cell cannot be slid; a layout closes the row.
  cell->setSelected(true, false);
  EXPECT_TRUE(cell->isHighlighted()) << "the highlight follows the selection";
  // The layout must be marked as needed first, or the call below could find nothing to do and
  // leave the row half open at 30.
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_FALSE(cell->cellScrollView()->isScrollEnabled());
  EXPECT_EQ(cell->cellScrollView()->contentOffset().x, 0);
  // The appearance block runs once unless forced.
  int runs = 0;
  cell->setAppearanceWithBlock([&] { ++runs; }, false);
  cell->setAppearanceWithBlock([&] { ++runs; }, false);
  cell->setAppearanceWithBlock([&] { ++runs; }, true);
  // The first call runs, the second is skipped and the forced third runs again, which makes two.
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace parlix::test
