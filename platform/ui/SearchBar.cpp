/*
 * Builds the bar from a text field and a cancel button and turns their events into calls on the
 * bar's delegate. Both children exist from construction, so text and title can be set early, but
 * they become subviews only when the bar gets a superview, takes focus or is laid out. The field's
 * delegate questions go through an adapter, while edits and cancel taps arrive through control
 * actions.
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

namespace parlix::ui {

// Passes the field's questions and news on to the bar's delegate.
class SearchBar::FieldDelegate : public TextFieldDelegate {
 public:
  explicit FieldDelegate(SearchBar* bar) : bar_(bar) {}
  bool textFieldShouldBeginEditing(TextField&) override {
    auto d = bar_->delegate();
    // Without a delegate the answer is yes, as with the other questions passed on here.
    return !d || d->searchBarShouldBeginEditing(*bar_);
  }
  void textFieldDidBeginEditing(TextField&) override {
    // The button changes before the delegate is told, so a delegate can still override its state
    // from the callback.
    bar_->cancel_->setEnabled(true);
    if (auto d = bar_->delegate()) d->textDidBeginEditing(*bar_);
  }
  bool textFieldShouldEndEditing(TextField&) override {
    auto d = bar_->delegate();
    return !d || d->searchBarShouldEndEditing(*bar_);
  }
  void textFieldDidEndEditing(TextField&) override {
    // As on the phone: the cancel button is disabled once the field lets the
    // keyboard go, until editing begins again.
    bar_->cancel_->setEnabled(false);
    if (auto d = bar_->delegate()) d->textDidEndEditing(*bar_);
  }
  bool shouldChangeCharactersInRange(TextField&, TextRange16 range, const std::string& text) override {
    auto d = bar_->delegate();
    return !d || d->shouldChangeTextInRange(*bar_, range, text);
  }
  bool textFieldShouldReturn(TextField&) override {
    if (auto d = bar_->delegate()) d->searchButtonClicked(*bar_);
    // The answer is false with or without a delegate. Nothing here gives up focus on return; a
    // delegate that wants editing to end has to resign the bar itself.
    return false;
  }

 private:
  SearchBar* bar_;  // owns this object
};

SearchBar::SearchBar() { init(); }

SearchBar::SearchBar(const Rect& frame) : View(frame) { init(); }

void SearchBar::init() {
  setBackgroundColor(Color::white(0.79));
  field_ = std::make_shared<TextField>();
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  field_->setFont(Font::systemFont(14));
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  field_->returnKeyType = ReturnKeyType::Search;
  fieldDelegate_ = std::make_shared<FieldDelegate>(this);
  field_->setDelegate(fieldDelegate_);
  // The actions capture a plain pointer: the bar owns the field and the button, so a shared
  // pointer to the bar stored in them would form a cycle and keep it alive.
  SearchBar* self = this;
  field_->addAction(
      [self] {
        if (auto d = self->delegate()) d->textDidChange(*self, self->text());
      },
      ControlEvent::EditingChanged);
  cancel_ = std::make_shared<Button>(ButtonType::System);
  cancel_->setTitle(cancelButtonTitle);
  cancel_->setHidden(true);
  cancel_->addAction(
      [self] {
        if (auto d = self->delegate()) d->cancelButtonClicked(*self);
      },
      ControlEvent::TouchUpInside);
}

void SearchBar::attach() {
  if (attached_) return;
  // Set before the children are added, so a nested call during addSubview cannot add them twice.
  // It is not reset, since the children stay with the bar when it changes superviews.
  attached_ = true;
  addSubview(field_);
  addSubview(cancel_);
}

void SearchBar::didMoveToSuperview() {
  // This also runs on removal, when there is no superview and nothing to attach.
  if (superview()) attach();
}

const std::string& SearchBar::text() const { return field_->text(); }

void SearchBar::setText(std::string text) {
  // Equal text ends here without a delegate call, which also stops a delegate that sets the same
  // text again from inside textDidChange.
  if (text == field_->text()) return;
  field_->setText(std::move(text));
  if (auto d = delegate()) d->textDidChange(*this, field_->text());
}

const std::string& SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }

void SearchBar::setShowsCancelButton(bool shows, bool animated) {
  showsCancel_ = shows;
  // The title is a plain public field, so a value assigned after construction reaches the button
  // only through this call.
  cancel_->setTitle(cancelButtonTitle);
  cancel_->setHidden(!shows);
  setNeedsLayout();
}

bool SearchBar::becomeFirstResponder() {
  // The field has to be in the view tree before it is asked to take focus.
  attach();
  return field_->becomeFirstResponder();
}

bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

bool SearchBar::isFirstResponder() const { return field_->isFirstResponder(); }

// In a bar of 320x44 without the button the field gets x 8, y 8 and width 304. If the button fits
// in 40 points it takes 52 at x 268, and the field is left with 268 - 8 = 260. In a bar narrower
// than the margins the width stops at 0 and does not go negative.
void SearchBar::layoutSubviews() {
  attach();
  Rect b = bounds();
  double right = b.width() - 8;
  if (showsCancel_) {
    cancel_->sizeToFit();
    double w = cancel_->frame().width() + 12;
    cancel_->setFrame(Rect(b.width() - w, 0, w, b.height()));
    right = b.width() - w;
  }
  field_->setFrame(Rect(8, (b.height() - 28) / 2, std::max(0.0, right - 8), 28));
}

}  // namespace parlix::ui
