/*
 * Keeps an editable text, its measured content size and its scroll offset in step. Typing,
 * backspace and paste take a range from the editing state and go through applyEdit, which asks the
 * delegate, changes the text and then announces it. Text set from code resets the state and tells
 * nobody. Gaining and losing first responder status drives the editing flag, which decides whether
 * the delegate hears about the end of editing.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/AttributedString.h"

namespace parlix::ui {

namespace text_view {
const base::text::Range kNone{};
}  // namespace text_view

TextView::TextView() { updateContentSize(); }
TextView::TextView(const Rect& frame) : View(frame) { updateContentSize(); }

void TextView::setText(std::string text) {
  attributedText_.reset();
  edit_.reset(std::move(text));
  updateContentSize();
  setNeedsDisplay();
}

// The plain string is copied into the editing state, which is what gets measured and edited. A
// null text leaves the view empty.
void TextView::setAttributedText(std::shared_ptr<const AttributedString> text) {
  attributedText_ = std::move(text);
  edit_.reset(attributedText_ ? attributedText_->string() : std::string());
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setFont(const Font& f) {
  font_ = f;
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setEditable(bool e) {
  editable_ = e;
  if (!e && isFirstResponder()) resignFirstResponder();
}

double TextView::heightForText(std::string_view text) const {
  // The floor of 1 keeps the layout width positive in a view narrower than its two insets, such as
  // one with an empty frame.
  double width = std::max(1.0, bounds().width() - 2 * kTextInset);
  // An empty text (or one ending in a line break) still has a line for the caret.
  std::string measured(text);
  // Without the added space an empty text would measure 0 high.
  if (measured.empty() || measured.back() == '\n') measured += " ";
  Size s = TextLayout::sizeWithFont(measured, font_, {width, kTextUnconstrained}, LineBreakMode::WordWrap);
  return std::ceil(s.height) + 2 * kTextInset;
}

// Rounded once after multiplying: three lines at 15 points are 52.755, so 53, and 69 with the
// insets.
double TextView::heightForLines(int lines) const {
  return std::ceil(std::max(lines, 1) * TextLayout::lineHeight(font_)) + 2 * kTextInset;
}

void TextView::updateContentSize() {
  contentSize_ = {bounds().width(), std::max(heightForText(edit_.text), 0.0)};
}

void TextView::setContentOffset(Point p, bool) {
  // Content 300 high with a bottom inset of 20 in bounds of 200 scrolls to 120 at most. The floor
  // of 0 keeps the upper limit from dropping below the lower one when the content is short, given
  // a top inset that is not negative.
  double maxY = std::max(0.0, contentSize_.height + contentInset_.bottom - bounds().height());
  contentOffset_ = {p.x, std::clamp(p.y, -contentInset_.top, maxY)};
  setNeedsDisplay();
}

// The last line of the range decides. If its bottom is at 300 and the bounds are 100 high, the
// offset becomes 200; a line above the view is brought down to its top instead.
void TextView::scrollRangeToVisible(TextRange16 range) {
  auto r = textedit::clip(edit_.text, range);
  // The range's last line: the height of the text up to its end.
  double bottom = heightForText(base::text::substr16(edit_.text, 0, r.end()));
  double top = bottom - std::ceil(TextLayout::lineHeight(font_)) - 2 * kTextInset;
  double visible = bounds().height();
  if (bottom > contentOffset_.y + visible) {
    setContentOffset({contentOffset_.x, bottom - visible});
  } else if (top < contentOffset_.y) {
    setContentOffset({contentOffset_.x, std::max(0.0, top)});
  }
}

// ---- Editing ----

void TextView::applyEdit(TextRange16 range, std::string_view replacement, bool askDelegate) {
  // Clipped before the delegate is asked, so it sees a range that lies within the current text.
  range = textedit::clip(edit_.text, range);
  if (askDelegate) {
    if (auto d = delegate(); d && !d->shouldChangeTextInRange(*this, range, std::string(replacement))) return;
  }
  // A callback below may drop the last outside reference to this view; this one keeps it alive
  // until the selection callback has returned.
  auto keep = weak_from_this().lock();
  // The attributed text describes the string before the edit, so it is dropped.
  attributedText_.reset();
  edit_.replace(range, replacement);
  textChanged();
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

// The content size is updated before the callbacks, so the delegate and observers read the new
// one.
void TextView::textChanged() {
  updateContentSize();
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidChange(*this);
  base::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

void TextView::insertText(std::string_view text) {
  if (!editable_) return;
  applyEdit(edit_.takeTypingRange(), text, true);
}

void TextView::deleteBackward() {
  if (!editable_) return;
  TextRange16 range = edit_.takeDeletionRange();
  // Nothing to delete, as with the caret at the start: the delegate is not asked and no change is
  // announced.
  if (!range.found()) return;
  applyEdit(range, "", true);
}

// Composition steps do not ask shouldChangeTextInRange, but they are announced as changes.
void TextView::setMarkedText(std::string_view text, TextRange16 selected) {
  if (!editable_) return;
  edit_.setMarkedText(text, selected);
  attributedText_.reset();
  textChanged();
}

void TextView::unmarkText() {
  const bool composing = edit_.marked.found();
  edit_.marked = text_view::kNone;
  // Ending a composition changes the text as typing does.
  if (composing) textChanged();
}

void TextView::setSelectedRange(TextRange16 range) {
  auto r = textedit::clip(edit_.text, range);
  // Setting the same range again stays silent, so a delegate that sets the selection from its own
  // callback does not loop.
  if (r == edit_.selection) return;
  edit_.selection = r;
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

// ---- Responder ----

bool TextView::canResignFirstResponder() const {
  auto d = delegate();
  // The delegate is asked only while editing. It takes a non-const view, hence the cast.
  return !d || !editing_ || d->textViewShouldEndEditing(const_cast<TextView&>(*this));
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  // A view that is selectable but not editable can take first responder status without asking the
  // delegate.
  if (editable_) {
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
  }
  return View::becomeFirstResponder();
}

void TextView::didBecomeFirstResponder() {
  if (!editable_) return;
  editing_ = true;
  if (auto d = delegate()) d->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
  // Tests the editing flag rather than editable_, which setEditable clears before resigning, so
  // the end is still reported.
  if (!editing_) return;
  editing_ = false;
  edit_.marked = text_view::kNone;
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
}

void TextView::touchesBegan(const TouchSet& touches, const Event* event) {
  if (!touches.empty()) press_.began(*touches.front(), *this);
}

void TextView::touchesEnded(const TouchSet& touches, const Event* event) {
  if (touches.empty() || !bounds().contains(touches.front()->locationInView(this))) return;
  const bool held = press_.ended(*touches.front(), *this);
  // If the delegate refuses editing, the view does not become first responder and showMenu returns
  // without a menu.
  if (!isFirstResponder()) becomeFirstResponder();
  if (held) press_.showMenu(*this);
}

bool TextView::canPerformAction(std::string_view action, const Responder* sender) const {
  return View::canPerformAction(action, sender) || (editable_ && EditMenuPress::canPaste(action, sender));
}

bool TextView::performAction(std::string_view action, Responder* sender) {
  if (View::performAction(action, sender)) return true;
  // The paste ends in insertText, so the delegate can refuse it like typing.
  return canPerformAction(action, sender) && EditMenuPress::paste(*this);
}

Size TextView::sizeThatFits(Size size) const {
  // A width of zero or less means the current width. The result returns the full width, not that
  // of the longest line: 320 is laid out at 304.
  double width = size.width > 0 ? size.width : bounds().width();
  double inner = std::max(1.0, width - 2 * kTextInset);
  std::string measured = edit_.text;
  if (measured.empty() || measured.back() == '\n') measured += " ";
  Size s = TextLayout::sizeWithFont(measured, font_, {inner, kTextUnconstrained}, LineBreakMode::WordWrap);
  return {width, std::ceil(s.height) + 2 * kTextInset};
}

// A new width wraps the text differently, so the height is measured again.
void TextView::layoutSubviews() { updateContentSize(); }

}  // namespace parlix::ui
