/*
 * Turns text into JSON values and reads those values leniently, with failures coming back as
 * nothing or as the caller's default. Text first passes a bracket-depth scan and then nlohmann's
 * parser. The typed getters look a key up with find() and hand the entry to a converter that
 * switches on the stored kind; dictionaries and arrays held as text go back through parse().
 * Scalar converters read text up to the first character that does not fit, so "abc" becomes the
 * number 0 and not the default.
 */
#include "platform/base/Json.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace parlix::base::json {
namespace json {

// True when brackets nest no deeper than kMaxDepth (strings skipped). Only a
// guard: the parser still decides whether the text is valid.
bool depthWithinLimit(std::string_view text) {
  // A stray closer can take the count below zero and let more openers through, but the parser
  // refuses the text at that closer.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so an escaped quote does not end the string and
        // brackets after it stay uncounted.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The 512th open bracket passes; the 513th ends the scan at once.
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only A to Z, whatever the locale; other bytes must be equal.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Leading spaces, optional sign, digits; stops at the first other character.
// Clamps instead of overflowing.
int64_t leadingInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isAsciiSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that INT64_MIN is reachable.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int digit = s[i] - '0';
    if (overflow) continue;
    // Tests before multiplying, since signed overflow is undefined. With value at
    // -922337203685477580, the digit 8 passes and gives exactly INT64_MIN, while for 9 the bound
    // rounds toward zero to -922337203685477579 and the number counts as overflowed.
    if (value < (kMin + digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (negative) return value;
  // Text "9223372036854775808" without a minus also accumulates to INT64_MIN, which has no
  // positive counterpart, so it clamps to the maximum.
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

// Created once, on first use, and kept for the life of the process. Reading numbers through it
// keeps "." as the decimal point even if the process sets another locale.
locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

// Leading spaces, then the longest prefix of the form [sign]digits[.digits][e[sign]digits].
double leadingDouble(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isAsciiSpace(s[i])) ++i;
  size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Counts digits on both sides of the point, so ".5" and "5." are numbers while "-" and "." give
  // 0.
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // Looks ahead with a second index: the exponent is taken only if it has a digit. "2e+"
    // therefore reads as 2, and "2.5e3x" as 2500.
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t expStart = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j > expStart) i = j;
  }
  // The copy ends the number with a NUL, which strtod_l needs. Handing over only the scanned part
  // also keeps out forms strtod would accept, such as "inf" and "0x10".
  std::string number(s.substr(start, i - start));
  return strtod_l(number.c_str(), nullptr, cLocale());
}

int64_t clampToInt64(double d) {
  // Must come first: NaN fails both range tests below, and casting it to an integer is undefined.
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or above it does not fit.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (d >= kTwo63) return std::numeric_limits<int64_t>::max();
  // -2^63 itself fits, so only values below it are clamped.
  if (d < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

int clampToInt(int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

std::string realDescription(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[40];
  // Tries more digits until the text reads back as the same double. 123456.789 first prints as
  // "1e+05", which differs, and succeeds at 9 digits; 17 digits are enough for any finite double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (strtod_l(buf, nullptr, cLocale()) == d) break;
  }
  return buf;
}

// Unwraps one level of text only. A string holding JSON of another kind, another string included,
// gives nothing.
std::optional<Json> parseContainer(const Json& value, Json::value_t type) {
  if (value.type() == type) return value;
  if (value.is_string()) {
    auto parsed = parse(value.get_ref<const std::string&>());
    if (parsed && parsed->type() == type) return parsed;
  }
  return std::nullopt;
}

}  // namespace json

std::optional<Json> parse(std::string_view text) { return parse(text, nullptr); }

// Leaves whyNot untouched on success, so a caller should judge by the result and not by the
// reason.
std::optional<Json> parse(std::string_view text, std::string* whyNot) {
  auto refuse = [whyNot](std::string why) -> std::optional<Json> {
    if (whyNot) *whyNot = std::move(why);
    return std::nullopt;
  };
  // Comes before parsing, so text that is both too deep and malformed is refused for its depth.
  if (!json::depthWithinLimit(text)) return refuse("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  // Most texts refused are plain message bodies tried as JSON: without a
  // reason to give, no exception is thrown for them.
  if (!whyNot) {
    try {
      Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
      // With exceptions turned off, nlohmann reports a syntax error as a discarded value.
      if (value.is_discarded()) return std::nullopt;
      return value;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  try {
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Json::parse_error& e) {
    // Its what() quotes the text it read; only the position is kept.
    return refuse("not valid JSON at byte " + std::to_string(e.byte));
  } catch (const std::exception&) {
    // Reached by errors without a usable position, such as a number too large for a double. This
    // handler must stay after the parse_error one, whose type it would also catch.
    return refuse("not valid JSON");
  }
}

// Uses the same scan as parse(), so the two cannot disagree about the limit.
bool nestsTooDeeply(std::string_view text) { return !json::depthWithinLimit(text); }

std::optional<Json> parse(const Data& data) {
  return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Object members come out in key order, because nlohmann's default object is a sorted map. A
// failed write gives an empty string, which is not JSON text.
std::string write(const Json& value) {
  try {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return {};
  }
}

std::string description(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return {};
    case Json::value_t::boolean:
      return value.get<bool>() ? "1" : "0";
    case Json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    // Kept apart from the signed case because values above INT64_MAX would turn negative if read
    // as int64_t.
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case Json::value_t::number_float:
      return json::realDescription(value.get<double>());
    case Json::value_t::string:
      return value.get<std::string>();
    default:
      return write(value);
  }
}

std::string toString(const Json& value, std::string_view def) {
  if (value.is_string() || value.is_number() || value.is_boolean()) return description(value);
  return std::string(def);
}

// The default covers null and containers only; text without leading digits gives 0.
int64_t toInt64(const Json& value, int64_t def) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return value.get<int64_t>();
    case Json::value_t::number_unsigned: {
      uint64_t u = value.get<uint64_t>();
      constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
      return u > kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(u);
    }
    case Json::value_t::number_float:
      return json::clampToInt64(value.get<double>());
    case Json::value_t::string:
      return json::leadingInteger(value.get_ref<const std::string&>());
    default:
      return def;
  }
}

// Clamps a second time after toInt64(): 1e300 first becomes INT64_MAX and then INT_MAX.
int toInt(const Json& value, int def) {
  if (!(value.is_number() || value.is_boolean() || value.is_string())) return def;
  return json::clampToInt(toInt64(value, def));
}

double toDouble(const Json& value, double def) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return static_cast<double>(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(value.get<uint64_t>());
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return json::leadingDouble(value.get_ref<const std::string&>());
    default:
      return def;
  }
}

// Any nonzero number is true, so the real 0.5 is true, whereas the text "0.5" is read as the
// integer 0 and is false.
bool toBool(const Json& value, bool def) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0;
    case Json::value_t::string: {
      std::string_view s = json::trimAscii(value.get_ref<const std::string&>());
      if (json::equalsIgnoringAsciiCase(s, "true") || json::equalsIgnoringAsciiCase(s, "yes")) return true;
      return json::leadingInteger(s) != 0;
    }
    default:
      return def;
  }
}

// Returns a value of its own, so changing the result does not change the source.
Json toDict(const Json& value, const Json& def) {
  auto dict = json::parseContainer(value, Json::value_t::object);
  return dict ? std::move(*dict) : def;
}

Json toArray(const Json& value, const Json& def) {
  auto array = json::parseContainer(value, Json::value_t::array);
  return array ? std::move(*array) : def;
}

// The pointer refers into obj, so it is usable only while obj lives and keeps that entry.
const Json* find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto& map = obj.get_ref<const Json::object_t&>();
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The default serves twice: for a missing key and for an entry that toString() does not convert,
// such as null or an array.
std::string stringForKey(const Json& obj, std::string_view key, std::string_view def) {
  const Json* v = find(obj, key);
  return v ? toString(*v, def) : std::string(def);
}

int intForKey(const Json& obj, std::string_view key, int def) {
  const Json* v = find(obj, key);
  return v ? toInt(*v, def) : def;
}

int64_t int64ForKey(const Json& obj, std::string_view key, int64_t def) {
  const Json* v = find(obj, key);
  return v ? toInt64(*v, def) : def;
}

double doubleForKey(const Json& obj, std::string_view key, double def) {
  const Json* v = find(obj, key);
  return v ? toDouble(*v, def) : def;
}

bool boolForKey(const Json& obj, std::string_view key, bool def) {
  const Json* v = find(obj, key);
  return v ? toBool(*v, def) : def;
}

// Copies the whole dictionary, even when it is stored as an object; find() reaches the entry
// without a copy.
Json dictForKey(const Json& obj, std::string_view key, const Json& def) {
  const Json* v = find(obj, key);
  return v ? toDict(*v, def) : def;
}

Json arrayForKey(const Json& obj, std::string_view key, const Json& def) {
  const Json* v = find(obj, key);
  return v ? toArray(*v, def) : def;
}

}  // namespace parlix::base::json
