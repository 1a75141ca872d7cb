/*
 * Puts numbers into the "%d" places and texts into the "%@" places of a format; what has been put
 * in is not searched for further places.
 */
#include "Utils/KRTextFormat.h"

namespace parlix {

std::string KRTextFormat::withNumbers(std::string_view format, std::initializer_list<long long> numbers) {
  std::string out;
  auto next = numbers.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // A "%" at the very end has no next character and is copied like any other. So is a place left
    // over once the numbers run out: "%d%d" with {1} gives "1%d".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && next != numbers.end()) {
      out += std::to_string(*next++);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string KRTextFormat::withText(std::string_view format, std::string_view text) {
  std::string out(format);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, text);
  return out;
}

std::string KRTextFormat::withTexts(std::string_view format, std::initializer_list<std::string_view> texts) {
  std::string out;
  auto next = texts.begin();
  size_t from = 0;
  for (size_t at = format.find("%@"); at != std::string_view::npos && next != texts.end();
       at = format.find("%@", from)) {
    // `from` counts in `format`, not in `out`, which is why a "%@" inside an inserted text is
    // passed over.
    out.append(format.substr(from, at - from)).append(*next++);
    from = at + 2;
  }
  out.append(format.substr(from));
  return out;
}

}  // namespace parlix
