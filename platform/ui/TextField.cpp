#include "platform/ui/TextField.h"

#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"

namespace parlix::ui {

namespace {
constexpr double kPadding = 7;
const base::text::Range kNone{};
}  // namespace

TextField::TextField() = default;
TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setText(std::string text) {
  text_ = std::move(text);
  marked_ = kNone;
  size_t len = base::text::length16(text_);
  selection_ = {len, 0};
  setNeedsDisplay();
}

std::string TextField::displayText() const {
  if (!secure_) return text_;
  std::string out;
  size_t n = base::text::length16(text_);
  for (size_t i = 0; i < n; ++i) out += "\xE2\x80\xA2";  // U+2022
  return out;
}

void TextField::setLeftView(std::shared_ptr<View> v) {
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
  if (text_.empty()) return;
  text_.clear();
  selection_ = {0, 0};
  marked_ = kNone;
  textChanged();
}

// ---- Editing ----

void TextField::applyEdit(TextRange16 range, std::string_view replacement, bool askDelegate) {
  range = textedit::clip(text_, range);
  if (askDelegate) {
    if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, std::string(replacement))) return;
  }
  auto keep = weak_from_this().lock();
  text_ = textedit::replace(text_, range, replacement);
  selection_ = {range.location + base::text::length16(replacement), 0};
  textChanged();
}

void TextField::textChanged() {
  setNeedsDisplay();
  setNeedsLayout();
  sendActionsForControlEvents(ControlEvent::EditingChanged);
  base::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
}

void TextField::insertText(std::string_view text) {
  if (!editing_) return;
  if (text == "\n") {
    returnKeyPressed();
    return;
  }
  TextRange16 range = marked_.found() ? marked_ : selection_;
  marked_ = kNone;
  applyEdit(range, text, true);
}

void TextField::deleteBackward() {
  if (!editing_) return;
  TextRange16 range = selection_;
  if (marked_.found()) {
    range = marked_;
    marked_ = kNone;
  } else if (range.length == 0) {
    if (range.location == 0) return;
    range = textedit::characterBefore(text_, range.location);
  }
  applyEdit(range, "", true);
}

void TextField::setMarkedText(std::string_view text, TextRange16 selected) {
  if (!editing_) return;
  TextRange16 range = marked_.found() ? marked_ : selection_;
  range = textedit::clip(text_, range);
  text_ = textedit::replace(text_, range, text);
  size_t len = base::text::length16(text);
  marked_ = len ? TextRange16{range.location, len} : kNone;
  size_t caret = range.location + std::min(selected.found() ? selected.location : len, len);
  selection_ = {caret, 0};
  textChanged();
}

void TextField::unmarkText() { marked_ = kNone; }

void TextField::setSelectedRange(TextRange16 range) { selection_ = textedit::clip(text_, range); }

void TextField::returnKeyPressed() {
  auto keep = weak_from_this().lock();
  if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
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
  if (!canBecomeFirstResponder() || !window()) return false;
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  return View::becomeFirstResponder();
}

void TextField::didBecomeFirstResponder() {
  editing_ = true;
  if (clearsOnBeginEditing) text_.clear();
  selection_ = {base::text::length16(text_), 0};
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEvent::EditingDidBegin);
  base::NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, this);
  setNeedsLayout();
}

void TextField::didResignFirstResponder() {
  editing_ = false;
  marked_ = kNone;
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEvent::EditingDidEnd);
  base::NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, this);
  setNeedsLayout();
}

void TextField::touchesEnded(const TouchSet& touches, const Event* event) {
  auto keep = weak_from_this().lock();
  bool inside = !touches.empty() && bounds().contains(touches.front()->locationInView(this));
  Control::touchesEnded(touches, event);
  if (inside && isEnabled() && !isFirstResponder()) becomeFirstResponder();
}

// ---- Layout ----

Rect TextField::leftViewRectForBounds(const Rect& b) const {
  if (!leftView_) return Rect();
  Size s = leftView_->frame().size;
  return Rect(b.x(), b.y() + (b.height() - s.height) / 2, s.width, s.height);
}

Rect TextField::rightViewRectForBounds(const Rect& b) const {
  if (!rightView_) return Rect();
  Size s = rightView_->frame().size;
  return Rect(b.maxX() - s.width, b.y() + (b.height() - s.height) / 2, s.width, s.height);
}

Rect TextField::textRectForBounds(const Rect& b) const {
  double left = b.x(), right = b.maxX();
  double pad = borderStyle_ == TextBorderStyle::None ? 0 : kPadding;
  left += pad;
  right -= pad;
  if (leftView_ && isShowing(leftViewMode_)) left = std::max(left, leftViewRectForBounds(b).maxX());
  if (rightView_ && isShowing(rightViewMode_)) right = std::min(right, rightViewRectForBounds(b).minX());
  if (isShowing(clearButtonMode_) && !text_.empty()) right -= 19;
  return Rect(left, b.y(), std::max(0.0, right - left), b.height());
}

Size TextField::sizeThatFits(Size size) const {
  double h = std::ceil(TextLayout::lineHeight(font_)) + (borderStyle_ == TextBorderStyle::None ? 0 : 12);
  double w = TextLayout::sizeWithFont(text_.empty() ? placeholder_ : displayText(), font_).width;
  return {w + (borderStyle_ == TextBorderStyle::None ? 0 : 2 * kPadding), h};
}

void TextField::layoutSubviews() {
  Rect b = bounds();
  if (leftView_) {
    leftView_->setHidden(!isShowing(leftViewMode_));
    leftView_->setFrame(leftViewRectForBounds(b));
  }
  if (rightView_) {
    rightView_->setHidden(!isShowing(rightViewMode_));
    rightView_->setFrame(rightViewRectForBounds(b));
  }
}

}  // namespace parlix::ui
