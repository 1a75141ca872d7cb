/*
 * Escapes text for HTML in a single pass over its bytes, so an ampersand that the code itself
 * writes is not escaped again.
 */
#include "platform/base/HtmlText.h"

namespace parlix::base::html {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace parlix::base::html
