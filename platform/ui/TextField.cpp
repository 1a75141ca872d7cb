/*
 * Turns typed text, compositions, touches and focus changes into edits of one text state, and
 * places the views at the field's sides. Typing and deletion take their range from that state and
 * pass through applyEdit, which asks the delegate first; compositions and clearing change the
 * state directly. Their changes are announced through textChanged, which redraws, lays out and
 * tells targets, then observers. Keyboard input counts only while editing_ is set, between gaining
 * and losing focus.
 */
#include "platform/ui/TextField.h"

#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"

namespace parlix::ui {

namespace text_field {
constexpr double kPadding = 7;
// Stored in edit_.marked to say that no composition is under way.
const base::text::Range kNone{};
}  // namespace text_field

TextField::TextField() = default;
TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setText(std::string text) {
  edit_.reset(std::move(text));
  setNeedsDisplay();
}

std::string TextField::displayText() const {
  if (!secure_) return edit_.text;
  std::string out;
  size_t n = base::text::length16(edit_.text);
  // One bullet per UTF-16 unit, and U+2022 is itself one unit, so an index into the text is also
  // an index into the bullets. An "a" followed by an emoji has 3 units and gives 3 bullets.
  for (size_t i = 0; i < n; ++i) out += "\xE2\x80\xA2";  // U+2022
  return out;
}

void TextField::setLeftView(std::shared_ptr<View> v) {
  // The old view is detached only while it still sits in this field; it may have been given to
  // another parent since.
  if (leftView_ && leftView_->superview().get() == this) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  if (leftView_) addSubview(leftView_);
  setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> v) {
  if (rightView_ && rightView_->superview().get() == this) rightView_->removeFromSuperview();
  rightView_ = std::move(v);
  if (rightView_) addSubview(rightView_);
  setNeedsLayout();
}

bool TextField::isShowing(TextFieldViewMode mode) const {
  switch (mode) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::Always: return true;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
  }
  return false;
}

void TextField::clear() {
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
  if (edit_.text.empty()) return;
  edit_.text.clear();
  // Selection and mark index the old text, so both are reset before textChanged lets targets look
  // at the field.
  edit_.selection = {0, 0};
  edit_.marked = text_field::kNone;
  textChanged();
}

// ---- Editing ----

void TextField::applyEdit(TextRange16 range, std::string_view replacement, bool askDelegate) {
  // Clipping comes before the question, so the delegate judges the same range that will be
  // replaced.
  range = textedit::clip(edit_.text, range);
  if (askDelegate) {
    if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, std::string(replacement))) return;
  }
  // Targets and observers run inside textChanged and may drop the last outside reference to the
  // field; this one keeps it alive until the call returns.
  auto keep = weak_from_this().lock();
  edit_.replace(range, replacement);
  textChanged();
}

void TextField::textChanged() {
  setNeedsDisplay();
  // Layout depends on the text too: textRectForBounds reserves room for the clear button only when
  // there is some.
  setNeedsLayout();
  sendActionsForControlEvents(ControlEvent::EditingChanged);
  base::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
}

void TextField::insertText(std::string_view text) {
  if (!editing_) return;
  // Only a lone line feed counts as the return key; "a\n" is inserted like other text.
  if (text == "\n") {
    returnKeyPressed();
    return;
  }
  applyEdit(edit_.takeTypingRange(), text, true);
}

void TextField::deleteBackward() {
  if (!editing_) return;
  TextRange16 range = edit_.takeDeletionRange();
  if (!range.found()) return;
  applyEdit(range, "", true);
}

void TextField::setMarkedText(std::string_view text, TextRange16 selected) {
  if (!editing_) return;
  // The delegate is not asked about composition text, though each step is announced as a change.
  edit_.setMarkedText(text, selected);
  textChanged();
}

void TextField::unmarkText() {
  const bool composing = edit_.marked.found();
  edit_.marked = text_field::kNone;
  // Ending a composition changes the text as typing does.
  if (composing) textChanged();
}

void TextField::setSelectedRange(TextRange16 range) { edit_.selection = textedit::clip(edit_.text, range); }

void TextField::returnKeyPressed() {
  auto keep = weak_from_this().lock();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
  // Counted before sending, since an action may remove targets. Without a target for this event
  // the field keeps its focus.
  bool endsOnExit = actionCount(ControlEvent::EditingDidEndOnExit) > 0;
  sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
  if (endsOnExit) resignFirstResponder();
}

// ---- Responder ----

bool TextField::canResignFirstResponder() const {
  auto d = delegate();
  return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  // The delegate is asked last, so it hears only of attempts that could succeed.
  if (!canBecomeFirstResponder() || !window()) return false;
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  return View::becomeFirstResponder();
}

void TextField::didBecomeFirstResponder() {
  // Set first, so that isEditing() already answers true in the callbacks below.
  editing_ = true;
  if (clearsOnBeginEditing) edit_.text.clear();
  edit_.selection = {base::text::length16(edit_.text), 0};
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEvent::EditingDidBegin);
  base::NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, this);
  setNeedsLayout();
}

void TextField::didResignFirstResponder() {
  editing_ = false;
  edit_.marked = text_field::kNone;
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEvent::EditingDidEnd);
  base::NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, this);
  setNeedsLayout();
}

void TextField::touchesBegan(const TouchSet& touches, const Event* event) {
  if (!touches.empty()) press_.began(*touches.front(), *this);
  Control::touchesBegan(touches, event);
}

void TextField::touchesEnded(const TouchSet& touches, const Event* event) {
  auto keep = weak_from_this().lock();
  // Position and press are judged before Control handles the touch, whereas isEnabled() is read
  // afterwards and so reflects what its handlers did.
  bool inside = !touches.empty() && bounds().contains(touches.front()->locationInView(this));
  const bool held = !touches.empty() && press_.ended(*touches.front(), *this);
  Control::touchesEnded(touches, event);
  if (inside && isEnabled() && !isFirstResponder()) becomeFirstResponder();
  if (inside && isEnabled() && held) press_.showMenu(*this);
}

bool TextField::canPerformAction(std::string_view action, const Responder* sender) const {
  return Control::canPerformAction(action, sender) || (isEnabled() && EditMenuPress::canPaste(action, sender));
}

bool TextField::performAction(std::string_view action, Responder* sender) {
  if (Control::performAction(action, sender)) return true;
  return canPerformAction(action, sender) && EditMenuPress::paste(*this);
}

// ---- Layout ----

Rect TextField::leftViewRectForBounds(const Rect& b) const {
  if (!leftView_) return Rect();
  Size s = leftView_->frame().size;
  // Centred vertically at the view's own size: a view 20 high in bounds 40 high starts 10 down.
  return Rect(b.x(), b.y() + (b.height() - s.height) / 2, s.width, s.height);
}

Rect TextField::rightViewRectForBounds(const Rect& b) const {
  if (!rightView_) return Rect();
  Size s = rightView_->frame().size;
  return Rect(b.maxX() - s.width, b.y() + (b.height() - s.height) / 2, s.width, s.height);
}

Rect TextField::textRectForBounds(const Rect& b) const {
  double left = b.x(), right = b.maxX();
  double pad = borderStyle_ == TextBorderStyle::None ? 0 : text_field::kPadding;
  left += pad;
  right -= pad;
  // A side view overlaps the padding instead of adding to it. In bordered bounds 200 wide, a left
  // view 30 wide gives left = max(7, 30) = 30, and right stays at 193.
  if (leftView_ && isShowing(leftViewMode_)) left = std::max(left, leftViewRectForBounds(b).maxX());
  if (rightView_ && isShowing(rightViewMode_)) right = std::min(right, rightViewRectForBounds(b).minX());
  if (isShowing(clearButtonMode_) && !edit_.text.empty()) right -= 19;
  return Rect(left, b.y(), std::max(0.0, right - left), b.height());
}

// The offered size is ignored, and side views are not counted. With a border, a line height of
// 20.3 gives 21 + 12 = 33, and a text width of 50 gives 64.
Size TextField::sizeThatFits(Size size) const {
  double h = std::ceil(TextLayout::lineHeight(font_)) + (borderStyle_ == TextBorderStyle::None ? 0 : 12);
  double w = TextLayout::sizeWithFont(edit_.text.empty() ? placeholder_ : displayText(), font_).width;
  return {w + (borderStyle_ == TextBorderStyle::None ? 0 : 2 * text_field::kPadding), h};
}

void TextField::layoutSubviews() {
  Rect b = bounds();
  if (leftView_) {
    leftView_->setHidden(!isShowing(leftViewMode_));
    // The rectangle reuses the view's current size, so repeated layout moves the view without
    // resizing it.
    leftView_->setFrame(leftViewRectForBounds(b));
  }
  if (rightView_) {
    rightView_->setHidden(!isShowing(rightViewMode_));
    rightView_->setFrame(rightViewRectForBounds(b));
  }
}

}  // namespace parlix::ui
