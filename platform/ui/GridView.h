#pragma once
// A scrolling grid of equal items: rows of fixed-size items laid out
// vertically, or pages of them side by side (horizontal, a page per screen).
// Item views come from a data source and are reused as they scroll off.
// A long press on an item starts edit mode: deletable items show a delete
// badge whose tap asks the delegate to delete the item.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/OptionalOperations.h"
#include "platform/ui/ScrollView.h"

namespace parlix::ui {

class Button;
class GridView;
class LongPressGestureRecognizer;
class TapGestureRecognizer;

class GridViewCell : public View {
 public:
  explicit GridViewCell(std::string reuseIdentifier = "");
  ~GridViewCell() override;
  std::string className() const override { return "GridViewCell"; }

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  virtual void prepareForReuse() {}
  bool isEditing() const { return editing_; }
  // The delete badge shown in edit mode, or null.
  std::shared_ptr<Button> deleteButton() const { return deleteButton_; }
  static constexpr double kDeleteBadgeSize = 24;

 private:
  friend class GridView;
  void setEditing(bool editing, bool deletable);

  std::string reuseIdentifier_;
  bool editing_ = false;
  std::shared_ptr<Button> deleteButton_;
  std::weak_ptr<GridView> grid_;
};

using GridViewCellPtr = std::shared_ptr<GridViewCell>;

class GridViewDataSource : public OptionalOperations {
 public:
  virtual int numberOfItemsInGridView(GridView& gridView) = 0;
  virtual GridViewCellPtr gridViewCellForItemAtIndex(GridView& gridView, int index) = 0;
  // Missing: every item can be deleted in edit mode.
  virtual bool gridViewCanDeleteItemAtIndex(GridView& gridView, int index) {
    notImplemented();
    return true;
  }
};

class GridViewDelegate : public ScrollViewDelegate {
 public:
  virtual void gridViewDidTapItemAtIndex(GridView& gridView, int index) {}
  virtual void gridViewDidTapOnEmptySpace(GridView& gridView) {}
  // The delete badge was tapped: the delegate removes the item from its data
  // and tells the grid (removeItemAtIndex).
  virtual void gridViewProcessDeleteActionForItemAtIndex(GridView& gridView, int index) {}
  virtual void gridViewDidBeginEditing(GridView& gridView) {}
  virtual void gridViewDidEndEditing(GridView& gridView) {}
};

enum class GridViewLayout { Vertical, Horizontal };

class GridView : public ScrollView {
 public:
  GridView();
  explicit GridView(const Rect& frame);
  ~GridView() override;
  std::string className() const override { return "GridView"; }

  std::shared_ptr<GridViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<GridViewDataSource> dataSource);
  std::shared_ptr<GridViewDelegate> gridDelegate() const { return gridDelegate_.lock(); }
  void setDelegate(std::weak_ptr<GridViewDelegate> delegate);

  // ---- Layout ----
  Size itemSize() const { return itemSize_; }
  void setItemSize(Size s);
  // Between items of a row, and between rows.
  double itemSpacing() const { return itemSpacing_; }
  void setItemSpacing(double s);
  double rowSpacing() const { return rowSpacing_; }
  void setRowSpacing(double s);
  // Around the items (of each page when horizontal).
  EdgeInsets itemInsets() const { return itemInsets_; }
  void setItemInsets(const EdgeInsets& insets);
  GridViewLayout layout() const { return layout_; }
  // Horizontal turns paging on (a page per screen).
  void setLayout(GridViewLayout layout);

  int columnsPerPage() const;
  int rowsPerPage() const;
  int itemsPerPage() const;
  int numberOfPages() const;
  int currentPage() const;
  void scrollToPage(int page, bool animated);

  // ---- Items ----
  void reloadData();
  int numberOfItems();
  Rect rectForItemAtIndex(int index) const;
  std::optional<int> indexForItemAtPoint(Point point) const;
  // The cell of a visible item, else null.
  GridViewCellPtr cellForItemAtIndex(int index);
  std::vector<int> visibleIndexes();
  GridViewCellPtr dequeueReusableCell(const std::string& identifier);
  void scrollToItemAtIndex(int index, bool animated);

  // The data source already changed; the grid shows the end state at once
  // and `completion` runs through the main queue (after the animation).
  void insertItemAtIndex(int index, bool animated, std::function<void()> completion = nullptr);
  void removeItemAtIndex(int index, bool animated, std::function<void()> completion = nullptr);
  void reloadItemAtIndex(int index, bool animated);
  static constexpr double kItemAnimationDuration = 0.3;

  // ---- Edit mode ----
  bool isEditing() const { return editing_; }
  void setEditing(bool editing);
  static constexpr double kEditPressDuration = 0.5;

  // What touches do (also the driver's entry points).
  void tapAtPoint(Point point);
  void longPressAtPoint(Point point);

  void layoutSubviews() override;
  void didMoveToWindow() override;

 protected:
  void contentOffsetDidChange() override;
  void boundsSizeDidChange() override;

 private:
  friend class GridViewCell;
  void init();
  void ensureLoaded();
  void computeContentSize();
  void tile();
  void recycle(int index, const GridViewCellPtr& cell);
  void applyChange(std::function<int(int)> mapIndex, bool animated, std::function<void()> completion);
  void deleteTapped(GridViewCell& cell);
  bool canDelete(int index);
  void installGesturesIfNeeded();

  std::weak_ptr<GridViewDataSource> dataSource_;
  std::weak_ptr<GridViewDelegate> gridDelegate_;
  Size itemSize_{60, 60};
  double itemSpacing_ = 10;
  double rowSpacing_ = 10;
  EdgeInsets itemInsets_{10, 10, 10, 10};
  GridViewLayout layout_ = GridViewLayout::Vertical;
  int count_ = 0;
  bool needsReload_ = true;
  bool editing_ = false;
  int tiling_ = 0;
  std::map<int, GridViewCellPtr> visible_;
  std::map<std::string, std::vector<GridViewCellPtr>> pool_;
  std::shared_ptr<TapGestureRecognizer> tap_;
  std::shared_ptr<LongPressGestureRecognizer> longPress_;
};

using GridViewPtr = std::shared_ptr<GridView>;

}  // namespace parlix::ui
