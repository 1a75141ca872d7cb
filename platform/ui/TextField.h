/*
 * Joins a focusable control with the keyboard's text input calls, and declares the delegate that
 * is asked before editing begins or ends, text is typed, deleted or cleared, and the return key
 * acts. The text, selection and composition live together in edit_, which the input getters read
 * directly, while editing_ and a view mode decide whether a side view shows. The field shares
 * ownership of its side views but holds its delegate weakly.
 */
#pragma once
// A one-line editable text with placeholder, border, side views and a
// delegate that may refuse edits.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLayout.h"

namespace parlix::ui {

class TextField;
class Label;

// Each of these is posted with the field itself, after the control's own targets have been told,
// so an observer can tell which field changed.
inline constexpr std::string_view kTextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";
inline constexpr std::string_view kTextFieldTextDidBeginEditingNotification = "TextFieldTextDidBeginEditingNotification";
inline constexpr std::string_view kTextFieldTextDidEndEditingNotification = "TextFieldTextDidEndEditingNotification";

// The questions default to true and the notices do nothing, so an implementer overrides just what
// it needs. The field passes itself as a mutable reference, and calls arrive in the middle of its
// own methods.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
  virtual void textFieldDidBeginEditing(TextField& field) {}
  // Asked through canResignFirstResponder(), which is a mere query, so a call here doesn't prove
  // that editing is about to end.
  virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
  virtual void textFieldDidEndEditing(TextField& field) {}
  // `range` in UTF-16 units of the current text.
  virtual bool shouldChangeCharactersInRange(TextField& field, TextRange16 range, const std::string& replacement) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField& field) { return true; }
  // False stops the return key entirely: no EditingDidEndOnExit is sent and focus stays.
  virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

// For measuring, only None differs: the other styles all get the same padding and extra height.
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

// Should be owned by a shared_ptr: the methods that call out lock weak_from_this() to outlive
// their callbacks, and without such an owner that lock yields nothing.
class TextField : public Control, public TextInput {
 public:
  TextField();
  explicit TextField(const Rect& frame);
  std::string className() const override { return "TextField"; }

  // Refers to the live state, so a caller that needs the value across an edit must copy it.
  const std::string& text() const { return edit_.text; }
  // From code: no delegate question and no change notification.
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { placeholder_ = std::move(p); setNeedsDisplay(); }
  Color placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(const Color& c) { placeholderColor_ = c; }
  const Font& font() const { return font_; }
  void setFont(const Font& f) { font_ = f; setNeedsDisplay(); }
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; setNeedsDisplay(); }
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s) { borderStyle_ = s; setNeedsDisplay(); }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s) { secure_ = s; setNeedsDisplay(); }
  // The text as drawn (bullets when secure).
  std::string displayText() const;
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode m) { clearButtonMode_ = m; setNeedsLayout(); }
  // Read at the moment focus arrives; setting it during editing takes effect the next time.
  bool clearsOnBeginEditing = false;
  bool adjustsFontSizeToFitWidth = false;
  double minimumFontSize = 0;

  std::shared_ptr<View> leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> v);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode m) { leftViewMode_ = m; setNeedsLayout(); }
  std::shared_ptr<View> rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> v);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode m) { rightViewMode_ = m; setNeedsLayout(); }
  // Whether a side view (or the clear button) shows now, by its mode.
  bool isShowing(TextFieldViewMode mode) const;

  // Empty once the delegate's owner has let go of it. Callers keep the returned pointer for the
  // whole call, so the delegate can't vanish halfway.
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }

  bool isEditing() const { return editing_; }
  // The clear button: asks the delegate, then empties the text.
  void clear();

  // ---- TextInput ----
  void insertText(std::string_view text) override;
  void deleteBackward() override;
  bool hasText() const override { return !edit_.text.empty(); }
  void setMarkedText(std::string_view text, TextRange16 selected) override;
  void unmarkText() override;
  // found() on the result is false when no composition is under way.
  TextRange16 markedTextRange() const override { return edit_.marked; }
  TextRange16 selectedRange() const override { return edit_.selection; }
  void setSelectedRange(TextRange16 range) override;
  void returnKeyPressed() override;

  // ---- Responder ----
  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool canResignFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool isTextInput() const override { return true; }
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  // A paste from the edit menu, while the general pasteboard holds text.
  bool canPerformAction(std::string_view action, const Responder* sender) const override;
  bool performAction(std::string_view action, Responder* sender) override;

  // These three work on the bounds passed in, not on the field's own, so they can answer for a
  // size the field doesn't have yet. Without a view, the side view rectangles are empty.
  Rect textRectForBounds(const Rect& bounds) const;
  Rect leftViewRectForBounds(const Rect& bounds) const;
  Rect rightViewRectForBounds(const Rect& bounds) const;
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

 protected:
  // These two hooks are the only places that write editing_.
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  void applyEdit(TextRange16 range, std::string_view replacement, bool askDelegate);
  void textChanged();

  // Selection and mark are UTF-16 ranges into the text held here, so code that shortens the text
  // directly must also correct them.
  textedit::State edit_;
  // Follows a touch from touchesBegan to touchesEnded, where its answer decides whether the edit
  // menu opens.
  EditMenuPress press_;
  std::string placeholder_;
  Color placeholderColor_ = Color::white(0.7);
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  bool secure_ = false;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  // Kept here as well as in the view tree, so a view that someone else removes from the tree can
  // still be reached.
  std::shared_ptr<View> leftView_, rightView_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
  TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool editing_ = false;
};

using TextFieldPtr = std::shared_ptr<TextField>;

}  // namespace parlix::ui
