#pragma once
// A multi-line text view that grows with its text between a minimum and a
// maximum height (given in points or in lines of its font) and scrolls only
// once it stands at the maximum. Every height change is told to the delegate
// before the frame changes, with the new height, so the owner can move the
// views around it in the same step. Text changes made from code through the
// inner text view's delegate (KRUIUtils::insertText) resize it too.
//
// Main thread.

#include <memory>
#include <string>

#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

namespace parlix {

class KRGrowingTextView;

class KRGrowingTextViewDelegate {
 public:
  virtual ~KRGrowingTextViewDelegate() = default;
  virtual bool growingTextViewShouldBeginEditing(KRGrowingTextView& view) { return true; }
  virtual void growingTextViewDidBeginEditing(KRGrowingTextView& view) {}
  virtual void growingTextViewDidEndEditing(KRGrowingTextView& view) {}
  // `range` in UTF-16 units; "\n" is the return key.
  virtual bool growingTextViewShouldChangeTextInRange(KRGrowingTextView& view, ui::TextRange16 range,
                                                      const std::string& replacement) {
    return true;
  }
  virtual void growingTextViewDidChange(KRGrowingTextView& view) {}
  virtual void growingTextViewDidChangeSelection(KRGrowingTextView& view) {}
  // The return key; false refuses the line break.
  virtual bool growingTextViewShouldReturn(KRGrowingTextView& view) { return true; }
  // Before and after the frame takes the new height.
  virtual void growingTextViewWillChangeHeight(KRGrowingTextView& view, double height) {}
  virtual void growingTextViewDidChangeHeight(KRGrowingTextView& view, double height) {}
};

class KRGrowingTextView : public ui::View {
 public:
  // Always through make: the inner text view is added there.
  static std::shared_ptr<KRGrowingTextView> make(const ui::Rect& frame);
  explicit KRGrowingTextView(const ui::Rect& frame);
  std::string className() const override { return "KRGrowingTextView"; }

  const std::shared_ptr<ui::TextView>& internalTextView() const { return textView_; }
  std::shared_ptr<KRGrowingTextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KRGrowingTextViewDelegate> d) { delegate_ = std::move(d); }

  double minHeight() const { return minHeight_; }
  double maxHeight() const { return maxHeight_; }
  // Both refit the view at once.
  void setMinHeight(double height);
  void setMaxHeight(double height);
  // In lines of the current font, with the text view's insets.
  void setMinNumberOfLines(int lines);
  void setMaxNumberOfLines(int lines);
  double heightForLines(int lines) const;

  const std::string& text() const { return textView_->text(); }
  // From code: refits, and tells the delegate of the change.
  void setText(std::string text);
  void setFont(const ui::Font& font);
  bool hasText() const { return textView_->hasText(); }
  ui::TextRange16 selectedRange() const { return textView_->selectedRange(); }
  void setSelectedRange(ui::TextRange16 range) { textView_->setSelectedRange(range); }
  bool isFirstResponder() const { return textView_->isFirstResponder(); }
  bool becomeFirstResponder() override { return textView_->becomeFirstResponder(); }
  bool resignFirstResponder() override { return textView_->resignFirstResponder(); }

  // The height the text asks for, between the bounds.
  double fittingHeight() const;
  // Takes the fitting height (telling the delegate when it changes).
  void refreshHeight();

 private:
  class Relay;
  void init();

  std::shared_ptr<ui::TextView> textView_;
  std::shared_ptr<Relay> relay_;
  std::weak_ptr<KRGrowingTextViewDelegate> delegate_;
  double minHeight_ = 0;
  double maxHeight_ = 0;
  bool refreshing_ = false;
};

}  // namespace parlix
