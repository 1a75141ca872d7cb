#pragma once
// A scrolling list of rows in sections, fed by a data source and steered by
// a delegate.
//
// Loading: the counts of every section, then the height of EVERY row, then a
// cell for each visible row only. Cells scroll off into a reuse pool keyed by
// reuse identifier and come back through dequeueReusableCell. Each
// reloadData and each update asks all the heights again.
//
// Updates (insert/delete/reload rows and sections, alone or between
// beginUpdates and endUpdates) must agree with the data source's new counts.
// When they don't, nothing is thrown: the table reports an error with domain
// kTableViewErrorDomain to the inconsistency handler (by default: logged),
// keeps it as lastError(), and reloads from the data source.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/Error.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/OptionalOperations.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix::ui {

class SwipeGestureRecognizer;
class TableView;

inline constexpr std::string_view kTableViewErrorDomain = "TableView";
namespace TableViewError {
inline constexpr int InvalidUpdate = 1;
inline constexpr int NoCell = 2;
inline constexpr int IndexOutOfRange = 3;
}  // namespace TableViewError

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
// Accepted for the callers' sake; every change shows its end state at once.
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

// Two operations are required; the others are optional (see OptionalOperations).
class TableViewDataSource : public OptionalOperations {
 public:
  virtual int tableViewNumberOfRowsInSection(TableView& tableView, int section) = 0;
  virtual TableViewCellPtr tableViewCellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;

  // Missing: one section.
  virtual int numberOfSectionsInTableView(TableView& tableView) {
    notImplemented();
    return 1;
  }
  // Empty: no title.
  virtual std::string tableViewTitleForHeaderInSection(TableView& tableView, int section) {
    notImplemented();
    return {};
  }
  virtual std::string tableViewTitleForFooterInSection(TableView& tableView, int section) {
    notImplemented();
    return {};
  }
  // Non-empty: an index down the right edge that jumps to sections.
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView& tableView) {
    notImplemented();
    return {};
  }
  // Missing: the title's position is the section. A negative answer jumps nowhere.
  virtual int tableViewSectionForSectionIndexTitle(TableView& tableView, const std::string& title, int index) {
    notImplemented();
    return index;
  }
  // Missing: every row can be edited.
  virtual bool tableViewCanEditRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    notImplemented();
    return true;
  }
  // Swipe-to-delete and the editing controls need this one: a data source
  // that overrides it must also answer true in respondsToCommitEditingStyle.
  virtual void tableViewCommitEditingStyle(TableView& tableView, TableViewCellEditingStyle style,
                                           const IndexPath& indexPath) {}
  virtual bool respondsToCommitEditingStyle() const { return false; }
  virtual bool tableViewCanMoveRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    notImplemented();
    return true;
  }
  // Likewise paired with respondsToMoveRow.
  virtual void tableViewMoveRowAtIndexPath(TableView& tableView, const IndexPath& from, const IndexPath& to) {}
  virtual bool respondsToMoveRow() const { return false; }
};

class TableViewDelegate : public ScrollViewDelegate, public OptionalOperations {
 public:
  // Missing: the table's rowHeight for every row.
  virtual double tableViewHeightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    notImplemented();
    return 0;
  }
  // Missing: the table's default for the section (see TableView::headerHeight).
  virtual double tableViewHeightForHeaderInSection(TableView& tableView, int section) {
    notImplemented();
    return 0;
  }
  virtual double tableViewHeightForFooterInSection(TableView& tableView, int section) {
    notImplemented();
    return 0;
  }
  // Missing or null: a band with the data source's title, if any.
  virtual ViewPtr tableViewViewForHeaderInSection(TableView& tableView, int section) {
    notImplemented();
    return nullptr;
  }
  virtual ViewPtr tableViewViewForFooterInSection(TableView& tableView, int section) {
    notImplemented();
    return nullptr;
  }
  virtual void tableViewWillDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) {}
  virtual void tableViewDidEndDisplayingCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) {}
  virtual bool tableViewShouldHighlightRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    return true;
  }
  // The row to select instead, or nothing to refuse.
  virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView& tableView,
                                                                     const IndexPath& indexPath) {
    return indexPath;
  }
  virtual std::optional<IndexPath> tableViewWillDeselectRowAtIndexPath(TableView& tableView,
                                                                       const IndexPath& indexPath) {
    return indexPath;
  }
  virtual void tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {}
  virtual void tableViewDidDeselectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {}
  virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView& tableView, const IndexPath& indexPath) {}
  // Missing: Delete for rows that can be edited.
  virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView& tableView,
                                                                          const IndexPath& indexPath) {
    notImplemented();
    return TableViewCellEditingStyle::Delete;
  }
  // Missing: kDefaultDeleteConfirmationTitle.
  virtual std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView& tableView,
                                                                                 const IndexPath& indexPath) {
    notImplemented();
    return {};
  }
  virtual bool tableViewShouldIndentWhileEditingRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    return true;
  }
  // Around a swipe-to-delete confirmation.
  virtual void tableViewWillBeginEditingRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {}
  virtual void tableViewDidEndEditingRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {}
};

class TableView : public ScrollView {
 public:
  explicit TableView(TableViewStyle style = TableViewStyle::Plain);
  TableView(const Rect& frame, TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;
  std::string className() const override { return "TableView"; }

  static constexpr double kDefaultRowHeight = 44;
  static constexpr double kPlainSectionHeaderHeight = 22;
  static constexpr double kGroupedSectionSpacing = 10;
  // A grouped section band that carries a title.
  static constexpr double kGroupedTitledHeaderHeight = 46;
  static constexpr double kGroupedRowInset = 10;
  static constexpr double kIndexWidth = 30;
  static constexpr double kIndexTitleHeight = 16;
  // The device speaks Chinese.
  static constexpr std::string_view kDefaultDeleteConfirmationTitle = "删除";

  TableViewStyle style() const { return style_; }

  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
  // Also the scroll view delegate.
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

  // ---- Sizes ----
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double h);
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double h);
  ViewPtr tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(ViewPtr view);
  ViewPtr tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(ViewPtr view);
  ViewPtr backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewPtr view);

  // ---- Looks ----
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s) { separatorStyle_ = s; setNeedsDisplay(); }
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const Color& c) { separatorColor_ = c; setNeedsDisplay(); }
  Color sectionIndexColor() const { return sectionIndexColor_; }
  void setSectionIndexColor(const Color& c) { sectionIndexColor_ = c; }
  int sectionIndexMinimumDisplayRowCount = 0;

  // ---- Data ----
  void reloadData();
  void reloadSectionIndexTitles();
  int numberOfSections();
  int numberOfRowsInSection(int section);

  // ---- Cells ----
  using CellFactory = std::function<TableViewCellPtr(const std::string& reuseIdentifier)>;
  using HeaderFooterFactory = std::function<TableViewHeaderFooterViewPtr(const std::string& reuseIdentifier)>;
  // A cell waiting for reuse under the identifier (prepareForReuse called),
  // else a new one from the registered class or interface, else null.
  TableViewCellPtr dequeueReusableCell(const std::string& identifier);
  // As above, for data sources that always register their cells.
  TableViewCellPtr dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);
  void registerClass(CellFactory factory, const std::string& identifier);
  // Cells built from the interface file `interfaceName` (its object must
  // be a cell) for the identifier.
  void registerInterface(const std::string& interfaceName, const std::string& identifier);
  TableViewHeaderFooterViewPtr dequeueReusableHeaderFooterView(const std::string& identifier);
  void registerClassForHeaderFooterViewReuseIdentifier(HeaderFooterFactory factory, const std::string& identifier);

  // The cell of a VISIBLE row, else null.
  TableViewCellPtr cellForRowAtIndexPath(const IndexPath& indexPath);
  std::vector<TableViewCellPtr> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
  std::optional<IndexPath> indexPathForRowAtPoint(Point point);
  std::vector<IndexPath> indexPathsForRowsInRect(const Rect& rect);
  // The header view shown for a section now, or null.
  ViewPtr headerViewForSection(int section);
  ViewPtr footerViewForSection(int section);

  // ---- Geometry (content coordinates) ----
  Rect rectForSection(int section);
  Rect rectForHeaderInSection(int section);
  Rect rectForFooterInSection(int section);
  Rect rectForRowAtIndexPath(const IndexPath& indexPath);
  void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);
  void scrollToNearestSelectedRow(TableViewScrollPosition position, bool animated);

  // ---- Updates ----
  void beginUpdates();
  void endUpdates();
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                              TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                              TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                              TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
  void moveRowAtIndexPath(const IndexPath& from, const IndexPath& to);
  void insertSections(const std::set<int>& sections, TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
  void deleteSections(const std::set<int>& sections, TableViewRowAnimation animation = TableViewRowAnimation::Automatic);
  void reloadSections(const std::set<int>& sections, TableViewRowAnimation animation = TableViewRowAnimation::Automatic);

  // The last inconsistency found (a bad update, a missing cell), if any.
  const std::optional<base::Error>& lastError() const { return lastError_; }
  void clearLastError() { lastError_.reset(); }
  using InconsistencyHandler = std::function<void(TableView& tableView, const base::Error& error)>;
  // For every table; null restores the default (log the error). Tests use it
  // to fail on any inconsistency.
  static void setInconsistencyHandler(InconsistencyHandler handler);

  // ---- Selection ----
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool v) { allowsSelection_ = v; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool v) { allowsMultipleSelection_ = v; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool v) { allowsSelectionDuringEditing_ = v; }
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
  // By code: the delegate is not told.
  void selectRowAtIndexPath(const IndexPath& indexPath, bool animated,
                            TableViewScrollPosition position = TableViewScrollPosition::None);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

  // ---- Editing ----
  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditing(editing, false); }
  void setEditing(bool editing, bool animated);
  // The row whose delete confirmation button shows, if any.
  std::optional<IndexPath> indexPathOfDeleteConfirmation() const { return confirmRow_; }
  // What a swipe across the row does: shows the delete confirmation when the
  // row can be deleted. Returns whether it showed.
  bool swipeToDeleteRowAtIndexPath(const IndexPath& indexPath);
  // Hides a shown delete confirmation (didEndEditingRow for a swiped row).
  void hideDeleteConfirmation();

  // ---- Section index ----
  // The index view down the right edge, while the data source gives titles.
  ViewPtr sectionIndexView() const;
  const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
  // What a touch on the index title at `index` does.
  void sectionIndexTouched(int index);

  // ---- View ----
  void layoutSubviews() override;
  void didMoveToWindow() override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;

 protected:
  void contentOffsetDidChange() override;
  void boundsSizeDidChange() override;

 private:
  friend class TableViewCell;
  class IndexView;
  struct Section {
    int rows = 0;
    std::string headerTitle, footerTitle;
    double headerHeight = 0, footerHeight = 0;
    std::vector<double> rowHeights;
    // Content y of the section's top, its first row, and each row.
    double top = 0, rowsTop = 0;
    std::vector<double> rowTops;
    double footerTop = 0, bottom = 0;
    ViewPtr headerView, footerView;  // asked once per load
    bool headerAsked = false, footerAsked = false;
  };
  struct Update {
    std::vector<IndexPath> inserts, deletes, reloads;
    std::vector<std::pair<IndexPath, IndexPath>> moves;
    std::set<int> insertSections, deleteSections, reloadSections;
    bool empty() const {
      return inserts.empty() && deletes.empty() && reloads.empty() && moves.empty() && insertSections.empty() &&
             deleteSections.empty() && reloadSections.empty();
    }
  };

  void init();
  void ensureLoaded();
  // Counts, titles and heights of everything, then positions.
  // Row heights an update keeps, by new section and row; the rows without
  // one are asked of the delegate.
  using KeptRowHeights = std::vector<std::vector<std::optional<double>>>;
  void loadModel(const std::vector<int>& rowCounts, const KeptRowHeights* kept = nullptr);
  std::vector<int> askRowCounts();
  void computePositions();
  void layoutCells();
  void layoutHeadersAndFooters();
  void layoutIndexView();
  void recycle(const IndexPath& indexPath, const TableViewCellPtr& cell);
  void configureCell(const TableViewCellPtr& cell, const IndexPath& indexPath, bool fresh);
  ViewPtr makeHeaderFooter(int section, bool header);
  bool rowIsVisible(double top, double height, double visTop, double visBottom) const;
  void applyUpdate();
  void fail(int code, std::string description);
  bool validIndexPath(const IndexPath& ip) const;
  double pinnedHeaderY(int section) const;
  // Touch handling for rows.
  void userSelect(const IndexPath& indexPath);
  void cellEditingControlTapped(TableViewCell& cell);
  void cellDeleteConfirmed(TableViewCell& cell);
  void cellAccessoryButtonTapped(TableViewCell& cell);
  TableViewCellEditingStyle editingStyleFor(const IndexPath& ip);
  void installSwipeIfNeeded();

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  double rowHeight_ = kDefaultRowHeight;
  double sectionHeaderHeight_ = 0;
  double sectionFooterHeight_ = 0;
  ViewPtr tableHeaderView_, tableFooterView_, backgroundView_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::rgb255(224, 224, 224);
  Color sectionIndexColor_ = Color::rgb255(0, 122, 255);

  bool needsReload_ = true;
  bool loaded_ = false;
  int layingOut_ = 0;
  std::vector<Section> sections_;
  std::map<IndexPath, TableViewCellPtr> visible_;
  std::unordered_map<std::string, std::vector<TableViewCellPtr>> reusePool_;
  std::unordered_map<std::string, CellFactory> cellFactories_;
  std::unordered_map<std::string, std::string> cellInterfaces_;
  std::unordered_map<std::string, std::vector<TableViewHeaderFooterViewPtr>> headerPool_;
  std::unordered_map<std::string, HeaderFooterFactory> headerFactories_;
  std::map<int, ViewPtr> shownHeaders_, shownFooters_;

  int updateDepth_ = 0;
  Update pending_;
  std::optional<base::Error> lastError_;

  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  bool allowsSelectionDuringEditing_ = false;
  std::set<IndexPath> selected_;
  std::optional<IndexPath> touchedRow_;
  bool touchSwallowed_ = false;

  bool editing_ = false;
  std::optional<IndexPath> confirmRow_;
  bool confirmFromSwipe_ = false;
  std::shared_ptr<SwipeGestureRecognizer> swipe_;

  std::vector<std::string> indexTitles_;
  std::shared_ptr<IndexView> indexView_;
};

using TableViewPtr = std::shared_ptr<TableView>;

}  // namespace parlix::ui
