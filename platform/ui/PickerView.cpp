/*
 * Builds the picker out of one Wheel per component, each a scroll view that acts as its own scroll
 * delegate. Data is loaded lazily: setting a data source or delegate only marks the picker, and
 * the next layout or query runs reloadAllComponents. A drag ends in Wheel::settle, which calls
 * wheelSettled; a tap goes through userSelectRow. Both record the new row before telling the
 * delegate, and both stay silent when the row has not changed. layoutWheels places the band and
 * the wheels, and every wheel then scrolls itself to its selected row.
 */
#include "platform/ui/PickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix::ui {

// One component: a list of rows that rests with a row in the middle.
class PickerView::Wheel : public ScrollView, public ScrollViewDelegate {
 public:
  std::string className() const override { return "PickerViewWheel"; }

  int component = 0;
  int rows = 0;
  double rowHeight = kDefaultRowHeight;
  // -1 means no row, as in an empty component; otherwise the value lies in 0 to rows - 1.
  int selected = -1;
  std::vector<ViewPtr> rowViews;
  // Weak, because the picker owns its wheels and a strong pointer back would keep both alive.
  std::weak_ptr<PickerView> picker;
  std::shared_ptr<TapGestureRecognizer> tap;

  // The space above a row that rests in the middle. A 216-point wheel with 44-point rows gives
  // (216 - 44) / 2 = 86, so row 0 rests at offset -86 and row 1 at -42.
  double edgeInset() const { return std::max(0.0, (bounds().height() - rowHeight) / 2); }
  double offsetForRow(int row) const { return row * rowHeight - edgeInset(); }
  // The inverse of offsetForRow, rounded to the nearest row. At offset -24 with an inset of 86, 62
  // / 44 = 1.4 gives row 1. Offsets past either end, as in a bounce, clamp to the first or last
  // row.
  int rowAtOffset(double y) const {
    if (rows == 0) return -1;
    return std::clamp(int(std::lround((y + edgeInset()) / rowHeight)), 0, rows - 1);
  }

  void relayout() {
    double w = bounds().width();
    // The insets let the first and last rows reach the middle. Without them row 0 could not scroll
    // down as far as the band.
    setContentInset({edgeInset(), 0, edgeInset(), 0});
    setContentSize({w, rows * rowHeight});
    for (int r = 0; r < int(rowViews.size()); ++r) {
      if (rowViews[size_t(r)]) rowViews[size_t(r)]->setFrame(Rect(0, r * rowHeight, w, rowHeight));
    }
    // Not under a finger or while coming to rest: the settling picks the row.
    if (selected >= 0 && !isDragging() && !isDecelerating()) setContentOffset({0, offsetForRow(selected)});
  }

  // Moves the planned resting point onto a row, so that the wheel slows down towards that row and
  // needs no jump at the end.
  void scrollViewWillEndDragging(ScrollView&, Point, Point* target) override {
    int r = rowAtOffset(target->y);
    if (r >= 0) target->y = offsetForRow(r);
  }
  // Without deceleration no later callback follows, so the wheel settles here; otherwise
  // scrollViewDidEndDecelerating does it.
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    if (!decelerate) settle();
  }
  void scrollViewDidEndDecelerating(ScrollView&) override { settle(); }

  void settle() {
    if (auto p = picker.lock()) p->wheelSettled(*this);
  }
};

PickerView::PickerView() : PickerView(Rect(0, 0, 320, kDefaultHeight)) {}

PickerView::PickerView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::whiteColor());
  setClipsToBounds(true);
}

PickerView::~PickerView() = default;

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  needsReload_ = true;
  setNeedsLayout();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> delegate) {
  delegate_ = std::move(delegate);
  needsReload_ = true;
  setNeedsLayout();
}

void PickerView::ensureLoaded() {
  if (needsReload_) reloadAllComponents();
}

void PickerView::reloadAllComponents() {
  // Cleared before the data source and delegate are called: if they query the picker, ensureLoaded
  // must not start a second reload inside this one.
  needsReload_ = false;
  // Selections are carried over by component index, since the wheels themselves are thrown away.
  std::vector<int> selections;
  for (auto& w : wheels_) {
    selections.push_back(w->selected);
    w->removeFromSuperview();
  }
  wheels_.clear();
  auto ds = dataSource();
  int n = ds ? std::max(0, ds->numberOfComponentsInPickerView(*this)) : 0;
  for (int c = 0; c < n; ++c) {
    auto w = std::make_shared<Wheel>();
    w->component = c;
    w->picker = std::static_pointer_cast<PickerView>(self());
    w->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(w));
    w->setShowsVerticalScrollIndicator(false);
    w->setScrollsToTop(false);
    w->setAlwaysBounceVertical(true);
    // The wheel holds the recognizer, so the handler must not hold the wheel strongly, or neither
    // would be freed.
    std::weak_ptr<Wheel> weakWheel = w;
    w->tap = std::make_shared<TapGestureRecognizer>();
    w->tap->addTarget(weak_from_this(), [weakWheel](GestureRecognizer& g) {
      auto wheel = weakWheel.lock();
      if (!wheel || g.state() != GestureRecognizerState::Recognized) return;
      // floor, not a plain cast: a tap 10 points above row 0 gives -1 and is turned down below,
      // where a cast would give row 0.
      int row = int(std::floor(g.locationInView(wheel.get()).y / wheel->rowHeight));
      if (row < 0 || row >= wheel->rows) return;
      if (auto p = wheel->picker.lock()) p->userSelectRow(row, wheel->component);
    });
    w->addGestureRecognizer(w->tap);
    addSubview(w);
    // Must come before buildComponent, which finds the wheel through wheels_.
    wheels_.push_back(w);
    buildComponent(c);
    // A new component, or one that was empty, starts at row 0. An old selection of 3 in a
    // component that now has two rows becomes 1.
    int keep = c < int(selections.size()) ? selections[size_t(c)] : 0;
    w->selected = w->rows == 0 ? -1 : std::clamp(keep < 0 ? 0 : keep, 0, w->rows - 1);
  }
  layoutWheels();
}

// Asks for the rows of one component and replaces its views. The old views leave the wheel but
// stay in rowViews until the end, so each can be offered to the delegate for the same row index.
// After a full reload the wheel is new and there is nothing to reuse.
void PickerView::buildComponent(int c) {
  auto& w = wheels_[size_t(c)];
  for (auto& v : w->rowViews) {
    if (v) v->removeFromSuperview();
  }
  auto ds = dataSource();
  auto d = delegate();
  w->rows = ds ? std::max(0, ds->pickerViewNumberOfRowsInComponent(*this, c)) : 0;
  w->rowHeight = kDefaultRowHeight;
  if (d) {
    // Zero and negative heights are ignored, which keeps rowHeight fit to divide by in
    // rowAtOffset.
    if (auto h = d->ask([&] { return d->pickerViewRowHeightForComponent(*this, c); }); h && *h > 0) w->rowHeight = *h;
  }
  std::vector<ViewPtr> views(size_t(w->rows));
  for (int r = 0; r < w->rows; ++r) {
    ViewPtr v;
    if (d) {
      ViewPtr reuse = r < int(w->rowViews.size()) ? w->rowViews[size_t(r)] : nullptr;
      v = d->ask([&] { return d->pickerViewViewForRow(*this, r, c, reuse); }).value_or(nullptr);
      if (!v) {
        auto title = d->ask([&] { return d->pickerViewTitleForRow(*this, r, c); });
        if (title) {
          auto l = Label::withText(*title, Font::boldSystemFont(20));
          l->setTextAlignment(TextAlignment::Center);
          v = l;
        }
      }
    }
    // Reached without a delegate, or when it gives neither view nor title; every row thus has a
    // view.
    if (!v) v = Label::withText("?", Font::boldSystemFont(20));
    views[size_t(r)] = v;
    w->addSubview(v);
  }
  w->rowViews = std::move(views);
  // Shrinking to one row turns selection 1 into 0, and shrinking to none gives -1.
  if (w->selected >= w->rows) w->selected = w->rows - 1;
}

void PickerView::reloadComponent(int component) {
  ensureLoaded();
  if (component < 0 || component >= int(wheels_.size())) return;
  buildComponent(component);
  auto& w = wheels_[size_t(component)];
  // A component that was empty and now has rows gets its first row selected.
  if (w->selected < 0 && w->rows > 0) w->selected = 0;
  layoutWheels();
}

namespace picker_view {
// The band: a faint tint between two hairlines, as wide as the picker.
constexpr double kBandLine = 0.5;
Color bandTint() { return Color::rgba(0, 0, 0, 0.04); }
Color bandLine() { return Color::rgb255(200, 199, 204); }
}  // namespace picker_view

ViewPtr PickerView::selectionBand() {
  if (!band_) {
    band_ = std::make_shared<View>();
    band_->setUserInteractionEnabled(false);
    band_->setBackgroundColor(picker_view::bandTint());
    for (int edge = 0; edge < 2; ++edge) {
      auto line = std::make_shared<View>();
      line->setBackgroundColor(picker_view::bandLine());
      line->setUserInteractionEnabled(false);
      // layoutWheels tells the two lines apart by this tag: 1 is the top edge, 2 the bottom.
      line->setTag(edge + 1);
      band_->addSubview(line);
    }
  }
  return band_;
}

void PickerView::layoutWheels() {
  Rect b = bounds();
  int n = int(wheels_.size());
  auto band = selectionBand();
  band->setHidden(n == 0 || !showsSelectionIndicator);
  if (n > 0) {
    const double rowHeight = wheels_.front()->rowHeight;
    band->setFrame(Rect(0, std::max(0.0, (b.height() - rowHeight) / 2), b.width(), rowHeight));
    for (const auto& line : band->subviews())
      line->setFrame(Rect(0, line->tag() == 1 ? 0 : rowHeight - picker_view::kBandLine, b.width(), picker_view::kBandLine));
  }
  // Over the wheels, which a reload adds anew.
  if (band->superview().get() != this)
    addSubview(band);
  else
    bringSubviewToFront(band);
  if (n == 0) return;
  auto d = delegate();
  std::vector<double> widths(size_t(n), b.width() / n);
  if (d) {
    for (int c = 0; c < n; ++c) {
      auto w = d->ask([&] { return d->pickerViewWidthForComponent(*this, c); });
      // The first unanswered width ends the asking, and the remaining components keep their equal
      // share.
      if (!w) break;
      widths[size_t(c)] = *w;
    }
  }
  double total = 0;
  for (double w : widths) total += w;
  // Narrow columns are centred: two of 100 points in a 320-point picker start at x = 60. Columns
  // wider than the picker start at 0 and are clipped on the right.
  double x = std::max(0.0, (b.width() - total) / 2);
  for (int c = 0; c < n; ++c) {
    wheels_[size_t(c)]->setFrame(Rect(x, 0, widths[size_t(c)], b.height()));
    // Needs the frame set just above, as the inset and row widths come from the wheel's bounds.
    wheels_[size_t(c)]->relayout();
    x += widths[size_t(c)];
  }
}

void PickerView::layoutSubviews() {
  ensureLoaded();
  layoutWheels();
}

void PickerView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  // Before the first load there are no wheels to place; layoutSubviews will load and lay them out.
  if (!needsReload_) layoutWheels();
}

int PickerView::numberOfComponents() {
  ensureLoaded();
  return int(wheels_.size());
}

int PickerView::numberOfRowsInComponent(int component) {
  ensureLoaded();
  if (component < 0 || component >= int(wheels_.size())) return 0;
  return wheels_[size_t(component)]->rows;
}

Size PickerView::rowSizeForComponent(int component) {
  ensureLoaded();
  if (component < 0 || component >= int(wheels_.size())) return {};
  auto& w = wheels_[size_t(component)];
  return {w->bounds().width(), w->rowHeight};
}

int PickerView::selectedRowInComponent(int component) {
  ensureLoaded();
  if (component < 0 || component >= int(wheels_.size())) return -1;
  return wheels_[size_t(component)]->selected;
}

void PickerView::selectRow(int row, int component, bool animated) {
  ensureLoaded();
  if (component < 0 || component >= int(wheels_.size())) return;
  auto& w = wheels_[size_t(component)];
  if (row < 0 || row >= w->rows) return;
  // Recorded at once, so selectedRowInComponent gives the new row while an animated turn is still
  // running.
  w->selected = row;
  w->setContentOffset({0, w->offsetForRow(row)}, animated);
}

ViewPtr PickerView::viewForRow(int row, int component) {
  ensureLoaded();
  if (component < 0 || component >= int(wheels_.size())) return nullptr;
  auto& w = wheels_[size_t(component)];
  if (row < 0 || row >= int(w->rowViews.size())) return nullptr;
  return w->rowViews[size_t(row)];
}

ScrollViewPtr PickerView::componentView(int component) {
  ensureLoaded();
  if (component < 0 || component >= int(wheels_.size())) return nullptr;
  return wheels_[size_t(component)];
}

void PickerView::userSelectRow(int row, int component) {
  ensureLoaded();
  if (component < 0 || component >= int(wheels_.size())) return;
  auto& w = wheels_[size_t(component)];
  if (row < 0 || row >= w->rows) return;
  // Compared before selectRow overwrites the selection.
  bool changed = w->selected != row;
  selectRow(row, component, true);
  if (!changed) return;
  // Keeps the picker alive if the delegate drops the last reference to it during the call.
  auto keep = self();
  if (auto d = delegate()) d->pickerViewDidSelectRow(*this, row, component);
}

void PickerView::wheelSettled(Wheel& wheel) {
  int row = wheel.rowAtOffset(wheel.contentOffset().y);
  if (row < 0) return;
  // Rest exactly on the row.
  wheel.setContentOffset({0, wheel.offsetForRow(row)});
  if (row == wheel.selected) return;
  // Set before the delegate is told, so that a query from inside the callback sees the new row.
  wheel.selected = row;
  auto keep = self();
  if (auto d = delegate()) d->pickerViewDidSelectRow(*this, row, wheel.component);
}

}  // namespace parlix::ui
