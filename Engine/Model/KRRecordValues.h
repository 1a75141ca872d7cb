#pragma once
// Lenient reads of values inside the service's JSON bodies, shared by the
// message, feed and shared-link records. "Text" is the value's decimal text
// form (numbers as the service prints them, booleans "1"/"0"); nothing for an
// absent value, a JSON null, an array or an object.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlix::record {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

// Text form of a value (absent entries read as null).
Text text(const Json& value);
// The entry of an object, or null when `obj` is no object or lacks the key.
const Json& entry(const Json& obj, std::string_view key);
Text textForKey(const Json& obj, std::string_view key);
// An object as it is, or JSON text of an object parsed; else null.
Json dict(const Json& value);
Json dictForKey(const Json& obj, std::string_view key);
// An array as it is, or JSON text of an array parsed; else null.
Json array(const Json& value);
// The value when it is text holding JSON, parsed; otherwise the value itself.
Json parsedIfText(const Json& value);
// Integer value like the phone's intValue (numbers, leading digits of text).
int32_t intOf(const Json& value);
int64_t int64Of(const Json& value);
// Lower-cased text, or nothing.
Text lower(const Text& value);
bool textEquals(const Text& value, std::string_view expected);
// The text split at `separator`, empty parts kept.
std::vector<std::string> split(std::string_view text, char separator);

}  // namespace parlix::record

namespace parlix::record {

// Values of the shared engine the records read.
std::string engineBaseUrl();
std::string engineUid();
Json engineGlobalConfig();

}  // namespace parlix::record
