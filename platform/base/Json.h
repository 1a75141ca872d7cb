#pragma once
// JSON helpers over nlohmann::json: safe parsing, compact writing, the decimal
// text of values, and lenient typed getters for dictionaries from the service
// (which sends numbers as text, dictionaries as JSON text, and so on).
//
// Nothing here throws: bad input gives nothing or the caller's default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"

namespace parlix::base::json {

using Json = nlohmann::json;

// Nesting deeper than this is refused by parse(), so that later recursive
// walks over parsed values stay within the stack.
inline constexpr int kMaxDepth = 512;

// The value of JSON text, or nothing when the text is not valid JSON, is not
// valid UTF-8, holds an unpaired surrogate escape, or nests too deeply.
std::optional<Json> parse(std::string_view text);
std::optional<Json> parse(const Data& data);
// The same; a refusal also says why in `whyNot` (when not null), without
// quoting the text, which may be a peer's message or a secret:
// "nested deeper than 512 levels", "not valid JSON at byte 17".
std::optional<Json> parse(std::string_view text, std::string* whyNot);
// Whether parse() refuses `text` for its nesting alone, whatever else it
// holds (brackets inside strings do not count): a reader that takes text
// that is not JSON as plain text can tell such a text from plain text.
bool nestsTooDeeply(std::string_view text);

// Compact text: no spaces, UTF-8 kept as is, "/" not escaped. Invalid UTF-8
// inside strings is written as U+FFFD; non-finite reals as null.
std::string write(const Json& value);

// The decimal text of a value as the phone prints it: integers in decimal,
// reals in the shortest form that reads back to the same double ("0.1", "3",
// "1e+20", "1e-07"), booleans "1"/"0", strings as themselves, null as "".
// Arrays and objects are written compactly.
std::string description(const Json& value);

// --- Conversions of one value -------------------------------------------
// Null, a missing value or a wrong type give the default. Numbers out of the
// target range are clamped; NaN converts to 0.

// Strings as themselves, numbers via description(), booleans "1"/"0".
std::string toString(const Json& value, std::string_view def = "");
// Integers as they are, reals truncated toward zero, booleans 1/0, text read
// like the phone's intValue: leading spaces, an optional sign, then digits
// ("12abc" -> 12, " 7 " -> 7, "abc" -> 0, "3.9" -> 3).
int64_t toInt64(const Json& value, int64_t def = 0);
int toInt(const Json& value, int def = 0);
// Numbers, booleans 1/0, text read like doubleValue ("2.5kg" -> 2.5, "x" -> 0).
double toDouble(const Json& value, double def = 0);
// Numbers: nonzero. Text: "true"/"yes" (any case, spaces trimmed) or text whose
// integer value is nonzero ("1", "2"); other text is false.
bool toBool(const Json& value, bool def = false);
// An object, or a string holding JSON object text.
Json toDict(const Json& value, const Json& def = Json::object());
// An array, or a string holding JSON array text.
Json toArray(const Json& value, const Json& def = Json::array());

// --- Lenient getters on a dictionary --------------------------------------
// The entry for `key` of `obj`, or null when obj is not an object or has no
// such key.
const Json* find(const Json& obj, std::string_view key);

std::string stringForKey(const Json& obj, std::string_view key, std::string_view def = "");
int intForKey(const Json& obj, std::string_view key, int def = 0);
int64_t int64ForKey(const Json& obj, std::string_view key, int64_t def = 0);
double doubleForKey(const Json& obj, std::string_view key, double def = 0);
bool boolForKey(const Json& obj, std::string_view key, bool def = false);
Json dictForKey(const Json& obj, std::string_view key, const Json& def = Json::object());
Json arrayForKey(const Json& obj, std::string_view key, const Json& def = Json::array());

}  // namespace parlix::base::json
