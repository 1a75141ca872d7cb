/*
 * Builds query strings by appending each key and its encoded value to a base. Only values go
 * through encodeString(), so a key must already be fit for a URL.
 */
#include "Engine/Common/URLHelper.h"

#include "platform/base/Json.h"
#include "platform/base/Url.h"

namespace parlix {

std::string URLHelper::encodeString(std::string_view text) {
  static const base::CharacterSet allowed =
      base::CharacterSet::alphanumerics().adding("-_.!~*'()");
  return base::percentEncode(text, allowed);
}

std::string URLHelper::getURL(std::string_view base, const nlohmann::json& parameters) {
  return getURL(base, parameters, true);
}

std::string URLHelper::getURL(std::string_view base, const nlohmann::json& parameters, bool prefixed) {
  std::string out(base);
  // Null, arrays and other JSON that is not an object count as no parameters.
  if (!parameters.is_object() || parameters.empty()) return out;
  bool first = true;
  for (const auto& [key, value] : parameters.items()) {
    if (first) {
      if (prefixed) out += '?';
      first = false;
    } else {
      out += '&';
    }
    out += key;
    out += '=';
    out += encodeString(base::json::description(value));
  }
  return out;
}

}  // namespace parlix
