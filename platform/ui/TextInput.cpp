#include "platform/ui/TextInput.h"

#include <algorithm>

namespace parlix::ui::textedit {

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

TextRange16 characterBefore(std::string_view text, size_t caret) {
  if (caret == 0) return {0, 0};
  auto r = base::text::composedCharacterRange(text, caret - 1);
  if (!r.found() || r.end() > caret) return {caret - 1, 1};
  return r;
}

}  // namespace parlix::ui::textedit
