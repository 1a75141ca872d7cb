/*
 * Parses hex colour text by stripping blanks and one prefix, then letting the number of remaining
 * digits choose the format.
 */
#include "platform/ui/Color.h"

#include <optional>

namespace parlix::ui {

namespace color {
// An empty result marks a bad character, which a plain 0 could not, since '0' is a valid digit.
std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}
}  // namespace color

Color Color::fromHexString(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Only one prefix goes: "#0xFFFF" leaves "0xFFFF", which has a valid length but fails at 'x'.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return clear();
  int v[8] = {};
  for (size_t i = 0; i < text.size(); ++i) {
    auto d = color::hexDigit(text[i]);
    if (!d) return clear();
    v[i] = *d;
  }
  // Times 17 doubles a digit: A is 10, giving 170 or 0xAA.
  if (text.size() == 3) return rgb255(v[0] * 17, v[1] * 17, v[2] * 17);
  Color c = rgb255(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
  if (text.size() == 8) c.alpha = (v[6] * 16 + v[7]) / 255.0;
  return c;
}

}  // namespace parlix::ui
