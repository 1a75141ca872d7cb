#pragma once
// What the keyboard talks to: text fields and text views. Ranges count
// UTF-16 code units, as the phone does.

#include <string>
#include <string_view>

#include "platform/base/Text.h"
#include "platform/ui/Geometry.h"

namespace parlix::ui {

class Responder;
class Touch;
class View;

using TextRange16 = base::text::Range;

enum class KeyboardType {
  Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad,
  Twitter, WebSearch,
};

enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };

enum class TextAutocapitalization { None, Words, Sentences, AllCharacters };

class TextInput {
 public:
  virtual ~TextInput() = default;

  // Typing: replaces the marked text, else the selection, and moves the
  // caret after it. Text inputs ask their delegate first.
  virtual void insertText(std::string_view text) = 0;
  virtual void deleteBackward() = 0;
  virtual bool hasText() const = 0;
  // Input-method composition: the marked text replaces the previous marked
  // text (or the selection); `selected` is relative to the marked text.
  virtual void setMarkedText(std::string_view text, TextRange16 selected) = 0;
  virtual void unmarkText() = 0;
  // Not found when nothing is marked.
  virtual TextRange16 markedTextRange() const = 0;
  virtual TextRange16 selectedRange() const = 0;
  virtual void setSelectedRange(TextRange16 range) = 0;
  // The keyboard's return key.
  virtual void returnKeyPressed() = 0;

  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  TextAutocapitalization autocapitalizationType = TextAutocapitalization::Sentences;
  bool autocorrectionEnabled = true;
  bool enablesReturnKeyAutomatically = false;
};

// A finger held still on a text input opens the edit menu at it on
// release, as the phone's loupe gives way to the menu; the menu offers what
// the input's chain can do (a paste while the general pasteboard holds text).
class EditMenuPress {
 public:
  static constexpr double kHoldSeconds = 0.5;
  static constexpr double kAllowableMovement = 10;
  static constexpr std::string_view kPasteAction = "paste:";

  void began(const Touch& touch, const View& input);
  // Whether the press ending here was held in place long enough; asked
  // before the input becomes first responder (the keyboard may move it).
  bool ended(const Touch& touch, const View& input);
  // Shows the menu at the held point of the input, once it edits.
  void showMenu(View& input) const;

  // Whether an editable input takes a paste from the menu, and takes it.
  static bool canPaste(std::string_view action, const Responder* sender);
  static bool paste(TextInput& input);

 private:
  double began_ = -1;
  Point at_;
};

namespace textedit {
// `text` with the UTF-16 range replaced.
std::string replace(std::string_view text, TextRange16 range, std::string_view with);
// The range clipped to the text.
TextRange16 clip(std::string_view text, TextRange16 range);
// The user-perceived character that ends at `caret`.
TextRange16 characterBefore(std::string_view text, size_t caret);

// The text being edited with its caret (or selection) and marked text:
// what typing, backspace and composition do to them, before a delegate or
// a notification is involved.
struct State {
  std::string text;
  TextRange16 selection{0, 0};
  TextRange16 marked;

  // A new text from code: nothing marked, the caret at the end.
  void reset(std::string newText);
  // What typing replaces: the marked text, else the selection. Unmarks.
  TextRange16 takeTypingRange();
  // What a backspace removes: the marked text, else the selection, else the
  // character before the caret. Unmarks. Not found when there is nothing.
  TextRange16 takeDeletionRange();
  // Replaces the range (clipped) and puts the caret after the new text.
  void replace(TextRange16 range, std::string_view with);
  // Composition: the new marked text replaces the old one (or the
  // selection); the caret goes to `selected`, relative to it.
  void setMarkedText(std::string_view with, TextRange16 selected);
};
}  // namespace textedit

}  // namespace parlix::ui
