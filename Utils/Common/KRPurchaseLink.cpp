/*
 * Turns a link's text into a purchase request or a group id, and splits off its scheme and host.
 * readPurchase runs its steps in a fixed order: size limit, percent decoding, character entities,
 * cut at the first "=", JSON parse, then a typed read of each key. A link that fails a step gives
 * an empty optional. The functions work on their arguments alone and keep no state between calls.
 */
#include "Utils/Common/KRPurchaseLink.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"

namespace parlix {

namespace kr_purchase_link {

// Checks nothing itself: numericEntity has already refused surrogates and values above 0x10FFFF.
// U+00E9, for example, takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six
// bits, 0x29, give 0xA9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The code point a numeric entity's digits name, if it is one a text may hold.
std::optional<uint32_t> numericEntity(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  // Refuses a bare "#" or "#x" too. Leading zeros count towards the eight digits.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t cp = 0;
  for (char c : digits) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return std::nullopt;
    cp = cp * uint32_t(base) + uint32_t(v);
    // Tested after every digit, so cp is at most 0x10FFFF before the next multiplication and
    // cannot overflow 32 bits.
    if (cp > 0x10FFFF) return std::nullopt;
  }
  // UTF-8 has no form for surrogate halves, and a zero is refused as well, so "&#0;" stays as
  // written.
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

// Present keys must have their type; a present key of another type spoils the link.
bool readText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readType(const nlohmann::json& object, std::optional<int32_t>& out) {
  auto it = object.find("productType");
  if (it == object.end()) return true;
  if (it->is_number_integer() || it->is_number_unsigned()) {
    // An unsigned value is compared as uint64_t: one above the int64_t range would turn negative
    // as int64_t and could pass the test.
    if (it->is_number_unsigned() ? it->get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())
                                 : (it->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                    it->get<int64_t>() > std::numeric_limits<int32_t>::max()))
      return false;
    out = int32_t(it->get<int64_t>());
    return true;
  }
  if (it->is_number_float()) {
    // Cut toward zero before the range test, so 2.9 gives 2 and 2147483647.5 still fits. The test
    // must precede the cast, which is undefined for a double out of range.
    const double v = std::trunc(it->get<double>());
    if (!std::isfinite(v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      return false;
    out = int32_t(v);
    return true;
  }
  return false;
}

}  // namespace kr_purchase_link

std::string KRPurchaseLink::decodeUrlString(std::string_view text) { return base::percentDecode(text, true); }

std::string KRPurchaseLink::decodeXmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const size_t end = text.find(';', i + 1);
    // Entities are short; a far ';' belongs to something else.
    if (end == std::string_view::npos || end - i > 12) {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    std::optional<uint32_t> cp;
    if (name == "amp") cp = '&';
    else if (name == "lt") cp = '<';
    else if (name == "gt") cp = '>';
    else if (name == "quot") cp = '"';
    else if (name == "apos") cp = '\'';
    else if (!name.empty() && name[0] == '#') cp = kr_purchase_link::numericEntity(name.substr(1));
    if (!cp) {
      // Only the "&" is copied and the scan goes on right behind it. In "&&amp;" the first name,
      // "&amp", is unknown, but the second "&" still starts an entity, so the result is "&&".
      out += text[i++];
      continue;
    }
    kr_purchase_link::appendUtf8(out, *cp);
    // Decoded output is not scanned again: "&amp;lt;" gives "&lt;", not "<".
    i = end + 1;
  }
  return out;
}

std::string KRPurchaseLink::schemeOf(std::string_view link) {
  const size_t colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  const std::string_view scheme = link.substr(0, colon);
  for (char c : scheme)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return "";
  return base::text::lowercase(scheme);
}

std::string KRPurchaseLink::hostOf(std::string_view link) {
  const size_t start = link.find("://");
  if (start == std::string_view::npos || schemeOf(link).empty()) return "";
  const std::string_view rest = link.substr(start + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

std::optional<KRPurchaseRequest> KRPurchaseLink::readPurchase(std::string_view link) {
  if (link.size() > kMaxLinkBytes) {
    PLX_LOG_WARN("purchase link of {} bytes ignored", link.size());
    return std::nullopt;
  }
  // Entities come second because their "&" and ";" may themselves be percent-escaped. The "=" is
  // searched for in the decoded text, so an earlier "%3D" counts as the first one.
  const std::string decoded = decodeXmlEntities(decodeUrlString(link));
  const size_t equals = decoded.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const auto object = base::json::parse(std::string_view(decoded).substr(equals + 1));
  if (!object || !object->is_object()) return std::nullopt;
  KRPurchaseRequest request;
  if (!kr_purchase_link::readType(*object, request.productType) ||
      !kr_purchase_link::readText(*object, "priceID", request.priceID) ||
      !kr_purchase_link::readText(*object, "productID", request.productID) ||
      !kr_purchase_link::readText(*object, "videoUrl", request.videoUrl)) {
    PLX_LOG_WARN("purchase link with a wrongly typed key ignored");
    return std::nullopt;
  }
  return request;
}

std::optional<std::string> KRPurchaseLink::memberGroupId(std::string_view link) {
  if (link.size() > kMaxLinkBytes) return std::nullopt;
  // Cut first, so that a '/' or "://" inside the query is not taken for part of the path.
  link = link.substr(0, link.find_first_of("?#"));
  const size_t start = link.find("://");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = link.substr(start + 3);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view path = rest.substr(slash);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::string id = base::percentDecode(path.substr(path.rfind('/') + 1));
  if (id.empty()) return std::nullopt;
  return id;
}

}  // namespace parlix
