#pragma once
// The general pasteboard: the text the user copied last. Tests put text on
// it as a person would by copying elsewhere.
//
// Main thread.

#include <optional>
#include <string>

namespace parlix::ui {

class Pasteboard {
 public:
  static Pasteboard& generalPasteboard();
  // Empties it.
  static void purgeSharedInstance();

  // Null when the pasteboard holds no text.
  const std::optional<std::string>& string() const { return string_; }
  void setString(std::optional<std::string> text) { string_ = std::move(text); ++changeCount_; }
  bool hasStrings() const { return string_.has_value(); }
  // Grows with every change.
  long changeCount() const { return changeCount_; }

 private:
  std::optional<std::string> string_;
  long changeCount_ = 0;
};

}  // namespace parlix::ui
