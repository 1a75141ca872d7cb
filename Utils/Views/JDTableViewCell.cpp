/*
 * Builds a table row whose content slides sideways in a scroll view to uncover buttons on its left
 * and right. initializer makes the scroll view and moves the row's own views into it,
 * layoutSubviews puts the row in its closed position, and the scroll callbacks widen the button
 * views and settle where the row rests. cellState_, the scroll offset and the enabled flags of the
 * tap and the long press belong together: a tap closes an open row, a long press highlights and
 * selects a closed one. A reuse counter keeps a delayed selection from reaching a row that has
 * changed hands.
 */
#include "Utils/Views/JDTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Dispatch.h"
#include "platform/ui/Image.h"
#include "platform/base/Log.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TableView.h"

namespace parlix {

// ---- JDCellScrollView ----

namespace jd_table_view_cell {
// Hands the question to the static rule of JDCellScrollView, which keeps that rule in one place.
class CellScrollRecognizerDelegate : public ui::GestureRecognizerDelegate {
 public:
  bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override {
    return JDCellScrollView::shouldRecognizeSimultaneously(recognizer, other);
  }
};

// Lets the long press run beside any other recogniser, so watching for a press does not shut out a
// scroll or a swipe.
class AlwaysTogether : public ui::GestureRecognizerDelegate {
 public:
  bool shouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override { return true; }
};
}  // namespace jd_table_view_cell

// A pan shares the touch only while its vertical speed is at most 0.25 either way: 0.1 is shared,
// -3 is not. That keeps a vertical drag from moving the row sideways while the table scrolls.
// Recognisers other than pans always share.
bool JDCellScrollView::shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer, ui::GestureRecognizer&) {
  if (auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer)) {
    return std::fabs(pan->velocityInView(recognizer.view().get()).y) <= 0.25;
  }
  return true;
}

// May be called again: the delegate is made once and then reused.
void JDCellScrollView::adoptOwnRecognizers() {
  if (!recognizerDelegate_) recognizerDelegate_ = std::make_shared<jd_table_view_cell::CellScrollRecognizerDelegate>();
  if (auto pan = panGestureRecognizer()) pan->setDelegate(recognizerDelegate_);
}

// ---- JDUtilityButtonView ----

JDUtilityButtonView::JDUtilityButtonView(std::vector<ui::ButtonPtr> buttons, std::weak_ptr<JDTableViewCell> parentCell,
                                         Handler utilityButtonSelector)
    : utilityButtons_(std::move(buttons)),
      utilityButtonWidth_(calculateUtilityButtonWidth(utilityButtons_.size())),
      parentCell_(std::move(parentCell)),
      utilityButtonSelector_(utilityButtonSelector) {}

// Buttons keep their full width until the row of them exceeds kMaxRowWidth; then the excess is
// split evenly, which comes to kMaxRowWidth / n. Were the widths 90 and 260, three buttons would
// need 270 and shrink to 90 - 10 / 3, about 86.7. A count of zero never reaches the division.
double JDUtilityButtonView::calculateUtilityButtonWidth(size_t count) {
  double n = double(count);
  double width = kButtonWidth;
  if (n * kButtonWidth > kMaxRowWidth) width = kButtonWidth - (n * kButtonWidth - kMaxRowWidth) / n;
  return width;
}

// Runs its body once, when scrollViewDidScroll first uncovers this side. Buttons are placed by the
// full width of the side, not by the view's current width, which may still be a narrow strip that
// clips them.
void JDUtilityButtonView::populateUtilityButtons() {
  if (populated_) return;
  populated_ = true;
  for (size_t i = 0; i < utilityButtons_.size(); ++i) {
    auto& button = utilityButtons_[i];
    button->setFrame(ui::Rect(double(i) * utilityButtonWidth_, 0, utilityButtonWidth_, bounds().height()));
    auto tap = std::make_shared<JDUtilityButtonTapGestureRecognizer>();
    tap->buttonIndex = unsigned(i);
    // The cell is held weakly because it owns this view, and through it the buttons and their
    // recognisers; a strong capture would keep the cell alive for good.
    auto cell = parentCell_;
    auto handler = utilityButtonSelector_;
    tap->addTarget(cell, [cell, handler](ui::GestureRecognizer& g) {
      auto c = cell.lock();
      if (!c || g.state() != ui::GestureRecognizerState::Ended) return;
      ((*c).*handler)(static_cast<JDUtilityButtonTapGestureRecognizer&>(g));
    });
    button->addGestureRecognizer(tap);
    addSubview(button);
  }
}

// Also covers buttons not yet added to the view; populateUtilityButtons gives those a fresh frame
// later.
void JDUtilityButtonView::setHeight(double height) {
  for (size_t i = 0; i < utilityButtons_.size(); ++i) {
    utilityButtons_[i]->setFrame(ui::Rect(double(i) * utilityButtonWidth_, 0, utilityButtonWidth_, height));
  }
}

// ---- JDTableViewCell ----

JDTableViewCell::JDTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

JDTableViewCell::~JDTableViewCell() = default;

void JDTableViewCell::didMoveToSuperview() {
  ui::TableViewCell::didMoveToSuperview();
  initializer();
}

void JDTableViewCell::initializer() {
  // Runs once, and not before a shared_ptr owns the cell, since self() is needed below. That rules
  // out the constructor, so both didMoveToSuperview and layoutSubviews try it.
  if (initialized_ || weak_from_this().expired()) return;
  attachSubviewsIfNeeded();
  // Set before the button setters are called further down, because they only store their buttons
  // while this is false.
  initialized_ = true;
  std::weak_ptr<JDTableViewCell> weak = std::static_pointer_cast<JDTableViewCell>(self());
  double w = contentWidth();
  double L = leftUtilityButtonsWidth();

  cellScrollView_ = std::make_shared<JDCellScrollView>(ui::Rect(0, 0, w, height_));
  cellScrollView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(
      std::static_pointer_cast<JDTableViewCell>(self())));
  cellScrollView_->setShowsHorizontalScrollIndicator(false);
  cellScrollView_->setScrollsToTop(false);
  cellScrollView_->setScrollEnabled(true);

  tap_ = std::make_shared<ui::TapGestureRecognizer>();
  tap_->cancelsTouchesInView = false;
  // The cell keeps this recogniser, so the callback takes a weak pointer to avoid a cycle.
  tap_->addTarget(weak, [weak](ui::GestureRecognizer& g) {
    if (auto c = weak.lock(); c && g.state() == ui::GestureRecognizerState::Ended) c->scrollViewUp(g);
  });
  cellScrollView_->addGestureRecognizer(tap_);
  // A drag of the table must not count as a tap. If the table is not known yet,
  // setContainingTableView adds the same rule later.
  if (auto table = containingTableView()) tap_->requireGestureRecognizerToFail(table->panGestureRecognizer());

  pressDelegate_ = std::make_shared<jd_table_view_cell::AlwaysTogether>();
  longPress_ = std::make_shared<JDLongPressGestureRecognizer>();
  longPress_->addTarget(weak, [weak](ui::GestureRecognizer& g) {
    if (auto c = weak.lock()) c->scrollViewPressed(g);
  });
  longPress_->cancelsTouchesInView = false;
  longPress_->delaysTouchesBegan = true;
  longPress_->minimumPressDuration = kPressDuration;
  longPress_->setDelegate(pressDelegate_);
  // Besides the ordinary target above, the press reports its start, moves and end to the cell
  // through this delegate; selection hangs on those calls.
  longPress_->lpdelegate = std::static_pointer_cast<JDTableViewCell>(self());
  cellScrollView_->addGestureRecognizer(longPress_);

  auto content = std::make_shared<ui::View>(ui::Rect(L, 0, w, height_));
  content->setBackgroundColor(contentColor_);
  cellScrollView_->addSubview(content);
  contentHolder_ = content;
  scrollViewContentView_ = content;

  // The row's own views (content view, backgrounds) slide with the content.
  std::vector<ui::ViewPtr> moving = subviews();
  // The subviews were listed before the scroll view joined them; otherwise the loop below would
  // try to move the scroll view into its own content.
  insertSubview(cellScrollView_, 0);
  cellScrollView_->adoptOwnRecognizers();
  for (auto& v : moving) content->addSubview(v);

  // Buttons given before this point were only stored; calling the setters again builds their views
  // now that there is a scroll view to hold them.
  if (!leftUtilityButtons_.empty()) setLeftUtilityButtons(leftUtilityButtons_);
  if (!rightUtilityButtons_.empty()) setRightUtilityButtons(rightUtilityButtons_);
  // Calls the base version directly, which leaves the content's colour alone.
  ui::TableViewCell::setHighlighted(false, false);
  // Lets setAppearanceWithBlock run once more, now that the row's views are in their final places.
  appearanceSet_ = false;
  setNeedsLayout();
}

// Zero until a button view exists, which makes the closed offset zero as well.
double JDTableViewCell::leftUtilityButtonsWidth() const {
  return buttonViewLeft_ ? buttonViewLeft_->utilityButtonsWidth() : 0;
}

double JDTableViewCell::rightUtilityButtonsWidth() const {
  return (buttonViewRight_ ? buttonViewRight_->utilityButtonsWidth() : 0) + additionalRightPadding_;
}

// Ties the view's taps to this cell's handler for the given side. It needs self(), so the cell
// must already be shared.
std::shared_ptr<JDUtilityButtonView> JDTableViewCell::makeButtonView(std::vector<ui::ButtonPtr> buttons, bool left) {
  std::weak_ptr<JDTableViewCell> weak = std::static_pointer_cast<JDTableViewCell>(self());
  return std::make_shared<JDUtilityButtonView>(
      std::move(buttons), weak,
      left ? &JDTableViewCell::leftUtilityButtonHandler : &JDTableViewCell::rightUtilityButtonHandler);
}

// Before initializer has run the list is only kept; afterwards the whole button view is replaced,
// since its button width is worked out from the count when it is made.
void JDTableViewCell::setLeftUtilityButtons(std::vector<ui::ButtonPtr> buttons) {
  leftUtilityButtons_ = std::move(buttons);
  if (!initialized_) return;
  auto old = buttonViewLeft_;
  buttonViewLeft_ = makeButtonView(leftUtilityButtons_, true);
  double L = leftUtilityButtonsWidth();
  buttonViewLeft_->setFrame(ui::Rect(L, 0, L, height_));
  // Placed under the content, so the closed row covers it.
  if (auto content = scrollViewContentView()) cellScrollView_->insertSubviewBelow(buttonViewLeft_, content);
  if (old) old->removeFromSuperview();
  // The buttons join the view when the row first uncovers them: a table of
  // closed rows does not carry them through every layout pass.
  setNeedsLayout();
}

void JDTableViewCell::setRightUtilityButtons(std::vector<ui::ButtonPtr> buttons) {
  rightUtilityButtons_ = std::move(buttons);
  if (!initialized_) return;
  auto old = buttonViewRight_;
  buttonViewRight_ = makeButtonView(rightUtilityButtons_, false);
  // Starts beyond the content's right edge; the width includes the room left for a section index.
  buttonViewRight_->setFrame(ui::Rect(contentWidth(), 0, rightUtilityButtonsWidth(), height_));
  if (auto content = scrollViewContentView()) cellScrollView_->insertSubviewBelow(buttonViewRight_, content);
  if (old) old->removeFromSuperview();
  setNeedsLayout();
}

// Takes the table's row height, overwriting what setCellHeight set before, so a row of its own
// height must call setCellHeight after this. A null table clears the link and changes nothing
// else.
void JDTableViewCell::setContainingTableView(const std::shared_ptr<ui::TableView>& table) {
  containingTableView_ = table;
  if (!table) return;
  if (auto ds = table->dataSource()) {
    auto titles = ds->ask([&] { return ds->sectionIndexTitlesForTableView(*table); });
    // An unanswered question leaves the padding as it was; an empty list resets it to zero.
    if (titles) additionalRightPadding_ = titles->empty() ? 0 : kSectionIndexPadding;
  }
  table->setDirectionalLockEnabled(true);
  height_ = table->rowHeight();
  if (tap_) tap_->requireGestureRecognizerToFail(table->panGestureRecognizer());
  setNeedsLayout();
}

void JDTableViewCell::setCellHeight(double height) {
  height_ = height;
  if (buttonViewLeft_) buttonViewLeft_->setHeight(height);
  if (buttonViewRight_) buttonViewRight_->setHeight(height);
  setNeedsLayout();
  // Lays out before returning, which also closes an open row.
  layoutIfNeeded();
}

// Without force the block runs once until initializer clears the flag. A forced run does not set
// the flag, so the next unforced call still runs its block.
void JDTableViewCell::setAppearanceWithBlock(const std::function<void()>& block, bool force) {
  if (force) {
    if (block) block();
  } else if (!appearanceSet_) {
    if (block) block();
    appearanceSet_ = true;
  }
}

void JDTableViewCell::setBackgroundColor(const ui::Color& color) {
  ui::TableViewCell::setBackgroundColor(color);
  // Kept apart from the view's colour, so it can be applied when the content is made and restored
  // when a highlight ends.
  contentColor_ = color;
  if (auto content = scrollViewContentView()) content->setBackgroundColor(color);
}

void JDTableViewCell::setSelected(bool selected, bool animated) {
  ui::TableViewCell::setSelected(selected, animated);
  // updateHighlight: the highlight follows the selection.
  setHighlighted(selected, animated);
}

void JDTableViewCell::setHighlighted(bool highlighted, bool animated) {
  ui::TableViewCell::setHighlighted(highlighted, animated);
  // The sliding content covers the selection background; it shows the highlight itself.
  if (auto content = scrollViewContentView()) {
    bool lit = highlighted && selectionStyle() != ui::TableViewCellSelectionStyle::None;
    content->setBackgroundColor(lit ? ui::Color::rgb255(217, 217, 217) : contentColor_);
  }
}

void JDTableViewCell::prepareForReuse() {
  // The scroll offset is not reset here; the next layout pass pins it to the closed position.
  ui::TableViewCell::prepareForReuse();
  cellState_ = kCellStateCenter;
  // JDLongPressEnd compares this count with the one noted at touch down to notice that the cell
  // now serves another row.
  ++reuses_;
}

void JDTableViewCell::pinOffset(ui::Point offset) {
  // Skips an offset already in place, so pinning from inside scrollViewDidScroll comes to rest
  // instead of setting the same value over and over.
  if (cellScrollView_ && cellScrollView_->contentOffset() != offset) cellScrollView_->setContentOffset(offset);
}

// Each pass closes the row: state, offset and button strips go back to the centre. Code that asks
// for a layout while a row is open therefore shuts it.
void JDTableViewCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  initializer();
  if (!cellScrollView_) return;
  double w = contentWidth(), h = height_;
  double L = leftUtilityButtonsWidth(), R = rightUtilityButtonsWidth();
  cellState_ = kCellStateCenter;
  cellScrollView_->setFrame(ui::Rect(0, 0, w, h));
  // The sum gives three resting offsets: 0 shows the left side, L is closed, L + R shows the right
  // side. With w = 320, L = 80 and R = 160 the size is 560 and the offsets are 0, 80 and 240.
  cellScrollView_->setContentSize(ui::Size{w + L + R, h});
  pinOffset(ui::Point{L, 0});
  if (buttonViewLeft_) {
    // Zero width plus clipping keeps the buttons out of sight until scrollViewDidScroll widens the
    // strip.
    buttonViewLeft_->setFrame(ui::Rect(L, 0, 0, h));
    buttonViewLeft_->setClipsToBounds(true);
  }
  if (buttonViewRight_) {
    buttonViewRight_->setFrame(ui::Rect(w, 0, 0, h));
    buttonViewRight_->setClipsToBounds(true);
  }
  if (auto content = scrollViewContentView()) content->setFrame(ui::Rect(L, 0, w, h));
  if (tap_) tap_->setEnabled(true);
  // A selected or editing row cannot be swiped; the change takes effect at the next layout.
  cellScrollView_->setScrollEnabled(!isSelected() && !isEditing());
}

// Without a delegate, or one that answers, swiping is allowed.
bool JDTableViewCell::canSwipeTo(int state) {
  auto d = delegate();
  if (!d) return true;
  return d->ask([&] { return d->swipeableTableViewCellCanSwipeToState(*this, state); }).value_or(true);
}

// Uncovers the side the content has moved away from, or pins the row when that side has no width
// or the delegate refuses. The tap is off during the motion and comes back in the callbacks that
// end it.
void JDTableViewCell::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (tap_) tap_->setEnabled(false);
  double x = scrollView.contentOffset().x;
  double w = contentWidth(), h = height_;
  double L = leftUtilityButtonsWidth(), R = rightUtilityButtonsWidth();
  if (x > L) {
    if (R > 0) {
      if (!canSwipeTo(kCellStateRight)) {
        pinOffset(ui::Point{L, 0});
        return;
      }
      double v = std::min(x - L, R);
      if (buttonViewRight_) {
        buttonViewRight_->populateUtilityButtons();
        // The strip sticks to the visible right edge while its bounds shift the other way, so the
        // buttons stand still and the content slides off them. With w = 320, L = 0, R = 160 and x
        // = 40, the strip is 40 wide at 320 and its bounds start at 120, showing the last 40
        // points of the buttons.
        buttonViewRight_->setFrame(ui::Rect(x + w - v, 0, v, h));
        ui::Rect b = buttonViewRight_->bounds();
        b.origin.x = std::max(R - v, R - x);
        buttonViewRight_->setBounds(b);
      }
    } else {
      pinOffset(ui::Point{L, 0});
      if (tap_) tap_->setEnabled(true);
    }
  } else {
    if (L > 0) {
      if (!canSwipeTo(kCellStateLeft)) {
        pinOffset(ui::Point{L, 0});
        return;
      }
      // Covers exactly the uncovered strip between x and L.
      double width = std::min(L - x, L);
      if (buttonViewLeft_) {
        if (width > 0) buttonViewLeft_->populateUtilityButtons();
        // Ends at the content's left edge. With L = 80 and x = 50 it covers 50 to 80; pulled past
        // the start, it stays at the full 80.
        buttonViewLeft_->setFrame(ui::Rect(L - width, 0, width, h));
      }
    } else {
      pinOffset(ui::Point{0, 0});
      if (tap_) tap_->setEnabled(true);
    }
  }
}

void JDTableViewCell::scrollViewWillEndDragging(ui::ScrollView&, ui::Point velocity, ui::Point* target) {
  if (!target) return;
  double v = velocity.x, t = target->x;
  double L = leftUtilityButtonsWidth(), R = rightUtilityButtonsWidth();
  // Halfway into the right side. With L = 80 and R = 160, T is 160 and the left midpoint is 40: a
  // slow release from the centre heading for 170 opens the right side, 100 closes, and 30 opens
  // the left.
  double T = L + R / 2;
  switch (cellState_) {
    case kCellStateCenter:
      if (v >= kVelocityThreshold) scrollToRight(target);
      else if (v <= -kVelocityThreshold) scrollToLeft(target);
      else if (t > T) scrollToRight(target);
      else if (t < L / 2) scrollToLeft(target);
      else scrollToCenter(target);
      break;
    case kCellStateLeft:
      // From an open side, a flick back closes the row and does not run on to the far side. A
      // flick further outwards leaves the proposed target alone.
      if (v >= kVelocityThreshold) scrollToCenter(target);
      else if (v <= -kVelocityThreshold) break;
      else if (t >= T) scrollToRight(target);
      else if (t > L / 2) scrollToCenter(target);
      else scrollToLeft(target);
      break;
    case kCellStateRight:
      if (v >= kVelocityThreshold) break;
      else if (v <= -kVelocityThreshold) scrollToCenter(target);
      else if (t <= L / 2) scrollToLeft(target);
      else if (t < T) scrollToCenter(target);
      else scrollToRight(target);
      break;
    default:
      break;
  }
}

void JDTableViewCell::scrollToRight(ui::Point* target) {
  target->x = leftUtilityButtonsWidth() + rightUtilityButtonsWidth();
  cellState_ = kCellStateRight;
  // An open row must not be highlighted or selected by a press; scrollToCenter switches the press
  // on again.
  if (longPress_) longPress_->setEnabled(false);
  if (tap_) tap_->setEnabled(false);
  openedTo(kCellStateRight);
}

void JDTableViewCell::scrollToLeft(ui::Point* target) {
  target->x = 0;
  cellState_ = kCellStateLeft;
  if (longPress_) longPress_->setEnabled(false);
  if (tap_) tap_->setEnabled(false);
  openedTo(kCellStateLeft);
}

// Tells the delegate, then closes the other visible rows it agrees to, so that a table can keep a
// single row open.
void JDTableViewCell::openedTo(int state) {
  auto d = delegate();
  if (!d) return;
  d->swipeableTableViewCellScrollingToState(*this, state);
  auto table = containingTableView();
  if (!table) return;
  for (auto& cell : table->visibleCells()) {
    auto other = std::dynamic_pointer_cast<JDTableViewCell>(cell);
    if (!other || other.get() == this) continue;
    auto hide = d->ask([&] { return d->swipeableTableViewCellShouldHideUtilityButtonsOnSwipe(*other); });
    if (!hide) return;  // the delegate does not take part
    if (*hide) other->hideUtilityButtonsAnimated(true);
  }
}

void JDTableViewCell::scrollToCenter(ui::Point* target) {
  target->x = leftUtilityButtonsWidth();
  cellState_ = kCellStateCenter;
  if (longPress_) longPress_->setEnabled(true);
  // Off until the scroll has ended; the end callbacks switch it on.
  if (tap_) tap_->setEnabled(false);
  if (auto d = delegate()) d->swipeableTableViewCellScrollingToState(*this, kCellStateCenter);
}

// Reads the state from the resting offset and keeps the old one in between. The centre is tested
// first because with no left side L is 0, and offset 0 must then mean closed.
void JDTableViewCell::setCellState() {
  if (!cellScrollView_) return;
  double x = cellScrollView_->contentOffset().x;
  double L = leftUtilityButtonsWidth(), R = rightUtilityButtonsWidth();
  if (x == L) cellState_ = kCellStateCenter;
  else if (x == 0) cellState_ = kCellStateLeft;
  else if (x == L + R) cellState_ = kCellStateRight;
}

void JDTableViewCell::scrollViewDidEndDecelerating(ui::ScrollView&) {
  setCellState();
  if (tap_) tap_->setEnabled(true);
}

void JDTableViewCell::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
  if (willDecelerate) return;
  // Nothing moves on (the row was pinned, or let go where it rests): settle
  // now, or the row would keep both recognisers off with nothing to bring
  // them back.
  setCellState();
  if (tap_) tap_->setEnabled(true);
  if (cellState_ == kCellStateCenter && longPress_) longPress_->setEnabled(true);
}

// Ends scrolls started by code, such as the one from hideUtilityButtonsAnimated.
void JDTableViewCell::scrollViewDidEndScrollingAnimation(ui::ScrollView&) {
  setCellState();
  if (tap_) tap_->setEnabled(true);
  if (cellState_ == kCellStateCenter && longPress_) longPress_->setEnabled(true);
}

void JDTableViewCell::hideUtilityButtonsAnimated(bool animated) {
  // Done even for a closed row, so the call also restores recognisers left off.
  if (tap_) tap_->setEnabled(true);
  if (longPress_) longPress_->setEnabled(true);
  if (cellState_ == kCellStateCenter) return;
  std::weak_ptr<JDTableViewCell> weak = std::static_pointer_cast<JDTableViewCell>(self());
  // The width is read when the queued block runs, so buttons replaced meanwhile still give the
  // right closed offset.
  base::mainQueue().async([weak, animated] {
    auto c = weak.lock();
    if (c && c->cellScrollView_) c->cellScrollView_->setContentOffset(ui::Point{c->leftUtilityButtonsWidth(), 0}, animated);
  });
  // Does not wait for the queued scroll, so highlightCell and selectCell treat the row as closed
  // from here on.
  cellState_ = kCellStateCenter;
  if (auto d = delegate()) d->swipeableTableViewCellScrollingToState(*this, kCellStateCenter);
}

void JDTableViewCell::scrollViewUp(ui::GestureRecognizer&) { hideUtilityButtonsAnimated(true); }

// The index is the button's place in the list last set for this side.
void JDTableViewCell::leftUtilityButtonHandler(JDUtilityButtonTapGestureRecognizer& recognizer) {
  if (auto d = delegate()) d->swipeableTableViewCellDidTriggerLeftUtilityButtonWithIndex(*this, int(recognizer.buttonIndex));
}

void JDTableViewCell::rightUtilityButtonHandler(JDUtilityButtonTapGestureRecognizer& recognizer) {
  if (auto d = delegate()) d->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*this, int(recognizer.buttonIndex));
}

// ---- Selection ----

bool JDTableViewCell::tableIsMoving() const {
  auto table = containingTableView();
  // A cell without a table counts as resting.
  return table && (table->isDecelerating() || table->isDragging());
}

void JDTableViewCell::scrollViewPressed(ui::GestureRecognizer& recognizer) {
  // Reacts to the start of the press alone; the release is handled by JDLongPressEnd.
  if (!tableIsMoving() && recognizer.state() == ui::GestureRecognizerState::Began) highlightCell();
}

void JDTableViewCell::JDLongPressMove(JDLongPressGestureRecognizer& recognizer) {
  auto s = recognizer.state();
  // A press that fails or is cancelled takes its highlight with it, at once and without animation.
  if (s == ui::GestureRecognizerState::Failed || s == ui::GestureRecognizerState::Cancelled) setHighlighted(false, false);
}

// Notes which use of the cell the touch began on, for the checks at its release.
void JDTableViewCell::JDLongPressBegain(JDLongPressGestureRecognizer&) { reusesAtTouch_ = reuses_; }

void JDTableViewCell::JDLongPressEnd(JDLongPressGestureRecognizer&, double delay) {
  // Letting go while the table scrolls must not select a row.
  if (tableIsMoving()) return;
  // A reload while the finger was down gave the cell (and took its
  // highlight) to another row: the touch meant its old row.
  const unsigned touched = reusesAtTouch_;
  if (reuses_ != touched) {
    PLX_LOG_INFO("cell: a reload took the touch before its release");
    return;
  }
  if (delay > 0) {
    // A quick touch still shows its highlight for the length of the delay before the selection
    // follows.
    highlightCell();
    // Selected once the touch is kSelectDelay old; a cell gone by then, or
    // reused since, is not.
    std::weak_ptr<JDTableViewCell> weak = std::static_pointer_cast<JDTableViewCell>(self());
    // The count is captured by value, since another touch may overwrite reusesAtTouch_ before this
    // runs.
    base::mainQueue().after(delay, [weak, touched] {
      auto c = weak.lock();
      if (c && c->reuses_ == touched)
        c->selectCell();
      else if (c)
        PLX_LOG_INFO("cell: a reload took the touch before its selection");
    });
  } else {
    selectCell();
  }
}

void JDTableViewCell::highlightCell() {
  if (cellState_ == kCellStateCenter) setHighlighted(true, false);
}

// Carries out a selection in order: the table's delegate hears of it beforehand, the cell and then
// the table mark the row, and the delegate is told last. An open row is left alone. Without a
// table or an index path the cell is marked and nobody is told.
void JDTableViewCell::selectCell() {
  if (cellState_ != kCellStateCenter) return;
  auto table = containingTableView();
  std::optional<ui::IndexPath> ip = table ? table->indexPathForCell(*this) : std::nullopt;
  auto d = table ? table->tableDelegate() : nullptr;
  if (table && ip && d) d->ask([&] { return d->tableViewWillSelectRowAtIndexPath(*table, *ip); });
  setSelected(true, false);
  if (!table || !ip) return;
  table->selectRowAtIndexPath(*ip, false, ui::TableViewScrollPosition::None);
  if (d) d->tell([&] { d->tableViewDidSelectRowAtIndexPath(*table, *ip); });
}

// ---- Button factories ----

namespace JDUtilityButtons {

// Appends a button with a white title. The order of these calls fixes the index reported on a tap;
// the frame is set later by the button view.
void jd_addUtilityButtonWithColor(std::vector<ui::ButtonPtr>& buttons, const ui::Color& color,
                                  const std::string& title) {
  auto b = ui::Button::withType(ui::ButtonType::Custom);
  b->setBackgroundColor(color);
  b->setTitle(title, ui::ControlState::Normal);
  b->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
  buttons.push_back(b);
}

void jd_addUtilityButtonWithColor(std::vector<ui::ButtonPtr>& buttons, const ui::Color& color,
                                  std::shared_ptr<const ui::Image> icon) {
  auto b = ui::Button::withType(ui::ButtonType::Custom);
  b->setBackgroundColor(color);
  b->setImage(std::move(icon), ui::ControlState::Normal);
  buttons.push_back(b);
}

void jd_addUtilityButtonWithColor(std::vector<ui::ButtonPtr>& buttons, const ui::Color& color,
                                  std::shared_ptr<const ui::Image> normalIcon,
                                  std::shared_ptr<const ui::Image> selectedIcon) {
  auto b = ui::Button::withType(ui::ButtonType::Custom);
  b->setBackgroundColor(color);
  b->setImage(std::move(normalIcon), ui::ControlState::Normal);
  // Used for two states, so it is copied here, while the normal icon can be moved.
  b->setImage(selectedIcon, ui::ControlState::Highlighted);
  b->setImage(selectedIcon, ui::ControlState::Selected);
  buttons.push_back(b);
}

}  // namespace JDUtilityButtons

}  // namespace parlix
