/*
 * Turns a held finger into an edit menu and applies typing, backspace and composition to a text.
 * The press object must see began, then ended, then showMenu, which reuses the point stored by
 * began. The editing state works in two steps: a take method picks the range and clears the mark,
 * then replace applies the edit, which leaves the caller room to ask a delegate in between.
 */
#include "platform/ui/TextInput.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/Event.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"

namespace parlix::ui {

void EditMenuPress::began(const Touch& touch, const View& input) {
  began_ = touch.timestamp;
  at_ = touch.locationInView(&input);
}

// The start time is consumed here, so a second end without a new began returns false. Only the
// start and end points are compared: a move of (6, 8) is 10 long and still counts.
bool EditMenuPress::ended(const Touch& touch, const View& input) {
  const double began = std::exchange(began_, -1);
  const Point p = touch.locationInView(&input);
  return began >= 0 && touch.timestamp - began >= kHoldSeconds &&
         std::hypot(p.x - at_.x, p.y - at_.y) <= kAllowableMovement;
}

// The menu is shared, so items and arrow direction left by another user are reset first. A hold at
// (50, 40) gives the target rect (49, 32, 2, 16).
void EditMenuPress::showMenu(View& input) const {
  if (!input.isFirstResponder()) return;
  auto& menu = MenuController::shared();
  menu.setMenuVisible(false);
  menu.setMenuItems({});
  menu.arrowDirection = MenuArrowDirection::Default;
  menu.setTargetRect(Rect(at_.x - 1, at_.y - 8, 2, 16), input.sharedAs<View>());
  menu.setMenuVisible(true);
}

bool EditMenuPress::canPaste(std::string_view action, const Responder* sender) {
  return action == kPasteAction && Pasteboard::generalPasteboard().hasStrings();
}

bool EditMenuPress::paste(TextInput& input) {
  const auto& text = Pasteboard::generalPasteboard().string();
  if (!text) return false;
  input.insertText(*text);
  return true;
}

}  // namespace parlix::ui

namespace parlix::ui::textedit {

// In a text of 5 units {3, 10} becomes {3, 2} and {9, 4} becomes {5, 0}; a range that is not found
// becomes the end.
TextRange16 clip(std::string_view text, TextRange16 r) {
  size_t len = base::text::length16(text);
  size_t loc = r.found() ? std::min(r.location, len) : len;
  size_t n = std::min(r.length, len - loc);
  return {loc, n};
}

std::string replace(std::string_view text, TextRange16 range, std::string_view with) {
  auto r = clip(text, range);
  auto bytes = base::text::rangeToUtf8(text, r.location, r.length);
  std::string out;
  out.reserve(text.size() + with.size());
  out.append(text.substr(0, bytes.offset));
  out.append(with);
  out.append(text.substr(bytes.offset + bytes.length));
  return out;
}

// A caret inside a composed character would get a range reaching past it, so one unit is taken
// instead.
TextRange16 characterBefore(std::string_view text, size_t caret) {
  if (caret == 0) return {0, 0};
  auto r = base::text::composedCharacterRange(text, caret - 1);
  if (!r.found() || r.end() > caret) return {caret - 1, 1};
  return r;
}

void State::reset(std::string newText) {
  text = std::move(newText);
  marked = {};
  selection = {base::text::length16(text), 0};
}

TextRange16 State::takeTypingRange() {
  TextRange16 range = marked.found() ? marked : selection;
  marked = {};
  return range;
}

TextRange16 State::takeDeletionRange() {
  if (marked.found()) return std::exchange(marked, {});
  if (selection.length > 0) return selection;
  if (selection.location == 0) return {};
  return characterBefore(text, selection.location);
}

void State::replace(TextRange16 range, std::string_view with) {
  range = clip(text, range);
  text = textedit::replace(text, range, with);
  selection = {range.location + base::text::length16(with), 0};
}

// With "ab", the caret at 2, and "ni" marked with selected {1, 0}, marked becomes {2, 2} and the
// caret 3.
void State::setMarkedText(std::string_view with, TextRange16 selected) {
  TextRange16 range = clip(text, marked.found() ? marked : selection);
  text = textedit::replace(text, range, with);
  size_t len = base::text::length16(with);
  marked = len ? TextRange16{range.location, len} : TextRange16{};
  selection = {range.location + std::min(selected.found() ? selected.location : len, len), 0};
}

}  // namespace parlix::ui::textedit
