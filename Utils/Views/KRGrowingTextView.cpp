/*
 * Keeps a text view and its container at the height the text needs. An edit reaches the relay,
 * which refits the view and then forwards the change to the weakly held outer delegate. Changes of
 * bounds, font or text end in the same refit, which clamps the measured height, switches scrolling
 * and calls the delegate on both sides of a frame change. Views must come from make, because the
 * relay is connected only in init.
 */
#include "Utils/Views/KRGrowingTextView.h"

#include <algorithm>
#include <cmath>


namespace parlix {

// The inner text view's delegate; held by the view, pointing back weakly.
class KRGrowingTextView::Relay : public ui::TextViewDelegate {
 public:
  explicit Relay(std::weak_ptr<KRGrowingTextView> owner) : owner_(std::move(owner)) {}

  bool textViewShouldBeginEditing(ui::TextView&) override {
    auto [o, d] = both();
    return !d || d->growingTextViewShouldBeginEditing(*o);
  }
  void textViewDidBeginEditing(ui::TextView&) override {
    if (auto [o, d] = both(); d) d->growingTextViewDidBeginEditing(*o);
  }
  void textViewDidEndEditing(ui::TextView&) override {
    if (auto [o, d] = both(); d) d->growingTextViewDidEndEditing(*o);
  }
  bool shouldChangeTextInRange(ui::TextView&, ui::TextRange16 range, const std::string& replacement) override {
    auto [o, d] = both();
    if (!d) return true;
    // A refused return ends here; an accepted one still goes through the general question and can
    // be refused there. Pasted text such as "a\nb" is not equal to "\n", so it skips the first
    // question.
    if (replacement == "\n" && !d->growingTextViewShouldReturn(*o)) return false;
    return d->growingTextViewShouldChangeTextInRange(*o, range, replacement);
  }
  void textViewDidChange(ui::TextView&) override {
    auto o = owner_.lock();
    if (!o) return;
    // Refit first, so the delegate already sees the new frame when it hears of the text.
    o->refreshHeight();
    if (auto d = o->delegate()) d->growingTextViewDidChange(*o);
  }
  void textViewDidChangeSelection(ui::TextView&) override {
    if (auto [o, d] = both(); d) d->growingTextViewDidChangeSelection(*o);
  }

 private:
  std::pair<std::shared_ptr<KRGrowingTextView>, std::shared_ptr<KRGrowingTextViewDelegate>> both() const {
    auto o = owner_.lock();
    return {o, o ? o->delegate() : nullptr};
  }
  std::weak_ptr<KRGrowingTextView> owner_;
};

std::shared_ptr<KRGrowingTextView> KRGrowingTextView::make(const ui::Rect& frame) {
  auto view = std::make_shared<KRGrowingTextView>(frame);
  view->init();
  return view;
}

KRGrowingTextView::KRGrowingTextView(const ui::Rect& frame) : ui::View(frame) {
  textView_ = std::make_shared<ui::TextView>(bounds());
  textView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  textView_->setBackgroundColor(ui::Color::clear());
  textView_->setScrollEnabled(false);
  minHeight_ = frame.height();
  maxHeight_ = frame.height();
}

void KRGrowingTextView::init() {
  // Adding a subview needs this view in a shared pointer.
  addSubview(textView_);
  relay_ = std::make_shared<Relay>(sharedAs<KRGrowingTextView>());
  textView_->setDelegate(relay_);
}

void KRGrowingTextView::setMinHeight(double height) {
  minHeight_ = height;
  refreshHeight();
}

void KRGrowingTextView::setMaxHeight(double height) {
  maxHeight_ = height;
  refreshHeight();
}

double KRGrowingTextView::heightForLines(int lines) const { return textView_->heightForLines(lines); }

// The count is turned into points with the current font and not kept, so set line bounds again
// after setFont.
void KRGrowingTextView::setMinNumberOfLines(int lines) { setMinHeight(heightForLines(lines)); }
void KRGrowingTextView::setMaxNumberOfLines(int lines) { setMaxHeight(heightForLines(lines)); }

void KRGrowingTextView::setText(std::string text) {
  textView_->setText(std::move(text));
  // Passed on by hand, so text from code takes the same path as typing.
  if (auto d = textView_->delegate()) d->textViewDidChange(*textView_);
}

void KRGrowingTextView::setFont(const ui::Font& font) {
  textView_->setFont(font);
  refreshHeight();
}

double KRGrowingTextView::fittingHeight() const {
  double h = textView_->heightForText(textView_->text());
  // A maximum of 0 means no upper limit, and a maximum below the minimum gives way to it. With
  // bounds 35 and 120, text needing 20, 80 or 300 gets 35, 80 or 120.
  if (maxHeight_ > 0) h = std::min(h, std::max(maxHeight_, minHeight_));
  return std::max(h, minHeight_);
}

void KRGrowingTextView::refreshHeight() {
  // A delegate that changes the text from inside the callback refits again
  // from there; this call then has nothing left to do.
  if (refreshing_) return;
  refreshing_ = true;
  const double natural = textView_->heightForText(textView_->text());
  const double h = fittingHeight();
  // True only when the clamp cut the height, such as 300 to 120; text that exactly fills the
  // maximum does not scroll.
  const bool atMax = maxHeight_ > 0 && natural > h;
  textView_->setScrollEnabled(atMax);
  // Text that fits again must not stay scrolled, or its top would remain out of view.
  if (!atMax) textView_->setContentOffset({0, 0});
  if (std::abs(h - frame().height()) > 0.01) {
    if (auto d = delegate()) d->growingTextViewWillChangeHeight(*this, h);
    ui::Rect f = frame();
    f.size.height = h;
    setFrame(f);
    textView_->setFrame(bounds());
    if (auto d = delegate()) d->growingTextViewDidChangeHeight(*this, h);
  }
  // Done after the resize, so the selection is brought into view against the final height.
  if (atMax) textView_->scrollRangeToVisible(textView_->selectedRange());
  refreshing_ = false;
}

}  // namespace parlix
