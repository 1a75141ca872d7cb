/*
 * Lays out equal-sized items in a scroll view and keeps views only for those that meet its bounds.
 * Loading is lazy: a new data source just sets a flag, and the first query, layout pass or move
 * into a window reads the item count. From then on scrolling, resizing and the layout setters lead
 * to tile(), which pools cells that left the bounds and asks the data source for those that
 * entered. Inserts and removals renumber the shown cells before tiling, so the data source must
 * already hold the new items.
 */
#include "platform/ui/GridView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/ui/Button.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix::ui {

// ---- Cell ----

GridViewCell::GridViewCell(std::string reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {}

GridViewCell::~GridViewCell() = default;

// The badge exists only while the cell is both editing and deletable. The cell must already be
// owned by a shared_ptr, because the badge's action takes a weak pointer to it.
void GridViewCell::setEditing(bool editing, bool deletable) {
  editing_ = editing;
  bool badge = editing && deletable;
  if (badge && !deleteButton_) {
    deleteButton_ = std::make_shared<Button>(Rect(0, 0, kDeleteBadgeSize, kDeleteBadgeSize), ButtonType::Custom);
    deleteButton_->setTitle("\xC3\x97");  // ×
    deleteButton_->setTitleColor(Color::whiteColor());
    deleteButton_->setBackgroundColor(Color::rgb255(60, 60, 60));
    deleteButton_->layer().cornerRadius = kDeleteBadgeSize / 2;
    deleteButton_->setAccessibilityIdentifier("GridViewDeleteButton");
    // The cell owns the button and the button its action, so a strong capture here would form a
    // cycle that keeps both alive.
    std::weak_ptr<GridViewCell> weak = std::static_pointer_cast<GridViewCell>(self());
    deleteButton_->addAction(
        [weak] {
          auto cell = weak.lock();
          if (!cell) return;
          if (auto grid = cell->grid_.lock()) grid->deleteTapped(*cell);
        },
        ControlEvent::TouchUpInside);
    addSubview(deleteButton_);
  } else if (!badge && deleteButton_) {
    deleteButton_->removeFromSuperview();
    deleteButton_.reset();
  }
  // Content added to the cell after the badge would cover it, so each call raises it again.
  if (deleteButton_) bringSubviewToFront(deleteButton_);
}

// ---- Grid ----

GridView::GridView() { init(); }

GridView::GridView(const Rect& frame) : ScrollView(frame) { init(); }

GridView::~GridView() = default;

void GridView::init() { setAlwaysBounceVertical(true); }

void GridView::setDataSource(std::weak_ptr<GridViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  // Until the reload, tile() returns at once, so sizes and spacing can still be set without a call
  // to the data source.
  needsReload_ = true;
  setNeedsLayout();
}

void GridView::setDelegate(std::weak_ptr<GridViewDelegate> delegate) {
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate));
  gridDelegate_ = std::move(delegate);
}

void GridView::setItemSize(Size s) {
  itemSize_ = s;
  computeContentSize();
  tile();
}

void GridView::setItemSpacing(double s) {
  itemSpacing_ = s;
  computeContentSize();
  tile();
}

void GridView::setRowSpacing(double s) {
  rowSpacing_ = s;
  computeContentSize();
  tile();
}

void GridView::setItemInsets(const EdgeInsets& insets) {
  itemInsets_ = insets;
  computeContentSize();
  tile();
}

void GridView::setLayout(GridViewLayout layout) {
  layout_ = layout;
  bool horizontal = layout == GridViewLayout::Horizontal;
  setPagingEnabled(horizontal);
  setAlwaysBounceVertical(!horizontal);
  setAlwaysBounceHorizontal(horizontal);
  computeContentSize();
  tile();
}

int GridView::columnsPerPage() const {
  // A row of n items has n - 1 gaps, so one spacing is added to give each item a whole step. With
  // width 320, insets of 10, items of 60 and spacing 10, (320 - 20 + 10) / 70 is 4.4, hence 4
  // columns. The 1e-9 keeps a quotient just under a whole number from losing a column.
  double avail = bounds().width() - itemInsets_.left - itemInsets_.right + itemSpacing_;
  double step = itemSize_.width + itemSpacing_;
  return step > 0 ? std::max(1, int(std::floor(avail / step + 1e-9))) : 1;
}

int GridView::rowsPerPage() const {
  // One page holds all the rows, rounded up: 10 items in 4 columns give (10 + 3) / 4 = 3. An empty
  // grid still gives 1, which is why computeContentSize() tests for zero items itself.
  if (layout_ == GridViewLayout::Vertical) return std::max(1, (count_ + columnsPerPage() - 1) / columnsPerPage());
  double avail = bounds().height() - itemInsets_.top - itemInsets_.bottom + rowSpacing_;
  double step = itemSize_.height + rowSpacing_;
  return step > 0 ? std::max(1, int(std::floor(avail / step + 1e-9))) : 1;
}

int GridView::itemsPerPage() const { return columnsPerPage() * rowsPerPage(); }

int GridView::numberOfPages() const {
  if (layout_ == GridViewLayout::Vertical) return 1;
  int per = itemsPerPage();
  return std::max(1, (count_ + per - 1) / per);
}

int GridView::currentPage() const {
  double w = bounds().width();
  if (layout_ == GridViewLayout::Vertical || w <= 0) return 0;
  // Rounds to the nearer page: offset 170 at width 320 is 0.53 and counts as page 1. The clamp
  // covers offsets that bounce past either end.
  return std::clamp(int(std::lround(contentOffset().x / w)), 0, numberOfPages() - 1);
}

void GridView::scrollToPage(int page, bool animated) {
  page = std::clamp(page, 0, numberOfPages() - 1);
  setContentOffset(clampedContentOffset({page * bounds().width(), contentOffset().y}), animated);
}

Rect GridView::rectForItemAtIndex(int i) const {
  if (i < 0) return Rect();
  int cols = columnsPerPage();
  double sx = itemSize_.width + itemSpacing_, sy = itemSize_.height + rowSpacing_;
  if (layout_ == GridViewLayout::Vertical) {
    return Rect(itemInsets_.left + (i % cols) * sx, itemInsets_.top + (i / cols) * sy, itemSize_.width,
                itemSize_.height);
  }
  int per = itemsPerPage();
  int page = i / per, k = i % per;
  // With 4 columns and 2 rows a page, index 9 has page 1 and k 1, so its x is one page width plus
  // the left inset plus one step.
  return Rect(page * bounds().width() + itemInsets_.left + (k % cols) * sx, itemInsets_.top + (k / cols) * sy,
              itemSize_.width, itemSize_.height);
}

std::optional<int> GridView::indexForItemAtPoint(Point p) const {
  for (int i = 0; i < count_; ++i) {
    if (rectForItemAtIndex(i).contains(p)) return i;
  }
  return std::nullopt;
}

void GridView::computeContentSize() {
  Size b = bounds().size;
  if (layout_ == GridViewLayout::Vertical) {
    int rows = count_ == 0 ? 0 : rowsPerPage();
    double h = itemInsets_.top + itemInsets_.bottom + rows * itemSize_.height + std::max(0, rows - 1) * rowSpacing_;
    setContentSize({b.width, h});
  } else {
    setContentSize({numberOfPages() * b.width, b.height});
  }
}

void GridView::ensureLoaded() {
  // While tiling_ is above zero, tile() is still filling visible_, and a reload would empty it
  // midway.
  if (needsReload_ && tiling_ == 0) reloadData();
}

void GridView::reloadData() {
  // Cleared before anything else: tile() below does nothing while the flag is set, and a data
  // source that calls numberOfItems() while being counted would start another reload.
  needsReload_ = false;
  for (auto& [i, cell] : std::map<int, GridViewCellPtr>(visible_)) recycle(i, cell);
  visible_.clear();
  auto ds = dataSource();
  count_ = ds ? std::max(0, ds->numberOfItemsInGridView(*this)) : 0;
  computeContentSize();
  Point off = contentOffset(), hi = maximumContentOffset();
  // Fewer items can leave the offset past the new end. It is pulled back, but not under a finger
  // that is dragging.
  if (!isDragging() && (off.x > hi.x || off.y > hi.y)) setContentOffset({std::min(off.x, hi.x), std::min(off.y, hi.y)});
  tile();
}

int GridView::numberOfItems() {
  ensureLoaded();
  return count_;
}

GridViewCellPtr GridView::cellForItemAtIndex(int index) {
  ensureLoaded();
  auto it = visible_.find(index);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<int> GridView::visibleIndexes() {
  ensureLoaded();
  std::vector<int> out;
  for (auto& [i, c] : visible_) out.push_back(i);
  return out;
}

GridViewCellPtr GridView::dequeueReusableCell(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

void GridView::recycle(int, const GridViewCellPtr& cell) {
  cell->removeFromSuperview();
  // A pooled cell must not carry its badge into the next item. Cells with an empty identifier are
  // not pooled, so the grid lets go of them.
  cell->setEditing(false, false);
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

bool GridView::canDelete(int index) {
  auto ds = dataSource();
  if (!ds) return false;
  return ds->ask([&] { return ds->gridViewCanDeleteItemAtIndex(*this, index); }).value_or(true);
}

// Matches visible_ to the bounds. Cells that left are pooled before new ones are requested, so the
// data source can dequeue them in the same pass. The tiling_ counter makes nested calls return at
// once, for instance when the data source changes the item size while it supplies a cell.
void GridView::tile() {
  if (needsReload_ || tiling_ > 0) return;
  ++tiling_;
  Rect vis = bounds();
  std::set<int> want;
  for (int i = 0; i < count_; ++i) {
    if (rectForItemAtIndex(i).intersects(vis)) want.insert(i);
  }
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (!want.count(it->first)) {
      recycle(it->first, it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  auto ds = dataSource();
  for (int i : want) {
    GridViewCellPtr cell;
    if (auto it = visible_.find(i); it != visible_.end()) {
      cell = it->second;
    } else {
      if (!ds) break;
      cell = ds->gridViewCellForItemAtIndex(*this, i);
      // An index without a cell stays out of visible_, so the next pass asks for it again.
      if (!cell) continue;
      cell->grid_ = std::static_pointer_cast<GridView>(self());
      visible_[i] = cell;
      addSubview(cell);
    }
    // Kept cells go through this too, since their index, the item size or the edit mode may have
    // changed since the last pass.
    cell->setFrame(rectForItemAtIndex(i));
    cell->setEditing(editing_, editing_ && canDelete(i));
  }
  --tiling_;
}

void GridView::contentOffsetDidChange() { tile(); }

void GridView::boundsSizeDidChange() {
  if (needsReload_) return;
  computeContentSize();
  tile();
}

void GridView::layoutSubviews() {
  ScrollView::layoutSubviews();
  ensureLoaded();
  tile();
}

void GridView::didMoveToWindow() {
  ScrollView::didMoveToWindow();
  installGesturesIfNeeded();
  if (window()) ensureLoaded();
}

void GridView::scrollToItemAtIndex(int index, bool animated) {
  ensureLoaded();
  if (index < 0 || index >= count_) return;
  if (layout_ == GridViewLayout::Horizontal) {
    scrollToPage(index / itemsPerPage(), animated);
  } else {
    scrollRectToVisible(rectForItemAtIndex(index), animated);
  }
}

// ---- Changes ----

void GridView::applyChange(std::function<int(int)> mapIndex, bool animated, std::function<void()> completion) {
  ensureLoaded();
  std::map<int, GridViewCellPtr> kept;
  for (auto& [i, cell] : visible_) {
    // mapIndex gives the cell's index after the change, or a negative number if its item needs a
    // new cell or is gone. Kept cells stay in place here, so tile() can move them from their old
    // frames.
    int n = mapIndex(i);
    if (n < 0) recycle(i, cell);
    else kept[n] = cell;
  }
  visible_ = std::move(kept);
  auto ds = dataSource();
  count_ = ds ? std::max(0, ds->numberOfItemsInGridView(*this)) : 0;
  computeContentSize();
  Point off = contentOffset(), hi = maximumContentOffset();
  if (!isDragging() && (off.x > hi.x || off.y > hi.y)) setContentOffset({std::min(off.x, hi.x), std::min(off.y, hi.y)});
  // The frames take their final values inside the animation block, so callers see the end state on
  // return while the completion follows later.
  animate(animated ? kItemAnimationDuration : 0, [this] { tile(); },
          [completion = std::move(completion)](bool) {
            if (completion) completion();
          });
}

void GridView::insertItemAtIndex(int index, bool animated, std::function<void()> completion) {
  // Inserting at 1 maps 0 to 0 and 1 to 2. No cell then has index 1, so tile() requests one if
  // that place is in the bounds.
  applyChange([index](int i) { return i >= index ? i + 1 : i; }, animated, std::move(completion));
}

void GridView::removeItemAtIndex(int index, bool animated, std::function<void()> completion) {
  applyChange([index](int i) { return i == index ? -1 : (i > index ? i - 1 : i); }, animated,
              std::move(completion));
}

void GridView::reloadItemAtIndex(int index, bool animated) {
  // The others keep their cells. The data source fills this one afresh, perhaps with the same view
  // taken back from the pool.
  applyChange([index](int i) { return i == index ? -1 : i; }, animated, nullptr);
}

// ---- Edit mode and touches ----

void GridView::setEditing(bool editing) {
  ensureLoaded();
  if (editing == editing_) return;
  editing_ = editing;
  for (auto& [i, cell] : visible_) cell->setEditing(editing, editing && canDelete(i));
  if (auto d = gridDelegate()) {
    if (editing) d->gridViewDidBeginEditing(*this);
    else d->gridViewDidEndEditing(*this);
  }
}

void GridView::tapAtPoint(Point p) {
  ensureLoaded();
  auto d = gridDelegate();
  auto index = indexForItemAtPoint(p);
  if (!index) {
    // A tap beside the items ends edit mode.
    if (editing_) setEditing(false);
    if (d) d->gridViewDidTapOnEmptySpace(*this);
    return;
  }
  // Covers taps on a delete badge as well, since the badge lies inside its item's rectangle.
  if (editing_) return;
  if (d) d->gridViewDidTapItemAtIndex(*this, *index);
}

void GridView::longPressAtPoint(Point p) {
  ensureLoaded();
  if (indexForItemAtPoint(p)) setEditing(true);
}

void GridView::deleteTapped(GridViewCell& cell) {
  for (auto& [i, c] : visible_) {
    if (c.get() != &cell) continue;
    // The delegate may remove the item, which replaces visible_, or release the grid. This pointer
    // keeps the grid alive through the call, and the return straight after it avoids stepping
    // through a map that has changed.
    auto keep = std::static_pointer_cast<GridView>(self());
    if (auto d = gridDelegate()) d->gridViewProcessDeleteActionForItemAtIndex(*this, i);
    return;
  }
}

void GridView::installGesturesIfNeeded() {
  // A set tap_ shows that the recognisers are in place, so a move to another window adds no second
  // pair. The constructor cannot do this work, as no shared_ptr owns the grid yet.
  if (tap_ || weak_from_this().expired()) return;
  std::weak_ptr<GridView> weak = std::static_pointer_cast<GridView>(self());
  tap_ = std::make_shared<TapGestureRecognizer>();
  tap_->cancelsTouchesInView = false;
  tap_->addTarget(weak_from_this(), [weak](GestureRecognizer& g) {
    auto grid = weak.lock();
    if (grid && g.state() == GestureRecognizerState::Recognized) grid->tapAtPoint(g.locationInView(grid.get()));
  });
  addGestureRecognizer(tap_);
  longPress_ = std::make_shared<LongPressGestureRecognizer>();
  longPress_->minimumPressDuration = kEditPressDuration;
  // Acts on Began, while the finger is still down, so edit mode starts without waiting for the
  // release.
  longPress_->addTarget(weak_from_this(), [weak](GestureRecognizer& g) {
    auto grid = weak.lock();
    if (grid && g.state() == GestureRecognizerState::Began) grid->longPressAtPoint(g.locationInView(grid.get()));
  });
  addGestureRecognizer(longPress_);
}

}  // namespace parlix::ui
