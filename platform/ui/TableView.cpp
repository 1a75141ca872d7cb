/*
 * Lays out a scrolling list of sections and rows, measuring the whole list up front but keeping
 * cells just for the rows that meet the visible bounds. A stale model is rebuilt through
 * ensureLoaded and reloadData: counts come from the data source, titles and heights are gathered
 * in loadModel, and computePositions stacks them into vertical positions. layoutCells tiles from
 * those positions after a load, a resize, a scroll step or an edit, recycling cells that left
 * before asking for new ones. Edits gather in pending_ until applyUpdate checks them against the
 * data source's new counts, so the data must change before the edit is applied. While layingOut_
 * is above zero, calls back from the data source or delegate start neither a lazy load nor a
 * second tiling.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "platform/base/Log.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/SwipeGestureRecognizer.h"

namespace parlix::ui {

namespace table_view {

// One handler shared by every table, created empty on first use. It is returned by reference so
// that setInconsistencyHandler can assign through it; while it is empty, fail writes to the log
// instead.
TableView::InconsistencyHandler& inconsistencyHandler() {
  static TableView::InconsistencyHandler handler;
  return handler;
}

constexpr Color kPlainHeaderColor = Color::rgb255(160, 167, 176);
constexpr Color kGroupedBackground = Color::rgb255(239, 239, 244);

// The index title that the phone draws as a magnifier (the search bar's entry).
constexpr std::string_view kIndexSearch = "{search}";

// The magnifier drawn for kIndexSearch: a ring and its handle, centred.
class IndexSearchSymbol : public View {
 public:
  explicit IndexSearchSymbol(const Color& color) {
    ring_ = std::make_shared<View>(Rect(0, 0, 8, 8));
    // Half of the 8 point side, which turns the bordered square into a circle.
    ring_->layer().cornerRadius = 4;
    ring_->layer().borderWidth = 1.5;
    ring_->layer().borderColor = color;
    handle_ = std::make_shared<View>(Rect(0, 0, 1.5, 4));
    handle_->setBackgroundColor(color);
  }
  std::string className() const override { return "TableViewIndexSearch"; }
  void layoutSubviews() override {
    // The parts join the view on the first layout, and the check keeps later passes from adding
    // them again.
    if (!ring_->superview()) {
      addSubview(ring_);
      addSubview(handle_);
    }
    const Rect b = bounds();
    // The ring's centre sits one point up and left of the middle to leave room for the handle. In
    // a 20 by 16 view the centre is (9, 7), so the ring covers 5 to 13 across and 3 to 11 down.
    const double cx = b.width() / 2 - 1, cy = b.height() / 2 - 1;
    ring_->setFrame(Rect(cx - 4, cy - 4, 8, 8));
    // The rotation is taken off before the frame is set, so the frame describes the upright
    // handle. Then it is turned by -0.785398 radians, an eighth of a turn.
    handle_->setTransform(Transform());
    handle_->setFrame(Rect(cx + 3.2, cy + 2.6, 1.5, 4));
    handle_->setTransform(Transform::rotation(-0.785398));
  }

 private:
  ViewPtr ring_, handle_;
};

}  // namespace table_view

// The column of section titles down the right edge. It stays put on screen
// while the content scrolls; a touch on it jumps to the touched title's section.
class TableView::IndexView : public View {
 public:
  std::string className() const override { return "TableViewIndex"; }

  // Rebuilds the entries from scratch. labels_ keeps the same order as the titles, so an entry's
  // position in it is the index handed to sectionIndexTouched.
  void setTitles(const std::vector<std::string>& titles, const Color& color) {
    removeAllSubviews();
    labels_.clear();
    for (auto& t : titles) {
      ViewPtr entry;
      if (t == table_view::kIndexSearch) {
        entry = std::make_shared<table_view::IndexSearchSymbol>(color);
      } else {
        auto l = Label::withText(t, Font::boldSystemFont(12));
        l->setTextAlignment(TextAlignment::Center);
        l->setTextColor(color);
        entry = l;
      }
      addSubview(entry);
      labels_.push_back(entry);
    }
    setNeedsLayout();
  }

  void layoutSubviews() override {
    Rect b = bounds();
    double total = double(labels_.size()) * kIndexTitleHeight;
    // Centres the block of titles. When the titles are taller than the view the difference is
    // negative, so the block starts at the top and runs past the bottom.
    double y = std::max(0.0, (b.height() - total) / 2);
    for (auto& l : labels_) {
      l->setFrame(Rect(0, y, b.width(), kIndexTitleHeight));
      y += kIndexTitleHeight;
    }
    // Worked out again because y has moved past the last label by now. indexAt needs the top of
    // the block to turn a touch into a title.
    top_ = std::max(0.0, (b.height() - total) / 2);
  }

  // Counts title heights down from top_. The clamp sends a touch above the block to the first
  // title and one below it to the last, so -1 comes back only when there are no titles.
  int indexAt(Point p) const {
    if (labels_.empty()) return -1;
    int i = int(std::floor((p.y - top_) / kIndexTitleHeight));
    return std::clamp(i, 0, int(labels_.size()) - 1);
  }

  void touchesBegan(const TouchSet& touches, const Event*) override { touched(touches); }
  // Moves are handled like the first touch, so a finger sliding along the column keeps jumping
  // from section to section.
  void touchesMoved(const TouchSet& touches, const Event*) override { touched(touches); }
  void touchesEnded(const TouchSet&, const Event*) override {}
  void touchesCancelled(const TouchSet&, const Event*) override {}

  // Weak because the table owns this view through indexView_; a strong pointer back would keep
  // both alive.
  std::weak_ptr<TableView> table;

 private:
  void touched(const TouchSet& touches) {
    if (touches.empty()) return;
    // New titles leave top_ out of date until the next layout, so any pending layout runs before
    // the touch is measured.
    layoutIfNeeded();
    int i = indexAt(touches.front()->locationInView(this));
    auto t = table.lock();
    if (t && i >= 0) t->sectionIndexTouched(i);
  }
  std::vector<ViewPtr> labels_;
  double top_ = 0;
};

// ---- Construction ----

TableView::TableView(TableViewStyle style) : style_(style) { init(); }

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) { init(); }

TableView::~TableView() = default;

// Picks the style's default band heights and background. The heights are written straight to the
// fields, since the setters would also mark the model stale.
void TableView::init() {
  setAlwaysBounceVertical(true);
  if (style_ == TableViewStyle::Grouped) {
    sectionHeaderHeight_ = kGroupedSectionSpacing;
    sectionFooterHeight_ = kGroupedSectionSpacing;
    setBackgroundColor(table_view::kGroupedBackground);
  } else {
    sectionHeaderHeight_ = kPlainSectionHeaderHeight;
    sectionFooterHeight_ = kPlainSectionHeaderHeight;
    setBackgroundColor(Color::whiteColor());
  }
}

// Marks the model stale without asking anything yet. Several setters in a row therefore cost one
// reload, made at the next layout or the next call that needs the model.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  needsReload_ = true;
  setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  // The base class gets its own weak pointer to the same delegate. This has to come before the
  // move on the next line, which empties the parameter.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate));
  tableDelegate_ = std::move(delegate);
  needsReload_ = true;
  setNeedsLayout();
}

void TableView::setRowHeight(double h) {
  rowHeight_ = h;
  needsReload_ = true;
  setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
  sectionHeaderHeight_ = h;
  needsReload_ = true;
  setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
  sectionFooterHeight_ = h;
  needsReload_ = true;
  setNeedsLayout();
}

// Takes the view's height from its frame, so the view must be sized before it is passed in. Only
// the positions are worked out again; section and row heights are not asked for.
void TableView::setTableHeaderView(ViewPtr view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  if (loaded_) {
    computePositions();
    layoutCells();
  }
}

void TableView::setTableFooterView(ViewPtr view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  if (loaded_) {
    computePositions();
    layoutCells();
  }
}

void TableView::setBackgroundView(ViewPtr view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Goes in as the rearmost subview. configureCell relies on that when it inserts cells at
  // position 1 instead of 0.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableView::setInconsistencyHandler(InconsistencyHandler handler) { table_view::inconsistencyHandler() = std::move(handler); }

// Records and reports the problem, then returns normally. Callers have to leave the table usable
// themselves: applyUpdate reloads, a scroll gives up, and a missing cell leaves its row blank.
void TableView::fail(int code, std::string description) {
  base::Error e = base::Error::make(std::string(kTableViewErrorDomain), code, std::move(description));
  lastError_ = e;
  if (auto& h = table_view::inconsistencyHandler()) h(*this, e);
  else PLX_LOG_ERROR("table view inconsistency: {}", e.description);
}

// ---- Loading ----

void TableView::ensureLoaded() {
  // The second test matters when the data source or delegate asks the table something in the
  // middle of a load or tiling pass: the question is answered from the current model instead of
  // starting another load.
  if (needsReload_ && layingOut_ == 0) reloadData();
}

// Gives one count per section. Without a data source there are no sections at all, while a source
// that gives no section count is taken to have one. Negative answers become 0, so later sizes and
// loops can rely on them.
std::vector<int> TableView::askRowCounts() {
  std::vector<int> counts;
  auto ds = dataSource();
  if (!ds) return counts;
  int n = ds->ask([&] { return ds->numberOfSectionsInTableView(*this); }).value_or(1);
  n = std::max(n, 0);
  counts.reserve(size_t(n));
  for (int s = 0; s < n; ++s) counts.push_back(std::max(0, ds->tableViewNumberOfRowsInSection(*this, s)));
  return counts;
}

// Replaces every section, which also clears the asked flags so header and footer views are
// requested afresh. Both callers hold layingOut_ up around it, because the delegate is questioned
// while sections_ is half filled.
void TableView::loadModel(const std::vector<int>& counts, const KeptRowHeights* kept) {
  auto ds = dataSource();
  auto d = tableDelegate();
  sections_.assign(counts.size(), Section{});
  for (size_t s = 0; s < counts.size(); ++s) {
    Section& sec = sections_[s];
    sec.rows = counts[s];
    if (ds) {
      sec.headerTitle = ds->tableViewTitleForHeaderInSection(*this, int(s));
      sec.footerTitle = ds->tableViewTitleForFooterInSection(*this, int(s));
    }
  }
  // Header and footer heights: the delegate's, else a band for a title or a
  // view, else nothing (plain) or the section spacing (grouped).
  auto bandHeight = [&](int s, bool header) -> double {
    Section& sec = sections_[size_t(s)];
    if (d) {
      auto h = d->ask([&] {
        return header ? d->tableViewHeightForHeaderInSection(*this, s) : d->tableViewHeightForFooterInSection(*this, s);
      });
      // The delegate's answer wins even when it is 0, and a band of height 0 is not shown later,
      // title or not.
      if (h) return std::max(0.0, *h);
    }
    const std::string& title = header ? sec.headerTitle : sec.footerTitle;
    double band = header ? sectionHeaderHeight_ : sectionFooterHeight_;
    if (!title.empty()) return style_ == TableViewStyle::Grouped ? std::max(band, kGroupedTitledHeaderHeight) : band;
    // The view is made here just to learn its height. makeHeaderFooter keeps it in the section, so
    // tiling gets the same view back without asking twice.
    ViewPtr view = makeHeaderFooter(s, header);
    if (view) return view->frame().height() > 0 ? view->frame().height() : band;
    return style_ == TableViewStyle::Grouped ? band : 0;
  };
  for (size_t s = 0; s < sections_.size(); ++s) {
    sections_[s].headerHeight = bandHeight(int(s), true);
    sections_[s].footerHeight = bandHeight(int(s), false);
  }
  // Every row's height before any cell; an update's untouched rows keep theirs.
  auto carriedHeight = [&](size_t s, int r) -> std::optional<double> {
    // No value means the delegate has to be asked: nothing was carried over, the row lies outside
    // what was carried, or its slot was left empty because the row is inserted or reloaded.
    if (!kept || s >= kept->size() || size_t(r) >= (*kept)[s].size()) return std::nullopt;
    return (*kept)[s][size_t(r)];
  };
  bool askHeights = d != nullptr;
  for (size_t s = 0; s < sections_.size(); ++s) {
    Section& sec = sections_[s];
    // Filled with the default first, so rows the loop below never reaches still have a height.
    sec.rowHeights.assign(size_t(sec.rows), rowHeight_);
    for (int r = 0; r < sec.rows && askHeights; ++r) {
      if (auto kept = carriedHeight(s, r)) {
        sec.rowHeights[size_t(r)] = *kept;
        continue;
      }
      auto h = d->ask([&] { return d->tableViewHeightForRowAtIndexPath(*this, IndexPath(int(s), r)); });
      // One question without an answer ends the asking for the whole table, not just this section.
      // The remaining rows keep rowHeight_.
      if (!h) {
        askHeights = false;
        break;
      }
      // Heights may not be negative: rowTops must never decrease, since the lookups by position
      // use binary search on it.
      sec.rowHeights[size_t(r)] = std::max(0.0, *h);
    }
  }
  indexTitles_.clear();
  if (ds) indexTitles_ = ds->sectionIndexTitlesForTableView(*this);
  computePositions();
}

// Stacks everything with one running y: table header, then each section's header, rows and footer,
// then the table footer. With a 50 point table header, a 22 point section header and three 44
// point rows, top is 50, rowsTop 72, the rows start at 72, 116 and 160, and footerTop is 204. It
// uses stored heights and asks nobody, so a resize can call it freely.
void TableView::computePositions() {
  double w = bounds().width();
  double y = 0;
  if (tableHeaderView_) {
    double h = tableHeaderView_->frame().height();
    tableHeaderView_->setFrame(Rect(0, 0, w, h));
    y += h;
  }
  for (auto& sec : sections_) {
    sec.top = y;
    y += sec.headerHeight;
    sec.rowsTop = y;
    sec.rowTops.resize(sec.rowHeights.size());
    for (size_t r = 0; r < sec.rowHeights.size(); ++r) {
      sec.rowTops[r] = y;
      y += sec.rowHeights[r];
    }
    sec.footerTop = y;
    y += sec.footerHeight;
    sec.bottom = y;
  }
  if (tableFooterView_) {
    double h = tableFooterView_->frame().height();
    tableFooterView_->setFrame(Rect(0, y, w, h));
    y += h;
  }
  setContentSize({w, y});
}

void TableView::reloadData() {
  // Must run while visible_ still holds the cell, because that is where the confirmation's cell is
  // looked up.
  hideDeleteConfirmation();
  // Cleared before any question goes out, so a callback that reaches ensureLoaded finds nothing
  // left to do.
  needsReload_ = false;
  ++layingOut_;
  // Walks a copy, since recycle calls the delegate and the delegate may reach back into the table
  // and change visible_.
  for (auto& [ip, cell] : std::map<IndexPath, TableViewCellPtr>(visible_)) recycle(ip, cell);
  visible_.clear();
  for (auto& [s, v] : shownHeaders_) v->removeFromSuperview();
  for (auto& [s, v] : shownFooters_) v->removeFromSuperview();
  shownHeaders_.clear();
  shownFooters_.clear();
  selected_.clear();
  // As on the phone, a reload takes a touch still down on a row: the row under
  // the finger may now show something else. Logged, since the tap is lost.
  if (touchedRow_) PLX_LOG_INFO("table: a reload took the touch on row {}:{}", touchedRow_->section, touchedRow_->row);
  touchedRow_.reset();
  // Queued edits are dropped because the counts asked for next already include them. updateDepth_
  // stays as it is, so an open beginUpdates still needs its endUpdates.
  pending_ = Update{};
  loadModel(askRowCounts());
  loaded_ = true;
  // Has to drop before layoutCells below, which returns at once while the count is above zero.
  --layingOut_;
  // Fewer rows than before may leave the offset past the end.
  if (!isDragging() && !isDecelerating()) {
    Point off = contentOffset(), hi = maximumContentOffset();
    if (off.y > hi.y) setContentOffset({off.x, hi.y});
  }
  layoutCells();
}

void TableView::reloadSectionIndexTitles() {
  auto ds = dataSource();
  indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  layoutIndexView();
}

int TableView::numberOfSections() {
  ensureLoaded();
  return int(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
  ensureLoaded();
  if (section < 0 || section >= int(sections_.size())) return 0;
  return sections_[size_t(section)].rows;
}

// Checks against the model as it stands and does not load it, so callers run ensureLoaded first.
bool TableView::validIndexPath(const IndexPath& ip) const {
  return ip.section >= 0 && ip.section < int(sections_.size()) && ip.row >= 0 &&
         ip.row < sections_[size_t(ip.section)].rows;
}

// ---- Cells ----

TableViewCellPtr TableView::dequeueReusableCell(const std::string& identifier) {
  // Tries the pool, then a registered factory, then a registered interface, and gives null when
  // none applies. The most recently recycled cell is taken first, and only a pooled cell goes
  // through prepareForReuse.
  auto it = reusePool_.find(identifier);
  if (it != reusePool_.end() && !it->second.empty()) {
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  if (auto f = cellFactories_.find(identifier); f != cellFactories_.end() && f->second) {
    return f->second(identifier);
  }
  if (auto n = cellInterfaces_.find(identifier); n != cellInterfaces_.end()) {
    return loadInterface<TableViewCell>(n->second);
  }
  return nullptr;
}

// The index path is not used. What differs from the plain version is that a missing registration
// is reported, though the result is still null.
TableViewCellPtr TableView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
  auto cell = dequeueReusableCell(identifier);
  if (!cell) fail(TableViewError::NoCell, "unable to dequeue a cell with identifier " + identifier +
                                              ": register a class or an interface for it");
  return cell;
}

void TableView::registerClass(CellFactory factory, const std::string& identifier) {
  // An identifier has one source at a time, so the latest registration wins. Without this the
  // older entry would linger, and registerInterface needs the same step because factories are
  // looked up first.
  cellInterfaces_.erase(identifier);
  cellFactories_[identifier] = std::move(factory);
}

void TableView::registerInterface(const std::string& interfaceName, const std::string& identifier) {
  cellFactories_.erase(identifier);
  cellInterfaces_[identifier] = interfaceName;
}

TableViewHeaderFooterViewPtr TableView::dequeueReusableHeaderFooterView(const std::string& identifier) {
  auto it = headerPool_.find(identifier);
  if (it != headerPool_.end() && !it->second.empty()) {
    auto v = it->second.back();
    it->second.pop_back();
    v->prepareForReuse();
    return v;
  }
  if (auto f = headerFactories_.find(identifier); f != headerFactories_.end() && f->second) {
    return f->second(identifier);
  }
  return nullptr;
}

void TableView::registerClassForHeaderFooterViewReuseIdentifier(HeaderFooterFactory factory,
                                                                const std::string& identifier) {
  headerFactories_[identifier] = std::move(factory);
}

// Answers for rows on screen only; a row that is scrolled away gives null even though it exists.
TableViewCellPtr TableView::cellForRowAtIndexPath(const IndexPath& indexPath) {
  ensureLoaded();
  auto it = visible_.find(indexPath);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<TableViewCellPtr> TableView::visibleCells() {
  ensureLoaded();
  std::vector<TableViewCellPtr> out;
  for (auto& [ip, cell] : visible_) out.push_back(cell);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  ensureLoaded();
  std::vector<IndexPath> out;
  for (auto& [ip, cell] : visible_) out.push_back(ip);
  return out;
}

// Compares addresses among the cells on screen. A cell that has been recycled has no path, which
// is how late taps from such a cell come to be ignored.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
  ensureLoaded();
  for (auto& [ip, c] : visible_) {
    if (c.get() == &cell) return ip;
  }
  return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
  ensureLoaded();
  if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    // Points on a header or footer belong to no row. A section without rows has rowsTop equal to
    // footerTop and is skipped here too.
    if (p.y < sec.rowsTop || p.y >= sec.footerTop) continue;
    // Finds the first row starting below the point; the one before it holds the point. With tops
    // 72, 116 and 160, a y of 120 finds index 2 and gives row 1, and so does 116 exactly, as a row
    // owns its top edge.
    auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), p.y);
    if (it == sec.rowTops.begin()) continue;
    size_t r = size_t(it - sec.rowTops.begin()) - 1;
    // Zero-height rows share their top with the next row: take the last one that has height.
    while (r > 0 && sec.rowHeights[r] == 0) --r;
    if (sec.rowHeights[r] == 0) continue;
    return IndexPath(int(s), int(r));
  }
  return std::nullopt;
}

// Only the vertical extent of the rectangle counts, since rows span the full width. Rows of height
// 0 are left out.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) {
  ensureLoaded();
  std::vector<IndexPath> out;
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    for (size_t r = 0; r < sec.rowTops.size(); ++r) {
      if (rowIsVisible(sec.rowTops[r], sec.rowHeights[r], rect.minY(), rect.maxY())) {
        out.emplace_back(int(s), int(r));
      }
    }
  }
  return out;
}

ViewPtr TableView::headerViewForSection(int section) {
  ensureLoaded();
  auto it = shownHeaders_.find(section);
  return it == shownHeaders_.end() ? nullptr : it->second;
}

ViewPtr TableView::footerViewForSection(int section) {
  ensureLoaded();
  auto it = shownFooters_.find(section);
  return it == shownFooters_.end() ? nullptr : it->second;
}

// ---- Geometry ----

Rect TableView::rectForSection(int section) {
  ensureLoaded();
  if (section < 0 || section >= int(sections_.size())) return Rect();
  const Section& sec = sections_[size_t(section)];
  return Rect(0, sec.top, bounds().width(), sec.bottom - sec.top);
}

// The header's resting place in the content. A pinned plain header may be drawn lower than this;
// pinnedHeaderY gives that position.
Rect TableView::rectForHeaderInSection(int section) {
  ensureLoaded();
  if (section < 0 || section >= int(sections_.size())) return Rect();
  const Section& sec = sections_[size_t(section)];
  return Rect(0, sec.top, bounds().width(), sec.headerHeight);
}

Rect TableView::rectForFooterInSection(int section) {
  ensureLoaded();
  if (section < 0 || section >= int(sections_.size())) return Rect();
  const Section& sec = sections_[size_t(section)];
  return Rect(0, sec.footerTop, bounds().width(), sec.footerHeight);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
  ensureLoaded();
  if (!validIndexPath(ip)) return Rect();
  const Section& sec = sections_[size_t(ip.section)];
  return Rect(0, sec.rowTops[size_t(ip.row)], bounds().width(), sec.rowHeights[size_t(ip.row)]);
}

// Edges that merely touch do not count: a row from 44 to 88 is not visible when the area starts at
// 88. Rows of height 0 never count, so no cell is requested for them.
bool TableView::rowIsVisible(double top, double height, double visTop, double visBottom) const {
  if (height <= 0) return false;
  return top < visBottom && top + height > visTop;
}

double TableView::pinnedHeaderY(int section) const {
  const Section& sec = sections_[size_t(section)];
  if (style_ != TableViewStyle::Plain) return sec.top;
  // Plain headers stay at the top of the visible area while their section scrolls under them.
  double visTop = contentOffset().y + contentInset().top;
  // The header follows the visible top but stops where its rows end, so the end of the section
  // pushes it out. With top 100, header height 22 and footerTop 254, a visible top of 150 gives
  // 150, and 240 gives 232.
  double y = std::max(sec.top, visTop);
  return std::min(y, sec.footerTop - sec.headerHeight);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
  ensureLoaded();
  if (!validIndexPath(ip)) {
    fail(TableViewError::IndexOutOfRange, "scroll to invalid index path " + ip.toString());
    return;
  }
  Rect r = rectForRowAtIndexPath(ip);
  EdgeInsets in = contentInset();
  double visH = bounds().height() - in.top - in.bottom;
  // A pinned plain header covers the top of the visible area.
  double cover = style_ == TableViewStyle::Plain ? sections_[size_t(ip.section)].headerHeight : 0;
  double cur = contentOffset().y;
  double y = cur;
  // Offsets that put the row just under the pinned header, or just above the bottom inset. For a
  // row from 1000 to 1044, a 22 point header, insets of 64 and 49 and a height of 480, top is 1000
  // - 22 - 64 = 914 and bottom is 1044 - 480 + 49 = 613.
  double top = r.minY() - cover - in.top;
  double bottom = r.maxY() - bounds().height() + in.bottom;
  switch (position) {
    case TableViewScrollPosition::Top: y = top; break;
    case TableViewScrollPosition::Middle: y = r.midY() - in.top - visH / 2; break;
    case TableViewScrollPosition::Bottom: y = bottom; break;
    case TableViewScrollPosition::None:
      // Moves no further than needed: a row already in full view leaves y at the current offset.
      if (r.minY() - cover < cur + in.top) y = top;
      else if (r.maxY() > cur + bounds().height() - in.bottom) y = bottom;
      break;
  }
  // Keeps rows near either end of the content from pulling the table past its scroll limits.
  Point target = clampedContentOffset({contentOffset().x, y});
  setContentOffset(target, animated);
}

// Goes to the first selected row in index path order, and does nothing without a selection.
void TableView::scrollToNearestSelectedRow(TableViewScrollPosition position, bool animated) {
  if (auto ip = indexPathForSelectedRow()) scrollToRowAtIndexPath(*ip, position, animated);
}

// ---- Tiling ----

void TableView::contentOffsetDidChange() {
  // Scrolling before the first load must not tile, as there are no positions yet.
  if (loaded_) layoutCells();
}

// A new size changes widths and the number of rows that fit, but not the stored heights, so
// positions are recomputed without a reload.
void TableView::boundsSizeDidChange() {
  if (!loaded_) return;
  computePositions();
  layoutCells();
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  ensureLoaded();
  // Placed at the content offset, so it fills the visible area instead of scrolling away with the
  // rows.
  if (backgroundView_) backgroundView_->setFrame(Rect(contentOffset(), bounds().size));
  if (loaded_) layoutCells();
}

void TableView::didMoveToWindow() {
  ScrollView::didMoveToWindow();
  // Tried here because the recognizer needs a shared pointer to the table, which does not exist
  // yet during construction.
  installSwipeIfNeeded();
  if (window()) ensureLoaded();
}

// Takes a cell off screen and files it under its reuse identifier; a cell without one is let go.
// The delegate hears about it before the cell enters the pool, and the caller is responsible for
// removing the entry from visible_.
void TableView::recycle(const IndexPath& ip, const TableViewCellPtr& cell) {
  cell->removeFromSuperview();
  cell->setHighlighted(false, false);
  if (auto d = tableDelegate()) d->tableViewDidEndDisplayingCell(*this, *cell, ip);
  if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::configureCell(const TableViewCellPtr& cell, const IndexPath& ip, bool fresh) {
  Rect r = rectForRowAtIndexPath(ip);
  cell->setFrame(r);
  cell->setGroupedInset(style_ == TableViewStyle::Grouped ? kGroupedRowInset : 0);
  // A cell that was already on screen only needs its frame and inset refreshed. The rest of the
  // set-up, and the delegate's notice, happen once per appearance.
  if (!fresh) return;
  cell->setTableView(std::static_pointer_cast<TableView>(self()));
  auto d = tableDelegate();
  TableViewCellEditingStyle es = editing_ ? editingStyleFor(ip) : TableViewCellEditingStyle::Delete;
  bool indent = d ? d->tableViewShouldIndentWhileEditingRowAtIndexPath(*this, ip) : true;
  cell->setEditingStyle(es, indent);
  cell->setEditing(editing_, false);
  cell->setSelected(selected_.count(ip) > 0, false);
  if (cell->superview().get() != this) {
    // Below headers, the index and the table's own header and footer views.
    size_t at = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
    insertSubview(cell, at);
  }
  // Comes after the editing and selection state is set and before the layout, so whatever the
  // delegate changes on the cell is included in that layout.
  if (d) d->tableViewWillDisplayCell(*this, *cell, ip);
  cell->layoutIfNeeded();
}

// Works out which rows should show, recycles the cells that no longer do, then fills the gaps. The
// guard stops a second pass from starting inside this one, for instance when the data source
// scrolls the table while making a cell.
void TableView::layoutCells() {
  if (!loaded_ || layingOut_ > 0) return;
  ++layingOut_;
  // The full bounds are used, insets included, so rows lying under a bar at the edge also have
  // cells.
  double visTop = contentOffset().y, visBottom = visTop + bounds().height();
  std::set<IndexPath> want;
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    if (sec.footerTop <= visTop || sec.rowsTop >= visBottom) continue;
    // Starts at the row that crosses the top edge instead of walking from the first one. With tops
    // 72, 116 and 160 and a visible top of 120, the search lands on index 2 and the loop starts at
    // row 1.
    auto first = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), visTop);
    size_t r = first == sec.rowTops.begin() ? 0 : size_t(first - sec.rowTops.begin()) - 1;
    for (; r < sec.rowTops.size() && sec.rowTops[r] < visBottom; ++r) {
      if (rowIsVisible(sec.rowTops[r], sec.rowHeights[r], visTop, visBottom)) want.emplace(int(s), int(r));
    }
  }
  // Leaving cells are recycled before new ones are requested, so a row scrolling in can reuse the
  // cell of the row that just scrolled out.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (!want.count(it->first)) {
      // Copied out because erasing destroys the map entry that it refers to.
      auto ip = it->first;
      auto cell = it->second;
      it = visible_.erase(it);
      recycle(ip, cell);
    } else {
      ++it;
    }
  }
  auto ds = dataSource();
  for (const auto& ip : want) {
    auto found = visible_.find(ip);
    if (found != visible_.end()) {
      configureCell(found->second, ip, false);
      continue;
    }
    if (!ds) break;
    TableViewCellPtr cell = ds->tableViewCellForRowAtIndexPath(*this, ip);
    if (!cell) {
      // The row stays blank and out of visible_, so the data source is asked for it again on the
      // next pass.
      fail(TableViewError::NoCell, "the data source returned no cell for row " + ip.toString());
      continue;
    }
    // Stored before the set-up, so a delegate told that the cell will be displayed can already
    // find it by its index path.
    visible_[ip] = cell;
    configureCell(cell, ip, true);
  }
  // These follow the cells and bring their views to the front, with the index last so that it ends
  // up above the headers.
  layoutHeadersAndFooters();
  layoutIndexView();
  --layingOut_;
}

// Makes a section's band view at most once per model load. The asked flag is separate from the
// view so that an answer of no view is remembered too. The delegate's view comes first, and the
// title is used only when there is none.
ViewPtr TableView::makeHeaderFooter(int s, bool header) {
  Section& sec = sections_[size_t(s)];
  if (header ? sec.headerAsked : sec.footerAsked) return header ? sec.headerView : sec.footerView;
  (header ? sec.headerAsked : sec.footerAsked) = true;
  ViewPtr view;
  if (auto d = tableDelegate()) {
    view = header ? d->tableViewViewForHeaderInSection(*this, s) : d->tableViewViewForFooterInSection(*this, s);
  }
  const std::string& title = header ? sec.headerTitle : sec.footerTitle;
  if (!view && !title.empty()) {
    auto band = std::make_shared<TableViewHeaderFooterView>();
    band->groupedLook = style_ == TableViewStyle::Grouped;
    auto label = band->textLabel();
    label->setText(title);
    if (style_ == TableViewStyle::Plain) {
      band->setBackgroundColor(table_view::kPlainHeaderColor.withAlpha(0.9));
      label->setTextColor(Color::whiteColor());
    } else {
      label->setTextColor(Color::rgb255(76, 86, 108));
      if (!header) label->setFont(Font::systemFont(15));
    }
    view = band;
  }
  (header ? sec.headerView : sec.footerView) = view;
  return view;
}

void TableView::layoutHeadersAndFooters() {
  double visTop = contentOffset().y, visBottom = visTop + bounds().height();
  double w = bounds().width();
  // Collects the bands that meet the visible area into a new map, then removes the views that were
  // shown before and are not in it.
  auto place = [&](std::map<int, ViewPtr>& shown, bool header) {
    std::map<int, ViewPtr> next;
    for (size_t s = 0; s < sections_.size(); ++s) {
      const Section& sec = sections_[s];
      double h = header ? sec.headerHeight : sec.footerHeight;
      if (h <= 0) continue;
      double y = header ? pinnedHeaderY(int(s)) : sec.footerTop;
      if (!(y < visBottom && y + h > visTop)) continue;
      ViewPtr v = makeHeaderFooter(int(s), header);
      if (!v) continue;
      v->setFrame(Rect(0, y, w, h));
      if (v->superview().get() != this) addSubview(v);
      else bringSubviewToFront(v);
      next[int(s)] = v;
    }
    for (auto& [s, v] : shown) {
      // A view that has meanwhile moved to another parent is left where it is.
      if (!next.count(s) && v->superview().get() == this) v->removeFromSuperview();
    }
    shown = std::move(next);
  };
  // Footers are placed first, so headers finish in front of them.
  place(shownFooters_, false);
  place(shownHeaders_, true);
}

ViewPtr TableView::sectionIndexView() const { return indexView_; }

void TableView::layoutIndexView() {
  bool show = !indexTitles_.empty();
  // With a minimum set, the rows of all sections are added up and the index stays away until the
  // total reaches it. Zero or less shows the index whenever there are titles.
  if (show && sectionIndexMinimumDisplayRowCount > 0) {
    int rows = 0;
    for (auto& s : sections_) rows += s.rows;
    show = rows >= sectionIndexMinimumDisplayRowCount;
  }
  if (!show) {
    if (indexView_) indexView_->removeFromSuperview();
    indexView_.reset();
    return;
  }
  if (!indexView_) {
    indexView_ = std::make_shared<IndexView>();
    indexView_->table = std::static_pointer_cast<TableView>(self());
  }
  indexView_->setTitles(indexTitles_, sectionIndexColor_);
  Rect b = bounds();
  EdgeInsets in = contentInset();
  // The bounds' origin moves with the scrolling, and adding it keeps the index still on screen. At
  // an origin of 300 with insets of 64 and 49 and a height of 480, it starts at 364 and is 367
  // high.
  indexView_->setFrame(
      Rect(b.width() - kIndexWidth, b.y() + in.top, kIndexWidth, std::max(0.0, b.height() - in.top - in.bottom)));
  if (indexView_->superview().get() != this) addSubview(indexView_);
  else bringSubviewToFront(indexView_);
  indexView_->layoutIfNeeded();
}

void TableView::sectionIndexTouched(int index) {
  if (index < 0 || index >= int(indexTitles_.size())) return;
  auto ds = dataSource();
  if (!ds) return;
  const std::string& title = indexTitles_[size_t(index)];
  // The data source may map several titles to one section or skip some; without an answer the
  // title's own position is taken as the section number.
  int section = ds->ask([&] { return ds->tableViewSectionForSectionIndexTitle(*this, title, index); }).value_or(index);
  if (section < 0 || section >= int(sections_.size())) return;
  // Aims at the section's header, not its first row, and places it just below the top inset.
  double y = sections_[size_t(section)].top - contentInset().top;
  setContentOffset(clampedContentOffset({contentOffset().x, y}), false);
}

// ---- Updates ----

void TableView::beginUpdates() {
  // Loads a stale model first, so the edits have a state from before them to be measured against.
  ensureLoaded();
  ++updateDepth_;
}

void TableView::endUpdates() {
  // A call without a matching beginUpdates is ignored. In nested batches only the outermost end
  // applies the edits.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0) applyUpdate();
}

// Queues the rows, and applies them at once when no batch is open. By then the data source must
// already report the new counts. The animation argument is not used, so the change shows
// immediately.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation) {
  ensureLoaded();
  pending_.inserts.insert(pending_.inserts.end(), ips.begin(), ips.end());
  if (updateDepth_ == 0) applyUpdate();
}

// Paths are numbered as before the update. Duplicates stay in the list and each one counts in the
// row sum, so naming a row twice makes the update invalid if the data lost just one.
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation) {
  ensureLoaded();
  pending_.deletes.insert(pending_.deletes.end(), ips.begin(), ips.end());
  if (updateDepth_ == 0) applyUpdate();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation) {
  ensureLoaded();
  pending_.reloads.insert(pending_.reloads.end(), ips.begin(), ips.end());
  if (updateDepth_ == 0) applyUpdate();
}

void TableView::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
  ensureLoaded();
  pending_.moves.emplace_back(from, to);
  if (updateDepth_ == 0) applyUpdate();
}

// Numbers refer to the sections after the update. These are kept in a set, so naming a section
// twice counts once, unlike the row lists.
void TableView::insertSections(const std::set<int>& sections, TableViewRowAnimation) {
  ensureLoaded();
  pending_.insertSections.insert(sections.begin(), sections.end());
  if (updateDepth_ == 0) applyUpdate();
}

void TableView::deleteSections(const std::set<int>& sections, TableViewRowAnimation) {
  ensureLoaded();
  pending_.deleteSections.insert(sections.begin(), sections.end());
  if (updateDepth_ == 0) applyUpdate();
}

void TableView::reloadSections(const std::set<int>& sections, TableViewRowAnimation) {
  ensureLoaded();
  pending_.reloadSections.insert(sections.begin(), sections.end());
  if (updateDepth_ == 0) applyUpdate();
}

// Runs in two halves. The first only checks the batch against the old and new counts and changes
// no rows; the second maps cells, selection and touch to their new places, reloads the model and
// tiles. Until loadModel runs, sections_ still describes the table before the update.
void TableView::applyUpdate() {
  Update u = std::move(pending_);
  // Emptied before any callback can run, so edits queued from one of them start a new batch
  // instead of mixing with this one.
  pending_ = Update{};
  if (u.empty()) return;
  hideDeleteConfirmation();

  std::vector<int> oldCounts;
  for (auto& s : sections_) oldCounts.push_back(s.rows);
  std::vector<int> newCounts = askRowCounts();
  const int oldN = int(oldCounts.size()), newN = int(newCounts.size());

  auto invalid = [&](std::string text) {
    fail(TableViewError::InvalidUpdate, "Invalid update: " + text);
    // A full reload brings the table back in line with the data source, at the price of the
    // selection.
    reloadData();
  };

  // Index checks: deletes and reloads name rows before the update, inserts after.
  for (int s : u.deleteSections) {
    if (s < 0 || s >= oldN) return invalid(fmt::format("attempt to delete section {}, but there are only {} sections before the update", s, oldN));
  }
  for (int s : u.reloadSections) {
    if (s < 0 || s >= oldN) return invalid(fmt::format("attempt to reload section {}, but there are only {} sections before the update", s, oldN));
  }
  for (int s : u.insertSections) {
    if (s < 0 || s >= newN) return invalid(fmt::format("attempt to insert section {}, but there are only {} sections after the update", s, newN));
  }
  // For example, 3 sections with 1 deleted and 2 inserted must come out as 4. Reloaded sections do
  // not change the number.
  int expectedSections = oldN - int(u.deleteSections.size()) + int(u.insertSections.size());
  if (newN != expectedSections) {
    return invalid(fmt::format(
        "invalid number of sections. The number of sections contained in the table view after the update ({}) must "
        "be equal to the number of sections contained in the table view before the update ({}), plus or minus the "
        "number of sections inserted or deleted ({} inserted, {} deleted).",
        newN, oldN, u.insertSections.size(), u.deleteSections.size()));
  }
  // These range checks also protect the code further down, which uses the row numbers directly as
  // positions in its flag lists.
  auto oldRowValid = [&](const IndexPath& ip) {
    return ip.section >= 0 && ip.section < oldN && ip.row >= 0 && ip.row < oldCounts[size_t(ip.section)];
  };
  auto newRowValid = [&](const IndexPath& ip) {
    return ip.section >= 0 && ip.section < newN && ip.row >= 0 && ip.row < newCounts[size_t(ip.section)];
  };
  for (auto& ip : u.deletes) {
    if (!oldRowValid(ip)) return invalid("attempt to delete row " + ip.toString() + " which does not exist before the update");
  }
  for (auto& ip : u.reloads) {
    if (!oldRowValid(ip)) return invalid("attempt to reload row " + ip.toString() + " which does not exist before the update");
  }
  for (auto& ip : u.inserts) {
    if (!newRowValid(ip)) return invalid("attempt to insert row " + ip.toString() + " which does not exist after the update");
  }
  for (auto& [from, to] : u.moves) {
    if (!oldRowValid(from) || !newRowValid(to)) {
      return invalid("attempt to move row " + from.toString() + " to " + to.toString() + " out of range");
    }
  }

  // Old section -> new section (-1: deleted). Reloaded sections keep their place.
  std::vector<int> sectionMap(size_t(oldN), -1);
  {
    std::vector<int> survivors;
    for (int s = 0; s < oldN; ++s) {
      if (!u.deleteSections.count(s)) survivors.push_back(s);
    }
    int next = 0;
    size_t k = 0;
    // Surviving sections keep their order and take the new numbers that are not insertions. With 4
    // old sections, section 1 deleted and section 0 inserted, the survivors 0, 2 and 3 become 1, 2
    // and 3, so the map reads 1, -1, 2, 3.
    for (int ns = 0; ns < newN && k < survivors.size(); ++ns) {
      if (u.insertSections.count(ns)) continue;
      sectionMap[size_t(survivors[k++])] = ns;
      next = ns + 1;
    }
    (void)next;
  }

  // Row counts of every surviving section must add up.
  for (int s = 0; s < oldN; ++s) {
    int ns = sectionMap[size_t(s)];
    // A reloaded section may come back with any number of rows, so only untouched survivors are
    // checked.
    if (ns < 0 || u.reloadSections.count(s)) continue;
    int ins = 0, del = 0, movedIn = 0, movedOut = 0;
    for (auto& ip : u.deletes) del += ip.section == s;
    for (auto& ip : u.inserts) ins += ip.section == ns;
    for (auto& [from, to] : u.moves) {
      movedOut += from.section == s;
      movedIn += to.section == ns;
    }
    // With 5 rows, 2 deleted, 1 inserted and 1 moved in, 5 are expected. A move inside one section
    // counts both out and in and cancels itself.
    int expected = oldCounts[size_t(s)] - del + ins - movedOut + movedIn;
    if (newCounts[size_t(ns)] != expected) {
      return invalid(fmt::format(
          "invalid number of rows in section {}. The number of rows contained in an existing section after the "
          "update ({}) must be equal to the number of rows contained in that section before the update ({}), plus "
          "or minus the number of rows inserted or deleted from that section ({} inserted, {} deleted) and plus or "
          "minus the number of rows moved into or out of that section ({} moved in, {} moved out).",
          ns, newCounts[size_t(ns)], oldCounts[size_t(s)], ins, del, movedIn, movedOut));
    }
  }

  // Old row -> new row, for the cells on screen and the selection.
  auto mapRow = [&](const IndexPath& ip) -> std::optional<IndexPath> {
    // Expects a path that was valid before the update. No value means that the row is gone or has
    // to be built again, so its cell, selection and touch are not carried over.
    int ns = sectionMap[size_t(ip.section)];
    if (ns < 0 || u.reloadSections.count(ip.section)) return std::nullopt;
    for (auto& d : u.deletes) {
      if (d == ip) return std::nullopt;
    }
    for (auto& r : u.reloads) {
      if (r == ip) return std::nullopt;
    }
    for (auto& [from, to] : u.moves) {
      if (from == ip) return to;
    }
    int row = ip.row;
    // First close the gaps: every row removed from above, by a delete or a move away, shifts this
    // one up by one.
    for (auto& d : u.deletes) row -= d.section == ip.section && d.row < ip.row;
    for (auto& [from, to] : u.moves) row -= from.section == ip.section && from.row < ip.row;
    std::vector<int> added;
    for (auto& i : u.inserts) {
      if (i.section == ns) added.push_back(i.row);
    }
    for (auto& [from, to] : u.moves) {
      if (to.section == ns) added.push_back(to.row);
    }
    // Ascending order is required, since each added row is compared with a position that the
    // earlier ones may have pushed down. Old row 3 with row 1 deleted stands at 2; additions at 0
    // and 3 then take it to 3 and on to 4. In reverse order it would wrongly stop at 3.
    std::sort(added.begin(), added.end());
    for (int a : added) row += a <= row;
    return IndexPath(ns, row);
  };

  // Held up until the new model is in place, because recycle and loadModel call out while visible_
  // and sections_ do not match each other.
  ++layingOut_;
  std::map<IndexPath, TableViewCellPtr> kept;
  for (auto& [ip, cell] : visible_) {
    // A surviving cell is filed under its new path without asking the data source, so its content
    // stays as it was. Reloaded rows lose their cell here, which makes layoutCells request a new
    // one.
    if (auto n = mapRow(ip)) kept[*n] = cell;
    else recycle(ip, cell);
  }
  visible_ = std::move(kept);
  std::set<IndexPath> sel;
  for (auto& ip : selected_) {
    if (auto n = mapRow(ip)) sel.insert(*n);
  }
  selected_ = std::move(sel);
  // A touch held across the update lifts on the row it went down on, wherever
  // that row now is; a row deleted or reloaded under it takes the touch.
  if (touchedRow_) touchedRow_ = mapRow(*touchedRow_);
  // Band views belong to section numbers and titles that may have changed, so they are all taken
  // down and made again from the new model.
  for (auto& [s, v] : shownHeaders_) v->removeFromSuperview();
  for (auto& [s, v] : shownFooters_) v->removeFromSuperview();
  shownHeaders_.clear();
  shownFooters_.clear();
  {
    // Surviving rows fill the new rows not inserted, in order; reloaded ones
    // are asked again. Moves reload every height.
    KeptRowHeights carried;
    if (u.moves.empty()) {
      carried.resize(size_t(newN));
      for (int s = 0; s < oldN; ++s) {
        const int ns = sectionMap[size_t(s)];
        if (ns < 0 || u.reloadSections.count(s)) continue;
        // Refers into sections_, so the heights have to be copied out before loadModel replaces
        // the sections.
        const auto& old = sections_[size_t(s)].rowHeights;
        std::vector<char> gone(old.size()), reload(old.size()),
            fresh(static_cast<size_t>(newCounts[size_t(ns)]));
        for (auto& ip : u.deletes) if (ip.section == s) gone[size_t(ip.row)] = 1;
        for (auto& ip : u.reloads) if (ip.section == s) reload[size_t(ip.row)] = 1;
        for (auto& ip : u.inserts) if (ip.section == ns) fresh[size_t(ip.row)] = 1;
        auto& kept = carried[size_t(ns)];
        kept.resize(fresh.size());
        size_t nr = 0;
        // Pairs old and new rows in order. With heights 40, 50 and 60, row 1 deleted and a new row
        // 1 inserted, 40 goes to slot 0 and 60 to slot 2. Slot 1 stays empty, and the delegate is
        // asked for it.
        for (size_t r = 0; r < old.size(); ++r) {
          if (gone[r]) continue;
          while (nr < fresh.size() && fresh[nr]) ++nr;
          if (nr >= fresh.size()) break;
          if (!reload[r]) kept[nr] = old[r];
          ++nr;
        }
      }
    }
    // Passes on the counts that were just checked instead of asking again, so the model matches
    // the mapping made from them.
    loadModel(newCounts, &carried);
  }
  --layingOut_;
  if (!isDragging() && !isDecelerating()) {
    Point off = contentOffset(), hi = maximumContentOffset();
    if (off.y > hi.y) setContentOffset({off.x, hi.y});
  }
  layoutCells();
}

// ---- Selection ----

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  return *selected_.begin();
}

// Selection from code: the delegate is not told, unlike in userSelect. An invalid path is ignored
// and leaves the current selection alone.
void TableView::selectRowAtIndexPath(const IndexPath& ip, bool animated, TableViewScrollPosition position) {
  ensureLoaded();
  if (!validIndexPath(ip)) return;
  if (!allowsMultipleSelection_) {
    // Walks a copy, because deselecting erases from selected_.
    for (auto& other : std::set<IndexPath>(selected_)) {
      if (other != ip) deselectRowAtIndexPath(other, animated);
    }
  }
  selected_.insert(ip);
  if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
  selected_.erase(ip);
  auto it = visible_.find(ip);
  if (it != visible_.end()) it->second->setSelected(false, animated);
}

// Handles a tap. The delegate may refuse by returning no path or redirect to another row, and it
// is told of the result once the selection has changed. With multiple selection a tap on a
// selected row deselects it; with single selection the row is selected and reported again.
void TableView::userSelect(const IndexPath& ip) {
  auto d = tableDelegate();
  if (allowsMultipleSelection_ && selected_.count(ip)) {
    std::optional<IndexPath> target = d ? d->tableViewWillDeselectRowAtIndexPath(*this, ip) : ip;
    if (!target) return;
    deselectRowAtIndexPath(*target, false);
    if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *target);
    return;
  }
  std::optional<IndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : ip;
  // Checked before anything is deselected, so a refusal or a path out of range leaves the old
  // selection as it was.
  if (!target || !validIndexPath(*target)) return;
  if (!allowsMultipleSelection_) {
    for (auto& other : std::set<IndexPath>(selected_)) {
      if (other == *target) continue;
      std::optional<IndexPath> off = d ? d->tableViewWillDeselectRowAtIndexPath(*this, other) : other;
      // When the delegate refuses, this row stays selected beside the new one.
      if (!off) continue;
      deselectRowAtIndexPath(*off, false);
      if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *off);
    }
  }
  selected_.insert(*target);
  if (auto cell = cellForRowAtIndexPath(*target)) cell->setSelected(true, false);
  if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
}

void TableView::touchesBegan(const TouchSet& touches, const Event*) {
  touchedRow_.reset();
  touchSwallowed_ = false;
  if (touches.empty()) return;
  if (confirmRow_) {
    // A touch anywhere but on the confirmation button puts it away.
    hideDeleteConfirmation();
    touchSwallowed_ = true;
    return;
  }
  bool can = editing_ ? allowsSelectionDuringEditing_ : allowsSelection_;
  if (!can) return;
  auto ip = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (!ip) return;
  auto d = tableDelegate();
  // A refusal here also rules out selection, since touchesEnded acts only on a row recorded in
  // touchedRow_.
  if (d && !d->tableViewShouldHighlightRowAtIndexPath(*this, *ip)) return;
  touchedRow_ = ip;
  if (auto cell = cellForRowAtIndexPath(*ip)) cell->setHighlighted(true, false);
}

void TableView::touchesMoved(const TouchSet& touches, const Event*) {
  if (!touchedRow_ || touches.empty()) return;
  Point p = touches.front()->locationInView(this);
  // Leaving the row gives up the tap for good; sliding back does not highlight it again.
  if (!rectForRowAtIndexPath(*touchedRow_).contains(p)) {
    if (auto cell = cellForRowAtIndexPath(*touchedRow_)) cell->setHighlighted(false, false);
    touchedRow_.reset();
  }
}

void TableView::touchesEnded(const TouchSet& touches, const Event*) {
  auto ip = touchedRow_;
  // Cleared before userSelect, whose delegate calls may reload the table. A touch still recorded
  // then would be logged as lost.
  touchedRow_.reset();
  if (!ip) return;
  if (auto cell = cellForRowAtIndexPath(*ip)) cell->setHighlighted(false, false);
  // A touch that became a scroll is not a tap, so it ends without selecting.
  if (isDragging() || isDecelerating()) return;
  userSelect(*ip);
}

void TableView::touchesCancelled(const TouchSet&, const Event*) {
  if (touchedRow_) {
    if (auto cell = cellForRowAtIndexPath(*touchedRow_)) cell->setHighlighted(false, false);
  }
  touchedRow_.reset();
}

// ---- Editing ----

TableViewCellEditingStyle TableView::editingStyleFor(const IndexPath& ip) {
  // The data source can rule out editing for a row, and then the delegate is not asked. Otherwise
  // the delegate chooses, and Delete is the fallback when it is absent or gives no answer.
  auto ds = dataSource();
  if (ds && !ds->tableViewCanEditRowAtIndexPath(*this, ip)) return TableViewCellEditingStyle::None;
  auto d = tableDelegate();
  if (!d) return TableViewCellEditingStyle::Delete;
  return d->ask([&] { return d->tableViewEditingStyleForRowAtIndexPath(*this, ip); })
      .value_or(TableViewCellEditingStyle::Delete);
}

void TableView::setEditing(bool editing, bool animated) {
  ensureLoaded();
  hideDeleteConfirmation();
  editing_ = editing;
  auto d = tableDelegate();
  // Only cells on screen are switched here. Rows that scroll in later take the state from editing_
  // in configureCell.
  for (auto& [ip, cell] : visible_) {
    TableViewCellEditingStyle es = editing ? editingStyleFor(ip) : TableViewCellEditingStyle::Delete;
    bool indent = d ? d->tableViewShouldIndentWhileEditingRowAtIndexPath(*this, ip) : true;
    cell->setEditingStyle(es, indent);
    cell->setEditing(editing, animated);
    cell->layoutIfNeeded();
  }
}

// Returns true only when the confirmation was actually put up. The table must be out of editing
// mode, the data source able to commit edits, and the row on screen with the Delete style.
bool TableView::swipeToDeleteRowAtIndexPath(const IndexPath& ip) {
  ensureLoaded();
  auto ds = dataSource();
  if (editing_ || !ds || !ds->respondsToCommitEditingStyle() || !validIndexPath(ip)) return false;
  // While a confirmation is open, a swipe on any row just closes it; another swipe is needed to
  // open a new one.
  if (confirmRow_) {
    hideDeleteConfirmation();
    return false;
  }
  if (editingStyleFor(ip) != TableViewCellEditingStyle::Delete) return false;
  auto cell = cellForRowAtIndexPath(ip);
  if (!cell) return false;
  auto d = tableDelegate();
  if (d) d->tableViewWillBeginEditingRowAtIndexPath(*this, ip);
  std::string title;
  if (d) title = d->ask([&] { return d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip); })
                     .value_or(std::string());
  if (title.empty()) title = std::string(kDefaultDeleteConfirmationTitle);
  confirmRow_ = ip;
  // Remembers that the delegate was told editing began, so the matching end notice is sent when
  // the confirmation closes or is accepted.
  confirmFromSwipe_ = true;
  cell->showDeleteConfirmation(title);
  return true;
}

void TableView::hideDeleteConfirmation() {
  if (!confirmRow_) return;
  IndexPath ip = *confirmRow_;
  bool swiped = confirmFromSwipe_;
  // The state is cleared before calling out, so a delegate that reloads the table from its end
  // notice comes back here and finds nothing to hide.
  confirmRow_.reset();
  confirmFromSwipe_ = false;
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->hideDeleteConfirmation();
  if (swiped) {
    if (auto d = tableDelegate()) d->tableViewDidEndEditingRowAtIndexPath(*this, ip);
  }
}

void TableView::cellEditingControlTapped(TableViewCell& cell) {
  auto ip = indexPathForCell(cell);
  auto ds = dataSource();
  if (!ip || !ds || !editing_) return;
  // An insert control commits at once, while a delete control only opens the confirmation and
  // leaves the commit to cellDeleteConfirmed.
  if (cell.editingStyle() == TableViewCellEditingStyle::Insert) {
    if (ds->respondsToCommitEditingStyle()) ds->tableViewCommitEditingStyle(*this, TableViewCellEditingStyle::Insert, *ip);
    return;
  }
  if (cell.editingStyle() != TableViewCellEditingStyle::Delete) return;
  // A second tap on the same row's control closes its confirmation.
  if (confirmRow_ == ip) {
    hideDeleteConfirmation();
    return;
  }
  hideDeleteConfirmation();
  auto d = tableDelegate();
  std::string title;
  if (d) title = d->ask([&] { return d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, *ip); })
                     .value_or(std::string());
  if (title.empty()) title = std::string(kDefaultDeleteConfirmationTitle);
  confirmRow_ = ip;
  // In editing mode no begin notice was sent for this row, so no end notice may follow.
  confirmFromSwipe_ = false;
  cell.showDeleteConfirmation(title);
}

void TableView::cellDeleteConfirmed(TableViewCell& cell) {
  auto ip = indexPathForCell(cell);
  if (!ip) return;
  // Saved and cleared before the commit. The commit usually updates the table, which calls
  // hideDeleteConfirmation; with the state still set, the end notice would go out there and again
  // below.
  bool swiped = confirmFromSwipe_;
  confirmRow_.reset();
  confirmFromSwipe_ = false;
  cell.hideDeleteConfirmation();
  // Keep the cell and the table alive through the commit, which usually deletes the row.
  auto keepCell = std::static_pointer_cast<TableViewCell>(cell.self());
  auto keepTable = std::static_pointer_cast<TableView>(self());
  if (auto ds = dataSource(); ds && ds->respondsToCommitEditingStyle()) {
    ds->tableViewCommitEditingStyle(*this, TableViewCellEditingStyle::Delete, *ip);
  }
  // Sent after the commit, with the path the row had before it. That row may no longer exist.
  if (swiped) {
    if (auto d = tableDelegate()) d->tableViewDidEndEditingRowAtIndexPath(*this, *ip);
  }
}

void TableView::cellAccessoryButtonTapped(TableViewCell& cell) {
  auto ip = indexPathForCell(cell);
  if (!ip) return;
  if (auto d = tableDelegate()) d->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, *ip);
}

void TableView::installSwipeIfNeeded() {
  // Installs once, and waits while no shared pointer owns the table yet.
  if (swipe_ || weak_from_this().expired()) return;
  swipe_ = std::make_shared<SwipeGestureRecognizer>();
  swipe_->direction = SwipeDirection::Left;
  // The rows' own touches (highlight) go on; the swipe only adds the confirmation.
  swipe_->cancelsTouchesInView = true;
  // The table owns the recognizer and the recognizer holds this handler, so capturing a strong
  // pointer would keep the table alive for ever.
  std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(self());
  swipe_->addTarget(weak_from_this(), [weak](GestureRecognizer& g) {
    auto t = weak.lock();
    if (!t || g.state() != GestureRecognizerState::Recognized) return;
    if (auto ip = t->indexPathForRowAtPoint(g.locationInView(t.get()))) t->swipeToDeleteRowAtIndexPath(*ip);
  });
  addGestureRecognizer(swipe_);
}

}  // namespace parlix::ui
