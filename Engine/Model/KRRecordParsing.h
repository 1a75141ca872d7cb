#pragma once
// Field readers for the records' parse operations. A record parser stops
// quietly at the first value of an unexpected type (an array or object where
// a text, number or flag is expected): the readers throw UnexpectedValue, the
// record's parse operation catches it and keeps what it read before.
// A JSON null reads as nothing (nil, 0, false).

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace parlix::record_parse {

struct UnexpectedValue : std::exception {
  const char* what() const noexcept override { return "unexpected JSON value type"; }
};

// The entry under `key` (null included), or nullptr when `dict` is no object
// or lacks the key.
const nlohmann::json* present(const nlohmann::json& dict, std::string_view key);

// Strings as they are, numbers and booleans as decimal text.
std::optional<std::string> textValue(const nlohmann::json& value);
// Integer value like the phone's intValue (text: its leading integer).
int32_t intValue(const nlohmann::json& value);
int64_t int64Value(const nlohmann::json& value);
double doubleValue(const nlohmann::json& value);
bool boolValue(const nlohmann::json& value);

}  // namespace parlix::record_parse
