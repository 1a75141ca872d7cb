#pragma once
// Editable multi-line text that grows its content size with the text and
// scrolls to keep a range visible.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Font.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class TextView;
class AttributedString;

inline constexpr std::string_view kTextViewTextDidChangeNotification = "TextViewTextDidChangeNotification";

class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView& tv) { return true; }
  virtual void textViewDidBeginEditing(TextView& tv) {}
  virtual bool textViewShouldEndEditing(TextView& tv) { return true; }
  virtual void textViewDidEndEditing(TextView& tv) {}
  // `range` in UTF-16 units of the current text; "\n" is the return key.
  virtual bool shouldChangeTextInRange(TextView& tv, TextRange16 range, const std::string& replacement) {
    return true;
  }
  virtual void textViewDidChange(TextView& tv) {}
  virtual void textViewDidChangeSelection(TextView& tv) {}
};

class TextView : public View, public TextInput {
 public:
  TextView();
  explicit TextView(const Rect& frame);
  std::string className() const override { return "TextView"; }

  // Space between the bounds and the text.
  static constexpr double kTextInset = 8;

  const std::string& text() const { return edit_.text; }
  // From code: tells nobody, caret to the end.
  void setText(std::string text);
  std::shared_ptr<const AttributedString> attributedText() const { return attributedText_; }
  void setAttributedText(std::shared_ptr<const AttributedString> text);
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; setNeedsDisplay(); }
  bool isEditable() const { return editable_; }
  void setEditable(bool e);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e) { scrollEnabled_ = e; }
  unsigned dataDetectorTypes = 0;

  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextViewDelegate> d) { delegate_ = std::move(d); }
  bool isEditing() const { return editing_; }

  // ---- Scrolling ----
  Size contentSize() const { return contentSize_; }
  Point contentOffset() const { return contentOffset_; }
  void setContentOffset(Point p, bool animated = false);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& i) { contentInset_ = i; }
  // Moves the content offset so that the range's lines are inside the bounds.
  void scrollRangeToVisible(TextRange16 range);
  // Height of the text laid out in this width, with the insets.
  double heightForText(std::string_view text) const;
  // The height of that many lines (at least one) of the font, with the insets.
  double heightForLines(int lines) const;

  // ---- TextInput ----
  void insertText(std::string_view text) override;
  void deleteBackward() override;
  bool hasText() const override { return !edit_.text.empty(); }
  void setMarkedText(std::string_view text, TextRange16 selected) override;
  void unmarkText() override;
  TextRange16 markedTextRange() const override { return edit_.marked; }
  TextRange16 selectedRange() const override { return edit_.selection; }
  // Tells the delegate when the selection moves.
  void setSelectedRange(TextRange16 range) override;
  void returnKeyPressed() override { insertText("\n"); }

  // ---- Responder ----
  bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
  bool canResignFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool isTextInput() const override { return editable_; }
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  // A paste from the edit menu into an editable view, while the general
  // pasteboard holds text.
  bool canPerformAction(std::string_view action, const Responder* sender) const override;
  bool performAction(std::string_view action, Responder* sender) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override {}
  void touchesCancelled(const TouchSet& touches, const Event* event) override {}

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  void applyEdit(TextRange16 range, std::string_view replacement, bool askDelegate);
  void textChanged();
  void updateContentSize();

  textedit::State edit_;
  EditMenuPress press_;
  std::shared_ptr<const AttributedString> attributedText_;
  Font font_ = Font::systemFont(12);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  bool editable_ = true;
  bool selectable_ = true;
  bool scrollEnabled_ = true;
  std::weak_ptr<TextViewDelegate> delegate_;
  bool editing_ = false;
  Size contentSize_;
  Point contentOffset_;
  EdgeInsets contentInset_;
};

using TextViewPtr = std::shared_ptr<TextView>;

}  // namespace parlix::ui
