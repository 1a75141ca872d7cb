/*
 * Checks the grid's geometry, cell reuse, edit mode and insertion against a small in-memory model.
 * The model serves as data source and delegate at once and logs the delegate calls, so tests can
 * compare their order. Geometry and reuse are checked on a grid outside any window, while the
 * touch test adds it to one and sends synthesized touches. Time moves only through the task
 * environment, which lets a test look at the grid before an animation completes.
 */
#include "platform/ui/GridView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "platform/ui/test/TouchSynthesizer.h"

namespace parlix::ui {
namespace grid_view_test {

using ::testing::ElementsAre;

class Items : public GridViewDataSource, public GridViewDelegate {
 public:
  std::vector<std::string> items;
  std::set<int> undeletable;
  // Counts cells built because the pool had none, which is how the reuse test tells new views from
  // recycled ones.
  int created = 0;
  std::vector<std::string> log;

  int numberOfItemsInGridView(GridView&) override { return int(items.size()); }
  GridViewCellPtr gridViewCellForItemAtIndex(GridView& grid, int index) override {
    auto cell = grid.dequeueReusableCell("item");
    if (!cell) {
      ++created;
      cell = std::make_shared<GridViewCell>("item");
    }
    cell->setAccessibilityLabel(items[size_t(index)]);
    return cell;
  }
  // Goes by the current index, not by the item, so the set does not follow items that move up
  // after a deletion.
  bool gridViewCanDeleteItemAtIndex(GridView&, int index) override { return !undeletable.count(index); }
  void gridViewDidTapItemAtIndex(GridView&, int index) override { log.push_back("tap " + items[size_t(index)]); }
  void gridViewDidTapOnEmptySpace(GridView&) override { log.push_back("empty"); }
  void gridViewProcessDeleteActionForItemAtIndex(GridView& grid, int index) override {
    log.push_back("delete " + items[size_t(index)]);
    // The model has to shrink before the grid is told, because removeItemAtIndex() reads the count
    // again. The log line comes first, while the name is still at this index.
    items.erase(items.begin() + index);
    grid.removeItemAtIndex(index, true, [this] { log.push_back("removed"); });
  }
  void gridViewDidBeginEditing(GridView&) override { log.push_back("begin editing"); }
  void gridViewDidEndEditing(GridView&) override { log.push_back("end editing"); }
};

std::vector<std::string> names(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("item" + std::to_string(i));
  return out;
}

class GridViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    model = std::make_shared<Items>();
    grid = std::make_shared<GridView>(Rect(0, 0, 320, 200));
    grid->setItemSize({60, 60});
    grid->setItemSpacing(20);
    grid->setRowSpacing(10);
    grid->setItemInsets({10, 10, 10, 10});
    // The grid keeps only weak pointers to the model, so the fixture's own pointer is what keeps
    // it alive. Nothing is loaded yet, which lets each test fill the items first.
    grid->setDataSource(model);
    grid->setDelegate(model);
  }
  void TearDown() override { Application::purgeSharedInstance(); }

  base::test::TaskEnvironment env;
  WindowPtr window;
  std::shared_ptr<Items> model;
  GridViewPtr grid;
};

TEST_F(GridViewTest, LaysItemsOutInRowsOrInPages) {
  model->items = names(10);
  // (320 - 20 + 20) / 80 = 4 columns.
  EXPECT_EQ(grid->columnsPerPage(), 4);
  struct Case {
    GridViewLayout layout;
    int index;
    Rect expected;
  } cases[] = {
      {GridViewLayout::Vertical, 0, Rect(10, 10, 60, 60)},
      {GridViewLayout::Vertical, 3, Rect(250, 10, 60, 60)},
      {GridViewLayout::Vertical, 5, Rect(90, 80, 60, 60)},
      {GridViewLayout::Vertical, 9, Rect(90, 150, 60, 60)},
      // Horizontal: (200 - 20 + 10) / 70 = 2 rows, 8 items a page.
      {GridViewLayout::Horizontal, 7, Rect(250, 80, 60, 60)},
      {GridViewLayout::Horizontal, 8, Rect(330, 10, 60, 60)},
      {GridViewLayout::Horizontal, 9, Rect(410, 10, 60, 60)},
  };
  for (const auto& c : cases) {
    grid->setLayout(c.layout);
    grid->reloadData();
    EXPECT_EQ(grid->rectForItemAtIndex(c.index), c.expected) << "item " << c.index << " layout " << int(c.layout);
  }
  grid->setLayout(GridViewLayout::Vertical);
  EXPECT_EQ(grid->contentSize(), (Size{320, 10 + 3 * 60 + 2 * 10 + 10}));
  grid->setLayout(GridViewLayout::Horizontal);
  EXPECT_EQ(grid->numberOfPages(), 2);
  EXPECT_EQ(grid->contentSize(), (Size{640, 200}));
  EXPECT_TRUE(grid->isPagingEnabled());
  // Index 9 with 8 items a page lies on page 9 / 8 = 1.
  grid->scrollToItemAtIndex(9, false);
  EXPECT_EQ(grid->currentPage(), 1);
  // Page 1 starts at x 320 and its first item at 330, so 335 hits item 8 while 325 falls in the
  // left inset.
  EXPECT_EQ(grid->indexForItemAtPoint({335, 15}), 8);
  EXPECT_EQ(grid->indexForItemAtPoint({325, 15}), std::nullopt);
}

TEST_F(GridViewTest, MakesViewsForVisibleItemsOnlyAndReusesThem) {
  model->items = names(40);  // 10 rows of 70 points
  EXPECT_EQ(grid->visibleIndexes().size(), 12u);  // rows at 10, 80, 150
  EXPECT_EQ(model->created, 12);
  // The bounds now span 490 to 690. Row 6 ends at exactly 490 and is out, row 7 starts at 500, and
  // row 9 at 640 is cut off but still counts. That makes 12 cells again, from index 7 * 4 = 28.
  grid->setContentOffset({0, 490});  // rows 7 to 9
  EXPECT_EQ(grid->visibleIndexes().front(), 28);
  EXPECT_EQ(model->created, 12) << "scrolled-off views come back";
  EXPECT_EQ(grid->cellForItemAtIndex(28)->accessibilityLabel(), "item28");
  EXPECT_EQ(grid->cellForItemAtIndex(0), nullptr);
}

TEST_F(GridViewTest, TapsReachTheDelegateAndLongPressStartsEditMode) {
  model->items = names(6);
  model->undeletable = {0};
  window->addSubview(grid);
  test::TouchSynthesizer fingers(window);

  fingers.tap({100, 100});  // item 5
  fingers.tap({300, 150});  // beside the items
  EXPECT_THAT(model->log, ElementsAre("tap item5", "empty"));

  model->log.clear();
  // Presses item 0, which cannot be deleted: edit mode starts for the whole grid, and only the
  // badge is withheld.
  auto t = fingers.down({40, 40});
  env.advance(GridView::kEditPressDuration + 0.1);
  fingers.up(t);
  EXPECT_TRUE(grid->isEditing());
  EXPECT_EQ(model->log, std::vector<std::string>{"begin editing"});
  EXPECT_FALSE(grid->cellForItemAtIndex(0)->deleteButton()) << "item 0 cannot be deleted";
  auto badge = grid->cellForItemAtIndex(2)->deleteButton();
  ASSERT_TRUE(badge);

  // The badge deletes; the rest move up at once, the completion comes later.
  fingers.tap(badge->convertRectTo(badge->bounds(), nullptr).center());
  // Item 2 starts at (170, 10), so the tap lands on its badge at (182, 22). That point is also
  // inside the item, yet no item tap is logged because the grid is in edit mode.
  EXPECT_THAT(model->log, ElementsAre("begin editing", "delete item2"));
  EXPECT_EQ(grid->numberOfItems(), 5);
  EXPECT_EQ(grid->cellForItemAtIndex(2)->accessibilityLabel(), "item3");
  EXPECT_EQ(grid->cellForItemAtIndex(2)->frame(), grid->rectForItemAtIndex(2));
  EXPECT_TRUE(grid->cellForItemAtIndex(2)->deleteButton());
  // The removal was logged only as a request so far; its completion needs the animation time to
  // pass.
  env.advance(GridView::kItemAnimationDuration);
  EXPECT_EQ(model->log.back(), "removed");

  // Taps on items do nothing while editing; a tap beside them ends it.
  model->log.clear();
  // Item 1 starts at (90, 10) and its badge reaches to (114, 34), so this point touches the item
  // alone.
  fingers.tap({130, 60});  // item 1, off its badge
  fingers.tap({300, 150});
  EXPECT_THAT(model->log, ElementsAre("end editing", "empty"));
  EXPECT_FALSE(grid->cellForItemAtIndex(2)->deleteButton());
}

TEST_F(GridViewTest, InsertShowsTheEndStateAtOnce) {
  model->items = names(3);
  // Asking for a cell loads the grid with the three old items, so the insert has existing cells to
  // shift.
  auto first = grid->cellForItemAtIndex(0);
  model->items.insert(model->items.begin(), "new");
  bool done = false;
  grid->insertItemAtIndex(0, true, [&] { done = true; });
  // The same view must now stand at index 1: an insert renumbers cells and does not rebuild them.
  EXPECT_EQ(grid->cellForItemAtIndex(1), first);
  EXPECT_EQ(first->frame(), grid->rectForItemAtIndex(1));
  EXPECT_EQ(grid->cellForItemAtIndex(0)->accessibilityLabel(), "new");
  // The frames above are already final, but the completion waits for the animation to end.
  EXPECT_FALSE(done);
  env.advance(GridView::kItemAnimationDuration);
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace parlix::ui
