#pragma once
// Typed reads of one entry of a service dictionary. Every function accepts any
// JSON value as the dictionary: a value that is not an object, a missing key
// and a JSON null all read as "nothing" (nullopt or 0). Nothing here throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace parlix {

// The entry's text: a string as it is, a number as its decimal text (booleans
// "1"/"0"). Absent, null, arrays and objects give nullopt, so a container
// never turns up as a text field.
std::optional<std::string> stringObjectForKey(const nlohmann::json& dict, std::string_view key);

// A number's value truncated to 32 bits (clamped), or the leading decimal
// integer of a text ("12abc" -> 12, "3.9" -> 3); anything else 0.
int32_t intValueForKey(const nlohmann::json& dict, std::string_view key);

// The integer value of a number only; text and everything else give 0.
int64_t longValueForKey(const nlohmann::json& dict, std::string_view key);

// The 64-bit integer value of a number or of a text's leading decimal
// integer; anything else 0.
int64_t longLongValueForKey(const nlohmann::json& dict, std::string_view key);

// The entry when it is an array.
std::optional<nlohmann::json> arrayObjectForKey(const nlohmann::json& dict, std::string_view key);

// The entry when it is an object; a text holding a JSON object is parsed.
std::optional<nlohmann::json> dictionaryObjectForKey(const nlohmann::json& dict,
                                                     std::string_view key);

}  // namespace parlix
