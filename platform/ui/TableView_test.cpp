/*
 * Runs a TableView inside a 320 by 480 window and checks what it shows, what it asks for and in
 * which order. One TableTestModel is both data source and delegate: tests set its rows and
 * switches and read its log of calls. Tests change the model first and tell the table afterwards,
 * since an update that does not fit the data is reported to a handler that fills errors. Expected
 * rectangles build on rows 44 high and, in plain tables with titles, headers 22 high. Touches are
 * given in window coordinates, which match content coordinates while the table is unscrolled.
 */
#include "platform/ui/TableView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/ui/test/TableTestModel.h"
#include "platform/ui/test/TouchSynthesizer.h"

namespace parlix::ui {
namespace table_view_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using test::TableTestModel;

// Reads the titles in the order given. textLabel() creates a label on demand, so a cell without
// one yields an empty string and not a null access.
std::vector<std::string> texts(const std::vector<TableViewCellPtr>& cells) {
  std::vector<std::string> out;
  for (auto& c : cells) out.push_back(c->textLabel()->text());
  return out;
}

// Gives each test a fresh window, model and error list. The fixture holds the model for the whole
// test, so tables made by makeTable can rely on it.
class TableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    model = std::make_shared<TableTestModel>();
    // The handler is shared by all tables and captures this fixture, so TearDown has to clear it
    // before the fixture is destroyed.
    TableView::setInconsistencyHandler([this](TableView&, const base::Error& e) { errors.push_back(e); });
  }
  void TearDown() override {
    TableView::setInconsistencyHandler(nullptr);
    Application::purgeSharedInstance();
  }

  // Data source and delegate are set before the table enters the window, so its first load already
  // sees both. Anything the model needs for that load must be set before this call.
  TableViewPtr makeTable(Rect frame, TableViewStyle style = TableViewStyle::Plain) {
    auto t = std::make_shared<TableView>(frame, style);
    t->setDataSource(model);
    t->setDelegate(model);
    window->addSubview(t);
    return t;
  }

  // Declared first, so it is constructed before the window, model and errors and destroyed after
  // them.
  base::test::TaskEnvironment env;
  WindowPtr window;
  std::shared_ptr<TableTestModel> model;
  std::vector<base::Error> errors;
};

// The table needs all heights to know its content size and which rows are visible, so all 43 are
// asked for before the first cell, including those far below the 200 visible points.
TEST_F(TableViewTest, AsksEveryRowHeightBeforeAnyCellAndAgainOnEachReload) {
  model->sections = TableTestModel::make({3, 40});
  // Loads as it enters the window.
  auto table = makeTable(Rect(0, 0, 320, 200));

  auto firstCell = std::find_if(model->log.begin(), model->log.end(), [](auto& l) { return l.rfind("cell", 0) == 0; });
  // Searches from the back for the last height call. base() of a reverse iterator points one past
  // the element found, so a last height at index 5 gives 6, and the first cell call must be at 6
  // or later.
  auto lastHeight = std::find_if(model->log.rbegin(), model->log.rend(), [](auto& l) { return l.rfind("height", 0) == 0; });
  ASSERT_NE(firstCell, model->log.end());
  EXPECT_LE(lastHeight.base() - model->log.begin(), firstCell - model->log.begin());
  // 3 + 40 rows, each asked once.
  EXPECT_EQ(model->heightCalls, 43);
  EXPECT_EQ(model->count("height 1,39"), 1u);

  table->reloadData();
  EXPECT_EQ(model->heightCalls, 86);

  model->sections[1].rows.push_back("new");
  table->insertRowsAtIndexPaths({IndexPath(1, 40)});
  // An insertion asks for the new row alone; a full reload would have added 44 calls.
  EXPECT_EQ(model->heightCalls, 86 + 1);
  EXPECT_TRUE(errors.empty());
}

// Heights follow the rows' contents here, so kept heights that landed on the
// wrong rows show in the rects.
TEST_F(TableViewTest, AnUpdateAsksOnlyInsertedAndReloadedRowsAndShiftsTheRest) {
  model->sections = TableTestModel::make({6}, false);
  std::map<std::string, double> heightOf = {{"0-0", 10}, {"0-1", 20}, {"0-2", 30}, {"0-3", 40},
                                            {"0-4", 50}, {"0-5", 60}, {"new-a", 7},  {"new-b", 9}};
  // A reference into the model, so edits made through it are what the table sees when it next
  // asks.
  auto& rows = model->sections[0].rows;
  // The model keys heights by position while heightOf keys them by content, so this has to run
  // after each change of the rows and before the table is told.
  auto syncHeights = [&] {
    model->heights.clear();
    for (int r = 0; r < int(rows.size()); ++r) model->heights[{0, r}] = heightOf[rows[size_t(r)]];
  };
  syncHeights();
  auto table = makeTable(Rect(0, 0, 320, 440));
  // Adds up heights in the order of the contents and compares each row's rectangle. Since the rows
  // differ in height, a height kept for the wrong row shifts the rectangles from there on.
  auto expectRectsFollowContents = [&] {
    double y = 0;
    for (int r = 0; r < int(rows.size()); ++r) {
      const double h = heightOf[rows[size_t(r)]];
      EXPECT_EQ(table->rectForRowAtIndexPath({0, r}), Rect(0, y, 320, h)) << rows[size_t(r)];
      y += h;
    }
    EXPECT_EQ(table->contentSize().height, y);
  };

  // Delete old row 1, insert two rows and reload old row 4 with a new height.
  rows.erase(rows.begin() + 1);
  // After the erase the rows are 0-0, 0-2, 0-3, 0-4, 0-5. The first insertion moves them down by
  // one, so position 3 of the second lies just before 0-3.
  rows.insert(rows.begin(), "new-a");
  rows.insert(rows.begin() + 3, "new-b");
  heightOf["0-4"] = 99;
  syncHeights();
  model->log.clear();
  table->beginUpdates();
  // Deletions and reloads name positions before the update, insertions name positions after it.
  // Old row 4 is 0-4, which ends up at 5.
  table->deleteRowsAtIndexPaths({IndexPath(0, 1)});
  table->insertRowsAtIndexPaths({IndexPath(0, 0), IndexPath(0, 3)});
  table->reloadRowsAtIndexPaths({IndexPath(0, 4)});
  table->endUpdates();
  ASSERT_THAT(rows, ElementsAre("new-a", "0-0", "0-2", "new-b", "0-3", "0-4", "0-5"));
  std::vector<std::string> asked;
  for (auto& l : model->log)
    if (l.rfind("height", 0) == 0) asked.push_back(l);
  // The questions use the new positions: the two inserted rows at 0 and 3, and the reloaded one at
  // 5. The other four rows are not asked again.
  EXPECT_THAT(asked, ElementsAre("height 0,0", "height 0,3", "height 0,5"));
  expectRectsFollowContents();

  // A move asks every row again.
  const std::string moved = rows[6];
  // The last row, 0-5, goes to position 1; the model changes first, then the table is told with
  // the same two positions.
  rows.erase(rows.begin() + 6);
  rows.insert(rows.begin() + 1, moved);
  syncHeights();
  model->log.clear();
  table->moveRowAtIndexPath({0, 6}, {0, 1});
  EXPECT_EQ(model->count("height"), rows.size());
  expectRectsFollowContents();
  EXPECT_TRUE(errors.empty());
}

TEST_F(TableViewTest, WithoutHeightForRowEveryRowTakesRowHeight) {
  model->sections = TableTestModel::make({10}, false);
  model->implementsHeights = false;
  auto table = makeTable(Rect(0, 0, 320, 200));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 5}), Rect(0, 5 * 44, 320, 44));
  // One probe per load, not one per row.
  EXPECT_EQ(model->heightCalls, 1);
  // Changing the row height moves the rows without a reload by the test: row 5 goes from 5 * 44 =
  // 220 to 5 * 60 = 300.
  table->setRowHeight(60);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 5}), Rect(0, 300, 320, 60));
  EXPECT_EQ(table->contentSize(), (Size{320, 600}));

  // Heights from the delegate win, row by row.
  model->implementsHeights = true;
  model->heights[{0, 0}] = 100;
  table->reloadData();
  // Row 1 starts below the 100 points of row 0. Its height is 44 and not 60, so the delegate's
  // answer beats the table's row height here too.
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), Rect(0, 100, 320, 44));
}

TEST_F(TableViewTest, VisibleRowsAndPinnedHeadersFollowTheOffset) {
  // Plain headers 22 high. Section 0: header 0, rows 22..154; section 1:
  // header 154, rows 176..264; section 2: header 264, rows 286..506.
  model->sections = TableTestModel::make({3, 2, 5});
  auto table = makeTable(Rect(0, 0, 320, 200));
  // Each case lists what a 200-point window onto the content shows. At 100 it covers 100 to 300,
  // so row 0,1 (66 to 110) is still in; at 110 that row ends exactly at the edge and is out. At
  // 140 the header of section 1 at 154 leaves the pinned one only 154 - 22 = 132. The last offset,
  // 306, is the furthest one: 506 - 200.
  struct Case {
    double offset;
    std::vector<IndexPath> rows;
    std::vector<int> headers;
    double section0HeaderY;  // -1: not shown
  } cases[] = {
      {0, {{0, 0}, {0, 1}, {0, 2}, {1, 0}}, {0, 1}, 0},
      {100, {{0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}}, {0, 1, 2}, 100},
      // The next header pushes the pinned one up.
      {140, {{0, 2}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}, {0, 1, 2}, 132},
      {110, {{0, 2}, {1, 0}, {1, 1}, {2, 0}}, {0, 1, 2}, 110},
      {154, {{1, 0}, {1, 1}, {2, 0}, {2, 1}}, {1, 2}, -1},
      {306, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}, {2}, -1},
  };
  for (const auto& c : cases) {
    table->setContentOffset({0, c.offset});
    EXPECT_EQ(table->indexPathsForVisibleRows(), c.rows) << "offset " << c.offset;
    std::vector<int> headers;
    for (int s = 0; s < 3; ++s) {
      // A header counts as shown when the table has a view for it, so sections out of sight must
      // give null.
      if (table->headerViewForSection(s)) headers.push_back(s);
    }
    EXPECT_EQ(headers, c.headers) << "offset " << c.offset;
    if (c.section0HeaderY >= 0) {
      ASSERT_TRUE(table->headerViewForSection(0));
      EXPECT_EQ(table->headerViewForSection(0)->frame().y(), c.section0HeaderY) << "offset " << c.offset;
    }
    // Only visible rows have cells, each at its row's rect.
    EXPECT_EQ(table->visibleCells().size(), c.rows.size());
    // Checks the lookup in both directions: path to cell, and cell back to the same path.
    for (auto& ip : c.rows) {
      auto cell = table->cellForRowAtIndexPath(ip);
      ASSERT_TRUE(cell) << ip;
      EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath(ip));
      EXPECT_EQ(table->indexPathForCell(*cell), ip);
    }
  }
  // The loop ends at offset 306, where the first row is far out of sight and has no cell.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
  EXPECT_EQ(texts({table->cellForRowAtIndexPath({2, 4})}), std::vector<std::string>{"2-4"});
}

TEST_F(TableViewTest, RowAtPointAndSectionRects) {
  model->sections = TableTestModel::make({3, 2});
  // Collapses the last row: it starts at 220 and also ends there.
  model->heights[{1, 1}] = 0;
  auto table = makeTable(Rect(0, 0, 320, 200));
  // Rows are half open: y 65.5 is still row 0, while y 66, where row 0 ends, is row 1. The same
  // goes for x, so 320 is outside a table 320 wide. 175 falls in the second header, which covers
  // 154 to 176.
  struct Case {
    Point p;
    std::optional<IndexPath> expected;
  } cases[] = {
      {{10, 10}, std::nullopt},  // header
      {{10, 22}, IndexPath(0, 0)},
      {{319, 65.5}, IndexPath(0, 0)},
      {{10, 66}, IndexPath(0, 1)},
      {{10, 175}, std::nullopt},
      {{10, 200}, IndexPath(1, 0)},
      {{10, 220}, std::nullopt},  // a zero-height row is never hit
      {{320, 30}, std::nullopt},
      {{-1, 30}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table->indexPathForRowAtPoint(c.p), c.expected) << c.p.x << "," << c.p.y;
  }
  // Header 22, one row of 44 and one of 0 make 66.
  EXPECT_EQ(table->rectForSection(1), Rect(0, 154, 320, 66));
  EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 154, 320, 22));
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(1), 2);
  // A section that does not exist has no rows, and asking is no error.
  EXPECT_EQ(table->numberOfRowsInSection(7), 0);
}

TEST_F(TableViewTest, CreatesCellsOnlyForVisibleRowsAndReusesThemAfterScrolling) {
  model->sections = TableTestModel::make({100}, false);
  auto table = makeTable(Rect(0, 0, 320, 440));
  // 440 points hold exactly ten rows of 44; a row that only touches the lower edge gets no cell.
  EXPECT_EQ(table->visibleCells().size(), 10u);
  EXPECT_EQ(model->cellsCreated, 10);
  EXPECT_EQ(model->cellCalls, 10);

  // Half a row more shows one more row.
  table->setContentOffset({0, 22});
  EXPECT_EQ(table->visibleCells().size(), 11u);
  EXPECT_EQ(model->cellsCreated, 11);

  // Far away: every cell comes from the pool.
  table->setContentOffset({0, 44 * 50});
  EXPECT_EQ(table->indexPathsForVisibleRows().front(), IndexPath(0, 50));
  // Rows 50 to 59 need ten cells and the eleven old ones are free by then, so none is created. The
  // ten new requests raise the calls from 11 to 21.
  EXPECT_EQ(model->cellsCreated, 11);
  EXPECT_EQ(model->cellCalls, 21);
  EXPECT_EQ(texts(table->visibleCells()).front(), "0-50");
  // Recycled cells leave the table.
  int inTable = 0;
  // Counts the cells still among the table's subviews. The eleventh is spare and must not stay
  // behind as a hidden or misplaced row.
  for (auto& v : table->subviews()) inTable += std::dynamic_pointer_cast<TableViewCell>(v) != nullptr;
  EXPECT_EQ(inTable, 10);

  // Scrolling through a visible region asks only for the rows that come in.
  int before = model->cellCalls;
  table->setContentOffset({0, 44 * 51});
  // One row leaves at the top and one enters at the bottom; the nine that stay keep their cells
  // without being asked for.
  EXPECT_EQ(model->cellCalls, before + 1);
}

TEST_F(TableViewTest, UpdatesKeepVisibleCellsRight) {
  model->sections = TableTestModel::make({6}, false);
  auto table = makeTable(Rect(0, 0, 320, 440));
  // Held to prove identity later: it has to be the same object after its row moves, not an equal
  // copy.
  auto cell3 = table->cellForRowAtIndexPath({0, 3});
  table->selectRowAtIndexPath({0, 4}, false);

  // Delete row 1: rows below move up, keeping their cells.
  auto& rows = model->sections[0].rows;
  // The model loses the row first, so the table finds five rows when it checks the deletion.
  rows.erase(rows.begin() + 1);
  int calls = model->cellCalls;
  table->deleteRowsAtIndexPaths({IndexPath(0, 1)});
  EXPECT_EQ(texts(table->visibleCells()), rows);
  // Old row 3 is now row 2 and keeps its cell, and the selection on old row 4 has moved along to
  // 3. No cell was requested for any of this.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), cell3);
  EXPECT_EQ(model->cellCalls, calls);
  EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 3));

  // Insert two rows and reload one in one update: only those are asked for.
  rows.insert(rows.begin(), "new-a");
  rows.insert(rows.begin() + 2, "new-b");
  // After both insertions old row 3 stands at 5: one new row went in at 0 and another at 2, both
  // above it.
  rows[5] = "changed";  // row 3 before the update ("0-4")
  model->log.clear();
  table->beginUpdates();
  table->insertRowsAtIndexPaths({IndexPath(0, 0), IndexPath(0, 2)});
  table->reloadRowsAtIndexPaths({IndexPath(0, 3)});
  table->endUpdates();
  EXPECT_EQ(texts(table->visibleCells()), rows);
  EXPECT_THAT(model->log, ::testing::IsSupersetOf({"cell 0,0", "cell 0,2", "cell 0,5"}));
  EXPECT_EQ(model->count("cell"), 3u);
  // The cell of 0-3 moved from 2 back to 4 past the two new rows and is still the same object.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 4}), cell3);
  EXPECT_TRUE(errors.empty());
}

// Rows put on top with the offset moved by their height as the content grows:
// the rows on screen keep their cells and no cell is made for the new rows.
// The content size is told after the new positions, before any cell is laid out.
TEST_F(TableViewTest, AnOffsetSetAsAnUpdateGrowsTheContentLaysCellsOutOnceThere) {
  // Stands in for a screen that keeps its place while older rows load above. It moves the offset
  // from inside the content size callback, where rectForRowAtIndexPath must already give the new
  // positions.
  struct MoveWithTheContent : ScrollViewObserver {
    TableView* table = nullptr;
    int rowsOnTop = 0;
    void observedScrollViewContentSizeDidChange(ScrollView&) override {
      table->setContentOffset({0, table->rectForRowAtIndexPath({0, rowsOnTop}).y()});
    }
  };
  model->sections = TableTestModel::make({30}, false);
  auto table = makeTable(Rect(0, 0, 320, 200));
  auto& rows = model->sections[0].rows;
  const auto shown = texts(table->visibleCells());
  ASSERT_FALSE(shown.empty());
  const auto firstCell = table->cellForRowAtIndexPath({0, 0});

  std::vector<IndexPath> added;
  for (int i = 0; i < 10; ++i) {
    rows.insert(rows.begin() + i, "top-" + std::to_string(i));
    // Paths are positions after the update, so ten rows put on top are simply 0 to 9.
    added.emplace_back(0, i);
  }
  auto mover = std::make_shared<MoveWithTheContent>();
  mover->table = table.get();
  mover->rowsOnTop = 10;
  table->addObserver(mover);
  model->log.clear();
  table->insertRowsAtIndexPaths(added);
  // Taken off before the final checks, so no later size change can move the offset again.
  table->removeObserver(mover.get());

  // Ten rows of 44 put the old first row at 440 and the offset goes there too. Had cells been laid
  // out before that move, the new top rows would have been visible and asked for.
  EXPECT_EQ(model->count("cell"), 0u);
  EXPECT_EQ(texts(table->visibleCells()), shown);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 10}), firstCell);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForRowAtIndexPath({0, 10}).y());
  EXPECT_TRUE(errors.empty());
}

TEST_F(TableViewTest, SectionUpdatesMoveWholeSections) {
  model->sections = TableTestModel::make({2, 2, 2});
  auto table = makeTable(Rect(0, 0, 320, 480));
  // Last row of the last section; when the first section goes, its path changes from 2,1 to 1,1.
  auto lastCell = table->cellForRowAtIndexPath({2, 1});
  model->sections.erase(model->sections.begin());
  TableTestModel::SectionData fresh;
  fresh.rows = {"x", "y", "z"};
  model->sections.push_back(fresh);
  table->beginUpdates();
  // The deletion counts sections before the update and the insertion counts them after it: old 1
  // and 2 become 0 and 1, and the new one takes 2.
  table->deleteSections({0});
  table->insertSections({2});
  table->endUpdates();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 1}), lastCell);
  EXPECT_EQ(texts(table->visibleCells()), (std::vector<std::string>{"1-0", "1-1", "2-0", "2-1", "x", "y", "z"}));
}

TEST_F(TableViewTest, AnUpdateThatDisagreesWithTheDataSourceIsReportedAndReloaded) {
  model->sections = TableTestModel::make({3, 2});
  auto table = makeTable(Rect(0, 0, 320, 480));
  // The cases build on each other, as the model keeps its changes. Each one starts in agreement
  // because the table reloads after reporting the case before. All rows have to fit in 480 points
  // for the count of visible cells to equal the total.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<void()> update;
    const char* expected;
  } cases[] = {
      {"row added, deletion announced",
       [&] { model->sections[0].rows.push_back("extra"); },
       [&] { table->deleteRowsAtIndexPaths({IndexPath(0, 0)}); },
       "invalid number of rows in section 0"},
      {"row removed, nothing announced",
       [&] { model->sections[1].rows.pop_back(); },
       [&] { table->reloadRowsAtIndexPaths({IndexPath(0, 0)}); },
       "invalid number of rows in section 1"},
      {"insert past the end", [&] { model->sections[1].rows.push_back("more"); },
       [&] { table->insertRowsAtIndexPaths({IndexPath(1, 5)}); }, "attempt to insert row [1, 5]"},
      {"section removed, row deletion announced",
       [&] { model->sections.pop_back(); },
       [&] { table->deleteRowsAtIndexPaths({IndexPath(1, 0)}); },
       "invalid number of sections"},
  };
  for (const auto& c : cases) {
    errors.clear();
    c.change();
    c.update();
    // One report per bad update; the reload that follows must not add another.
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0].domain, kTableViewErrorDomain);
    EXPECT_EQ(errors[0].code, TableViewError::InvalidUpdate);
    EXPECT_THAT(errors[0].description, HasSubstr(c.expected)) << c.name;
    ASSERT_TRUE(table->lastError());
    // The table shows what the data source has now.
    int total = 0;
    for (auto& s : model->sections) total += int(s.rows.size());
    EXPECT_EQ(int(table->visibleCells().size()), total) << c.name;
    EXPECT_EQ(table->numberOfSections(), int(model->sections.size())) << c.name;
  }
}

TEST_F(TableViewTest, TapSelectsHighlightingOnTouchDownButADragDoesNot) {
  model->sections = TableTestModel::make({30}, false);
  auto table = makeTable(Rect(0, 0, 320, 440));
  test::TouchSynthesizer fingers(window);

  // y 98 lies in row 2, which covers 88 to 132. Touching down only lights the row; the delegate is
  // asked when the finger lifts.
  auto t = fingers.down({100, 44 * 2 + 10});
  auto cell = table->cellForRowAtIndexPath({0, 2});
  EXPECT_TRUE(cell->isHighlighted());
  EXPECT_TRUE(cell->textLabel()->isHighlighted());
  EXPECT_EQ(model->count("willSelect"), 0u);
  fingers.up(t);
  EXPECT_FALSE(cell->isHighlighted());
  EXPECT_TRUE(cell->isSelected());
  EXPECT_THAT(model->log, ::testing::IsSupersetOf({"willSelect 0,2", "didSelect 0,2"}));
  EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 2));

  // Another row: the first is deselected before the second is selected.
  model->log.clear();
  fingers.tap({100, 44 * 4 + 10});
  // The exact order matters to screens that act on it: the delegate may still refuse in
  // willSelect, so the old row is not let go before that.
  EXPECT_THAT(model->log, ElementsAre("willSelect 0,4", "didDeselect 0,2", "didSelect 0,4"));
  EXPECT_FALSE(cell->isSelected());

  // A drag that starts on a row scrolls and selects nothing.
  model->log.clear();
  // The finger moves 200 points up in ten steps and the content follows by the same amount. The
  // highlight from the touch down has to be gone as well.
  fingers.drag({100, 300}, {100, 100}, 10);
  EXPECT_EQ(table->contentOffset().y, 200);
  EXPECT_EQ(model->count("willSelect"), 0u);
  for (auto& c : table->visibleCells()) EXPECT_FALSE(c->isHighlighted());
}

// Rows inserted, deleted or reloaded while a finger is down: the lift selects
// the row the finger went down on, or nothing when that row went away.
TEST_F(TableViewTest, ATouchHeldAcrossAnUpdateSelectsTheRowItWentDownOn) {
  // update changes the model's rows and announces it in one go, and selected lists the calls
  // expected after the lift, with the path the touched row has by then.
  struct Case {
    const char* name;
    std::function<void(TableView&, std::vector<std::string>&)> update;
    std::vector<std::string> selected;
  };
  const std::vector<Case> cases = {
      {"two rows put above",
       [](TableView& t, std::vector<std::string>& rows) {
         rows.insert(rows.begin(), {"new-a", "new-b"});
         t.insertRowsAtIndexPaths({IndexPath(0, 0), IndexPath(0, 1)});
       },
       {"willSelect 0,4", "didSelect 0,4"}},
      {"a row above deleted",
       [](TableView& t, std::vector<std::string>& rows) {
         rows.erase(rows.begin());
         t.deleteRowsAtIndexPaths({IndexPath(0, 0)});
       },
       {"willSelect 0,1", "didSelect 0,1"}},
      {"the touched row deleted",
       [](TableView& t, std::vector<std::string>& rows) {
         rows.erase(rows.begin() + 2);
         t.deleteRowsAtIndexPaths({IndexPath(0, 2)});
       },
       {}},
      {"the touched row moved to the top",
       [](TableView& t, std::vector<std::string>& rows) {
         // Rotating the first three rows puts the third on top and moves the other two down by
         // one, which is what the announced move from 2 to 0 describes.
         std::rotate(rows.begin(), rows.begin() + 2, rows.begin() + 3);
         t.moveRowAtIndexPath(IndexPath(0, 2), IndexPath(0, 0));
       },
       {"willSelect 0,0", "didSelect 0,0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->sections = TableTestModel::make({6}, false);
    auto table = makeTable(Rect(0, 0, 320, 440));
    test::TouchSynthesizer fingers(window);
    auto t = fingers.down({100, 44 * 2 + 10});
    c.update(*table, model->sections[0].rows);
    // Cleared after the update, so only calls caused by the lift are compared.
    model->log.clear();
    fingers.up(t);
    std::vector<std::string> selections;
    // The capital S matches willSelect and didSelect but not didDeselect.
    for (auto& line : model->log)
      if (line.find("Select") != std::string::npos) selections.push_back(line);
    EXPECT_EQ(selections, c.selected);
    // Takes this case's table out of the window, so the next case's touch cannot land on it.
    table->removeFromSuperview();
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(TableViewTest, DelegateMayRedirectOrRefuseSelectionAndMultipleSelectionToggles) {
  model->sections = TableTestModel::make({10}, false);
  auto table = makeTable(Rect(0, 0, 320, 440));
  test::TouchSynthesizer fingers(window);

  // y 10 is in row 0. A refusal in willSelect has to end the selection there, with no didSelect.
  model->refuseSelection = true;
  fingers.tap({100, 10});
  EXPECT_FALSE(table->indexPathForSelectedRow());
  EXPECT_EQ(model->count("didSelect"), 0u);

  model->refuseSelection = false;
  // The delegate answers with another path, so the tap on row 0 selects row 5.
  model->redirectSelection = IndexPath(0, 5);
  fingers.tap({100, 10});
  EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 5));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 5})->isSelected());

  // The redirection is lifted and row 5 deselected, so the multiple selection below starts empty.
  model->redirectSelection.reset();
  table->deselectRowAtIndexPath({0, 5}, false);
  table->setAllowsMultipleSelection(true);
  fingers.tap({100, 10});
  fingers.tap({100, 54});
  EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 0}, {0, 1}}));
  // A second tap on a selected row takes it out of the selection and leaves the other row
  // selected.
  fingers.tap({100, 10});
  EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(model->count("didDeselect 0,0"), 1u);

  table->setAllowsSelection(false);
  model->log.clear();
  fingers.tap({100, 100});
  EXPECT_EQ(model->count("willSelect"), 0u);
}

TEST_F(TableViewTest, ScrollToRowPutsItWhereAsked) {
  // 50 rows of 44 under a 22-point header; 220 points of table, 20 of top inset.
  model->sections = TableTestModel::make({50});
  auto table = makeTable(Rect(0, 0, 320, 240));
  table->setContentInset({20, 0, 0, 0});
  // For row 10, Top is 462 - 22 - 20 = 420. Middle puts the row's centre, 484, in the middle of
  // the 220 points below the inset, at 354. Bottom lines up 506 with the lower edge, at 266. None
  // moves as little as needed: down to 266 from above, up to 420 from below, and not at all from
  // 300, where the free area 342 to 540 already holds the row.
  struct Case {
    double startY;
    IndexPath ip;
    TableViewScrollPosition position;
    double expectedY;
  } cases[] = {
      // Row 10 spans 462..506; the pinned header covers 22 points below the inset.
      {0, {0, 10}, TableViewScrollPosition::Top, 462 - 22 - 20},
      {0, {0, 10}, TableViewScrollPosition::Middle, 484 - 20 - 110},
      {0, {0, 10}, TableViewScrollPosition::Bottom, 506 - 240},
      {0, {0, 10}, TableViewScrollPosition::None, 506 - 240},
      {800, {0, 10}, TableViewScrollPosition::None, 462 - 22 - 20},
      {300, {0, 10}, TableViewScrollPosition::None, 300},
      // Clamped at both ends.
      {500, {0, 0}, TableViewScrollPosition::Top, -20},
      {0, {0, 49}, TableViewScrollPosition::Top, 22 + 50 * 44 - 240},
  };
  for (const auto& c : cases) {
    table->setContentOffset({0, c.startY});
    table->scrollToRowAtIndexPath(c.ip, c.position, false);
    EXPECT_EQ(table->contentOffset().y, c.expectedY) << c.ip << " position " << int(c.position) << " from " << c.startY;
    EXPECT_TRUE(table->cellForRowAtIndexPath(c.ip));
  }
  // Section 3 does not exist, so the scroll is reported as out of range.
  table->scrollToRowAtIndexPath({3, 0}, TableViewScrollPosition::Top, false);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().code, TableViewError::IndexOutOfRange);
}

TEST_F(TableViewTest, SectionIndexShowsOnTheRightAndJumpsToTheSection) {
  model->sections = TableTestModel::make({10, 10, 10, 10});
  auto table = makeTable(Rect(0, 0, 320, 440));
  EXPECT_FALSE(table->sectionIndexView()) << "no titles, no index";

  model->implementsIndex = true;
  model->indexTitles = {"A", "B", "C", "D"};
  table->reloadData();
  auto index = table->sectionIndexView();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->frame(), Rect(320 - TableView::kIndexWidth, 0, TableView::kIndexWidth, 440));

  // Without a mapping the title's position is the section.
  test::TouchSynthesizer fingers(window);
  // The titles form one block centred in the table's height; the 3 points added to each tap below
  // land inside a title rather than on its edge.
  double firstTitleY = (440 - 4 * TableView::kIndexTitleHeight) / 2;
  fingers.tap({310, firstTitleY + 2 * TableView::kIndexTitleHeight + 3});
  // The third title leads to section 2, which starts at 2 * (22 + 440) = 924.
  EXPECT_EQ(table->contentOffset().y, table->rectForSection(2).y());
  // The index stays on screen as the table scrolls.
  EXPECT_EQ(index->convertRectTo(index->bounds(), nullptr).y(), 0);

  model->implementsIndexMapping = true;
  // With a mapping the model decides: A leads to section 3 although it is the first title, and B
  // to none.
  model->indexMapping = {{"A", 3}, {"B", -1}};
  fingers.tap({310, firstTitleY + 3});
  EXPECT_EQ(table->contentOffset().y, table->rectForSection(3).y());
  double y = table->contentOffset().y;
  fingers.tap({310, firstTitleY + TableView::kIndexTitleHeight + 3});
  EXPECT_EQ(table->contentOffset().y, y) << "a negative section jumps nowhere";
  EXPECT_THAT(model->log, ::testing::IsSupersetOf({"index A", "index B"}));
  // No row was selected by touching the index.
  EXPECT_EQ(model->count("willSelect"), 0u);
}

TEST_F(TableViewTest, SwipeToDeleteConfirmsAndCommits) {
  model->sections = TableTestModel::make({5}, false);
  auto table = makeTable(Rect(0, 0, 320, 440));
  test::TouchSynthesizer fingers(window);
  // Starts in row 1 (44 to 88) and goes 130 points left but only 2 down, so it reads as sideways.
  // The four steps give the table moves to recognise before the finger lifts.
  auto swipeRow1 = [&] {
    auto t = fingers.down({280, 44 + 20});
    fingers.moveTo(t, {150, 44 + 22}, 4);
    fingers.up(t);
  };

  // A data source that cannot commit gets no confirmation.
  swipeRow1();
  EXPECT_FALSE(table->indexPathOfDeleteConfirmation());
  EXPECT_EQ(model->count("didSelect"), 0u);

  model->implementsCommit = true;
  model->deleteTitle = "删除";
  swipeRow1();
  ASSERT_EQ(table->indexPathOfDeleteConfirmation(), IndexPath(0, 1));
  auto cell = table->cellForRowAtIndexPath({0, 1});
  auto button = cell->deleteConfirmationButton();
  ASSERT_TRUE(button);
  EXPECT_EQ(button->currentTitle(), "删除");
  EXPECT_EQ(model->count("willBeginEditing 0,1"), 1u);
  EXPECT_EQ(table->contentOffset().y, 0) << "a sideways swipe does not scroll";

  // The button's centre is converted to window coordinates, where the synthesizer works.
  fingers.tap(button->convertRectTo(button->bounds(), nullptr).center());
  EXPECT_THAT(model->log, ::testing::IsSupersetOf({"commit delete 0,1", "didEndEditing 0,1"}));
  EXPECT_FALSE(table->indexPathOfDeleteConfirmation());
  // The row has to be gone from the table after the commit, and no error may show that model and
  // table disagreed on it.
  EXPECT_EQ(texts(table->visibleCells()), (std::vector<std::string>{"0-0", "0-2", "0-3", "0-4"}));
  EXPECT_TRUE(errors.empty());

  // A tap elsewhere only puts the confirmation away.
  swipeRow1();
  ASSERT_TRUE(table->indexPathOfDeleteConfirmation());
  model->log.clear();
  // y 150 lies in row 3. That tap only closes the confirmation, so the log holds didEndEditing and
  // no selection call.
  fingers.tap({100, 150});
  EXPECT_FALSE(table->indexPathOfDeleteConfirmation());
  EXPECT_THAT(model->log, ElementsAre("didEndEditing 0,1"));
}

TEST_F(TableViewTest, EditingModeShowsControlsByEditingStyle) {
  model->sections = TableTestModel::make({3}, false);
  model->implementsCommit = true;
  auto table = makeTable(Rect(0, 0, 320, 440));
  table->setEditing(true, true);
  auto cell = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell->editingControl());
  EXPECT_EQ(cell->editingControl()->accessibilityLabel(), "Delete");
  // The content starts after the control, at 38 in a plain table without indentation.
  EXPECT_EQ(cell->contentView()->frame().x(), TableViewCell::kEditingControlWidth);

  test::TouchSynthesizer fingers(window);
  auto control = cell->editingControl();
  // The minus only asks for confirmation; the commit comes with the second tap, on the delete
  // button. No title was set in the model, so the table supplies its own.
  fingers.tap(control->convertRectTo(control->bounds(), nullptr).center());
  ASSERT_EQ(table->indexPathOfDeleteConfirmation(), IndexPath(0, 0));
  EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), "删除") << "the device speaks Chinese";
  auto button = cell->deleteConfirmationButton();
  fingers.tap(button->convertRectTo(button->bounds(), nullptr).center());
  EXPECT_EQ(model->count("commit delete 0,0"), 1u);
  EXPECT_EQ(model->count("didEndEditing"), 0u) << "only swiped rows end editing";

  // Insert style commits at once.
  model->editingStyle = TableViewCellEditingStyle::Insert;
  // Editing is switched off and on again so that the rows get their controls anew, now with the
  // insert style.
  table->setEditing(false, false);
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0})->editingControl());
  table->setEditing(true, false);
  control = table->cellForRowAtIndexPath({0, 1})->editingControl();
  ASSERT_TRUE(control);
  EXPECT_EQ(control->accessibilityLabel(), "Insert");
  fingers.tap(control->convertRectTo(control->bounds(), nullptr).center());
  // Two rows are left after the deletion, so row 1 exists, and its plus commits without a
  // confirmation.
  EXPECT_EQ(model->count("commit insert 0,1"), 1u);
  // No selection while editing by default.
  fingers.tap({200, 10});
  EXPECT_EQ(model->count("willSelect"), 0u);
}

TEST_F(TableViewTest, GroupedStyleSpacesSectionsAndInsetsRows) {
  model->sections = TableTestModel::make({2, 1}, false);
  model->sections[1].header = "Titled";
  model->sections[1].footer = "Note";
  auto table = makeTable(Rect(0, 0, 320, 480), TableViewStyle::Grouped);
  // Section 0: 10 spacing, rows 10..98, 10 spacing; section 1: titled band 46.
  EXPECT_EQ(table->rectForSection(0), Rect(0, 0, 320, 108));
  // Section 0 takes 10 + 88 + 10 = 108. From there a band of 46 leads to the row at 154, the
  // footer at 198 and the end of the content at 244.
  EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 108, 320, TableView::kGroupedTitledHeaderHeight));
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), Rect(0, 154, 320, 44));
  EXPECT_EQ(table->rectForFooterInSection(1), Rect(0, 198, 320, TableView::kGroupedTitledHeaderHeight));
  EXPECT_EQ(table->contentSize().height, 244);
  auto cell = table->cellForRowAtIndexPath({0, 0});
  // The cell itself spans the full 320; only its content is inset, by 10 on each side.
  EXPECT_EQ(cell->contentView()->frame(), Rect(10, 0, 300, 44));
  auto header = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->headerViewForSection(1));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->textLabel()->text(), "Titled");
  EXPECT_FALSE(table->headerViewForSection(0)) << "untitled grouped bands are only space";
  // Grouped headers scroll with their section.
  table->setContentOffset({0, 120});
  // A pinned header would have moved to 120 with the offset; this one stays at its place in the
  // content.
  EXPECT_EQ(table->headerViewForSection(1)->frame().y(), 108);
}

TEST_F(TableViewTest, HeaderHeightsAndViewsFollowTheOptionalOperations) {
  model->sections = TableTestModel::make({2, 2}, false);
  model->sections[1].header = "B";
  auto table = makeTable(Rect(0, 0, 320, 480));
  // Plain: no title, no band; a title gets the plain band.
  EXPECT_EQ(table->rectForHeaderInSection(0).height(), 0);
  EXPECT_EQ(table->rectForHeaderInSection(1).height(), TableView::kPlainSectionHeaderHeight);
  // From here the delegate's height also gives the untitled section a band of 30.
  model->headerHeight = 30;
  table->reloadData();
  EXPECT_EQ(table->rectForHeaderInSection(0).height(), 30);
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).y(), 30 + 88 + 30);

  auto tableHeader = std::make_shared<View>(Rect(0, 0, 100, 50));
  table->setTableHeaderView(tableHeader);
  // The table stretches its header view from 100 to the full width but keeps its height of 50,
  // which pushes the first row to 50 + 30 = 80.
  EXPECT_EQ(tableHeader->frame(), Rect(0, 0, 320, 50));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).y(), 80);
  auto tableFooter = std::make_shared<View>(Rect(0, 0, 320, 40));
  table->setTableFooterView(tableFooter);
  // The footer follows the last row at 286, and its 40 points end the content at 326.
  EXPECT_EQ(tableFooter->frame().y(), 50 + 30 + 88 + 30 + 88);
  EXPECT_EQ(table->contentSize().height, 50 + 30 + 88 + 30 + 88 + 40);
}

TEST_F(TableViewTest, CellsFromRegisteredClassesAndAMissingCellIsReported) {
  model->sections = TableTestModel::make({3}, false);
  model->reuseIdentifier = "Registered";
  // Stays outside the window on purpose of the check that setting a data source and asking for
  // cells is enough to load.
  auto table = std::make_shared<TableView>(Rect(0, 0, 320, 200));
  int built = 0;
  table->registerClass(
      [&](const std::string& id) {
        ++built;
        return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, id);
      },
      "Registered");
  table->setDataSource(model);
  ASSERT_EQ(table->visibleCells().size(), 3u);
  EXPECT_EQ(built, 3);
  // The model could dequeue all three cells, so it never had to create one itself.
  EXPECT_EQ(model->cellsCreated, 0);
  EXPECT_EQ(table->visibleCells()[0]->style(), TableViewCellStyle::Subtitle);
  // Without a path, an unknown identifier just gives null.
  EXPECT_FALSE(table->dequeueReusableCell("Unknown"));

  // Cells from an interface file.
  InterfaceRegistry::shared().registerBuilder("PersonCell", [] {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "person");
    // The tag marks the builder's cell, so the check below can tell that it was really used.
    cell->setTag(7);
    return cell;
  });
  table->registerInterface("PersonCell", "person");
  auto fromInterface = table->dequeueReusableCell("person");
  ASSERT_TRUE(fromInterface);
  EXPECT_EQ(fromInterface->tag(), 7);
  // The registry is shared by the whole process, so the builder is taken out again before it can
  // reach other tests.
  InterfaceRegistry::shared().unregisterBuilder("PersonCell");
  // With a path the table is expected to deliver a cell, so an unknown identifier is reported as
  // NoCell.
  table->dequeueReusableCell("Unknown", IndexPath(0, 0));
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().code, TableViewError::NoCell);
}

TEST_F(TableViewTest, CellStylesLayTheirLabelsOut) {
  // Lays out one free-standing cell without a table. The shared pointer is enough for the cell to
  // attach its subviews, and layoutSubviews is called directly because no window drives it.
  auto layout = [](TableViewCellStyle style, TableViewCellAccessoryType accessory) {
    auto cell = std::make_shared<TableViewCell>(style, "c");
    cell->setFrame(Rect(0, 0, 320, 44));
    cell->textLabel()->setText("Title");
    if (auto detail = cell->detailTextLabel()) detail->setText("Detail");
    cell->setAccessoryType(accessory);
    cell->layoutSubviews();
    return cell;
  };
  auto plain = layout(TableViewCellStyle::Default, TableViewCellAccessoryType::None);
  EXPECT_EQ(plain->textLabel()->frame(), Rect(10, 0, 300, 44));
  EXPECT_FALSE(plain->detailTextLabel());
  // An accessory takes its width and two margins from the content.
  auto disclosed = layout(TableViewCellStyle::Default, TableViewCellAccessoryType::DisclosureIndicator);
  // 320 less the 10 points of the indicator and two margins of 10 is 290. Its height of 20 centres
  // it at 12.
  EXPECT_EQ(disclosed->contentView()->frame(), Rect(0, 0, 290, 44));
  EXPECT_EQ(disclosed->currentAccessoryView()->frame(), Rect(300, 12, 10, 20));

  auto value1 = layout(TableViewCellStyle::Value1, TableViewCellAccessoryType::None);
  Rect detail = value1->detailTextLabel()->frame();
  EXPECT_EQ(detail.maxX(), 310);
  EXPECT_GT(detail.width(), 0);
  // The detail hugs the right margin at 310, and the title has to stop at least 10 points before
  // it.
  EXPECT_LE(value1->textLabel()->frame().maxX(), detail.minX() - 10);

  auto subtitle = layout(TableViewCellStyle::Subtitle, TableViewCellAccessoryType::None);
  Rect title = subtitle->textLabel()->frame(), sub = subtitle->detailTextLabel()->frame();
  EXPECT_EQ(title.maxY(), sub.minY());
  EXPECT_DOUBLE_EQ(title.minY(), 44 - sub.maxY()) << "the two lines are centred together";

  auto value2 = layout(TableViewCellStyle::Value2, TableViewCellAccessoryType::None);
  EXPECT_EQ(value2->textLabel()->textAlignment(), TextAlignment::Right);
  EXPECT_GT(value2->detailTextLabel()->frame().minX(), value2->textLabel()->frame().maxX());

  // Highlight lights the labels unless the cell has no selection style.
  plain->setHighlighted(true);
  EXPECT_TRUE(plain->textLabel()->isHighlighted());
  EXPECT_FALSE(plain->selectedBackgroundView()->isHidden());
  plain->setHighlighted(false);
  // The selected flag is still set in this style, but the cell must not light up.
  plain->setSelectionStyle(TableViewCellSelectionStyle::None);
  plain->setSelected(true);
  EXPECT_FALSE(plain->textLabel()->isHighlighted());
}

TEST_F(TableViewTest, ContentShrinkingBelowTheOffsetPullsItBack) {
  model->sections = TableTestModel::make({50}, false);
  auto table = makeTable(Rect(0, 0, 320, 440));
  table->setContentOffset({0, 1000});
  model->sections[0].rows.resize(12);
  table->reloadData();
  // Twelve rows are 528 points high, so the furthest offset is 88, well below the 1000 set before.
  EXPECT_EQ(table->contentOffset().y, 12 * 44 - 440);
  EXPECT_EQ(table->indexPathsForVisibleRows().back(), IndexPath(0, 11));
}

}  // namespace
}  // namespace parlix::ui
